#include "base/CpuCount.h"

#include <algorithm>
#include <cerrno>
#include <sched.h>
#include <thread>

namespace ravelmoss {

namespace {

// Cores in the calling thread's affinity mask, or 0 when it can't be read.
// A machine with more CPUs than a default cpu_set_t holds answers EINVAL to
// a small set, so the set grows until the kernel's mask fits.
int affinityCores()
{
    for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (!set)
            return 0;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        const bool tooSmall = result != 0 && errno == EINVAL;
        CPU_FREE(set);
        if (!tooSmall)
            return count;
    }
    return 0;
}

} // namespace

int usableCores()
{
    if (const int cores = affinityCores(); cores > 0)
        return cores;
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

} // namespace ravelmoss
