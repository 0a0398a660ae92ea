/*
 * Runs the readers one after another over a single file and turns what each gave into report
 * lines, then parses such a report back. measure imports first and stops there if the file is
 * refused; otherwise sound readers, pictures, thumbnails and exports each write a begin line, then
 * ok or failed. Sound is reduced to beep onsets in the source's own time, so results from
 * different readers can be compared directly. A reader's failure is recorded and the next one
 * still runs. The tab-separated lines are the only link between Writer and readReport, so their
 * field order must change together.
 */
#include "Readers.h"

#include "Onsets.h"

#include "core/media/IsolatedAudio.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/media/Waveform.h"
#include "core/pipeline/CompositionBuilder.h"
#include "core/pipeline/Exporter.h"
#include "platform/av/AudioDecoder.h"
#include "platform/av/FrameSource.h"
#include "platform/av/ImageGenerator.h"
#include "platform/speech/SpeechAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace ravelmoss::mediafuzz {

namespace {

// Reading goes no further than this past the length the import found: a
// reader still giving sound there would read on without end.
constexpr double kReadPast = 30;
// Each between two beeps, so that a read after the seek starts in quiet.
constexpr double kSeekTimes[] = {1.1, 2.45, 3.6, 4.95, 6.1};
// Long enough to hold one whole beep after each seek: 1.1 to 1.7 s holds the one at 1.29 s, and
// 6.1 to 6.7 s the one at 6.29 s.
constexpr double kSeekRead = 0.6;
constexpr double kPictureTimes[] = {0, 1.0, 2.5, 4.0};
// Both ends lie in quiet: the stretch from 3 to 5 s holds the beeps at 3.37, 3.79, 4.41 and 4.83 s
// whole and cuts none.
constexpr double kTrimStart = 3.0, kTrimSeconds = 2.0;

// One record to a line, its kind first and its fields parted by tabs. If the report can't be
// opened the lines are dropped and the readers still run.
class Writer {
public:
    explicit Writer(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}
    ~Writer()
    {
        if (file_)
            std::fclose(file_);
    }
    void line(const std::string& text)
    {
        if (!file_)
            return;
        std::fputs(text.c_str(), file_);
        std::fputc('\n', file_);
        // Flushed at once, because text still in the stdio buffer would be lost in a crash, and
        // with it the begin line that names the reader.
        std::fflush(file_);
    }
    void begin(const std::string& reader) { line("begin\t" + reader); }
    void failed(const std::string& reader, const std::string& why) { line("failed\t" + reader + "\t" + oneLine(why)); }
    // Length and luma stay -1 where a reader doesn't measure them. The onsets go last, parted by
    // spaces; with none, the closing tab still gives readReport the fifth field it requires.
    void ok(const std::string& reader, const std::vector<double>& onsets, double length = -1, int luma = -1)
    {
        std::ostringstream out;
        out.precision(6);
        out << std::fixed << "ok\t" << reader << "\t" << length << "\t" << luma << "\t";
        for (double t : onsets)
            out << t << " ";
        line(out.str());
    }

private:
    static std::string oneLine(std::string text)
    {
        // A tab or newline inside a message would split the record into extra fields or lines when
        // it is read back.
        for (char& c : text)
            if (c == '\n' || c == '\t')
                c = ' ';
        return text;
    }
    std::FILE* file_;
};

// Reads on from where the decoder stands to the end, or to `limit` frames.
Result<std::vector<float>, std::string> readOn(av::AudioDecoder& decoder, std::int64_t limit)
{
    std::vector<float> samples;
    // With one channel, the count of samples is the count of frames, so it can be held against the
    // limit directly.
    while (std::int64_t(samples.size()) < limit) {
        auto got = decoder.read(samples, std::min<std::int64_t>(48000, limit - std::int64_t(samples.size())));
        if (!got)
            return fail(std::string(av::describe(got.error())));
        if (*got == 0)
            return samples;
    }
    // Only a read that gives nothing counts as the end. Reaching the limit first is a failure,
    // even if the sound would have ended exactly there.
    return fail(std::string("still reading at ") + std::to_string(limit / 48000) + " s");
}

// Opens one stream as mono and seeks to 0 before reading, so the samples count from the start of
// the stream's time. Any failure comes back as text ready for the report.
Result<std::vector<float>, std::string> readFile(const std::string& path, int stream, std::int64_t limit)
{
    auto decoder = av::AudioDecoder::open(path, stream, 1);
    if (!decoder)
        return fail(std::string(av::describe(decoder.error())));
    if (auto sought = (*decoder)->seek(0); !sought)
        return fail(std::string(av::describe(sought.error())));
    return readOn(**decoder, limit);
}

// Onsets of a waveform's peaks, a hundredth of a second each.
std::vector<double> binOnsets(const std::vector<float>& peaks)
{
    std::vector<double> onsets;
    // Starts as if five quiet bins had passed, so a beep in the very first bin is still an onset.
    int quiet = 5;
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        if (peaks[i] <= 0.03f) {
            ++quiet;
            continue;
        }
        // Only the first loud bin after at least five quiet ones counts: a beep over bins 25 to 30
        // gives 0.25 s once, since bin 25 sets the quiet back to 0. A bin between 0.03 and 0.1
        // ends the quiet without being an onset.
        if (peaks[i] > 0.1f && quiet >= 5)
            onsets.push_back(double(i) / Waveform::binsPerSecond);
        quiet = 0;
    }
    return onsets;
}

