/*
 * Builds each console frame from the time and data passed in, keeping nothing between calls.
 * render places the picture with layout, asks verdict for the state at t, has drawConsole paint
 * the screen on a clear image, and then mixes that with its glow over the picture. verdict and
 * wordsLine sort their own copies of the words, so these may arrive in any order. Flicker and
 * made-up levels are seeded by tick or cell number rather than by a running generator, so frames
 * can be drawn in any order. Coordinates have y pointing up.
 */
#include "core/effects/particles/Voiceprint.h"

#include "base/Numeric.h"
#include "core/effects/internal/GentleBlur.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/SeededRandoms.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace ravelmoss::Voiceprint {

using image::Image;

namespace {

// Whole numbers of frames and columns, held where a 64-bit number reaches.
std::int64_t whole(double v) { return std::int64_t(std::clamp(std::trunc(v), -0x1.0p60, 0x1.0p60)); }
// Rounds down where whole rounds towards zero: -0.5 gives -1 here and 0 there, so ticks before
// time 0 keep an even length.
std::int64_t floored(double v) { return std::int64_t(std::clamp(std::floor(v), -0x1.0p60, 0x1.0p60)); }
// The remainder of a negative number is negative in C++, so m is added and the remainder taken
// again: -1 by 6 gives 5. m must be positive.
std::int64_t positiveModulo(std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; }

const draw::Color green{0.42, 1.0, 0.62}, dimGreen{0.2, 0.55, 0.36}, amber{1.0, 0.72, 0.22}, red{1.0, 0.25, 0.2},
    unlit{0.06, 0.16, 0.11};

// Changes ASCII letters only. The bytes of longer UTF-8 characters lie outside a to z, so they
// pass through whole and an é stays small.
std::string capitals(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// The characters of a UTF-8 text (code points; enough for the words heard).
std::vector<std::string> characters(const std::string& text)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The top bits of the first byte give the length: 0xC3 >> 5 is 6, so two bytes. A byte
        // that cannot start a character counts as one, which keeps the loop moving, and substr
        // cuts a sequence short at the end of the text.
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

void sortByStart(std::vector<Transcript::Word>& words)
{
    // Stable, so words with the same start keep the order they came in.
    std::stable_sort(words.begin(), words.end(),
                     [](const Transcript::Word& a, const Transcript::Word& b) { return a.start < b.start; });
}

} // namespace

std::array<double, 3> voiceprintColor(double v)
{
    // Each row is a level followed by its red, green and blue; the levels must rise for the search
    // below.
    static constexpr double stops[4][4] = {
        {0.00, 0.02, 0.18, 0.08}, {0.45, 0.15, 0.85, 0.30}, {0.75, 1.00, 0.72, 0.18}, {1.00, 1.00, 0.98, 0.85}};
    // Written as a negation so that a NaN level also gets the darkest colour.
    if (!(v > 0))
        return {stops[0][1], stops[0][2], stops[0][3]};
    for (int i = 1; i < 4; ++i)
        if (v <= stops[i][0]) {
            // A level of 0.6 lies halfway between 0.45 and 0.75, so k is 0.5 and red becomes 0.15
            // + 0.85 × 0.5 = 0.575.
            const double k = (v - stops[i - 1][0]) / (stops[i][0] - stops[i - 1][0]);
            return {stops[i - 1][1] + (stops[i][1] - stops[i - 1][1]) * k,
                    stops[i - 1][2] + (stops[i][2] - stops[i - 1][2]) * k,
                    stops[i - 1][3] + (stops[i][3] - stops[i - 1][3]) * k};
        }
    return {stops[3][1], stops[3][2], stops[3][3]};
}

// Judges the words against t. verifyAt comes from the whole list, including words still to come,
// and only the comparison with t decides whether it has been reached.
Verdict verdict(std::vector<Transcript::Word> words, double t)
{
    sortByStart(words);
    Verdict v;
    double sum = 0;
    for (const auto& w : words)
        v.voiced += std::max(0.0, std::min(w.end, t) - w.start);
    // Finds the moment inside a word when the summed speech reaches two seconds. Words at 0 to 1.2
    // and 1.5 to 3 leave 0.8 s to find in the second, so verifyAt is 2.3. Pauses do not count.
    for (const auto& w : words) {
        const double span = std::max(w.end - w.start, 0.0);
        if (sum + span >= 2.0) {
            v.verifyAt = w.start + (2.0 - sum);
            break;
        }
        sum += span;
    }
    // Here sum is the total of all the words, since the loop ended without reaching two seconds. A
    // short sample of at least 0.6 s still verifies, 0.3 s after the end of the word that starts
    // last.
    if (!v.verifyAt && !words.empty() && sum >= 0.6)
        v.verifyAt = words.back().end + 0.3;
    // A word counts as speech for one second after its end, so short pauses do not switch the
    // screen to denied.
    const bool speaking =
        std::any_of(words.begin(), words.end(), [t](const auto& w) { return w.start <= t && t < w.end + 1.0; });
    // The tick number at 30 per second, which paces the blinking and the jitter.
    const std::int64_t f30 = floored(30 * t);
    if (v.verifyAt && *v.verifyAt <= t) {
        v.state = Verdict::State::verified;
        v.match = 0.97 + 0.01 * std::sin(7 * t);
        // The banner blinks for half a second, four ticks on and two off, then stays steady until
        // 2.5 s after verifyAt.
        if (t < *v.verifyAt + 2.5 && (t >= *v.verifyAt + 0.5 || positiveModulo(f30, 6) < 4))
            v.banner = "VOICEPRINT VERIFIED";
        v.status = "IDENTITY CONFIRMED";
    } else if (speaking || t < 3) {
        // The first three seconds land here even in silence, so denial cannot show before then.
        v.state = Verdict::State::analysing;
        // Seeded by the tick alone: the jitter changes 30 times a second and is the same whenever
        // that tick is drawn.
        const double r = splitMixDraw(std::uint64_t(f30) * splitMixGamma + 0x3b69f3fbca42480full);
        // One second of speech gives 0.9 × 0.5 = 0.45 plus the jitter, and from two seconds on the
        // speech part stays at 0.9.
        v.match = 0.015 * r + 0.9 * std::min(0.5 * v.voiced, 1.0);
        // Blinks every half second; the parity of a negative count is taken
        // as for a positive one.
        v.status = positiveModulo(whole(double(f30) / 15), 2) == 0 ? "ANALYZING..." : "ANALYZING";
    } else {
        v.state = Verdict::State::denied;
        const double r = splitMixDraw(std::uint64_t(f30) * splitMixGamma + 0x3b69f3fbca42480full);
        v.match = 0.1 + 0.04 * r;
        // Lit for five ticks out of eight for as long as the state lasts.
        if (positiveModulo(f30, 8) < 5)
            v.banner = "ACCESS DENIED";
        v.status = "NO VOICE PATTERN";
    }
    return v;
}

std::string wordsLine(std::vector<Transcript::Word> words, double t, int most)
{
    sortByStart(words);
    std::vector<std::string> shown;
    for (const auto& w : words) {
        if (!(w.start <= t))
            continue;
        const std::vector<std::string> chars = characters(capitals(w.text));
        if (chars.empty())
            continue;
        // The floor of 0.08 s avoids dividing by zero for a word whose start and end are the same.
        const double spoken = std::min((t - w.start) / std::max(w.end - w.start, 0.08), 1.0);
        // Rounding up and the lower limit of 1 show the first letter as soon as the word starts.
        // HELLO from 1.0 to 1.5 s is half spoken at 1.25, and 2.5 letters become HEL.
        const std::size_t n = std::clamp<std::size_t>(std::size_t(std::ceil(spoken * double(chars.size()))), 1, chars.size());
        std::string part;
        for (std::size_t i = 0; i < n; ++i)
            part += chars[i];
        shown.push_back(part);
    }
    // The words are joined with spaces and split into characters again, so that the spaces count
    // towards the limit.
    std::vector<std::string> all;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0)
            all.push_back(" ");
        for (auto& c : characters(shown[i]))
            all.push_back(c);
    }
    // With no room at all, the answer is the ellipsis alone, or nothing if no word has started.
    if (most < 1 || int(all.size()) <= most) {
        std::string out;
        for (const auto& c : all)
            out += c;
        if (most < 1 && !all.empty())
            return "…";
        return out;
    }
    std::string out = "…";
    // The ellipsis takes one of the places. With most at 5, the nine characters of HELLO YOU keep
    // their last four, a space and YOU.
    for (std::size_t i = all.size() - std::size_t(most - 1); i < all.size(); ++i)
        out += all[i];
    return out;
}

