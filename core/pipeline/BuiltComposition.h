#pragma once

#include "base/Time.h"
#include "platform/av/AudioMix.h"
#include "platform/av/Composition.h"
#include "platform/av/VideoComposition.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {

// The playable movie a build makes from a project: shared, immutable after
// the build, read by the player and the exporter from any thread.
struct BuiltComposition {
    std::shared_ptr<const av::MutableComposition> composition;
    // Compositor, render size, frame duration and the render instructions.
    std::shared_ptr<const av::MutableVideoComposition> videoComposition;
    // The volume ramps of every sound track.
    av::AudioMix audioMix;
    // The movie's length: its frame count at the project's rate.
    Time duration;
    // The sound tracks, in the order the pool made them.
    std::vector<std::int32_t> audioTracks;
    // The files of derived media (reversed copies, isolated voices, person
    // mattes) that were gone from the disk when the build looked, which it
    // did without as if they hadn't been made yet: whoever holds them is to
    // be told, so that they are made again.
    std::vector<std::string> missingDerivedFiles;
};

} // namespace ravelmoss
