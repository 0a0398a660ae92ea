/*
 * Paints a landscape and two cut-outs of a person with QPainter and builds the sample scenes from
 * them. Each picture is drawn once into a function static, turned once into an image recipe, and
 * then scaled, cropped and composited anew for each call. personSample() builds on placedPerson()
 * and derives the matte from the same placed person, so the two line up. renderPicture() goes the
 * other way, from a recipe to a QImage. The drawing code measures y downwards, whereas the placing
 * code treats a rectangle's y as its bottom edge.
 */
#include "Ravelmoss/library/SamplePictures.h"

#include "core/model/RGBAColor.h"
#include "core/pipeline/VideoCompositor.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/ImageContext.h"
#include "platform/image/filters/Filters.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <tuple>

namespace ravelmoss {

std::optional<QImage> SamplePictures::renderPicture(const image::Image& image, int width, int height)
{
    auto rendered = VideoCompositor::sharedContext().render(image, Rect{0, 0, double(width), double(height)},
                                                            image::PixelFormat::bgra8, image::OutputColorSpace::sRGB);
    if (!rendered.ok())
        return std::nullopt;
    const image::PixelBuffer& buffer = rendered.value();
    // On a little-endian machine this format lies in memory as blue, green, red, alpha, the order
    // of bgra8, so rows are copied without conversion. The size comes from the buffer, not from
    // the arguments.
    QImage picture(buffer.width(), buffer.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < buffer.height(); ++y)
        std::memcpy(picture.scanLine(y), buffer.row(0, y), std::size_t(buffer.width()) * 4);
    return picture;
}

const RGBAColor& SamplePictures::fromColor()
{
    static const RGBAColor colour{0.25, 0.45, 0.85, 1};
    return colour;
}

const RGBAColor& SamplePictures::toColor()
{
    static const RGBAColor colour{0.95, 0.6, 0.2, 1};
    return colour;
}

image::Image SamplePictures::imageFromPicture(const QImage& picture)
{
    // Brings any input to four bytes a pixel, which the row copy below counts on.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    draw::Bitmap bitmap;
    bitmap.format = draw::BitmapFormat::premultipliedSRGB;
    bitmap.width = source.width();
    bitmap.height = source.height();
    // The cast comes first so that the product is not computed in int. The landscape needs 1440 ×
    // 960 × 4 = 5,529,600 bytes.
    bitmap.pixels.resize(std::size_t(bitmap.width) * bitmap.height * 4);
    // bytesPerRow() has to match the width × 4 used for the buffer's size, 5760 bytes for the
    // landscape; a larger value would run past both buffers.
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(bitmap.pixels.data() + std::size_t(y) * bitmap.bytesPerRow(), source.constScanLine(y),
                    bitmap.bytesPerRow());
    return draw::toImage(std::move(bitmap));
}

namespace {

// This and the two functions below convert their picture on first use and hand out the same recipe
// from then on.
const image::Image& landscapeImage()
{
    static const image::Image image = SamplePictures::imageFromPicture(SamplePictures::landscapePicture());
    return image;
}

const image::Image& widePersonImage()
{
    static const image::Image image = SamplePictures::imageFromPicture(SamplePictures::widePersonPicture());
    return image;
}

const image::Image& standingPersonImage()
{
    static const image::Image image = SamplePictures::imageFromPicture(SamplePictures::standingPersonPicture());
    return image;
}

} // namespace

image::Image SamplePictures::sampleLandscape(double width, double height)
{
    const image::Image& landscape = landscapeImage();
    if (landscape.isEmpty())
        return image::Image::constant(image::colorFromSRGB(0.5, 0.5, 0.5)).cropped(Rect{0, 0, width, height});
    const Rect e = landscape.extent().rect();
    // The larger ratio fills the canvas in both directions; the other direction overflows and is
    // cropped. A 640 × 640 canvas gives max(0.44, 0.67), so the picture becomes 960 × 640.
    const double s = std::max(width / e.width, height / e.height);
    // Puts the point at 40 % of the width in the middle of the canvas, then clamps so that no edge
    // of the picture shows. For 640 × 640, x = 384 - 320 = 64. For 1920 × 1080 the picture is 1920
    // × 1280: x = 768 - 960 is raised to 0, and y = 640 - 540 = 100.
    const double x = std::min(std::max(e.width * s * 0.4 - width * 0.5, 0.0), e.width * s - width);
    const double y = std::min(std::max(e.height * s * 0.5 - height * 0.5, 0.0), e.height * s - height);
    // The order matters: x and y are measured on the scaled picture, so they are subtracted after
    // the scale.
    const AffineTransform move = AffineTransform::translation(-e.x, -e.y)
                                     .then(AffineTransform::scale(s, s))
                                     .then(AffineTransform::translation(-x, -y));
    return landscape.transformed(move).cropped(Rect{0, 0, width, height});
}

std::optional<image::Image> SamplePictures::placedPerson(const Rect& rect)
{
    // A square counts as wide and gets the bust.
    const bool wide = rect.width >= rect.height;
    const image::Image& picture = wide ? widePersonImage() : standingPersonImage();
    if (picture.isEmpty())
        return std::nullopt;
    // In a wide frame the picture is as high as the frame. In a tall one the width sets a limit:
    // 360 × 640 gives min(704, 936) = 704, but 200 × 640 gives min(704, 520) = 520, so the person,
    // 0.3 times as wide as high, stays 156 wide.
    const double target = wide ? rect.height : std::min(1.1 * rect.height, 2.6 * rect.width);
    const double centre = wide ? 0.42 : 0.5;
    // Lowers the standing person so that the frame's bottom edge cuts the legs. At a height of 704
    // the drop is 228.8, which leaves 475.2 above the edge.
    const double drop = wide ? 0 : 0.325 * target;
    const Rect p = picture.extent().rect();
    const double k = target / p.height;
    const AffineTransform place =
        AffineTransform::translation(-p.x, -p.y)
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::translation(rect.x + centre * rect.width - k * p.width / 2, rect.y - drop));
    // The clear layer stretches the result to the whole rectangle; without it the extent would end
    // at the person, and a matte made from it would not cover the frame.
    const image::Image clear = image::Image::constant(image::Color{0, 0, 0, 0}).cropped(rect);
    return picture.transformed(place).compositedOver(clear).cropped(rect);
}

