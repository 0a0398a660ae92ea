#include "platform/gpu/Device.h"

#include "platform/gpu/Program.h"
#include "platform/gpu/Texture.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ravelmoss::gpu {

namespace detail {
struct JobState {
    std::function<void()> work;
    std::vector<Ticket> after;
    int lane = 0;
    bool started = false; // guarded by the device's mutex
    bool finished = false;
    std::exception_ptr error; // what work threw; set before finished
    std::mutex mutex;     // guards finished and error for waiters
    std::condition_variable finishedChanged;
};

// One EGL display and the two contexts that share objects. Named here
// rather than in the anonymous namespace: Device::Impl holds one, and a class
// any unit may name can't hold members whose types only this unit can.
struct EglSetup {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext device = EGL_NO_CONTEXT;
    EGLContext compiler = EGL_NO_CONTEXT;
    EGLSurface deviceSurface = EGL_NO_SURFACE; // pbuffers only when surfaceless is not offered
    EGLSurface compilerSurface = EGL_NO_SURFACE;
    std::string how;
};
} // namespace detail

namespace {

bool hasClientExtension(const char* name)
{
    const char* all = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!all) return false;
    std::string_view list(all), want(name);
    for (std::size_t at = 0; (at = list.find(want, at)) != std::string_view::npos; at += want.size()) {
        bool startOk = at == 0 || list[at - 1] == ' ';
        bool endOk = at + want.size() == list.size() || list[at + want.size()] == ' ';
        if (startOk && endOk) return true;
    }
    return false;
}

// Makes both contexts on one display; false leaves nothing behind.
bool makeContexts(detail::EglSetup& s, bool needPbuffer, std::string& why)
{
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.display, &major, &minor)) {
        why = "eglInitialize failed";
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        why = "EGL offers no desktop OpenGL";
        eglTerminate(s.display);
        return false;
    }
    bool surfaceless = !needPbuffer && epoxy_has_egl_extension(s.display, "EGL_KHR_surfaceless_context");
    const EGLint configAttributes[] = {
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_SURFACE_TYPE, surfaceless ? 0 : EGL_PBUFFER_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(s.display, configAttributes, &config, 1, &count) || count < 1) {
        why = "no EGL configuration for OpenGL";
        eglTerminate(s.display);
        return false;
    }
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
        EGL_NONE};
    s.device = eglCreateContext(s.display, config, EGL_NO_CONTEXT, contextAttributes);
    if (s.device == EGL_NO_CONTEXT) {
        why = "no OpenGL 4.5 core context";
        eglTerminate(s.display);
        return false;
    }
    s.compiler = eglCreateContext(s.display, config, s.device, contextAttributes);
    if (s.compiler == EGL_NO_CONTEXT) {
        why = "no shared compile context";
        eglDestroyContext(s.display, s.device);
        eglTerminate(s.display);
        return false;
    }
    if (!surfaceless) {
        const EGLint pbuffer[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        s.deviceSurface = eglCreatePbufferSurface(s.display, config, pbuffer);
        s.compilerSurface = eglCreatePbufferSurface(s.display, config, pbuffer);
        if (s.deviceSurface == EGL_NO_SURFACE || s.compilerSurface == EGL_NO_SURFACE) {
            why = "no pbuffer surface";
            eglDestroyContext(s.display, s.compiler);
            eglDestroyContext(s.display, s.device);
            eglTerminate(s.display);
            return false;
        }
    }
    return true;
}

// Mesa's surfaceless platform first, then the device platform, then the
// default display with a pbuffer.
bool setUpEgl(detail::EglSetup& s, std::string& why)
{
    std::string failures;
    if (hasClientExtension("EGL_MESA_platform_surfaceless")) {
        s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        std::string w;
        if (s.display != EGL_NO_DISPLAY && makeContexts(s, false, w)) {
            s.how = "surfaceless";
            return true;
        }
        failures += "surfaceless: " + w + "; ";
    }
    if (hasClientExtension("EGL_EXT_platform_device") && hasClientExtension("EGL_EXT_device_enumeration")) {
        std::array<EGLDeviceEXT, 8> devices{};
        EGLint n = 0;
        if (eglQueryDevicesEXT(EGLint(devices.size()), devices.data(), &n)) {
            for (EGLint i = 0; i < n; ++i) {
                s.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr);
                std::string w;
                if (s.display != EGL_NO_DISPLAY && makeContexts(s, false, w)) {
                    s.how = "device";
                    return true;
                }
                failures += "device: " + w + "; ";
            }
        }
    }
    s.display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    std::string w;
    if (s.display != EGL_NO_DISPLAY && makeContexts(s, true, w)) {
        s.how = "default display";
        return true;
    }
    failures += "default display: " + w;
    why = "No OpenGL 4.5 device: " + failures;
    return false;
}

