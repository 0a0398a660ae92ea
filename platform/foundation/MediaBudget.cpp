#include "platform/foundation/MediaBudget.h"

#include "base/CpuCount.h"

#include <algorithm>

namespace ravelmoss::foundation {

MediaBudget MediaBudget::measure()
{
    MediaBudget made;
    made.cores = usableCores();
    // A dozen UHD 10-bit frames, forty 1080p ones.
    made.decodedFrameBytes = std::size_t(384) << 20;
    return made;
}

const MediaBudget& MediaBudget::shared()
{
    static const MediaBudget budget = measure();
    return budget;
}

int MediaBudget::decodeThreads(bool scrubbing, std::size_t pictureBytes) const
{
    // Two sources of a transition decode at once, and the renderer needs a
    // core: a playback decoder takes at most half the machine, but pictures
    // larger than a 1080p one two threads from two cores up. On one thread
    // a UHD HEVC frame takes about two frames' time to decode, which capped
    // a phone clip's preview near 17 fps on a machine of two cores that has
    // the processor for 30 (the renderer left the other core mostly idle).
    // Smaller pictures decode in real time on one thread, and a second one
    // would only add its own overhead. A scrubbing
    // decoder mostly decodes a key frame and stops: a frame thread would
    // only hold one more picture in flight (for thumbnails, several decoders
    // are open at once).
    if (scrubbing)
        return 1;
    const int fewest = pictureBytes > hdPictureBytes ? std::min(cores, 2) : 1;
    return std::clamp(cores / 2, fewest, 8);
}

int MediaBudget::readingDecodeThreads(std::size_t pictureBytes) const
{
    // Half the machine, not a large playback picture's two threads on two
    // cores: an export keeps every core busy encoding and drawing already.
    return std::min(pictureBytes <= hdPictureBytes ? 4 : 2, std::clamp(cores / 2, 1, 8));
}

int MediaBudget::encodeThreads() const
{
    return std::clamp(cores - 1, 1, 16);
}

int MediaBudget::h264EncodeThreads(int width, int height) const
{
    const std::size_t pixels = std::size_t(std::max(width, 1)) * std::size_t(std::max(height, 1));
    // Larger pictures are not starved below eight: fewer frame threads would
    // slow a UHD export on an ordinary machine more than they would save.
    const int bound = int(std::clamp<std::size_t>(h264FrameThreadPixels / pixels, 8, 16));
    return std::clamp(cores, 1, bound);
}

std::size_t MediaBudget::trackCacheBytes(bool scrubbing) const
{
    // A playback cache answers the frames a clip shows again: a slowed or
    // paused clip, a source slower than the project, the two sides of a
    // transition. A few frames do; an export may hold one per clip it joins.
    return scrubbing ? decodedFrameBytes / 24 : decodedFrameBytes / 8;
}

std::size_t MediaBudget::idleFramePoolBytes() const
{
    // Enough for what a decoder gives back at a seek and takes again at
    // once (ten 1080p pictures). Not a passed clip's whole cache: the
    // decoders after it opened ahead and took their own, and an export
    // would carry it idle beside the encoder's pictures.
    return decodedFrameBytes / 12;
}

std::size_t MediaBudget::stillPictureBytes() const
{
    return decodedFrameBytes / 3;
}

} // namespace ravelmoss::foundation
