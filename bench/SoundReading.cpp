// Reading a sound file whole through AudioDecoder (the path of waveforms,
// captions, isolation, preview and export), as a ratio of processor time
// against FFmpeg's command line decoding and resampling the same file to 48
// kHz float on one thread, measured in the same run. One ratio per format:
// 10 minutes of AAC in M4A, MP3, FLAC and Opus, made with the ffmpeg command
// line in a temporary folder. Lower is faster; the decoding dominates both.
// Then seeks into 10 minutes of raw ADTS, whose packets' times are counted:
// a seek counts on from the last place reading (or counting) passed before
// it, one kept about every second. Ten seeks near the end, each reading a
// tenth of a second there, the first counting on from the second read before
// it and the others from places it passed: their mean processor time against
// reading one second from the start. Then the same of an hour of MP3 (see
// below), and of an hour of FLAC and of Speex in Ogg, each one file in pages
// as long as the muxer makes them, whose first page after a seek is placed
// back from where it ends: seeks near the end after seeks into the first
// half, as a timeline scrubbed from the start makes them.

#include "platform/av/AudioDecoder.h"

#include "ProcessTime.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::av;
using ravelmoss::bench::processorSeconds;
using ravelmoss::bench::runQuietly;

namespace {

// The processor time of reading a second on from where the decoder is.
double readingASecond(AudioDecoder& decoder)
{
    std::vector<float> samples;
    const double before = processorSeconds(RUSAGE_SELF);
    (void)decoder.read(samples, kAudioSampleRate);
    return processorSeconds(RUSAGE_SELF) - before;
}

// The mean processor time of `seeks` seeks a second apart back from
// `second`, each reading a tenth of a second there.
double meanSeek(AudioDecoder& decoder, int64_t second, int seeks = 10)
{
    std::vector<float> samples;
    const double before = processorSeconds(RUSAGE_SELF);
    for (int i = 0; i < seeks; ++i) {
        samples.clear();
        (void)decoder.seek((second - i) * kAudioSampleRate);
        (void)decoder.read(samples, kAudioSampleRate / 10);
    }
    return (processorSeconds(RUSAGE_SELF) - before) / seeks;
}

} // namespace

