#include "base/testing/Deadline.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"

#include <epoxy/egl.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace deviceTests {

using namespace ravelmoss::gpu;
using ravelmoss::testing::Deadline;
using ravelmoss::testing::pollUntil;

namespace {

Device& device()
{
    Device* d = Device::shared();
    if (!d) ADD_FAILURE() << Device::unavailableReason();
    return *d;
}

// A program that fills the target with the colour of its uniform block.
std::shared_ptr<Program> constantColourProgram()
{
    ProgramSource source;
    source.label = "constantColour";
    source.fragment = R"(#version 450 core
layout(std140, binding = 0) uniform Colour { vec4 colour; };
out vec4 result;
void main() { result = colour; }
)";
    auto program = device().compileProgram(source);
    EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
    return program.ok() ? program.value() : nullptr;
}

std::array<float, 4> fillAndProbe(const std::shared_ptr<Program>& program, std::array<float, 4> colour, Lane lane)
{
    return device().run(lane, [&] {
        auto target = Texture::make(64, 36, TextureFormat::rgba16f);
        bindRenderTarget(*target, 0, 0, 64, 36);
        clearRenderTarget(0, 0, 0, 0);
        useProgram(program->name());
        Std140 block;
        block.vec4(colour[0], colour[1], colour[2], colour[3]);
        bindUniforms(0, block.bytes().data(), block.size());
        drawFullScreenTriangle();
        std::array<float, 4> probe{};
        target->read(40, 20, 1, 1, PixelType::f32, probe.data(), 16, false);
        return probe;
    });
}

} // namespace

TEST(Device, fullScreenTriangleFillsTargetWithConstantColour)
{
    auto program = constantColourProgram();
    ASSERT_TRUE(program);
    std::array<float, 4> colour = {0.25f, 0.5f, 1.5f, 1.0f};
    std::vector<float> pixels(64 * 36 * 4, -1.0f);
    std::vector<unsigned char> bytes(64 * 36 * 4, 7);
    device().run(Lane::interactive, [&] {
        auto target = Texture::make(64, 36, TextureFormat::rgba16f);
        ASSERT_TRUE(target);
        bindRenderTarget(*target, 0, 0, 64, 36);
        clearRenderTarget(0, 0, 0, 0);
        useProgram(program->name());
        Std140 block;
        block.vec4(colour[0], colour[1], colour[2], colour[3]);
        bindUniforms(0, block.bytes().data(), block.size());
        drawFullScreenTriangle();
        target->read(0, 0, 64, 36, PixelType::f32, pixels.data(), 64 * 16, true);
        target->read(0, 0, 64, 36, PixelType::bgra8, bytes.data(), 64 * 4, true);
    });
    for (int at : {0, 63, 64 * 35, 64 * 36 - 1, 64 * 18 + 32}) {
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixels[std::size_t(at) * 4 + c], colour[std::size_t(c)], 1e-3) << at;
        // 8-bit readback clamps: BGRA of (0.25, 0.5, 1.0, 1.0).
        EXPECT_NEAR(bytes[std::size_t(at) * 4 + 0], 255, 0);
        EXPECT_NEAR(bytes[std::size_t(at) * 4 + 1], 128, 1);
        EXPECT_NEAR(bytes[std::size_t(at) * 4 + 2], 64, 1);
        EXPECT_EQ(bytes[std::size_t(at) * 4 + 3], 255);
    }
}

TEST(Device, uploadAndReadbackKeepRowOrder)
{
    // 3 x 2, top row first: a bright top-left pixel must come back top-left.
    const unsigned char rgba[2][3][4] = {{{255, 0, 0, 255}, {0, 0, 0, 255}, {0, 0, 0, 255}},
                                         {{0, 0, 0, 255}, {0, 0, 0, 255}, {0, 255, 0, 255}}};
    unsigned char back[2][3][4] = {};
    unsigned char bottom[4] = {};
    device().run(Lane::interactive, [&] {
        auto texture = Texture::make(3, 2, TextureFormat::rgba8);
        texture->upload(rgba, 12, PixelType::u8, true);
        texture->read(0, 0, 3, 2, PixelType::u8, back, 12, true);
        texture->read(0, 0, 1, 1, PixelType::u8, bottom, 4, false); // GL row 0 is the bottom row
    });
    EXPECT_EQ(0, std::memcmp(rgba, back, sizeof back));
    EXPECT_EQ(bottom[0], 0);
}

