/*
 * Lights a haze with three swinging coloured beams from above the picture, with the people's matte
 * given to the same kernel. The haze density is made at quarter size, stirred by a per-layer wake
 * when there is a matte, and stretched back over the rectangle. beamColours and beamAngles depend
 * on their arguments alone; the wake is what carries over between frames. If the density or the
 * final kernel yields nothing, the picture is returned unchanged.
 */
#include "core/effects/particles/StageSmoke.h"

#include "base/Numeric.h"
#include "core/effects/GroundFog.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/Air.h"
#include "core/effects/particles/ParticleState.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ravelmoss::StageSmoke {

using image::Image;
using image::Vec4;

namespace {

constexpr std::array<std::array<double, 3>, 3> baseColours{{{1.0, 0.2, 0.65}, {0.25, 0.45, 1.0}, {1.0, 0.6, 0.15}}};

} // namespace

// Turns each base colour about the grey axis, with colour counted in whole turns. At 1/3 the
// channels just change places: (1, 0.2, 0.65) becomes (0.65, 1, 0.2), then 1.4 times that. Other
// turns can push a channel below zero, hence the clamp.
std::array<std::array<double, 3>, 3> beamColours(double colour)
{
    const double theta = 2 * std::numbers::pi * colour, c = std::cos(theta), s = std::sin(theta) / std::sqrt(3.0);
    const double g = (1 - c) / 3;
    const double m[3][3] = {{c + g, g - s, g + s}, {g + s, c + g, g - s}, {g - s, g + s, c + g}};
    std::array<std::array<double, 3>, 3> out{};
    for (std::size_t k = 0; k < 3; ++k)
        for (std::size_t row = 0; row < 3; ++row) {
            double v = 0;
            for (std::size_t col = 0; col < 3; ++col)
                v += m[row][col] * baseColours[k][col];
            out[k][row] = 1.4 * std::max(0.0, v);
        }
    return out;
}

// Radians from straight down. The beams fan out by 0.35 and swing by 0.4, each with its own phase
// and speed so they do not move in unison.
std::array<double, 3> beamAngles(double time)
{
    std::array<double, 3> angles{};
    for (int k = 0; k < 3; ++k)
        angles[std::size_t(k)] = 0.35 * (k - 1) + 0.4 * std::sin(2.1 * k + (0.35 + 0.12 * k) * time);
    return angles;
}

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double time, double smoke,
             double colour, const UUID& layer)
{
    if (!(smoke > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty() || !std::isfinite(time))
        return picture;
    const double W = rect.width, H = rect.height;
    const double qW = std::round(W * 0.25), qH = std::round(H * 0.25);
    // Sides under 2 px round to zero here, and the stretch back divides by these sizes.
    if (qW < 1 || qH < 1)
        return picture;
    const Rect quarter{0, 0, qW, qH};

    std::optional<Image> wake;
    if (matte) {
        // The air grid is 20 units tall and as wide as the aspect ratio asks, so its units stay
        // square.
        const float wide = float(W / H) * 20;
        const Air air = Air::make(*matte, rect, wide, 20);
        wake = wakeValue(layer, Wake::Look::stageSmoke)->update(air, time, quarter);
    }
    HazeLook look;
    look.fog = false;
    look.height = 1.0;
    look.scale = 0.55;
    look.drift = 0.008;
    look.seed = 3.0;
    look.time = time;
    const auto density = applyHazeDensity(look, wake, quarter);
    if (!density)
        return picture;

    const auto colours = beamColours(colour);
    const auto angles = beamAngles(time);
    std::array<Vec4, 3> beams{}, tints{};
    for (std::size_t k = 0; k < 3; ++k) {
        // The lamps hang at 20, 50 and 80 percent of the width, 8 percent above the top edge; y
        // grows upwards, so the negative cosine aims down.
        const double sx = rect.minX() + W * (0.2 + 0.3 * double(k)), sy = rect.maxY() + 0.08 * H;
        beams[k] = Vec4{finiteFloat(sx), finiteFloat(sy), finiteFloat(std::sin(angles[k])), finiteFloat(-std::cos(angles[k]))};
        tints[k] = Vec4{finiteFloat(colours[k][0]), finiteFloat(colours[k][1]), finiteFloat(colours[k][2]), 0};
    }

    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    // Blurring at quarter size makes 0.003 H act as 0.012 H once enlarged. Clamping first keeps
    // the matte from fading at the borders.
    const Image soft = effectBodies::gaussianBlurred(person.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                                     0.003 * H)
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);
    // The factor is W / qW rather than 4 because qW was rounded: a width of 1001 gives 250 and
    // needs 4.004 to cover the rectangle.
    const Image haze = density->transformed(AffineTransform::scale(W / qW, H / qH)
                                                .then(AffineTransform::translation(rect.x, rect.y)))
                           .cropped(rect);
    const Rect extent = picture.extent().isInfinite() ? rect : picture.extent().rect();
    const float most = image::renderHeadroom() > 1 ? 1000.0f : 1.0f;
    const auto out = stageSceneKernel.apply(extent,
                                            {picture, person, soft, haze, beams[0], beams[1], beams[2], tints[0],
                                             tints[1], tints[2], Vec4{finiteFloat(smoke), finiteFloat(extent.height), most, 0}},
                                            [](int, const Rect& r) { return r; });
    if (!out)
        return picture;
    return out->cropped(rect);
}

} // namespace ravelmoss::StageSmoke
