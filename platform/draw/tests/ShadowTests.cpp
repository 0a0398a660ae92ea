// Shadows checked against a reference made here from first principles: the
// same drawing made without a shadow gives the shape; its alpha, blurred over
// the whole bitmap by a Gaussian of sigma blur ÷ 2 and moved by the offset,
// is the shadow; the shape over its tinted shadow is the group, laid down
// through the clip with the alpha and blend mode in force. Shapes sit near the
// bitmap's edges, under transforms, clips and layers, so that a shadow made
// from less than all the shape can reach shows.
#include "platform/draw/BitmapContext.h"
#include "platform/draw/Font.h"
#include "platform/draw/TextLayout.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace shadowTests {

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

constexpr int W = 64, H = 36;

// Premultiplied RGBA, rows from the bottom (y up, as the context draws).
using Pixel = std::array<double, 4>;
struct Picture {
    std::vector<Pixel> pixels = std::vector<Pixel>(W * H, Pixel{0, 0, 0, 0});
    Pixel& at(int x, int y) { return pixels[static_cast<size_t>(y) * W + x]; }
    const Pixel& at(int x, int y) const { return pixels[static_cast<size_t>(y) * W + x]; }
};

Picture pictureOf(const Bitmap& bitmap)
{
    Picture p;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            Bitmap::Sample s = bitmap.sample(x, y);
            p.at(x, y) = {s.red, s.green, s.blue, s.alpha};
        }
    return p;
}

// The alpha of `shape` blurred over the whole bitmap, nothing outside it;
// the blur spreads past the bitmap's edges, so the result covers the bitmap
// and `margin` pixels around it: (x, y) is at [(y + margin) · (W + 2 margin)
// + x + margin].
constexpr int margin = 48;
constexpr int PW = W + 2 * margin, PH = H + 2 * margin;

std::vector<double> blurredAlpha(const Picture& shape, double sigma)
{
    std::vector<double> a(PW * PH, 0.0), t(PW * PH, 0.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            a[(y + margin) * PW + x + margin] = shape.at(x, y)[3];
    if (sigma < 0.05)
        return a;
    int r = std::min(margin, static_cast<int>(std::ceil(4 * sigma)));
    std::vector<double> k(2 * r + 1);
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += k[i + r] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& v : k)
        v /= sum;
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                if (x + i >= 0 && x + i < PW)
                    v += a[y * PW + x + i] * k[i + r];
            t[y * PW + x] = v;
        }
    for (int y = 0; y < PH; ++y)
        for (int x = 0; x < PW; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                if (y + i >= 0 && y + i < PH)
                    v += t[(y + i) * PW + x] * k[i + r];
            a[y * PW + x] = v;
        }
    return a;
}

struct Case {
    std::string name;
    Shadow shadow;
    std::function<void(BitmapContext&)> draw; // the drawing, state and all
    BlendMode blend = BlendMode::normal;
    double alpha = 1;
    std::optional<Rect> clip = std::nullopt; // y up
    double tolerance = 3.5 / 255;
};

Font font(double size)
{
    auto f = Font::withFamily("Helvetica Neue", true, false, size);
    EXPECT_TRUE(f);
    return *f;
}

// What is there before the shadowed drawing: opaque blue on the left half,
// half-transparent red on the right, so that every blend mode shows.
void background(BitmapContext& c)
{
    c.setFillColor({0, 0, 1, 1});
    c.fillRect({0, 0, W / 2.0, H});
    c.setFillColor({0.5, 0, 0, 0.5});
    c.fillRect({W / 2.0, 0, W / 2.0, H});
}

