#pragma once

#include <cstddef>

namespace ravelmoss::foundation {

// The process's memory as the system sees it, and how its heap gives memory
// back. Frames, textures and decoded pictures are megabytes each and are made
// on many threads; with the allocator's defaults each thread's arena keeps
// what it freed and the threshold above which a block is mapped on its own
// grows with the largest block ever freed, so after a few frames every
// picture comes from arenas that never shrink.
struct ProcessMemory {
    // Resident bytes now, and the most this process has had resident.
    std::size_t resident = 0;
    std::size_t peak = 0;

    // Any thread; zeros where the system does not say.
    static ProcessMemory now();

    // Sets the heap up for a media program: a few arenas, and blocks of a
    // picture's size mapped on their own so that freeing one returns it to
    // the system. First thing in main, before any thread starts.
    static void configureHeap();

    // Hands the free pages of every arena back to the system. Any thread;
    // after a burst of work ends (an export, a closed project).
    static void trim();

    // The size from which a block is mapped on its own.
    static constexpr std::size_t separateBlockBytes = std::size_t(1) << 20;
    static constexpr int arenas = 4;
};

} // namespace ravelmoss::foundation