TEST(Device, brokenShaderGivesItsLogNotACrash)
{
    ProgramSource source;
    source.label = "broken";
    source.fragment = "#version 450 core\nout vec4 result;\nvoid main() { result = vec4(undefinedThing); }\n";
    auto program = device().compileProgram(source);
    ASSERT_FALSE(program.ok());
    EXPECT_EQ(program.error().kind, GpuError::Kind::compile);
    EXPECT_NE(program.error().message.find("broken"), std::string::npos);
    EXPECT_NE(program.error().message.find("undefinedThing"), std::string::npos) << program.error().message;
    // Compiling left no GL context on this thread: only the device's threads hold one.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    // Compiling from the device thread runs inline and fails the same way.
    auto inline_ = device().run(Lane::interactive, [&] { return device().compileProgram(source).ok(); });
    EXPECT_FALSE(inline_);
}

TEST(Device, jobsFromManyThreadsReadBackTheirOwnColours)
{
    auto program = constantColourProgram();
    ASSERT_TRUE(program);
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 12; ++i) {
                float v = float(t * 16 + i) / 64.0f;
                auto probe = fillAndProbe(program, {v, 1.0f - v, 0.5f, 1.0f}, Lane(t % 4));
                if (std::fabs(probe[0] - v) > 1e-3 || std::fabs(probe[1] - (1.0f - v)) > 1e-3) ++wrong;
            }
        });
    }
    {
        Deadline deadline("the four threads' jobs");
        for (auto& th : threads) th.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Device, aJobNeverRunsBeforeWhatItReads)
{
    // A background job holds the device while jobs queue: the interactive
    // job that reads the background result must still run after it.
    std::mutex m;
    std::vector<std::string> order;
    auto log = [&](std::string s) { std::lock_guard lock(m); order.push_back(std::move(s)); };
    std::atomic<bool> entered = false, release = false;
    Ticket gate = device().post(Lane::background, [&] {
        entered = true;
        while (!release) std::this_thread::yield();
    });
    // Until the gate runs, the device may take any of the jobs below as it
    // comes: the export job before the reader is even posted.
    pollUntil([&] { return entered.load(); }, "the gate job to start");
    Ticket producer = device().post(Lane::background, [&] { log("producer"); });
    Ticket unrelated = device().post(Lane::exporting, [&] { log("export"); });
    Ticket reader = device().post(Lane::interactive, [&] { log("reader"); }, {producer});
    Ticket urgent = device().post(Lane::interactive, [&] { log("urgent"); });
    release = true;
    {
        Deadline deadline("the five jobs");
        for (const Ticket& t : {gate, producer, unrelated, reader, urgent}) t.wait();
    }
    ASSERT_EQ(order.size(), 4u);
    auto at = [&](const char* s) { return std::find(order.begin(), order.end(), s) - order.begin(); };
    EXPECT_LT(at("producer"), at("reader"));
    EXPECT_LT(at("reader"), at("export")) << "the reader inherits its lane's priority";
    EXPECT_LT(at("urgent"), at("export"));
}

TEST(Device, runOnTheDeviceThreadRunsInline)
{
    int depth = device().run(Lane::playback, [&] {
        EXPECT_TRUE(device().onDeviceThread());
        return device().run(Lane::background, [] { return 7; });
    });
    EXPECT_EQ(depth, 7);
    EXPECT_FALSE(device().onDeviceThread());
    // Waiting on a queued job from the device thread runs it rather than deadlocking.
    int value = 0;
    device().run(Lane::interactive, [&] {
        Ticket t = device().post(Lane::background, [&] { value = 3; });
        t.wait();
    });
    EXPECT_EQ(value, 3);
}

