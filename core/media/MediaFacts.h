#pragma once

// What a media item's record says of its file that the file alone decides:
// the picture's size, the length, and whether it has sound and is HDR. The
// project keeps them so that editing needn't open the file (a clip's length
// and its held frames past the end come from them). When the file turns out
// otherwise than its record says, because it was replaced under the project
// while it was open or closed, the record follows the file.

#include "base/UUID.h"
#include "core/model/MediaItem.h"

#include <cstdint>

namespace ravelmoss {

struct LoadedMedia;

struct MediaFacts {
    UUID id;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double duration = 0; // seconds
    bool hasAudio = false;
    bool isHDR = false;

    // What `item` says.
    static MediaFacts of(const MediaItem& item);
    // What the file read as `media` says, for the record `item`. A movie
    // whose sound was left out unread (damaged, or in a codec this system
    // can't decode) says what the record says of its sound: the file has
    // one, which a later read may hear.
    static MediaFacts of(const LoadedMedia& media, const MediaItem& item);

    // The same to within what the record's numbers can tell apart.
    bool agreesWith(const MediaFacts& other) const;
    // Writes them into `item`, the rest of it as it was. An item without
    // HDR keeps saying so as it did (absent or false).
    void applyTo(MediaItem& item) const;
};

} // namespace ravelmoss
