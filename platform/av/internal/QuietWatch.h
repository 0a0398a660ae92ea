#pragma once

// What the quiet watch of PooledMemory::releaseWhenQuiet has done, for the
// tests that check it sleeps while nothing changes. Internal to platform/av.

#include <cstdint>

namespace ravelmoss::av {

// Every time a watch has woken to look at the pools, in this process.
std::uint64_t quietWatchPasses();

} // namespace ravelmoss::av
