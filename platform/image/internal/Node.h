#pragma once

// The nodes of image recipes. Internal to platform/image.

#include "base/Result.h"
#include "platform/gpu/Device.h"
#include "platform/image/Image.h"
#include "platform/image/Kernel.h"
#include "platform/image/PictureSupplier.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace ravelmoss::image::detail {

struct Node;
// Whether the node is the built-in source-over of its two inputs.
bool isSourceOver(const Node& node);

struct Node {
    enum class Kind { constant, source, texture, crop, transform, clamp, kernel };
    Kind kind = Kind::constant;
    Extent extent;
    std::vector<std::shared_ptr<const Node>> inputs;

    Color color;                   // constant: premultiplied
    Rect rect;                     // crop
    AffineTransform transform;              // transform: input -> output
    Sampling sampling = Sampling::linear;

    PixelBuffer buffer;            // source
    // A source read when it is drawn (its buffer is null until then).
    std::shared_ptr<const PictureSupplier> supplier;
    ColorHandling handling = ColorHandling::managed;
    Alpha alpha = Alpha::premultiplied;

    std::shared_ptr<gpu::Texture> texture; // texture
    gpu::Ticket producer;

    const Kernel* kernel = nullptr; // kernel: inputs are its image arguments in order
    std::vector<KernelArgument> arguments; // every argument, images included (as placeholders)
    RegionOfInterest roi;
};

// The recipe with every supplied picture read whole, so that it can be
// planned like any other; the recipe itself when it holds none. None when a
// picture could not be read, and then `failedPath` (when given) names its
// file.
std::optional<Image> withSuppliedPictures(const Image& image, std::string* failedPath = nullptr);

} // namespace ravelmoss::image::detail

namespace ravelmoss::gpu {
class Program;
}

namespace ravelmoss::image {

namespace detail {
// What a sampler decodes, fixed per program variant: its kind (2 RGBA
// texture, constant or nothing; 3 grey; 4 red; 5 two-plane and 6
// three-plane Y'CbCr), transfer (0 none, 1 sRGB, 2 HLG, 3 PQ) and flags
// (1 straight alpha, 2 primaries conversion).
struct SamplerDecode {
    int kind = 2, transfer = 0, flags = 0;
    // What the view's reads need: 1 a clamp, 2 a crop that may hide
    // something, 4 no texture (a constant or nothing), 8 a transform that
    // does more than move the picture (sources, stored top row first, too).
    int checks = 0;
    bool operator==(const SamplerDecode&) const = default;
    bool operator<(const SamplerDecode& o) const
    {
        return std::tie(kind, transfer, flags, checks) < std::tie(o.kind, o.transfer, o.flags, o.checks);
    }
};

// Everything a program variant fixes: what each sampler decodes, how the
// result is written (0 as it is, 1 cleaned, 2 sRGB, 3 HLG; grey or not) and
// what the Y'CbCr output kernels encode to. Uniform branches cost both paths
// on the software renderer, so these are compiled in, not passed.
struct VariantKey {
    std::vector<SamplerDecode> samplers;
    int output = 0;
    bool grey = false;
    int encode = 0;
    bool isPlain() const
    {
        for (const auto& d : samplers)
            if (!(d == SamplerDecode{})) return false;
        return output == 0 && !grey && encode == 0;
    }
    bool operator<(const VariantKey& o) const
    {
        return std::tie(samplers, output, grey, encode) < std::tie(o.samplers, o.output, o.grey, o.encode);
    }
};
} // namespace detail

// A kernel's program and signature, made once on first use; programs for
// samplers that decode pictures on the way in are variants made when first
// needed.
struct Kernel::Compiled {
    enum class Parameter { image, float1, int1, vec2, vec3, vec4 };
    std::vector<Parameter> parameters;
    int imageCount = 0;
    std::shared_ptr<gpu::Program> program; // every sampler plain
    std::string text;                      // the kernel's own text, for variants

    // The program for these decodes (one per image parameter), compiled on
    // first use; the compiler's log, for good, when it did not compile. A
    // render that needs a variant that failed fails: drawing nothing in its
    // place would read as a transparent picture.
    Result<std::shared_ptr<gpu::Program>, std::string> variant(const Kernel& kernel,
                                                               const detail::VariantKey& key) const;

    mutable std::mutex mutex; // guards variants
    mutable std::map<detail::VariantKey, Result<std::shared_ptr<gpu::Program>, std::string>> variants;
};

namespace detail {
// How many passes this process has drawn (for tests of the frame memo).
std::size_t passesDrawn();

// The program text of a kernel's source, and its parameters; false with a
// message when the entry function is missing or malformed.
bool buildKernelProgram(KernelKind kind, const std::string& name, std::string_view source, bool prelude,
                        const VariantKey& key, std::string& program,
                        std::vector<Kernel::Compiled::Parameter>& parameters, std::string& failure);
} // namespace detail

} // namespace ravelmoss::image
