// The whole-title look of a title at a timeline frame: its opacity and
// rotation, its moves, a whole-title fly from the camera, its entrance and
// exit effects, and the fades with their animations.

#include "core/model/TextOverlay.h"
#include "core/model/TitleAppearance.h"

#include "core/model/FrameMath.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss {
namespace {

using K = TextEffectKind;

// How far the slides travel: a fraction of the frame's width or height.
constexpr double slideDistance = 0.08;

// A back ease-out: passes 1 before it settles.
double backEaseOut(double p)
{
    const double q = p - 1;
    return 1 + 2.70158 * q * q * q + 1.70158 * q * q;
}

bool takesTitleOut(const TextEffect& effect)
{
    return effect.kind == K::zoomThrough || (effect.kind.revealsText() && effect.value("out") > 0);
}

struct Look {
    double opacity;
    double dx;
    double dy;
    double scale;
    double visibleFraction;
};

// The entrance (`entering`) or exit animation at progress p (< 1).
void animate(Look& look, TitleAnimation animation, double p, bool entering)
{
    const double r = (1 - p) * (1 - p) * (1 - p);
    // The entrance comes from the side the exit goes to.
    const double toward = entering ? 1 : -1;
    switch (animation) {
    case TitleAnimation::fade:
        look.opacity *= p;
        break;
    case TitleAnimation::slideUp:
        look.dy += toward * slideDistance * r;
        look.opacity *= p;
        break;
    case TitleAnimation::slideDown:
        look.dy -= toward * slideDistance * r;
        look.opacity *= p;
        break;
    case TitleAnimation::slideLeft:
        look.dx += toward * slideDistance * r;
        look.opacity *= p;
        break;
    case TitleAnimation::slideRight:
        look.dx -= toward * slideDistance * r;
        look.opacity *= p;
        break;
    case TitleAnimation::pop:
        look.scale *= 0.6 + 0.4 * backEaseOut(p);
        look.opacity *= std::min(3 * p, 1.0);
        break;
    case TitleAnimation::typewriter:
        look.visibleFraction = entering ? p : std::min(look.visibleFraction, p);
        break;
    }
}

double clampedProgress(double p)
{
    p = std::min(p, 1.0);
    return p < 0 ? 0 : p;
}

double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

} // namespace

TitleAppearance TextOverlay::appearance(std::int64_t frame) const
{
    const std::int64_t t = subtractFrames(frame, start);
    const double tf = static_cast<double>(frame) - static_cast<double>(start);
    const std::vector<const TextEffect*> byStart = effectOrder();

    double o = opacity.value_or(1);
    const auto [moveX, moveY] = moveOffset(t);
    Look look{0, moveX, moveY, 1, 1};
    double zoomBlur = 0;

    // A fly from the camera that carries the whole title.
    for (const TextEffect* effectPointer : byStart) {
        const TextEffect& effect = *effectPointer;
        if (effect.start > t || effect.kind != K::flyFromCamera || effect.unit() != TitleUnit::title)
            continue;
        const double E = static_cast<double>(std::min(effect.entrance, effect.duration));
        const double T = static_cast<double>(effect.duration);
        const double x = tf - static_cast<double>(effect.start);
        const double startSize = effect.value("start");
        const double drift = effect.value("drift");
        auto z = [&](double y) { return flightDepth(y, E, T, startSize, drift); };
        look.scale *= 1 / z(std::min(x, T - 1));
        if (x < E) {
            o *= std::min((x + 1) / std::max(0.15 * E, 1.0), 1.0);
            zoomBlur = std::max(zoomBlur, 1 - z(x) / z(x + 0.5));
        }
    }

    // Hidden before the first entrance effect, gone after an exit.
    const std::optional<std::int64_t> firstEntrance = firstEntranceStart();
    look.opacity = firstEntrance && t < *firstEntrance ? 0 : o;
    for (const TextEffect* effect : byStart) {
        if (takesTitleOut(*effect) && t >= effect->end())
            look.opacity = 0;
    }

    // A title with an entrance effect is brought in by it, not by its fade.
    if (fadeIn >= 1 && !firstEntrance) {
        const double p = clampedProgress((tf + 1) / (static_cast<double>(fadeIn) + 1));
        if (p < 1)
            animate(look, animationIn.value_or(TitleAnimation::fade), p, true);
    }
    if (fadeOut >= 1) {
        const double left = static_cast<double>(start) + static_cast<double>(duration) - static_cast<double>(frame);
        const double p = clampedProgress(left / (static_cast<double>(fadeOut) + 1));
        if (p < 1)
            animate(look, animationOut.value_or(TitleAnimation::fade), p, false);
    }

    // Absurd stored values (an opacity or rotation near the double range)
    // give the neutral value rather than a NaN in the picture.
    const TitleAppearance neutral = TitleAppearance::identity();
    return {finiteOr(look.opacity, neutral.opacity),
            finiteOr(look.dx, neutral.offsetX),
            finiteOr(look.dy, neutral.offsetY),
            finiteOr(look.scale, neutral.scale),
            finiteOr(rotation.value_or(0), neutral.rotation),
            finiteOr(zoomBlur, neutral.zoomBlur),
            finiteOr(look.visibleFraction, neutral.visibleFraction)};
}

double TextOverlay::opacityAt(std::int64_t frame) const
{
    return appearance(frame).opacity;
}

} // namespace ravelmoss
