#include "Ravelmoss/canvas/ShownPicture.h"

#include "platform/image/ColorSpace.h"

#include <QRegion>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace ravelmoss {

// The movie's light before its roll-off, and the picture's pixels that read it.
struct ShownPicture::Light {
    QImage light;
    QRect under;
    // Where each pixel of a line of the picture reads the light: the two of
    // the light's pixels the viewer's smooth scaling blends there, and the
    // weight of the second. The viewer paints the movie's frame into its
    // rectangle as QPainter scales an image smoothly: each pixel whose
    // centre lies in the rectangle samples the frame bilinearly at that
    // centre, mapped back into the frame's pixels, the frame's edge pixels
    // going on beyond it.
    struct Tap {
        int first = 0, second = 0;
        float weight = 0;
    };
    std::vector<Tap> columns, rows; // of `under`

    // The light at `column` of `under` between two of the light's rows
    // (`above`, `below`, weighted by `down`), into r, g, b.
    void read(int column, const float* above, const float* below, float down, double& r, double& g, double& b) const
    {
        const Tap& tap = columns[std::size_t(column)];
        const float* a0 = above + 4 * tap.first;
        const float* a1 = above + 4 * tap.second;
        const float* b0 = below + 4 * tap.first;
        const float* b1 = below + 4 * tap.second;
        const float across = tap.weight;
        const auto blend = [&](int c) {
            const float top = a0[c] + across * (a1[c] - a0[c]);
            const float bottom = b0[c] + across * (b1[c] - b0[c]);
            return double(top + down * (bottom - top));
        };
        r = blend(0);
        g = blend(1);
        b = blend(2);
    }
};

namespace shownPicture {
namespace {

// The sRGB curve as tables small enough to stay in the processor's
// nearest cache: a code to linear light, what the picture lets through
// under each alpha, the reciprocal of each alpha (the renderer takes a
// title's colour apart from its alpha before it decodes it), and linear
// light back to the nearest code, finely enough that a dark tone lands on
// its code too.
constexpr int encodeSteps = 16384;

struct Tables {
    std::array<float, 256> linear{};
    std::array<float, 256> alpha{};
    std::array<float, 256> through{};
    // Linear light in steps of the encoding table.
    std::array<float, 256> linearSteps{};
    std::array<std::uint32_t, 256> reciprocal{};
    std::array<std::uint8_t, encodeSteps + 1> encoded{};

    Tables()
    {
        for (int c = 0; c < 256; ++c) {
            linear[std::size_t(c)] = float(image::color::srgbToLinear(c / 255.0));
            alpha[std::size_t(c)] = float(c / 255.0);
            through[std::size_t(c)] = float(1 - c / 255.0);
            linearSteps[std::size_t(c)] = linear[std::size_t(c)] * float(encodeSteps);
            // 255 × 2^16 ÷ alpha, so that a premultiplied code times it,
            // shifted, is the straight code.
            reciprocal[std::size_t(c)] = c == 0 ? 0 : std::uint32_t((255u << 16) / unsigned(c));
        }
        for (int i = 0; i <= encodeSteps; ++i)
            encoded[std::size_t(i)] =
                std::uint8_t(std::lround(255 * image::color::linearToSrgb(double(i) / encodeSteps)));
    }

    // A title's premultiplied code at alpha `a` as linear light, premultiplied.
    float premultiplied(int code, int a) const
    {
        const std::uint32_t straight = std::min<std::uint32_t>((std::uint32_t(code) * reciprocal[std::size_t(a)] + 0x8000u) >> 16, 255u);
        return linear[straight] * alpha[std::size_t(a)];
    }

    int encode(float v) const
    {
        const int i = int(v * float(encodeSteps) + 0.5f);
        return encoded[std::size_t(std::clamp(i, 0, encodeSteps))];
    }

