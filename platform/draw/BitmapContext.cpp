#include "platform/draw/BitmapContext.h"

#include "platform/draw/internal/BitmapContextImpl.h"
#include "platform/draw/internal/QtBridge.h"

#include <QRegion>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace ravelmoss::draw {

namespace {

constexpr int maxSide = 32768;
constexpr long long maxPixels = 1LL << 28;

QImage::Format formatOf(BitmapContext::Kind kind)
{
    switch (kind) {
    case BitmapContext::Kind::opaque: return QImage::Format_RGB32;
    case BitmapContext::Kind::premultiplied: return QImage::Format_ARGB32_Premultiplied;
    // Grey is drawn as equal red, green and blue and taken out at the end:
    // QPainter's 32-bit paths are several times faster than its 8-bit one.
    case BitmapContext::Kind::grey: return QImage::Format_RGB32;
    }
    return QImage::Format_ARGB32_Premultiplied;
}

bool finite(double v) { return std::isfinite(v); }

constexpr std::size_t largePage = std::size_t(2) << 20;

// Asks for large pages over the whole ones inside [data, data + bytes). A
// bitmap of tens of megabytes (a title of many lines) is touched from end to
// end as soon as it is made or copied, and on a virtual machine faulting it
// in page by page cost more than drawing into it.
void adviseLargePages(void* data, std::size_t bytes)
{
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + largePage - 1) / largePage * largePage;
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / largePage * largePage;
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A bitmap-sized image; from several large pages up, in memory aligned to
// them. Null when there is no memory for it.
QImage bitmapImage(int width, int height, QImage::Format format)
{
    std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes < 4 * largePage)
        return QImage(width, height, format);
    void* memory = std::aligned_alloc(largePage, (bytes + largePage - 1) / largePage * largePage);
    if (!memory)
        return {};
    adviseLargePages(memory, bytes);
    return QImage(static_cast<uchar*>(memory), width, height, static_cast<qsizetype>(width) * 4, format,
                  [](void* p) { std::free(p); }, memory);
}

// The rows and columns of `image` whose alpha is not zero.
QRect opaqueBounds(const QImage& image)
{
    int x0 = image.width(), y0 = image.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(image.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] >> 24) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first >= 0) {
            x0 = std::min(x0, first);
            x1 = std::max(x1, last);
            y0 = std::min(y0, y);
            y1 = y;
        }
    }
    if (x1 < 0)
        return {};
    return QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// One-dimensional Gaussian weights for standard deviation sigma, summing to 1.
std::vector<float> gaussianKernel(double sigma, int& radius)
{
    radius = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> weights(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        double w = std::exp(-(i * i) / (2 * sigma * sigma));
        weights[i + radius] = static_cast<float>(w);
        sum += w;
    }
    for (float& w : weights)
        w = static_cast<float>(w / sum);
    return weights;
}

// A plane of floats, row after row.
struct Plane {
    int width = 0, height = 0;
    std::vector<float> values;
    float& at(int x, int y) { return values[static_cast<size_t>(y) * width + x]; }
    float at(int x, int y) const { return values[static_cast<size_t>(y) * width + x]; }
};

// Each output value sums its taps in the order of the kernel, skipping taps
// past the plane's edges; the passes run along rows, tap by tap, so that the
// inner loops read memory in order and run several values at once (which
// changes no sum: each value still adds its own taps in the same order).
[[gnu::optimize("tree-loop-vectorize", "vect-cost-model=cheap")]] void blurPlane(Plane& plane, double sigma,
                                                                                 std::vector<float>& out)
{
    int radius = 0;
    std::vector<float> kernel = gaussianKernel(sigma, radius);
    int w = plane.width, h = plane.height;
    out.assign(plane.values.size(), 0.0f);
    for (int y = 0; y < h; ++y) {
        const float* __restrict src = plane.values.data() + static_cast<size_t>(y) * w;
        float* __restrict dst = out.data() + static_cast<size_t>(y) * w;
        for (int k = -radius; k <= radius; ++k) {
            const float weight = kernel[k + radius];
            for (int x = std::max(0, -k), end = std::min(w, w - k); x < end; ++x)
                dst[x] += src[x + k] * weight;
        }
    }
    std::fill(plane.values.begin(), plane.values.end(), 0.0f);
    for (int y = 0; y < h; ++y) {
        float* __restrict dst = plane.values.data() + static_cast<size_t>(y) * w;
        for (int k = std::max(-radius, -y), k1 = std::min(radius, h - 1 - y); k <= k1; ++k) {
            const float* __restrict src = out.data() + static_cast<size_t>(y + k) * w;
            const float weight = kernel[k + radius];
            for (int x = 0; x < w; ++x)
                dst[x] += src[x] * weight;
        }
    }
}

