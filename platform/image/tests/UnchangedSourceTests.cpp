/*
 * Checks when a source's own pixel buffer can stand in for a render, and that the render would
 * have given the same codes to within one step. Both tests draw on one synthetic picture whose
 * known codes are written straight into its planes. The first runs a table of recipes, formats,
 * tags and output spaces through the static query and compares its answer with the expected one,
 * with no rendering. The second takes two combinations the query accepts, renders them anyway and
 * compares luma and chroma sample by sample.
 */
#include "platform/image/ImageContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace unchangedSourceTests {

using namespace ravelmoss;
using namespace ravelmoss::image;

namespace {

// Both are even, so 4:2:0 chroma is exactly 8 × 4 and no chroma sample covers a partial block of
// luma.
constexpr int kWidth = 16, kHeight = 8;

// A coloured 4:2:0 picture inside the RGB gamut (codes outside it come back
// clipped, from any renderer): luma and both chroma planes vary across it,
// so a wrong matrix, range or curve in a round trip shows in the codes.
PixelBuffer picture(PixelFormat format, ColorTags tags)
{
    PixelBuffer b = PixelBuffer::allocate(kWidth, kHeight, format, tags);
    const bool ten = bitDepth(format) == 10;
    // P010 keeps its ten bits at the top of each 16-bit word, while planar 10-bit keeps them at
    // the bottom. The code 60 becomes 240 in ten bits, stored as 240 in yuv420p10 and as 240 << 6
    // = 15360 in P010.
    const int shift = format == PixelFormat::p010 ? 6 : 0;
    // Here x counts samples, not bytes or pixels, so an interleaved chroma row is addressed with
    // twice the chroma column. Codes are given in 8-bit terms for either depth.
    auto put = [&](int plane, int x, int y, int code8) {
        if (ten) {
            const std::uint16_t v = std::uint16_t((code8 * 4) << shift);
            std::memcpy(b.row(plane, y) + std::ptrdiff_t(x) * 2, &v, 2);
        } else {
            b.row(plane, y)[x] = std::uint8_t(code8);
        }
    };
    // Luma runs from 60 at the top left to 60 + 90 + 21 = 171 at the bottom right, well within
    // limited range.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) put(0, x, y, 60 + 6 * x + 3 * y);
    const bool semiPlanar = format == PixelFormat::nv12 || format == PixelFormat::p010;
    for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) {
            // Cb rises along x from 118 to 132 and Cr falls along y from 136 to 130, so swapped
            // planes or swapped axes would change the codes.
            const int cb = 118 + 2 * x, cr = 136 - 2 * y;
            if (semiPlanar) {
                put(1, 2 * x, y, cb);
                put(1, 2 * x + 1, y, cr);
            } else {
                put(1, x, y, cb);
                put(2, x, y, cr);
            }
        }
    return b;
}

ColorTags hlgTags() { return ColorTags::hlg(); }

} // namespace

