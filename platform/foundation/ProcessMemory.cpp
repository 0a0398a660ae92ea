#include "platform/foundation/ProcessMemory.h"

#include <malloc.h>

#include <cstdio>
#include <cstring>

namespace ravelmoss::foundation {

ProcessMemory ProcessMemory::now()
{
    ProcessMemory memory;
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return memory;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "VmRSS: %llu kB", &kilobytes) == 1)
            memory.resident = std::size_t(kilobytes) * 1024;
        else if (std::sscanf(line, "VmHWM: %llu kB", &kilobytes) == 1)
            memory.peak = std::size_t(kilobytes) * 1024;
    }
    std::fclose(status);
    return memory;
}

void ProcessMemory::configureHeap()
{
    // Setting the threshold also stops glibc from raising it each time a
    // large block is freed, which is what sends frames into the arenas.
    mallopt(M_MMAP_THRESHOLD, int(separateBlockBytes));
    mallopt(M_ARENA_MAX, arenas);
}

void ProcessMemory::trim()
{
    malloc_trim(0);
}

} // namespace ravelmoss::foundation
