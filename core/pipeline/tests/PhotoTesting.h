#pragma once

// Photos without a file behind them, read when drawn from a supplier the
// test controls (to hold a read, count reads), for the pipeline's and the
// preview's tests.

#include "core/media/LoadedMedia.h"
#include "core/media/MediaImporter.h"
#include "core/media/MediaSources.h"
#include "core/model/Project.h"
#include "platform/image/Image.h"
#include "platform/image/PictureSupplier.h"
#include "platform/image/PixelBuffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss::pipelinetest {

// A flat sRGB picture of one opaque colour.
inline image::PixelBuffer flatPicture(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    image::PixelBuffer made = image::PixelBuffer::allocate(width, height, image::PixelFormat::rgba8, image::ColorTags::sRGB());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = made.row(0, y) + 4 * x;
            p[0] = red, p[1] = green, p[2] = blue, p[3] = 255;
        }
    return made;
}

// The photo `supplier` draws, imported as `name` and laid at the end of
// the project for `frames` frames.
inline void appendPhoto(Project& project, MediaSources& sources, std::shared_ptr<const image::PictureSupplier> supplier,
                        const std::string& name, std::int64_t frames)
{
    LoadedMedia media;
    media.id = UUID::random();
    media.url = "/nowhere/" + name;
    media.kind = MediaKind::image;
    media.displaySize = {double(supplier->width()), double(supplier->height())};
    media.image = image::Image::fromSupplier(std::move(supplier));
    const auto loaded = std::make_shared<const LoadedMedia>(std::move(media));
    const MediaItem item = MediaImporter::makeItem(*loaded);
    project.media.append(item);
    sources.media.set(item.id, loaded);
    project.clips.append(Clip(UUID::random(), item.id, 0, frames));
}

// A 64 × 36 project at 30 fps of `count` photos of a second each, the
// i-th made by `make(i)`, with the photos kept for the test to hold or
// count their reads.
template <class Photo>
struct Slideshow {
    Project project{64, 36, 30};
    MediaSources sources;
    std::vector<std::shared_ptr<Photo>> photos;

    template <class Make>
    Slideshow(int count, Make make)
    {
        for (int i = 0; i < count; ++i) {
            std::shared_ptr<Photo> photo = make(i);
            appendPhoto(project, sources, photo, "photo" + std::to_string(i) + ".png", 30);
            photos.push_back(std::move(photo));
        }
    }
};

} // namespace ravelmoss::pipelinetest
