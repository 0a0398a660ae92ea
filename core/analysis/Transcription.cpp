/*
 * Turns the sound of a media file into timed words and keeps them in a cache file named after the
 * media, the word format and the locale. A request tries the cache first; otherwise the stream is
 * measured once for loudness, cut at quiet moments, and the pieces are decoded on several threads.
 * Those threads share only a counter, a failure message and one result slot per piece, so the
 * words join in the order of the pieces whichever finishes first. A failed decoding stores
 * nothing, while a failed store still returns the words.
 */
#include "core/analysis/Transcription.h"
#include "base/CpuCount.h"
#include "core/analysis/AnalysisJSON.h"
#include "core/analysis/internal/CacheFile.h"
#include "core/media/DerivedMediaCache.h"
#include "platform/speech/Recognizer.h"
#include "platform/speech/SpeechAudio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ravelmoss::Transcription {
namespace {

constexpr std::int64_t rate = speech::SpeechAudio::sampleRate;
constexpr std::int64_t chunk = rate / 10;       // fed 100 ms at a time
// Loudness is counted in these frames, 100 to the second, so segments() works in seconds times 100
// and multiplies by this to get back to samples.
constexpr std::int64_t energyFrame = rate / 100; // 10 ms
// Segments decoded on their own: about this long, cut at the quietest moment
// of the stretch around it so that no word is cut in two.
constexpr double segmentSeconds = 8.0;
constexpr double cutSearchSeconds = 3.0;

// Half-open, and counted from the first sample of the sound, not of the stream; decode() adds the
// difference when it seeks.
struct Segment {
    std::int64_t start = 0; // samples
    std::int64_t end = 0;
};

// Mean square of every 10 ms of the stream from where the audio stands,
// read once front to back.
Result<std::vector<float>, std::string> energies(speech::SpeechAudio& audio)
{
    std::vector<float> result;
    std::vector<float> samples;
    for (;;) {
        samples.clear();
        auto got = audio.read(samples, energyFrame * 100);
        if (!got)
            return fail(std::string(av::describe(got.error())));
        if (*got == 0)
            break;
        for (std::size_t i = 0; i < samples.size(); i += energyFrame) {
            // The last frame of a block may be short. Dividing by its real length keeps its mean
            // comparable with that of full frames.
            const std::size_t n = std::min<std::size_t>(energyFrame, samples.size() - i);
            double sum = 0;
            for (std::size_t j = 0; j < n; ++j)
                sum += double(samples[i + j]) * samples[i + j];
            result.push_back(float(sum / double(n)));
        }
    }
    return result;
}

std::vector<Segment> segments(const std::vector<float>& energy)
{
    const auto frames = static_cast<std::int64_t>(energy.size());
    const auto length = static_cast<std::int64_t>(segmentSeconds * 100);
    const auto search = static_cast<std::int64_t>(cutSearchSeconds * 100);
    std::vector<Segment> result;
    std::int64_t start = 0;
    // Cuts fall 5 to 11 seconds after the previous one, and a rest of 11 seconds or less stays
    // whole. For 20 seconds (2000 frames) the first cut is sought from frame 500 to 1100; cut at
    // 900, the remaining 1100 frames form the last segment.
    while (frames - start > length + search) {
        // The quietest 300 ms around the target length.
        std::int64_t best = start + length;
        double quietest = INFINITY;
        for (std::int64_t f = start + length - search; f <= start + length + search; ++f) {
            double sum = 0;
            // Near the end of the sound the window can reach past the last frame, which is then
            // counted again in place of the missing ones.
            for (std::int64_t k = f - 15; k < f + 15; ++k)
                sum += energy[static_cast<std::size_t>(std::clamp<std::int64_t>(k, 0, frames - 1))];
            // Strictly less, so the earliest of equal windows wins: in complete silence the cut
            // comes 5 seconds after the start.
            if (sum < quietest) {
                quietest = sum;
                best = f;
            }
        }
        result.push_back({start * energyFrame, best * energyFrame});
        start = best;
    }
    // Added even when there is no sound at all, so the list is never empty; transcribeFile relies
    // on that when it limits its threads. The end is a whole number of frames and may lie slightly
    // past the last sample.
    result.push_back({start * energyFrame, frames * energyFrame});
    return result;
}

// The words of a segment of the sound that starts at sample `first` of the
// stream, which is `offset` seconds.
Result<std::vector<Transcript::Word>, std::string> decode(speech::Recognizer& recognizer, speech::SpeechAudio& audio,
                                                          const Segment& segment, std::int64_t first, double offset)
{
    // A worker's next segment need not follow its previous one, so the position is set afresh each
    // time.
    if (auto sought = audio.seek(first + segment.start); !sought)
        return fail(std::string(av::describe(sought.error())));
    recognizer.start();
    std::vector<float> samples;
    for (std::int64_t at = segment.start; at < segment.end;) {
        samples.clear();
        auto got = audio.read(samples, std::min(chunk, segment.end - at));
        if (!got)
            return fail(std::string(av::describe(got.error())));
        // The stream can end before the segment does, whose end is rounded to whole frames; what
        // was fed still counts.
        if (*got == 0)
            break;
        recognizer.feed(samples);
        // The rest of the segment would go unheard: a transcript short of
        // its words would be kept as the file's for good.
        if (recognizer.failed())
            return fail(std::string("the recogniser could not start"));
        at += *got;
    }
    std::vector<Transcript::Word> words;
    // The recogniser's times count from the start of the segment. For sound starting at 2.5
    // seconds and a segment 9 seconds into it, a word at 0.4 gets 11.9.
    const double base = offset + double(segment.start) / rate;
    for (const auto& word : recognizer.finish())
        words.push_back({word.text, base + word.start, base + word.end});
    return words;
}

} // namespace

