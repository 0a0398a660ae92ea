#pragma once

#include "base/Geometry.h"
#include "base/Time.h"
#include "base/UUID.h"
#include "core/media/FileIdentity.h"
#include "core/model/MediaItem.h"
#include "platform/av/Asset.h"
#include "platform/image/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace ravelmoss {

// A media file opened for playback and analysis. Made once by the importer
// and never changed, so it is shared (as std::shared_ptr<const LoadedMedia>)
// by the catalog's tables, snapshots and mattes, and read from any thread.
// A derived file (a reversed copy, isolated voice, a matte movie) carries the
// identifier of the item it was made from.
struct LoadedMedia {
    UUID id;
    std::string url; // the absolute path of the file that was opened
    MediaKind kind = MediaKind::video;
    std::shared_ptr<const av::Asset> asset;        // video and audio files
    std::optional<av::AssetTrack> videoTrack;      // video files: the first video track
    std::optional<av::AssetTrack> audioTrack;      // the first audio track, when there is one
    TimeRange videoTimeRange = TimeRange::zero();  // zero when there is no video track
    TimeRange audioTimeRange = TimeRange::zero();  // zero when there is no audio track
    image::Orientation orientation = image::Orientation::up; // what the preferred transform expresses
    Size displaySize;   // as shown: quarter turns exchange width and height; 0 × 0 for audio
    double duration = 0; // seconds of the video (or, for audio, the audio) track; 0 for images
    // Image files: the upright picture, extent at the origin, read from its
    // file when drawn (it holds no pixels itself).
    std::optional<image::Image> image;
    // Image files: the picture averaged down to at most `previewSide` pixels
    // on a side (RGBA, 8 bits, premultiplied, top row first), for the
    // library's tiles and the filmstrips: drawing those from the picture
    // itself would put all of a photo on the graphics device.
    std::optional<image::PixelBuffer> preview;
    static constexpr int previewSide = 320;
    bool isHDR = false;
    // Movies: why the file's sound was left out (damaged, or in a codec
    // this system can't decode), when it was; the movie opened with its
    // pictures alone.
    std::optional<av::AssetError> soundLeftOut;
    // The file as it was just before it was opened: what was read of it
    // (and drawn from it) belongs to that file, not to one put in its place.
    FileIdentity file;

    // The last component of the path: how messages name the file.
    std::string fileName() const;
};

using LoadedMediaRef = std::shared_ptr<const LoadedMedia>;

} // namespace ravelmoss