// Lays the media as the only clip of a small project, exports it and reads the written sound back.
// Each step that fails ends the function with its own failed line, so exactly one outcome follows
// the begin line.
void exportClip(Writer& report, const std::string& name, const LoadedMediaRef& media, const std::string& output,
                double from, double seconds)
{
    report.begin(name);
    const int rate = 30;
    Project project(64, 36, rate);
    const MediaItem item = MediaImporter::makeItem(*media);
    project.media.append(item);
    // Clip times are whole frames: the trimmed export's 3 s and 2 s become start 90 and length 60.
    // The length below is rounded down so that the clip doesn't run past the seconds asked for.
    const auto start = std::int64_t(std::llround(from * rate));
    // An item shorter than a frame lies on the timeline as one frame, as the
    // editor lays it.
    const auto frames = std::max<std::int64_t>(1, std::int64_t(std::floor(seconds * rate)));
    if (media->kind == MediaKind::video)
        project.clips.append(Clip(UUID::random(), item.id, start, frames));
    else
        project.audioClips.append(AudioClip(UUID::random(), item.id, start, frames, 0, 0, AudioRole::music));
    MediaSources sources;
    sources.media.set(item.id, media);
    auto built = CompositionBuilder::build(project, sources);
    if (!built)
        return report.failed(name, "build: " + built.error().message());
    Exporter exporter(*built, project, {}, output);
    auto done = exporter.exportMovie({});
    if (!done)
        return report.failed(name, done.error().errorDescription());
    if (!media->audioTrack)
        return report.ok(name, {});
    // Five seconds of slack over the clip's length; an export that gives sound beyond that is
    // reported as a failure instead of being read on.
    auto sound = readFile(output, -1, std::int64_t((seconds + 5) * 48000));
    if (!sound)
        return report.failed(name, "its sound can't be read back: " + sound.error());
    // The export's first sample stands for source time `from`, so a beep found 0.37 s into the
    // trimmed file is reported at 3.37 s.
    report.ok(name, findOnsets(*sound, 48000, from), double(sound->size()) / 48000);
}

} // namespace

