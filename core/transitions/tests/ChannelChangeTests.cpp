// A channel change through snow between channels.

#include "core/transitions/scripted/tv/ChannelChange.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::channelChangeTests {
namespace {

using namespace testing;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

TEST(ChannelChange, passesThroughColourlessSnowToTheNextChannel)
{
    const Frame snow = draw(TransitionKind::channelChange, 0.48);
    float darkest = 1, brightest = 0;
    double red = 0, blue = 0;
    for (int y = 0; y < 36; y += 2)
        for (int x = 0; x < 64; x += 2) {
            const RGBA c = snow.at(x, y);
            darkest = std::min(darkest, c[1]);
            brightest = std::max(brightest, c[1]);
            red += c[0];
            blue += c[2];
        }
    EXPECT_GT(brightest - darkest, 0.3f);
    // The snow keeps a fifth of the picture's colour: far less than the
    // 0.8 between blue and red of the picture itself.
    EXPECT_NEAR(red / (32 * 18), blue / (32 * 18), 0.15);
    // Locked in at the end: the incoming picture.
    expectPixel(draw(TransitionKind::channelChange, 0.999), 32, 18, B, 0.04f);
}

} // namespace
} // namespace ravelmoss::channelChangeTests
