#include "platform/av/PictureReduction.h"

#include "platform/image/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pictureReductionTests {

using namespace ravelmoss;
namespace {

image::PixelBuffer flat(int width, int height, image::ColorTags tags)
{
    image::PixelBuffer b = image::PixelBuffer::allocate(width, height, image::PixelFormat::yuv420p, tags);
    const int codes[3] = {100, 90, 170};
    for (int p = 0; p < 3; ++p)
        for (int y = 0; y < b.planeHeight(p); ++y) std::memset(b.row(p, y), codes[p], std::size_t(b.planeWidth(p)));
    return b;
}

TEST(PictureReduction, KeepsTheCodesAndTheMatrixTheyWereCodedWith)
{
    // An untagged picture's matrix goes by its height (BT.601 up to 576
    // rows): reduced below that, an HD picture must still read as BT.709.
    image::ColorTags bt601;
    bt601.matrix = image::YCbCrMatrix::bt601;
    struct Case {
        const char* what;
        int width, height;
        image::ColorTags tags;
        image::YCbCrMatrix matrix;
    };
    const Case cases[] = {
        {"untagged HD", 1280, 720, {}, image::YCbCrMatrix::bt709},
        {"untagged SD", 720, 576, {}, image::YCbCrMatrix::bt601},
        {"tagged BT.601 HD", 1280, 720, bt601, image::YCbCrMatrix::bt601},
        {"tagged BT.709", 1280, 720, image::ColorTags::bt709(), image::YCbCrMatrix::bt709},
    };
    for (const Case& c : cases) {
        const image::PixelBuffer small = av::reducedPicture(flat(c.width, c.height, c.tags), c.width / 2, c.height / 2);
        ASSERT_TRUE(small) << c.what;
        EXPECT_EQ(image::color::effectiveMatrix(small.tags(), small.height()), c.matrix) << c.what;
        EXPECT_EQ(small.tags().primaries, c.tags.primaries) << c.what;
        EXPECT_EQ(small.tags().transfer, c.tags.transfer) << c.what;
        EXPECT_EQ(small.tags().range, c.tags.range) << c.what;
        const int codes[3] = {100, 90, 170};
        for (int p = 0; p < 3; ++p) EXPECT_NEAR(small.row(p, small.planeHeight(p) / 2)[7], codes[p], 1) << c.what;
    }
}

} // namespace
} // namespace pictureReductionTests
