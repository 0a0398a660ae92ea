#include "platform/image/KernelCheck.h"


#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "platform/image/internal/Node.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numbers>

namespace ravelmoss::image {

namespace {

constexpr int width = 64, height = 36;

// The colours of every test picture, as signal values 0...1: a ramp in each channel.
std::array<double, 3> signalAt(int x, int y)
{
    return {double(x) / (width - 1), double(y) / (height - 1), double((x + y) % 17) / 16};
}

// A colourful opaque 64 x 36 picture with a ramp in each channel.
PixelBuffer floatPicture()
{
    PixelBuffer b = PixelBuffer::allocate(width, height, PixelFormat::rgbaFloat);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<float*>(b.row(0, y));
        for (int x = 0; x < width; ++x) {
            auto s = signalAt(x, y);
            row[4 * x] = float(s[0]);
            row[4 * x + 1] = float(s[1]);
            row[4 * x + 2] = float(s[2]);
            row[4 * x + 3] = 1;
        }
    }
    return b;
}

Image testPicture()
{
    return Image::fromPixelBuffer(floatPicture(), ColorHandling::unmanaged);
}

// An 8-bit RGBA picture; with `straight`, alpha falls along a ramp and the
// colour is stored unmultiplied.
Image rgba8Picture(PixelFormat format, ColorTags tags, bool straight)
{
    PixelBuffer b = PixelBuffer::allocate(width, height, format, tags);
    bool bgra = format == PixelFormat::bgra8;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = b.row(0, y);
        for (int x = 0; x < width; ++x) {
            auto s = signalAt(x, y);
            double a = straight ? double(x % 9) / 8 : 1;
            auto code = [](double v) { return std::uint8_t(std::lround(v * 255)); };
            row[4 * x + (bgra ? 2 : 0)] = code(straight ? s[0] : s[0] * a);
            row[4 * x + 1] = code(straight ? s[1] : s[1] * a);
            row[4 * x + (bgra ? 0 : 2)] = code(straight ? s[2] : s[2] * a);
            row[4 * x + 3] = code(a);
        }
    }
    return Image::fromPixelBuffer(b, ColorHandling::managed, straight ? Alpha::straight : Alpha::premultiplied);
}

Image greyPicture(PixelFormat format, ColorTags tags, ColorHandling handling)
{
    PixelBuffer b = PixelBuffer::allocate(width, height, format, tags);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = signalAt(x, y)[0];
            if (format == PixelFormat::grey8) b.row(0, y)[x] = std::uint8_t(std::lround(v * 255));
            else reinterpret_cast<float*>(b.row(0, y))[x] = float(v);
        }
    return Image::fromPixelBuffer(b, handling);
}

// A limited-range Y'CbCr picture of the ramps, taken as R'G'B' signals, with
// the matrix of `tags`. p010 keeps its codes in the high bits of each
// 16-bit sample, the other 10-bit formats in the low bits.
Image yCbCrPicture(PixelFormat format, ColorTags tags)
{
    PixelBuffer b = PixelBuffer::allocate(width, height, format, tags);
    const bool bt2020 = tags.matrix == YCbCrMatrix::bt2020;
    const double kr = bt2020 ? 0.2627 : 0.2126, kb = bt2020 ? 0.0593 : 0.0722, kg = 1 - kr - kb;
    const int bits = bitDepth(format);
    const double scale = std::ldexp(1.0, bits - 8);
    const int shift = format == PixelFormat::p010 ? 6 : 0;
    const bool interleaved = b.planeCount() == 2;
    auto put = [&](int plane, int x, int y, int component, double code) {
        auto value = std::uint16_t(std::lround(code * scale));
        std::uint8_t* at = b.row(plane, y) + std::ptrdiff_t(x) * b.bytesPerSample(plane);
        if (bits == 8) {
            at[component] = std::uint8_t(value);
        } else {
            value = std::uint16_t(value << shift);
            std::memcpy(at + 2 * component, &value, 2);
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto s = signalAt(x, y);
            put(0, x, y, 0, 16 + 219 * (kr * s[0] + kg * s[1] + kb * s[2]));
        }
    const int cw = b.planeWidth(1), ch = b.planeHeight(1);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            auto s = signalAt(x * width / cw, y * height / ch);
            double luma = kr * s[0] + kg * s[1] + kb * s[2];
            double cb = 128 + 224 * (s[2] - luma) / (2 * (1 - kb));
            double cr = 128 + 224 * (s[0] - luma) / (2 * (1 - kr));
            if (interleaved) {
                put(1, x, y, 0, cb);
                put(1, x, y, 1, cr);
            } else {
                put(1, x, y, 0, cb);
                put(2, x, y, 0, cr);
            }
        }
    return Image::fromPixelBuffer(b, ColorHandling::managed);
}

