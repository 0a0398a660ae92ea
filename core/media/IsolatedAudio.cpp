#include "core/media/IsolatedAudio.h"

#include "core/media/DerivedMediaCache.h"
#include "core/media/internal/MediaWriting.h"
#include "platform/av/AssetReader.h"
#include "platform/av/AssetWriter.h"
#include "platform/av/AudioMixRenderer.h"
#include "platform/av/VoiceIsolation.h"
#include "platform/foundation/CacheFolders.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

namespace ravelmoss::IsolatedAudio {
namespace {

// Frames handed to the effect at a time.
constexpr std::int64_t kBlockFrames = 4096;

// The voice's file couldn't be written: said of the sound, by its file's
// name, with the reason the writer gave.
MediaError notWritten(const std::string& name, const std::optional<av::AssetWriterError>& error)
{
    return media::writerFailure(error, [&](std::string reason) {
        return IsolatedAudioError::renderFailed(name, std::move(reason));
    });
}

} // namespace

bool isAvailable()
{
    return av::VoiceIsolation::isAvailable();
}

std::filesystem::path cacheDirectory()
{
    return foundation::cacheFolder("Isolated");
}

std::filesystem::path cacheURL(const std::string& sourcePath, const std::filesystem::path& folder, bool startsLate)
{
    return folder / (sourceDigest(sourcePath, false) + (startsLate ? "-late.m4a" : ".m4a"));
}

Result<LoadedMediaRef, MediaError> isolate(const LoadedMediaRef& source,
                                           const std::optional<std::filesystem::path>& folder,
                                           const std::atomic<bool>* cancel)
{
    if (!isAvailable())
        return fail(MediaError(IsolatedAudioError::unavailable()));
    const std::filesystem::path directory = folder ? *folder : cacheDirectory();
    const double lead = source->audioTimeRange.start.seconds();
    const std::filesystem::path target =
        directory.empty() ? directory : cacheURL(source->url, directory, std::isfinite(lead) && lead > 0);
    auto made = makeDerivedFile(target, ".m4a", source->id, [&](const std::filesystem::path& temporary) {
        return render(*source, temporary, cancel);
    });
    return media::cacheFailureSaidOfSource(std::move(made), [&](std::string reason) {
        return IsolatedAudioError::renderFailed(source->fileName(), std::move(reason));
    });
}

std::optional<MediaError> render(const LoadedMedia& source, const std::filesystem::path& output,
                                 const std::atomic<bool>* cancel)
{
    const std::string name = source.fileName();
    if (!source.asset || !source.audioTrack)
        return IsolatedAudioError::unreadable(name);

    // Only the sound the file holds is read and written, from its first
    // sample: a track that starts late (after an empty edit, which may claim
    // days) keeps that start as an empty edit of the voice's file, so the
    // voice lines up with the source without a second of silence encoded.
    const TimeRange sound = source.audioTimeRange;
    if (!sound.isValid() || !sound.start.isNumeric() || !sound.duration.isNumeric())
        return IsolatedAudioError::unreadable(name);
    const Time first = Time::max(sound.start, Time::zero());
    auto reader = av::AssetReader::make(source.asset);
    reader->setTimeRange({first, sound.end() - first});
    const av::PCMFormat mono{av::kAudioSampleRate, 1, av::SampleFormat::float32};
    auto added = reader->addOutput(av::AssetReaderOutput::track(source.asset, source.audioTrack->trackID, mono));
    if (!added)
        return IsolatedAudioError::unreadable(name);
    av::AssetReaderOutput& samples = **added;
    if (!reader->startReading())
        return IsolatedAudioError::unreadable(name);

    auto effect = av::VoiceIsolation::make();
    if (!effect)
        return IsolatedAudioError::unavailable();

    auto made = av::AssetWriter::make(output.string(), av::FileType::m4a);
    if (!made)
        return notWritten(name, made.error());
    auto& writer = *made;
    av::AudioSettings settings{av::kAudioSampleRate, 1, 128000};
    settings.startsAtFirstSample = true;
    auto input = writer->addInput(settings);
    if (!input)
        return IsolatedAudioError::renderFailed(name);
    if (auto started = writer->startWriting(); !started)
        return notWritten(name, started.error());
    writer->startSession(Time::zero());

    auto stop = [&](MediaError error) {
        writer->cancelWriting();
        reader->cancelReading();
        return std::optional<MediaError>(std::move(error));
    };

    std::int64_t written = av::audioFrame(first);

    // The effect's output lags its input by `latency` frames: the first
    // `latency` frames out are dropped, and as many frames of silence after
    // the input bring out its end, so the voice has the input's exact length.
    const std::int64_t latency = std::max<std::int64_t>(0, (*effect)->latencyFrames());
    std::int64_t toDrop = latency;
    std::vector<float> processed;
    auto feed = [&](std::span<const float> block) -> std::optional<MediaError> {
        for (std::size_t from = 0; from < block.size(); from += std::size_t(kBlockFrames)) {
            if (cancel && cancel->load())
                return MediaError(av::AssetWriterError::cancelled);
            const auto part = block.subspan(from, std::min<std::size_t>(std::size_t(kBlockFrames), block.size() - from));
            processed.clear();
            if (!(*effect)->process(part, processed))
                return IsolatedAudioError::renderFailed(name);
            std::size_t skip = std::size_t(std::min<std::int64_t>(toDrop, std::int64_t(processed.size())));
            toDrop -= std::int64_t(skip);
            if (skip == processed.size())
                continue;
            av::AudioBuffer out{1, written, std::vector<float>(processed.begin() + std::ptrdiff_t(skip), processed.end())};
            written += out.frames();
            if (!(*input)->append(out))
                return notWritten(name, writer->error());
        }
        return std::nullopt;
    };

    while (auto buffer = samples.copyNextAudioSamples()) {
        if (auto failure = feed(buffer->floatSamples))
            return stop(std::move(*failure));
    }
    if (reader->status() == av::AssetReaderStatus::failed)
        return stop(IsolatedAudioError::unreadable(name));
    if (latency > 0) {
        const std::vector<float> silence(std::size_t(latency), 0.0f);
        if (auto failure = feed(silence))
            return stop(std::move(*failure));
    }
    (*input)->markAsFinished();
    writer->endSession(Time(written, av::kAudioSampleRate));
    if (!writer->finishWriting())
        return notWritten(name, writer->error());
    return std::nullopt;
}

} // namespace ravelmoss::IsolatedAudio