// Wider than this a shadow is spread too thin to see on any bitmap we make.
constexpr double largestShadowSigma = 1e5;
// Up to this sigma the blur is exact; wider blurs run on a plane scaled down
// so that their sigma there is this, and are scaled back up bilinearly.
constexpr double exactShadowSigma = 4;

// Shadow pixels from levels interpolated between two rows (`weight` of the
// lower one), tinted premultiplied. Every pixel is worked out on its own, so
// the loop runs several at once.
[[gnu::optimize("tree-loop-vectorize", "vect-cost-model=cheap")]] void
tintRow(const double* __restrict above, const double* __restrict below, double weight, std::array<double, 4> tint,
        quint32* __restrict row, int width)
{
    const auto [a, red, green, blue] = tint;
    for (int x = 0; x < width; ++x) {
        double level = weight == 0 ? above[x] : above[x] * (1 - weight) + below[x] * weight;
        double k = std::clamp(level, 0.0, 1.0) * a;
        // Rounds half up, as lround does for these values, without a call.
        auto ch = [&](double v) { return static_cast<quint32>(static_cast<int>(v * k * 255 + 0.5)); };
        row[x] = (ch(1) << 24) | (ch(red) << 16) | (ch(green) << 8) | ch(blue);
    }
}

// An image of `size` over `store`, which grows as needed and keeps its
// memory for the next image; a null image when there is no memory for it.
QImage imageOver(std::vector<quint32>& store, QSize size)
{
    size_t count = static_cast<size_t>(size.width()) * static_cast<size_t>(size.height());
    try {
        if (store.size() < count) {
            store.clear();
            store.shrink_to_fit();
            store.resize(count);
        }
    } catch (const std::bad_alloc&) {
        return {};
    }
    return QImage(reinterpret_cast<uchar*>(store.data()), size.width(), size.height(), size.width() * 4,
                  QImage::Format_ARGB32_Premultiplied);
}

// The shadow of what `scratch` holds, the scratch lying at `at` in device
// pixels: its alpha blurred by a Gaussian of sigma blur ÷ 2 and tinted, as an
// image placed at `origin` (device pixels, before the shadow's offset), in
// the store's memory. Only the part that can land inside `window` (the bitmap
// moved back by the offset) is made.
QImage shadowOf(const QImage& scratch, QPoint at, const Shadow& shadow, const QRectF& window, QPoint& origin,
                BitmapContext::Impl::ShadowStore& store)
{
    QRect bounds = opaqueBounds(scratch).translated(at);
    double sigma = std::max(0.0, shadow.blur) / 2;
    if (bounds.isEmpty() || !(sigma <= largestShadowSigma))
        return {};
    double reach = sigma >= 0.05 ? std::ceil(3 * sigma) : 0;
    QRectF wanted = QRectF(bounds).adjusted(-reach, -reach, reach, reach) & window;
    if (wanted.isEmpty())
        return {};
    QRect area = wanted.toAlignedRect();

    // The source's alpha, on a grid `scale` times coarser than the pixels for
    // wide blurs, with room for the blur around it.
    int scale = sigma > exactShadowSigma ? static_cast<int>(std::ceil(sigma / exactShadowSigma)) : 1;
    double planeSigma = sigma / scale;
    int margin = planeSigma >= 0.05 ? static_cast<int>(std::ceil(3 * planeSigma)) + 1 : 0;
    Plane plane;
    plane.width = (bounds.width() + scale - 1) / scale + 2 * margin;
    plane.height = (bounds.height() + scale - 1) / scale + 2 * margin;
    // The plane borrows the store's memory and gives it back on the way out.
    plane.values.swap(store.plane);
    struct GiveBack {
        std::vector<float>& from;
        std::vector<float>& to;
        ~GiveBack() { from.swap(to); }
    } giveBack{plane.values, store.plane};
    plane.values.assign(static_cast<size_t>(plane.width) * plane.height, 0.0f);
    double cell = 1.0 / (static_cast<double>(scale) * scale);
    std::array<float, 256> share;
    for (int a = 0; a < 256; ++a)
        share[a] = static_cast<float>(a / 255.0 * cell);
    std::vector<int> column(static_cast<size_t>(bounds.width()));
    for (int x = 0; x < bounds.width(); ++x)
        column[x] = x / scale + margin;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const auto* row = reinterpret_cast<const quint32*>(scratch.constScanLine(y - at.y())) + (bounds.left() - at.x());
        float* cells = plane.values.data() + static_cast<size_t>((y - bounds.top()) / scale + margin) * plane.width;
        for (int x = 0; x < bounds.width(); ++x)
            cells[column[x]] += share[row[x] >> 24];
    }
    if (planeSigma >= 0.05)
        blurPlane(plane, planeSigma, store.blurred);

    // Plane cell (i, j) covers device pixels from bounds.topLeft + (i − margin)·scale.
    // Pixels are sampled at their centres: cells past the plane count as 0.
    // Which cells a pixel reads, and with what weights, depends on its column
    // alone or on its row alone, so both are worked out once, and each plane
    // row's values interpolated along the columns serve every pixel row that
    // reads that plane row.
    struct Tap {
        int index;     // the cell, and index + 1 its neighbour
        double weight; // of the neighbour
    };
    auto tap = [&](double p, int start) -> Tap {
        if (scale == 1)
            return {static_cast<int>(std::floor(p)) - start + margin, 0};
        double u = (p - start) / scale + margin - 0.5;
        int i = static_cast<int>(std::floor(u));
        return {i, u - i};
    };
    struct Column {
        int first, second;    // cells read, clamped into the plane
        double near, far;     // their weights, 0 for a cell past the plane
    };
    std::vector<Column> columns(static_cast<size_t>(area.width()));
    for (int x = 0; x < area.width(); ++x) {
        Tap t = tap(area.left() + x + 0.5, bounds.left());
        auto inside = [&](int i) { return i >= 0 && i < plane.width; };
        auto clamped = [&](int i) { return std::clamp(i, 0, plane.width - 1); };
        columns[x] = {clamped(t.index), clamped(t.index + 1), inside(t.index) ? 1 - t.weight : 0,
                      inside(t.index + 1) ? t.weight : 0};
    }
    const std::vector<float> empty(static_cast<size_t>(plane.width), 0.0f);
    auto planeRow = [&](int j) {
        return j >= 0 && j < plane.height ? plane.values.data() + static_cast<size_t>(j) * plane.width : empty.data();
    };
    std::vector<double> above(columns.size()), below(columns.size());
    auto interpolate = [&](const float* cells, std::vector<double>& into) {
        for (size_t x = 0; x < columns.size(); ++x)
            into[x] = cells[columns[x].first] * columns[x].near + cells[columns[x].second] * columns[x].far;
    };

    QImage out = imageOver(store.shade, area.size());
    if (out.isNull())
        return {};
    QColor c = qt::toQt(shadow.color);
    const double a = c.alphaF(), red = c.redF(), green = c.greenF(), blue = c.blueF();
    int interpolated = std::numeric_limits<int>::min();
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(out.scanLine(y));
        Tap r = tap(area.top() + y + 0.5, bounds.top());
        if (r.index != interpolated) {
            interpolate(planeRow(r.index), above);
            interpolate(planeRow(r.index + 1), below);
            interpolated = r.index;
        }
        tintRow(above.data(), below.data(), scale == 1 ? 0 : r.weight, {a, red, green, blue}, row, area.width());
    }
    origin = area.topLeft();
    return out;
}

} // namespace

