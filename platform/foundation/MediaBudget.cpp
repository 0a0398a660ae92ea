#include "platform/foundation/MediaBudget.h"

#include "base/CpuCount.h"

#include <algorithm>

namespace ravelmoss::foundation {

MediaBudget MediaBudget::measure()
{
    MediaBudget made;
    made.cores = usableCores();
    // Enough for a few dozen 4K 10-bit frames; tracks share it.
    made.decodedFrameBytes = std::size_t(768) << 20;
    return made;
}

const MediaBudget& MediaBudget::shared()
{
    static const MediaBudget budget = measure();
    return budget;
}

int MediaBudget::decodeThreads(bool scrubbing) const
{
    // Two sources of a transition decode at once, and the renderer needs a
    // core: a playback decoder takes at most half the machine.
    if (scrubbing)
        return std::clamp(cores / 4, 1, 2);
    return std::clamp(cores / 2, 1, 8);
}

int MediaBudget::encodeThreads() const
{
    return std::clamp(cores - 1, 1, 16);
}

std::size_t MediaBudget::trackCacheBytes(bool scrubbing) const
{
    return scrubbing ? decodedFrameBytes / 48 : decodedFrameBytes / 8;
}

std::size_t MediaBudget::idleFramePoolBytes() const
{
    // Enough for the pictures of a clip's cache to pass from its decoder to
    // the next one's at a join.
    return decodedFrameBytes / 8;
}

} // namespace ravelmoss::foundation