Layout layout(const Rect& rect, double size)
{
    Layout l;
    const double w = rect.width, h = rect.height, m = std::min(w, h);
    l.landscape = h <= w;
    l.margin = std::round(0.06 * m);
    l.fontSize = std::round(m * (l.landscape ? 0.034 : 0.03));
    l.lineWidth = std::max(std::round(m / 360), 1.0);
    double pw, px;
    if (l.landscape) {
        pw = std::round((0.32 + 0.28 * size) * w);
        px = rect.minX() + l.margin;
    } else {
        // An upright canvas centres the panel and never lets it grow past the margins.
        pw = std::min(std::round(w * (0.3 + 0.2 * size)), w - 2 * l.margin);
        px = std::round(rect.midX() - pw / 2);
    }
    // The panel keeps the canvas's proportions, so the picture shrinks into it without visible
    // stretching.
    const double ph = w > 0 ? std::round(h * pw / w) : 0;
    l.panel = {px, rect.maxY() - 1.6 * l.margin - ph, pw, ph};
    const double fs = l.fontSize;
    l.textColumn = l.landscape ? Point{l.panel.maxX() + l.margin, l.panel.maxY() - fs}
                               : Point{rect.minX() + l.margin, l.panel.minY() - 1.6 * fs};
    // Leaves room under the spectrogram for the typed words, whose baseline is one margin above
    // the lower edge.
    const double bottom = rect.minY() + l.margin + 2 * fs;
    // On an upright canvas the status, meter and match figure stand between panel and spectrogram,
    // hence the seven font heights.
    const double top = l.landscape ? l.panel.minY() - 0.9 * l.margin : l.panel.minY() - 7 * fs;
    l.spectrogram = {rect.minX() + l.margin, bottom, w - 2 * l.margin, top - bottom};
    return l;
}

