#include "core/pipeline/LayerImage.h"

#include "core/pipeline/PreviewSize.h"
#include "core/pipeline/ReducedStill.h"
#include "core/pipeline/VideoCompositor.h"
#include "core/render/CompositingPrimitives.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "platform/av/PictureReduction.h"

#include <algorithm>
#include <cmath>

namespace ravelmoss::FrameRenderer {

namespace {

using image::Image;

Image movedToOrigin(const Image& picture)
{
    const auto& e = picture.extent();
    if (e.minX() == 0 && e.minY() == 0) return picture;
    return picture.transformed(AffineTransform::translation(-e.minX(), -e.minY()));
}

// The picture reduced by the drawing scale, a plain affine reduction.
Image scaledBy(const Image& picture, double scale)
{
    return scale == 1 ? picture : picture.transformed(AffineTransform::scale(scale, scale));
}

// What a Lanczos reduction of the picture reads. At the canvas's size, the
// picture itself: the filter reads each pixel many times, and the image
// context decodes a video frame once for such a reader, into a pass of its
// own. Drawn smaller, a copy of the picture at the drawing scale: that one
// pass is a fraction of the frame, and the reduction reads fewer pixels.
Image reducedCopy(const Image& picture, double scale)
{
    return scale == 1 ? picture : drawnOnce(scaledBy(picture, scale));
}

// The canvas rectangle as drawn at `scale`.
Rect drawnRect(const Rect& rect, double scale)
{
    if (scale == 1) return rect;
    return {rect.x * scale, rect.y * scale, rect.width * scale, rect.height * scale};
}

// Where a crop move starts: the stored crop, or else the largest centred
// rectangle of the canvas's shape inside the picture.
CropRect cropMoveStart(const RenderLayer& layer, double W, double H, double w, double h)
{
    if (layer.crop) return *layer.crop;
    CropRect start;
    const double r = (W / std::max(H, 1.0)) / std::max(w / std::max(h, 1.0), 0.000001);
    start.width = std::min(r, 1.0);
    start.height = std::min(1 / r, 1.0);
    start.x = (1 - start.width) / 2;
    start.y = (1 - start.height) / 2;
    return start;
}

std::optional<Image> cropMoved(const Image& picture, const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                               double scale)
{
    const double W = rect.width, H = rect.height;
    const double w = picture.extent().width(), h = picture.extent().height();
    const CropRect start = cropMoveStart(layer, W, H, w, h);
    const CropMove& move = *layer.cropMove;
    const CropRect c = start.interpolated(move.end, move.progress(frame - layer.clipStart));
    const Rect p{c.x * w, (1 - c.y - c.height) * h, c.width * w, c.height * h};
    if (!(p.width > 0) || !(p.height > 0)) return std::nullopt;
    const double s = std::max(W / p.width, H / p.height);
    // Drawn smaller than the canvas, the picture goes straight to its drawn
    // size: one resampling, not one to the canvas and another after it.
    const double t = s * scale;
    // Edges extend, so a rectangle reaching past the picture shows stretched
    // edge pixels rather than transparency.
    Image out;
    if (s < 1) {
        out = reducedCopy(picture, scale).clampedToExtent();
        out = out.transformed(AffineTransform::translation(-p.minX() * scale, -p.minY() * scale));
        out = image::lanczosScaleTransform(out, s, 1.0);
    } else {
        out = picture.clampedToExtent().transformed(
            AffineTransform::translation(-p.minX(), -p.minY()).then(AffineTransform::scale(t, t)));
    }
    out = out.transformed(AffineTransform::translation((W - s * p.width) / 2 * scale, (H - s * p.height) / 2 * scale));
    return out.cropped(drawnRect(rect, scale));
}

// A still reduced once to the size its placement needs (a crop move: to
// the largest size any of its frames needs), instead of every frame.
Image reducedStill(const Image& still, const RenderLayer& layer, const Rect& rect,
                   image::SuppliedRead read = image::SuppliedRead::whole)
{
    const double W = rect.width, H = rect.height;
    const double w = still.extent().width(), h = still.extent().height();
    if (!(w > 0) || !(h > 0)) return still;
    auto scaleFor = [&](double cw, double ch, bool fit) {
        const double sx = W / cw, sy = H / ch;
        return fit ? std::min(sx, sy) : std::max(sx, sy);
    };
    if (layer.fit == FitMode::fill && layer.cropMove) {
        const CropRect a = cropMoveStart(layer, W, H, w, h), b = layer.cropMove->end;
        const double s = std::max(scaleFor(a.width * w, a.height * h, false), scaleFor(b.width * w, b.height * h, false));
        return ReducedStill::atLeast(still, s, read).first;
    }
    double cw = w, ch = h;
    if (layer.fit == FitMode::fill && layer.crop) {
        cw = layer.crop->width * w;
        ch = layer.crop->height * h;
    }
    if (!(cw > 0) || !(ch > 0)) return still;
    const double s = scaleFor(cw, ch, layer.fit == FitMode::fit);
    const bool covers = cw * s >= W - 0.01 && ch * s >= H - 0.01;
    return ReducedStill::exact(still, s, covers, read);
}

// The decoded frame reduced on the CPU to `w` × `h` once oriented (its
// upright size `e` drawn so), as a picture lying on (0, 0, w, h) exactly:
// drawn at whole pixels, then stretched by what rounding took, as
// ReducedStill does. None when the frame's format can't be reduced there.
//
// A picture that `covers` the canvas repeats its edges where it will be read
// between its pixels: stretched, or moved by a fraction (`wholeOffset`
// false). Otherwise it stays the plain decoded picture, so that a frame
// that lands exactly on the canvas is handed on as it is, never drawn.
std::optional<Image> reducedFrame(const image::PixelBuffer& decoded, image::Orientation orientation, double w, double h,
                                  bool covers, bool wholeOffset, av::ReductionFilter filter)
{
    if (!av::reducesOnCPU(decoded.format())) return std::nullopt;
    // (turned a quarter, the stored rows are the upright columns)
    const bool turned = image::swapsAxes(orientation);
    const int width = std::max(1, int(std::lround(turned ? h : w)));
    const int height = std::max(1, int(std::lround(turned ? w : h)));
    const image::PixelBuffer small = av::reducedPicture(decoded, width, height, filter);
    if (!small) return std::nullopt;
    Image picture = movedToOrigin(sourcePicture(small).oriented(orientation));
    const auto r = picture.extent();
    const bool stretched = r.width() != w || r.height() != h;
    if (covers && (stretched || !wholeOffset)) picture = picture.clampedToExtent();
    if (stretched) picture = picture.transformed(AffineTransform::scale(w / r.width(), h / r.height()));
    return picture.cropped({0, 0, w, h});
}

// `decoded` is the track's frame the picture shows, oriented and HDR-rolled
// off as sourcePicture does: a reduction of the whole of it is made on the
// CPU instead of drawn, and it is placed as trackPlacement says.
std::optional<Image> place(Image picture, const RenderLayer& layer, std::int64_t frame, const Rect& placedOn,
                           double scale, bool still = false, const image::PixelBuffer* decoded = nullptr)
{
    if (picture.isEmpty() || picture.extent().isInfinite()) return std::nullopt;
    // A photo read from its file and drawn smaller than the canvas (a
    // preview) is placed on the canvas as drawn, so that its copy is made at
    // the size shown, from a read reduced as it is decoded: reading a
    // twelve-megapixel photo whole to show it 720 pixels wide cost a second
    // or more on a busy machine, and its copy four times the pixels. An
    // export's (at the canvas's size) is made from the whole picture.
    auto read = image::SuppliedRead::whole;
    Rect canvas = placedOn;
    if (still && scale < 1 && picture.isReadWhenDrawn()) {
        canvas = drawnRect(placedOn, scale);
        scale = 1;
        read = image::SuppliedRead::atTwiceTheSize;
    }
    const Rect& rect = canvas;
    // Reduced before anything else so the kept copy is found again by the
    // still's own recipe next frame.
    if (still) picture = reducedStill(picture, layer, rect, read);
    picture = movedToOrigin(picture);
    const double W = rect.width, H = rect.height;

    if (layer.isCropped()) {
        if (layer.cropMove) return cropMoved(picture, layer, frame, rect, scale);
        if (layer.crop) {
            const double w = picture.extent().width(), h = picture.extent().height();
            const CropRect& c = *layer.crop;
            const Rect wanted = Rect{c.x * w, (1 - c.y - c.height) * h, c.width * w, c.height * h}.integral();
            const Rect kept = wanted.intersection(Rect{0, 0, w, h});
            if (kept.isEmpty()) return std::nullopt;
            picture = movedToOrigin(picture.cropped(kept));
            decoded = nullptr;
        }
    }
    if (decoded && !*decoded) decoded = nullptr;

    const auto& e = picture.extent();
    if (!(e.width() > 0) || !(e.height() > 0)) return std::nullopt;
    const double sx = W / e.width(), sy = H / e.height();
    const double s = layer.fit == FitMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    // The placement on the canvas; footage within 0.1 % of the canvas's size
    // is not resampled for it.
    const double k = std::abs(s - 1) <= 0.001 ? 1.0 : s;
    // Drawn smaller than the canvas, the picture goes straight to its drawn
    // size. A decoded frame is reduced on the processor, scale and all (the
    // processor frame paths make preview frames from the same reduction);
    // otherwise only a reduction the canvas itself asks for is filtered, the
    // drawing scale's own being a plain affine one.
    //
    // Its scale on the canvas kx × ky; drawn, its size pw × ph and its
    // corner (dx, dy). A track's whole upright frame reduced lands at whole
    // pixels (trackPlacement), turned or not: those of the canvas drawn
    // smaller where it has whole ones (a preview's), else the canvas's; one
    // as stored, at the canvas's size, at its even ones. Stills and crops
    // keep their exact placement.
    const double t = k * scale;
    double kx = k, ky = k;
    double pw = e.width() * t, ph = e.height() * t;
    double dx = ((W - e.width() * k) / 2 - e.minX() * k) * scale, dy = ((H - e.height() * k) / 2 - e.minY() * k) * scale;
    if (decoded && (k < 1 || (k == 1 && scale == 1))) {
        const double DW = W * scale, DH = H * scale;
        const bool wholeDrawn = std::abs(DW - std::round(DW)) < 1e-6 && std::abs(DH - std::round(DH)) < 1e-6;
        const Rect r = trackPlacement({e.width(), e.height()}, layer.fit,
                                      wholeDrawn ? Size{std::round(DW), std::round(DH)} : Size{W, H});
        const double m = wholeDrawn ? 1 : scale; // drawn pixels to one of the placement's
        // (the picture lies from the origin)
        pw = r.width * m;
        ph = r.height * m;
        dx = r.x * m;
        dy = r.y * m;
        kx = pw / scale / e.width();
        ky = ph / scale / e.height();
    }
    // A picture that is resampled to cover the whole canvas repeats its edge
    // pixels outward first: otherwise the canvas's outermost pixels would
    // blend with the transparency beyond the picture and let the background
    // show through as a fringe. One that leaves bars keeps its soft edges.
    const bool covers = pw >= (W - 0.01) * scale && ph >= (H - 0.01) * scale;
    // A decoded frame is reduced by the CPU to the size drawn, scale and
    // all: one filtered resampling, as the drawn path's is.
    std::optional<Image> reduced;
    if (k <= 1 && t < 1 && decoded)
        reduced = reducedFrame(*decoded, layer.orientation, pw, ph, covers, dx == std::round(dx) && dy == std::round(dy),
                               PreviewSize::reductionFilter(scale));
    if (reduced) {
        picture = *reduced;
    } else {
        if (k < 1) picture = reducedCopy(picture, scale);
        if (t != 1 && covers) picture = picture.clampedToExtent();
        if (k < 1)
            picture = image::lanczosScaleTransform(picture, ky, kx / ky);
        else if (t != 1)
            picture = picture.transformed(AffineTransform::scale(t, t));
    }
    picture = picture.transformed(AffineTransform::translation(dx, dy));
    return picture.cropped(drawnRect(rect, scale));
}

struct Fetched {
    Image picture;
    bool opaque = false;
    bool still = false;
    image::PixelBuffer decoded; // a track's frame the picture shows
};

std::optional<Fetched> fetched(const RenderLayer& layer, const SourceFrames& source,
                               const std::function<std::int32_t(std::int32_t)>& mapTrack)
{
    if (const auto* track = std::get_if<RenderLayer::TrackSource>(&layer.source)) {
        const image::PixelBuffer buffer = source(mapTrack(track->trackID));
        if (!buffer) return std::nullopt;
        return Fetched{sourcePicture(buffer).oriented(layer.orientation), image::isYCbCr(buffer.format()), false,
                       buffer};
    }
    // A still is drawn as stored: its orientation is already applied.
    if (const auto* still = std::get_if<RenderLayer::ImageSource>(&layer.source)) return Fetched{still->image, false, true, {}};
    return std::nullopt;
}

} // namespace

Rect trackPlacement(const Size& picture, FitMode fit, const Size& canvas)
{
    const double W = canvas.width, H = canvas.height;
    const double sx = W / picture.width, sy = H / picture.height;
    const double s = fit == FitMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    const double k = std::abs(s - 1) <= 0.001 ? 1.0 : s;
    const double w = picture.width * k, h = picture.height * k;
    Rect r{(W - w) / 2, (H - h) / 2, w, h};
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    if (k == 1) {
        // As stored, centred at whole pixels: an odd offset (a 1080-wide
        // clip filling an 886-wide canvas starts at −97) moves one pixel to
        // the even one below, so that its 4:2:0 blocks are the canvas's.
        // Nothing is resampled; one column or row moves from one side's
        // crop or bars to the other's.
        for (double* lo : {&r.x, &r.y})
            if (whole(*lo) && std::lround(*lo) % 2 != 0) *lo = double(std::lround(*lo) - 1);
        return r;
    }
    if (!(k < 1)) return r;
    // One axis: the picture from `lo` over `size`, `stored` long as stored.
    auto snap = [&whole](double& lo, double& size, double stored) {
        const double hi = lo + size;
        if (whole(lo) && whole(hi)) {
            lo = std::round(lo);
            size = std::round(hi) - lo;
            return;
        }
        const double a = 2 * std::round(lo / 2), b = 2 * std::round(hi / 2);
        if (b > a && b - a <= stored) {
            lo = a;
            size = b - a;
        }
    };
    snap(r.x, r.width, picture.width);
    snap(r.y, r.height, picture.height);
    return r;
}

image::Image sourcePicture(const image::PixelBuffer& frame)
{
    Image picture = Image::fromPixelBuffer(frame);
    const auto transfer = frame.tags().transfer;
    const bool hdr = transfer == image::TransferFunction::hlg || transfer == image::TransferFunction::pq;
    if (hdr && image::renderHeadroom() <= 1.0) picture = image::colorClamp(VideoCompositor::toneMap(picture));
    return picture;
}

std::optional<image::Image> reducedTrackFrame(const image::PixelBuffer& decoded, image::Orientation orientation,
                                              double t, av::ReductionFilter filter)
{
    if (!decoded || !(t > 0 && t < 1)) return std::nullopt;
    if (!av::reducesOnCPU(decoded.format())) return std::nullopt;
    const image::PixelBuffer small = av::reducedPicture(decoded, std::max(1, int(std::lround(decoded.width() * t))),
                                                        std::max(1, int(std::lround(decoded.height() * t))), filter);
    if (!small) return std::nullopt;
    // Drawn at whole pixels, then stretched by what rounding took, its edges
    // repeated first so that the stretch reads no transparency.
    const image::Extent e = Image::fromPixelBuffer(decoded).oriented(orientation).extent();
    const Image picture = movedToOrigin(sourcePicture(small).oriented(orientation)).clampedToExtent();
    const auto r = movedToOrigin(sourcePicture(small).oriented(orientation)).extent();
    const double sx = e.width() * t / r.width(), sy = e.height() * t / r.height();
    if (sx == 1 && sy == 1) return picture;
    return picture.transformed(AffineTransform::scale(sx, sy));
}

std::optional<PlacedLayer> placedLayer(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                       const SourceFrames& source, double scale)
{
    auto found = fetched(layer, source, [](std::int32_t t) { return t; });
    if (!found) return std::nullopt;
    auto placed = place(found->picture, layer, frame, rect, scale, found->still, &found->decoded);
    if (!placed) return std::nullopt;
    const bool covers = found->opaque && placed->extent().contains(drawnRect(rect, scale));
    return PlacedLayer{std::move(*placed), covers};
}

std::optional<image::Image> layerImage(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                       const SourceFrames& source, double scale)
{
    auto placed = placedLayer(layer, frame, rect, source, scale);
    if (!placed) return std::nullopt;
    return std::move(placed->picture);
}

std::optional<image::Image> cloneLayerImage(const RenderLayer& layer, std::int64_t frame, const Rect& rect,
                                            const SourceFrames& source, std::int32_t a, std::int32_t copyTrack,
                                            std::int32_t copyMatteTrack, std::int32_t m, double scale)
{
    auto picture = fetched(layer, source, [&](std::int32_t t) {
        if (t == a) return copyTrack;
        if (t == m) return copyMatteTrack;
        return t;
    });
    if (!picture) return std::nullopt;
    return place(picture->picture, layer, frame, rect, scale, picture->still, &picture->decoded);
}

} // namespace ravelmoss::FrameRenderer