ColorTags tagsWith(ColorPrimaries primaries, TransferFunction transfer, YCbCrMatrix matrix, ColorRange range)
{
    return {primaries, transfer, matrix, range};
}

// A pass of its own that changes nothing.
const Kernel identityKernel(KernelKind::color, "kernelCheckIdentity", "vec4 kernelCheckIdentity(Sample c) { return c; }",
                            withoutPrelude());

// A picture every kernel of a group reads.
struct Input {
    std::string label;
    Image image;
    bool clampForKernels = true; // kernels' default image arguments read it clamped to its extent
};

std::vector<Input> inputsOf(KernelCheckGroup group)
{
    const Image picture = testPicture();
    const ColorTags hlg = ColorTags::hlg();
    const ColorTags pq = tagsWith(ColorPrimaries::bt2020, TransferFunction::pq, YCbCrMatrix::bt2020, ColorRange::limited);
    switch (group) {
    case KernelCheckGroup::plain:
    case KernelCheckGroup::output:
        return {{"", picture}};
    case KernelCheckGroup::views: {
        // An intermediate (a pass of its own) read through a turn and a
        // crop: the reader transforms every read and checks the crop.
        auto turn = AffineTransform::translation(-32, -18)
                        .then(AffineTransform::rotation(std::numbers::pi / 6))
                        .then(AffineTransform::translation(32, 18));
        std::vector<Input> out{{"unclamped", picture, false},
                               {"a constant colour", Image::constant({0.2f, 0.4f, 0.6f, 0.8f}), false},
                               {"nothing", Image(), false}};
        if (auto pass = identityKernel.apply(picture.extent(), {picture}))
            out.push_back({"a turned, cropped intermediate", pass->transformed(turn).cropped(Rect{8, 4, 48, 28}), false});
        return out;
    }
    // Each decode path at least once; the pictures are few because every
    // one costs a program per kernel.
    case KernelCheckGroup::rgb:
        return {{"8-bit sRGB", rgba8Picture(PixelFormat::bgra8, ColorTags::sRGB(), false)},
                {"straight alpha in Display P3", rgba8Picture(PixelFormat::rgba8,
                                                              tagsWith(ColorPrimaries::displayP3,
                                                                       TransferFunction::srgb,
                                                                       YCbCrMatrix::unspecified, ColorRange::full),
                                                              true)}};
    case KernelCheckGroup::grey:
        return {{"grey mask", greyPicture(PixelFormat::grey8, {}, ColorHandling::unmanaged)},
                {"one float channel", greyPicture(PixelFormat::rFloat, {}, ColorHandling::unmanaged)}};
    case KernelCheckGroup::yCbCr:
        return {{"NV12 BT.709", yCbCrPicture(PixelFormat::nv12, ColorTags::bt709())},
                {"4:2:0 planes BT.709", yCbCrPicture(PixelFormat::yuv420p, ColorTags::bt709())}};
    case KernelCheckGroup::hlg:
        return {{"P010 HLG", yCbCrPicture(PixelFormat::p010, hlg)}};
    case KernelCheckGroup::pq:
        return {{"4:2:2 10-bit planes PQ", yCbCrPicture(PixelFormat::yuv422p10, pq)}};
    }
    return {};
}

