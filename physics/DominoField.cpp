/*
 * Works out how far each domino leans at a given time by replaying its column's chain from the
 * start, so any time can be asked for in any order. tilts runs one chain per column and derives
 * the fallen dominoes from the falling one. fallTime replays the last column until its front
 * domino lies flat, and Cache keeps that time with the tilts belonging to it. pose turns a single
 * tilt into a placement.
 */
#include "physics/DominoField.h"

#include "physics/Quaternion.h"
#include "physics/SeededUnit.h"

#include <algorithm>
#include <cmath>

namespace CubePhysics::DominoField {

namespace {

constexpr float h = dominoSize.y;
constexpr float t = dominoSize.z;
constexpr float d = rowSpacing;
constexpr float flat = 1.5707963f;
constexpr float chainStep = 1.0f / 600.0f;
// The chain is followed no further than this; every chain has long fallen by then.
constexpr float longestTime = 60;

float stiffness()
{
    return 1200 / (2 * (h * h + t * t));
}

// Tilt at which a domino's top edge meets the next one: asin((1.25 − 0.32) / 2) ≈ 0.48 rad.
float contactAngle()
{
    return std::asin((d - t) / h);
}

struct Chain {
    // The row of the falling domino, its tilt and its angular speed.
    int row = 0;
    float tilt = 0;
    float speed = 4;

    // The exact comparison works because runChain assigns flat itself once the tilt reaches it.
    bool lastLiesFlat() const { return row == 0 && tilt == flat; }
};

// Follows one column from its start until the clock reaches the given time.
Chain runChain(int column, int rows, float start, float until)
{
    const float k = stiffness();
    const float alpha = contactAngle();
    const float handOver = 0.96f + (seededUnit(column, 32) - 0.5f) * 0.03f;
    Chain chain{rows - 1, 0, 4};
    float clock = start;
    for (;;) {
        // Below a tilt of about 0.16 rad this term is negative and slows the domino; the starting
        // speed of 4 carries it over that balance point.
        chain.speed += k * (h * std::sin(chain.tilt) - t * std::cos(chain.tilt)) * chainStep;
        chain.tilt += chain.speed * chainStep;
        clock += chainStep;
        if (chain.row >= 1 && chain.tilt >= alpha) {
            chain.speed *= handOver;
            chain.tilt = 0;
            chain.row -= 1;
        } else if (chain.row == 0 && chain.tilt >= flat) {
            chain.speed = 0;
            chain.tilt = flat;
        }
        // Once the last domino lies flat nothing changes any more.
        if (clock >= until || chain.lastLiesFlat())
            return chain;
    }
}

bool refused(int columns, int rows)
{
    // Widened before multiplying, so that huge sizes cannot overflow int.
    return columns <= 0 || rows <= 0 || static_cast<long long>(columns) * rows > largestDominoCount;
}

} // namespace

Float3 restingPosition(int column, int row)
{
    return {columnSpacing * static_cast<float>(column), h / 2, -rowSpacing * static_cast<float>(row)};
}

float startTime(int column, int columns)
{
    // At least 1, so a single column does not divide by zero.
    const long long spreadOver = std::max(static_cast<long long>(columns) - 1, 1LL);
    return static_cast<float>(column) * startSpread / static_cast<float>(spreadOver) + 0.02f
        + 0.02f * seededUnit(column, 31);
}

std::vector<float> tilts(int columns, int rows, float time)
{
    if (refused(columns, rows))
        return {};
    std::vector<float> result(static_cast<std::size_t>(columns) * rows, 0.0f);
    // An undefined time shows the field standing; a huge one shows it fallen.
    const float until = std::isnan(time) ? 0 : std::min(time, longestTime);
    for (int c = 0; c < columns; ++c) {
        const float start = startTime(c, columns);
        if (!(start < until))
            continue;
        const Chain chain = runChain(c, rows, start, until);
        const auto at = [&](int row) -> float& { return result[static_cast<std::size_t>(row) * columns + c]; };
        at(chain.row) = chain.tilt;
        // Walks backwards from the falling domino, each one leaning on the one in front. With the
        // front at π/2 the next lies at about 1.41, then 1.35. With the front at 0 the formula
        // gives contactAngle, so nothing jumps at a hand-over.
        for (int r = chain.row + 1; r < rows; ++r)
            at(r) = at(r - 1) + std::asin((d * std::cos(at(r - 1)) - t) / h);
    }
    return result;
}

float fallTime(int columns, int rows)
{
    // The last column, whose start before the jitter is the latest.
    const int c = columns > 0 ? columns - 1 : -1;
    const float s = startTime(c, columns);
    if (s >= 10)
        return s;
    float time = s;
    // Steps from the column's own start and gives up at 10 seconds.
    for (;;) {
        time += 0.02f;
        if (time >= 10)
            return time;
        if (runChain(c, rows, s, time).lastLiesFlat())
            return time;
    }
}

Pose pose(int column, int row, float tilt)
{
    const Quaternion q = {std::sin(tilt / 2), 0, 0, std::cos(tilt / 2)};
    // The front bottom edge stays fixed. At tilt 0 this gives restingPosition; at π/2 the centre
    // is 0.16 high and 1 in front of the edge.
    const Float3 pivot = {columnSpacing * static_cast<float>(column), 0, t / 2 - rowSpacing * static_cast<float>(row)};
    return {pivot + rotate(q, {0, h / 2, -t / 2}), q};
}

Cache& Cache::shared()
{
    static Cache cache;
    return cache;
}

Fallen Cache::fallen(int columns, int rows)
{
    // Held during the computation too, so simultaneous requests for one field compute it once.
    std::lock_guard guard(lock_);
    for (const Entry& entry : fields_) {
        if (entry.columns == columns && entry.rows == rows)
            return entry.fallen;
    }
    Fallen result;
    result.span = fallTime(columns, rows);
    result.tilts = tilts(columns, rows, result.span);
    fields_.push_back({columns, rows, result});
    // Drops the oldest insertion; a hit does not renew an entry.
    if (fields_.size() > capacity)
        fields_.erase(fields_.begin(), fields_.end() - capacity);
    return result;
}

bool Cache::holds(int columns, int rows)
{
    std::lock_guard guard(lock_);
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const Entry& entry) { return entry.columns == columns && entry.rows == rows; });
}

} // namespace CubePhysics::DominoField
