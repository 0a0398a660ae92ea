// The layout, wording, random figures and typing of the machine-vision
// display's texts, and the compositing of its mask over the picture.

#include "core/effects/vision/MachineVision.h"
#include "core/effects/vision/MachineVisionDrawing.h"

#include "base/Numeric.h"
#include "core/effects/internal/LightKit.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/Bitmap.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/BitmapImage.h"
#include "platform/image/Kernel.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "platform/image/filters/Filters.h"
#include "RavelmossRenderersSources.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ravelmoss::MachineVision {

using image::Image;

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

// A whole number below n from a draw in [0, 1).
long long below(double u, long long n) { return (long long)(u * double(n)); }

std::string format(const char* pattern, long long v)
{
    char text[48];
    std::snprintf(text, sizeof text, pattern, v);
    return text;
}

// Hashes seed, row and column in wrapping unsigned arithmetic, so a cell keeps its number
// throughout a scan. The factor 31 exceeds the six rows, so row 5 of one seed does not coincide
// with a row of the next.
long long cellNumber(long long row, long long column, long long bound, std::int64_t seed)
{
    const std::uint64_t z = std::uint64_t(column) * 0xbf58476d1ce4e5b9ull +
                            (std::uint64_t(row) + 31 * std::uint64_t(seed)) * splitMixGamma;
    return below(splitMixDraw(z), bound);
}

// k separates the draws within an epoch: hudLines uses 0 to 4 for the numbers in the messages, 5
// for the choice of message and 6 for the blinking line.
long long statusNumber(long long k, long long bound, std::int64_t epoch)
{
    const std::uint64_t z =
        std::uint64_t(epoch) * 0x81af155173f23d65ull + std::uint64_t(k) * 0xbf58476d1ce4e5b9ull + 0x1715609f7c746c69ull;
    return below(splitMixDraw(z), bound);
}

struct Layout {
    double m, s, lh, margin, gap;
};

// A line counts as a box of height lh reaching a quarter of lh below its baseline, whatever its
// font size. The first box is taken as it is, so the default rectangle does not enter the union.
Rect linesBounds(const std::vector<Line>& lines, double lh)
{
    Rect out;
    bool any = false;
    for (const Line& l : lines) {
        const Rect r{l.point.x, l.point.y - 0.25 * lh, lineWidth(l.string, l.size), lh};
        out = any ? out.unionWith(r) : r;
        any = true;
    }
    return out;
}

void shiftLines(std::vector<Line>& lines, double dx)
{
    for (Line& l : lines)
        l.point.x += dx;
}

