#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <cstdint>
#include <memory>
#include <optional>

namespace ravelmoss {

// An HDR movie's light before its roll-off, drawn again for part of the
// movie's frame: linear, sRGB primaries, QImage::Format_RGBA32FPx4, of
// `part`'s size; `part` in the pixels of the frame drawn at `size`, which
// the viewer shows in `where`, its movie rectangle in the picture's pixels
// (at the screen's pixel ratio).
struct MovieLight {
    QImage light;
    QRect part;
    QSize size;
    QRectF where;

    bool isNull() const { return light.isNull(); }
    // The pixels of the frame at `size` in `where` that the picture's pixels
    // `pixels` read the light from, as the viewer's smooth scaling reads
    // the frame there; empty where none of them lies over the movie.
    static QRect partRead(const QRect& pixels, QSize size, const QRectF& where);
};

// What the viewer shows under the canvas, as the viewer draws it: the
// movie's frame (or the still in front of it) in the viewer's box, in the
// canvas's coordinates at the screen's pixel ratio. Drawn over it, a title
// is seen as the movie shows it only when laid on these pixels as the
// movie's renderer lays a title on its frame: in linear light, and in an
// HDR movie before the roll-off that brings the whole frame into standard
// range. Null: nothing is known of it, and black is taken, as an empty
// viewer shows. A value; copies share the pixels.
class ShownPicture {
public:
    ShownPicture() = default;
    // `image` is opaque sRGB, its device pixel ratio the screen's;
    // `rolledOff`, the frame is an HDR movie's, rolled off into standard
    // range after its titles were laid on it.
    // `light`, when given: the movie's light before its roll-off, for part
    // of the movie. Where it has been drawn, the picture's pixels read it;
    // elsewhere, through the inverse of the roll-off. Only a rolled-off
    // picture has a light before its roll-off.
    ShownPicture(QImage image, bool rolledOff, MovieLight light = {});

    // Where the movie lies in the picture's pixels (the viewer's movie
    // rectangle, at the screen's pixel ratio). The movie cuts its titles at
    // its edge, so a layer is laid only on the pixels whose centres lie in
    // it, as the viewer fills it, and is clear beyond. The whole picture
    // until it is set.
    void setMovieRect(const QRectF& movie);
    // The picture's pixels whose centres lie in `r`.
    static QRect pixelsCentredIn(const QRectF& r);

    bool isNull() const { return image_.isNull(); }
    const QImage& image() const { return image_; }
    bool rolledOff() const { return rolledOff_; }
    // Some of the picture's pixels read the movie's light.
    bool hasLight() const { return light_ != nullptr; }
    // The picture's pixels that read the movie's light; empty when none does.
    QRect lightPixels() const;
    // The picture's pixels whose light is being drawn and has not come yet.
    void setLightAwaited(const QRect& pixels) { lightAwaited_ = pixels; }
    // Whether what is laid over `pixels` waits for the movie's light: a
    // rolled-off picture, some of them over the movie without the light
    // drawn, and the light of every such pixel on its way. Laid before it
    // comes, a see-through ink over a highlight would be seen darker than
    // the movie draws it; where no light is coming, nothing is waited for.
    bool waitsForLight(const QRect& pixels) const;
    // Tells one picture from another: each made anew has a serial of its own.
    std::uint64_t serial() const { return serial_; }

    // The colour shown at a pixel of the canvas: black outside the picture.
    QRgb pixel(int x, int y) const;

    // Lays `layer` (premultiplied sRGB, its top-left corner at `layerAt` in
    // the picture's pixels) over the picture as the movie's renderer lays a
    // title over its frame, for the pixels of `area` (the picture's pixels):
    // into `shown` (premultiplied, the picture's size and pixels), opaque
    // where the layer has ink on the movie and clear elsewhere, so that what
    // lies between the picture and the layer (guides, marks, the viewer's
    // surround) shows there.
    void composite(const QImage& layer, QPoint layerAt, QImage& shown, const QRect& area) const;

    struct Light;

private:
    QImage image_;
    bool rolledOff_ = false;
    std::shared_ptr<const Light> light_;
    std::optional<QRect> movie_;
    QRect lightAwaited_;
    std::uint64_t serial_ = 0;
};

} // namespace ravelmoss
