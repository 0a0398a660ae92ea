/*
 * Schedules shells from the time alone, draws them as sparks, glow and smoke in small passes, and
 * merges these with the picture and the people in one scene kernel. Each pass receives its records
 * as a small float image, one column per firework, whose layout the column builders here and the
 * shaders must agree on. Sparks are drawn at half size, and the glow is made by blurring them at a
 * quarter, so the spark passes come first. Smoke is a separate quarter-size pass over the burst
 * shells, and the flashes are plain colours summed on the side.
 */
#include "core/effects/particles/Fireworks.h"

#include "base/Numeric.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/effects/particles/ParticleRandoms.h"
#include "platform/image/Kernel.h"
#include "platform/image/RenderHeadroom.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ravelmoss {

using image::Image;
using image::Vec4;
using Kind = RetroKernels::Firework::Kind;

namespace {

// The pixels are numbers, not colours: colour conversion would alter them, and smoothing between
// neighbours would mix two records.
Image dataImage(const image::PixelBuffer& b)
{
    return Image::fromPixelBuffer(b, image::ColorHandling::unmanaged, image::Alpha::premultiplied,
                                  image::Sampling::nearest);
}

// A table of `rows` rows, one column per record, row 0 at the bottom.
Image table(const std::vector<std::array<std::array<float, 4>, 4>>& columns, int rows)
{
    // The number of columns becomes the image width, so callers turn an empty list away first. At
    // most 4 rows can be asked for, since each column holds four.
    const int n = int(columns.size());
    auto b = image::PixelBuffer::allocate(n, rows, image::PixelFormat::rgbaFloat);
    for (int r = 0; r < rows; ++r) {
        // The buffer's first row is the top of the image, so row r is written counting from the
        // end to leave row 0 at the bottom.
        auto* line = reinterpret_cast<float*>(b.row(0, rows - 1 - r));
        for (int i = 0; i < n; ++i)
            std::memcpy(line + 4 * i, columns[std::size_t(i)][std::size_t(r)].data(), 16);
    }
    return dataImage(b);
}

// From the bottom, the rows hold place, radius and age; colour and kind; seed and life; inner
// colour. The kind travels as its enum number, so renumbering the enum changes what the shader
// receives.
std::vector<std::array<std::array<float, 4>, 4>> sparkColumns(const std::vector<RetroKernels::Firework>& records)
{
    std::vector<std::array<std::array<float, 4>, 4>> columns;
    for (const auto& r : records)
        columns.push_back({{{finiteFloat(r.centre.x), finiteFloat(r.centre.y), finiteFloat(r.radius), finiteFloat(r.age)},
                            {finiteFloat(r.colour.red), finiteFloat(r.colour.green), finiteFloat(r.colour.blue), float(int(r.kind))},
                            {finiteFloat(r.seed), finiteFloat(r.life), 0, 0},
                            {finiteFloat(r.inner.red), finiteFloat(r.inner.green), finiteFloat(r.inner.blue), 0}}});
    return columns;
}

// The seed takes the place the kind has in the spark table, which lets everything fit in two rows.
// The zero rows only fill the shared column type and are not copied when the table is made with 2
// rows.
std::vector<std::array<std::array<float, 4>, 4>> smokeColumns(const std::vector<RetroKernels::Firework>& records)
{
    std::vector<std::array<std::array<float, 4>, 4>> columns;
    for (const auto& r : records)
        columns.push_back({{{finiteFloat(r.centre.x), finiteFloat(r.centre.y), finiteFloat(r.radius), finiteFloat(r.age)},
                            {finiteFloat(r.colour.red), finiteFloat(r.colour.green), finiteFloat(r.colour.blue), finiteFloat(r.seed)},
                            {0, 0, 0, 0},
                            {0, 0, 0, 0}}});
    return columns;
}

// What the kernel check draws: a peony, a ring and a rocket over the test size.
std::vector<RetroKernels::Firework> checkRecords()
{
    return {{Kind::peony, {32, 24}, 10, 0.6, 2.0, {1, 0.72, 0.25}, {0.3, 0.5, 1}, 0.5},
            {Kind::ring, {16, 20}, 8, 0.3, 1.8, {0.3, 1, 0.35}, {0.3, 1, 0.35}, 0.1},
            {Kind::rocket, {48, 26}, 20, 0.5, 1.2, {1, 0.18, 0.15}, {1, 0.18, 0.15}, 0.7}};
}

image::KernelOptions withArguments(std::function<std::vector<image::KernelArgument>(const Image&)> arguments)
{
    image::KernelOptions o;
    o.testArguments = std::move(arguments);
    return o;
}

} // namespace