// Rectangles that merely touch do not overlap, and an empty one overlaps nothing.
bool overlaps(const Rect& a, const Rect& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Inside the side margins and above the bottom one.
bool withinMargins(const Rect& r, const Rect& rect, double margin)
{
    return r.minX() >= rect.minX() + margin && r.maxX() <= rect.maxX() - margin &&
           r.minY() >= rect.minY() + margin / 2;
}

// Lines that type themselves out together. Times are in frames: the block shows while start <=
// clock < end, and length sets the typing speed. hudLines must set clock and length before calling
// type.
struct Block {
    std::vector<Line> lines;
    double start = 0, end = infinity, clock = 0, length = 0;
};

// The lines typed by the block's clock; a fully typed blinking line is off
// three frames in every six.
void type(const Block& block, std::int64_t frame, std::vector<Line>& out)
{
    if (!(block.start <= block.clock && block.clock < block.end))
        return;
    double N = 0;
    for (const Line& l : block.lines)
        N += double(l.string.size());
    // Typing is paced to end at 60% of the length, but runs at 1.5 characters a frame or faster.
    // 90 characters from frame 2 of a 100-frame scan need 90 / 58 = 1.55. A block starting after
    // the 60% point gets the divisor 1 and appears whole in its first frame.
    const double rate = std::max(N / std::max(0.6 * block.length - block.start, 1.0), 1.5);
    double typed = std::floor((block.clock - block.start + 1) * rate);
    const bool blinkOff = (frame / 3) % 2 != 0;
    for (const Line& l : block.lines) {
        if (typed < 1)
            break;
        const double len = double(l.string.size());
        Line shown = l;
        shown.string = l.string.substr(0, std::size_t(std::min(typed, len)));
        // The remainder goes to the next line. A partly typed line takes typed below zero, which
        // ends the loop on the next round and also keeps a blinking line steady until it is
        // complete.
        typed -= len;
        if (l.blink && typed >= 0 && blinkOff)
            continue;
        out.push_back(shown);
    }
}


// A Gaussian blur of a grey mask on the processor, its edges repeated
// outward. The display's mask is mostly black, so rows with nothing lit
// near them are skipped.
std::vector<std::uint8_t> blurredMask(const std::vector<std::uint8_t>& mask, int w, int h, double sigma)
{
    std::vector<std::uint8_t> out(mask.size(), 0);
    // The blur is separable: rows go into across, then columns into out. The mask must hold w * h
    // bytes without padding between rows. A sigma that is NaN, zero or negative returns it
    // unchanged.
    if (w <= 0 || h <= 0 || !(sigma > 0))
        return mask;
    // Three sigma on either side hold nearly all the weight of the bell curve. For m = 1080,
    // drawHUD asks for sigma 0.72 and 2.7, which give radii 3 and 9.
    const int r = std::clamp(int(std::ceil(3 * sigma)), 1, 256);
    std::vector<float> k(std::size_t(2 * r + 1));
    float total = 0;
    for (int j = -r; j <= r; ++j)
        total += k[std::size_t(j + r)] = float(std::exp(-0.5 * j * j / (sigma * sigma)));
    // Weights that add up to 1 keep evenly lit areas at their brightness despite the cut-off
    // tails.
    for (float& v : k)
        v /= total;

    std::vector<float> across(std::size_t(w) * std::size_t(h), 0.0f);
    // Marks rows with a nonzero pixel, so the vertical pass can skip the rest, whose entries in
    // across stay zero.
    std::vector<char> lit(std::size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = mask.data() + std::size_t(y) * std::size_t(w);
        if (std::all_of(row, row + w, [](std::uint8_t v) { return v == 0; }))
            continue;
        lit[std::size_t(y)] = 1;
        float* a = across.data() + std::size_t(y) * std::size_t(w);
        // The edges repeat their pixels; the inside runs tap by tap along
        // the row, which the compiler turns into vector arithmetic.
        for (int x = 0; x < w; ++x) {
            // Jumps from the left border to the right one, since the loops below fill the inside.
            // In a row of 2r pixels or fewer the condition is never met, so this loop computes the
            // whole row and the inner one does nothing.
            if (x >= r && x < w - r)
                x = w - r;
            if (x >= w)
                break;
            float sum = 0;
            for (int j = -r; j <= r; ++j)
                sum += k[std::size_t(j + r)] * row[std::clamp(x + j, 0, w - 1)];
            a[x] = sum;
        }
        for (int j = -r; j <= r; ++j) {
            const float kj = k[std::size_t(j + r)];
            const std::uint8_t* from = row + j;
            // In this range x + j stays between 0 and w - 1 for each tap, so no clamping is
            // needed.
            for (int x = r; x < w - r; ++x)
                a[x] += kj * float(from[x]);
        }
    }
    std::vector<float> sum(static_cast<std::size_t>(w), 0.0f);
    for (int y = 0; y < h; ++y) {
        bool any = false;
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int j = -r; j <= r; ++j) {
            const int yy = std::clamp(y + j, 0, h - 1);
            if (!lit[std::size_t(yy)])
                continue;
            any = true;
            const float kj = k[std::size_t(j + r)];
            const float* a = across.data() + std::size_t(yy) * std::size_t(w);
            for (int x = 0; x < w; ++x)
                sum[std::size_t(x)] += kj * a[x];
        }
        // out began as zeros, so a row without lit neighbours is already right.
        if (!any)
            continue;
        std::uint8_t* o = out.data() + std::size_t(y) * std::size_t(w);
        // Adding 0.5 turns the cast's truncation into rounding, and the clamp keeps a small float
        // excess over 255 from wrapping round.
        for (int x = 0; x < w; ++x)
            o[x] = std::uint8_t(std::clamp(sum[std::size_t(x)] + 0.5f, 0.0f, 255.0f));
    }
    return out;
}

} // namespace