namespace {

// Falls back to the system font where the named one is not installed, so widths can differ; code
// that aligns text uses the measured width.
draw::TextLine line(const std::string& text, double size, draw::Color colour)
{
    auto font = draw::Font::withPostScriptName("AndaleMono", std::max(size, 1.0));
    if (!font)
        font = draw::Font::system(std::max(size, 1.0));
    return draw::TextLine::make(draw::AttributedText(text, draw::TextStyle(*font, colour)));
}

// Paints from back to front, with the banner last so that it covers the spectrogram. Every
// position comes from the layout or the canvas edges.
void drawConsole(draw::BitmapContext& c, const Rect& rect, const Layout& l, const Verdict& v, bool heard,
                 const std::vector<Transcript::Word>& words, const std::vector<std::vector<float>>& levels, double t)
{
    const double fs = l.fontSize, lw = l.lineWidth, margin = l.margin;
    const auto text = [&](const std::string& s, double size, draw::Color colour, Point at) {
        // Without this, line would raise a size of zero to 1 and draw specks on a tiny canvas.
        if (!(size > 0))
            return;
        c.drawTextLine(line(s, size, colour), at);
    };
    text("VOICE IDENTIFICATION", fs, green, {rect.minX() + margin, rect.maxY() - 1.1 * margin});
    // The offset makes the clock start at 12:04.00; at t = 1.5 it reads 12:05.50.
    const double T = t + 724;
    char clock[64];
    std::snprintf(clock, sizeof clock, "T %02lld:%02lld.%02lld", (long long)whole(T / 60),
                  (long long)positiveModulo(whole(T), 60), (long long)positiveModulo(whole(100 * T), 100));
    if (fs > 0) {
        const draw::TextLine clockLine = line(clock, fs, dimGreen);
        c.drawTextLine(clockLine, {rect.maxX() - margin - clockLine.width, rect.maxY() - 1.1 * margin});
    }

    // The stroke colour and width set here also serve the spectrogram's frame further down.
    c.setStrokeColor(dimGreen);
    c.setLineWidth(lw);
    c.strokeRect(l.panel.insetBy(-3 * lw, -3 * lw));

    std::vector<std::string> lines;
    // Only the wide layout has these fixed lines. On an upright canvas the status comes first and
    // so takes the brighter green.
    if (l.landscape)
        lines = {"SUBJECT VOICE SAMPLE", "SAMPLE RATE 16.0 KHZ", "BANDS 24  90-7200 HZ"};
    lines.push_back(v.status);
    for (std::size_t i = 0; i < lines.size(); ++i)
        text(lines[i], fs, i == 0 ? green : dimGreen, {l.textColumn.x, l.textColumn.y - 1.5 * fs * double(i)});

    // The match meter: 20 segments, the last four amber.
    const double meterY = l.textColumn.y - 1.5 * fs * double(lines.size()) - 1.4 * fs;
    const double available = rect.maxX() - margin - l.textColumn.x;
    // Twenty segments have 19 gaps of two line widths, which makes 38. On a very narrow canvas the
    // result is not positive and the meter is left out.
    const double segment = (available - 38 * lw) / 20;
    // A match of 0.45 lights nine segments; 0.9 lights 18, the last two of them amber.
    const int lit = int(std::clamp(std::round(20 * v.match), 0.0, 20.0));
    if (segment > 0)
        for (int i = 0; i < 20; ++i) {
            c.setFillColor(i < lit ? (i < 16 ? green : amber) : unlit);
            c.fillRect({l.textColumn.x + i * (segment + 2 * lw), meterY, segment, 0.9 * fs});
        }
    char match[32];
    std::snprintf(match, sizeof match, "MATCH %03d%%", int(std::round(std::max(v.match, 0.0) * 100)));
    const draw::Color matchColour = v.state == Verdict::State::verified ? amber
                                    : v.state == Verdict::State::denied ? red
                                                                        : green;
    text(match, 1.5 * fs, matchColour, {l.textColumn.x, meterY - 1.9 * fs});

    // The spectrogram, newest sound entering at the right.
    const Rect box = l.spectrogram;
    c.strokeRect(box.insetBy(-2 * lw, -2 * lw));
    if (box.width > 0 && box.height > 0) {
        c.saveState();
        c.clipToRect(box);
        const double columnWidth = box.width / 52, rowHeight = box.height / 24;
        // The box shows 52 columns at 20 a second, or 2.6 s. At t = 5 the columns run from 47 to
        // 100; the extra one on the left fills the partly visible edge.
        const std::int64_t from = std::max<std::int64_t>(whole(20 * t - 52) - 1, 0), to = std::max<std::int64_t>(whole(20 * t), 0);
        for (std::int64_t col = from; col <= to; ++col) {
            // Uses the unrounded time so that columns glide: when 20 t is 100.5, column 100 is
            // half inside the right edge and the clip cuts off the rest.
            const double left = box.maxX() - columnWidth * (20 * t - double(col));
            for (int j = 0; j < 24; ++j) {
                double value = 0;
                if (heard) {
                    // Columns or bands without data stay at zero and are not drawn.
                    if (col < std::int64_t(levels.size()) && std::size_t(j) < levels[std::size_t(col)].size())
                        value = levels[std::size_t(col)][std::size_t(j)];
                } else {
                    // Seeded by column and row, so each made-up cell keeps its level while it
                    // scrolls. The two lowest rows are scaled stronger.
                    value = splitMixDraw((31 * std::uint64_t(col) + std::uint64_t(j)) * splitMixGamma + 0x3e08d64756aeb12bull) *
                            (j < 2 ? 0.3 : 0.12);
                }
                if (!(value > 0.08))
                    continue;
                const auto colour = voiceprintColor(value);
                c.setFillColor({colour[0], colour[1], colour[2]});
                c.fillRect({left, box.minY() + j * rowHeight, columnWidth - lw, rowHeight - lw});
            }
        }
        c.restoreState();
        for (const auto& [row, label] : {std::pair{0, "0.1"}, {8, "0.4"}, {16, "1.8"}, {23, "7.2"}})
            text(label, 0.6 * fs, dimGreen, {box.minX() + 4 * lw, box.minY() + row * rowHeight + 2 * lw});
    }

    // Takes 0.6 of the font size as one character's width and gives two places to the prompt: 1790
    // wide at size 37 has room for 80, so 78 remain.
    const int most = fs > 0 ? int(std::clamp(std::trunc(box.width / (0.6 * fs)) - 2, 0.0, 100000.0)) : 0;
    text("> " + wordsLine(words, t, most), fs, amber, {box.minX(), rect.minY() + margin});

    if (v.banner && fs > 0) {
        const double F = (l.landscape ? 2 : 1.4) * fs;
        const draw::Color colour = v.state == Verdict::State::verified ? green : red;
        const draw::TextLine banner = line(*v.banner, F, colour);
        const double tw = banner.width;
        // The plate is fitted to the measured text, with 0.6 F to spare at each side.
        const Rect plate{rect.midX() - tw / 2 - 0.6 * F, box.midY() - 0.9 * F, tw + 1.2 * F, 1.8 * F};
        c.setFillColor({0, 0, 0, 0.85});
        c.fillRect(plate);
        c.setStrokeColor(colour);
        c.setLineWidth(3 * lw);
        c.strokeRect(plate.insetBy(3 * lw, 3 * lw));
        c.drawTextLine(banner, {rect.midX() - tw / 2, plate.midY() - 0.33 * F});
    }
}

} // namespace

