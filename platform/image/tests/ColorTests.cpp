#include "platform/image/ColorSpace.h"
#include "platform/image/Kernel.h"
#include "TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace colorTests {

using namespace ravelmoss;
using namespace ravelmoss::image;
using namespace ravelmoss::image::testing;

namespace {

std::uint16_t u16(const PixelBuffer& b, int plane, int x, int y)
{
    std::uint16_t v;
    std::memcpy(&v, b.row(plane, y) + std::ptrdiff_t(x) * 2, 2);
    return v;
}

void setU16(PixelBuffer& b, int plane, int x, int y, std::uint16_t v) { std::memcpy(b.row(plane, y) + std::ptrdiff_t(x) * 2, &v, 2); }

// The asymmetric 3 x 2 fixture as 8-bit codes, top row first. Its six values
// rank top-left < bottom-left < top-middle < bottom-middle < top-right <
// bottom-right, so any mirroring changes the ranking.
const int fixture[2][3] = {{40, 120, 200}, {80, 160, 235}};

PixelBuffer fixtureIn(PixelFormat f)
{
    PixelBuffer b = PixelBuffer::allocate(3, 2, f);
    for (int p = 0; p < b.planeCount(); ++p)
        std::memset(b.data(p), 0, std::size_t(b.stride(p)) * std::size_t(b.planeHeight(p)));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            int c = fixture[y][x];
            float linear = float(color::srgbToLinear(c / 255.0));
            std::uint8_t* row = b.row(0, y);
            switch (f) {
            case PixelFormat::bgra8: case PixelFormat::rgba8:
                row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = std::uint8_t(c);
                row[4 * x + 3] = 255;
                break;
            case PixelFormat::rgbaHalf: {
                _Float16 v[4] = {_Float16(linear), _Float16(linear), _Float16(linear), _Float16(1.0f)};
                std::memcpy(row + 8 * x, v, 8);
                break;
            }
            case PixelFormat::rgbaFloat: {
                float v[4] = {linear, linear, linear, 1};
                std::memcpy(row + 16 * x, v, 16);
                break;
            }
            case PixelFormat::grey8: row[x] = std::uint8_t(c); break;
            case PixelFormat::rFloat: { float v = c / 255.0f; std::memcpy(row + 4 * x, &v, 4); break; }
            case PixelFormat::nv12: case PixelFormat::yuv420p: row[x] = std::uint8_t(c); break;
            case PixelFormat::p010: setU16(b, 0, x, y, std::uint16_t((c * 4) << 6)); break;
            case PixelFormat::yuv444p10: setU16(b, 0, x, y, std::uint16_t(c * 4)); break;
            default: break;
            }
        }
    // Neutral chroma.
    for (int p = 1; p < b.planeCount(); ++p)
        for (int y = 0; y < b.planeHeight(p); ++y)
            for (int x = 0; x < b.planeWidth(p) * (f == PixelFormat::nv12 || f == PixelFormat::p010 ? 2 : 1); ++x) {
                if (f == PixelFormat::nv12 || f == PixelFormat::yuv420p) b.row(p, y)[x] = 128;
                if (f == PixelFormat::p010) setU16(b, p, x, y, std::uint16_t(512 << 6));
                if (f == PixelFormat::yuv444p10) setU16(b, p, x, y, 512);
            }
    b.setTags(isYCbCr(f) ? ColorTags::bt709() : ColorTags::sRGB());
    return b;
}

// One number per pixel of a rendered 3 x 2 buffer, top row first.
std::vector<double> values(const PixelBuffer& b)
{
    std::vector<double> out;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const std::uint8_t* row = b.row(0, y);
            switch (b.format()) {
            case PixelFormat::bgra8: out.push_back(row[4 * x + 2]); break;
            case PixelFormat::rgba8: out.push_back(row[4 * x]); break;
            case PixelFormat::rgbaHalf: { _Float16 v; std::memcpy(&v, row + 8 * x, 2); out.push_back(double(v)); break; }
            case PixelFormat::rgbaFloat: { float v; std::memcpy(&v, row + 16 * x, 4); out.push_back(v); break; }
            case PixelFormat::grey8: out.push_back(row[x]); break;
            case PixelFormat::rFloat: { float v; std::memcpy(&v, row + 4 * x, 4); out.push_back(v); break; }
            case PixelFormat::nv12: out.push_back(row[x]); break;
            case PixelFormat::p010: out.push_back(u16(b, 0, x, y) >> 6); break;
            default: break;
            }
        }
    return out;
}

} // namespace