const image::Kernel fireworkSparksKernel(
    image::KernelKind::general, "fireworkSparks",
    embedded::RavelmossRenderersSources("core/effects/particles/kernels/fireworkSparks.glsl"),
    withArguments([](const Image&) {
        // The look starts with the record count, so the 3 has to follow the length of
        // checkRecords.
        return std::vector<image::KernelArgument>{table(sparkColumns(checkRecords()), 4), Vec4{3, 1.5f, 36, 1}};
    }));

const image::Kernel fireworkSmokeKernel(
    image::KernelKind::general, "fireworkSmoke",
    embedded::RavelmossRenderersSources("core/effects/particles/kernels/fireworkSmoke.glsl"),
    withArguments([](const Image&) {
        return std::vector<image::KernelArgument>{table(smokeColumns(checkRecords()), 2), Vec4{3, 1.5f, 0.3f, 0}};
    }));

const image::Kernel fireworksSceneKernel(
    image::KernelKind::general, "fireworksScene",
    embedded::RavelmossRenderersSources("core/effects/particles/kernels/fireworksScene.glsl"),
    withArguments([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, p, p, p, Vec4{0.1f, 0.05f, 0.02f, 0.65f},
                                                  Vec4{0.2f, 0.1f, 0.05f, 1}};
    }));

namespace {

// A pixel may need any record, so the whole table is requested for every output region; the
// default mapping by position would have no meaning for a table.
std::optional<Image> pass(const image::Kernel& kernel, const Image& records, const Rect& rect, Vec4 look)
{
    const Rect whole = records.extent().rect();
    return kernel.apply(rect, {records, look}, [whole](int, const Rect&) { return whole; });
}

Display::Colour scaled(Display::Colour c, double k) { return {c.red * k, c.green * k, c.blue * k}; }
Display::Colour added(Display::Colour a, Display::Colour b) { return {a.red + b.red, a.green + b.green, a.blue + b.blue}; }

} // namespace

