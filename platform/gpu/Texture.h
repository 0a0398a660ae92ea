#pragma once

// Textures, render targets, upload and readback. Every function here runs on
// the device thread (inside a job); the objects themselves may be held and
// released on any thread.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ravelmoss::gpu {

enum class TextureFormat {
    r8, rg8, rgba8,        // unsigned normalised 8-bit
    r16, rg16, rgba16,     // unsigned normalised 16-bit
    r16f, rg16f, rgba16f,  // half float
    r32f, rg32f, rgba32f,  // float
};

int channelCount(TextureFormat format);
int bytesPerPixel(TextureFormat format);

// Whether a draw's writes to a half-float target round to the nearest half,
// as GL asks. Some renderers (llvmpipe) truncate toward zero instead, so that
// a picture drawn through many half-float passes grows darker at every one.
// Probed once by probeHalfFloatRounding(); true until then.
bool halfFloatWritesRound();
// Draws one pixel into a half-float target and reads it back. Device thread,
// once, when the device starts.
void probeHalfFloatRounding();

// What CPU memory holds per channel, for upload and readback.
enum class PixelType { u8, u16, f16, f32, bgra8 };

enum class Filter { nearest, linear };
// Reads outside a texture: transparent black (the image framework's rule), or
// the edge texel repeated.
enum class Wrap { transparent, edge };

class Texture {
public:
    // Allocates storage on the device thread. Null when GL refuses (out of
    // memory, a size beyond the limits).
    static std::shared_ptr<Texture> make(int width, int height, TextureFormat format);
    // The same with the full chain of mip levels, down to 1 × 1; level 0 is
    // filled by upload(), the others by generateMipmaps().
    static std::shared_ptr<Texture> makeMipmapped(int width, int height, TextureFormat format);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    unsigned name() const; // throws when its device was released
    bool stale() const;    // its device was released
    int width() const { return width_; }
    int height() const { return height_; }
    TextureFormat format() const { return format_; }
    std::size_t byteSize() const { return std::size_t(width_) * height_ * bytesPerPixel(format_); }
    // Bytes of level 0 of every texture that exists now, in use or pooled.
    // Any thread.
    static std::size_t liveBytes();
    // The most liveBytes() has been since the last reset (what a piece of
    // work took at its height). Any thread.
    static std::size_t mostLiveBytes();
    static void resetMostLiveBytes();

    // Copies rows from CPU memory. `rows` points at the first row to store in
    // texture row `y`; stride in bytes may be negative. When topRowFirst is
    // set the CPU rows run top-down and texture row 0 receives the last one,
    // so that texture row 0 is the bottom of the picture (GL's y up).
    void upload(const void* rows, std::ptrdiff_t stride, PixelType type, bool topRowFirst);

    int levels() const { return levels_; }
    // Fills every level below 0 from level 0 (box-filtered).
    void generateMipmaps();

    // The framebuffer object that renders into this texture, made on first use.
    unsigned framebuffer();

    // Reads a rectangle (texture coordinates, bottom-left origin) into CPU
    // memory. PixelType::u8/f16/f32 read every channel of the format (RGBA
    // targets give RGBA), bgra8 reads 8-bit BGRA. With topRowFirst the first
    // CPU row is the rectangle's top row.
    void read(int x, int y, int width, int height, PixelType type, void* destination, std::ptrdiff_t stride,
              bool topRowFirst);

private:
    Texture(unsigned name, int w, int h, TextureFormat f, int levels = 1);
    unsigned generation_; // of the device that made it
    unsigned name_;
    unsigned framebuffer_ = 0;
    int width_, height_;
    TextureFormat format_;
    int levels_ = 1;
};

// Draw state helpers, device thread only.

// Makes the texture the render target with the viewport covering (x, y, w, h).
void bindRenderTarget(Texture& target, int x, int y, int width, int height);
void clearRenderTarget(float r, float g, float b, float a);
// Clears a rectangle of the bound render target to transparent.
void clearRenderTargetRect(int x, int y, int width, int height);
void bindTexture(int unit, const Texture& texture, Filter filter, Wrap wrap);
// Binds a mipmapped texture read with linear filtering within and between
// levels, no level coarser than `maxLevel`, the edge texel repeated outside.
void bindTextureMipmapped(int unit, const Texture& texture, float maxLevel);
// Source-over blending of premultiplied colours for the next draws (on), or
// none (off, the state every other draw expects: turn it off again).
void setPremultipliedBlending(bool on);
// Streams a std140 block into binding point `binding`.
void bindUniforms(unsigned binding, const void* data, std::size_t size);
void useProgram(unsigned program);
void drawFullScreenTriangle();
// Submits queued work (at the end of a job whose results others read).
void flush();

} // namespace ravelmoss::gpu