    // A see-through ink laid over a standard-range picture: its own light,
    // premultiplied, rounded and in steps of the encoding table, and what it
    // lets through of the picture's.
    struct Ink {
        float red = 0, green = 0, blue = 0, through = 0;
    };
    Ink ink(QRgb l) const
    {
        const int a = qAlpha(l);
        const auto steps = [&](int code) { return premultiplied(code, a) * float(encodeSteps) + 0.5f; };
        return {steps(qRed(l)), steps(qGreen(l)), steps(qBlue(l)), through[std::size_t(a)]};
    }
    // The code an ink's channel makes over a picture's code. Light laid over
    // standard range stays within it: the ink's light and what it lets
    // through of the picture's add up to white at most.
    int lay(float ink, float through, int picture) const
    {
        return encoded[std::size_t(int(ink + through * linearSteps[std::size_t(picture)]))];
    }
};

const Tables& tables()
{
    static const Tables made;
    return made;
}

// The light an HDR movie had before its roll-off, read back from what the
// roll-off left: the brightest channel's easing undone, the colour scaled
// as a whole, as the roll-off scaled it. The roll-off eases ever closer to
// white, so that the codes just under it each stand for ever more light,
// and white itself for any light brighter still: it is read as the least
// light the top code stands for, as the light is where the codes still
// tell it apart.
void unroll(double& r, double& g, double& b)
{
    static const double brightest = image::color::srgbToLinear(254.5 / 255);
    const double shown = std::max({r, g, b});
    if (!(shown > image::color::rollOffKnee))
        return;
    const double scale = image::color::unrolledTop(std::min(shown, brightest)) / shown;
    r *= scale;
    g *= scale;
    b *= scale;
}

// The taps of the picture's pixels from `from` to `to` (excluded) along a
// side where the movie lies from `start` over `span` of the picture's
// pixels and `pixels` of its own.
std::vector<ShownPicture::Light::Tap> taps(int from, int to, double start, double span, int pixels)
{
    std::vector<ShownPicture::Light::Tap> made;
    made.reserve(std::size_t(std::max(to - from, 0)));
    for (int p = from; p < to; ++p) {
        const double at = (p + 0.5 - start) * pixels / span - 0.5;
        const double below = std::floor(at);
        const int first = int(below);
        made.push_back({std::clamp(first, 0, pixels - 1), std::clamp(first + 1, 0, pixels - 1), float(at - below)});
    }
    return made;
}

// Where the movie lies in the picture, as the viewer fills it, and the
// picture's pixels whose centres lie in it, within `bounds`. A frame painted
// at its own size is placed on whole pixels, its corner rounded, and not
// filtered.
std::pair<QRectF, QRect> placed(const QRectF& where, QSize size, const QRect& bounds)
{
    QRectF r = where.normalized();
    if (std::abs(r.width() - size.width()) < 1e-6 && std::abs(r.height() - size.height()) < 1e-6)
        r.moveTopLeft(QPointF(std::round(r.left()), std::round(r.top())));
    const QRect under = ShownPicture::pixelsCentredIn(r) & bounds;
    return {r, under};
}

// The run of `taps` (from `first` on) whose two pixels both lie in
// [low, high], which is one run since the taps only go forward: its start
// and its end (excluded), as indices into `taps`.
std::pair<int, int> within(const std::vector<ShownPicture::Light::Tap>& taps, int low, int high)
{
    const auto inside = [&](const ShownPicture::Light::Tap& t) { return t.first >= low && t.second <= high; };
    int from = 0;
    while (from < int(taps.size()) && !inside(taps[std::size_t(from)]))
        ++from;
    int to = from;
    while (to < int(taps.size()) && inside(taps[std::size_t(to)]))
        ++to;
    return {from, to};
}

std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

} // namespace
} // namespace shownPicture

QRect MovieLight::partRead(const QRect& pixels, QSize size, const QRectF& where)
{
    using namespace shownPicture;
    if (size.isEmpty())
        return {};
    const auto [r, under] = placed(where, size, pixels);
    if (under.isEmpty())
        return {};
    const auto columns = taps(under.left(), under.right() + 1, r.left(), r.width(), size.width());
    const auto rows = taps(under.top(), under.bottom() + 1, r.top(), r.height(), size.height());
    return QRect(QPoint(columns.front().first, rows.front().first), QPoint(columns.back().second, rows.back().second));
}