namespace Display {

// The order matters: pick turns a draw into a position here, so moving an entry recolours existing
// displays. The 7 and 6 in pick have to follow the length.
const std::array<Colour, 7>& palette()
{
    static const std::array<Colour, 7> colours{{{1.0, 0.18, 0.15},
                                                {1.0, 0.72, 0.25},
                                                {0.3, 1.0, 0.35},
                                                {0.3, 0.5, 1.0},
                                                {0.8, 0.35, 1.0},
                                                {0.95, 0.95, 1.0},
                                                {1.0, 0.45, 0.1}}};
    return colours;
}

namespace {

// A draw of 0.5 gives 3.5, cut to entry 3; the clamp keeps a draw of exactly 1 inside the table.
Colour pick(double u) { return palette()[std::size_t(std::clamp(int(u * 7), 0, 6))]; }

// A negative slot wraps to a large unsigned number, which is well defined, so times before 0
// repeat as reliably as later ones.
double u(std::int64_t j, std::uint64_t k) { return seededRandoms(std::uint64_t(j), k); }

// Quarter-second slots and film-flash slots far from any timeline are held
// within reach of a 64-bit number.
std::int64_t wholeOf(double v) { return std::int64_t(std::clamp(std::floor(v), -0x1.0p60, 0x1.0p60)); }

} // namespace

// Tries each quarter-second slot of the last 15 s and keeps the shells still climbing, burning or
// smoking. All of a shell's properties are drawn from its own slot number, so the same shell comes
// out in every frame and does not depend on its neighbours.
std::vector<Shell> shells(double t, double amount)
{
    std::vector<Shell> out;
    if (!std::isfinite(t) || !std::isfinite(amount))
        return out;
    const std::int64_t n = wholeOf(4 * t);
    // The chance that a slot fires: 0.783 at amount 1 and about 0.277 at 0.5. Changing the amount
    // adds or drops shells but leaves the remaining ones as they were.
    const double chance = 0.9 * (0.75 * amount * amount + 0.12);
    // Sixty slots cover the longest stay: a rise of 1.5 s, a willow's life of 4 s and 7 s of smoke
    // make 12.5 s, or 50 slots, plus the offset within a slot. Longer lives need a larger number.
    for (std::int64_t j = n - 60; j <= n; ++j) {
        if (!(u(j, 300) < chance))
            continue;
        Shell s;
        s.rise = 0.9 + 0.6 * u(j, 301);
        const double launch = 0.25 * (double(j) + u(j, 302));
        // Measured from the burst, not the launch, so it runs from −rise up to 0 during the climb.
        s.age = t - (launch + s.rise);
        const double w = u(j, 303);
        // Shares of one draw: 60 % peonies, 22 % willows and the remaining 18 % rings.
        s.kind = w < 0.6 ? Kind::peony : w < 0.82 ? Kind::willow : Kind::ring;
        const double v = u(j, 304);
        s.life = s.kind == Kind::ring ? 1.6 + 0.4 * v : s.kind == Kind::peony ? 1.8 + 0.6 * v : 3.0 + v;
        // The 7 s after the sparks have died are there for the smoke; render drops such shells
        // from the spark pass itself.
        if (!(-s.rise < s.age && s.age < s.life + 7.0))
            continue;
        s.colour = s.kind == Kind::willow ? Colour{1.0, 0.68, 0.28} : pick(u(j, 305));
        s.inner = u(j, 306) < 0.35 ? pick(u(j, 307)) : s.colour;
        s.x = 0.1 + 0.8 * u(j, 308);
        s.y = 0.5 + 0.25 * u(j, 309);
        s.size = 0.32 + 0.25 * u(j, 310);
        s.seed = u(j, 311);
        out.push_back(s);
    }
    return out;
}

std::optional<Image> renderSparks(const std::vector<RetroKernels::Firework>& records, const Rect& rect, double time,
                                  double enlarge)
{
    // Longer lists are refused, not cut short, so callers have to split or trim them to 24.
    if (records.empty() || records.size() > 24)
        return std::nullopt;
    return pass(fireworkSparksKernel, table(sparkColumns(records), 4), rect,
                Vec4{float(records.size()), finiteFloat(time), finiteFloat(rect.height), finiteFloat(enlarge)});
}

std::optional<Image> renderSmoke(const std::vector<RetroKernels::Firework>& records, const Rect& rect, double time,
                                 double wind)
{
    if (records.empty() || records.size() > 24)
        return std::nullopt;
    return pass(fireworkSmokeKernel, table(smokeColumns(records), 2), rect,
                Vec4{float(records.size()), finiteFloat(time), finiteFloat(wind), 0});
}

Image render(const Image& picture, const std::optional<Image>& matte, const Rect& rect, double t, double amount,
             double darkness, double enlarge)
{
    // The negated test also stops a NaN amount. A moment that merely has no shells goes on to the
    // scene kernel, so the darkness holds between bursts.
    if (!(amount > 0) || rect.isEmpty() || !rect.isFinite() || picture.isEmpty())
        return picture;
    const double e = std::isfinite(enlarge) ? std::max(enlarge, 1.0) : 1.0;
    const double W = rect.width, H = rect.height;
    const std::vector<Shell> list = shells(t, amount);

    // Sparks at half size, glow and smoke at a quarter.
    const double W2 = std::max(1.0, std::round(W / 2)), H2 = std::max(1.0, std::round(H / 2));
    // Exactly half of the rounded size, even if that is a fraction, so scaling the sparks by 0.5
    // fills the quarter frame: a width of 1921 gives 961 and 480.5.
    const double W4 = W2 / 2, H4 = H2 / 2;
    const Rect half{0, 0, W2, H2}, quarter{0, 0, W4, H4};

    std::vector<RetroKernels::Firework> sparks;
    for (const Shell& s : list) {
        if (!(s.age < s.life + 0.5))
            continue;
        // For a rocket the fields change meaning: the radius is the burst height plus a tenth of
        // the frame, the age is the progress of the climb and the life is the rise time. An age of
        // −0.3 with a rise of 1.2 becomes 0.75.
        if (s.age < 0)
            sparks.push_back({Kind::rocket, {s.x * W2, s.y * H2}, (s.y + 0.1) * H2, s.age / s.rise + 1, s.rise,
                              s.colour, s.colour, s.seed});
        else
            sparks.push_back({s.kind, {s.x * W2, s.y * H2}, s.size * H2, s.age, s.life, s.colour, s.inner, s.seed});
    }
    Image sparksImage = Image::constant({0, 0, 0, 1}).cropped(half);
    // Batches match the limit in renderSparks: 50 records are drawn as 24, 24 and 2. A batch that
    // fails is left out and the others still add up.
    for (std::size_t from = 0; from < sparks.size(); from += 24) {
        const std::vector<RetroKernels::Firework> batch(sparks.begin() + std::ptrdiff_t(from),
                                                        sparks.begin() + std::ptrdiff_t(std::min(from + 24, sparks.size())));
        // Addition sums the alpha along with the light, so it is set back to 1 after each batch.
        if (auto drawn = renderSparks(batch, half, t, e))
            sparksImage = image::additionCompositing(*drawn, sparksImage).cropped(half).settingAlphaOne();
    }

    // Extending the edge pixels outward keeps the blurs from mixing in emptiness and darkening the
    // glow at the border.
    const Image halved = sparksImage.transformed(AffineTransform::scale(0.5, 0.5)).clampedToExtent();
    image::ColorMatrixVectors dim;
    dim.r = {0.7, 0, 0, 0};
    dim.g = {0, 0.7, 0, 0};
    dim.b = {0, 0, 0.7, 0};
    const Image g1 = image::colorMatrix(effectBodies::gaussianBlurred(halved, 0.004 * H), dim);
    const Image g2 = effectBodies::gaussianBlurred(halved, 0.02 * H);
    const Image glow = image::additionCompositing(g1, g2).cropped(quarter);

    std::vector<Shell> burst;
    for (const Shell& s : list)
        if (s.age > 0)
            burst.push_back(s);
    // Oldest first, so that cutting from the front keeps the 24 youngest; with 30 bursts the six
    // oldest lose their smoke. The stable sort leaves equal ages in launch order.
    std::stable_sort(burst.begin(), burst.end(), [](const Shell& a, const Shell& b) { return a.age > b.age; });
    if (burst.size() > 24)
        burst.erase(burst.begin(), burst.end() - 24);
    std::vector<RetroKernels::Firework> smokeRecords;
    for (const Shell& s : burst)
        smokeRecords.push_back({s.kind, {s.x * W4, s.y * H4}, s.size * H4, s.age, s.life, s.colour, s.inner, s.seed});
    Image smoke = Image::constant({0, 0, 0, 0}).cropped(quarter);
    if (!smokeRecords.empty())
        if (auto drawn = renderSmoke(smokeRecords, quarter, t, 0.015 * H4))
            smoke = effectBodies::gaussianBlurred(drawn->clampedToExtent(), 0.006 * H4).cropped(quarter);

    const Image person = (matte ? *matte : Image::constant({0, 0, 0, 1})).clampedToExtent().cropped(rect);
    // Blurring at a quarter of the size is cheaper; the radius of 0.0025 H there equals 0.01 H at
    // full size. Both scalings share the same origin, so the result lands back on the rectangle.
    const Image soft = effectBodies::gaussianBlurred(person.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                                     0.0025 * H)
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);

