#include "core/model/MediaItem.h"

#include "core/model/FrameMath.h"
#include "core/model/JSON.h"
#include "core/model/UnicodeText.h"

#include <algorithm>

namespace ravelmoss {

std::int64_t MediaItem::frameCount(std::int64_t frameRate) const
{
    if (kind == MediaKind::image)
        return 0;
    // The small addend keeps a length that is whole in exact arithmetic from
    // coming out one frame short (4.1 s × 30 is 122.99999999999999).
    const std::int64_t frames = flooredFrames(duration * static_cast<double>(frameRate) + 0.000001);
    return std::max<std::int64_t>(frames, 1);
}

double MediaItem::aspectRatio() const
{
    if (pixelHeight < 1)
        return 16.0 / 9.0;
    return static_cast<double>(pixelWidth) / static_cast<double>(pixelHeight);
}

void toJSON(JSONObjectWriter& out, const MediaItem& item)
{
    out.write("id", item.id);
    out.write("kind", item.kind);
    // File names on Linux are bytes, and a path that is not UTF-8 has no JSON
    // string. The project must stay savable: such a path is written in its
    // readable form (U+FFFD for each ill-formed sequence) and, to be found
    // again, as its bytes under a member that a UTF-8 path never has, so
    // that every other file reads and writes as it always did. A name is
    // only shown, so its readable form is enough.
    out.write("displayName", readableText(item.displayName));
    if (isWellFormedUTF8(item.path)) {
        out.write("path", item.path);
    } else {
        out.write("path", readableText(item.path));
        out.write("pathBytes", std::vector<std::uint8_t>(item.path.begin(), item.path.end()));
    }
    out.write("bookmark", item.bookmark);
    out.write("pixelWidth", item.pixelWidth);
    out.write("pixelHeight", item.pixelHeight);
    out.write("duration", item.duration);
    out.write("hasAudio", item.hasAudio);
    out.write("isHDR", item.isHDR);
}

void fromJSON(const JSONObjectReader& in, MediaItem& item)
{
    in.read("id", item.id);
    in.read("kind", item.kind);
    in.read("displayName", item.displayName);
    in.read("path", item.path);
    std::optional<std::vector<std::uint8_t>> pathBytes;
    in.read("pathBytes", pathBytes);
    if (pathBytes) {
        // No file name holds a NUL: bytes past one would name another file.
        if (std::find(pathBytes->begin(), pathBytes->end(), std::uint8_t{0}) != pathBytes->end())
            in.fail("pathBytes", "a path holds no NUL byte");
        item.path.assign(pathBytes->begin(), pathBytes->end());
    }
    in.read("bookmark", item.bookmark);
    in.read("pixelWidth", item.pixelWidth);
    in.read("pixelHeight", item.pixelHeight);
    in.read("duration", item.duration);
    in.read("hasAudio", item.hasAudio);
    in.read("isHDR", item.isHDR);
}

} // namespace ravelmoss