std::string infoLog(GLuint object, bool program)
{
    GLint length = 0;
    if (program) glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(std::size_t(std::max(length, 1)), '\0');
    GLsizei written = 0;
    if (program) glGetProgramInfoLog(object, GLsizei(log.size()), &written, log.data());
    else glGetShaderInfoLog(object, GLsizei(log.size()), &written, log.data());
    log.resize(std::size_t(written));
    return log;
}

// Compiles and links on the current context, then waits on a fence so the
// finished program is visible to the other context of the share group.
Result<std::shared_ptr<Program>, GpuError> compileHere(const ProgramSource& source)
{
    const std::string vertexText = source.vertex.empty() ? std::string(fullScreenVertexShader()) : source.vertex;
    auto compile = [&](GLenum stage, const std::string& text, std::string& log) -> GLuint {
        GLuint shader = glCreateShader(stage);
        const char* p = text.c_str();
        glShaderSource(shader, 1, &p, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            log = infoLog(shader, false);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    std::string log;
    GLuint vs = compile(GL_VERTEX_SHADER, vertexText, log);
    if (!vs) return fail(GpuError{GpuError::Kind::compile, source.label + ": vertex shader: " + log});
    GLuint fs = compile(GL_FRAGMENT_SHADER, source.fragment, log);
    if (!fs) {
        glDeleteShader(vs);
        return fail(GpuError{GpuError::Kind::compile, source.label + ": fragment shader: " + log});
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::string message = source.label + ": link: " + infoLog(program, true);
        glDeleteProgram(program);
        return fail(GpuError{GpuError::Kind::link, message});
    }
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, GLuint64(10'000'000'000));
    glDeleteSync(fence);
    return std::make_shared<Program>(program, source.label);
}

void deleteObject(Device::ObjectKind kind, GLuint name)
{
    switch (kind) {
    case Device::ObjectKind::texture: glDeleteTextures(1, &name); break;
    case Device::ObjectKind::framebuffer: glDeleteFramebuffers(1, &name); break;
    case Device::ObjectKind::buffer: glDeleteBuffers(1, &name); break;
    case Device::ObjectKind::program: glDeleteProgram(name); break;
    case Device::ObjectKind::sampler: glDeleteSamplers(1, &name); break;
    case Device::ObjectKind::vertexArray: glDeleteVertexArrays(1, &name); break;
    }
}

thread_local bool isDeviceThread = false;
// The device whose thread this is: inline waits take its lanes.
thread_local Device* deviceOfThread = nullptr;

} // namespace

struct Device::Impl {
    Device* owner = nullptr; // guarded by mutex until the first post
    detail::EglSetup egl;
    std::string renderer;

    std::mutex mutex; // guards the lanes, the garbage list and stopping
    std::condition_variable wake;
    std::array<std::deque<std::shared_ptr<detail::JobState>>, 4> lanes;
    std::vector<std::pair<ObjectKind, unsigned>> garbage;
    bool stopping = false;
    std::thread thread;

    std::atomic<std::size_t> compiled{0};

    // The compile thread owns the compile-only context; callers hand it
    // sources and wait, so no caller thread ever has a GL context current.
    struct CompileRequest {
        const ProgramSource* source;
        std::optional<Result<std::shared_ptr<Program>, GpuError>> result;
    };
    std::mutex compileMutex; // guards the compile queue and compileStopping
    std::condition_variable compileChanged;
    std::deque<CompileRequest*> compileQueue;
    bool compileStopping = false;
    std::thread compileThread;

    void compileLoop()
    {
        pthread_setname_np(pthread_self(), "gpu-compile");
        bool current = eglMakeCurrent(egl.display, egl.compilerSurface, egl.compilerSurface, egl.compiler);
        for (;;) {
            CompileRequest* request = nullptr;
            {
                std::unique_lock lock(compileMutex);
                compileChanged.wait(lock, [&] { return compileStopping || !compileQueue.empty(); });
                if (compileQueue.empty()) break;
                request = compileQueue.front();
                compileQueue.pop_front();
            }
            auto result = current ? compileHere(*request->source)
                                  : Result<std::shared_ptr<Program>, GpuError>(fail(GpuError{
                                        GpuError::Kind::unavailable, "the compile context could not be made current"}));
            {
                std::lock_guard lock(compileMutex);
                request->result.emplace(std::move(result));
            }
            compileChanged.notify_all();
        }
        eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    }

    // Takes the job to run next: the head of the highest non-empty lane, or
    // the earliest unfinished job it waits for. Under mutex.
    std::shared_ptr<detail::JobState> takeNext()
    {
        for (auto& lane : lanes) {
            if (lane.empty()) continue;
            std::shared_ptr<detail::JobState> job = lane.front();
            for (bool moved = true; moved;) {
                moved = false;
                for (const Ticket& t : job->after) {
                    auto& dep = t.state_;
                    if (dep && !dep->started) {
                        job = dep;
                        moved = true;
                        break;
                    }
                }
            }
            unqueue(job);
            return job;
        }
        return nullptr;
    }

    void unqueue(const std::shared_ptr<detail::JobState>& job)
    {
        auto& lane = lanes[std::size_t(job->lane)];
        lane.erase(std::find(lane.begin(), lane.end(), job));
        job->started = true;
    }

    void collectGarbage()
    {
        std::vector<std::pair<ObjectKind, unsigned>> now;
        {
            std::lock_guard lock(mutex);
            now.swap(garbage);
        }
        for (auto [kind, name] : now) deleteObject(kind, name);
    }

    static void execute(detail::JobState& job)
    {
        // Dependencies started earlier on this same thread have finished.
        std::exception_ptr error;
        try {
            job.work();
        } catch (...) {
            error = std::current_exception();
        }
        job.work = nullptr;
        job.after.clear();
        {
            std::lock_guard lock(job.mutex);
            job.error = std::move(error);
            job.finished = true;
        }
        job.finishedChanged.notify_all();
    }

    void loop()
    {
        isDeviceThread = true;
        for (;;) {
            std::shared_ptr<detail::JobState> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] {
                    return stopping || !garbage.empty()
                        || std::any_of(lanes.begin(), lanes.end(), [](auto& l) { return !l.empty(); });
                });
                job = takeNext();
                if (!job && stopping) break;
                // Set by the constructor before anything could be posted.
                deviceOfThread = owner;
            }
            collectGarbage();
            if (job) execute(*job);
        }
        collectGarbage();
    }
};

