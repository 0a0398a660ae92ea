// Opening and seeking a chained Ogg file: an hour of sound as two links of
// 30 minutes one after another, as stream recorders and `cat` make them.
// Every reader of an Ogg file first reads its page headers to find its
// links; Opus written a page a packet (20 ms), as live streams write it, has
// 180,000 pages an hour, Vorbis at the muxer's second a page 3,600. Made
// with the ffmpeg command line in a temporary folder. For each: the
// processor time of opening a decoder and of a seek into the second link
// with a tenth of a second read there, against reading the first second
// from the start, in the same run. Lower is faster.

#include "platform/av/AudioDecoder.h"

#include "ProcessTime.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::av;
using ravelmoss::bench::processorSeconds;
using ravelmoss::bench::runQuietly;

int main()
{
    const auto folder =
        std::filesystem::temp_directory_path() / ("ravelmoss-bench-chained-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    struct Format {
        const char* name;
        const char* codec;
    };
    const std::vector<Format> formats = {
        {"Opus, 20 ms pages", "-c:a libopus -b:a 64k -page_duration 20000"},
        {"Vorbis, 1 s pages", "-c:a libvorbis -q:a 4"},
    };
    int status = 0;
    for (const Format& format : formats) {
        const std::string link = (folder / "link.ogg").string();
        const std::string path = (folder / "chained.ogg").string();
        if (runQuietly(std::string("ffmpeg -y -f lavfi -i \"sine=f=440:r=48000:d=1800\" -ac 2 -f ogg ") + format.codec + " " +
                link) != 0) {
            std::fprintf(stderr, "ChainedOgg: could not make %s with ffmpeg\n", format.name);
            status = 1;
            continue;
        }
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            for (int i = 0; i < 2; ++i) {
                std::ifstream in(link, std::ios::binary);
                out << in.rdbuf();
            }
        }
        std::vector<float> samples;
        double before = processorSeconds();
        auto decoder = AudioDecoder::open(path, -1, 2);
        const double open = processorSeconds() - before;
        if (!decoder) {
            std::fprintf(stderr, "ChainedOgg: %s: %s\n", format.name, std::string(describe(decoder.error())).c_str());
            status = 1;
            continue;
        }
        before = processorSeconds();
        (void)(*decoder)->read(samples, kAudioSampleRate);
        const double second = processorSeconds() - before;
        constexpr int seeks = 10;
        before = processorSeconds();
        for (int i = 0; i < seeks; ++i) {
            samples.clear();
            (void)(*decoder)->seek(int64_t(3500 - 10 * i) * kAudioSampleRate);
            (void)(*decoder)->read(samples, kAudioSampleRate / 10);
        }
        const double seek = (processorSeconds() - before) / seeks;
        std::printf("%-18s open %6.1f ms; a seek at 58:20 %5.1f ms; one second read %5.1f ms; ratios %.2f, %.2f\n",
                    format.name, open * 1e3, seek * 1e3, second * 1e3, open / second, seek / second);
    }
    std::filesystem::remove_all(folder);
    return status;
}