Picture expected(const Case& c)
{
    // The shape alone, drawn with the clip but without shadow or blending.
    auto shapeContext = BitmapContext::make(BitmapContext::Kind::premultiplied, W, H);
    if (c.clip)
        shapeContext->clipToRect(*c.clip);
    c.draw(*shapeContext);
    Picture shape = pictureOf(shapeContext->bitmap());
    auto backdropContext = BitmapContext::make(BitmapContext::Kind::premultiplied, W, H);
    background(*backdropContext);
    Picture out = pictureOf(backdropContext->bitmap());

    std::vector<double> blurred = blurredAlpha(shape, std::max(0.0, c.shadow.blur) / 2);
    int dx = static_cast<int>(std::lround(c.shadow.offset.width));
    int dy = static_cast<int>(std::lround(c.shadow.offset.height));
    const Color& tint = c.shadow.color;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (c.clip && !c.clip->contains(Point{x + 0.5, y + 0.5}))
                continue;
            int sx = x - dx + margin, sy = y - dy + margin;
            double k = sx >= 0 && sy >= 0 && sx < PW && sy < PH ? blurred[sy * PW + sx] * tint.alpha : 0;
            Pixel shadow{tint.red * k, tint.green * k, tint.blue * k, k};
            const Pixel& s = shape.at(x, y);
            Pixel group;
            for (int i = 0; i < 4; ++i)
                group[i] = s[i] + shadow[i] * (1 - s[3]);
            Pixel& d = out.at(x, y);
            Pixel before = d;
            double a = c.alpha;
            for (int i = 0; i < 4; ++i) {
                switch (c.blend) {
                case BlendMode::normal: d[i] = group[i] * a + before[i] * (1 - group[3] * a); break;
                case BlendMode::copy: d[i] = group[i] * a + before[i] * (1 - a); break;
                case BlendMode::sourceIn: d[i] = group[i] * before[3] * a + before[i] * (1 - a); break;
                case BlendMode::destinationOut: d[i] = before[i] * (1 - group[3] * a); break;
                case BlendMode::clear: d[i] = before[i] * (1 - a); break;
                }
            }
        }
    return out;
}

Picture drawn(const Case& c)
{
    auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, W, H);
    background(*context);
    if (c.clip)
        context->clipToRect(*c.clip);
    context->setShadow(c.shadow);
    context->setBlendMode(c.blend);
    context->setAlpha(c.alpha);
    c.draw(*context);
    return pictureOf(context->bitmap());
}

void fillRect(BitmapContext& c, Rect r, Color colour)
{
    c.setFillColor(colour);
    c.fillRect(r);
}

std::vector<Case> cases()
{
    const Color black{0, 0, 0, 1}, white{1, 1, 1, 1}, green{0, 0.8, 0, 1};
    std::vector<Case> list;
    // Plain shapes at the edges, their shadows thrown in every direction.
    list.push_back({.name = "rectangle over the left edge, shadow right and down", .shadow = {{3, -2}, 4, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {-6, 10, 20, 14}, white); }});
    list.push_back({.name = "rectangle in the top right corner, shadow left and down", .shadow = {{-4, -5}, 6, {0.2, 0, 0.4, 0.8}},
                    .draw = [=](BitmapContext& c) { fillRect(c, {50, 26, 20, 14}, green); }});
    list.push_back({.name = "shadow thrown up past the top edge", .shadow = {{0, 8}, 3, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {20, 22, 12, 10}, white); }});
    list.push_back({.name = "a shadow without blur", .shadow = {{2, -3}, 0, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {10, 6, 16, 8}, white); }});
    // The widest blur made at full size, its tail where the blue shows it
    // best: a little past two sigmas the shadow still darkens the blue by
    // four code values, so the blur must reach its full three sigmas.
    list.push_back({.name = "the widest exact blur's tail", .shadow = {{0, 0}, 8, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {20, 8, 24, 20}, white); }});
    list.push_back({.name = "a wide blur, made at reduced size", .shadow = {{2, -2}, 14, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {20, 10, 24, 14}, white); },
                    .tolerance = 0.035});
    // The offset is in the bitmap's pixels whatever the transform; the
    // shape's reach is its transformed bounds.
    list.push_back({.name = "rotated and scaled rectangle", .shadow = {{3, -3}, 4, black}, .draw = [=](BitmapContext& c) {
                        c.translateBy(32, 18);
                        c.rotateBy(std::numbers::pi / 5);
                        c.scaleBy(2.2, 0.7);
                        fillRect(c, {-12, -8, 24, 16}, white);
                    }});
    list.push_back({.name = "mitred stroke whose spike reaches far past its path", .shadow = {{2, -2}, 3, black},
                    .draw = [=](BitmapContext& c) {
                        Path v;
                        v.moveTo({8, 10});
                        v.lineTo({30, 14});
                        v.lineTo({8, 18});
                        c.setLineWidth(4);
                        c.setMiterLimit(20);
                        c.setStrokeColor(white);
                        c.strokePath(v);
                    }});
    list.push_back({.name = "text across the top edge", .shadow = {{2, -3}, 3, black}, .draw = [=](BitmapContext& c) {
                        c.setFillColor(white);
                        c.drawTextLine(TextLine::make(AttributedText("Hg", TextStyle(font(30)))), {4, 20});
                    }});
    list.push_back({.name = "outlined text, turned", .shadow = {{-2, -2}, 4, {0, 0, 0, 0.7}}, .draw = [=](BitmapContext& c) {
                        c.translateBy(10, 6);
                        c.rotateBy(0.3);
                        c.setFillColor(white);
                        c.setStrokeColor(green);
                        c.setLineWidth(3);
                        c.setTextDrawingMode(TextDrawingMode::fillStroke);
                        c.drawTextLine(TextLine::make(AttributedText("Ty", TextStyle(font(26)))), {0, 0});
                    }});
    list.push_back({.name = "a bitmap scaled up near the right edge", .shadow = {{-3, -2}, 4, black}, .draw = [=](BitmapContext& c) {
                        Bitmap b;
                        b.format = BitmapFormat::premultipliedSRGB;
                        b.width = 2;
                        b.height = 2;
                        b.pixels = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0, 255};
                        c.drawBitmap(b, {48, 8, 20, 20});
                    }});
    list.push_back({.name = "a gradient band in a clip", .shadow = {{0, -4}, 4, black},
                    .draw = [=](BitmapContext& c) { c.drawLinearGradient({{white, green}, {}}, {20, 0}, {34, 0}); },
                    .clip = Rect{10, 6, 40, 24}});
    // The group passes the context's clip, alpha and blend mode.
    list.push_back({.name = "clipped: the shadow stops at the clip", .shadow = {{4, -4}, 4, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {8, 8, 30, 18}, white); },
                    .clip = Rect{4, 4, 30, 24}});
    list.push_back({.name = "half alpha", .shadow = {{3, -3}, 4, black}, .draw = [=](BitmapContext& c) { fillRect(c, {20, 10, 24, 16}, white); },
                    .alpha = 0.5});
    list.push_back({.name = "copy: everything in the clip but the group goes", .shadow = {{3, -3}, 4, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {20, 10, 14, 12}, white); },
                    .blend = BlendMode::copy, .clip = Rect{6, 4, 50, 28}});
    list.push_back({.name = "source in", .shadow = {{3, -3}, 4, black}, .draw = [=](BitmapContext& c) { fillRect(c, {24, 10, 16, 14}, white); },
                    .blend = BlendMode::sourceIn});
    list.push_back({.name = "destination out", .shadow = {{3, -3}, 4, black},
                    .draw = [=](BitmapContext& c) { fillRect(c, {24, 10, 16, 14}, white); },
                    .blend = BlendMode::destinationOut});
    // A transparency layer's contents cast one shadow when it is laid down.
    list.push_back({.name = "a transparency layer", .shadow = {{2, -4}, 5, black}, .draw = [=](BitmapContext& c) {
                        c.beginTransparencyLayer();
                        fillRect(c, {-4, 20, 20, 20}, white);
                        c.setFillColor(green);
                        c.fillEllipse({40, 2, 30, 16});
                        c.endTransparencyLayer();
                    }});
    return list;
}

} // namespace

