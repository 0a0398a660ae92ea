/*
 * Splits a range of rows into bands, runs the first on the calling thread and the others on a
 * shared pool, and blocks until they finish.
 */
#include "platform/foundation/RowBands.h"

#include "platform/foundation/MediaBudget.h"
#include "platform/foundation/WorkPool.h"

#include <algorithm>
#include <latch>

namespace ravelmoss::foundation::RowBands {

namespace {

WorkPool& bandPool()
{
    // Never destroyed: a band may still be finishing as the process ends.
    static auto* pool = new WorkPool("RowBands", std::max(1, MediaBudget::shared().cores - 1), false);
    return *pool;
}

} // namespace

void share(int count, int least, const std::function<void(int first, int end)>& work)
{
    const int bands = std::clamp(count / std::max(least, 1), 1, MediaBudget::shared().cores);
    if (bands == 1) return work(0, count);
    std::latch finished(bands - 1);
    for (int b = 1; b < bands; ++b)
        bandPool().async([&work, &finished, b, bands, count] {
            // Neighbouring bands compute the same boundary, so rounding leaves no gap: 10 rows in
            // 3 bands give [0, 3), [3, 6) and [6, 10).
            work(b * count / bands, (b + 1) * count / bands);
            finished.count_down();
        });
    work(0, count / bands);
    // The jobs refer to this frame's latch, so it must outlive them.
    finished.wait();
}

} // namespace ravelmoss::foundation::RowBands
