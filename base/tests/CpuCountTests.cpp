#include "base/CpuCount.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>
#include <vector>

namespace ravelmoss {
namespace cpuCountTests {
namespace {

// CPUs the calling thread may run on now, lowest first.
std::vector<int> allowedCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    return cpus;
}

TEST(CpuCount, FollowsTheAffinityMaskNotTheMachine)
{
    const std::vector<int> cpus = allowedCpus();
    ASSERT_FALSE(cpus.empty());
    for (const int wanted : {1, 2, 3}) {
        if (int(cpus.size()) < wanted)
            continue;
        // A thread of its own, so the narrowed mask leaves the test runner alone.
        int counted = 0;
        bool narrowed = false;
        std::thread([&] {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < wanted; ++i)
                CPU_SET(cpus[i], &set);
            narrowed = sched_setaffinity(0, sizeof set, &set) == 0;
            counted = usableCores();
        }).join();
        ASSERT_TRUE(narrowed) << wanted;
        EXPECT_EQ(counted, wanted);
    }
    EXPECT_EQ(usableCores(), int(cpus.size()));
}

} // namespace
} // namespace cpuCountTests
} // namespace ravelmoss
