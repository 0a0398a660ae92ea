#include "core/pipeline/BloomRows.h"

#include "platform/image/filters/Filters.h"
#include "platform/image/testing/PixelProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace ravelmoss {
namespace bloomRowsTests {
namespace {

using image::testing::RGBA;

// A picture with what a glow shows up on: a dim ramp across and up, a bright
// bar with hard edges, small highlights above white (one in a corner, one
// against the right edge), a band of fine stripes and a half-transparent
// patch (premultiplied). Pixels top row first.
std::vector<RGBA> testPicture(int w, int h)
{
    std::vector<RGBA> pixels(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            RGBA p{0.02f + 0.3f * float(x) / float(w), 0.1f * float(y) / float(h), 0.05f, 1};
            if (x >= w / 3 && x < w / 3 + std::max(2, w / 16)) p = {0.9f, 0.8f, 0.3f, 1};
            if (y >= 2 * h / 3 && y < 2 * h / 3 + 4 && x % 3 == 0) p = {0.7f, 0.7f, 0.9f, 1};
            if (x < 3 && y < 3) p = {4, 3, 2, 1};
            if (x >= w - 2 && y >= h / 2 && y < h / 2 + 3) p = {2.5f, 0.4f, 0.4f, 1};
            if (x >= w / 2 && x < w / 2 + w / 5 && y >= h / 5 && y < h / 5 + h / 4) p = {0.25f, 0.1f, 0.4f, 0.5f};
            pixels[std::size_t(y) * std::size_t(w) + std::size_t(x)] = p;
        }
    return pixels;
}

// The sRGB code (0…255, extended past both ends) of a linear value.
double code(double v)
{
    const double a = std::abs(v);
    const double e = a <= 0.0031308 ? 12.92 * a : 1.055 * std::pow(a, 1 / 2.4) - 0.055;
    return std::copysign(255 * e, v);
}

enum class Look { bloom, gloom, blur };

struct Worst {
    double codes = 0;
    std::string where;
};

// A look worked on rows, against the drawn filter, probed every `step`
// pixels and along the last row and column.
Worst compare(Look look, int w, int h, double sigma, double intensity, BloomRows::Samples samples, int step = 3)
{
    const std::vector<RGBA> pixels = testPicture(w, h);
    const image::Image picture = image::testing::picture(w, h, pixels).clampedToExtent();
    const char* names[] = {"Bloom", "Gloom", "GaussianBlur"};
    std::vector<image::FilterArgument> arguments{{"inputImage", picture}, {"inputRadius", sigma}};
    if (look != Look::blur) arguments.push_back({"inputIntensity", intensity});
    const auto filtered = image::applyFilter(names[int(look)], arguments);
    if (!filtered) {
        ADD_FAILURE() << names[int(look)] << " was not drawn";
        return {};
    }
    const image::testing::Frame drawn = image::testing::render(*filtered, {0, 0, double(w), double(h)});

    const BloomRows::RowSource rows = [&](int y, float* rgba) {
        std::memcpy(rgba, pixels.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 16);
    };
    const auto glow = look == Look::bloom ? BloomRows::glowOf(w, h, sigma, rows, samples)
                                          : BloomRows::blurOf(w, h, sigma, rows, samples);
    Worst worst;
    std::vector<float> row(4 * std::size_t(w));
    for (int y = 0; y < h; ++y) {
        if (y % step != 0 && y != h - 1) continue;
        std::memcpy(row.data(), pixels.data() + std::size_t(y) * std::size_t(w), std::size_t(w) * 16);
        switch (look) {
        case Look::bloom: BloomRows::screen(*glow, y, row.data(), w, intensity); break;
        case Look::gloom: BloomRows::gloom(*glow, y, row.data(), w, intensity); break;
        case Look::blur: BloomRows::blurredRow(*glow, y, row.data(), w); break;
        }
        for (int x = 0; x < w; ++x) {
            if (x % step != 0 && x != w - 1) continue;
            // The frame is probed y up.
            const RGBA want = drawn.at(x, h - 1 - y);
            for (std::size_t c = 0; c < 4; ++c) {
                const double got = row[4 * std::size_t(x) + c];
                const double d = c < 3 ? std::abs(code(got) - code(want[c])) : 255 * std::abs(got - want[c]);
                if (d > worst.codes) {
                    std::ostringstream s;
                    s << "pixel (" << x << ", " << y << ") from the top, channel " << c << ": " << got << " drawn "
                      << want[c];
                    worst = {d, s.str()};
                }
            }
        }
    }
    return worst;
}

// Against the drawn filters over a picture clamped to its edges, as an
// effect hands it over. The bloom: the full-size passes of small radii,
// then one to five halvings, even and odd sizes (whose reduced levels end in
// half pixels), a glow wider than the picture, no glow at all, and
// intensities below and above 1 (where the alpha's share stops growing).
// The plain blur and the gloom, whose chain stops one halving earlier:
// full size, one to four halvings, and a gloom past full strength.
TEST(BloomRows, MatchesTheDrawnFiltersWithinACode)
{
    struct Case {
        Look look;
        int width, height;
        double sigma, intensity;
    };
    const Case cases[] = {
        {Look::bloom, 320, 180, 0.0, 0.6},  {Look::bloom, 320, 180, 0.5, 0.6},  {Look::bloom, 320, 180, 1.6, 1.0},
        {Look::bloom, 320, 180, 3.0, 0.6},  {Look::bloom, 320, 180, 6.0, 1.0},  {Look::bloom, 320, 180, 13.0, 0.6},
        {Look::bloom, 322, 182, 24.0, 0.8}, {Look::bloom, 61, 35, 10.0, 1.5},   {Look::bloom, 61, 35, 40.0, 0.6},
        {Look::blur, 320, 180, 3.5, 0},     {Look::blur, 322, 182, 6.0, 0},     {Look::blur, 320, 180, 13.0, 0},
        {Look::blur, 61, 35, 24.0, 0},      {Look::gloom, 320, 180, 13.0, 0.6}, {Look::gloom, 322, 182, 40.0, 1.5},
        {Look::gloom, 61, 35, 2.0, 1.0},
    };
    for (const Case& k : cases)
        for (const auto samples : {BloomRows::Samples::vectorsWhereAvailable, BloomRows::Samples::oneAtATime}) {
            const char* names[] = {"bloom", "gloom", "blur"};
            SCOPED_TRACE(::testing::Message() << names[int(k.look)] << " " << k.width << " x " << k.height << ", sigma "
                                              << k.sigma << ", intensity " << k.intensity
                                              << (samples == BloomRows::Samples::oneAtATime ? ", one at a time" : ""));
            const Worst worst = compare(k.look, k.width, k.height, k.sigma, k.intensity, samples);
            EXPECT_LE(worst.codes, 0.25) << worst.where;
        }
}

// The glow keeps only its reduced level, and the rows are read about once:
// a band of the level reads the picture rows it reaches, and neighbouring
// bands share only a few.
TEST(BloomRows, ReadsEachRowAFewTimesAndKeepsTheReducedLevel)
{
    constexpr int W = 1920, H = 1080;
    std::vector<std::atomic<int>> reads(H);
    const auto glow = BloomRows::glowOf(W, H, 0.03 * H * 0.4, [&](int y, float* rgba) {
        reads[std::size_t(y)].fetch_add(1);
        std::fill(rgba, rgba + 4 * W, 0.5f);
    });
    int least = 1 << 30, most = 0, total = 0;
    for (const auto& r : reads) {
        least = std::min(least, r.load());
        most = std::max(most, r.load());
        total += r.load();
    }
    EXPECT_GE(least, 1);
    EXPECT_LE(most, 3);
    EXPECT_LE(total, H + H / 4);
    EXPECT_LE(glow->rgba.size(), std::size_t(W) * H * 4 / 32);
    // A flat picture glows flat, to its edges and corners.
    std::vector<float> row(4 * W);
    for (int y : {0, 1, H / 2, H - 1}) {
        std::fill(row.begin(), row.end(), 0.5f);
        BloomRows::screen(*glow, y, row.data(), W, 0.6);
        for (int x : {0, 1, W / 2, W - 1}) {
            EXPECT_NEAR(row[4 * x], 0.5 + 0.6 * 0.5 * 0.5, 1e-4) << x << ", " << y;
            EXPECT_NEAR(row[4 * x + 3], 0.5 + 0.5 * 0.5 * 0.6, 1e-4) << x << ", " << y;
        }
    }
}

// A radius that is no number or endless glows as no blur does (the picture
// is its own glow) rather than halving for ever, and an empty picture has
// an empty glow that leaves a row alone.
TEST(BloomRows, DegenerateRadiiAndSizesGiveThePlainLook)
{
    constexpr int W = 8, H = 4;
    const std::vector<RGBA> pixels = testPicture(W, H);
    const BloomRows::RowSource rows = [&](int y, float* rgba) {
        std::memcpy(rgba, pixels.data() + std::size_t(y) * W, W * 16);
    };
    for (double sigma : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        SCOPED_TRACE(sigma);
        const auto glow = BloomRows::glowOf(W, H, sigma, rows);
        std::vector<float> row(4 * W);
        std::memcpy(row.data(), pixels.data() + W, W * 16);
        BloomRows::screen(*glow, 1, row.data(), W, 0.5);
        for (int x = 0; x < W; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = pixels[W + std::size_t(x)][c];
                EXPECT_NEAR(row[4 * std::size_t(x) + c], v + 0.5f * v * (1 - std::clamp(v, 0.0f, 1.0f)), 1e-6f);
            }
    }
    const auto none = BloomRows::glowOf(0, H, 3, rows);
    std::vector<float> row(4 * W, 0.25f);
    BloomRows::screen(*none, 0, row.data(), W, 1);
    EXPECT_EQ(row, std::vector<float>(4 * W, 0.25f));
}

} // namespace
} // namespace bloomRowsTests
} // namespace ravelmoss
