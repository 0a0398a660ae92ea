// Titles drawn into the picture: the slam jolt, the scene looks and the
// title behind the subject.

#include "core/titles/TextRenderer.h"

#include "base/Numeric.h"
#include "core/render/CompositingPrimitives.h"
#include "core/titles/TitleSprites.h"
#include "core/titles/internal/TitlePlacement.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::TextRenderer {

namespace {

} // namespace

// Returns the picture shaken by each slam effect that has started, every effect working on the
// previous one's result. Each text unit adds a decaying swing from its own landing time, and the
// sums become one zoom and shift. The result depends only on the arguments, so a second image with
// the same extent gets the same motion.
image::Image slamJolt(const TextOverlay& look, const image::Image& picture, std::int64_t rel, double w, double h)
{
    image::Image result = picture;
    for (const TextEffect* effect : look.effectOrder()) {
        if (effect->kind != TextEffectKind::slam)
            continue;
        double j = effect->value("jolt");
        if (!(j > 0) || effect->start > rel)
            continue;
        std::int64_t n = TitleSprites::unitCount(look, effect->unit(), w, h);
        double L = effect->unitLength(n);
        double d = effect->unitDelay(n);
        // A unit lands 35% into its own animation: with L = 10 and d = 2, unit 3 lands 3.5 + 6 =
        // 9.5 frames after the effect's start.
        double t0 = 0.35 * L;
        double s = effect->id.bytes()[0];
        // Dividing by the root of the count keeps long titles in bounds: four units landing
        // together add up to 2, not 4.
        double k = 1 / std::sqrt(static_cast<double>(std::max<std::int64_t>(n, 1)));
        double X = 0, Y = 0, E = 0;
        for (std::int64_t i = 0; i < n; ++i) {
            double t = static_cast<double>(rel - effect->start) - d * static_cast<double>(i) - t0;
            if (!(t >= 0))
                continue;
            double e = std::exp(-t / 6);
            E += k * e;
            // The vertical swing is strongest on landing, while the sideways one starts at zero.
            // Its factor, between -0.5 and 0.5, is hashed from the unit's index and the effect's
            // id, so it stays the same from frame to frame.
            Y += k * e * std::cos(0.95 * t);
            X += k * e * std::sin(1.2 * t) *
                 (fract(43758.5453 * std::sin(12.9898 * static_cast<double>(i) + 0.137 * s + 469.398)) - 0.5);
        }
        // Skips a swing too faint to see, and also a NaN sum, which fails the comparison.
        if (!(E + std::abs(X) + std::abs(Y) > 0.002))
            continue;
        double z = 1 + 0.12 * j * std::min(E, 1.0);
        Rect extent = result.extent().clipped({0, 0, w, h});
        double cx = extent.midX(), cy = extent.midY();
        AffineTransform jolt = AffineTransform::translation(-cx, -cy)
                                   .then(AffineTransform::scale(z, z))
                                   .then(AffineTransform::translation(cx + 0.05 * h * j * X, cy - 0.05 * h * j * Y));
        if (!jolt.isFinite())
            continue;
        // Stretching the edge pixels outwards first keeps the shift from baring an empty border;
        // the crop restores the extent.
        result = result.clampedToExtent().transformed(jolt).cropped(extent);
    }
    return result;
}

image::Image renderSceneEffects(const TextOverlay& title, const TextOverlay& look, const image::Image& background,
                                std::int64_t frame, std::int64_t frameRate, double w, double h)
{
    TitleAppearance appearance = title.appearance(frame);
    if (!(appearance.opacity > 0) || !(appearance.visibleFraction > 0))
        return background;
    std::vector<const TextEffect*> order = look.effectOrder();
    auto firstOf = [&](TextEffectKind kind) -> const TextEffect* {
        auto found = std::find_if(order.begin(), order.end(), [&](const TextEffect* e) { return e->kind == kind; });
        return found == order.end() ? nullptr : *found;
    };
    // Only one scene look is drawn, with zoom-through before neon and neon before glass, whatever
    // their order in the title.
    if (const TextEffect* zoom = firstOf(TextEffectKind::zoomThrough))
        return renderZoomThrough(look, *zoom, background, frame, appearance, frameRate, w, h);
    if (firstOf(TextEffectKind::neonSign))
        return renderNeonSign(look, background, frame, appearance, frameRate, w, h).value_or(background);
    if (const TextEffect* glass = firstOf(TextEffectKind::glassLetters))
        return renderGlassLetters(look, *glass, background, frame, appearance, frameRate, w, h).value_or(background);
    std::optional<image::Image> drawn = renderOverlay(look, frame, frameRate, w, h);
    if (!drawn)
        return background;
    return drawn->compositedOver(background);
}

image::Image renderInScene(const TextOverlay& title, const image::Image& background, std::int64_t frame,
                           std::int64_t frameRate, const std::optional<image::Image>& subjectMask, double w, double h)
{
    TextOverlay look = effectLook(title);
    std::int64_t rel = frame - title.start;
    // Jolting comes before the title is drawn, so scene looks work on the moved picture.
    image::Image jolted = slamJolt(look, background, rel, w, h);
    image::Image scene = renderSceneEffects(title, look, jolted, frame, frameRate, w, h);
    double level = title.behindSubjectLevel(rel);
    if (!(level > 0) || !subjectMask)
        return scene;
    // The mask needs the picture's own jolt, or the subject's cut-out would slip off the subject.
    image::Image mask = slamJolt(look, *subjectMask, rel, w, h);
    // A partial level dims the mask: at 0.25, white becomes 0.25 and the subject only partly
    // covers the title.
    if (level < 1) {
        image::ColorMatrixVectors v;
        v.r = {level, 0, 0, 0};
        v.g = {0, level, 0, 0};
        v.b = {0, 0, level, 0};
        mask = image::colorMatrix(mask, v);
    }
    // The subject, taken from the picture without the title, stands in front.
    return ravelmoss::blendWithMask(jolted, scene, mask);
}

} // namespace ravelmoss::TextRenderer
