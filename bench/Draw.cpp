// The drawing layer against the same drawing made with raw QPainter calls,
// measured in the same run: a 40-character title laid out and rasterised at
// 1080p, and a 1920 × 1080 grey mask of 2,000 strokes. The layer should cost
// under 1.2 times the raw calls.
#include "RenderTiming.h"

#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

using namespace ravelmoss;
using namespace ravelmoss::draw;

namespace {

// Each drawing function stores one byte of its result here. A volatile write can't be dropped, so
// the compiler has to keep the pixel work that leads up to it.
volatile std::uint8_t sink;

const char* titleText = "Summer in the mountains, with friends!!"; // 40 characters with the final one below
// 0.098 × 1080 is 105.84 pixels, and the wrap width below is 1728.
constexpr double fontSize = 0.098 * 1080;
constexpr double wrapWidth = 0.9 * 1920;

// Font lookup, layout, context and drawing all happen inside the call, so a timing of it covers
// the whole path from string to pixels.
void titleWithLayer()
{
    Font font = *Font::withFamily("Helvetica Neue", true, false, fontSize);
    AttributedText text(std::string(titleText) + ".", TextStyle{font, Color{1, 1, 1, 1}});
    TextLayout layout = TextLayout::make(text, {TextAlignment::center, 0}, wrapWidth);
    Size size = layout.size();
    // Rounded up plus one pixel: a width of 1500.2 gives 1502. The raw version sizes its image by
    // the same rule, which keeps the two areas comparable.
    auto context = BitmapContext::make(BitmapContext::Kind::premultiplied, std::ceil(size.width) + 1,
                                       std::ceil(size.height) + 1);
    context->drawTextLayout(layout, {0, 0, std::ceil(size.width) + 1, std::ceil(size.height) + 1});
    Bitmap bitmap = context->bitmap();
    sink = bitmap.pixels[bitmap.pixels.size() / 2];
}

void titleWithQPainter()
{
    QFont font("Nimbus Sans");
    font.setBold(true);
    // Pixel sizes are whole numbers in QFont, so 105.84 becomes 105 and this text is very slightly
    // smaller than the layer's.
    font.setPixelSize(static_cast<int>(fontSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    QString text = QString::fromUtf8(titleText) + ".";
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    // Nothing is drawn into this single pixel; it only gives the painter a device to measure the
    // wrapped text on.
    QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied);
    QRectF bounds;
    {
        QPainter p(&measure);
        p.setFont(font);
        bounds = p.boundingRect(QRectF(0, 0, wrapWidth, 10000), text, option);
    }
    QImage image(static_cast<int>(std::ceil(bounds.width())) + 1, static_cast<int>(std::ceil(bounds.height())) + 1,
                 QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it must be cleared before text is blended onto
    // it.
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::white);
        p.setFont(font);
        p.drawText(QRectF(0, 0, image.width(), image.height()), text, option);
    }
    // Copying the pixels out is part of the raw cost, set against the layer's bitmap() call.
    std::vector<std::uint8_t> copy(static_cast<size_t>(image.sizeInBytes()));
    std::memcpy(copy.data(), image.constBits(), copy.size());
    sink = copy[copy.size() / 2];
}

struct Stroke {
    double x0, y0, x1, y1, x2, y2, x3, y3, width;
};

std::vector<Stroke> strokes()
{
    // The fixed seed yields the same strokes on every run of a build, so timings can be compared
    // between runs.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 1920), y(0, 1080), d(-60, 60), w(1, 6);
    std::vector<Stroke> out;
    for (int i = 0; i < 2000; ++i) {
        // The start is drawn first because the other three points are offsets of at most 60 from
        // it. A stroke starting at x = 1900 may end at 1955, beyond the canvas.
        double sx = x(random), sy = y(random);
        out.push_back({sx, sy, sx + d(random), sy + d(random), sx + d(random), sy + d(random), sx + d(random),
                       sy + d(random), w(random)});
    }
    return out;
}

void maskWithLayer(const std::vector<Stroke>& list)
{
    auto context = BitmapContext::make(BitmapContext::Kind::grey, 1920, 1080);
    // The cap is set once for all strokes; the width differs, so it is set inside the loop.
    context->setLineCap(LineCap::round);
    for (const Stroke& s : list) {
        Path path;
        path.moveTo({s.x0, s.y0});
        path.cubicTo({s.x1, s.y1}, {s.x2, s.y2}, {s.x3, s.y3});
        context->setLineWidth(s.width);
        context->strokePath(path);
    }
    Bitmap bitmap = context->bitmap();
    sink = bitmap.pixels[bitmap.pixels.size() / 2];
}

void maskWithQPainter(const std::vector<Stroke>& list)
{
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Flips the vertical axis, y becoming 1080 − y: a point at y = 100 lands at 980 from the
        // top.
        p.setTransform(QTransform(1, 0, 0, -1, 0, 1080));
        for (const Stroke& s : list) {
            QPainterPath path;
            path.moveTo(s.x0, s.y0);
            path.cubicTo(s.x1, s.y1, s.x2, s.y2, s.x3, s.y3);
            QPen pen(Qt::white);
            pen.setWidthF(s.width);
            pen.setCapStyle(Qt::RoundCap);
            p.strokePath(path, pen);
        }
    }
    // The fastest way QPainter draws grey: on 32 bits, then one channel out.
    std::vector<std::uint8_t> grey(1920 * 1080);
    // White blended on black leaves red, green and blue equal, so green alone carries the grey.
    // Rows are packed without padding: pixel (10, 2) goes to index 3850.
    for (int y = 0; y < 1080; ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        for (int x = 0; x < 1920; ++x)
            grey[static_cast<size_t>(y) * 1920 + x] = static_cast<std::uint8_t>(qGreen(row[x]));
    }
    sink = grey[grey.size() / 2];
}

// The ratio is layer over raw: 6 ms against 5 ms prints 1.20, and below 1 the layer is the faster.
void report(const char* name, double layer, double raw)
{
    std::printf("%-34s layer %8.2f ms   raw QPainter %8.2f ms   ratio %.2f\n", name, layer, raw, layer / raw);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform plugin when constructed. A
    // value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // QFont needs the application's font database
    // Built once, outside the timed calls, and shared by both mask functions.
    std::vector<Stroke> list = strokes();
    report("title, 40 characters at 1080p", bench::medianMilliseconds(titleWithLayer, 31),
           bench::medianMilliseconds(titleWithQPainter, 31));
    report("grey mask, 2000 strokes 1920x1080", bench::medianMilliseconds([&] { maskWithLayer(list); }, 11),
           bench::medianMilliseconds([&] { maskWithQPainter(list); }, 11));
    return 0;
}
