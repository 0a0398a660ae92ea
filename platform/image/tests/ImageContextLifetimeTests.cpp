#include "platform/gpu/Device.h"
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <chrono>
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

} // namespace imageContextLifetimeTests