QPainter::CompositionMode toQtMode(BlendMode mode)
{
    switch (mode) {
    case BlendMode::normal: return QPainter::CompositionMode_SourceOver;
    case BlendMode::clear: return QPainter::CompositionMode_Clear;
    case BlendMode::copy: return QPainter::CompositionMode_Source;
    case BlendMode::sourceIn: return QPainter::CompositionMode_SourceIn;
    case BlendMode::destinationOut: return QPainter::CompositionMode_DestinationOut;
    }
    return QPainter::CompositionMode_SourceOver;
}

QTransform BitmapContext::Impl::deviceTransform() const
{
    AffineTransform flip{1, 0, 0, -1, 0, static_cast<double>(height)};
    return qt::toQt(state.transform.then(flip));
}

QPainter& BitmapContext::Impl::target() { return *surfaces.back().painter; }

void BitmapContext::Impl::applyClip(QPainter& painter, long& appliedClipId)
{
    if (appliedClipId == state.clipId)
        return;
    painter.setTransform(QTransform());
    if (state.clips.empty()) {
        painter.setClipping(false);
    } else {
        painter.setClipPath(state.clips[0], Qt::ReplaceClip);
        for (size_t i = 1; i < state.clips.size(); ++i)
            painter.setClipPath(state.clips[i], Qt::IntersectClip);
    }
    appliedClipId = state.clipId;
}

QPen BitmapContext::Impl::pen(const Color& color) const
{
    QPen p(qt::toQt(color));
    // Widths past a million pixels cover any bitmap and only trouble the stroker.
    double width = std::isfinite(state.lineWidth) ? std::clamp(state.lineWidth, 0.0, 1e6) : 1.0;
    p.setWidthF(width);
    p.setCapStyle(state.cap == LineCap::round ? Qt::RoundCap : state.cap == LineCap::square ? Qt::SquareCap : Qt::FlatCap);
    p.setJoinStyle(state.join == LineJoin::round ? Qt::RoundJoin
                   : state.join == LineJoin::bevel ? Qt::BevelJoin
                                                   : Qt::SvgMiterJoin);
    p.setMiterLimit(state.miterLimit);
    if (!state.dashes.empty() && width > 0) {
        // Qt measures dashes in line widths; ours are absolute lengths. An odd
        // list repeats once so that on and off alternate.
        QList<qreal> pattern;
        size_t count = state.dashes.size() % 2 ? state.dashes.size() * 2 : state.dashes.size();
        for (size_t i = 0; i < count; ++i)
            pattern.append(std::max(state.dashes[i % state.dashes.size()], 0.0) / width);
        p.setDashPattern(pattern);
        p.setDashOffset(state.dashPhase / width);
    }
    return p;
}