TEST(RowOrder, theFixtureComesBackUnmirroredThroughEverySourceAndReadback)
{
    const PixelFormat sources[] = {PixelFormat::bgra8, PixelFormat::rgba8, PixelFormat::rgbaHalf,
                                   PixelFormat::rgbaFloat, PixelFormat::grey8, PixelFormat::rFloat,
                                   PixelFormat::nv12, PixelFormat::p010, PixelFormat::yuv420p,
                                   PixelFormat::yuv444p10};
    const PixelFormat outputs[] = {PixelFormat::bgra8, PixelFormat::rgba8, PixelFormat::rgbaHalf,
                                   PixelFormat::rgbaFloat, PixelFormat::grey8, PixelFormat::rFloat,
                                   PixelFormat::nv12, PixelFormat::p010};
    ImageContext context;
    const std::vector<int> rank = {0, 2, 4, 1, 3, 5}; // of TL, TM, TR, BL, BM, BR
    auto checkRanks = [&](const std::vector<double>& v, const std::string& what) {
        ASSERT_EQ(v.size(), 6u) << what;
        std::vector<int> order = {0, 1, 2, 3, 4, 5};
        std::sort(order.begin(), order.end(), [&](int a, int b) { return v[std::size_t(a)] < v[std::size_t(b)]; });
        std::vector<int> got(6);
        for (int i = 0; i < 6; ++i) got[std::size_t(order[std::size_t(i)])] = i;
        EXPECT_EQ(got, rank) << what;
    };
    // Every source into one readback, one source into every readback: each
    // path is crossed once (every pairing would only repeat them, slowly, as
    // the software renderer compiles a variant per pairing).
    for (PixelFormat in : sources) {
        auto buffer = context.render(Image::fromPixelBuffer(fixtureIn(in)), {0, 0, 3, 2}, PixelFormat::rgbaFloat,
                                     OutputColorSpace::sRGB);
        ASSERT_TRUE(buffer.ok()) << buffer.error().message;
        checkRanks(values(*buffer), "source " + std::to_string(int(in)));
    }
    Image image = Image::fromPixelBuffer(fixtureIn(PixelFormat::bgra8));
    for (PixelFormat out : outputs) {
        auto buffer = context.render(image, {0, 0, 3, 2}, out, OutputColorSpace::sRGB);
        ASSERT_TRUE(buffer.ok()) << buffer.error().message;
        checkRanks(values(*buffer), "output " + std::to_string(int(out)));
    }
    // Through a texture and back.
    auto texture = context.renderToTexture(image, {0, 0, 3, 2}, OutputColorSpace::extendedLinearSRGB);
    ASSERT_TRUE(texture.ok());
    auto back = context.render(Image::fromTexture(texture->texture, texture->ticket), {0, 0, 3, 2},
                               PixelFormat::rgbaFloat, OutputColorSpace::workingValues);
    ASSERT_TRUE(back.ok());
    checkRanks(values(*back), "texture");
}

