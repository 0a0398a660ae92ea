#include "platform/image/KernelCheck.h"

#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/internal/Node.h"

#include <cmath>

namespace ravelmoss::image {

namespace {

// A colourful opaque 64 x 36 picture with a ramp in each channel.
Image testPicture()
{
    PixelBuffer b = PixelBuffer::allocate(64, 36, PixelFormat::rgbaFloat);
    for (int y = 0; y < 36; ++y) {
        auto* row = reinterpret_cast<float*>(b.row(0, y));
        for (int x = 0; x < 64; ++x) {
            row[4 * x] = float(x) / 63;
            row[4 * x + 1] = float(y) / 35;
            row[4 * x + 2] = float((x + y) % 17) / 16;
            row[4 * x + 3] = 1;
        }
    }
    return Image::fromPixelBuffer(b, ColorHandling::unmanaged);
}

std::string inspect(const Image& image)
{
    ImageContext context;
    auto out = context.render(image, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
    if (!out.ok()) return out.error().kind == RenderError::Kind::empty ? "" : "render failed: " + out.error().message;
    for (int y = 0; y < 36; ++y) {
        const auto* row = reinterpret_cast<const float*>(out->row(0, y));
        for (int i = 0; i < 64 * 4; ++i) {
            if (std::isnan(row[i])) return "NaN at (" + std::to_string(i / 4) + ", " + std::to_string(35 - y) + ")";
            if (std::isinf(row[i])) return "infinity at (" + std::to_string(i / 4) + ", " + std::to_string(35 - y) + ")";
        }
    }
    return "";
}

} // namespace

std::vector<KernelProblem> checkRegisteredKernels()
{
    std::vector<KernelProblem> problems;
    Image picture = testPicture();
    // Filters run with their own arguments, which can produce a NaN or an
    // infinity that a kernel's generic test arguments would not; a kernel
    // that failed to compile is reported by the kernel pass below.
    for (const FilterRegistration* f : registeredFilters()) {
        Image out = f->apply(picture).cropped({0, 0, 64, 36});
        if (std::string p = inspect(out); !p.empty()) problems.push_back({f->name(), p});
    }
    for (const Kernel* k : registeredKernels()) {
        const Kernel::Compiled* c = k->compiled();
        if (!c) {
            problems.push_back({k->name(), "does not compile: " + k->failure()});
            continue;
        }
        std::vector<KernelArgument> args;
        if (k->options().testArguments) {
            args = k->options().testArguments(picture);
        } else {
            for (auto p : c->parameters) {
                switch (p) {
                case Kernel::Compiled::Parameter::image: args.emplace_back(picture.clampedToExtent()); break;
                case Kernel::Compiled::Parameter::float1: args.emplace_back(0.5f); break;
                case Kernel::Compiled::Parameter::int1: args.emplace_back(1); break;
                case Kernel::Compiled::Parameter::vec2: args.emplace_back(Vec2{0.5f, 0.5f}); break;
                case Kernel::Compiled::Parameter::vec3: args.emplace_back(Vec3{0.5f, 0.5f, 0.5f}); break;
                case Kernel::Compiled::Parameter::vec4: args.emplace_back(Vec4{0.5f, 0.5f, 0.5f, 0.5f}); break;
                }
            }
        }
        auto applied = k->apply(Rect{0, 0, 64, 36}, args);
        if (!applied) {
            problems.push_back({k->name(), "its test arguments do not match its parameters"});
            continue;
        }
        if (std::string p = inspect(*applied); !p.empty()) problems.push_back({k->name(), p});
    }
    return problems;
}

} // namespace ravelmoss::image