void BitmapContext::Impl::draw(const std::function<void(QPainter&)>& paint, std::optional<QRectF> reach)
{
    Surface& surface = surfaces.back();
    QPainter& painter = *surface.painter;
    applyClip(painter, surface.appliedClipId);
    bool shadowed = state.shadow && state.shadow->color.alpha > 0 && finite(state.shadow->offset.width) &&
                    finite(state.shadow->offset.height) && finite(state.shadow->blur);
    if (!shadowed) {
        painter.setOpacity(std::clamp(state.alpha, 0.0, 1.0));
        painter.setCompositionMode(toQtMode(state.blend));
        painter.setRenderHint(QPainter::Antialiasing, state.antialias);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.setTransform(deviceTransform());
        paint(painter);
        return;
    }

    // The shape goes into a scratch layer first; its shadow is made from
    // the layer's alpha, and both are laid down together as one group. The
    // layer covers only the pixels the shape can reach within the clip, and
    // the group only those and their shadow: a title draws line by line, and
    // layers the size of the bitmap made every line pay for all the others.
    const QRect device(0, 0, width, height);
    QRectF clipped(device);
    for (const QPainterPath& clip : state.clips) {
        QRectF box = clip.boundingRect();
        if (std::isfinite(box.left()) && std::isfinite(box.top()) && std::isfinite(box.right()) &&
            std::isfinite(box.bottom()))
            clipped &= box;
    }
    const QRect clipBox = clipped.isEmpty() ? QRect() : clipped.toAlignedRect() & device;
    QRect ink = clipBox;
    if (reach) {
        // Antialiasing and smooth scaling may spill a pixel past the shape.
        QRectF spill = reach->adjusted(-2, -2, 2, 2) & QRectF(clipBox);
        ink = spill.isEmpty() ? QRect() : spill.toAlignedRect() & clipBox;
    }
    // Under these modes the group's transparent pixels still change what is
    // there, so the group spans the whole clip as the shape's own draw does.
    const bool transparentCounts = state.blend == BlendMode::clear || state.blend == BlendMode::copy ||
                                   state.blend == BlendMode::sourceIn;
    if (ink.isEmpty() && !transparentCounts)
        return;

    QImage scratch;
    if (!ink.isEmpty()) {
        scratch = imageOver(shadowStore.scratch, ink.size());
        if (scratch.isNull())
            return;
        scratch.fill(Qt::transparent);
        QPainter sp(&scratch);
        // The viewport puts device pixel (x, y) at (x − ink.left, y − ink.top)
        // of the layer, for the clip and for painters that set their own
        // transform alike.
        sp.setViewport(-ink.left(), -ink.top(), width, height);
        sp.setWindow(0, 0, width, height);
        long applied = -1;
        applyClip(sp, applied);
        sp.setRenderHint(QPainter::Antialiasing, state.antialias);
        sp.setRenderHint(QPainter::SmoothPixmapTransform, true);
        sp.setTransform(deviceTransform());
        paint(sp);
    }
    QPoint origin;
    double dx = state.shadow->offset.width, dy = -state.shadow->offset.height; // device space is y down
    QImage shade;
    if (!scratch.isNull())
        shade = shadowOf(scratch, ink.topLeft(), *state.shadow, QRectF(-dx, -dy, width, height), origin, shadowStore);
    QRect area = ink;
    if (!shade.isNull())
        area |= QRectF(origin.x() + dx, origin.y() + dy, shade.width(), shade.height()).toAlignedRect();
    area = transparentCounts ? clipBox : area & clipBox;
    if (area.isEmpty())
        return;
    QImage group = imageOver(shadowStore.group, area.size());
    if (group.isNull())
        return;
    group.fill(Qt::transparent);
    {
        QPainter gp(&group);
        if (!shade.isNull())
            gp.drawImage(QPointF(origin.x() + dx - area.left(), origin.y() + dy - area.top()), shade);
        if (!scratch.isNull())
            gp.drawImage(ink.topLeft() - area.topLeft(), scratch);
    }
    painter.setOpacity(std::clamp(state.alpha, 0.0, 1.0));
    painter.setCompositionMode(toQtMode(state.blend));
    painter.setTransform(QTransform());
    painter.drawImage(area.topLeft(), group);
}