TEST(Orientation, eachOrientationTurnsTheFixtureUpright)
{
    // Stored 3 x 2; a value per pixel; the expected upright pictures, top row first.
    struct Case { Orientation o; int w, h; std::vector<int> upright; };
    // Stored: a b c / d e f (top row first) with a..f = fixture codes.
    const int a = 40, b = 120, c = 200, d = 80, e = 160, f = 235;
    const Case cases[] = {
        {Orientation::up, 3, 2, {a, b, c, d, e, f}},
        {Orientation::upMirrored, 3, 2, {c, b, a, f, e, d}},
        {Orientation::down, 3, 2, {f, e, d, c, b, a}},
        {Orientation::downMirrored, 3, 2, {d, e, f, a, b, c}},
        {Orientation::leftMirrored, 2, 3, {a, d, b, e, c, f}},
        {Orientation::right, 2, 3, {d, a, e, b, f, c}},
        {Orientation::rightMirrored, 2, 3, {f, c, e, b, d, a}},
        {Orientation::left, 2, 3, {c, f, b, e, a, d}},
    };
    ImageContext context;
    Image stored = Image::fromPixelBuffer(fixtureIn(PixelFormat::grey8), ColorHandling::unmanaged,
                                          Alpha::premultiplied, Sampling::nearest);
    for (const Case& k : cases) {
        Image upright = stored.oriented(k.o);
        EXPECT_EQ(upright.extent(), Extent(Rect{0, 0, double(k.w), double(k.h)})) << int(k.o);
        auto out = context.render(upright, {0, 0, double(k.w), double(k.h)}, PixelFormat::grey8,
                                  OutputColorSpace::workingValues);
        ASSERT_TRUE(out.ok());
        std::vector<int> got;
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) got.push_back(out->row(0, y)[x]);
        EXPECT_EQ(got, k.upright) << "orientation " << int(k.o);
    }
}

// The roll-off and its inverse are one curve, over the whole range of
// light: through the knee, past the HLG peak (3.77) to where the curve comes
// within a rounding of white. Values from the formula: the brightest channel
// becomes 0.8 + 0.2 (1 − e^((0.8 − top) / 0.2)).
TEST(ColorSpace, theRollOffAndItsInverseAreOneCurveOverTheWholeRangeOfLight)
{
    EXPECT_DOUBLE_EQ(color::rolledOffTop(0.5), 0.5);
    EXPECT_DOUBLE_EQ(color::rolledOffTop(0.8), 0.8);
    EXPECT_NEAR(color::rolledOffTop(1.0), 0.8 + 0.2 * (1 - std::exp(-1.0)), 1e-15);
    EXPECT_NEAR(color::rolledOffTop(2.0), 0.99950424956466, 1e-13);
    EXPECT_NEAR(color::rolledOffTop(3.77), 0.8 + 0.2 * (1 - std::exp(-14.85)), 1e-15);
    EXPECT_NEAR(color::rollOffFactor(2.0), 0.99950424956466 / 2, 1e-13);
    EXPECT_DOUBLE_EQ(color::rollOffFactor(0.3), 1.0);

    // Light to shown and back, every 1/1024 up to 5, where white is a few
    // parts in ten billion away and the doubles still tell the shown
    // levels apart.
    double last = -1;
    for (int i = 0; i <= 5 * 1024; ++i) {
        const double top = i / 1024.0;
        const double shown = color::rolledOffTop(top);
        ASSERT_GT(shown, last) << "the roll-off rises at " << top;
        ASSERT_LT(shown, 1.0) << "the roll-off reaches white at " << top;
        last = shown;
        ASSERT_NEAR(color::unrolledTop(shown), top, 1e-7 * std::max(top, 1.0)) << "light " << top;
    }
    // Shown to light and back, every 1/65536 of the way to white.
    for (int i = 0; i < 65536; ++i) {
        const double shown = i / 65536.0;
        ASSERT_NEAR(color::rolledOffTop(color::unrolledTop(shown)), shown, 1e-12) << "shown " << shown;
    }
    // White and beyond stand for more light than any.
    EXPECT_EQ(color::unrolledTop(1.0), HUGE_VAL);
    EXPECT_EQ(color::unrolledTop(1.5), HUGE_VAL);
}

TEST(ColorRoundTrip, sRGBEightBitComesBackWithinOneCode)
{
    PixelBuffer in = PixelBuffer::allocate(256, 4, PixelFormat::bgra8, ColorTags::sRGB());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = in.row(0, y) + 4 * x;
            p[0] = std::uint8_t(y == 0 ? x : (x * 7) % 256);
            p[1] = std::uint8_t(y == 1 ? x : (x * 13) % 256);
            p[2] = std::uint8_t(y == 2 ? x : (x * 29 + y) % 256);
            p[3] = 255;
        }
    ImageContext context;
    auto out = context.render(Image::fromPixelBuffer(in), {0, 0, 256, 4}, PixelFormat::bgra8, OutputColorSpace::sRGB);
    ASSERT_TRUE(out.ok());
    int worst = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 256 * 4; ++x) worst = std::max(worst, std::abs(int(in.row(0, y)[x]) - int(out->row(0, y)[x])));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(out->tags().primaries, ColorPrimaries::bt709);
    EXPECT_EQ(out->tags().transfer, TransferFunction::bt709);
}

