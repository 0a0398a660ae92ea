#pragma once

// Pictures in CPU memory: decoded video frames, CPU-drawn bitmaps, data
// tables, rendered frames on their way to the encoder.
//
// A PixelBuffer is a cheap handle: copies share the same memory, kept alive by
// a type-erased owner (a pooled block, or whatever the caller wraps, such as a
// decoder's frame), so a decoded frame enters the image framework without a
// copy and without this header knowing the decoder. Rows run top row first,
// as every CPU picture does; the image framework's working space is y up.
//
// No GL, Qt or FFmpeg here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace ravelmoss::image {

enum class PixelFormat {
    bgra8,      // 8-bit B, G, R, A in one plane
    rgba8,      // 8-bit R, G, B, A in one plane
    rgbaHalf,   // 16-bit float R, G, B, A in one plane
    rgbaFloat,  // 32-bit float R, G, B, A in one plane
    grey8,      // one 8-bit channel
    rFloat,     // one 32-bit float channel
    yuv420p,    // 8-bit Y, Cb, Cr planes; chroma halved both ways
    yuv422p,    // 8-bit Y, Cb, Cr planes; chroma halved horizontally
    yuv444p,    // 8-bit Y, Cb, Cr planes; full-size chroma
    yuv420p10,  // 10-bit codes in the low bits of 16-bit little-endian samples, three planes
    yuv422p10,
    yuv444p10,
    nv12,       // 8-bit Y plane, then one plane of interleaved Cb, Cr; 4:2:0
    p010,       // like nv12 with 16-bit samples holding 10-bit codes in their high bits
};

// Colour tags, as a decoder or an encoder states them.
enum class ColorPrimaries { unspecified, bt709, bt601, bt2020, displayP3 };
// bt709 covers BT.601 and SMPTE 170M, which share the curve.
enum class TransferFunction { unspecified, bt709, srgb, linear, hlg, pq };
enum class YCbCrMatrix { unspecified, bt709, bt601, bt2020 };
// YCbCr range: limited ("video", 16-235) unless tagged full.
enum class ColorRange { unspecified, limited, full };

struct ColorTags {
    ColorPrimaries primaries = ColorPrimaries::unspecified;
    TransferFunction transfer = TransferFunction::unspecified;
    YCbCrMatrix matrix = YCbCrMatrix::unspecified;
    ColorRange range = ColorRange::unspecified;

    bool isHDR() const { return transfer == TransferFunction::hlg || transfer == TransferFunction::pq; }
    bool operator==(const ColorTags&) const = default;

    // Common tag sets.
    static ColorTags sRGB() { return {ColorPrimaries::bt709, TransferFunction::srgb, YCbCrMatrix::unspecified, ColorRange::full}; }
    static ColorTags bt709() { return {ColorPrimaries::bt709, TransferFunction::bt709, YCbCrMatrix::bt709, ColorRange::limited}; }
    static ColorTags hlg() { return {ColorPrimaries::bt2020, TransferFunction::hlg, YCbCrMatrix::bt2020, ColorRange::limited}; }
};

bool isYCbCr(PixelFormat format);
int planeCount(PixelFormat format);
// Bits of each code value: 8 or 10 for YCbCr, 8, 16 or 32 for the others.
int bitDepth(PixelFormat format);

// One plane: the first (top) row and the distance in bytes between rows
// (negative for a picture stored bottom row first).
struct Plane {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t stride = 0;
};

class PixelBuffer {
public:
    PixelBuffer() = default;

    // A new buffer from the process's pool (contents undefined). Null when the
    // size is not positive or too large to hold.
    static PixelBuffer allocate(int width, int height, PixelFormat format, ColorTags tags = {});
    // A new buffer for a large picture written once (a photo read, its
    // reduction), not from the pool: in memory the system maps in large
    // pages where it can, since the thousands of small pages of a dozen
    // megabytes each cost a fault when first written, together as long as
    // a fifth of a photo's read on a virtual machine. Otherwise as allocate.
    static PixelBuffer allocateLarge(int width, int height, PixelFormat format, ColorTags tags = {});
    // A buffer over memory that `owner` keeps alive for as long as any copy of
    // the handle lives. `planes` holds planeCount(format) planes.
    static PixelBuffer wrap(int width, int height, PixelFormat format, const std::array<Plane, 3>& planes,
                            std::shared_ptr<const void> owner, ColorTags tags = {});

    bool isNull() const { return width_ == 0; }
    explicit operator bool() const { return !isNull(); }

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    const ColorTags& tags() const { return tags_; }
    void setTags(const ColorTags& tags) { tags_ = tags; }

    int planeCount() const { return image::planeCount(format_); }
    std::uint8_t* data(int plane = 0) const { return planes_[std::size_t(plane)].data; }
    std::ptrdiff_t stride(int plane = 0) const { return planes_[std::size_t(plane)].stride; }
    // Size of a plane in samples (a Cb, Cr pair of nv12 counts as one sample).
    int planeWidth(int plane) const;
    int planeHeight(int plane) const;
    // Bytes of one sample of a plane (4 for bgra8, 2 for an nv12 CbCr pair).
    int bytesPerSample(int plane) const;
    std::uint8_t* row(int plane, int y) const { return data(plane) + std::ptrdiff_t(y) * stride(plane); }

    const std::shared_ptr<const void>& owner() const { return owner_; }

private:
    int width_ = 0, height_ = 0;
    PixelFormat format_ = PixelFormat::bgra8;
    ColorTags tags_;
    std::array<Plane, 3> planes_{};
    std::shared_ptr<const void> owner_;
};

} // namespace ravelmoss::image