int main()
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("ravelmoss-bench-sound-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Format {
        const char* name;
        const char* file;
        const char* codec;
    };
    const std::vector<Format> formats = {
        {"AAC in M4A", "sound.m4a", "-c:a aac -b:a 192k"},
        {"MP3", "sound.mp3", "-c:a libmp3lame -b:a 192k"},
        {"FLAC", "sound.flac", "-c:a flac"},
        {"Opus", "sound.opus", "-c:a libopus -b:a 128k"},
    };
    int status = 0;
    for (const Format& format : formats) {
        const std::string path = (folder / format.file).string();
        // Music-like sound: two tones under pink noise, 44.1 kHz stereo.
        if (runQuietly(std::string("ffmpeg -y -f lavfi -i \"sine=f=440:r=44100:d=600\" -f lavfi -i "
                            "\"anoisesrc=color=pink:r=44100:d=600:a=0.2\" -filter_complex amix=inputs=2,aformat="
                            "channel_layouts=stereo ") +
                format.codec + " " + path) != 0) {
            std::fprintf(stderr, "SoundReading: could not make %s with ffmpeg\n", format.file);
            status = 1;
            continue;
        }
        const double childrenBefore = processorSeconds(RUSAGE_CHILDREN);
        runQuietly("ffmpeg -threads 1 -i " + path + " -af aresample=48000 -f f32le -ac 2 -y /dev/null");
        const double baseline = processorSeconds(RUSAGE_CHILDREN) - childrenBefore;

        const double before = processorSeconds(RUSAGE_SELF);
        auto whole = AudioDecoder::decodeAll(path, 2);
        const double ours = processorSeconds(RUSAGE_SELF) - before;
        if (!whole) {
            std::fprintf(stderr, "SoundReading: %s: %s\n", format.name, std::string(describe(whole.error())).c_str());
            status = 1;
            continue;
        }
        std::printf("%-12s %6.2f s read, %5.2f s of processor; ffmpeg %5.2f s; ratio %.2f\n", format.name,
                    double(whole->frames()) / kAudioSampleRate, ours, baseline, ours / baseline);
    }
    const std::string adts = (folder / "sound.aac").string();
    if (runQuietly("ffmpeg -y -f lavfi -i \"sine=f=440:r=48000:d=600\" -ac 2 -c:a aac -b:a 192k -f adts " + adts) == 0) {
        auto decoder = AudioDecoder::open(adts, -1, 2);
        if (decoder) {
            const double second = readingASecond(**decoder);
            const double seek = meanSeek(**decoder, 590);
            std::printf("raw ADTS     a seek at 9:50 %5.1f ms; one second read %5.1f ms; ratio %.2f\n", seek * 1e3,
                        second * 1e3, seek / second);
        }
    }
    // An hour of MP3: at a variable rate without the Xing header a seekable
    // output gets (as written to a pipe); the same with its header; at a set
    // rate; and at 24 kHz in stereo, where a seek decodes from 6.1 s before
    // the place sought, as far back as a frame's data may begin. FFmpeg
    // finds an MP3's frames' times by reading them from the last it knows,
    // and keeps them.
    // The first seek near the end after reading a second from the start,
    // then ten more near the end, each reading a tenth of a second there.
    const std::string vbr = (folder / "hour-vbr.mp3").string();
    const std::string xing = (folder / "hour-xing.mp3").string();
    const std::string cbr = (folder / "hour-cbr.mp3").string();
    const std::string half = (folder / "hour-24k.mp3").string();
    const std::string tone = "ffmpeg -y -f lavfi -i \"sine=f=440:r=44100:d=3600\" -c:a libmp3lame ";
    if (runQuietly(tone + "-q:a 2 -write_xing 0 " + vbr) != 0 ||
        runQuietly("ffmpeg -y -i " + vbr + " -c copy " + xing) != 0 || runQuietly(tone + "-b:a 192k " + cbr) != 0 ||
        runQuietly(tone + "-ar 24000 -ac 2 -q:a 2 -write_xing 0 " + half) != 0) {
        std::fprintf(stderr, "SoundReading: could not make an hour of MP3 with ffmpeg\n");
        status = 1;
    } else {
        const struct {
            const char* name;
            const std::string& path;
        } mp3s[] = {{"MP3 VBR", vbr}, {"MP3 Xing", xing}, {"MP3 CBR", cbr}, {"MP3 24 kHz", half}};
        for (const auto& mp3 : mp3s) {
            auto decoder = AudioDecoder::open(mp3.path, -1, 2);
            if (!decoder) {
                std::fprintf(stderr, "SoundReading: %s: %s\n", mp3.name, std::string(describe(decoder.error())).c_str());
                status = 1;
                continue;
            }
            const double second = readingASecond(**decoder);
            const double first = meanSeek(**decoder, 3595, 1);
            const double seek = meanSeek(**decoder, 3590);
            std::printf("%-12s a seek at 59:55 %5.1f ms, then at 59:50 %5.1f ms; one second read %5.1f ms; ratio %.2f\n",
                        mp3.name, first * 1e3, seek * 1e3, second * 1e3, seek / second);
        }
    }
    const struct {
        const char* name;
        const char* file;
        const char* make;
    } hours[] = {
        {"Ogg FLAC", "hour.oga", "-f lavfi -i \"sine=f=440:r=44100:d=3600\" -c:a flac"},
        {"Ogg Speex", "hour.spx", "-f lavfi -i \"sine=f=440:r=16000:d=3600\" -c:a libspeex"},
    };
    for (const auto& hour : hours) {
        const std::string path = (folder / hour.file).string();
        if (runQuietly(std::string("ffmpeg -y ") + hour.make + " -page_duration 10000000 -f ogg " + path) != 0) {
            std::fprintf(stderr, "SoundReading: could not make %s with ffmpeg\n", hour.file);
            status = 1;
            continue;
        }
        auto decoder = AudioDecoder::open(path, -1, 2);
        if (!decoder) {
            std::fprintf(stderr, "SoundReading: %s: %s\n", hour.name, std::string(describe(decoder.error())).c_str());
            status = 1;
            continue;
        }
        const double second = readingASecond(**decoder);
        std::vector<float> samples;
        for (int minute = 5; minute < 30; minute += 5) {
            samples.clear();
            (void)(*decoder)->seek(int64_t(minute) * 60 * kAudioSampleRate);
            (void)(*decoder)->read(samples, kAudioSampleRate / 10);
        }
        const double seek = meanSeek(**decoder, 3590);
        std::printf("%-12s a seek at 59:50 %5.1f ms; one second read %5.1f ms; ratio %.2f\n", hour.name, seek * 1e3,
                    second * 1e3, seek / second);
    }
    std::filesystem::remove_all(folder);
    return status;
}