TEST(ColorRoundTrip, hlgTenBitComesBackWithinOneCodeAndKeepsWideColours)
{
    // 2 x 2 blocks of one colour each (so 4:2:0 loses nothing), from R'G'B'
    // signals in BT.2020, some far outside the sRGB gamut.
    const double signals[][3] = {{0.05, 0.05, 0.05}, {0.5, 0.5, 0.5}, {0.75, 0.75, 0.75}, {1, 1, 1},
                                 {0.1, 0.9, 0.1},    {0.9, 0.1, 0.1}, {0.1, 0.1, 0.9},    {0.3, 0.6, 0.8},
                                 {0.95, 0.8, 0.2},   {0.2, 0.7, 0.6}, {0.65, 0.3, 0.75},  {0.4, 0.4, 0.1}};
    const int n = int(std::size(signals));
    PixelBuffer in = PixelBuffer::allocate(2 * n, 2, PixelFormat::p010, ColorTags::hlg());
    auto m = color::rgbToYCbCr(YCbCrMatrix::bt2020);
    std::vector<std::array<int, 3>> codes;
    for (int i = 0; i < n; ++i) {
        auto ycc = color::apply(m, {signals[i][0], signals[i][1], signals[i][2]});
        std::array<int, 3> c = {int(std::lround(color::lumaToCode(ycc[0], 10, false))),
                                int(std::lround(color::chromaToCode(ycc[1], 10, false))),
                                int(std::lround(color::chromaToCode(ycc[2], 10, false)))};
        codes.push_back(c);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) setU16(in, 0, 2 * i + x, y, std::uint16_t(c[0] << 6));
        setU16(in, 1, 2 * i, 0, std::uint16_t(c[1] << 6));
        setU16(in, 1, 2 * i + 1, 0, std::uint16_t(c[2] << 6));
    }
    ImageContext context;
    Image image = Image::fromPixelBuffer(in);
    auto out = context.render(image, {0, 0, 2.0 * n, 2}, PixelFormat::p010, OutputColorSpace::hlg);
    ASSERT_TRUE(out.ok());
    for (int i = 0; i < n; ++i) {
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_NEAR(u16(*out, 0, 2 * i + x, y) >> 6, codes[std::size_t(i)][0], 1) << i;
        EXPECT_NEAR(u16(*out, 1, 2 * i, 0) >> 6, codes[std::size_t(i)][1], 1) << i;
        EXPECT_NEAR(u16(*out, 1, 2 * i + 1, 0) >> 6, codes[std::size_t(i)][2], 1) << i;
        EXPECT_EQ(u16(*out, 0, 2 * i, 0) & 63, 0); // most-significant-bit aligned
    }
    EXPECT_EQ(out->tags(), ColorTags::hlg());
    // The saturated BT.2020 green is outside sRGB: negative red, unclamped.
    Frame f = renderFloat(image, {0, 0, 2.0 * n, 2});
    EXPECT_LT(f.at(8, 1)[0], -0.05f);
    EXPECT_GT(f.at(8, 1)[1], 1.0f);
}

TEST(ColorRoundTrip, linearOneIsASeventyFivePercentHlgSignal)
{
    Image white = Image::constant({1, 1, 1, 1}).cropped({0, 0, 8, 8});
    Frame f = renderFloat(white, {0, 0, 8, 8}, OutputColorSpace::hlg);
    expectPixel(f, 3, 3, {0.75f, 0.75f, 0.75f, 1}, 1e-3f);
    ImageContext context;
    auto p010 = context.render(white, {0, 0, 8, 8}, PixelFormat::p010, OutputColorSpace::hlg);
    ASSERT_TRUE(p010.ok());
    EXPECT_EQ(u16(*p010, 0, 2, 2) >> 6, 721); // 64 + 0.75 * 876
    EXPECT_EQ(u16(*p010, 1, 1, 1) >> 6, 512);
    // The peak of HLG reads back as about 3.77.
    EXPECT_NEAR(color::hlgToScene(1.0) / color::hlgReference, 3.77, 0.01);
}

