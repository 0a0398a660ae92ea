#pragma once

// The nodes of image recipes. Internal to platform/image.

#include "platform/gpu/Device.h"
#include "platform/image/Image.h"
#include "platform/image/Kernel.h"

#include <memory>
#include <vector>

namespace ravelmoss::image::detail {

struct Node {
    enum class Kind { constant, source, texture, crop, transform, clamp, kernel };
    Kind kind = Kind::constant;
    Extent extent;
    std::vector<std::shared_ptr<const Node>> inputs;

    Color color;                   // constant: premultiplied
    Rect rect;                     // crop
    Affine transform;              // transform: input -> output
    Sampling sampling = Sampling::linear;

    PixelBuffer buffer;            // source
    ColorHandling handling = ColorHandling::managed;
    Alpha alpha = Alpha::premultiplied;

    std::shared_ptr<gpu::Texture> texture; // texture
    gpu::Ticket producer;

    const Kernel* kernel = nullptr; // kernel: inputs are its image arguments in order
    std::vector<KernelArgument> arguments; // every argument, images included (as placeholders)
    RegionOfInterest roi;
};

} // namespace ravelmoss::image::detail

namespace ravelmoss::gpu {
class Program;
}

namespace ravelmoss::image {

// A kernel's program and signature, made once on first use.
struct Kernel::Compiled {
    enum class Parameter { image, float1, int1, vec2, vec3, vec4 };
    std::vector<Parameter> parameters;
    int imageCount = 0;
    std::shared_ptr<gpu::Program> program;
};

namespace detail {
// The program text of a kernel's source, and its parameters; false with a
// message when the entry function is missing or malformed.
bool buildKernelProgram(KernelKind kind, const std::string& name, std::string_view source, bool prelude,
                        std::string& program, std::vector<Kernel::Compiled::Parameter>& parameters,
                        std::string& failure);
} // namespace detail

} // namespace ravelmoss::image
