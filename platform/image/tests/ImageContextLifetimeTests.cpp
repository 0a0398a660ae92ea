#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <unistd.h>

namespace imageContextLifetimeTests {

using namespace ravelmoss::image;

namespace {

// Renders once, stops the device as exit does, and renders again from
// another thread; the exit code says what the second render did.
[[noreturn]] void renderAfterStop()
{
    const Image red = Image::constant({1, 0, 0, 1});
    ImageContext context;
    if (!context.render(red, {0, 0, 4, 4}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues).ok()) _exit(4);
    ravelmoss::gpu::Device::shared()->stop();
    auto outcome = std::make_shared<std::promise<int>>();
    std::thread([outcome, red, context] {
        try {
            auto out = context.render(red, {0, 0, 4, 4}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
            auto texture = context.renderToTexture(red, {0, 0, 4, 4}, OutputColorSpace::workingValues);
            bool unavailable = !out.ok() && out.error().kind == RenderError::Kind::unavailable && !texture.ok()
                && texture.error().kind == RenderError::Kind::unavailable;
            if (unavailable) std::fprintf(stderr, "unavailable: %s\n", out.error().message.c_str());
            outcome->set_value(unavailable ? 0 : 3);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "threw: %s\n", e.what());
            outcome->set_value(5);
        }
    }).detach();
    auto said = outcome->get_future();
    if (said.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the render blocked\n");
        _exit(2);
    }
    _exit(said.get());
}

} // namespace

TEST(ImageContextLifetime, aRenderAfterTheDeviceStoppedFailsAtOnce)
{
    ASSERT_TRUE(imageRenderingAvailable()) << ravelmoss::gpu::Device::unavailableReason();
    // Stopping the shared device ends it for the process: a process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderAfterStop(), ::testing::ExitedWithCode(0), "unavailable: the graphics device has stopped");
}

namespace {

// Renders a kernel's picture, releases the device as the editor does with no
// project open, and renders it again on the next device; the exit code says
// what the second render did.
[[noreturn]] void renderAcrossARelease()
{
    const Image brighter = exposureAdjust(Image::constant({0.25, 0.5, 0.125, 1}), 1);
    ImageContext context;
    auto probe = [&](int code) {
        auto out = context.render(brighter, {0, 0, 64, 36}, PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
        if (!out.ok()) {
            std::fprintf(stderr, "render failed: %s\n", out.error().message.c_str());
            _exit(code);
        }
        const float* p = reinterpret_cast<const float*>(out.value().row(0, 18)) + 4 * 32;
        // One stop up doubles linear light.
        if (std::abs(p[0] - 0.5f) > 0.002f || std::abs(p[1] - 1.0f) > 0.002f || std::abs(p[2] - 0.25f) > 0.002f) {
            std::fprintf(stderr, "drew %f %f %f\n", p[0], p[1], p[2]);
            _exit(code + 1);
        }
    };
    probe(2);
    if (!ravelmoss::gpu::Device::releaseShared()) _exit(4);
    try {
        probe(5);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "threw: %s\n", e.what());
        _exit(7);
    }
    std::fprintf(stderr, "drawn again\n");
    _exit(0);
}

} // namespace

TEST(ImageContextLifetime, kernelsDrawTheSameOnTheDeviceAfterARelease)
{
    ASSERT_TRUE(imageRenderingAvailable()) << ravelmoss::gpu::Device::unavailableReason();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(renderAcrossARelease(), ::testing::ExitedWithCode(0), "drawn again");
}

} // namespace imageContextLifetimeTests