namespace {
// Guards the published device; held only for moments, never while waiting
// on the device thread (its jobs' objects come here as they die).
std::mutex sharedMutex;
Device* sharedDevice = nullptr;
bool sharedTried = false;
bool everAsked = false;
// Read without the lock by objects asking whether they are stale.
std::atomic<unsigned> sharedGeneration{0};
std::string sharedFailure;
// Held while a device is brought up or released, so the two never overlap
// (a new device's display would be the old one's).
std::mutex lifeMutex;
std::mutex hooksMutex; // guards releaseHooks and bringUpElsewhere: registered from anywhere, even device jobs
std::vector<std::function<void()>> releaseHooks;
std::function<void(const std::function<void()>&)> bringUpElsewhere;

// Whether the calling thread runs at a lower priority than the process's
// main thread (a larger nice value).
bool belowProcessPriority()
{
    errno = 0;
    const int own = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
    if (errno != 0) return false;
    const int process = getpriority(PRIO_PROCESS, id_t(getpid()));
    return errno == 0 && own > process;
}

void tearDownEgl(detail::EglSetup& egl)
{
    eglMakeCurrent(egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (egl.compilerSurface != EGL_NO_SURFACE) eglDestroySurface(egl.display, egl.compilerSurface);
    if (egl.deviceSurface != EGL_NO_SURFACE) eglDestroySurface(egl.display, egl.deviceSurface);
    eglDestroyContext(egl.display, egl.compiler);
    eglDestroyContext(egl.display, egl.device);
    eglTerminate(egl.display);
    eglReleaseThread();
}
} // namespace

Device* Device::shared()
{
    {
        std::lock_guard lock(sharedMutex);
        everAsked = true;
        if (sharedTried) return sharedDevice;
    }
    // Set on the thread a bring-up was handed to, which brings it up
    // whatever its own priority.
    static thread_local bool bringsUpHere = false;
    if (!bringsUpHere && belowProcessPriority()) {
        std::function<void(const std::function<void()>&)> bringUp;
        {
            std::lock_guard hooks(hooksMutex);
            bringUp = bringUpElsewhere;
        }
        if (bringUp) {
            Device* made = nullptr;
            bringUp([&made] {
                const bool was = std::exchange(bringsUpHere, true);
                made = shared();
                bringsUpHere = was;
            });
            return made;
        }
    }
    std::lock_guard life(lifeMutex);
    {
        std::lock_guard lock(sharedMutex);
        if (sharedTried) return sharedDevice;
    }
    auto impl = std::make_unique<Impl>();
    std::string why;
    if (!setUpEgl(impl->egl, why)) {
        std::lock_guard lock(sharedMutex);
        sharedFailure = why;
        sharedTried = true;
        return nullptr;
    }
    // The device thread makes its context current and reports back.
    std::mutex readyMutex;
    std::condition_variable readyChanged;
    int ready = 0; // 0 waiting, 1 ok, -1 failed
    Impl* raw = impl.get();
    raw->thread = std::thread([raw, &readyMutex, &readyChanged, &ready, &why] {
        // Named for profilers and the benchmarks' split of processor time.
        pthread_setname_np(pthread_self(), "gpu-device");
        bool ok = eglMakeCurrent(raw->egl.display, raw->egl.deviceSurface, raw->egl.deviceSurface, raw->egl.device);
        if (ok) {
            int version = epoxy_gl_version();
            if (version < 45) {
                ok = false;
                why = "OpenGL " + std::to_string(version / 10) + "." + std::to_string(version % 10) + " is below 4.5";
            } else {
                const GLubyte* r = glGetString(GL_RENDERER);
                raw->renderer = r ? reinterpret_cast<const char*>(r) : "";
                // Working space is y up with depth 0...1, as the stage shaders expect.
                glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                probeHalfFloatRounding();
            }
        } else {
            why = "eglMakeCurrent failed";
        }
        {
            // Told under the lock: once it sees `ready`, the waiting thread
            // may return and take the condition variable off its stack.
            std::lock_guard lock(readyMutex);
            ready = ok ? 1 : -1;
            readyChanged.notify_all();
        }
        if (ok) raw->loop();
        eglMakeCurrent(raw->egl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglReleaseThread();
    });
    {
        std::unique_lock lock(readyMutex);
        readyChanged.wait(lock, [&] { return ready != 0; });
    }
    if (ready < 0) {
        raw->thread.join();
        std::lock_guard lock(sharedMutex);
        sharedFailure = why;
        sharedTried = true;
        return nullptr;
    }
    raw->compileThread = std::thread([raw] { raw->compileLoop(); });
    Device* made = new Device(std::move(impl));
    static const bool stopsAtExit = [] {
        // Stop the device thread at exit, before the GL libraries unload
        // under it. The device itself is kept: objects released by static
        // destructors must still find it.
        std::atexit([] {
            Device* device = nullptr;
            {
                std::lock_guard lock(sharedMutex);
                device = sharedDevice;
            }
            if (device) device->stop();
        });
        return true;
    }();
    (void)stopsAtExit;
    std::lock_guard lock(sharedMutex);
    sharedDevice = made;
    sharedTried = true;
    return made;
}

bool Device::sharedWasAsked()
{
    std::lock_guard lock(sharedMutex);
    return everAsked;
}

bool Device::sharedIsUp()
{
    std::lock_guard lock(sharedMutex);
    return sharedDevice != nullptr;
}

unsigned Device::generation() { return sharedGeneration.load(std::memory_order_acquire); }

void throwIfStale(unsigned generation, const char* what)
{
    if (generation != Device::generation())
        throw std::logic_error(std::string(what) + " of a graphics device that was released");
}

void Device::bringUpBelowProcessPriorityWith(std::function<void(const std::function<void()>&)> bringUp)
{
    std::lock_guard lock(hooksMutex);
    bringUpElsewhere = std::move(bringUp);
}

void Device::onRelease(std::function<void()> forget)
{
    std::lock_guard lock(hooksMutex);
    releaseHooks.push_back(std::move(forget));
}

bool Device::releaseShared()
{
    {
        std::lock_guard life(lifeMutex);
        Device* device = nullptr;
        {
            std::lock_guard lock(sharedMutex);
            device = sharedDevice;
        }
        if (!device) return false;
        assert(!device->onDeviceThread());
        device->stop();
        {
            std::lock_guard lock(sharedMutex);
            sharedDevice = nullptr;
            sharedTried = false;
            sharedGeneration.fetch_add(1, std::memory_order_acq_rel);
        }
        tearDownEgl(device->impl_->egl);
        delete device;
    }
    // Outside the lock: a cache's lock may be held by a thread that waits
    // here for the next device. What the caches drop now is of the old
    // generation, and goes without a call to any device.
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hooksMutex);
        hooks = releaseHooks;
    }
    for (const auto& forget : hooks) forget();
    return true;
}

