#pragma once

namespace ravelmoss::image {
class ImageContext;
}

namespace ravelmoss {

// The one image context of the process: the compositor draws its frames
// through it, and the renderers bake what they draw once (props, slates)
// through it too, so that the device keeps one set of programs and caches.
// Safe for concurrent use from any thread.
const image::ImageContext& sharedImageContext();

} // namespace ravelmoss
