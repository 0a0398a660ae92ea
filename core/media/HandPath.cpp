/*
 * Turns the hands found sample by sample into two tracks that can be followed over time. make()
 * walks the samples once, giving hands to tracks by how near they are to the palm each track last
 * held, then passes both tracks with the break flags to refineTrack(). There the order matters:
 * gaps are filled first so that the later steps see longer runs, pointing is settled next, and
 * tips are smoothed last by smoothTips(), run once in each direction. Nothing is kept between
 * calls.
 */
#include "core/media/HandPath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ravelmoss {
namespace {

using Track = std::vector<std::optional<HandPath::Point>>;

// Palm distance in canvas heights; a track with no last point is 2.0 away
// from every hand.
double distance(const std::optional<HandPath::Point>& last, const HandPath::Point& hand, double aspect)
{
    if (!last)
        return 2.0;
    return std::hypot(aspect * (last->palm.x - hand.palm.x), last->palm.y - hand.palm.y);
}

ravelmoss::Point blend(ravelmoss::Point p, ravelmoss::Point q, double f)
{
    return {p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f};
}

// Fills runs of at most 10 empty entries between two points, never a run
// that starts or ends the track or touches a break.
void fillShortGaps(Track& track, const std::vector<bool>& gaps)
{
    const std::size_t n = track.size();
    std::size_t i = 0;
    while (i < n) {
        if (track[i]) {
            ++i;
            continue;
        }
        std::size_t k = 0;
        // The run stops at a break. A run before a break then ends at an empty entry, and one
        // after it starts behind an empty entry, so the test below fills neither.
        while (i + k < n && !track[i + k] && !(i + k < gaps.size() && gaps[i + k]))
            ++k;
        const std::size_t end = i + k;
        if (i >= 1 && end < n && k >= 1 && k <= 10 && track[i - 1] && track[end]) {
            const HandPath::Point p = *track[i - 1], q = *track[end];
            for (std::size_t m = 0; m < k; ++m) {
                // The fractions leave out both ends: three empty entries get 0.25, 0.5 and 0.75.
                const double f = double(m + 1) / double(k + 1);
                HandPath::Point filled;
                filled.tip = blend(p.tip, q.tip, f);
                filled.knuckle = blend(p.knuckle, q.knuckle, f);
                filled.thumb = blend(p.thumb, q.thumb, f);
                filled.palm = blend(p.palm, q.palm, f);
                filled.reach = p.reach + (q.reach - p.reach) * f;
                filled.pointing = p.pointing && q.pointing;
                track[i + m] = filled;
            }
        }
        // On a break k is 0, and without the step of one the loop would stay there.
        i = std::max(i + 1, i + k);
    }
}

// Calls `visit(from, to)` for each maximal run of entries that hold a point
// whose pointing equals `pointing`.
template <typename Visit>
void forPointingRuns(const Track& track, bool pointing, Visit visit)
{
    std::size_t i = 0;
    while (i < track.size()) {
        if (!track[i] || track[i]->pointing != pointing) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < track.size() && track[j] && track[j]->pointing == pointing)
            ++j;
        visit(i, j);
        i = j;
    }
}

} // namespace

HandPath HandPath::make(const std::vector<std::optional<std::vector<Point>>>& frames, double aspect)
{
    const std::size_t n = frames.size();
    std::array<Track, 2> tracks{Track(n), Track(n)};
    std::array<std::optional<Point>, 2> last;
    std::array<std::size_t, 2> lastSeen{0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        if (!frames[i]) {
            // After a break both tracks are equally far from a hand, so a lone hand goes to track
            // 0 and a pair keeps its listed order.
            last = {std::nullopt, std::nullopt};
            continue;
        }
        const auto& hands = *frames[i];
        std::array<std::optional<std::size_t>, 2> trackOf; // by hand
        if (hands.size() >= 2) {
            // The two pairings are weighed as a whole, so hands listed the other way round keep
            // their tracks. Hands after the second are ignored, and a tie keeps the listed order.
            const double straight = distance(last[0], hands[0], aspect) + distance(last[1], hands[1], aspect);
            const double swapped = distance(last[0], hands[1], aspect) + distance(last[1], hands[0], aspect);
            trackOf = swapped < straight ? std::array<std::optional<std::size_t>, 2>{1, 0}
                                         : std::array<std::optional<std::size_t>, 2>{0, 1};
        } else if (hands.size() == 1) {
            trackOf[0] = distance(last[1], hands[0], aspect) < distance(last[0], hands[0], aspect) ? 1 : 0;
        }
        for (std::size_t h = 0; h < 2; ++h) {
            if (!trackOf[h])
                continue;
            const std::size_t t = *trackOf[h];
            tracks[t][i] = hands[h];
            last[t] = hands[h];
            // A hand last seen at sample 5 is still compared at sample 16, because the check below
            // runs after the matching. The ten empty entries between are just as many as
            // fillShortGaps() fills.
            lastSeen[t] = i;
        }
        // A track that has had nothing for a third of a second starts afresh.
        for (std::size_t t = 0; t < 2; ++t)
            if (i - lastSeen[t] >= 11)
                last[t] = std::nullopt;
    }
    std::vector<bool> gaps(n);
    for (std::size_t i = 0; i < n; ++i)
        gaps[i] = !frames[i];
    HandPath path;
    path.tracks = {refineTrack(std::move(tracks[0]), gaps, aspect), refineTrack(std::move(tracks[1]), gaps, aspect)};
    return path;
}