bool isAvailable()
{
    return speech::Recognizer::isAvailable();
}

std::vector<std::string> supportedLocales()
{
    return speech::Recognizer::supportedLocales();
}

std::string defaultLocale()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // The first variable that isn't empty decides alone: if its locale has no supported
        // equivalent the answer is en-US, without a look at the later ones.
        if (value && *value) {
            const std::string equivalent = speech::Recognizer::supportedLocale(value);
            return equivalent.empty() ? "en-US" : equivalent;
        }
    }
    return "en-US";
}

std::string resolvedLocale(const std::string& locale)
{
    const std::string equivalent = speech::Recognizer::supportedLocale(locale);
    // A locale without an equivalent is passed on as given, not replaced by a default, so a
    // failure to load its model names what was asked for.
    return equivalent.empty() ? locale : equivalent;
}

std::filesystem::path cacheDirectory()
{
    return ReversedMedia::cacheDirectory().parent_path() / "Transcripts";
}

std::filesystem::path cacheURL(const std::string& mediaPath, const std::string& resolved,
                               const std::filesystem::path& folder)
{
    // The media's part of the name is borrowed from the reversed-media cache. Raising wordsFormat
    // changes the file names, so transcripts in an older format are no longer found.
    const auto key = ReversedMedia::cacheURL(mediaPath, false, folder).stem().string();
    return folder / (key + ".v" + std::to_string(wordsFormat) + "." + resolved + ".json");
}

