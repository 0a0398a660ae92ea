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

// Throws std::logic_error when `generation` is not the present device's:
// an object of a released device used again is a programming error (a
// cache that did not let it go), never a quiet draw with a name that
// another object may now carry.
void throwIfStale(unsigned generation, const char* what);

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
    // Whether shared() has ever been called: bringing the device up costs a
    // software renderer tens of megabytes, which work that needs no drawing
    // should not pay.
    static bool sharedWasAsked();
    // Whether a device is up now.
    static bool sharedIsUp();
    // How a thread running below the process's priority has the device
    // brought up: `bringUp` is given the bring-up and runs it, waiting for
    // it, on a thread at the process's own priority. The device's threads,
    // and the driver's, are made at the priority of the thread that brings
    // the device up, and draw everything after at it: a warm-up that asked
    // first would leave playback and export drawing below the editor.
    // Without it such a thread brings the device up itself. Any thread.
    static void bringUpBelowProcessPriorityWith(std::function<void(const std::function<void()>&)> bringUp);

    // Ends the process's device, if one is up, so that what it holds goes
    // back to the system: what is queued runs, then its threads end, its
    // contexts go and with them every object and compiled program (the
    // software renderer's share is most of an editor that has drawn). The
    // next shared() brings up a new device. Then the callbacks given to
    // onRelease() run, so that caches drop what they made on the old one.
    // Only while nothing draws or holds a drawn picture it will draw again:
    // the editor calls it once no project is open. Not on the device
    // thread. True when a device was up.
    static bool releaseShared();
    // Registers `forget`, run at each releaseShared() once the device is
    // gone: for process-wide caches of programs and GL objects. Kept for
    // the life of the process. Any thread.
    static void onRelease(std::function<void()> forget);
    // How many devices have been released: an object remembers the number
    // it was made under, and releaseObject() ignores a name of a device
    // that is gone (it died with its context, and the next device may have
    // given the same name to another object).
    static unsigned generation();
    // What owners' destructors call: release() on the device the object was
    // made on, if it is still up. Any thread.
    enum class ObjectKind { texture, framebuffer, buffer, program, sampler, vertexArray };
    static void releaseObject(ObjectKind kind, unsigned name, unsigned generation);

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
    // before its next job.
    void release(ObjectKind kind, unsigned name);

    struct Impl;

private:
    friend class Ticket;
    explicit Device(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace ravelmoss::gpu