    // The light of the visible bursts on what is behind the people, and of
    // bursts off the frame on everything in front.
    Colour flash;
    for (const Shell& s : list)
        if (s.age >= 0)
            flash = added(flash, scaled(s.colour, s.size * 0.5 * std::exp(-s.age / 0.35)));
    // Capped channel by channel, so many bursts at once cannot wash out the scene; a strong
    // coloured sum shifts toward white.
    flash = {std::min(flash.red, 0.25), std::min(flash.green, 0.25), std::min(flash.blue, 0.25)};
    Colour front;
    const std::int64_t m = std::int64_t(std::clamp(std::trunc(t / 0.7), -0x1.0p60, 0x1.0p60));
    // For times from 0 up, the newest slot left out flashed more than 2.1 s ago and would add less
    // than 0.005 to a channel.
    for (std::int64_t i = m - 3; i <= m; ++i) {
        if (!(u(i, 400) < 0.25 + 0.5 * amount))
            continue;
        const double age = t - 0.7 * (double(i) + u(i, 401));
        // A flash may be due later in the current slot; until then its age is negative and the
        // exponential would exceed 1.
        if (age >= 0)
            front = added(front, scaled(pick(u(i, 402)), 0.5 * std::exp(-age / 0.45)));
    }

    // The passes are drawn from (0, 0), so they are scaled to the frame first and moved to its
    // corner second; the other order would scale the offset too.
    const auto placed = [&](const Image& image, double sx, double sy) {
        return image.transformed(AffineTransform::scale(sx, sy).then(AffineTransform::translation(rect.x, rect.y)))
            .cropped(rect);
    };
    const float most = image::renderHeadroom() > 1 ? 1000.0f : 1.0f;
    const Rect extent = picture.extent().isInfinite() ? rect : picture.extent().rect();
    const auto out = fireworksSceneKernel.apply(
        extent,
        {picture, placed(sparksImage, W / W2, H / H2), placed(glow, W / W4, H / H4), placed(smoke, W / W4, H / H4),
         person, soft, Vec4{finiteFloat(flash.red), finiteFloat(flash.green), finiteFloat(flash.blue), finiteFloat(darkness)},
         Vec4{finiteFloat(front.red), finiteFloat(front.green), finiteFloat(front.blue), most}},
        [](int, const Rect& r) { return r; });
    if (!out)
        return picture;
    return out->cropped(rect);
}

} // namespace Display

} // namespace ravelmoss