std::pair<image::Image, image::Image> SamplePictures::personSample(const image::Image& background)
{
    const Rect r = background.extent().rect();
    std::optional<image::Image> person = placedPerson(r);
    // With no person the background passes through unchanged, and a black matte marks nobody.
    if (!person)
        return {background, image::Image::constant(image::Color{0, 0, 0, 1}).cropped(r)};
    image::ColorMatrixVectors vectors;
    // Red, green and blue each take the input's alpha, and the bias sets the output's alpha to 1:
    // a half-covered edge pixel becomes opaque (0.5, 0.5, 0.5).
    vectors.r = {0, 0, 0, 1};
    vectors.g = {0, 0, 0, 1};
    vectors.b = {0, 0, 0, 1};
    vectors.a = {0, 0, 0, 0};
    vectors.bias = {0, 0, 0, 1};
    const image::Image matte = image::colorMatrix(*person, vectors).cropped(r);
    return {person->compositedOver(background).cropped(r), matte};
}

image::Image SamplePictures::monochrome(const RGBAColor& color, const image::Image& image)
{
    // The colour's own alpha is ignored; the tint is applied as opaque.
    return image::colorMonochrome(image, image::colorFromSRGB(color.r, color.g, color.b, 1), 1);
}

// The landscape: a lake below mountains in the afternoon. Drawn once; its
// detail (ridges, trees, ripples) gives blurs, edges and colour looks
// something to show.
const QImage& SamplePictures::landscapePicture()
{
    // A function static is initialised by one thread while other callers wait, so the drawing runs
    // once whichever thread comes first.
    static const QImage picture = [] {
        const int w = 1440, h = 960;
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double horizon = h * 0.58;
        QLinearGradient sky(0, 0, 0, horizon);
        sky.setColorAt(0, QColor(38, 96, 178));
        sky.setColorAt(0.7, QColor(132, 184, 228));
        sky.setColorAt(1, QColor(238, 214, 176));
        p.fillRect(QRectF(0, 0, w, horizon), sky);
        // The sun with a soft halo.
        QRadialGradient halo(QPointF(w * 0.72, h * 0.24), h * 0.22);
        halo.setColorAt(0, QColor(255, 250, 220, 255));
        halo.setColorAt(0.25, QColor(255, 236, 170, 230));
        halo.setColorAt(1, QColor(255, 220, 160, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(halo);
        p.drawEllipse(QPointF(w * 0.72, h * 0.24), h * 0.22, h * 0.22);
        // Clouds.
        p.setBrush(QColor(255, 255, 255, 200));
        for (auto [cx, cy, r] : {std::tuple{0.18, 0.16, 46.0}, {0.24, 0.14, 60.0}, {0.31, 0.17, 42.0},
                                 {0.5, 0.1, 34.0}, {0.55, 0.09, 44.0}})
            p.drawEllipse(QPointF(w * cx, h * cy), r * 1.8, r);
        // Two ranges of mountains, the far one paler.
        std::mt19937 random(7);
        auto range = [&](double base, double peak, int steps, QColor colour, QColor snow) {
            QPolygonF ridge;
            ridge << QPointF(0, horizon);
            std::uniform_real_distribution<double> jitter(0.0, 1.0);
            for (int i = 0; i <= steps; ++i) {
                const double x = w * i / double(steps);
                // The height above base is at most peak, as both factors stay within 1. For the
                // far range, base is 516.8 and peak 300, so its points lie between 216.8 and
                // 516.8.
                const double y = base - peak * (0.45 + 0.55 * std::abs(std::sin(i * 1.7 + 0.4))) * jitter(random);
                ridge << QPointF(x, y);
            }
            ridge << QPointF(w, horizon);
            // The gradient starts at the highest possible peak, not at the ridge's own. In the far
            // range the snow colour has faded out by about y = 302, so lower summits show none.
            QLinearGradient fill(0, base - peak, 0, horizon);
            fill.setColorAt(0, snow);
            fill.setColorAt(0.25, colour.lighter(115));
            fill.setColorAt(1, colour);
            p.setBrush(fill);
            p.drawPolygon(ridge);
        };
        // The far range goes first, so that the near one covers its foot.
        range(horizon - 40, 300, 14, QColor(112, 124, 160), QColor(240, 242, 250));
        range(horizon, 170, 22, QColor(58, 84, 74), QColor(120, 140, 120));
        // The lake, with the sky's colour and the sun's glitter.
        QLinearGradient lake(0, horizon, 0, h * 0.82);
        lake.setColorAt(0, QColor(150, 180, 200));
        lake.setColorAt(1, QColor(40, 84, 120));
        p.setBrush(lake);
        p.drawRect(QRectF(0, horizon, w, h * 0.82 - horizon));
        p.setBrush(QColor(255, 240, 200, 150));
        // The strips narrow from 120 to 52 as they come nearer. The last two start below the
        // lake's lower edge at 787.2, so the shore has to be painted after them.
        for (int i = 0; i < 18; ++i)
            p.drawRect(QRectF(w * 0.72 - 60 + 13 * std::sin(i * 2.1), horizon + 12 + i * 14, 120 - i * 4, 3));
        // The grassy shore in front, with a few dark firs.
        QPolygonF shore;
        shore << QPointF(0, h * 0.8) << QPointF(w * 0.3, h * 0.76) << QPointF(w * 0.6, h * 0.83)
              << QPointF(w, h * 0.79) << QPointF(w, h) << QPointF(0, h);
        QLinearGradient grass(0, h * 0.76, 0, h);
        grass.setColorAt(0, QColor(104, 150, 60));
        grass.setColorAt(1, QColor(52, 92, 34));
        p.setBrush(grass);
        p.drawPolygon(shore);
        p.setBrush(QColor(24, 56, 36));
        // Positions are fractions of the width, heights are pixels. The 240 fir has its tip at
        // 566.4, its foot at 806.4 and a base 105.6 wide.
        for (auto [fx, fh] : {std::pair{0.06, 210.0}, {0.11, 160.0}, {0.88, 240.0}, {0.94, 180.0}}) {
            const double x = w * fx;
            const double base = h * 0.84;
            QPolygonF tree;
            tree << QPointF(x, base - fh) << QPointF(x + fh * 0.22, base) << QPointF(x - fh * 0.22, base);
            p.drawPolygon(tree);
        }
        return image;
    }();
    return picture;
}

namespace {

// A person drawn as simple shapes on a transparent ground: hair, face,
// neck, a jacket over a shirt; `standing` adds arms, trousers and shoes.
QImage drawPerson(int w, int h, bool standing)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and whatever is left unpainted here must stay clear for
    // compositing and the matte.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QColor skin(226, 178, 146), hair(58, 40, 30), jacket(176, 58, 52), shirt(236, 232, 222);
    const QColor trousers(44, 52, 78), shoes(30, 26, 24);
    // Lengths in units of the head's height.
    const double head = standing ? h / 7.6 : h * 0.3;
    const double cx = w / 2.0;
    const double top = standing ? head * 0.15 : h * 0.08;
    const double shoulders = top + head * 1.22;
    // The limit takes effect for the 600 wide bust: 2.9 heads would be 626.4, so the shoulders get
    // 576.
    const double shoulderWidth = standing ? head * 2.1 : std::min(w * 0.96, head * 2.9);
    // Torso (and, for the bust, the whole lower frame).
    const double torsoBottom = standing ? top + head * 3.9 : h;
    QPainterPath torso;
    torso.moveTo(cx - shoulderWidth / 2, torsoBottom);
    torso.lineTo(cx - shoulderWidth / 2, shoulders + head * 0.35);
    torso.quadTo(cx - shoulderWidth / 2, shoulders, cx - shoulderWidth * 0.3, shoulders);
    torso.lineTo(cx + shoulderWidth * 0.3, shoulders);
    torso.quadTo(cx + shoulderWidth / 2, shoulders, cx + shoulderWidth / 2, shoulders + head * 0.35);
    torso.lineTo(cx + shoulderWidth / 2, torsoBottom);
    torso.closeSubpath();
    // Painted before the torso, which then hides the upper 0.2 head of the trousers and the inner
    // edge of the arms.
    if (standing) {
        // Trousers and shoes under the jacket.
        p.setBrush(trousers);
        p.drawRect(QRectF(cx - head * 0.75, torsoBottom - head * 0.2, head * 0.68, head * 3.3));
        p.drawRect(QRectF(cx + head * 0.07, torsoBottom - head * 0.2, head * 0.68, head * 3.3));
        p.setBrush(shoes);
        p.drawRoundedRect(QRectF(cx - head * 0.9, torsoBottom + head * 3.0, head * 0.85, head * 0.3), 8, 8);
        p.drawRoundedRect(QRectF(cx + head * 0.05, torsoBottom + head * 3.0, head * 0.85, head * 0.3), 8, 8);
        // Arms hanging beside the jacket, hands below.
        p.setBrush(jacket.darker(115));
        p.drawRoundedRect(QRectF(cx - shoulderWidth / 2 - head * 0.36, shoulders + head * 0.1, head * 0.42,
                                 head * 2.8),
                          head * 0.2, head * 0.2);
        p.drawRoundedRect(QRectF(cx + shoulderWidth / 2 - head * 0.06, shoulders + head * 0.1, head * 0.42,
                                 head * 2.8),
                          head * 0.2, head * 0.2);
        p.setBrush(skin);
        p.drawEllipse(QPointF(cx - shoulderWidth / 2 - head * 0.15, shoulders + head * 3.0), head * 0.2,
                      head * 0.24);
        p.drawEllipse(QPointF(cx + shoulderWidth / 2 + head * 0.15, shoulders + head * 3.0), head * 0.2,
                      head * 0.24);
    }
    p.setBrush(jacket);
    p.drawPath(torso);
    // The shirt's open collar.
    QPolygonF collar;
    collar << QPointF(cx - head * 0.32, shoulders) << QPointF(cx + head * 0.32, shoulders)
           << QPointF(cx, shoulders + head * (standing ? 1.2 : 0.9));
    p.setBrush(shirt);
    p.drawPolygon(collar);
    // Neck and head.
    p.setBrush(skin.darker(108));
    // The neck starts inside the face and ends 0.1 head below the shoulder line, so it must come
    // after the collar and before the face.
    p.drawRect(QRectF(cx - head * 0.2, top + head * 0.8, head * 0.4, shoulders - top - head * 0.7));
    p.setBrush(skin);
    p.drawEllipse(QRectF(cx - head * 0.38, top, head * 0.76, head));
    p.setBrush(hair);
    QPainterPath crown;
    crown.moveTo(cx - head * 0.4, top + head * 0.45);
    crown.cubicTo(cx - head * 0.45, top - head * 0.12, cx + head * 0.45, top - head * 0.12, cx + head * 0.4,
                  top + head * 0.45);
    // Returns along the forehead as the hairline; its control point right of the middle makes the
    // parting uneven.
    crown.quadTo(cx + head * 0.1, top + head * 0.12, cx - head * 0.4, top + head * 0.45);
    p.drawPath(crown);
    // Eyes, so a face is a face.
    p.setBrush(QColor(40, 30, 28));
    p.drawEllipse(QPointF(cx - head * 0.14, top + head * 0.48), head * 0.045, head * 0.05);
    p.drawEllipse(QPointF(cx + head * 0.14, top + head * 0.48), head * 0.045, head * 0.05);
    return image;
}

} // namespace

const QImage& SamplePictures::widePersonPicture()
{
    // The proportions matter to placedPerson(), which scales by height alone: in a 640 × 360 frame
    // this picture becomes 300 wide and starts at 268.8 - 150 = 118.8.
    static const QImage picture = drawPerson(600, 720, false);
    return picture;
}

const QImage& SamplePictures::standingPersonPicture()
{
    // Tall and narrow, so that the whole figure fits; placedPerson() leaves the lowest 32.5 %, 390
    // of these 1200 rows, below the frame.
    static const QImage picture = drawPerson(360, 1200, true);
    return picture;
}


} // namespace ravelmoss