std::optional<QRectF> BitmapContext::Impl::deviceReach(const QRectF& user) const
{
    QRectF box = deviceTransform().mapRect(user);
    for (double v : {box.left(), box.top(), box.right(), box.bottom()})
        if (!std::isfinite(v))
            return std::nullopt;
    return box;
}

double BitmapContext::Impl::strokeReach(const QPen& pen) const
{
    // A miter reaches at most its limit in half widths from the joint; caps
    // and round joins half a width (a square cap's corner a little more).
    double limit = pen.joinStyle() == Qt::SvgMiterJoin ? std::max(pen.miterLimit(), 1.0) : 1.0;
    return pen.widthF() * (limit + 1);
}

BitmapContext::BitmapContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BitmapContext::~BitmapContext()
{
    // Painters end before the images they paint on.
    while (!impl_->surfaces.empty()) {
        impl_->surfaces.back().painter.reset();
        impl_->surfaces.pop_back();
    }
}

std::unique_ptr<BitmapContext> BitmapContext::make(Kind kind, double width, double height)
{
    if (!finite(width) || !finite(height))
        return nullptr;
    double w = std::ceil(width), h = std::ceil(height);
    if (w < 1 || h < 1 || w > maxSide || h > maxSide || w * h > static_cast<double>(maxPixels))
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->kind = kind;
    impl->width = static_cast<int>(w);
    impl->height = static_cast<int>(h);
    QImage image = bitmapImage(impl->width, impl->height, formatOf(kind));
    if (image.isNull())
        return nullptr;
    image.fill(kind == Kind::premultiplied ? QColor(Qt::transparent) : QColor(Qt::black));
    Impl::Surface surface;
    surface.image = std::make_unique<QImage>(std::move(image));
    impl->surfaces.push_back(std::move(surface));
    impl->surfaces.back().painter = std::make_unique<QPainter>(impl->surfaces.back().image.get());
    if (!impl->surfaces.back().painter->isActive())
        return nullptr;
    if (kind == Kind::grey) {
        impl->state.fill = Color::grey(1);
        impl->state.stroke = Color::grey(1);
    }
    return std::unique_ptr<BitmapContext>(new BitmapContext(std::move(impl)));
}

BitmapContext::Kind BitmapContext::kind() const { return impl_->kind; }
int BitmapContext::width() const { return impl_->width; }
int BitmapContext::height() const { return impl_->height; }

void BitmapContext::saveState() { impl_->stack.push_back(impl_->state); }

void BitmapContext::restoreState()
{
    // A restore may not reach past the state a transparency layer began in.
    size_t floor = impl_->surfaces.size() > 1 ? impl_->surfaces.back().stackDepthAtBegin : 0;
    if (impl_->stack.size() <= floor)
        return;
    impl_->state = std::move(impl_->stack.back());
    impl_->stack.pop_back();
}

void BitmapContext::concatenate(const AffineTransform& transform)
{
    impl_->state.transform = transform.then(impl_->state.transform);
}

void BitmapContext::translateBy(double x, double y) { concatenate(AffineTransform::translation(x, y)); }
void BitmapContext::scaleBy(double sx, double sy) { concatenate(AffineTransform::scale(sx, sy)); }
void BitmapContext::rotateBy(double radians) { concatenate(AffineTransform::rotation(radians)); }
AffineTransform BitmapContext::transform() const { return impl_->state.transform; }

void BitmapContext::setFillColor(Color color) { impl_->state.fill = color; }
void BitmapContext::setStrokeColor(Color color) { impl_->state.stroke = color; }
Color BitmapContext::fillColor() const { return impl_->state.fill; }
void BitmapContext::setLineWidth(double width) { impl_->state.lineWidth = width; }
void BitmapContext::setLineCap(LineCap cap) { impl_->state.cap = cap; }
void BitmapContext::setLineJoin(LineJoin join) { impl_->state.join = join; }
void BitmapContext::setMiterLimit(double limit) { impl_->state.miterLimit = limit; }

void BitmapContext::setLineDash(double phase, std::vector<double> lengths)
{
    bool usable = finite(phase);
    double total = 0;
    for (double l : lengths) {
        usable = usable && finite(l) && l >= 0;
        total += l;
    }
    // A pattern with no length at all would never advance: draw solid.
    if (!usable || !(total > 0))
        lengths.clear();
    impl_->state.dashPhase = usable ? phase : 0;
    impl_->state.dashes = std::move(lengths);
}

void BitmapContext::setAlpha(double alpha) { impl_->state.alpha = finite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0; }
void BitmapContext::setBlendMode(BlendMode mode) { impl_->state.blend = mode; }
void BitmapContext::setShadow(std::optional<Shadow> shadow) { impl_->state.shadow = shadow; }
void BitmapContext::setShouldAntialias(bool antialias) { impl_->state.antialias = antialias; }
void BitmapContext::setTextDrawingMode(TextDrawingMode mode) { impl_->state.textMode = mode; }