void measure(const std::string& path, const std::string& folder, const std::string& reportPath, double seconds)
{
    Writer report(reportPath);
    report.begin("import");
    auto loaded = MediaImporter::load(path, UUID::random());
    if (!loaded) {
        report.line("refused\t" + errorDescription(loaded.error()));
        report.line("end");
        return;
    }
    const LoadedMediaRef media = *loaded;
    // Written before any other reader begins, since its duration and sound flag tell whoever reads
    // the report which outcomes to expect.
    report.line("taken\t" + std::to_string(media->duration) + "\t" + (media->audioTrack ? "1" : "0"));
    if (auto notice = MediaImporter::notice(*media))
        report.line("leftout\t" + *notice);
    const double duration = media->duration;
    const auto limit = std::int64_t((duration + kReadPast) * 48000);

    if (media->audioTrack) {
        const int stream = media->asset->streamIndex(media->audioTrack->trackID);

        report.begin("decode");
        if (auto sound = readFile(media->url, stream, limit))
            report.ok("decode", findOnsets(*sound, 48000, 0), double(sound->size()) / 48000);
        else
            report.failed("decode", sound.error());

        report.begin("waveform");
        if (auto waveform = Waveform::analyze(*media))
            report.ok("waveform", binOnsets(waveform->peaks), waveform->duration());
        else
            report.failed("waveform", waveform.error());

        // As captions read it: from the sound's first sample, at 16 kHz.
        report.begin("captions");
        // Wrapped in a lambda so that an early return ends this reader alone and measure goes on
        // to the next.
        [&] {
            // A movie's sound may start after its pictures. A start of 0.5 s gives a first sample
            // of 8000 at 16 kHz; a start that is negative or not finite falls back to 0, as a NaN
            // can't be rounded to a sample.
            const double offset = media->audioTimeRange.start.seconds();
            const std::int64_t first =
                std::isfinite(offset) && offset > 0 ? std::llround(offset * speech::SpeechAudio::sampleRate) : 0;
            auto audio = speech::SpeechAudio::open(media->url, media->audioTrack->trackID - 1);
            if (!audio)
                return report.failed("captions", std::string(av::describe(audio.error())));
            if (auto sought = (*audio)->seek(first); !sought)
                return report.failed("captions", std::string(av::describe(sought.error())));
            std::vector<float> samples;
            const auto most = std::int64_t((duration + kReadPast) * speech::SpeechAudio::sampleRate);
            for (;;) {
                auto got = (*audio)->read(samples, speech::SpeechAudio::sampleRate);
                if (!got)
                    return report.failed("captions", std::string(av::describe(got.error())));
                if (*got == 0)
                    break;
                // Tested after each read, so up to about a second more than the limit may be held
                // before the reading is given up.
                if (std::int64_t(samples.size()) > most)
                    return report.failed("captions", "still reading past the length");
            }
            // The skipped start is added to both onsets and length, which puts them on the
            // source's clock like those of the other readers.
            report.ok("captions",
                      findOnsets(samples, speech::SpeechAudio::sampleRate, double(first) / speech::SpeechAudio::sampleRate),
                      double(samples.size()) / speech::SpeechAudio::sampleRate + double(first) / speech::SpeechAudio::sampleRate);
        }();

        report.begin("isolation");
        [&] {
            const std::string isolated = folder + "/isolated.m4a";
            if (auto error = IsolatedAudio::render(*media, isolated))
                return report.failed("isolation", errorDescription(*error));
            auto sound = readFile(isolated, -1, limit);
            if (!sound)
                return report.failed("isolation", "its file can't be read back: " + sound.error());
            report.ok("isolation", findOnsets(*sound, 48000, 0), double(sound->size()) / 48000);
        }();

        // A movie's sound may end before its pictures.
        const double soundEnd = media->audioTimeRange.end().seconds();
        // One decoder serves all the seeks, so each starts from the state the last read left
        // behind. If it couldn't be opened, every seek tried below reports that failure under its
        // own name.
        auto decoder = av::AudioDecoder::open(media->url, stream, 1);
        for (double at : kSeekTimes) {
            // The read must end 0.2 s before the sound does: with sound ending at 6.5 s, the seek
            // to 4.95 runs (5.55 ≤ 6.3) and the one to 6.1 is skipped (6.7 > 6.3). Written as a
            // negated comparison so that a NaN end skips too.
            if (!(at + kSeekRead <= soundEnd - 0.2))
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "seek %.2f", at);
            report.begin(name);
            if (!decoder) {
                report.failed(name, std::string(av::describe(decoder.error())));
                continue;
            }
            if (auto sought = (*decoder)->seek(std::llround(at * 48000)); !sought) {
                report.failed(name, std::string(av::describe(sought.error())));
                continue;
            }
            std::vector<float> samples;
            const auto wanted = std::int64_t(kSeekRead * 48000);
            bool failed = false;
            while (std::int64_t(samples.size()) < wanted) {
                auto got = (*decoder)->read(samples, wanted - std::int64_t(samples.size()));
                if (!got) {
                    report.failed(name, std::string(av::describe(got.error())));
                    failed = true;
                    break;
                }
                if (*got == 0)
                    break;
            }
            if (failed)
                continue;
            // The sound is known to go on past this stretch, so a short read is a failure and not
            // an ordinary end.
            if (std::int64_t(samples.size()) < wanted) {
                report.failed(name, "the read ended " + std::to_string(double(samples.size()) / 48000) + " s after the seek");
                continue;
            }
            report.ok(name, findOnsets(samples, 48000, at));
        }
    }

    if (media->videoTrack) {
        av::FrameSource source(av::FrameSource::Use::scrubbing);
        std::vector<double> times(std::begin(kPictureTimes), std::end(kPictureTimes));
        // One more picture close to the end, held at 0 for media shorter than 0.05 s. Fixed times
        // beyond the duration are passed over in the loop.
        times.push_back(std::max(0.0, duration - 0.05));
        for (double at : times) {
            if (at > duration)
                continue;
            char name[32];
            std::snprintf(name, sizeof name, "picture %.2f", at);
            report.begin(name);
            auto frame = source.frame(media->asset, media->videoTrack->trackID, Time::fromSeconds(at, 600));
            if (!frame) {
                report.failed(name, frame.error() == av::FrameSourceError::noDecoder ? "no decoder"
                                    : frame.error() == av::FrameSourceError::noFrame ? "no frame"
                                                                                      : "unreadable");
                continue;
            }
            const auto& buffer = frame->buffer;
            int luma = -1;
            // In these formats plane 0 is the luma, so its middle sample is the grey level. For
            // other formats luma stays -1 and the outcome only says that a picture came.
            if (buffer.format() == image::PixelFormat::yuv420p || buffer.format() == image::PixelFormat::nv12 ||
                buffer.format() == image::PixelFormat::yuv422p || buffer.format() == image::PixelFormat::yuv444p)
                luma = buffer.row(0, buffer.height() / 2)[buffer.width() / 2];
            report.ok(name, {}, -1, luma);
        }

        // As the library's thumbnails ask for them: small, within an eighth
        // of a second.
        av::ImageGenerator generator(media->asset);
        generator.appliesPreferredTrackTransform = true;
        generator.maximumSize = Size{320, 320};
        generator.requestedTimeToleranceBefore = Time(1, 8);
        generator.requestedTimeToleranceAfter = Time(1, 8);
        for (double at : {0.0, duration / 2, std::max(0.0, duration - 0.05)}) {
            char name[32];
            std::snprintf(name, sizeof name, "thumbnail %.2f", at);
            report.begin(name);
            auto picture = generator.copyImage(Time::fromSeconds(at, 600));
            if (!picture)
                report.failed(name, picture.error() == av::ImageGeneratorError::noVideo ? "no video" : "unreadable");
            else
                report.ok(name, {});
        }
    }

    exportClip(report, "export whole", media, folder + "/whole.mov", 0, std::min(duration, seconds));
    // The trim ends at 5 s, so at least 5.2 s of media are needed for it to stay clear of the end.
    if (duration >= kTrimStart + kTrimSeconds + 0.2)
        exportClip(report, "export from 3 s", media, folder + "/trimmed.mov", kTrimStart, kTrimSeconds);
    // Tells a run that finished from one that stopped partway: readReport turns it into a
    // lastBegun of "end".
    report.line("end");
}