TEST(ColorSpace, theShaderMatrixIsTheDerivedOne)
{
    // Preamble.glsl writes BT.709 -> BT.2020 out as numbers; they must be these.
    auto m = color::primariesConversion(ColorPrimaries::bt709, ColorPrimaries::bt2020);
    const double shader[9] = {0.6274039, 0.3292830, 0.0433131, 0.0690973, 0.9195404, 0.0113623,
                              0.0163914, 0.0880133, 0.8955953};
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[std::size_t(i)], shader[i], 2e-6) << i;
}

TEST(ColorRoundTrip, pqReferenceWhiteIsOne)
{
    // A grey PQ signal of 203 cd/m² decodes to 1.0 in the working space.
    double signal = 0;
    for (double lo = 0, hi = 1; hi - lo > 1e-9;) {
        signal = (lo + hi) / 2;
        (color::pqToNits(signal) < 203 ? lo : hi) = signal;
    }
    PixelBuffer in = PixelBuffer::allocate(2, 2, PixelFormat::p010,
                                           {ColorPrimaries::bt2020, TransferFunction::pq, YCbCrMatrix::bt2020, ColorRange::limited});
    int y = int(std::lround(color::lumaToCode(signal, 10, false)));
    for (int r = 0; r < 2; ++r)
        for (int x = 0; x < 2; ++x) setU16(in, 0, x, r, std::uint16_t(y << 6));
    setU16(in, 1, 0, 0, std::uint16_t(512 << 6));
    setU16(in, 1, 1, 0, std::uint16_t(512 << 6));
    Frame f = renderFloat(Image::fromPixelBuffer(in), {0, 0, 2, 2});
    expectPixel(f, 0, 0, {1, 1, 1, 1}, 0.01f);
}

namespace {
// Each pixel of a 64 x 64 frame is one of 4096 evenly spaced values from
// range.x to range.y, passed through both shader curves.
KernelOptions floatOutput()
{
    KernelOptions o;
    o.floatOutput = true;
    return o;
}
const Kernel srgbCurves(KernelKind::general, "testSrgbCurves", R"(
vec4 testSrgbCurves(vec2 range)
{
    vec2 p = floor(destCoord());
    float v = mix(range.x, range.y, (p.x + 64.0 * p.y) / 4095.0);
    return vec4(v, rm_srgbToLinear(v), rm_linearToSrgb(v), 1.0);
}
)", floatOutput());
} // namespace

TEST(ColorSpace, theShaderSrgbCurvesFollowTheExactOnesAtEveryValue)
{
    // Within 2e-4 (a fifth of a 12-bit code) over 0...1; relatively so above 1,
    // where the extended range reaches HDR highlights. The curve is odd about
    // 0, so negative values mirror positive ones.
    struct Case { float from, to; bool decode; };
    const Case cases[] = {{0, 1, true}, {-1, 0, true}, {1, 60, true}, {-60, -1, true},
                          {0, 0.01f, true}, {1, 60000, false}, {-60000, -1, false}};
    for (const Case& c : cases) {
        std::vector<KernelArgument> span;
        span.emplace_back(Vec2{c.from, c.to});
        auto image = srgbCurves.apply(Rect{0, 0, 64, 64}, span);
        ASSERT_TRUE(image) << srgbCurves.failure();
        Frame f = renderFloat(*image, Rect{0, 0, 64, 64});
        int bad = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                auto got = f.at(x, y);
                double v = got[0];
                double wantLinear = color::srgbToLinear(v), wantEncoded = color::linearToSrgb(v);
                bool ok = std::abs(got[2] - wantEncoded) <= 2e-4 * std::max(1.0, std::abs(wantEncoded));
                if (c.decode) ok = ok && std::abs(got[1] - wantLinear) <= 2e-4 * std::max(1.0, std::abs(wantLinear));
                if (!ok && ++bad <= 5)
                    ADD_FAILURE() << "at " << v << ": to linear " << got[1] << " (want " << wantLinear
                                  << "), to sRGB " << got[2] << " (want " << wantEncoded << ")";
            }
        EXPECT_EQ(bad, 0) << "values " << c.from << " to " << c.to;
    }
}

} // namespace colorTests
