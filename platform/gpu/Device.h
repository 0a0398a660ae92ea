#pragma once

// The GPU device thread: the one thread of the process that calls OpenGL.
//
// One thread owns a headless OpenGL 4.5 core context made through EGL and
// runs jobs from four priority lanes. Other threads never touch GL: they post
// jobs (closures run on the device thread) and wait for a job only where they
// need its result on the CPU. A job never runs before the jobs it was posted
// after (its `after` tickets), whatever their lanes: a waiting dependency is
// run first, so priority never reorders a reader before what it reads.
//
// A second, compile-only context, owned by a compile thread, shares objects
// with the device context, so a program compiled on first use does not stall
// rendering. No other thread of the process ever has a GL context current.
//
// No OpenGL header here: object names are plain unsigned integers.

#include "base/Result.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ravelmoss::gpu {

class Program;
struct ProgramSource;

// Priority lanes, highest first.
enum class Lane { interactive = 0, playback = 1, exporting = 2, background = 3 };

struct GpuError {
    enum class Kind { unavailable, compile, link, outOfMemory, invalidArgument };
    Kind kind;
    std::string message;
    bool operator==(const GpuError&) const = default;
};

// What waiting on a job posted after the device stopped throws: the job
// never runs, and nobody should wait for it.
class DeviceStopped : public std::runtime_error {
public:
    DeviceStopped() : std::runtime_error("the graphics device has stopped") {}
};

namespace detail {
struct JobState;
}

// A posted job. Waiting on it from the device thread runs it inline when it
// has not started yet, so the device thread never waits on itself.
class Ticket {
public:
    Ticket() = default;
    bool valid() const { return state_ != nullptr; }
    bool done() const;
    // Returns once the job has run, rethrowing what the job threw (to every
    // waiter, each time). A job refused because the device had stopped
    // throws DeviceStopped at once.
    void wait() const;

private:
    friend class Device;
    explicit Ticket(std::shared_ptr<detail::JobState> s) : state_(std::move(s)) {}
    // wait() without the rethrow: what ordering needs of a dependency.
    void waitDone() const;
    std::shared_ptr<detail::JobState> state_;
};

class Device {
public:
    // The process-wide device, made on first use from any thread; null when no
    // OpenGL 4.5 core context could be made (see unavailableReason()).
    static Device* shared();
    static std::string unavailableReason();
    // Whether shared() has been called yet: bringing the device up costs a
    // software renderer tens of megabytes for good, which work that needs no
    // drawing should not pay.
    static bool sharedWasAsked();

    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // The GL renderer string, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    const std::string& renderer() const;

    bool onDeviceThread() const;

    // Queues `work` in `lane`; it runs on the device thread after every job of
    // `after` has run (whether or not they threw). What work throws is kept
    // for the ticket's waiters. After stop() nothing is queued: the ticket is
    // done at once, and waiting on it throws DeviceStopped.
    Ticket post(Lane lane, std::function<void()> work, std::vector<Ticket> after = {});

    // Runs `work` on the device thread and returns its result, waiting for it,
    // rethrowing what it threw (DeviceStopped after stop()). On the device
    // thread it runs inline, at once.
    template <typename F>
    auto run(Lane lane, F&& work, std::vector<Ticket> after = {}) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (onDeviceThread()) {
            for (const Ticket& t : after) t.waitDone();
            return work();
        }
        if constexpr (std::is_void_v<R>) {
            post(lane, [&] { work(); }, std::move(after)).wait();
        } else {
            std::optional<R> result;
            post(lane, [&] { result.emplace(work()); }, std::move(after)).wait();
            return std::move(*result);
        }
    }

    // Runs what is already queued, then ends the device and compile threads;
    // later posts are refused and later compiles fail as unavailable. Called
    // at exit (before the GL libraries unload). Any thread but the device's.
    void stop();

    // Compiles and links a program from GLSL source on the compile thread
    // (inline on the device context when called from the device thread). The program is complete and visible to the device context when
    // this returns. Failure carries the info log.
    Result<std::shared_ptr<Program>, GpuError> compileProgram(const ProgramSource& source);

    // How many programs this process has compiled (successfully or not).
    std::size_t programsCompiled() const;

    // GL objects released on other threads are deleted on the device thread
    // before its next job. Called by the owners' destructors.
    enum class ObjectKind { texture, framebuffer, buffer, program, sampler, vertexArray };
    void release(ObjectKind kind, unsigned name);

    struct Impl;

private:
    friend class Ticket;
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ravelmoss::gpu
