#pragma once

// An asset's sound track read whole, as the export reads it: through the
// audio mix of a composition that holds the track from its start, or through
// the track's own output. Tests that damage a file compare both with what
// reading it from the start gives.

#include "platform/av/Asset.h"
#include "platform/av/AssetReader.h"
#include "platform/av/AudioFormat.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ravelmoss::av::testing {

enum class ReadThrough { mix, track };

struct HeardWhole {
    AudioBuffer sound;
    AssetReaderStatus status = AssetReaderStatus::unknown;
    // Why nothing could be read (the composition or the reader refused),
    // empty when reading started.
    std::string refused;
};

inline HeardWhole hearWhole(const std::shared_ptr<const Asset>& asset, const AssetTrack& track, ReadThrough through,
                            int channels)
{
    HeardWhole heard;
    heard.sound.channels = channels;
    const PCMFormat format{48000, channels, SampleFormat::float32};
    std::unique_ptr<AssetReader> reader;
    std::unique_ptr<AssetReaderOutput> made;
    if (through == ReadThrough::mix) {
        constexpr std::int32_t trackID = 8;
        auto composition = std::make_shared<MutableComposition>();
        if (!composition->addMutableTrack(MediaType::audio, trackID)
                 ->insertTimeRange(track.timeRange, asset, track.trackID, Time::zero())
                 .ok()) {
            heard.refused = "the composition refused the track";
            return heard;
        }
        reader = AssetReader::make(std::shared_ptr<const MutableComposition>(composition));
        made = AssetReaderOutput::audioMix(composition, {trackID}, AudioMix{}, format);
    } else {
        reader = AssetReader::make(asset);
        made = AssetReaderOutput::track(asset, track.trackID, format);
    }
    auto output = reader->addOutput(std::move(made));
    if (!output.ok() || !reader->startReading().ok()) {
        heard.refused = "the reader refused the output";
        return heard;
    }
    while (auto samples = output.value()->copyNextAudioSamples())
        heard.sound.samples.insert(heard.sound.samples.end(), samples->floatSamples.begin(),
                                   samples->floatSamples.end());
    heard.status = reader->status();
    return heard;
}

} // namespace ravelmoss::av::testing
