/*
 * Answers how loud a span is at a given time and where its low bands jump, from level frames 1/20
 * s apart, and hashes requests for use as table keys. level() blends the means of two neighbouring
 * frames, while beat() looks for peaks in flux(). Both turn time into an index with frameIndex(),
 * and the helpers read an index outside the list as silence, so neither method checks the upper
 * bound itself.
 */
#include "core/media/HeardSound.h"

#include "base/Hash.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ravelmoss {

bool HeardSound::Request::isFinite() const
{
    if (!std::isfinite(seconds))
        return false;
    for (const Part& part : parts)
        if (!std::isfinite(part.source.lower) || !std::isfinite(part.source.upper) || !std::isfinite(part.at) ||
            !std::isfinite(part.rate))
            return false;
    return true;
}

namespace {

double meanOf(const std::vector<std::vector<float>>& levels, std::int64_t i)
{
    if (i < 0 || i >= static_cast<std::int64_t>(levels.size()))
        return 0;
    const auto& frame = levels[static_cast<std::size_t>(i)];
    if (frame.empty())
        return 0;
    float sum = 0;
    for (float v : frame)
        sum += v;
    return sum / static_cast<float>(frame.size());
}

// The mean positive rise of the ten lowest bands from frame j − 1 to j.
double flux(const std::vector<std::vector<float>>& levels, std::int64_t j)
{
    if (j < 1 || j >= static_cast<std::int64_t>(levels.size()))
        return 0;
    const auto& now = levels[static_cast<std::size_t>(j)];
    const auto& before = levels[static_cast<std::size_t>(j - 1)];
    if (now.size() < 10 || before.size() < 10)
        return 0;
    double sum = 0;
    for (std::size_t b = 0; b < 10; ++b)
        sum += std::max(now[b] - before[b], 0.0f);
    return sum / 10;
}

// Frame indices far beyond any list (or not numbers) read as "no frame".
std::int64_t frameIndex(double x)
{
    // The halved minimum leaves room for callers to add 1 or subtract 20 without overflow.
    if (!(x > -1e15 && x < 1e15))
        return std::numeric_limits<std::int64_t>::min() / 2;
    return static_cast<std::int64_t>(x);
}

} // namespace

float HeardSound::level(double t) const
{
    if (!std::isfinite(t))
        return 0;
    const double x = t * levelsPerSecond;
    // Floor, not truncation, so that -0.025 s lies halfway between silence and frame 0.
    const double whole = std::floor(x);
    const std::int64_t i = frameIndex(whole);
    const float a = static_cast<float>(meanOf(levels, i));
    const float b = static_cast<float>(meanOf(levels, i + 1));
    const float f = static_cast<float>(x - whole);
    return std::min(((1 - f) * a + f * b) * 2.2f, 1.0f);
}

std::vector<HeardSound::Beat> HeardSound::beat(double t, double sensitivity) const
{
    std::vector<Beat> beats;
    if (!std::isfinite(t) || levels.empty())
        return beats;
    const std::int64_t n = frameIndex(std::trunc(t * levelsPerSecond));
    if (n < 0 && n < -21)
        return beats;
    const double m = 2.6 - 1.6 * sensitivity;
    for (std::int64_t k = std::max<std::int64_t>(n - 20, 1); k <= std::max<std::int64_t>(n, 1); ++k) {
        const double c = flux(levels, k);
        if (!(c > flux(levels, k - 1)))
            continue;
        // Frame n is accepted without looking ahead, so a beat shows at once; a stronger rise in
        // the next frame can displace it in a later call.
        if (!(k == n || c >= flux(levels, k + 1)))
            continue;
        double mean = 0;
        // Frame k is left out, so a beat doesn't raise its own threshold. Frames before the start
        // add 0 but still count in the division by 20.
        for (std::int64_t j = k - 1; j >= k - 20; --j)
            mean += flux(levels, j);
        mean /= 20;
        // At sensitivity 0.5 m is 1.8, so over a mean of 0.05 a rise must pass 0.105.
        if (!(c > m * mean + 0.015))
            continue;
        // Beats two frames apart (0.1 s) are too close, three frames (0.15 s) pass; the earlier
        // beat stays even when it is the weaker.
        if (!beats.empty() && double(k) / levelsPerSecond - beats.back().time < 0.12)
            continue;
        beats.push_back({double(k) / levelsPerSecond, std::min(c * 6 + 0.45, 1.0)});
    }
    return beats;
}

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::HeardSound::Request>::operator()(
    const ravelmoss::HeardSound::Request& request) const noexcept
{
    using ravelmoss::hashCombine;
    using ravelmoss::hashDouble;
    std::size_t seed = request.parts.size();
    // Parts are mixed in by order, as equality compares them.
    for (const auto& part : request.parts) {
        hashCombine(seed, std::hash<ravelmoss::UUID>{}(part.mediaID));
        hashCombine(seed, hashDouble(part.source.lower));
        hashCombine(seed, hashDouble(part.source.upper));
        hashCombine(seed, hashDouble(part.at));
        hashCombine(seed, hashDouble(part.rate));
    }
    hashCombine(seed, hashDouble(request.seconds));
    hashCombine(seed, request.wantsWords ? 1 : 0);
    return seed;
}