TEST(UnchangedSource, OnlyAPlainSourceCodedAsTheOutputIsHandedOn)
{
    const Rect whole{0, 0, kWidth, kHeight};
    const Image background = Image::constant({0.2f, 0.3f, 0.4f, 1}).cropped(whole);
    struct Case {
        const char* name;
        PixelFormat source;
        ColorTags tags;
        std::function<Image(const Image&)> recipe;
        PixelFormat destination;
        OutputColorSpace space;
        bool handedOn;
    };
    // The background is opaque but wholly hidden by a source that fills the rectangle, so this
    // recipe still counts as the source alone.
    const auto over = [&](const Image& s) { return s.compositedOver(background).cropped(whole); };
    const auto alone = [](const Image& s) { return s; };
    ColorTags untagged; // a 16 × 8 picture reads as BT.601 when untagged
    // These two tag sets each differ from BT.709 in a single field, so a refusal can be put down
    // to that field.
    ColorTags full = ColorTags::bt709();
    full.range = ColorRange::full;
    ColorTags smpte = ColorTags::bt709();
    smpte.matrix = YCbCrMatrix::bt601;
    // Refused rows before "full range" keep the first row's formats, tags and space and vary just
    // the recipe. From "full range" on, the recipe is the bare source and the formats, tags or
    // space vary.
    const Case cases[] = {
        {"a cut over the background", PixelFormat::yuv420p, ColorTags::bt709(), over, PixelFormat::nv12,
         OutputColorSpace::sRGB, true},
        {"semi-planar into planar", PixelFormat::nv12, ColorTags::bt709(), alone, PixelFormat::yuv420p,
         OutputColorSpace::sRGB, true},
        {"HLG into P010", PixelFormat::yuv420p10, hlgTags(), over, PixelFormat::p010, OutputColorSpace::hlg, true},
        {"an identity transform", PixelFormat::yuv420p, ColorTags::bt709(),
         [](const Image& s) { return s.transformed(AffineTransform{}); }, PixelFormat::nv12, OutputColorSpace::sRGB,
         true},
        {"moved by a pixel", PixelFormat::yuv420p, ColorTags::bt709(),
         [&](const Image& s) { return over(s.transformed(AffineTransform::translation(1, 0))); }, PixelFormat::nv12,
         OutputColorSpace::sRGB, false},
        {"the background shows beside it", PixelFormat::yuv420p, ColorTags::bt709(),
         [&](const Image& s) {
             // The result still has the full 16 × 8 extent, but its last two columns come from the
             // background, so comparing extents alone would not be enough to refuse it.
             return s.cropped({0, 0, kWidth - 2, kHeight}).compositedOver(background).cropped(whole);
         },
         PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"a kernel on it", PixelFormat::yuv420p, ColorTags::bt709(),
         [](const Image& s) { return s.settingAlphaOne(); }, PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"drawn over something", PixelFormat::yuv420p, ColorTags::bt709(),
         [&](const Image& s) { return background.compositedOver(s); }, PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"full range", PixelFormat::yuv420p, full, alone, PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"another matrix", PixelFormat::yuv420p, smpte, alone, PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"untagged at a small size", PixelFormat::yuv420p, untagged, alone, PixelFormat::nv12, OutputColorSpace::sRGB,
         false},
        {"HLG into SDR", PixelFormat::yuv420p10, hlgTags(), alone, PixelFormat::nv12, OutputColorSpace::sRGB, false},
        {"SDR into HLG", PixelFormat::yuv420p10, ColorTags::bt709(), alone, PixelFormat::p010, OutputColorSpace::hlg,
         false},
        {"8-bit into 10-bit", PixelFormat::yuv420p, hlgTags(), alone, PixelFormat::p010, OutputColorSpace::hlg, false},
        {"into RGB", PixelFormat::yuv420p, ColorTags::bt709(), alone, PixelFormat::bgra8, OutputColorSpace::sRGB,
         false},
        {"4:4:4", PixelFormat::yuv444p, ColorTags::bt709(), alone, PixelFormat::nv12, OutputColorSpace::sRGB, false},
    };
    for (const Case& c : cases) {
        const PixelBuffer source = picture(c.source, c.tags);
        const auto got = ImageContext::unchangedSource(c.recipe(Image::fromPixelBuffer(source)), whole, c.destination,
                                                       c.space);
        EXPECT_EQ(got.has_value(), c.handedOn) << c.name;
        if (got) {
            // Equal addresses show that the source's own storage came back, not a copy holding the
            // same codes.
            EXPECT_EQ(got->data(0), source.data(0)) << c.name;
        }
    }
    // Bounds other than the picture's own.
    const PixelBuffer source = picture(PixelFormat::yuv420p, ColorTags::bt709());
    // Formats, tags and space match an accepted row here, so the 8 × 8 bounds are the sole ground
    // for refusal.
    EXPECT_FALSE(ImageContext::unchangedSource(Image::fromPixelBuffer(source), {0, 0, kWidth / 2, kHeight},
                                               PixelFormat::nv12, OutputColorSpace::sRGB));
}

TEST(UnchangedSource, DrawingWhatIsHandedOnGivesItsCodesBackWithinOne)
{
    // The reason a caller may skip the draw: the round trip through the
    // working space returns the source's codes.
    struct Case {
        // Each pair goes from planar to semi-planar at the same bit depth, which lets one depth
        // flag serve for reading both buffers.
        PixelFormat source, destination;
        ColorTags tags;
        OutputColorSpace space;
    } cases[] = {{PixelFormat::yuv420p, PixelFormat::nv12, ColorTags::bt709(), OutputColorSpace::sRGB},
                 {PixelFormat::yuv420p10, PixelFormat::p010, hlgTags(), OutputColorSpace::hlg}};
    ImageContext context;
    for (const Case& c : cases) {
        const PixelBuffer source = picture(c.source, c.tags);
        const Image image = Image::fromPixelBuffer(source);
        const Rect whole{0, 0, kWidth, kHeight};
        // Ties this test to the query: a pair it no longer accepts stops the test here, before
        // codes are compared for a case no caller would skip.
        ASSERT_TRUE(ImageContext::unchangedSource(image, whole, c.destination, c.space));
        auto drawn = context.render(image, whole, c.destination, c.space);
        ASSERT_TRUE(drawn.ok()) << drawn.error().message;
        const bool ten = bitDepth(c.source) == 10;
        // Undoes the P010 shift, so drawn and source samples compare on the same scale. The index
        // counts samples, as in the picture's writer.
        auto code = [ten](const PixelBuffer& b, int plane, int index, int y) {
            if (!ten) return int(b.row(plane, y)[index]);
            std::uint16_t v;
            std::memcpy(&v, b.row(plane, y) + std::ptrdiff_t(index) * 2, 2);
            return b.format() == PixelFormat::p010 ? v >> 6 : int(v);
        };
        // The tolerance is one step of the format's own depth, so for the 10-bit pair it is a
        // quarter of an 8-bit step.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                EXPECT_LE(std::abs(code(*drawn, 0, x, y) - code(source, 0, x, y)), 1) << "luma " << x << "," << y;
        for (int y = 0; y < kHeight / 2; ++y)
            for (int x = 0; x < kWidth / 2; ++x) {
                // The drawn picture interleaves Cb and Cr in plane 1, at even and odd indices,
                // while the source holds them in planes 1 and 2.
                EXPECT_LE(std::abs(code(*drawn, 1, 2 * x, y) - code(source, 1, x, y)), 1) << "Cb " << x << "," << y;
                EXPECT_LE(std::abs(code(*drawn, 1, 2 * x + 1, y) - code(source, 2, x, y)), 1) << "Cr " << x << "," << y;
            }
    }
}

} // namespace unchangedSourceTests
