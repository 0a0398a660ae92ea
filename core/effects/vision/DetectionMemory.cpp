/*
 * Keeps timed findings per key and answers from them in two ways: remember returns a run of past
 * findings, smoothed a weighted mean. Both take the lock, pass a given finding to store and then
 * read the same track, so the current finding takes part in its own answer. Records lie in the
 * order of storing, which need not be that of time, so the readers compare times themselves.
 */
#include "core/effects/vision/DetectionMemory.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

constexpr double sameTime = 0.000001;

} // namespace

DetectionMemory& DetectionMemory::shared()
{
    static DetectionMemory memory;
    return memory;
}

// The caller must hold lock_; taking it here again would deadlock, as std::mutex is not recursive.
void DetectionMemory::store(const Points& points, const std::string& key, double time)
{
    Track& track = tracks_[key];
    // Without this, a frame rendered twice would count twice in the mean of smoothed.
    std::erase_if(track.records, [&](const Record& r) { return std::abs(r.time - time) < sameTime; });
    track.records.push_back({time, points});
    if (track.records.size() > recordsPerKey)
        track.records.erase(track.records.begin(),
                            track.records.begin() + std::ptrdiff_t(track.records.size() - recordsPerKey));
    track.lastStored = ++stores_;
    // The track just stored into has the highest count, so it is never the one dropped. Reading
    // alone does not renew a track.
    if (tracks_.size() > mostKeys) {
        auto stalest = std::min_element(tracks_.begin(), tracks_.end(), [](const auto& a, const auto& b) {
            return a.second.lastStored < b.second.lastStored;
        });
        tracks_.erase(stalest);
    }
}

std::vector<DetectionMemory::Points> DetectionMemory::remember(const std::optional<Points>& points,
                                                               const std::string& key, double time,
                                                               double window, double gap)
{
    std::lock_guard guard(lock_);
    if (points)
        store(*points, key, time);
    // Looks up with find, since operator[] would add an empty track for an unknown key.
    const auto found = tracks_.find(key);
    if (found == tracks_.end())
        return {};
    std::vector<const Record*> near;
    for (const Record& r : found->second.records)
        if (r.time <= time + sameTime && time - r.time <= window)
            near.push_back(&r);
    std::stable_sort(near.begin(), near.end(), [](const Record* a, const Record* b) { return a->time < b->time; });
    if (near.empty() || time - near.back()->time > gap)
        return {};
    // Walks back from the newest until a step exceeds gap. With gap 0.2 and findings at 1.0, 1.5,
    // 1.6 and 1.7, the run starts at 1.5.
    std::size_t start = near.size() - 1;
    while (start > 0 && near[start]->time - near[start - 1]->time <= gap)
        --start;
    std::vector<Points> run;
    for (std::size_t i = start; i < near.size(); ++i)
        run.push_back(near[i]->points);
    return run;
}

std::optional<DetectionMemory::Points> DetectionMemory::smoothed(const std::optional<Points>& points,
                                                                 const std::string& key, double time,
                                                                 double window)
{
    std::lock_guard guard(lock_);
    if (points)
        store(*points, key, time);
    const auto found = tracks_.find(key);
    const std::vector<Record> none;
    const std::vector<Record>& records = found == tracks_.end() ? none : found->second.records;

    std::optional<Points> reference = points;
    if (!reference) {
        const Record* latest = nullptr;
        for (const Record& r : records)
            if (r.time < time && time - r.time <= window && (!latest || r.time > latest->time))
                latest = &r;
        if (!latest)
            return std::nullopt;
        reference = latest->points;
    }
    // A reference without centre or size has nothing to gather around.
    if (reference->size() < 2 || !(*reference)[0] || !(*reference)[1])
        return std::nullopt;
    const Point centre = *(*reference)[0];
    // The larger side counts: a size of 0.2 × 0.4 gathers centres less than 0.6 away, which keeps
    // other subjects further off out of the mean.
    const double reach = 1.5 * std::max((*reference)[1]->x, (*reference)[1]->y);

    std::vector<std::pair<double, const Points*>> candidates;
    for (const Record& r : records) {
        if (!(r.time <= time + sameTime && time - r.time <= window) || r.points.empty() || !r.points[0])
            continue;
        if (std::hypot(r.points[0]->x - centre.x, r.points[0]->y - centre.y) >= reach)
            continue;
        // The weight is 1 at age 0, about 0.37 at a third of the window and 0.05 at its end.
        candidates.emplace_back(std::exp(-(time - r.time) / (window / 3)), &r.points);
    }
    // A reference of size zero has reach 0, which refuses even its own record; given points then
    // return unsmoothed.
    if (candidates.empty())
        return points;
    // Each slot is averaged only over findings that have it, so a part missing now is filled from
    // earlier ones. Values 10 and 20 with weights 1 and 0.37 give 12.7.
    Points result(reference->size());
    for (std::size_t k = 0; k < reference->size(); ++k) {
        double sx = 0, sy = 0, sw = 0;
        for (const auto& [weight, slots] : candidates)
            if (k < slots->size() && (*slots)[k]) {
                sx += weight * (*slots)[k]->x;
                sy += weight * (*slots)[k]->y;
                sw += weight;
            }
        if (sw > 0)
            result[k] = Point{sx / sw, sy / sw};
    }
    return result;
}

} // namespace ravelmoss
