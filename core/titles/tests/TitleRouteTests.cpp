#include "core/titles/TitleRoute.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace ravelmoss {
namespace titleRouteTests {
namespace {

// Titles are drawn into the scene for five kinds and as particles for three;
// every other kind animates laid-out glyphs.
TEST(TitleRoute, SendsEachKindItsWay)
{
    const std::set<std::string_view> inScene{"slam", "glassLetters", "zoomThrough", "neonSign", "behindSubject"};
    const std::set<std::string_view> particles{"dustAway", "shatter", "sandPour"};
    int seen[3] = {0, 0, 0};
    for (TextEffectKind kind : TextEffectKind::allCases()) {
        TitleRoute expected = inScene.contains(kind.rawValue()) ? TitleRoute::inScene
            : particles.contains(kind.rawValue())               ? TitleRoute::particles
                                                                : TitleRoute::glyphs;
        EXPECT_EQ(titleRoute(kind), expected) << kind.rawValue();
        ++seen[static_cast<int>(titleRoute(kind))];
    }
    EXPECT_EQ(seen[0], 24);
    EXPECT_EQ(seen[1], 5);
    EXPECT_EQ(seen[2], 3);
}

} // namespace
} // namespace titleRouteTests
} // namespace ravelmoss
