#pragma once

// Small things the playback benchmarks share. Header-only: every
// bench/*.cpp is its own program.

#include <sys/resource.h>

#include <cstdlib>
#include <string>

namespace ravelmoss::bench {

// Processor time of the whole process (every thread, the software
// renderer's too), in seconds: unlike the wall clock, it hardly depends on
// what else the machine runs. RUSAGE_CHILDREN gives that of the child
// processes waited for, such as a command-line baseline.
inline double processorSeconds(int who = RUSAGE_SELF)
{
    rusage usage{};
    getrusage(who, &usage);
    auto s = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return s(usage.ru_utime) + s(usage.ru_stime);
}

// Runs a shell command with its output thrown away; its exit status.
inline int runQuietly(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace ravelmoss::bench
