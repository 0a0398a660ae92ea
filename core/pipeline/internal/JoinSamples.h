#pragma once

// What the CPU-made joins (JoinedFrame) share: reading an 8-bit 4:2:0
// BT.709 source frame as the drawn path reads a Y′CbCr picture, and the
// coding between its codes, light and the output's codes.

#include "platform/image/EightCodes.h"
#include "platform/image/ColorSpace.h"
#include "platform/image/PixelBuffer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ravelmoss::JoinSamples {

namespace color = image::color;

// An 8-bit 4:2:0 frame's samples, its chroma planar or interleaved.
struct Planes {
    const image::PixelBuffer* frame = nullptr;
    bool interleaved = false;
    int width = 0, height = 0;

    int luma(int x, int r) const { return frame->row(0, r)[x]; }
    int cb(int cx, int cy) const { return interleaved ? frame->row(1, cy)[2 * cx] : frame->row(1, cy)[cx]; }
    int cr(int cx, int cy) const { return interleaved ? frame->row(1, cy)[2 * cx + 1] : frame->row(2, cy)[cx]; }
};

// What a picture moved by (dx, dy) output pixels (right, down) shows at one
// output pixel, read as the drawn path reads a Y′CbCr picture: the luma
// filtered between the nearest texels inside the picture, the chroma of
// the block the point falls in, and the part of the pixel the picture
// covers.
struct Sample {
    float luma = 0;
    int cb = 128, cr = 128;
    float cover = 0;
};

// One axis of a read at texel coordinate t of a picture `size` texels long:
// the two texels and the second's weight, and the chroma sample's index.
struct Axis {
    int first = 0, second = 0;
    float weight = 0;
    int chroma = 0;
    float cover = 0;
};

inline Axis axisAt(double t, int size)
{
    // (a point that is not a number reads the first texel, uncovered)
    if (!(t == t)) return Axis{};
    Axis a;
    a.cover = float(std::clamp(std::min(t + 0.5, size - t + 0.5), 0.0, 1.0));
    const double inside = std::clamp(t, 0.5, size - 0.5);
    // Never negative, so truncation floors, without a call to floor().
    const double u = inside - 0.5;
    a.first = std::min(int(u), size - 1);
    a.second = std::min(a.first + 1, size - 1);
    a.weight = float(u - a.first);
    a.chroma = std::min(int(inside / 2), size / 2 - 1);
    return a;
}

inline Sample sampleOf(const Planes& p, const Axis& ax, const Axis& ay)
{
    Sample s;
    auto row = [&](int r) {
        return float(p.luma(ax.first, r)) * (1 - ax.weight) + float(p.luma(ax.second, r)) * ax.weight;
    };
    s.luma = ay.weight == 0 ? row(ay.first) : row(ay.first) * (1 - ay.weight) + row(ay.second) * ay.weight;
    s.cb = p.cb(ax.chroma, ay.chroma);
    s.cr = p.cr(ax.chroma, ay.chroma);
    s.cover = ax.cover * ay.cover;
    return s;
}

// A curve sampled at `points` points over [lo, hi], read at the nearest;
// inputs past the ends (and a value that is not a number) take the end
// values. With 16,384 points the step is far below a code of the output.
struct Curve {
    template <typename F>
    Curve(F&& f, double lo, double hi, int points)
        : lo(float(lo)), scale(float((points - 1) / (hi - lo))), last(float(points - 1)), values(std::size_t(points))
    {
        for (int i = 0; i < points; ++i) values[std::size_t(i)] = float(f(lo + (hi - lo) * i / (points - 1)));
    }
    float operator()(float x) const
    {
        const float p = (x - lo) * scale + 0.5f;
        // (an int, not a size_t: the conversion is one instruction)
        return values[std::size_t(int(p >= 0.0f ? std::min(p, last) : 0.0f))];
    }

    float lo, scale, last;
    std::vector<float> values;
};