void Device::releaseObject(ObjectKind kind, unsigned name, unsigned generation)
{
    if (name == 0) return;
    std::lock_guard lock(sharedMutex);
    // An object of a released device: its name died with the context.
    if (generation != sharedGeneration || !sharedDevice) return;
    sharedDevice->release(kind, name);
}

std::string Device::unavailableReason()
{
    std::lock_guard lock(sharedMutex);
    return sharedFailure;
}

Device::Device(std::unique_ptr<Impl> impl) : impl_(std::move(impl))
{
    std::lock_guard lock(impl_->mutex);
    impl_->owner = this;
}

Device::~Device() { stop(); }

void Device::stop()
{
    assert(!onDeviceThread()); // it would wait for itself
    {
        std::lock_guard lock(impl_->compileMutex);
        impl_->compileStopping = true;
    }
    impl_->compileChanged.notify_all();
    if (impl_->compileThread.joinable()) impl_->compileThread.join();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_all();
    if (impl_->thread.joinable()) impl_->thread.join();
}

const std::string& Device::renderer() const { return impl_->renderer; }

bool Device::onDeviceThread() const { return isDeviceThread; }

Ticket Device::post(Lane lane, std::function<void()> work, std::vector<Ticket> after)
{
    auto job = std::make_shared<detail::JobState>();
    job->work = std::move(work);
    job->after = std::move(after);
    job->lane = int(lane);
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->stopping) {
            // Nothing will run it: it is done, and its waiters learn why.
            job->work = nullptr;
            job->after.clear();
            job->started = true;
            job->finished = true;
            job->error = std::make_exception_ptr(DeviceStopped());
            return Ticket(std::move(job));
        }
        impl_->lanes[std::size_t(job->lane)].push_back(job);
    }
    impl_->wake.notify_one();
    return Ticket(std::move(job));
}

