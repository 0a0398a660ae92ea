// The image framework against raw GL doing the same work, in the same run:
//   1. one 1080p pass of an fbm kernel (framework overhead; target < 1.3x),
//   2. a chain of 5 kernels at 1080p against 5 raw ping-pong passes through
//      half-float textures (target <= 1.3x, whatever the intermediates are
//      here), and what 32-bit float intermediates cost: 5 raw passes through
//      float textures against the same through half float,
//   3. readback of a 1080p frame already on the GPU to BGRA8 (sRGB) and to
//      RGBA half float against glReadPixels alone.
// Prints one line per figure: the median times and their ratio.

#include "RenderTiming.h"
#include "base/CpuCount.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"
#include "platform/image/ImageContext.h"
#include "platform/image/Kernel.h"
#include "RavelmossImageSources.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

constexpr int W = 1920, H = 1080;

void report(const char* what, double ours, double baseline, const char* baselineName)
{
    std::printf("%-40s %8.2f ms  %-22s %8.2f ms  ratio %.2fx\n", what, ours, baselineName, baseline, ours / baseline);
}

const char* fbmBody = R"(
vec4 benchFbm(float scale)
{
    float v = fbm(destCoord() * scale);
    return vec4(v, v * 0.5, 1.0 - v, 1.0);
}
)";

const Kernel fbmKernel(KernelKind::general, "benchFbm", fbmBody);

const char* stepBody = R"(
vec4 benchStep(Sampler s, float k)
{
    vec2 d = destCoord();
    vec4 c = sampleAt(s, d) * 0.5 + (sampleAt(s, d + vec2(1.0, 0.0)) + sampleAt(s, d - vec2(1.0, 0.0))) * 0.25;
    return vec4(c.rgb * k + (1.0 - k) * c.gbr, c.a);
}
)";

const Kernel stepKernel(KernelKind::general, "benchStep", stepBody, withoutPrelude());

// The raw GL version of a kernel body: our preamble's helpers are replaced
// by plain GLSL so that the baseline is what a hand-written pass would be.
std::string rawProgram(const std::string& body, bool prelude, bool sampler)
{
    std::string s = "#version 450 core\nout vec4 result;\n";
    s += "#define Sampler int\nlayout(binding = 0) uniform sampler2D image;\n";
    s += "layout(std140, binding = 1) uniform Args { float arg; };\n";
    s += "vec2 destCoord() { return gl_FragCoord.xy; }\n";
    s += "vec4 sampleAt(Sampler s, vec2 p) { return texture(image, p / vec2(textureSize(image, 0))); }\n";
    s += "vec4 rm_unused(vec4 c) { return c; }\n";
    if (prelude) {
        std::string p(embedded::RavelmossImageSources("platform/image/kernels/Prelude.glsl"));
        // The prelude's smoothstep and pow are the built-in ones here.
        s += "vec2 samplerTransform(Sampler s, vec2 p) { return p; }\n" + p;
    }
    s += body;
    s += sampler ? "void main() { result = benchStep(0, arg); }\n" : "void main() { result = benchFbm(arg); }\n";
    return s;
}

} // namespace