// Rebuilds the outcomes line by line. An outcome clears lastBegun, so a name left there, other
// than "end", is a reader that began and never reported. Lines with too few fields, such as one
// cut short, are passed over, and a report that can't be opened gives the default Report.
Report readReport(const std::string& reportPath)
{
    Report report;
    std::ifstream in(reportPath);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t at = 0;
        for (;;) {
            const std::size_t tab = line.find('\t', at);
            // A field is added before the test for a last tab, so even an empty line has a
            // fields[0], and a trailing tab yields an empty last field.
            fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        const std::string& kind = fields[0];
        if (kind == "begin" && fields.size() > 1) {
            report.lastBegun = fields[1];
        } else if (kind == "refused") {
            report.refusal = fields.size() > 1 ? fields[1] : "";
            report.lastBegun.clear();
        } else if (kind == "taken" && fields.size() > 2) {
            report.imported = true;
            report.duration = std::atof(fields[1].c_str());
            report.hasSound = fields[2] == "1";
            report.lastBegun.clear();
        } else if (kind == "leftout" && fields.size() > 1) {
            report.soundLeftOut = fields[1];
        } else if (kind == "failed" && fields.size() > 2) {
            ReaderOutcome& r = report.readers[fields[1]];
            r.ran = true;
            r.failure = fields[2];
            report.lastBegun.clear();
        } else if (kind == "ok" && fields.size() > 4) {
            ReaderOutcome& r = report.readers[fields[1]];
            r.ran = r.ok = true;
            r.length = std::atof(fields[2].c_str());
            r.luma = std::atoi(fields[3].c_str());
            std::istringstream onsets(fields[4]);
            // Stops at the first text that isn't a number; an empty field gives no onsets.
            for (double t; onsets >> t;)
                r.onsets.push_back(t);
            report.lastBegun.clear();
        } else if (kind == "end") {
            report.lastBegun = "end";
        }
    }
    return report;
}

} // namespace ravelmoss::mediafuzz
