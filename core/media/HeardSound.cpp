#include "core/media/HeardSound.h"

#include "base/Hash.h"

#include <cmath>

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

} // namespace ravelmoss

std::size_t std::hash<ravelmoss::HeardSound::Request>::operator()(
    const ravelmoss::HeardSound::Request& request) const noexcept
{
    using ravelmoss::hashCombine;
    using ravelmoss::hashDouble;
    std::size_t seed = request.parts.size();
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
