#include "Ravelmoss/canvas/ShownPicture.h"

#include "platform/image/ColorSpace.h"

#include <QImage>
#include <QPainter>
#include <QRectF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace ravelmoss {
namespace shownPictureTests {
namespace {

namespace color = image::color;

// A movie frame of 48 × 30 pixels in linear light: a grey at 0.4 on the
// left, a warm highlight at 3.0 from column 20, and a band at 1.8 over the
// bottom eight rows.
QImage movieLight()
{
    QImage light(48, 30, QImage::Format_RGBA32FPx4);
    for (int y = 0; y < light.height(); ++y) {
        auto* row = reinterpret_cast<float*>(light.scanLine(y));
        for (int x = 0; x < light.width(); ++x) {
            const float grey[4] = {0.4f, 0.4f, 0.4f, 1}, highlight[4] = {3.0f, 2.4f, 1.0f, 1},
                        band[4] = {1.8f, 1.5f, 0.5f, 1};
            const float* c = y >= 22 ? band : x >= 20 ? highlight : grey;
            std::copy(c, c + 4, row + 4 * x);
        }
    }
    return light;
}

// The colour mapping's roll-off of a colour in linear light, as 8-bit sRGB codes.
void rolledOffCodes(double r, double g, double b, int codes[3])
{
    const double factor = color::rollOffFactor(std::max({r, g, b}));
    const double c[3] = {r, g, b};
    for (int k = 0; k < 3; ++k)
        codes[k] = int(std::lround(255 * color::linearToSrgb(std::clamp(c[k] * factor, 0.0, 1.0))));
}

// The frame as the preview shows it: rolled off into standard range.
QImage previewFrame(const QImage& light)
{
    QImage frame(light.size(), QImage::Format_RGB32);
    for (int y = 0; y < light.height(); ++y) {
        const auto* in = reinterpret_cast<const float*>(light.constScanLine(y));
        for (int x = 0; x < light.width(); ++x) {
            int c[3];
            rolledOffCodes(in[4 * x], in[4 * x + 1], in[4 * x + 2], c);
            frame.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    }
    return frame;
}

// `frame` painted into `movie` over black, as the viewer paints the movie's
// frame into its rectangle.
QImage painted(const QImage& frame, const QRectF& movie, QSize size, QImage::Format format)
{
    QImage picture(size, format);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(movie, frame);
    return picture;
}

// Under the movie, a title laid over a picture that an HDR movie's preview
// rolled off reads the light the movie's frame had where the viewer shows
// it: the viewer scales the frame smoothly into its rectangle, and the
// light is read as that scaling reads the frame, so that its edges fall
// where the frame's do, the highlight brighter than the top code included.
// Beside the movie, the picture's own pixels are read. The expected light
// at each pixel is the light itself painted as the viewer paints the frame
// (a quarter of it, so that the painter keeps it whole).
TEST(ShownPicture, ReadsTheMoviesLightWhereTheViewerPaintsItsFrame)
{
    const QImage light = movieLight();
    const QImage frame = previewFrame(light);
    QImage quarter = light.copy();
    for (int y = 0; y < quarter.height(); ++y) {
        auto* row = reinterpret_cast<float*>(quarter.scanLine(y));
        for (int x = 0; x < quarter.width(); ++x)
            for (int k = 0; k < 3; ++k) row[4 * x + k] /= 4;
    }
    // A white title at half opacity over the whole picture.
    const QSize size(90, 60);
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(qRgba(128, 128, 128, 128));
    const double alpha = 128 / 255.0;

    const struct {
        const char* name;
        QRectF movie;
    } cases[] = {
        {"at its own size, on whole pixels", QRectF(8, 5, 48, 30)},
        {"at its own size, off whole pixels", QRectF(8.3, 5.2, 48, 30)},
        {"enlarged by half", QRectF(6.3, 4.7, 72, 45)},
        {"reduced by a quarter", QRectF(10.2, 8.1, 36, 22.5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = painted(frame, c.movie, size, QImage::Format_RGB32);
        const QImage lightShown = painted(quarter, c.movie, size, QImage::Format_RGBA32FPx4);
        const ShownPicture shownPicture(picture, true, MovieLight{light, light.rect(), light.size(), c.movie});
        ASSERT_TRUE(shownPicture.hasLight());
        QImage shown(size, QImage::Format_ARGB32_Premultiplied);
        shownPicture.composite(layer, QPoint(0, 0), shown, shown.rect());

        int worst = 0, highlights = 0;
        QPoint worstAt;
        for (int y = 0; y < size.height(); ++y) {
            const auto* under = reinterpret_cast<const float*>(lightShown.constScanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const bool inMovie = c.movie.contains(QPointF(x + 0.5, y + 0.5));
                // Beside the movie, the picture's black.
                double l[3] = {0, 0, 0};
                if (inMovie)
                    for (int k = 0; k < 3; ++k) l[k] = 4 * double(under[4 * x + k]);
                highlights += l[0] > 2.5;
                int wanted[3];
                rolledOffCodes(alpha + (1 - alpha) * l[0], alpha + (1 - alpha) * l[1], alpha + (1 - alpha) * l[2],
                               wanted);
                const QRgb got = shown.pixel(x, y);
                const int d = std::max({std::abs(qRed(got) - wanted[0]), std::abs(qGreen(got) - wanted[1]),
                                        std::abs(qBlue(got) - wanted[2])});
                if (d > worst)
                    worst = d, worstAt = QPoint(x, y);
            }
        }
        EXPECT_GT(highlights, 200) << "the highlight shows";
        EXPECT_LE(worst, 1) << "at (" << worstAt.x() << ", " << worstAt.y() << ")";

        // The light drawn again only for the part of the frame that a
        // window of the picture reads: there the window's pixels show as
        // with the whole light, the others as with none.
        const QRect window(21, 12, 30, 25);
        const QRect part = MovieLight::partRead(window, light.size(), c.movie);
        ASSERT_FALSE(part.isEmpty());
        ASSERT_NE(part, light.rect()) << "the window reads only part of the frame";
        const ShownPicture partly(picture, true, MovieLight{light.copy(part), part, light.size(), c.movie});
        ASSERT_TRUE(partly.hasLight());
        QImage shownPartly(size, QImage::Format_ARGB32_Premultiplied), shownWithout = shownPartly;
        partly.composite(layer, QPoint(0, 0), shownPartly, shownPartly.rect());
        ShownPicture(picture, true).composite(layer, QPoint(0, 0), shownWithout, shownWithout.rect());
        int differing = 0, unread = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                unread += window.contains(x, y) && c.movie.contains(QPointF(x + 0.5, y + 0.5)) &&
                          !partly.lightPixels().contains(x, y);
                const QRgb wanted = (partly.lightPixels().contains(x, y) ? shown : shownWithout).pixel(x, y);
                differing += shownPartly.pixel(x, y) != wanted;
            }
        EXPECT_EQ(unread, 0) << "pixels of the window over the movie that read no light";
        EXPECT_EQ(differing, 0);
    }

    // Only a picture rolled off has a light before its roll-off.
    EXPECT_THROW(ShownPicture(frame, false, MovieLight{light, light.rect(), light.size(), QRectF(0, 0, 48, 30)}),
                 std::logic_error);
}

// Beside the movie's light, a title is laid over the light the roll-off
// left each code standing for: at every code of the picture, grey and
// coloured, the light the roll-off brings to that code (found here by
// halving on the roll-off itself; the top code standing for the least
// light that reaches it), dimmed by a black ink at half opacity and rolled
// off again.
TEST(ShownPicture, ReadsBackTheLightTheRollOffLeftAtEveryCode)
{
    QImage picture(256, 2, QImage::Format_RGB32);
    for (int c = 0; c < 256; ++c) {
        picture.setPixel(c, 0, qRgb(c, c, c));
        picture.setPixel(c, 1, qRgb(c, c / 2, c / 5));
    }
    QImage layer(picture.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(qRgba(0, 0, 0, 128));
    const double through = 1 - 128 / 255.0;
    const ShownPicture shownPicture(picture, true);
    QImage shown(picture.size(), QImage::Format_ARGB32_Premultiplied);
    shownPicture.composite(layer, QPoint(0, 0), shown, shown.rect());

    // The light whose brightest channel the roll-off brings to `linear`.
    const auto lightOf = [](double linear) {
        double low = 0, high = 64;
        for (int i = 0; i < 200; ++i) {
            const double mid = (low + high) / 2;
            (mid * color::rollOffFactor(mid) < linear ? low : high) = mid;
        }
        return low;
    };
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb p = picture.pixel(x, y);
            const double c[3] = {color::srgbToLinear(qRed(p) / 255.0), color::srgbToLinear(qGreen(p) / 255.0),
                                 color::srgbToLinear(qBlue(p) / 255.0)};
            const double top = std::max({c[0], c[1], c[2]});
            const double scale = top > 0 ? lightOf(color::srgbToLinear(std::min(double(x), 254.5) / 255.0)) / top : 0;
            int wanted[3];
            rolledOffCodes(through * c[0] * scale, through * c[1] * scale, through * c[2] * scale, wanted);
            const QRgb got = shown.pixel(x, y);
            const int d = std::max({std::abs(qRed(got) - wanted[0]), std::abs(qGreen(got) - wanted[1]),
                                    std::abs(qBlue(got) - wanted[2])});
            if (d > worst)
                worst = d, worstAt = QPoint(x, y);
        }
    EXPECT_LE(worst, 1) << "at code " << worstAt.x() << ", row " << worstAt.y();
}

} // namespace
} // namespace shownPictureTests
} // namespace ravelmoss
