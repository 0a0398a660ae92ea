#pragma once

// Render targets for drawing in depth: a colour attachment with a depth
// buffer, either one sample per pixel or multisampled (then resolved into a
// plain texture), and depth-only targets (shadow maps) that shaders sample
// with a depth comparison. Every function here runs on the device thread;
// the objects may be held and released on any thread.
//
// Depth runs 0 (near) to 1 (far): the device sets glClipControl(GL_LOWER_LEFT,
// GL_ZERO_TO_ONE) once for its context, so clip-space z of 0…w maps to it.

#include "platform/gpu/Texture.h"

#include <memory>

namespace ravelmoss::gpu {

class SceneTarget {
public:
    // A width × height target of `format` with a 32-bit float depth buffer
    // (when `depth` is set), `samples` samples per pixel (1 for none). Null
    // when GL refuses (out of memory, a size or sample count beyond the limits).
    static std::shared_ptr<SceneTarget> make(int width, int height, TextureFormat format, int samples, bool depth);
    ~SceneTarget();
    SceneTarget(const SceneTarget&) = delete;
    SceneTarget& operator=(const SceneTarget&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    TextureFormat format() const { return format_; }

    // Makes this the render target, the viewport covering it.
    void bind();
    // Clears colour and depth of the bound target.
    void clear(float r, float g, float b, float a, float depth = 1.0f);
    // Binds the colour attachment for reading in a shader: a sampler2DMS
    // (texelFetch by sample) when multisampled, else a sampler2D.
    void bindColour(int unit) const;
    // Averages every pixel's samples into `destination` (same size and a
    // format GL can blit to), or copies a one-sample target.
    void resolve(Texture& destination);

private:
    SceneTarget();
    unsigned generation_; // of the device that made it
    unsigned colour_ = 0, depth_ = 0, framebuffer_ = 0;
    int width_ = 0, height_ = 0, samples_ = 1;
    TextureFormat format_ = TextureFormat::rgba8;
};

// A depth-only target (32-bit float) for a shadow map.
class DepthTexture {
public:
    static std::shared_ptr<DepthTexture> make(int width, int height);
    ~DepthTexture();
    DepthTexture(const DepthTexture&) = delete;
    DepthTexture& operator=(const DepthTexture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }

    // Makes this the render target (no colour), the viewport covering it.
    void bind();
    void clear(float depth = 1.0f);
    // Binds it for a sampler2DShadow: linear filtering of the comparison
    // "reference ≤ stored", and depth 1 outside the map (a point beyond the
    // map counts as lit).
    void bindForComparison(int unit) const;

private:
    DepthTexture();
    unsigned generation_; // of the device that made it
    unsigned texture_ = 0, framebuffer_ = 0;
    int width_ = 0, height_ = 0;
};

// Depth state of the next draws: `test` passes fragments nearer than what is
// stored (less), `write` stores their depth.
void setDepth(bool test, bool write);
// Multisample coverage from the fragment's alpha, and the samples it covers
// written opaque.
void setAlphaToCoverage(bool coverage, bool alphaToOne);

} // namespace ravelmoss::gpu