ShownPicture::ShownPicture(QImage image, bool rolledOff, MovieLight light)
    : image_(image.isNull() ? QImage() : image.convertToFormat(QImage::Format_RGB32)), rolledOff_(rolledOff),
      serial_(shownPicture::nextSerial())
{
    using namespace shownPicture;
    image_.setDevicePixelRatio(image.devicePixelRatio());
    if (light.isNull())
        return;
    if (!rolledOff)
        throw std::logic_error("only a picture rolled off into standard range has a light before its roll-off");
    if (light.light.size() != light.part.size() || !QRect(QPoint(0, 0), light.size).contains(light.part))
        throw std::logic_error("the movie's light is a part of its frame, of that part's size");
    const auto [r, movie] = placed(light.where, light.size, image_.rect());
    if (movie.isEmpty())
        return;
    auto columns = taps(movie.left(), movie.right() + 1, r.left(), r.width(), light.size.width());
    auto rows = taps(movie.top(), movie.bottom() + 1, r.top(), r.height(), light.size.height());
    // Of the pixels over the movie, those whose light was drawn, read from
    // the part drawn.
    const auto [left, right] = within(columns, light.part.left(), light.part.right());
    const auto [top, bottom] = within(rows, light.part.top(), light.part.bottom());
    if (left >= right || top >= bottom)
        return;
    columns = std::vector<Light::Tap>(columns.begin() + left, columns.begin() + right);
    rows = std::vector<Light::Tap>(rows.begin() + top, rows.begin() + bottom);
    for (Light::Tap& t : columns)
        t.first -= light.part.left(), t.second -= light.part.left();
    for (Light::Tap& t : rows)
        t.first -= light.part.top(), t.second -= light.part.top();
    auto made = std::make_shared<Light>();
    made->light = light.light.convertToFormat(QImage::Format_RGBA32FPx4);
    made->under = QRect(movie.left() + left, movie.top() + top, right - left, bottom - top);
    made->columns = std::move(columns);
    made->rows = std::move(rows);
    light_ = std::move(made);
}

QRect ShownPicture::pixelsCentredIn(const QRectF& rect)
{
    const QRectF r = rect.normalized();
    return QRect(QPoint(int(std::ceil(r.left() - 0.5)), int(std::ceil(r.top() - 0.5))),
                 QPoint(int(std::ceil(r.right() - 0.5)) - 1, int(std::ceil(r.bottom() - 0.5)) - 1));
}

void ShownPicture::setMovieRect(const QRectF& movie)
{
    movie_ = pixelsCentredIn(movie);
}

QRect ShownPicture::lightPixels() const
{
    return light_ ? light_->under : QRect();
}

bool ShownPicture::waitsForLight(const QRect& pixels) const
{
    if (!rolledOff_ || lightAwaited_.isEmpty())
        return false;
    const QRect over = pixels & (movie_ ? *movie_ : image_.rect());
    if (over.isEmpty())
        return false;
    QRegion unlit(over);
    if (light_)
        unlit -= light_->under;
    return !unlit.isEmpty() && (unlit - lightAwaited_).isEmpty();
}

QRgb ShownPicture::pixel(int x, int y) const
{
    if (!image_.valid(x, y))
        return qRgb(0, 0, 0);
    return reinterpret_cast<const QRgb*>(image_.constScanLine(y))[x] | 0xff000000u;
}

