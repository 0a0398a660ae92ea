#include "Ravelmoss/library/IconHelper.h"

#include "Ravelmoss/library/IconDiskCache.h"
#include "Ravelmoss/library/IconRenders.h"

#include "platform/foundation/ProcessMemory.h"
#include "platform/image/PooledMemory.h"

#include <QGuiApplication>
#include <QImage>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unordered_map>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ravelmoss {
namespace {

// The longest one icon may take before its helper is given up for hung.
constexpr int kAnswerPatienceMs = 120'000;

// Set when the program's main has offered to serve as a helper.
std::atomic<bool> programServesAsHelper{false};

} // namespace

int IconHelper::serve(int argc, char* argv[])
{
    if (argc < 2 || std::strcmp(argv[1], argument) != 0) {
        programServesAsHelper = true;
        return -1;
    }
    if (argc < 5)
        return 2;
    // The heap the editor has: a few arenas, large blocks of their own.
    foundation::ProcessMemory::configureHeap();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const double scale = std::atof(argv[4]);
    const IconRenders renders(scale);
    const IconDiskCache disk(argv[2], renders.pixelWidth(), renders.pixelHeight(), scale, argv[3]);
    std::unordered_map<std::string, IconJob::Render> jobs;
    for (IconJob& job : renders.allJobs())
        jobs.emplace(job.key, std::move(job.render));
    std::FILE* answers = ::fdopen(3, "w");
    if (!answers)
        return 2;
    std::string key;
    while (std::getline(std::cin, key)) {
        std::string answer = "?" + key;
        auto found = jobs.find(key);
        if (found != jobs.end())
            answer = renderInto(disk, key, found->second) ? key : "-" + key;
        std::fprintf(answers, "%s\n", answer.c_str());
        std::fflush(answers);
    }
    // Every icon is in place; tearing down the renderers' threads and the
    // device would only cost time.
    std::fflush(nullptr);
    ::_exit(0);
}

bool IconHelper::renderInto(const IconDiskCache& disk, const std::string& key, const IconJob::Render& render)
{
    bool written = false;
    if (std::optional<QImage> icon = render()) {
        disk.write(key, *icon);
        std::error_code status;
        written = std::filesystem::is_regular_file(disk.path(key), status);
    }
    // The next icon starts from what this process held before this one:
    // no intermediates kept for sizes it may never ask for, and the heap's
    // free pages back with the system. A helper whose icons leave less
    // behind reaches its resident bound later, and a heavy icon starts
    // from less.
    image::PooledMemory::releaseIdle();
    malloc_trim(0);
    return written;
}

std::vector<std::string> IconHelper::commandOfThisProgram(const std::filesystem::path& folder,
                                                          const std::string& build, double scale)
{
    std::error_code status;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", status);
    if (!programServesAsHelper || status)
        return {};
    char scaleText[32];
    std::snprintf(scaleText, sizeof scaleText, "%.17g", scale);
    return {program.string(), argument, folder.string(), build, scaleText};
}

IconHelper::IconHelper(std::vector<std::string> command) : command_(std::move(command)) {}

IconHelper::~IconHelper() { close(); }

bool IconHelper::start()
{
    if (command_.empty())
        return false;
    int requestPipe[2], answerPipe[2];
    if (::pipe2(requestPipe, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(answerPipe, O_CLOEXEC) != 0) {
        ::close(requestPipe[0]);
        ::close(requestPipe[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requestPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, answerPipe[1], 3);
    std::vector<char*> argv;
    for (std::string& part : command_)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(requestPipe[0]);
    ::close(answerPipe[1]);
    if (status != 0) {
        ::close(requestPipe[1]);
        ::close(answerPipe[0]);
        return false;
    }
    pid_ = pid;
    requests_ = requestPipe[1];
    answers_ = answerPipe[0];
    buffered_.clear();
    answered_ = 0;
    return true;
}

void IconHelper::close()
{
    if (pid_ <= 0)
        return;
    // The end of its requests ends the helper.
    ::close(requests_);
    ::close(answers_);
    requests_ = answers_ = -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    answered_ = 0;
}

std::size_t IconHelper::residentBytes() const
{
    if (pid_ <= 0)
        return 0;
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid_) + "/status").c_str(), "r");
    if (!status)
        return 0;
    std::size_t kilobytes = 0;
    char text[256];
    while (std::fgets(text, sizeof text, status))
        if (std::sscanf(text, "VmRSS: %zu kB", &kilobytes) == 1)
            break;
    std::fclose(status);
    return kilobytes * 1024;
}

bool IconHelper::readLine(std::string& line)
{
    for (;;) {
        const auto end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            return true;
        }
        pollfd ready{answers_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kAnswerPatienceMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        char chunk[512];
        const ssize_t got = ::read(answers_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        buffered_.append(chunk, std::size_t(got));
    }
}

IconHelper::Outcome IconHelper::render(const std::string& key)
{
    if (pid_ <= 0 && !start())
        return Outcome::unavailable;
    // A helper that has ended must not end us: its pipe's end would raise
    // SIGPIPE on this thread, which stays blocked here.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    const std::string request = key + "\n";
    std::size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t wrote = ::write(requests_, request.data() + sent, request.size() - sent);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            break;
        sent += std::size_t(wrote);
    }
    std::string answer;
    if (sent < request.size() || !readLine(answer)) {
        // Ended or hung while on this icon: the next one gets a new helper.
        ::kill(pid_, SIGKILL);
        close();
        return Outcome::failed;
    }
    ++answered_;
    if (answer == key)
        return Outcome::written;
    if (answer == "?" + key)
        return Outcome::unknown;
    return Outcome::failed;
}

} // namespace ravelmoss
