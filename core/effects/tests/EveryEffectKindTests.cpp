// Every effect kind over an opaque picture at a portrait size in standard
// range and an odd size in HLG (the looks' own tests use 64 × 36): every
// pixel opaque, every value finite, and the same frame when drawn twice. One
// test per category of the catalogue, so that a kind added to the catalogue
// is drawn here without being listed, and the categories run side by side.

#include "ParticleTestSupport.h"

#include "platform/image/RenderHeadroom.h"

#include <cctype>
#include <sstream>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::everyeffect {
namespace everyEffectKindTests {
namespace {

using namespace ravelmoss::testing;
// Named here: through the directive alone, a unit that includes the drawing
// layer before this file would find its namespace ravelmoss::draw as well.
using ravelmoss::testing::draw;

class EveryEffectKind : public ::testing::TestWithParam<EffectKind::Category> {};

// Gradients in every channel with a hard-edged square and a bright spot.
image::Image sizedPicture(int w, int h, float peak)
{
    return picture(w, h, [=](int x, int y) -> RGBA {
        if (x > w / 2 && x < w / 2 + 4 && y > h / 2 && y < h / 2 + 4)
            return {peak, peak, peak, 1};
        const bool square = x > w / 4 && x < w / 2 && y > h / 4 && y < h / 2;
        return {0.1f + 0.6f * float(x) / float(w - 1), 0.15f + 0.5f * float(y) / float(h - 1), square ? 0.7f : 0.2f,
                1};
    });
}

std::string badPixels(const Frame& f)
{
    int count = 0;
    std::ostringstream first;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const RGBA c = f.at(x, y);
            const bool finite = std::all_of(c.begin(), c.end(), [](float v) { return std::isfinite(v); });
            if ((!finite || !(c[3] > 0.998f)) && count++ < 3)
                first << " (" << x << ", " << y << ") = " << c[0] << " " << c[1] << " " << c[2] << " " << c[3] << ";";
        }
    return count ? std::to_string(count) + " pixels not finite or not opaque, as" + first.str() : std::string();
}

TEST_P(EveryEffectKind, isOpaqueFiniteAndRepeatableAtAPortraitAndAnOddSize)
{
    struct Case {
        const char* name;
        int w, h;
        double headroom;
        float peak;
    };
    for (const Case& c : {Case{"SDR 36x64", 36, 64, 1.0, 1.0f}, Case{"HLG 33x17", 33, 17, 2.0, 2.5f}}) {
        image::RenderHeadroomScope headroom(c.headroom);
        const Rect rect{0, 0, double(c.w), double(c.h)};
        const image::Image input = sizedPicture(c.w, c.h, c.peak);
        for (EffectKind kind : EffectKind::allCases()) {
            if (kind.category() != GetParam())
                continue;
            SCOPED_TRACE(std::string(kind.rawValue()) + " " + c.name);
            const Effect effect = effectOf(kind);
            const Frame f = render(draw(effect, input, 0.5, std::nullopt, rect), rect);
            ASSERT_EQ(f.width, c.w);
            EXPECT_EQ(badPixels(f), "");
            // Drawn again at the small size only: it is what the second
            // drawing would find wrong at any size, at a third of the cost.
            if (c.w == 33) {
                const Frame again = render(draw(effect, input, 0.5, std::nullopt, rect), rect);
                EXPECT_EQ(largestDifference(f, again), 0.0f) << "drew differently the second time";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Categories, EveryEffectKind, ::testing::ValuesIn(EffectKind::Category::allCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : info.param.rawValue())
                                 if (std::isalnum(static_cast<unsigned char>(ch)))
                                     name += ch;
                             return name;
                         });

} // namespace
} // namespace everyEffectKindTests
} // namespace ravelmoss::everyeffect
