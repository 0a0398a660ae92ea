#include "core/media/MediaFacts.h"

#include "core/media/LoadedMedia.h"
#include "core/media/MediaImporter.h"

#include <cmath>

namespace ravelmoss {

MediaFacts MediaFacts::of(const MediaItem& item)
{
    return {item.id, item.pixelWidth, item.pixelHeight, item.duration, item.hasAudio, item.isHDR.value_or(false)};
}

MediaFacts MediaFacts::of(const LoadedMedia& media, const MediaItem& item)
{
    // The importer's own record of the file: what an import of it writes.
    MediaFacts facts = of(MediaImporter::makeItem(media));
    facts.id = item.id;
    if (!media.audioTrack && media.soundLeftOut)
        facts.hasAudio = item.hasAudio;
    return facts;
}

bool MediaFacts::agreesWith(const MediaFacts& other) const
{
    // Lengths are written as the decimal of a double, and a project made
    // elsewhere may round the last digits otherwise: a microsecond is far
    // below a frame.
    return id == other.id && pixelWidth == other.pixelWidth && pixelHeight == other.pixelHeight &&
           std::abs(duration - other.duration) <= 1e-6 && hasAudio == other.hasAudio && isHDR == other.isHDR;
}

void MediaFacts::applyTo(MediaItem& item) const
{
    item.pixelWidth = pixelWidth;
    item.pixelHeight = pixelHeight;
    item.duration = duration;
    item.hasAudio = hasAudio;
    if (isHDR)
        item.isHDR = true;
    else if (item.isHDR == true)
        item.isHDR.reset();
}

} // namespace ravelmoss