int main()
{
    gpu::Device* device = gpu::Device::shared();
    if (!device) {
        std::printf("no GPU device: %s\n", gpu::Device::unavailableReason().c_str());
        return 1;
    }
    std::printf("renderer: %s; %d usable cores\n", device->renderer().c_str(), ravelmoss::usableCores());
    ImageContext context;
    const int runs = 15;

    // Raw GL resources, made on the device thread.
    std::shared_ptr<gpu::Program> rawFbm, rawStep;
    {
        auto a = device->compileProgram({"", rawProgram(fbmBody, true, false), "rawFbm"});
        auto b = device->compileProgram({"", rawProgram(stepBody, false, true), "rawStep"});
        if (!a.ok() || !b.ok()) {
            std::printf("raw programs: %s %s\n", a.ok() ? "" : a.error().message.c_str(), b.ok() ? "" : b.error().message.c_str());
            return 1;
        }
        rawFbm = a.value();
        rawStep = b.value();
    }
    std::shared_ptr<gpu::Texture> ping, pong, ping32, pong32, eight;
    device->run(gpu::Lane::interactive, [&] {
        ping = gpu::Texture::make(W, H, gpu::TextureFormat::rgba16f);
        pong = gpu::Texture::make(W, H, gpu::TextureFormat::rgba16f);
        ping32 = gpu::Texture::make(W, H, gpu::TextureFormat::rgba32f);
        pong32 = gpu::Texture::make(W, H, gpu::TextureFormat::rgba32f);
        eight = gpu::Texture::make(W, H, gpu::TextureFormat::rgba8);
    });
    std::printf("intermediates: %s\n", gpu::halfFloatWritesRound()
                                           ? "half float (half-float writes round here)"
                                           : "32-bit float (half-float writes truncate here)");
    auto finishGpu = [&] { device->run(gpu::Lane::interactive, [] { glFinish(); }); };

    // 1. fbm pass, both ending in CPU memory as half floats.
    std::vector<unsigned char> cpu(std::size_t(W) * H * 8);
    Image fbm = *fbmKernel.apply(Rect{0, 0, W, H}, {0.01f});
    auto [ours, raw] = bench::medianMillisecondsSideBySide(
        [&] {
            auto out = context.render(fbm, {0, 0, W, H}, PixelFormat::rgbaHalf, OutputColorSpace::extendedLinearSRGB);
            if (!out.ok()) std::printf("render failed: %s\n", out.error().message.c_str());
        },
        [&] {
            device->run(gpu::Lane::interactive, [&] {
                gpu::bindRenderTarget(*ping, 0, 0, W, H);
                gpu::useProgram(rawFbm->name());
                float scale[4] = {0.01f, 0, 0, 0};
                gpu::bindUniforms(1, scale, 16);
                gpu::drawFullScreenTriangle();
                ping->read(0, 0, W, H, gpu::PixelType::f16, cpu.data(), W * 8, false);
            });
        },
        runs);
    report("fbm kernel, 1080p, to half float", ours, raw, "raw GL pass + read");

    // 2. A chain of five kernels over a picture.
    PixelBuffer picture = PixelBuffer::allocate(W, H, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W * 4; ++x) picture.row(0, y)[x] = std::uint8_t((x * 7 + y * 3) & 255);
    // Both start from the same picture already on the GPU.
    device->run(gpu::Lane::interactive,
                [&] { eight->upload(picture.data(), picture.stride(), gpu::PixelType::bgra8, false); });
    Image chain = Image::fromTexture(eight, {});
    for (int i = 0; i < 5; ++i) chain = *stepKernel.apply(Rect{0, 0, W, H}, {chain, 0.9f}, expandROI(1));
    // Five raw passes through two textures of one format.
    auto rawPasses = [&](gpu::Texture& a, gpu::Texture& b) {
        device->run(gpu::Lane::interactive, [&] {
            gpu::Texture* from = eight.get();
            gpu::Texture* to = &a;
            gpu::useProgram(rawStep->name());
            float k[4] = {0.9f, 0, 0, 0};
            gpu::bindUniforms(1, k, 16);
            for (int i = 0; i < 5; ++i) {
                gpu::bindRenderTarget(*to, 0, 0, W, H);
                gpu::bindTexture(0, *from, gpu::Filter::linear, gpu::Wrap::transparent);
                gpu::drawFullScreenTriangle();
                from = to;
                to = to == &a ? &b : &a;
            }
            glFinish();
        });
    };
    auto [oursChain, rawChain] = bench::medianMillisecondsSideBySide(
        [&] {
            auto t = context.renderToTexture(chain, {0, 0, W, H}, OutputColorSpace::extendedLinearSRGB);
            t->ticket.wait();
            finishGpu();
        },
        [&] { rawPasses(*ping, *pong); }, runs);
    report("chain of 5 kernels, 1080p", oursChain, rawChain, "5 raw half-float passes");
    auto [rawFloatChain, rawHalfChain] = bench::medianMillisecondsSideBySide(
        [&] { rawPasses(*ping32, *pong32); }, [&] { rawPasses(*ping, *pong); }, runs);
    report("5 raw 32-bit float passes, 1080p", rawFloatChain, rawHalfChain, "5 raw half-float passes");

    // 3. Readback.
    // A frame already on the GPU in the working space (the raw readbacks read the same).
    Image flat = Image::fromTexture(ping, {});
    auto [oursBgra, rawBgra] = bench::medianMillisecondsSideBySide(
        [&] {
            auto out = context.render(flat, {0, 0, W, H}, PixelFormat::bgra8, OutputColorSpace::sRGB);
            if (!out.ok()) std::printf("render failed: %s\n", out.error().message.c_str());
        },
        [&] {
            device->run(gpu::Lane::interactive,
                        [&] { eight->read(0, 0, W, H, gpu::PixelType::bgra8, cpu.data(), W * 4, false); });
        },
        runs);
    auto [oursHalf, rawHalf] = bench::medianMillisecondsSideBySide(
        [&] {
            auto out = context.render(flat, {0, 0, W, H}, PixelFormat::rgbaHalf, OutputColorSpace::extendedLinearSRGB);
            if (!out.ok()) std::printf("render failed: %s\n", out.error().message.c_str());
        },
        [&] {
            device->run(gpu::Lane::interactive,
                        [&] { ping->read(0, 0, W, H, gpu::PixelType::f16, cpu.data(), W * 8, false); });
        },
        runs);
    report("frame to BGRA8, 1080p (encode+read)", oursBgra, rawBgra, "glReadPixels alone");
    report("frame to RGBA half, 1080p", oursHalf, rawHalf, "glReadPixels alone");
    return 0;
}
