#pragma once

// Photos read from their files when they are drawn. A still's picture is
// not kept for as long as its media is open (a hundred phone photos would
// hold 4.9 GB): it is read when a frame, a tile or an analysis needs it
// (whole for an export's frame, reduced in light as it is read for a
// preview's and the others: av::readStillImageInLight), and the
// pictures read are shared by the preview and the export through one
// bounded cache.

#include "platform/av/StillImage.h"
#include "platform/image/PictureSupplier.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ravelmoss::av {

// The still at `path`, whose header said `header`, as a picture read when it
// is drawn (image::Image::fromSupplier). A read that no longer gives a
// picture of that size (the file was removed or replaced by another
// picture) gives none. Any thread.
std::shared_ptr<const image::PictureSupplier> stillPicture(const std::string& path, const StillImageHeader& header);

// Bytes of decoded stills the shared cache holds now, and at most.
std::size_t stillPictureCacheBytes();
std::size_t stillPictureCacheCapacity();

} // namespace ravelmoss::av
