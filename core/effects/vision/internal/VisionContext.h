#pragma once

namespace ravelmoss {

namespace image {
class ImageContext;
}

namespace internal {

// The context through which the vision services read pictures back for
// their detectors: one for the process, safe to use from any thread.
const image::ImageContext& visionContext();

} // namespace internal
} // namespace ravelmoss