std::vector<std::optional<HandPath::Point>> HandPath::refineTrack(std::vector<std::optional<Point>> track,
                                                                  const std::vector<bool>& gaps, double aspect)
{
    fillShortGaps(track, gaps);

    // Pointing dropping out for one or two samples inside a pointing stretch.
    forPointingRuns(track, false, [&](std::size_t from, std::size_t to) {
        // The run is maximal, so a neighbour that holds a point is a pointing one. This comes
        // before the removal of flickers: pointing, not pointing, pointing becomes a run of three
        // and stays, where the other order would erase it.
        if (to - from <= 2 && from >= 1 && track[from - 1] && to < track.size() && track[to])
            for (std::size_t i = from; i < to; ++i)
                track[i]->pointing = true;
    });
    // Pointing for one or two samples only is a flicker.
    forPointingRuns(track, true, [&](std::size_t from, std::size_t to) {
        if (to - from <= 2)
            for (std::size_t i = from; i < to; ++i)
                track[i]->pointing = false;
    });

    // Tips smoothed forwards and backwards over each run of points.
    std::size_t i = 0;
    while (i < track.size()) {
        if (!track[i]) {
            ++i;
            continue;
        }
        std::size_t j = i;
        double reach = 0;
        std::vector<ravelmoss::Point> tips;
        while (j < track.size() && track[j]) {
            reach += track[j]->reach;
            tips.push_back(track[j]->tip);
            ++j;
        }
        const double mean = reach / double(j - i);
        // The floor of 0.2 also replaces a mean that isn't a number, and keeps smoothTips() from
        // dividing by zero.
        const double radius = mean > 0.2 ? mean : 0.2;
        const auto forward = smoothTips(tips, aspect, radius);
        std::vector<ravelmoss::Point> reversed(tips.rbegin(), tips.rend());
        // A single pass lags behind the movement. The pass from the other end lags the opposite
        // way, so the average largely cancels the delay.
        auto backward = smoothTips(reversed, aspect, radius);
        std::reverse(backward.begin(), backward.end());
        for (std::size_t k = 0; k < tips.size(); ++k)
            track[i + k]->tip = {(forward[k].x + backward[k].x) * 0.5, (forward[k].y + backward[k].y) * 0.5};
        i = j;
    }
    return track;
}

std::vector<ravelmoss::Point> HandPath::smoothTips(const std::vector<ravelmoss::Point>& points, double aspect,
                                                   double radius)
{
    if (points.size() < 2)
        return points;
    // A canvas without width would divide by zero; such a canvas shows nothing.
    if (!(aspect > 0) || !std::isfinite(aspect))
        aspect = 1;
    std::vector<ravelmoss::Point> out(points.size());
    out[0] = points[0];
    for (std::size_t i = 1; i < points.size(); ++i) {
        // Measured from the smoothed tip, not the last raw one, so a slow drift adds up until it
        // is followed faster.
        const ravelmoss::Point prev = out[i - 1], cur = points[i];
        const double dx = aspect * cur.x - aspect * prev.x;
        const double dy = cur.y - prev.y;
        // With a radius of 0.2, a movement of 0.006 is 0.03 of it: t is 0.5 and w 0.675, halfway
        // between 0.35 and 1.
        const double t = std::clamp((std::hypot(dx, dy) / radius - 0.01) / 0.04, 0.0, 1.0);
        const double w = 0.35 + 0.65 * t * t * (3 - 2 * t);
        out[i] = {(aspect * prev.x + dx * w) / aspect, prev.y + dy * w};
    }
    return out;
}

} // namespace ravelmoss