const image::Kernel hudCompositeKernel(
    image::KernelKind::color, "hudComposite",
    embedded::RavelmossRenderersSources("core/effects/vision/kernels/hudComposite.glsl"),
    lightKit::checkedWith([](const Image& p) {
        return std::vector<image::KernelArgument>{p, p, p, image::Vec4{1.0f, 0.9f, 0.85f, 1.0f}};
    }));

// Lays out the blocks with their full strings and cuts them to the typed length at the very end,
// so lines hold their place while being typed. The panel is placed first, the labels are tested
// against it, and the figures against both.
std::vector<Line> hudLines(const Scan& scan, const Rect& rect)
{
    if (!rect.isFinite() || rect.isEmpty())
        return {};
    const double m = std::min(rect.width, rect.height);
    // With m = 1000 the font size is 49, lines stand 45.57 apart, the margin is 50 and the gap 30.
    const double s = 0.049 * m, lh = 0.93 * s, margin = 0.05 * m, gap = 0.03 * m;
    // A negative seed would give negative remainders below, and with them indices outside the
    // label arrays.
    const std::int64_t seed = std::max<std::int64_t>(scan.seed, 0);
    const std::uint64_t b = std::uint64_t(seed) * 0x28b7bd766a05068bull;

    const Subject* object = scan.object ? &*scan.object : nullptr;
    Rect B = object ? object->bounds : Rect{};
    // With no object, or with bounds that are not finite, the layout goes round a box of 0.3 m in
    // the middle.
    if (!object || !B.isFinite())
        B = {rect.midX() - 0.15 * m, rect.midY() - 0.15 * m, 0.3 * m, 0.3 * m};
    const bool right = rect.midX() < B.midX();
    const bool person = object && object->name && *object->name == "HUMAN";

    // Title, rule and table.
    const int k = int(seed % 3);
    const double top = rect.maxY() - 0.16 * m;
    Block table;
    table.start = 2;
    table.lines.push_back({std::array{"ANALYSIS:", "CRITERIA:", "SCAN LEVEL"}[std::size_t(k)], {0, top}, s});
    table.lines.push_back({std::string(k == 0 ? 17 : 12, '*'), {0.04 * lh, top - 0.78 * lh}, 0.71 * s});
    static constexpr std::array personLabels{"HGHT", "WGHT", "NECK", "SHLD", "BACK", "INSM", "SLEV", "CHST"};
    static constexpr std::array thingLabels{"VEHI", "SIZE", "TSPD", "HPWR", "CODE", "RNGE", "CAPC", "TORQ"};
    std::array<std::array<std::string, 3>, 6> cells;
    for (int i = 0; i < 6; ++i) {
        // Six neighbours from a ring of eight, so no label repeats within a table: seed 5 takes
        // the indices 5, 6, 7, 0, 1, 2.
        const std::string label = (person ? personLabels : thingLabels)[std::size_t((seed + i) % 8)];
        const std::uint64_t A = b + std::uint64_t(i) * splitMixGamma, Bst = A - 0x40a7b892e31b1a47ull;
        // k fixes the columns along with the title: three numbers for 0, the label first for 1,
        // the label in the middle for 2. Zero padding gives the numbers of a column the same
        // length.
        if (k == 0)
            cells[i] = {format("%06lld", cellNumber(i, 0, 1000000, seed)), format("%03lld", cellNumber(i, 1, 1000, seed)),
                        format("%02lld", cellNumber(i, 2, 100, seed))};
        else if (k == 1)
            cells[i] = {label, format("%06lld", below(splitMixDraw(A), 1000000)), format("%03lld", below(splitMixDraw(Bst), 1000))};
        else
            cells[i] = {format("%03lld", below(splitMixDraw(A), 1000)), label, format("%05lld", below(splitMixDraw(Bst), 100000))};
    }
    double x = 0;
    std::array<double, 3> columnX{};
    for (int j = 0; j < 3; ++j) {
        columnX[std::size_t(j)] = x;
        double widest = 0;
        bool letters = false;
        for (const auto& row : cells) {
            widest = std::max(widest, lineWidth(row[std::size_t(j)], s));
            letters = letters || std::any_of(row[std::size_t(j)].begin(), row[std::size_t(j)].end(),
                                             [](char c) { return std::isalpha((unsigned char)c); });
        }
        // A column with letters in it is followed by a wider gap than one of bare digits.
        x += widest + lh * (letters ? 0.9 : 0.3);
    }
    for (int i = 0; i < 6; ++i) {
        // Baselines lie 1.5, 2.5 and so on line heights below the title. The last row is set off
        // by another 0.4 and lands at 6.9, which leaves room for the verdict at 8.
        const double y = top - lh * (i + 1.5) - (i == 5 ? 0.4 * lh : 0);
        for (int j = 0; j < 3; ++j)
            table.lines.push_back({cells[std::size_t(i)][std::size_t(j)], {columnX[std::size_t(j)], y}, s});
    }

    Block verdict;
    // This lies past the 60% point that type aims for, so the verdict appears whole in one frame.
    verdict.start = 0.78 * scan.length;
    if (scan.verdict)
        verdict.lines.push_back({*scan.verdict ? "ASSESS: SUITABLE" : "NO MATCH", {0, top - 8 * lh}, s, true});

    // The panel stands on the side away from the object.
    std::vector<Line> panel = table.lines;
    panel.insert(panel.end(), verdict.lines.begin(), verdict.lines.end());
    // Table and verdict were laid out from x = 0. Their common width sets the shift, so in a panel
    // on the right the widest line ends at the margin.
    const double W = linesBounds(panel, lh).width;
    const double panelX = right ? rect.minX() + margin : rect.maxX() - margin - W;
    shiftLines(table.lines, panelX);
    shiftLines(verdict.lines, panelX);
    shiftLines(panel, panelX);
    const Rect P = linesBounds(panel, lh);

    // Identification labels beside the object.
    std::vector<std::string> texts{"VISUAL:"};
    // An unknown stature is drawn from the seed, between 1.6 and 1.9, and so stays the same while
    // the seed does.
    const double h = object && object->stature && std::isfinite(*object->stature)
                         ? *object->stature
                         : 1.6 + 0.3 * splitMixDraw(std::uint64_t(seed) * splitMixGamma + 0xbcb9652190787c9dull);
    if (!object) {
        texts.push_back("NO OBJECT");
    } else if (person) {
        // Metres become whole inches, then feet and inches: 1.75 gives 68.9, rounded to 69 and
        // shown as 0509. The clamp bounds the value before the cast to an integer.
        const long long inches = (long long)roundHalfAway(std::clamp(h / 0.0254, -1e6, 1e6));
        char height[48];
        std::snprintf(height, sizeof height, "HUMAN HT %02lld%02lld", inches / 12, inches % 12);
        texts.push_back(height);
        // An unknown mass is 22 times the height squared, varied by a factor from 0.85 to 1.2, so
        // a height of 1.75 gives 57 to 81 kilograms. It is shown in pounds: 70 becomes 0154.
        const double mass = object->mass && std::isfinite(*object->mass)
                                ? *object->mass
                                : (0.85 + 0.35 * splitMixDraw(std::uint64_t(seed) * splitMixGamma + 0x3e08d64756aeb12bull)) * 22 * h * h;
        texts.push_back(format("WT %04lld", (long long)roundHalfAway(std::clamp(mass * 2.2046, -1e6, 1e6))));
    } else {
        texts.push_back(format("MODEL %03lld", 100 + below(splitMixDraw(std::uint64_t(seed) * splitMixGamma - 0x29ee24b8c6c691cull), 900)));
        if (object->name)
            texts.push_back(*object->name);
    }
    // The first label sits one line below the object's top, or lower to respect the top margin.
    // The outer max has the last word and keeps enough height for all labels above the bottom
    // margin.
    double y0 = std::max(std::min(B.maxY() - lh, rect.maxY() - margin - lh),
                         rect.minY() + margin + lh * double(texts.size()));
    auto labelsAt = [&](bool rightAligned, double edge, double firstY) {
        std::vector<Line> out;
        for (std::size_t n = 0; n < texts.size(); ++n) {
            const double w = lineWidth(texts[n], s);
            out.push_back({texts[n], {rightAligned ? edge - w : edge, firstY - double(n) * lh}, s});
        }
        return out;
    };
    std::vector<Line> labels;
    bool labelsLeft = true;
    const auto fits = [&](const std::vector<Line>& lines) {
        const Rect L = linesBounds(lines, lh);
        return withinMargins(L, rect, margin) && !overlaps(L, P);
    };
    // Left of the object is tried first, then right. If both leave the margins or hit the panel,
    // the labels go lower than the panel, on the object's side away from it, without another test.
    if (auto tryLeft = labelsAt(true, B.minX() - gap, y0); fits(tryLeft)) {
        labels = tryLeft;
    } else if (auto tryRight = labelsAt(false, B.maxX() + gap, y0); fits(tryRight)) {
        labels = tryRight;
        labelsLeft = false;
    } else {
        y0 = std::min(P.minY() - lh, y0);
        labelsLeft = !right;
        labels = right ? labelsAt(false, B.maxX() + gap, y0) : labelsAt(true, B.minX() - gap, y0);
    }
    {
        const Rect L = linesBounds(labels, lh);
        // The two tested places already lie within the side margins, so this moves the fallback
        // alone.
        shiftLines(labels, std::max(0.0, rect.minX() + margin - L.minX()) + std::min(0.0, rect.maxX() - margin - L.maxX()));
    }
    const Rect L = linesBounds(labels, lh);
    Block labelBlock;
    labelBlock.lines = labels;

    // Figures, where there is room for them.
    const std::array<std::string, 2> first{format("%06lld", below(splitMixDraw(b + 0x5c55827df1d1b1a4ull), 1000000)),
                                           format("%06lld", below(splitMixDraw(b - 0x057303c88ee3d247ull), 1000000))};
    const std::array<std::string, 2> second{format("%06lld", below(splitMixDraw(b - 0x673b8a0f0f995632ull), 1000000)),
                                            format("%06lld", below(splitMixDraw(b + 0x36fbefaa6fb125e3ull), 1000000))};
    const double w = std::max(lineWidth(first[0], s), lineWidth(first[1], s));
    // Near is the side without labels, far the side with them. The width of the first pair serves
    // the second too, as all four strings have six digits of equal width.
    const double nearX = labelsLeft ? B.maxX() + gap : B.minX() - gap - w;
    const double farX = labelsLeft ? B.minX() - gap - w : B.maxX() + gap;
    Block firstFigures, secondFigures;
    firstFigures.start = 5;
    // The first pair goes at half the scan and the second comes at 56% of it, which leaves a short
    // blank between them.
    firstFigures.end = 0.5 * scan.length;
    secondFigures.start = 0.56 * scan.length;
    // The first spot that clears the margins, panel and labels is taken for both pairs. If none
    // does, both blocks stay empty and no figures appear.
    for (const Point spot : {Point{nearX, B.maxY() - 0.2 * B.height}, Point{nearX, B.midY()},
                             Point{nearX, B.minY() + 0.25 * B.height}, Point{farX, L.minY() - 1.5 * lh}}) {
        const std::vector<Line> tried{{first[0], spot, s}, {first[1], {spot.x, spot.y - lh}, s}};
        const Rect F = linesBounds(tried, lh);
        if (!withinMargins(F, rect, margin) || overlaps(F, P) || overlaps(F, L))
            continue;
        firstFigures.lines = tried;
        secondFigures.lines = {{second[0], spot, s}, {second[1], {spot.x, spot.y - lh}, s}};
        break;
    }

    // Status lines, changing once a period.
    const double period = std::max(roundHalfAway(std::min(0.7 * scan.length, 1e12)), 15.0);
    const double shifted = double(scan.frame) + 9;
    const double epochValue = std::floor(shifted / period);
    const auto epoch = std::int64_t(std::clamp(epochValue, -4e18, 4e18));
    Block status;
    status.clock = shifted - period * epochValue;
    status.length = period;
    std::vector<std::string> statusTexts;
    switch (statusNumber(5, 5, epoch)) {
    case 0:
        statusTexts = {format("SCAN MODE %05lld", statusNumber(0, 100000, epoch)), "SIZE ASSESSMENT"};
        break;
    case 1:
        statusTexts = {"AUTO SET LINE", format("MODE %04lld TCB", statusNumber(1, 10000, epoch))};
        break;
    case 2:
        statusTexts = {format("LEVEL %03lld SCAN", statusNumber(2, 1000, epoch))};
        break;
    case 3:
        statusTexts = {"DEGREE ABSOLUTE", format("CHECKSUM %06lld", statusNumber(3, 1000000, epoch)), "EXTRAPOLATION"};
        break;
    default:
        statusTexts = {"ACQUIRE TRANSPORT", format("PRIORITY %07lld", statusNumber(4, 10000000, epoch))};
        break;
    }
    double widest = 0;
    for (const auto& t : statusTexts)
        widest = std::max(widest, lineWidth(t, s));
    // The status stands at the bottom on the side opposite the panel, its widest line reaching the
    // margin when on the right.
    const double statusX = right ? rect.maxX() - margin - widest : rect.minX() + margin;
    const auto n = std::int64_t(statusTexts.size());
    // One line blinks in epochs divisible by three; otherwise -1 matches no index.
    const std::int64_t blinking = epoch % 3 == 0 ? statusNumber(6, n, epoch) : -1;
    for (std::int64_t i = 0; i < n; ++i)
        status.lines.push_back({statusTexts[std::size_t(i)],
                                {statusX, rect.minY() + 0.1 * m + lh * double(n - 1 - i)},
                                s,
                                i == blinking});

    std::vector<Line> out;
    // The status stays out of this loop because its clock and length come from its own period.
    for (Block* block : {&table, &verdict, &labelBlock, &firstFigures, &secondFigures}) {
        block->clock = scan.frames;
        block->length = scan.length;
        type(*block, scan.frame, out);
    }
    type(status, scan.frame, out);
    return out;
}