void BitmapContext::fillPath(const Path& path, FillRule rule)
{
    if (path.isEmpty() || !path.isFinite())
        return;
    QPainterPath qpath = qt::toQt(path);
    qpath.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    QColor color = qt::toQt(impl_->state.fill);
    impl_->draw([&](QPainter& p) { p.fillPath(qpath, color); }, impl_->deviceReach(qpath.controlPointRect()));
}

void BitmapContext::strokePath(const Path& path)
{
    if (path.isEmpty() || !path.isFinite())
        return;
    QPainterPath qpath = qt::toQt(path);
    QPen pen = impl_->pen(impl_->state.stroke);
    double spread = impl_->strokeReach(pen);
    impl_->draw([&](QPainter& p) { p.strokePath(qpath, pen); },
                impl_->deviceReach(qpath.controlPointRect().adjusted(-spread, -spread, spread, spread)));
}

void BitmapContext::fillRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    fillPath(path);
}

void BitmapContext::strokeRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    strokePath(path);
}

void BitmapContext::fillEllipse(const Rect& rect)
{
    Path path;
    path.addEllipse(rect);
    fillPath(path);
}

void BitmapContext::strokeEllipse(const Rect& rect)
{
    Path path;
    path.addEllipse(rect);
    strokePath(path);
}

void BitmapContext::clearRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    if (!path.isFinite())
        return;
    QPainterPath qpath = qt::toQt(path);
    GraphicsState saved = impl_->state;
    impl_->state.blend = BlendMode::clear;
    impl_->state.alpha = 1;
    impl_->state.shadow.reset();
    impl_->draw([&](QPainter& p) { p.fillPath(qpath, Qt::black); });
    impl_->state = std::move(saved);
}

void BitmapContext::clip(const Path& path, FillRule rule)
{
    QPainterPath qpath;
    if (path.isFinite())
        qpath = qt::toQt(path);
    qpath.setFillRule(rule == FillRule::evenOdd ? Qt::OddEvenFill : Qt::WindingFill);
    // An empty or unusable path clips everything away, as an empty clip should.
    impl_->state.clips.push_back(impl_->deviceTransform().map(qpath));
    impl_->state.clipId = impl_->nextClipId++;
}

void BitmapContext::clipToRect(const Rect& rect)
{
    Path path;
    path.addRect(rect);
    clip(path);
}

namespace {

// A table of premultiplied ARGB colours along a gradient, for t from 0 to 1.
std::vector<quint32> gradientTable(const Gradient& gradient)
{
    constexpr int size = 1024;
    std::vector<quint32> table(size, 0);
    size_t n = gradient.colors.size();
    if (n == 0)
        return table;
    std::vector<double> locations = gradient.locations;
    if (locations.size() != n) {
        locations.resize(n);
        for (size_t i = 0; i < n; ++i)
            locations[i] = n == 1 ? 0 : static_cast<double>(i) / (n - 1);
    }
    for (int i = 0; i < size; ++i) {
        double t = static_cast<double>(i) / (size - 1);
        Color c = gradient.colors.front();
        if (t >= locations.back()) {
            c = gradient.colors.back();
        } else if (t > locations.front()) {
            for (size_t k = 1; k < n; ++k) {
                if (t <= locations[k]) {
                    double span = locations[k] - locations[k - 1];
                    double f = span > 0 ? (t - locations[k - 1]) / span : 1;
                    const Color& a = gradient.colors[k - 1];
                    const Color& b = gradient.colors[k];
                    c = {a.red + (b.red - a.red) * f, a.green + (b.green - a.green) * f,
                         a.blue + (b.blue - a.blue) * f, a.alpha + (b.alpha - a.alpha) * f};
                    break;
                }
            }
        }
        auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
        double alpha = unit(c.alpha);
        auto ch = [&](double v) { return static_cast<quint32>(std::lround(unit(v) * alpha * 255)); };
        table[i] = (static_cast<quint32>(std::lround(alpha * 255)) << 24) | (ch(c.red) << 16) | (ch(c.green) << 8) |
                   ch(c.blue);
    }
    return table;
}

} // namespace

