#pragma once

// Runs the rest of a benchmark on the first `cores` of the processors this
// process may use, so that a caller's `taskset` (keeping off cores another
// job holds) still holds, and tells the software renderer to use as many
// threads. Call it before anything starts a thread or the GPU device.
// Header-only: every bench/*.cpp is its own program.

#include <sched.h>

#include <cstdlib>
#include <string>

namespace ravelmoss::bench {

// The number of processors taken: fewer than asked when fewer may be used.
inline int pinToFirstCores(int cores)
{
    cpu_set_t allowed, set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) {
        CPU_ZERO(&allowed);
        for (int c = 0; c < CPU_SETSIZE; ++c)
            CPU_SET(c, &allowed);
    }
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < cores; ++c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            ++taken;
        }
    sched_setaffinity(0, sizeof(set), &set);
    setenv("LP_NUM_THREADS", std::to_string(taken).c_str(), 1);
    return taken;
}

// Runs the calling thread alone on the last of the processors the process
// may use (a busy loop standing for another program on one of its cores).
inline void pinToLastCore()
{
    cpu_set_t allowed, set;
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    CPU_ZERO(&set);
    for (int c = CPU_SETSIZE - 1; c >= 0; --c)
        if (CPU_ISSET(c, &allowed)) {
            CPU_SET(c, &set);
            break;
        }
    sched_setaffinity(0, sizeof(set), &set);
}

} // namespace ravelmoss::bench