// The ways a render writes its output, each its own program variant.
struct Output {
    const char* label;
    PixelFormat format;
    OutputColorSpace space;
};
constexpr Output outputs[] = {
    {"as sRGB", PixelFormat::bgra8, OutputColorSpace::sRGB},
    {"as extended linear", PixelFormat::rgbaFloat, OutputColorSpace::extendedLinearSRGB},
    {"as HLG", PixelFormat::rgbaHalf, OutputColorSpace::hlg},
    {"as grey", PixelFormat::grey8, OutputColorSpace::sRGB},
    {"into NV12", PixelFormat::nv12, OutputColorSpace::sRGB},
    {"into P010 HLG", PixelFormat::p010, OutputColorSpace::hlg},
};

// What is wrong with the picture in working values: a failed render, NaN or
// infinity; empty when nothing.
std::string inspect(const Image& image)
{
    ImageContext context;
    auto out = context.render(image, {0, 0, width, height}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
    if (!out.ok()) return out.error().kind == RenderError::Kind::empty ? "" : "render failed: " + out.error().message;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const float*>(out->row(0, y));
        for (int i = 0; i < width * 4; ++i) {
            auto at = [&] { return " at (" + std::to_string(i / 4) + ", " + std::to_string(height - 1 - y) + ")"; };
            if (std::isnan(row[i])) return "NaN" + at();
            if (std::isinf(row[i])) return "infinity" + at();
        }
    }
    return "";
}

// What is wrong with writing the picture out: a failed render.
std::string inspect(const Image& image, const Output& output)
{
    ImageContext context;
    auto out = context.render(image, {0, 0, width, height}, output.format, output.space);
    if (out.ok() || out.error().kind == RenderError::Kind::empty) return "";
    return std::string("render ") + output.label + " failed: " + out.error().message;
}

// The kernel applied to its test arguments, images from `input`.
std::optional<Image> applied(const Kernel& k, const Input& input)
{
    std::vector<KernelArgument> args;
    if (k.options().testArguments) {
        args = k.options().testArguments(input.image);
    } else {
        const Image image = input.clampForKernels ? input.image.clampedToExtent() : input.image;
        for (auto p : k.compiled()->parameters) {
            switch (p) {
            case Kernel::Compiled::Parameter::image: args.emplace_back(image); break;
            case Kernel::Compiled::Parameter::float1: args.emplace_back(0.5f); break;
            case Kernel::Compiled::Parameter::int1: args.emplace_back(1); break;
            case Kernel::Compiled::Parameter::vec2: args.emplace_back(Vec2{0.5f, 0.5f}); break;
            case Kernel::Compiled::Parameter::vec3: args.emplace_back(Vec3{0.5f, 0.5f, 0.5f}); break;
            case Kernel::Compiled::Parameter::vec4: args.emplace_back(Vec4{0.5f, 0.5f, 0.5f, 0.5f}); break;
            }
        }
    }
    return k.apply(Rect{0, 0, width, height}, args);
}

std::string prefixed(const std::string& label, const std::string& problem)
{
    return label.empty() ? problem : label + ": " + problem;
}

} // namespace

std::string_view kernelCheckGroupName(KernelCheckGroup group)
{
    switch (group) {
    case KernelCheckGroup::plain: return "plain";
    case KernelCheckGroup::views: return "views";
    case KernelCheckGroup::rgb: return "rgb";
    case KernelCheckGroup::grey: return "grey";
    case KernelCheckGroup::yCbCr: return "yCbCr";
    case KernelCheckGroup::hlg: return "hlg";
    case KernelCheckGroup::pq: return "pq";
    case KernelCheckGroup::output: return "output";
    }
    return "";
}