void ShownPicture::composite(const QImage& layer, QPoint layerAt, QImage& shown, const QRect& area) const
{
    using namespace shownPicture;
    if (shown.format() != QImage::Format_ARGB32_Premultiplied)
        throw std::logic_error("the shown title is composited into premultiplied pixels");
    if (!layer.isNull() && layer.format() != QImage::Format_ARGB32_Premultiplied)
        throw std::logic_error("a title's layer is premultiplied sRGB");
    const QRect rows = area & shown.rect();
    if (rows.isEmpty())
        return;
    const Tables& t = tables();
    const QRect inLayer = layer.isNull() ? QRect() : QRect(layerAt, layer.size());
    const QRect inks = movie_ ? inLayer & *movie_ : inLayer;
    // A see-through ink met pixel after pixel (a box's inside) makes, over
    // each code of the picture, one code, channel by channel: once it has
    // run long enough it is laid from a table of those, made once for it.
    constexpr int runForTable = 64;
    QRgb inkColour = 0;
    Tables::Ink laid;
    int run = 0;
    QRgb tabled = 0;
    std::array<std::array<std::uint8_t, 256>, 3> over{};
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(shown.scanLine(y));
        const int from = rows.left(), to = rows.right() + 1;
        // The layer's columns in the row, on the movie; clear either side of them.
        int inkFrom = from, inkTo = from;
        const QRgb* ink = nullptr;
        if (y >= inks.top() && y <= inks.bottom()) {
            inkFrom = std::clamp(inks.left(), from, to);
            inkTo = std::clamp(inks.right() + 1, inkFrom, to);
            ink = reinterpret_cast<const QRgb*>(layer.constScanLine(y - layerAt.y()));
        }
        std::fill(out + from, out + inkFrom, 0u);
        std::fill(out + inkTo, out + to, 0u);
        const QRgb* under = image_.valid(0, y) ? reinterpret_cast<const QRgb*>(image_.constScanLine(y)) : nullptr;
        const int pictureTo = under ? image_.width() : 0;
        // The columns of the row that read the movie's light, and the two
        // rows of the light they read between.
        int lightFrom = 0, lightTo = 0;
        const float *above = nullptr, *below = nullptr;
        float down = 0;
        if (light_ && y >= light_->under.top() && y <= light_->under.bottom()) {
            const Light::Tap& tap = light_->rows[std::size_t(y - light_->under.top())];
            above = reinterpret_cast<const float*>(light_->light.constScanLine(tap.first));
            below = reinterpret_cast<const float*>(light_->light.constScanLine(tap.second));
            down = tap.weight;
            lightFrom = light_->under.left();
            lightTo = light_->under.right() + 1;
        }
        for (int x = inkFrom; x < inkTo; ++x) {
            const QRgb l = ink[x - layerAt.x()];
            const int a = qAlpha(l);
            if (a == 0) {
                out[x] = 0;
                continue;
            }
            if (a == 255 && !rolledOff_) {
                out[x] = l;
                continue;
            }
            const QRgb p = x < pictureTo ? under[x] : qRgb(0, 0, 0);
            const float k = t.through[std::size_t(a)];
            if (!rolledOff_) {
                if (l == tabled) {
                    out[x] = qRgb(over[0][std::size_t(qRed(p))], over[1][std::size_t(qGreen(p))],
                                  over[2][std::size_t(qBlue(p))]);
                    continue;
                }
                if (l != inkColour) {
                    inkColour = l;
                    laid = t.ink(l);
                    run = 0;
                }
                if (++run == runForTable) {
                    tabled = l;
                    for (int code = 0; code < 256; ++code) {
                        over[0][std::size_t(code)] = std::uint8_t(t.lay(laid.red, laid.through, code));
                        over[1][std::size_t(code)] = std::uint8_t(t.lay(laid.green, laid.through, code));
                        over[2][std::size_t(code)] = std::uint8_t(t.lay(laid.blue, laid.through, code));
                    }
                }
                out[x] = qRgb(t.lay(laid.red, laid.through, qRed(p)), t.lay(laid.green, laid.through, qGreen(p)),
                              t.lay(laid.blue, laid.through, qBlue(p)));
                continue;
            }
            double r = 0, g = 0, b = 0;
            if (x >= lightFrom && x < lightTo) {
                light_->read(x - lightFrom, above, below, down, r, g, b);
            } else {
                r = t.linear[std::size_t(qRed(p))];
                g = t.linear[std::size_t(qGreen(p))];
                b = t.linear[std::size_t(qBlue(p))];
                unroll(r, g, b);
            }
            r = t.premultiplied(qRed(l), a) + k * r;
            g = t.premultiplied(qGreen(l), a) + k * g;
            b = t.premultiplied(qBlue(l), a) + k * b;
            const double factor = image::color::rollOffFactor(std::max({r, g, b}));
            out[x] = qRgb(t.encode(float(r * factor)), t.encode(float(g * factor)), t.encode(float(b * factor)));
        }
    }
}

} // namespace ravelmoss
