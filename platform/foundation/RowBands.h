#pragma once

// Work on a picture's rows shared out across the processor's cores: the
// CPU-made frames (an HDR clip in a standard-range movie, a wipe, a slide,
// a dissolve) each split their rows into bands, one per core.

#include <functional>

namespace ravelmoss::foundation::RowBands {

// Runs work(first, end) over [0, count) in bands of at least `least`, at
// most one band per core, the caller's thread taking the first, and
// returns when all are done. Any thread; bands run on a pool of their own.
void share(int count, int least, const std::function<void(int first, int end)>& work);

} // namespace ravelmoss::foundation::RowBands