TEST(Device, exceptionsReachTheCaller)
{
    EXPECT_THROW(device().run(Lane::interactive, []() -> int { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

TEST(Device, aPostedJobsExceptionReachesEveryWaiter)
{
    // A bare post, not run(): nothing catches inside the job.
    std::atomic<bool> release = false;
    Ticket gate = device().post(Lane::interactive, [&] { while (!release) std::this_thread::yield(); });
    Ticket failing = device().post(Lane::interactive, [] { throw std::runtime_error("boom"); });
    std::atomic<bool> laterRan = false;
    Ticket later = device().post(Lane::interactive, [&] { laterRan = true; }, {failing});
    std::atomic<int> caught = 0;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.emplace_back([&] {
            try {
                failing.wait();
            } catch (const std::runtime_error& e) {
                if (std::string(e.what()) == "boom") ++caught;
            }
        });
    }
    release = true;
    Deadline deadline("the failing job and the one after it");
    for (auto& w : waiters) w.join();
    EXPECT_EQ(caught.load(), 2);
    EXPECT_THROW(failing.wait(), std::runtime_error) << "each wait rethrows";
    // What it threw is its own: a job ordered after it still runs, and succeeds.
    EXPECT_NO_THROW(later.wait());
    EXPECT_TRUE(laterRan);
    // A queued job that the device thread waits for (and so runs inline)
    // hands its exception to that wait too.
    bool inlineCaught = device().run(Lane::interactive, [&] {
        Ticket t = device().post(Lane::background, [] { throw std::logic_error("inline"); });
        try {
            t.wait();
        } catch (const std::logic_error&) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(inlineCaught);
}

namespace {

// Stops the shared device, then posts; the process's exit code says what happened.
[[noreturn]] void stopThenPost()
{
    Device& d = device();
    std::atomic<bool> queuedRan = false;
    Ticket queued = d.post(Lane::background, [&] { queuedRan = true; });
    d.stop();
    if (!queuedRan) {
        std::fprintf(stderr, "a job queued before stop() did not run\n");
        _exit(4);
    }
    // Waited for on a thread of its own: before refusals existed the wait never returned.
    auto outcome = std::make_shared<std::promise<std::string>>();
    std::thread([&d, outcome] {
        bool ran = false;
        Ticket t = d.post(Lane::interactive, [&ran] { ran = true; });
        try {
            t.wait();
            outcome->set_value("the wait returned as if the job had run");
        } catch (const DeviceStopped&) {
            outcome->set_value(ran ? "the refused job ran" : "refused");
        }
    }).detach();
    auto said = outcome->get_future();
    if (said.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "the wait blocked\n");
        _exit(2);
    }
    std::string what = said.get();
    std::fprintf(stderr, "%s\n", what.c_str());
    bool runThrew = false;
    try {
        d.run(Lane::interactive, [] { return 1; });
    } catch (const DeviceStopped&) {
        runThrew = true;
    }
    _exit(what == "refused" && runThrew && !d.compileProgram({"", "", "late"}).ok() ? 0 : 3);
}

} // namespace

TEST(DeviceLifetime, aJobPostedAfterStopIsRefusedAtOnce)
{
    // Stopping the shared device ends it for the process, so this runs in a
    // process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(stopThenPost(), ::testing::ExitedWithCode(0), "refused");
}

namespace {

// Draws and reads back on a device, releases it, and draws again on the
// next one; then lets the first device's objects go. The exit code says
// what went wrong.
[[noreturn]] void releaseAndDrawAgain()
{
    auto check = [](bool ok, int code, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            _exit(code);
        }
    };
    const std::array<float, 4> red = {1, 0, 0, 1}, green = {0, 1, 0, 1};
    auto oldProgram = constantColourProgram();
    check(oldProgram && fillAndProbe(oldProgram, red, Lane::interactive) == red, 2, "the first device drew wrong");
    auto oldTexture = device().run(Lane::interactive, [] { return Texture::make(64, 36, TextureFormat::rgba8); });
    const unsigned before = Device::generation();

    check(Device::releaseShared(), 3, "nothing was released");
    check(!Device::sharedIsUp() && Device::generation() == before + 1, 4, "the device is still up");
    check(!Device::releaseShared(), 5, "released twice");
    check(oldProgram->stale() && oldTexture->stale(), 6, "the old objects do not know their device went");
    try {
        (void)oldTexture->name();
        check(false, 7, "a texture of the released device was used");
    } catch (const std::logic_error&) {
    }

    // The next use brings up a device of its own; its first objects take
    // the names the first device's had.
    auto program = constantColourProgram();
    check(program && fillAndProbe(program, green, Lane::interactive) == green, 8, "the second device drew wrong");
    auto texture = device().run(Lane::interactive, [] { return Texture::make(64, 36, TextureFormat::rgba8); });
    check(texture && !texture->stale(), 9, "no texture on the second device");
    // Going now, the old objects must not delete the new ones that carry
    // their names.
    oldProgram.reset();
    oldTexture.reset();
    check(fillAndProbe(program, green, Lane::playback) == green, 10, "the old objects took the new ones with them");
    const bool textureKept = device().run(Lane::interactive, [&] {
        bindRenderTarget(*texture, 0, 0, 64, 36);
        clearRenderTarget(0.5f, 0.5f, 0.5f, 1);
        std::array<unsigned char, 4> grey{};
        texture->read(10, 10, 1, 1, PixelType::u8, grey.data(), 4, false);
        return grey[0] >= 127 && grey[0] <= 128;
    });
    check(textureKept, 11, "the texture of the second device was deleted");
    std::fprintf(stderr, "drew again\n");
    _exit(0);
}

int niceOfThisThread() { return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid))); }

// Brings the device up from a thread five steps below the process, with
// `bringUp` handling such bring-ups: the priority the device then draws at.
int drawingPriorityBroughtUpFromBelow(std::function<void(const std::function<void()>&)> bringUp)
{
    Device::releaseShared();
    Device::bringUpBelowProcessPriorityWith(std::move(bringUp));
    std::thread lowered([] {
        setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), niceOfThisThread() + 5);
        (void)Device::shared();
    });
    lowered.join();
    Device::bringUpBelowProcessPriorityWith({});
    Device* up = Device::shared();
    return up ? up->run(Lane::interactive, [] { return niceOfThisThread(); }) : -100;
}

