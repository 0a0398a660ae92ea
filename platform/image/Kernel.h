#pragma once

// Image kernels: small GLSL programs applied to lazy images.
//
// How to write a kernel
// ---------------------
// A kernel is a process-wide object declared once, at namespace scope, in
// the file that applies it; it registers itself (so the test that compiles
// every registered kernel covers it) and compiles on first use:
//
//     const image::Kernel rollOffKernel(image::KernelKind::color, "rollOff",
//         embedded::RavelmossCoreSources("core/pipeline/kernels/rollOff.glsl"));
//
//     if (auto out = rollOffKernel.apply(picture.extent(), {picture})) return *out;
//     return picture;   // the caller's fallback: missing kernel, empty extent
//
// (The build embeds every .glsl file of a layer and declares its lookup in a
// generated header named after the layer: #include "RavelmossCoreSources.h".)
// Declare kernels at namespace scope, never as function-local statics: a kernel
// registers itself when it is constructed, and the registry test must see it.
//
// The source holds helper functions and one entry function named after the
// kernel that returns vec4 (premultiplied, working space). Its parameters:
//   Sample   colour kernels: the image argument's colour at this pixel
//   Sampler  general kernels: an image read anywhere with sampleAt(s, p)
//   float, int, vec2, vec3, vec4
// e.g.
//     vec4 rollOff(Sample c) { ... }
//     vec4 lensBokeh(Sampler image, vec4 lens, vec4 frame) {
//         vec2 d = destCoord();
//         vec3 c = sampleAt(image, samplerTransform(image, d + o)).rgb; ... }
// What every kernel can use (kernels/Preamble.glsl):
//   destCoord()            the working-space position of the pixel (its centre)
//   sampleAt(s, p)         the image of sampler s at working-space point p,
//                          bilinear; transparent outside its extent unless clamped
//   samplerTransform(s, p) p itself: samplers read in working-space pixels
//   samplerExtent(s)       vec4(x, y, width, height) of the image's extent
//   smoothstep             defined also when the first edge is not below the second
//   pow                    defined for negative bases (exact for whole exponents,
//                          0 otherwise)
//   and, with KernelOptions::prelude, the noise and colour prelude
//   (kernels/Prelude.glsl): hash12, valueNoise, fbm, stageSmoke, luma,
//   toGamma, toLinear, sampleGamma.
// A general kernel's region-of-interest callback says which rectangle of
// each image argument an output rectangle needs (default: the same one). It
// runs on the rendering thread while the render is planned, never on the GPU
// thread.
//
// A kernel whose source does not compile stays unavailable for the rest of
// the run: apply() returns nothing and the caller takes its fallback; the
// compile is never retried and nothing is logged. The programs for samplers
// that decode pictures on the way in (Y'CbCr, HLG, PQ, grey...) and for
// writing the output are variants compiled when a render first needs them;
// a variant that does not compile makes that render fail as unavailable,
// never a pass drawn as nothing. The kernel check compiles and renders
// every variant (KernelCheck.h), so neither failure stays silent in CI.
//
// How to write a built-in filter
// ------------------------------
// A filter is a function from images and parameters to an image, built from
// kernels of its own (declared as above, so they register themselves) and
// the Image operations. Give each filter a registration that shows it at
// work, so the kernel test renders it too:
//
//     static const image::FilterRegistration gaussianBlurCheck("gaussianBlur",
//         [](const image::Image& input) { return gaussianBlur(input, 4.0); });
//
// The test renders every registration at 64 × 36 from a fixed input and
// fails on NaN or infinity.

#include "platform/image/Image.h"

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ravelmoss::image {

enum class KernelKind {
    color,   // reads its images only at the output pixel (Sample parameters)
    general, // reads its images anywhere (Sampler parameters)
};

struct Vec2 { float x = 0, y = 0; };
struct Vec3 { float x = 0, y = 0, z = 0; };
struct Vec4 { float x = 0, y = 0, z = 0, w = 0; };

using KernelArgument = std::variant<Image, float, int, Vec2, Vec3, Vec4>;

// Which rectangle of image argument `samplerIndex` (counting image arguments
// only, from 0) the output rectangle `output` needs.
using RegionOfInterest = std::function<Rect(int samplerIndex, const Rect& output)>;

struct KernelOptions {
    // Begin the source with the shared noise and colour prelude.
    bool prelude = true;
    // Write 32-bit float output (reductions and data), not half float.
    bool floatOutput = false;
    // Reads each pixel of its images many times (blurs, resampling,
    // neighbourhoods). A picture that must be decoded on the way in (Y'CbCr,
    // a transfer curve, other primaries) is then decoded once, into a pass
    // of its own, rather than at every read.
    bool readsManyTimes = false;
    // Reads only at pixel centres of its own space (destCoord() moved by
    // whole pixels), so that a view that moves by whole pixels reads
    // texel centres and needs no filtering.
    bool readsTexelCentres = false;
    // Arguments for the registry test; by default images get the test
    // picture and numbers 0.5.
    std::function<std::vector<KernelArgument>(const Image& testPicture)> testArguments = {};
};

// Options of a kernel that does without the prelude (small built-in kernels).
inline KernelOptions withoutPrelude()
{
    KernelOptions o;
    o.prelude = false;
    return o;
}

class Kernel {
public:
    // `declaredAt` records the file that declares the kernel, so that each
    // layer's kernel check can take the kernels of its own files.
    Kernel(KernelKind kind, std::string name, std::string_view source, KernelOptions options = {},
           std::source_location declaredAt = std::source_location::current());
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    const std::string& name() const { return name_; }
    KernelKind kind() const { return kind_; }
    // The source file that declares the kernel, as the compiler named it.
    const char* declaredIn() const { return declaredIn_; }

    // Compiles on the first call in the process (one thread compiles, the
    // others wait); false for good when the source did not compile.
    bool available() const;
    // The compiler's log when available() is false.
    std::string failure() const;

    // The kernel over `extent` with `arguments` in the order of its entry
    // function. Nothing when the kernel is unavailable or the extent is
    // empty. Arguments that do not match its parameters (count or kind) are
    // a programming error: std::logic_error.
    std::optional<Image> apply(const Extent& extent, const std::vector<KernelArgument>& arguments,
                               RegionOfInterest roi = {}) const;

    struct Compiled;
    const Compiled* compiled() const; // null when unavailable; compiles on first use
    // Drops the compiled programs (the graphics device that held them was
    // released): the next use compiles again. Only while nothing draws.
    void forgetCompiled() const;
    const KernelOptions& options() const { return options_; }

private:
    friend struct Compiled;
    KernelKind kind_;
    std::string name_;
    std::string_view source_;
    KernelOptions options_;
    const char* declaredIn_;
    mutable std::unique_ptr<Compiled> compiled_;
    mutable std::string failure_;
    struct Once;
    std::unique_ptr<Once> once_;
};

// A built-in filter shown at work, for the registry test.
class FilterRegistration {
public:
    FilterRegistration(std::string name, std::function<Image(const Image& input)> apply);
    const std::string& name() const { return name_; }
    Image apply(const Image& input) const { return apply_(input); }

private:
    std::string name_;
    std::function<Image(const Image&)> apply_;
};

std::vector<const Kernel*> registeredKernels();
std::vector<const FilterRegistration*> registeredFilters();

// Shared region-of-interest callbacks.
RegionOfInterest expandROI(double r);
RegionOfInterest expandROIPlusTwo(double r);
RegionOfInterest unitPixelROI();

} // namespace ravelmoss::image
