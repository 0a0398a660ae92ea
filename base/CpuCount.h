#pragma once

namespace ravelmoss {

// Cores this process may run on: the calling thread's affinity mask when
// the system tells it (taskset, containers and CI runners narrow it), else
// the machine's hardware threads; at least 1. Every pool and budget sizes
// itself from this, never from the machine's core count alone.
int usableCores();

} // namespace ravelmoss