#if defined(__x86_64__)
// The curve read at eight values at once, as operator() reads each, on a
// processor with AVX2 (EightCodes::processorHasVectors).
__attribute__((target("avx2,fma"))) inline __m256 readCurve(const Curve& t, __m256 x)
{
    __m256 p = _mm256_fmadd_ps(_mm256_sub_ps(x, _mm256_set1_ps(t.lo)), _mm256_set1_ps(t.scale), _mm256_set1_ps(0.5f));
    // max takes its second operand for a NaN: the first point, as the scalar read.
    p = _mm256_min_ps(_mm256_max_ps(p, _mm256_setzero_ps()), _mm256_set1_ps(t.last));
    return _mm256_i32gather_ps(t.values.data(), _mm256_cvttps_epi32(p), 4);
}
#endif

// BT.709 limited-range coding, both ways, as the image context decodes a
// source and writes its 4:2:0 output, with the sRGB curves as tables.
struct Coding {
    std::array<float, 9> toRgb{};
    float kr = 0, kb = 0;
    // Signals of colours inside the gamut stay within 0…1; those outside
    // reach past either end, where the curve goes on as the drawn one does
    // (odd about 0). Light past 0…1 codes as its end.
    Curve toLight{[](double e) { return color::srgbToLinear(e); }, -0.5, 1.5, 1 << 13};
    Curve toSignal{[](double l) { return color::linearToSrgb(l); }, 0.0, 1.0, 1 << 14};

    Coding()
    {
        const auto m = color::yCbCrToRgb(image::YCbCrMatrix::bt709);
        for (std::size_t i = 0; i < 9; ++i) toRgb[i] = float(m[i]);
        const auto [r, b] = color::lumaCoefficients(image::YCbCrMatrix::bt709);
        kr = float(r);
        kb = float(b);
    }

    // A sample's light (linear, BT.709 primaries), times `weight`, added to `light`.
    void addLight(const Sample& s, float weight, std::array<float, 3>& light) const
    {
        const float y = (s.luma - 16) * (1.0f / 219), cb = float(s.cb - 128) * (1.0f / 224),
                    cr = float(s.cr - 128) * (1.0f / 224);
        for (std::size_t i = 0; i < 3; ++i)
            light[i] += weight * toLight(toRgb[3 * i] * y + toRgb[3 * i + 1] * cb + toRgb[3 * i + 2] * cr);
    }

    // Light to the output's sRGB-coded channels, clipped to 0…1 (a value
    // that is not a number to 0, as the drawn output cleans it).
    std::array<float, 3> encoded(const std::array<float, 3>& light) const
    {
        std::array<float, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) out[i] = toSignal(light[i]);
        return out;
    }

    float lumaOf(const std::array<float, 3>& e) const { return kr * e[0] + (1 - kr - kb) * e[1] + kb * e[2]; }
    float cbOf(const std::array<float, 3>& e) const { return (e[2] - lumaOf(e)) / (2 * (1 - kb)); }
    float crOf(const std::array<float, 3>& e) const { return (e[0] - lumaOf(e)) / (2 * (1 - kr)); }
};

#if defined(__x86_64__)
// Eight pixels' luma codes from their coded channels e (R′, G′, B′), as
// Coding::lumaOf and code() make each.
__attribute__((target("avx2,fma"))) inline void storeLumaCodes(const Coding& k, const __m256 (&e)[3], std::uint8_t* out)
{
    const __m256 wr = _mm256_set1_ps(k.kr), wg = _mm256_set1_ps(1 - k.kr - k.kb), wb = _mm256_set1_ps(k.kb);
    image::EightCodes::storeCodes(_mm256_fmadd_ps(wb, e[2], _mm256_fmadd_ps(wg, e[1], _mm256_mul_ps(wr, e[0]))), 219,
                                  16, out);
}

// Four 2 × 2 blocks' Cb and Cr codes from their eight columns' coded
// channels summed over the blocks' two rows.
__attribute__((target("avx2,fma"))) inline void storeChromaCodes(const Coding& k, const __m256 (&sum)[3],
                                                                 std::uint8_t* cbOut, std::uint8_t* crOut)
{
    image::EightCodes::storeBlockChroma(sum, k.kr, 1 - k.kr - k.kb, k.kb, 1 / (2 * (1 - k.kb)), 1 / (2 * (1 - k.kr)),
                                        cbOut, crOut);
}
#endif

inline std::uint8_t code(float v, float scale, float offset)
{
    const float q = v * scale + offset + 0.5f;
    return std::uint8_t(q >= 0.0f ? std::min(q, 255.0f) : 0.0f);
}

} // namespace ravelmoss::JoinSamples
