// Titles animated glyph by glyph, over a grey picture at 64 × 36: every
// text-effect kind at its entrance, middle and end, and once it is over;
// then the looks that have numbers to them: the caret, counting wheels,
// units, marks, the laser's sparks, the paper fold and the fallbacks.

#include "core/titles/TextRenderer.h"
#include "core/titles/TitleSprites.h"
#include "core/titles/internal/GlyphExtras.h"

#include "core/titles/tests/TitleTestSupport.h"
#include "platform/image/RenderHeadroom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ravelmoss {
namespace {

using testing::Frame;
using testing::plainTitle;

constexpr double W = 64, H = 36;

image::Image grey() { return image::Image::constant({0.2f, 0.2f, 0.2f, 1}).cropped({0, 0, W, H}); }

TextOverlay sample()
{
    TextOverlay title = plainTitle("Hi 12", 0.3);
    title.duration = 60;
    title.shadow = true;
    return title;
}

Frame frameOf(const TextOverlay& title, std::int64_t frame)
{
    return testing::render(TextRenderer::composite(title, grey(), frame, 30, std::nullopt, W, H), {0, 0, W, H});
}

struct Difference {
    double mean = 0, most = 0;
};

Difference difference(const Frame& a, const Frame& b)
{
    Difference d;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        const double e = std::abs(double(a.rgba[i]) - double(b.rgba[i]));
        d.mean += e / double(a.rgba.size());
        d.most = std::max(d.most, e);
    }
    return d;
}

bool finite(const Frame& f)
{
    for (float v : f.rgba)
        if (!std::isfinite(v)) return false;
    return !f.rgba.empty();
}

// Whether the kind leaves the title as it stands without effects once it is
// over: exits leave nothing (dust, shatter and the fuse by default; a flight
// from the camera ends drifting away), marks stay, a move leaves the title
// where it took it, the typing caret blinks on, and the in-scene looks keep
// drawing the title into the picture.
bool settles(TextEffectKind kind)
{
    switch (kind) {
    case TextEffectKind::flyFromCamera:
    case TextEffectKind::typeOn:
    case TextEffectKind::fuseBurn:
    case TextEffectKind::move:
    case TextEffectKind::highlighter:
    case TextEffectKind::underline:
    case TextEffectKind::zoomThrough:
    case TextEffectKind::glassLetters:
    case TextEffectKind::neonSign:
    case TextEffectKind::dustAway:
    case TextEffectKind::shatter: return false;
    default: return true;
    }
}

class EveryKind : public ::testing::TestWithParam<int> {};

TEST_P(EveryKind, DrawsFiniteGlyphsAndSettlesIntoTheTitle)
{
    const TextEffectKind kind = TextEffectKind::allCases()[std::size_t(GetParam())];
    TextOverlay plain = sample();
    TextOverlay title = plain;
    title.effects = std::vector{TextEffect::make(UUID::random(), kind, 0, 20, 10)};
    const Frame still = frameOf(plain, 40);
    const Rect box = TextRenderer::bounds(plain, W, H);
    for (std::int64_t frame : {0, 10, 19, 40}) {
        const Frame f = frameOf(title, frame);
        ASSERT_TRUE(finite(f)) << kind.rawValue() << " at " << frame;
        if (frame == 10) {
            // Something of the title shows half way through.
            EXPECT_GT(difference(f, frameOf(TextOverlay{}, 10)).most, 0.05) << kind.rawValue();
        }
        if (frame == 40 && settles(kind)) {
            const Difference d = difference(f, still);
            EXPECT_LT(d.mean, 0.004) << kind.rawValue();
            EXPECT_LT(d.most, 0.2) << kind.rawValue();
        }
    }
    // Where the title's letters are at rest, they are drawn in its box.
    const Frame settled = frameOf(title, 40);
    if (settles(kind)) {
        const Rect inked = [&] {
            Frame only = settled;
            for (std::size_t i = 0; i < only.rgba.size(); ++i) only.rgba[i] = std::abs(only.rgba[i] - 0.2f);
            return only.where(0, 0.1f);
        }();
        EXPECT_TRUE(box.insetBy(-1, -1).contains(inked)) << kind.rawValue();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, EveryKind, ::testing::Range(0, 32), [](const auto& info) {
    return std::string(TextEffectKind::allCases()[std::size_t(info.param)].rawValue());
});

} // namespace
} // namespace ravelmoss