Result<std::vector<Transcript::Word>, std::string> transcribeFile(const std::string& path, int streamIndex,
                                                                  const std::string& resolved, double offset,
                                                                  int threads)
{
    // Only the sound the file holds is heard: reading starts at its first
    // sample, so a lead-in (an empty edit, which may claim days) is skipped
    // rather than decoded, filtered and searched for words as silence.
    const std::int64_t first = std::isfinite(offset) && offset > 0 ? std::llround(offset * rate) : 0;
    // Taken from the rounded sample rather than from the offset, so word times agree with the
    // sample where reading really starts; an offset that is negative or not finite counts as 0.
    const double start = double(first) / rate;
    auto opened = speech::SpeechAudio::open(path, streamIndex);
    if (!opened)
        return fail(std::string(av::describe(opened.error())));
    if (auto sought = (*opened)->seek(first); !sought)
        return fail(std::string(av::describe(sought.error())));
    // Measures from the current position to the end, so the seek has to come first: segment
    // positions count from there.
    auto energy = energies(**opened);
    if (!energy)
        return fail(energy.error());
    const auto parts = segments(*energy);

    if (threads <= 0)
        threads = std::clamp(usableCores(), 1, 4);
    // More threads than segments would have nothing to do. Two segments use at most two threads,
    // however many were asked for.
    threads = std::clamp(threads, 1, static_cast<int>(parts.size()));

    std::vector<std::vector<Transcript::Word>> found(parts.size());
    std::atomic<std::size_t> next = 0;
    std::mutex failureLock;
    std::optional<std::string> failure;
    // Run by each thread with a reader and a recogniser of its own, as both hold a position in the
    // sound. A worker that fails stops alone; the others go on, and the last failure recorded is
    // the one reported.
    auto work = [&](std::unique_ptr<speech::SpeechAudio> audio) {
        auto recognizer = speech::Recognizer::make(resolved);
        if (!recognizer) {
            std::lock_guard guard(failureLock);
            failure = "the speech model for " + resolved + " couldn't be loaded";
            return;
        }
        // The atomic increment hands each index to one worker only, and a worker that finishes
        // early simply takes the next.
        for (std::size_t i = next++; i < parts.size(); i = next++) {
            auto words = decode(*recognizer, *audio, parts[i], first, start);
            std::lock_guard guard(failureLock);
            if (!words) {
                failure = words.error();
                return;
            }
            found[i] = std::move(*words);
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        auto audio = speech::SpeechAudio::open(path, streamIndex);
        if (!audio)
            return fail(std::string(av::describe(audio.error())));
        helpers.emplace_back(work, std::move(*audio));
    }
    // The calling thread is one of the workers, which is why the helpers are counted from 1. Its
    // reader stands at the end after the measuring, but decode() seeks before it reads.
    work(std::move(*opened));
    for (auto& helper : helpers)
        helper.join();
    // Read without the lock, since the helpers have been joined. One failed segment fails the
    // whole, so a transcript with a gap never reaches the cache.
    if (failure)
        return fail(*failure);
    std::vector<Transcript::Word> words;
    for (auto& part : found)
        words.insert(words.end(), part.begin(), part.end());
    return words;
}

Result<TranscriptOutcome, TranscriptionError> transcript(const LoadedMedia& media, const std::string& locale,
                                                         const std::optional<std::filesystem::path>& cacheFolder,
                                                         int threads)
{
    // Checked before the cache, so without a recogniser even a stored transcript isn't returned.
    if (!isAvailable())
        return fail(TranscriptionError::unavailable());
    const std::string name = media.fileName();
    if (!media.audioTrack)
        return fail(TranscriptionError::unreadable(name));
    const std::string resolved = resolvedLocale(locale);
    const auto folder = cacheFolder.value_or(cacheDirectory());
    const double offset = media.audioTimeRange.start.seconds();
    const auto file = cacheURL(media.url, resolved, folder);
    // A file that can't be read or decoded counts as absent: the sound is transcribed again and
    // the result written to the same place.
    if (auto text = analysis::readCacheFile(file))
        if (auto cached = decodeTranscript(*text))
            return TranscriptOutcome{std::move(*cached)};

    auto words = transcribeFile(media.url, media.audioTrack->trackID - 1, resolved,
                                std::isfinite(offset) ? offset : 0.0, threads);
    if (!words)
        return fail(TranscriptionError::failed(name, words.error()));
    Transcript made{std::move(*words)};
    const auto encoded = encodeTranscript(made);
    if (!encoded)
        return TranscriptOutcome{std::move(made), TranscriptionError::storage(name, ": it couldn't be written as text")};
    // The words are good even if they can't be stored, so they go back together with the error;
    // the next request will have to decode again.
    if (const auto error = analysis::writeCacheFile(file, *encoded))
        return TranscriptOutcome{std::move(made), TranscriptionError::storage(name, becauseOf(error))};
    return TranscriptOutcome{std::move(made)};
}

} // namespace ravelmoss::Transcription