const std::vector<KernelCheckGroup>& kernelCheckGroups()
{
    static const std::vector<KernelCheckGroup> all{
        KernelCheckGroup::plain, KernelCheckGroup::views, KernelCheckGroup::rgb, KernelCheckGroup::grey,
        KernelCheckGroup::yCbCr, KernelCheckGroup::hlg,   KernelCheckGroup::pq,  KernelCheckGroup::output};
    return all;
}

namespace {

enum class Scope { all, named, aboveImageLayer };

std::vector<KernelProblem> check(KernelCheckGroup group, Scope scope, const std::vector<std::string>* only = nullptr)
{
    std::vector<KernelProblem> problems;
    const std::vector<Input> inputs = inputsOf(group);
    if (scope != Scope::all) {
        // Only the named kernels: the filters and sources are the image layer's own check.
    } else if (group == KernelCheckGroup::plain) {
        // Filters run with their own arguments, which can produce a NaN or an
        // infinity that a kernel's generic test arguments would not; a kernel
        // that failed to compile is reported by the kernel pass below.
        const Image picture = testPicture();
        for (const FilterRegistration* f : registeredFilters()) {
            try {
                Image out = f->apply(picture).cropped({0, 0, width, height});
                if (std::string p = inspect(out); !p.empty()) problems.push_back({f->name(), p});
            } catch (const std::exception& e) {
                problems.push_back({f->name(), std::string("threw: ") + e.what()});
            }
        }
    } else {
        // The sources themselves, written out directly: the output stage's
        // own variants for each decode.
        for (const Input& input : inputs) {
            if (std::string p = inspect(input.image); !p.empty()) problems.push_back({input.label, p});
            for (const Output& output : outputs)
                if (std::string p = inspect(input.image, output); !p.empty()) problems.push_back({input.label, p});
        }
    }
    std::vector<std::string> missing = only ? *only : std::vector<std::string>{};
    for (const Kernel* k : registeredKernels()) {
        if (scope == Scope::aboveImageLayer && declaredInImageLayer(*k))
            continue;
        if (only) {
            auto named = std::find(missing.begin(), missing.end(), k->name());
            if (named == missing.end())
                continue;
            missing.erase(named);
        }
        if (!k->compiled()) {
            problems.push_back({k->name(), "does not compile: " + k->failure()});
            continue;
        }
        for (const Input& input : inputs) {
            try {
                auto image = applied(*k, input);
                if (!image) {
                    problems.push_back({k->name(), prefixed(input.label, "nothing to render")});
                    continue;
                }
                if (group == KernelCheckGroup::output) {
                    for (const Output& output : outputs)
                        if (std::string p = inspect(*image, output); !p.empty()) problems.push_back({k->name(), p});
                } else if (std::string p = inspect(*image); !p.empty()) {
                    problems.push_back({k->name(), prefixed(input.label, p)});
                }
            } catch (const std::logic_error& e) {
                problems.push_back({k->name(), prefixed(input.label, std::string("its test arguments: ") + e.what())});
            }
        }
    }
    for (const std::string& name : missing)
        problems.push_back({name, "is not registered"});
    return problems;
}

} // namespace

std::vector<KernelProblem> checkRegisteredKernels(KernelCheckGroup group)
{
    return check(group, Scope::all);
}

std::vector<KernelProblem> checkKernels(const std::vector<std::string>& names, KernelCheckGroup group)
{
    return check(group, Scope::named, &names);
}

std::vector<KernelProblem> checkKernelsAboveImageLayer(KernelCheckGroup group)
{
    return check(group, Scope::aboveImageLayer);
}

bool declaredInImageLayer(const Kernel& kernel)
{
    // The compiler names the file as the build gave it (absolute, or relative
    // to the build folder), so look for the layer's folder in the path.
    std::string_view file = kernel.declaredIn();
    constexpr std::string_view layer = "platform/image/";
    const auto at = file.rfind(layer);
    return at != std::string_view::npos && (at == 0 || file[at - 1] == '/');
}

} // namespace ravelmoss::image
