#pragma once

// The pools of this layer that keep freed memory for reuse: what they keep,
// and letting it go. Any thread. Internal to platform/image.

#include <cstddef>

namespace ravelmoss::image::detail {

std::size_t idleTextureBytes(); // ImageContext.cpp
void releaseIdleTextures();
void releaseStaleTextures();
std::size_t idlePixelBufferBytes(); // PixelBuffer.cpp
void releaseIdlePixelBuffers();

} // namespace ravelmoss::image::detail