bool Ticket::done() const
{
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->finished;
}

void Ticket::wait() const
{
    if (!state_) return;
    waitDone();
    std::exception_ptr error;
    {
        std::lock_guard lock(state_->mutex);
        error = state_->error;
    }
    if (error) std::rethrow_exception(error);
}

void Ticket::waitDone() const
{
    if (!state_) return;
    if (isDeviceThread) {
        // Run it here (and what it waits for) rather than wait on ourselves.
        Device* device = deviceOfThread;
        std::shared_ptr<detail::JobState> job;
        {
            std::lock_guard lock(device->impl_->mutex);
            if (state_->started) return;
        }
        for (const Ticket& t : state_->after) t.waitDone();
        {
            std::lock_guard lock(device->impl_->mutex);
            if (!state_->started) {
                device->impl_->unqueue(state_);
                job = state_;
            }
        }
        if (job) Device::Impl::execute(*job);
        return;
    }
    std::unique_lock lock(state_->mutex);
    state_->finishedChanged.wait(lock, [&] { return state_->finished; });
}

std::size_t Device::programsCompiled() const { return impl_->compiled.load(); }

Result<std::shared_ptr<Program>, GpuError> Device::compileProgram(const ProgramSource& source)
{
    ++impl_->compiled;
    if (onDeviceThread()) return compileHere(source);
    Impl::CompileRequest request{&source, std::nullopt};
    std::unique_lock lock(impl_->compileMutex);
    if (impl_->compileStopping)
        return fail(GpuError{GpuError::Kind::unavailable, "the graphics device has stopped"});
    impl_->compileQueue.push_back(&request);
    impl_->compileChanged.notify_all();
    impl_->compileChanged.wait(lock, [&] { return request.result.has_value(); });
    return std::move(*request.result);
}

void Device::release(ObjectKind kind, unsigned name)
{
    if (name == 0) return;
    if (onDeviceThread()) {
        deleteObject(kind, name);
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->garbage.emplace_back(kind, name);
    }
    impl_->wake.notify_one();
}

} // namespace ravelmoss::gpu