// Draws text and strokes into one grey mask, blurs it at two widths and lets the kernel lay both
// over the picture.
Image drawHUD(const Image& image, const Scan& scan, const Rect& rect)
{
    if (!rect.isFinite() || rect.isEmpty())
        return image.cropped(rect);
    const double m = std::min(rect.width, rect.height);
    const std::vector<Line> lines = hudLines(scan, rect);
    auto context = draw::BitmapContext::make(draw::BitmapContext::Kind::grey, std::ceil(rect.width),
                                             std::ceil(rect.height));
    // Without a mask nothing is drawn over the picture.
    if (!context)
        return image.cropped(rect);
    // drawOverlay works in picture coordinates, so rect's corner is moved to the mask's origin
    // here; toImage later puts the bitmap back at that corner.
    context->translateBy(-rect.x, -rect.y);
    // The lower limits keep strokes from thinning away on small pictures. They take over below m =
    // 476 for the thin strokes and 316 for the outline.
    drawOverlay(*context, lines, scan, std::max(0.0042 * m, 2.0), rect, m, std::max(0.0095 * m, 3.0));
    const draw::Bitmap mask = context->bitmap();
    const int w = mask.width, h = mask.height;

    // The two soft copies of the strokes are blurred here rather than on the
    // graphics processor: the mask is mostly black, and two full-frame blurs
    // cost more than the rest of the display together.
    const Image sharp =
        draw::toImage(draw::Bitmap{draw::BitmapFormat::grey8, w, h, blurredMask(mask.pixels, w, h, m / 1500)},
                      rect.origin())
            .cropped(rect);
    const Image wide =
        draw::toImage(draw::Bitmap{draw::BitmapFormat::grey8, w, h, blurredMask(mask.pixels, w, h, m / 400)},
                      rect.origin())
            .cropped(rect);
    const image::Color warm = image::colorFromSRGB(1.0, 0.95, 0.92);
    if (auto out = hudCompositeKernel.apply(rect, {image, sharp, wide, image::Vec4{warm.r, warm.g, warm.b, 1}}))
        return out->cropped(rect);
    // When the kernel gives no result, two blends stand in. The wide mask at 45% first darkens the
    // picture around the strokes, then the warm colour goes in through the sharp mask; the other
    // way round, the darkening would dull the strokes themselves.
    const Image black = Image::constant(image::colorFromSRGB(0, 0, 0)).cropped(rect);
    const Image darkened = ravelmoss::blendWithMask(black, image, scaleRGB(wide, 0.45));
    return ravelmoss::blendWithMask(Image::constant(warm).cropped(rect), darkened, sharp);
}

} // namespace ravelmoss::MachineVision
