// The film transitions together: one-pixel frames stay finite and frames
// repeat; their kernels compile.

#include "core/transitions/scripted/film/CueMarks.h"
#include "core/transitions/scripted/film/FilmBurn.h"
#include "core/transitions/scripted/film/LostLoop.h"
#include "core/transitions/scripted/film/ReelRunOut.h"
#include "core/transitions/scripted/film/SilentFilm.h"
#include "core/transitions/scripted/film/TapeSplice.h"
#include "core/transitions/tests/TvFilmLensTestSupport.h"

#include "platform/image/KernelCheck.h"

#include <algorithm>
#include <cmath>

// A namespace of its own: the folder's tests are compiled in batches.
namespace ravelmoss::filmTransitionTests {
namespace {

using namespace testing;
using twocolours::A;
using twocolours::B;
using twocolours::draw; // not the drawing namespace
using image::Image;

// Each kind is drawn at a single pixel, where a size that rounds to zero, or a division by one,
// would surface as NaN or infinity.
TEST(FilmTransitions, onePixelFramesStayFiniteAndFramesRepeat)
{
    // The kinds are listed by hand, so a new film transition is covered only once it is added
    // here.
    for (TransitionKind kind : {TransitionKind::filmBurn, TransitionKind::cueMarks, TransitionKind::reelRunOut,
                                TransitionKind::lostLoop, TransitionKind::tapeSplice, TransitionKind::silentFilm}) {
        SCOPED_TRACE(std::string(kind.rawValue()));
        for (double p : {0.1, 0.5, 0.9}) {
            const Frame f = testing::render(
                TransitionRenderer::render(solid(A, 1, 1), solid(B, 1, 1), kind, p, {0, 0, 1, 1}), {0, 0, 1, 1});
            for (float v : f.rgba)
                EXPECT_TRUE(std::isfinite(v));
        }
        // The tolerance is exactly zero: two separate draws at 0.37 must agree in every channel,
        // so any grain or jitter has to follow from the inputs, not from a clock or running random
        // state.
        EXPECT_EQ(largestDifference(draw(kind, 0.37), draw(kind, 0.37)), 0.0f);
    }
}

class FilmKernels : public ::testing::TestWithParam<image::KernelCheckGroup> {};

TEST_P(FilmKernels, compileAndRenderFiniteValues)
{
    // ADD_FAILURE does not stop the test, so one run lists every problem returned; an empty result
    // passes.
    for (const auto& problem : image::checkKernels({"filmBurn", "filmStrip"}, GetParam()))
        ADD_FAILURE() << problem.name << ": " << problem.problem;
}

// GoogleTest requires these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Groups, FilmKernels, ::testing::ValuesIn(image::kernelCheckGroups()),
                         [](const auto& info) { return std::string(image::kernelCheckGroupName(info.param)); });

} // namespace
} // namespace ravelmoss::filmTransitionTests