TEST(Shadow, MatchesTheShapeBlurredOverTheWholeBitmap)
{
    for (const Case& c : cases()) {
        Picture want = expected(c), got = drawn(c);
        double worst = 0;
        int wx = 0, wy = 0, wi = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                for (int i = 0; i < 4; ++i) {
                    double e = std::abs(got.at(x, y)[i] - want.at(x, y)[i]);
                    if (e > worst) {
                        worst = e;
                        wx = x, wy = y, wi = i;
                    }
                }
        EXPECT_LE(worst, c.tolerance) << c.name << ": component " << "rgba"[wi] << " at (" << wx << ", " << wy
                                      << ") is " << got.at(wx, wy)[wi] << ", should be " << want.at(wx, wy)[wi];
    }
}

// A small shape's shadow on a large bitmap takes memory for the shape, not
// for layers the size of the bitmap: with room for the bitmap and the copy of
// its pixels that bitmap() hands back, but not for two such layers besides,
// the shape and its shadow are still drawn. The child process starts afresh
// so that its address space holds only what it maps itself.
TEST(ShadowDeathTest, ASmallShapeOnALargeBitmapNeedsNoCopiesOfTheBitmap)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators keep and map memory of their own";
#endif
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            constexpr double side = 8192; // 256 MiB of pixels
            long pages = 0;
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max =
                static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(640) << 20);
            if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
                std::_Exit(2);
            auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, side, side);
            if (!context)
                std::_Exit(3);
            context->setShadow(Shadow{{0, -8}, 4, {0, 0, 0, 1}});
            context->setFillColor({1, 1, 1, 1});
            context->fillRect({100, 100, 40, 40});
            Bitmap b = context->bitmap();
            bool shape = b.sample(120, 120).red > 0.99;
            bool shadow = b.sample(120, 96).alpha > 0.95 && b.sample(120, 96).red < 0.01;
            std::_Exit(shape && shadow ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace shadowTests