// Gradients are shaded per device pixel: `parameter` maps a point in user
// space to the gradient's t, or nothing where the gradient does not paint.
static void drawShading(BitmapContext::Impl& impl, const Gradient& gradient,
                        const std::function<std::optional<double>(Point)>& parameter)
{
    if (gradient.colors.empty())
        return;
    bool invertible = false;
    QTransform toUser = impl.deviceTransform().inverted(&invertible);
    if (!invertible)
        return;
    QRect area(0, 0, impl.width, impl.height);
    for (const QPainterPath& clip : impl.state.clips)
        area &= clip.boundingRect().toAlignedRect();
    if (area.isEmpty())
        return;
    std::vector<quint32> table = gradientTable(gradient);
    QImage shade(area.size(), QImage::Format_ARGB32_Premultiplied);
    QRegion covered;
    bool full = true;
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(shade.scanLine(y));
        int runStart = -1;
        for (int x = 0; x <= area.width(); ++x) {
            std::optional<double> t;
            if (x < area.width()) {
                QPointF user = toUser.map(QPointF(area.left() + x + 0.5, area.top() + y + 0.5));
                t = parameter({user.x(), user.y()});
                row[x] = t ? table[static_cast<size_t>(std::lround(std::clamp(*t, 0.0, 1.0) * (table.size() - 1)))] : 0;
            }
            if (t && runStart < 0)
                runStart = x;
            if (!t && x < area.width())
                full = false;
            if (!t && runStart >= 0) {
                covered += QRect(area.left() + runStart, area.top() + y, x - runStart, 1);
                runStart = -1;
            }
        }
    }
    // Where the gradient does not paint, nothing may change, whatever the
    // blend mode: outside its reach the shading is no shape at all.
    bool needsRegion = !full && impl.state.blend != BlendMode::normal && impl.state.blend != BlendMode::destinationOut;
    impl.draw([&](QPainter& p) {
        p.setTransform(QTransform());
        if (needsRegion)
            p.setClipRegion(covered, p.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
        p.drawImage(area.topLeft(), shade);
    }, QRectF(area));
    if (needsRegion)
        impl.surfaces.back().appliedClipId = -1;
}

void BitmapContext::drawLinearGradient(const Gradient& gradient, Point start, Point end, GradientExtension extension)
{
    double dx = end.x - start.x, dy = end.y - start.y;
    double length2 = dx * dx + dy * dy;
    if (!finite(length2) || !finite(start.x) || !finite(start.y))
        return;
    drawShading(*impl_, gradient, [&](Point p) -> std::optional<double> {
        if (!(length2 > 0))
            return std::nullopt;
        double t = ((p.x - start.x) * dx + (p.y - start.y) * dy) / length2;
        if (t < 0 && !extension.beforeStart)
            return std::nullopt;
        if (t > 1 && !extension.afterEnd)
            return std::nullopt;
        return t;
    });
}

void BitmapContext::drawRadialGradient(const Gradient& gradient, Point startCenter, double startRadius,
                                       Point endCenter, double endRadius, GradientExtension extension)
{
    for (double v : {startCenter.x, startCenter.y, startRadius, endCenter.x, endCenter.y, endRadius})
        if (!finite(v))
            return;
    if (startRadius < 0 || endRadius < 0)
        return;
    double cdx = endCenter.x - startCenter.x, cdy = endCenter.y - startCenter.y;
    double dr = endRadius - startRadius;
    double a = cdx * cdx + cdy * cdy - dr * dr;
    drawShading(*impl_, gradient, [&](Point p) -> std::optional<double> {
        // The largest t whose circle passes through p with a radius of zero
        // or more, among the ts the extension allows.
        double pdx = p.x - startCenter.x, pdy = p.y - startCenter.y;
        double b = pdx * cdx + pdy * cdy + startRadius * dr;
        double c = pdx * pdx + pdy * pdy - startRadius * startRadius;
        auto allowed = [&](double t) {
            if (startRadius + t * dr < 0)
                return false;
            if (t < 0 && !extension.beforeStart)
                return false;
            if (t > 1 && !extension.afterEnd)
                return false;
            return true;
        };
        if (std::abs(a) < 1e-12) {
            if (b == 0)
                return std::nullopt;
            double t = c / (2 * b);
            return allowed(t) ? std::optional<double>(t) : std::nullopt;
        }
        double disc = b * b - a * c;
        if (disc < 0)
            return std::nullopt;
        double root = std::sqrt(disc);
        double t1 = (b + root) / a, t2 = (b - root) / a;
        double hi = std::max(t1, t2), lo = std::min(t1, t2);
        if (allowed(hi))
            return hi;
        if (allowed(lo))
            return lo;
        return std::nullopt;
    });
}

void BitmapContext::beginTransparencyLayer()
{
    Impl::Surface layer;
    layer.image = std::make_unique<QImage>(bitmapImage(impl_->width, impl_->height, QImage::Format_ARGB32_Premultiplied));
    if (layer.image->isNull())
        return;
    layer.image->fill(Qt::transparent);
    layer.stateAtBegin = impl_->state;
    layer.stackDepthAtBegin = impl_->stack.size();
    impl_->surfaces.push_back(std::move(layer));
    impl_->surfaces.back().painter = std::make_unique<QPainter>(impl_->surfaces.back().image.get());
    impl_->state.alpha = 1;
    impl_->state.blend = BlendMode::normal;
    impl_->state.shadow.reset();
}

