#pragma once

// Shared pieces of the particle and cinema look tests: the test picture, an
// effect with some values set, and one render through the effect renderer.

#include "EffectTestSupport.h"

#include "core/effects/EffectRenderer.h"
#include "core/effects/vision/HandPose.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace ravelmoss::testing {

// Soft colour gradients with hard-edged squares and a bright spot; `peak` is
// the spot's value (above 1 in an HLG frame).
inline image::Image gradientPicture(float peak)
{
    return picture(64, 36, [peak](int x, int y) -> RGBA {
        if (x >= 40 && x < 46 && y >= 20 && y < 26)
            return {peak, peak, peak, 1};
        const bool square = ((x / 8) + (y / 8)) % 2 == 0;
        const float r = 0.1f + 0.6f * float(x) / 63, g = 0.15f + 0.5f * float(y) / 35, b = square ? 0.7f : 0.2f;
        return {r, g, b, 1};
    });
}

inline Effect effectOf(EffectKind::Value kind, const std::map<std::string, double>& values = {},
                       const UUID& id = UUID())
{
    Effect e = Effect::make(id, kind);
    for (const auto& [k, v] : values)
        e.parameters[k] = v;
    return e;
}

// A hand pointing up at the middle of whatever picture it is shown, for the
// kinds that follow a fingertip.
class HandInTheMiddle final : public HandPoseFinder {
public:
    std::vector<HandJoints> detectHands(const image::Image& picture) const override
    {
        if (picture.isEmpty() || picture.extent().isInfinite())
            return {};
        const Rect e = picture.extent().rect();
        const double s = e.height / 36;
        HandJoints j;
        j.wrist = Point{e.midX(), e.midY() - 12 * s};
        j.indexKnuckle = Point{e.midX(), e.midY() - 6 * s};
        j.indexTip = Point{e.midX(), e.midY()};
        return {j};
    }
};

inline image::Image draw(const Effect& effect, const image::Image& input, double time = 0.5,
                         std::optional<image::Image> matte = std::nullopt, Rect rect = {0, 0, 64, 36})
{
    EffectRenderer::Request r;
    r.image = input;
    r.rect = rect;
    r.height = rect.height;
    r.time = time;
    r.matte = std::move(matte);
    r.handFinder = std::make_shared<HandInTheMiddle>();
    return EffectRenderer::render(effect, r).cropped(r.rect);
}

} // namespace ravelmoss::testing