// The device's threads draw at the priority of the thread that brought it
// up: handed to one at the process's priority, the bring-up makes them at
// it; run in place, at the lowered thread's. The exit code says what went
// wrong.
[[noreturn]] void bringUpFromBelow()
{
    const int process = niceOfThisThread();
    auto check = [](bool ok, int code, const char* what, int nice) {
        if (!ok) {
            std::fprintf(stderr, "%s (%d)\n", what, nice);
            _exit(code);
        }
    };
    check(drawingPriorityBroughtUpFromBelow({}) == process + 5, 2, "brought up alone, not at its thread's priority",
          process);

    // A thread at the process's priority, made from this one.
    std::promise<std::function<void()>> handed;
    std::promise<void> done;
    std::thread atProcess([&] {
        handed.get_future().get()();
        done.set_value();
    });
    bool called = false;
    const int handedOn = drawingPriorityBroughtUpFromBelow([&](const std::function<void()>& bringUp) {
        called = true;
        handed.set_value(bringUp);
        done.get_future().wait();
    });
    if (!called) handed.set_value([] {});
    atProcess.join();
    check(called, 3, "not handed on", handedOn);
    check(handedOn == process, 4, "handed on, not drawing at the process's priority", handedOn);

    // Run in place by the hook: brought up there, not handed on again.
    const int inPlace = drawingPriorityBroughtUpFromBelow([](const std::function<void()>& bringUp) { bringUp(); });
    check(inPlace == process + 5, 5, "run in place, not at the lowered thread's priority", inPlace);
    std::fprintf(stderr, "brought up where it was handed\n");
    _exit(0);
}

} // namespace

TEST(DeviceLifetime, aDeviceAskedForBelowTheProcesssPriorityIsBroughtUpWhereItsHookHandsIt)
{
    ASSERT_TRUE(Device::shared()) << Device::unavailableReason();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(bringUpFromBelow(), ::testing::ExitedWithCode(0), "brought up where it was handed");
}

// With no project open the editor lets the device go; the next draw brings
// up another, and nothing of the first may touch it.
TEST(DeviceLifetime, aReleasedDeviceComesBackAndItsOldObjectsLeaveTheNewOnesAlone)
{
    ASSERT_TRUE(Device::shared()) << Device::unavailableReason();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(releaseAndDrawAgain(), ::testing::ExitedWithCode(0), "drew again");
}

} // namespace deviceTests