Image render(const Image& picture, bool heard, const std::vector<Transcript::Word>& unsorted,
             const std::vector<std::vector<float>>& levels, double t, double length, const Rect& rect, double size)
{
    // The width and height divide further down, so an empty rectangle has to leave here.
    if (rect.isEmpty() || !rect.isFinite() || !std::isfinite(t) || picture.isEmpty())
        return picture;
    std::vector<Transcript::Word> words = unsorted;
    sortByStart(words);
    const Layout l = layout(rect, size);
    const bool ends = std::isfinite(length);
    // Opens over 0.4 s and reverses over the last 0.4 s. With a length of 10 the picture grows
    // back from 9.6 to 10; an endless one never closes.
    const double grow = smoothstep(t / 0.4) * (ends ? 1 - smoothstep((t - (length - 0.4)) / 0.4) : 1.0);
    // Runs from 9.5 to 9.9 in that example, so the console has faded before the picture fills the
    // canvas again.
    const double close = ends ? smoothstep((t - (length - 0.5)) / 0.4) : 0.0;
    const double a = smoothstep((t - 0.1) / 0.4) * (1 - close);

    const auto lerp = [grow](double from, double to) { return from + (to - from) * grow; };
    const Rect target{lerp(rect.x, l.panel.x), lerp(rect.y, l.panel.y), lerp(rect.width, l.panel.width),
                      lerp(rect.height, l.panel.height)};
    Image moved = picture;
    if (target.width > 0 && target.height > 0)
        moved = picture
                    .transformed(AffineTransform::translation(-rect.x, -rect.y)
                                     .then(AffineTransform::scale(target.width / rect.width, target.height / rect.height))
                                     .then(AffineTransform::translation(target.x, target.y)))
                    .cropped(target);
    else
        moved = Image();

    const Verdict v = verdict(words, t);
    const Image console =
        drawnClearImage(rect, [&](draw::BitmapContext& c) { drawConsole(c, rect, l, v, heard, words, levels, t); });

    const Image background = Image::constant(image::colorFromSRGB(0.012, 0.03, 0.035)).cropped(rect);
    // The moved picture over the dark ground is the base the console lights.
    // (Blending it in again through a mask of its own rectangle weighed its
    // fractional edge twice: a part-transparent line along it.)
    const Image plain = moved.compositedOver(background);
    const Image& base = plain;
    const double m = std::min(rect.width, rect.height);
    // Blurring at quarter size is cheaper and counts fourfold: at 1080 the 1.2 here acts like 4.8.
    // Clamping keeps the glow from fading at the borders.
    const Image glow = effectBodies::gaussianBlurred(
                           console.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(), m / 900)
                           .transformed(AffineTransform::scale(4, 4))
                           .cropped(rect);
    const Image lit = screenBlend(glow, console.compositedOver(base), 0.6);
    const float grey = float(a);
    // A mask of one even grey fades the whole console in and out over the moved picture.
    return ravelmoss::blendWithMask(lit, plain, Image::constant({grey, grey, grey, 1}).cropped(rect)).cropped(rect);
}

} // namespace ravelmoss::Voiceprint