void BitmapContext::endTransparencyLayer()
{
    if (impl_->surfaces.size() < 2)
        return;
    Impl::Surface layer = std::move(impl_->surfaces.back());
    impl_->surfaces.pop_back();
    layer.painter.reset();
    impl_->state = layer.stateAtBegin;
    impl_->stack.resize(layer.stackDepthAtBegin);
    impl_->draw([&](QPainter& p) {
        p.setTransform(QTransform());
        p.drawImage(0, 0, *layer.image);
    });
}

void BitmapContext::drawBitmap(const Bitmap& bitmap, const Rect& destination)
{
    if (bitmap.isEmpty() || bitmap.pixels.size() < bitmap.bytesPerRow() * bitmap.height)
        return;
    if (!finite(destination.x) || !finite(destination.y) || !finite(destination.width) ||
        !finite(destination.height) || destination.isEmpty())
        return;
    QImage::Format format = bitmap.format == BitmapFormat::grey8       ? QImage::Format_Grayscale8
                            : bitmap.format == BitmapFormat::opaqueSRGB ? QImage::Format_RGB32
                                                                        : QImage::Format_ARGB32_Premultiplied;
    QImage source(bitmap.pixels.data(), bitmap.width, bitmap.height, static_cast<qsizetype>(bitmap.bytesPerRow()),
                  format);
    // The bitmap's top row goes to the rectangle's top edge (its maxY).
    impl_->draw([&](QPainter& p) {
        QTransform t = p.transform();
        // Shrinking by more than half averages the source down first, so that
        // fine detail blends instead of aliasing.
        double deviceWidth = std::hypot(t.m11(), t.m12()) * destination.width;
        double deviceHeight = std::hypot(t.m21(), t.m22()) * destination.height;
        QImage scaled;
        if ((deviceWidth < source.width() / 2.0 || deviceHeight < source.height() / 2.0) && deviceWidth >= 0.5 &&
            deviceHeight >= 0.5 && deviceWidth < maxSide && deviceHeight < maxSide)
            scaled = source.scaled(std::max(1, static_cast<int>(std::lround(deviceWidth))),
                                   std::max(1, static_cast<int>(std::lround(deviceHeight))), Qt::IgnoreAspectRatio,
                                   Qt::SmoothTransformation);
        p.setTransform(QTransform(1, 0, 0, -1, 0, destination.y * 2 + destination.height) * t);
        p.drawImage(QRectF(destination.x, destination.y, destination.width, destination.height),
                    scaled.isNull() ? source : scaled);
    }, impl_->deviceReach(QRectF(destination.x, destination.y, destination.width, destination.height)));
}

Bitmap BitmapContext::bitmap()
{
    while (impl_->surfaces.size() > 1)
        endTransparencyLayer();
    const QImage& image = *impl_->surfaces.front().image;
    Bitmap out;
    out.format = impl_->kind == Kind::grey     ? BitmapFormat::grey8
                 : impl_->kind == Kind::opaque ? BitmapFormat::opaqueSRGB
                                               : BitmapFormat::premultipliedSRGB;
    out.width = impl_->width;
    out.height = impl_->height;
    size_t rowBytes = out.bytesPerRow();
    if (out.format != BitmapFormat::grey8 && static_cast<size_t>(image.bytesPerLine()) == rowBytes) {
        // Rows lie end to end in the image: one copy, and no zeroing first
        // (a tall title's bitmap is tens of megabytes).
        std::size_t bytes = rowBytes * static_cast<std::size_t>(out.height);
        out.pixels.reserve(bytes);
        if (bytes >= 4 * largePage)
            adviseLargePages(out.pixels.data(), bytes);
        out.pixels.assign(image.constBits(), image.constBits() + bytes);
    } else {
        out.pixels.resize(rowBytes * out.height);
        for (int y = 0; y < out.height; ++y) {
            std::uint8_t* row = out.pixels.data() + rowBytes * y;
            if (out.format == BitmapFormat::grey8) {
                const auto* in = reinterpret_cast<const quint32*>(image.constScanLine(y));
                // Colours drawn into a mask count by their luminance (BT.709
                // weights out of 256); greys come out exactly as drawn.
                for (int x = 0; x < out.width; ++x)
                    row[x] = static_cast<std::uint8_t>((qRed(in[x]) * 54 + qGreen(in[x]) * 183 + qBlue(in[x]) * 19 + 128) >> 8);
            } else {
                std::memcpy(row, image.constScanLine(y), rowBytes);
            }
        }
    }
    if (out.format == BitmapFormat::opaqueSRGB)
        for (size_t i = 3; i < out.pixels.size(); i += 4)
            out.pixels[i] = 255;
    return out;
}

} // namespace ravelmoss::draw
