/*
 * Types a script in green pixel letters over a darkened, tinted picture on a curved tube screen,
 * then goes black and returns with the incoming picture. The renderer wraps the script to the
 * column count, works out from the frame number how many characters are out, and puts that into a
 * record. The record is drawn as a mask, which colours the text and, blurred, gives its glow.
 * Every frame is worked out afresh, so frames can be drawn in any order.
 */
#include "core/transitions/scripted/movie/ComputerTerminal.h"

#include "core/transitions/scripted/PlayKit.h"
#include "core/transitions/scripted/movie/internal/MovieScenes.h"

#include "core/effects/AnalogueVideoKernels.h"
#include "core/model/UnicodeText.h"
#include "core/render/CompositingPrimitives.h"
#include "core/render/kit/BlendAndColourKit.h"
#include "core/render/kit/DrawnPictures.h"
#include "core/render/kit/LightningBolts.h"
#include "core/render/kit/PixelFont.h"
#include "core/render/kit/SeededRandoms.h"
#include "core/transitions/internal/Softened.h"
#include "platform/draw/BitmapContext.h"
#include "platform/draw/TextLayout.h"
#include "platform/image/Kernel.h"
#include "platform/image/filters/Filters.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <utility>

namespace ravelmoss {

using image::Image;

// This file's own helpers, apart from those of the files compiled beside it.
namespace ComputerTerminal {

using scripted::smoothstep;
using moviescenes::splitWords;
using moviescenes::linesOf;

namespace {

// The first `count` characters (user-perceived) of a text.
std::string firstCharacters(std::string_view text, std::size_t count)
{
    // Cutting by grapheme keeps a letter and its combining marks together, where a cut by bytes
    // could split one. The walk goes on to the end of the text but adds nothing past the count.
    std::string out;
    std::size_t taken = 0;
    forEachGrapheme(text, [&](std::string_view cluster) {
        if (taken++ < count)
            out += cluster;
    });
    return out;
}

// The text with its accents and other combining marks taken off.
std::string withoutAccents(std::string_view text)
{
    // Decomposition splits É into E and a separate accent, and the loop below drops the accent. If
    // ICU reports a failure, the text comes back unchanged.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    const icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size()))), status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
        // A code point outside the basic plane takes two UTF-16 units, so the step follows its
        // length.
        i += U16_LENGTH(c);
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

// The text as the pixel font draws it: capitals, an ellipsis as three full
// stops, letters without their accents.
std::string terminalText(std::string_view text)
{
    const std::string plain = withoutAccents(uppercased(text));
    std::string out;
    for (std::size_t i = 0; i < plain.size();) {
        // The ellipsis is three bytes in UTF-8, hence the step of 3. Other bytes are copied one at
        // a time, which leaves longer sequences whole.
        if (plain.compare(i, 3, "\u2026") == 0) {
            out += "...";
            i += 3;
        } else {
            out += plain[i++];
        }
    }
    return out;
}

// What the mask drawing needs, filled in before the drawing starts. Before the start frame the
// visible lines stay empty and the caret stays off.
struct TerminalRecord {
    bool blackout = false, secondHalf = false;
    std::vector<std::string> visible;
    double topY = 0, dot = 1;
    Rect extent;
    double left = 0;
    bool caret = false;
    std::int64_t frame = 0, start = 0;
};

std::vector<Rect> terminalGlyphRects(std::string_view text, double x, double y, double dot)
{
    // The pixel font lays out 6-dot cells with 7 rows hanging below the top.
    return pixelTextCells(terminalText(text), x, y, dot);
}

} // namespace

} // namespace ComputerTerminal

namespace TransitionRenderer {

// Fills each row greedily, the 1 being the space between words. A word longer than a row is cut,
// not carried over: at 24 columns a 30-character word keeps its first 24. A line with no words
// gives no row.
std::vector<std::string> wrapTerminalLine(std::string_view line, std::size_t columns)
{
    using namespace ComputerTerminal;
    std::vector<std::string> out;
    for (const std::string& word : splitWords(line)) {
        const std::size_t length = pixelTextLength(word);
        if (!out.empty() && pixelTextLength(out.back()) + 1 + length <= columns)
            out.back() += " " + word;
        else
            out.push_back(firstCharacters(word, columns));
    }
    return out;
}

Image renderComputerTerminal(const Image& from, const Image& to, const std::vector<std::string>& script,
                             std::int64_t frame, std::int64_t frames, double p, const Rect& R)
{
    using namespace ComputerTerminal;
    // The tube picture has faded out completely by this point, so returning the incoming picture
    // causes no jump.
    if (p >= 0.97)
        return to;
    const double W = R.width, H = R.height;
    const bool secondHalf = p >= 0.9;
    const Image& base = secondHalf ? to : from;
    // The base picture changes at 0.9, right as this dark stretch ends.
    const bool blackout = p >= 0.86 && p < 0.9;
    const std::size_t columns = H <= W ? 40 : 24;
    const double cellScale = std::min(0.8 * H / 130, 0.86 * W / (double(columns) * 6));
    // Whole-pixel dots keep the letters even. For 1920×1080 the scale is min(6.65, 6.88), so a dot
    // is 6 pixels, the 40 columns take 1440 and the left margin is 240.
    const double dot = std::max(std::floor(cellScale), 1.0);
    const double topY = std::round(R.maxY() - 0.13 * H);
    const double left = std::round((W - dot * double(columns) * 6) * 0.5);

    std::vector<std::string> lines = script;
    if (lines.empty())
        lines = {"SUBJECT: UNKNOWN", "LOCATION: UNKNOWN", "SCANNING\u2026"};
    std::vector<std::string> screenLines = {"> ANALYZE SHOT", ""};
    for (const std::string& l : lines)
        for (std::string& wrapped : wrapTerminalLine(l, columns)) screenLines.push_back(std::move(wrapped));
    screenLines.push_back("");
    screenLines.push_back("SHALL WE PLAY A GAME?");

    double total = 0;
    // Each line costs four characters more than its length, which makes the typing pause at line
    // ends and on blank lines.
    for (const auto& l : screenLines) total += double(pixelTextLength(l)) + 4;
    const std::int64_t start = std::int64_t(double(frames) * 0.16), end = std::int64_t(double(frames) * 0.8);
    const double span = double(std::max<std::int64_t>(end - start, 1));
    // With 100 frames the typing has frames 16 to 80, so 160 characters go at 2.5 a frame. The
    // rate is at least one a frame, and the span at least one frame, so a very short transition
    // doesn't divide by zero.
    const double cpf = std::max(total / span, 1.0);
    TerminalRecord record;
    record.blackout = blackout;
    record.secondHalf = secondHalf;
    record.topY = topY;
    record.dot = dot;
    record.extent = R;
    record.left = left;
    record.frame = frame;
    record.start = start;
    if (frame >= start) {
        double budget = std::floor(cpf * double(frame - start + 1));
        for (const auto& l : screenLines) {
            // The budget is spent line by line. With 20, the first line shows its 14 characters
            // and costs 18, and the 2 left over open the blank line after it.
            if (!(budget >= 1))
                break;
            record.visible.push_back(firstCharacters(l, std::size_t(std::min(budget, 1e6))));
            budget -= double(pixelTextLength(l)) + 4;
        }
        // Budget left over means that all the lines are out, and the caret then blinks, eight
        // frames on and eight off. Until then it stays lit.
        record.caret = budget <= 0 || (frame / 8) % 2 == 0;
    }
    const Image mask = grayMaskImage(
        [&record](draw::BitmapContext& c) {
            if (record.blackout || record.secondHalf)
                return;
            const double x = record.extent.minX() + record.left;
            std::vector<Rect> squares;
            for (std::size_t i = 0; i < record.visible.size(); ++i) {
                // Rows are 10 dots apart and letters 7 dots high, which leaves a gap of 3 dots.
                auto cells = terminalGlyphRects(record.visible[i], x, record.topY - record.dot * 10 * double(i), record.dot);
                squares.insert(squares.end(), cells.begin(), cells.end());
            }
            if (record.caret && record.frame >= record.start) {
                const std::size_t k = record.visible.empty() ? 0 : record.visible.size() - 1;
                // Measured on the converted text, because an ellipsis turns into three full stops
                // and would otherwise leave the caret too far left.
                const double n = record.visible.empty() ? 0 : double(pixelTextLength(terminalText(record.visible.back())));
                const double top = record.topY - record.dot * 10 * double(k);
                squares.push_back({x + record.dot * 6 * n, top - 7 * record.dot, 5 * record.dot, 7 * record.dot});
            }
            draw::Path path;
            for (const Rect& r : squares) path.addRect(r);
            c.fillPath(path);
        },
        R);

    image::ColorMatrixVectors tint;
    tint.r = {0.04, 0.08, 0.015, 0};
    tint.g = {0.24, 0.47, 0.09, 0};
    tint.b = {0.07, 0.14, 0.03, 0};
    const Image tinted = image::colorMatrix(base, tint);
    // The picture dims from 1 to 0.18 between p = 0.08 and 0.2, is black during the blackout, and
    // comes back up between 0.9 and 0.93.
    double b = 0;
    if (!blackout)
        b = p < 0.9 ? 1 - 0.82 * smoothstep(0.08, 0.2, p) : smoothstep(0.9, 0.93, p);
    const Image green = Image::constant(image::colorFromSRGB(0.3, 1.0, 0.42)).cropped(R);
    // Blurring at half size and scaling back doubles the spread of the glow.
    const Image glow = transitions::softened(mask.transformed(AffineTransform::scale(0.5, 0.5)).clampedToExtent(),
                                             0.9 * dot)
                           .transformed(AffineTransform::scale(2, 2))
                           .cropped(R);
    // Exposure counts in stops, so the factor goes through a logarithm: 0.18 is about −2.5 stops.
    // The floor of 0.001, about −10 stops, keeps zero from becoming minus infinity.
    const Image dimmed = ravelmoss::exposureAdjust(tinted, std::log2(std::max(b, 0.001))).cropped(R);
    const Image halo = image::multiplyCompositing(green, glow);
    const Image lit = screenBlend(halo, dimmed, 0.7);
    // The sharp letters go on after the glow, so they keep the full green.
    const Image screen = ravelmoss::blendWithMask(green, lit, mask);
    PictureTubeSettings tube;
    tube.curve = 0.12;
    tube.scan = 0.75;
    tube.mask = 0;
    tube.corner = 0.1;
    tube.brightness = 1;
    // One scan line for each dot row: 1080 / 6 = 180.
    tube.lines = std::round(H / dot);
    tube.autoLines = false;
    // The tube fades in over the outgoing picture between p = 0.02 and 0.1, and out over the
    // incoming one between 0.93 and 0.97, once its brightness is back.
    const double a = p < 0.9 ? smoothstep(0.02, 0.1, p) : 1 - smoothstep(0.93, 0.97, p);
    return withAlpha(applyPictureTube(screen, tube), a).compositedOver(base).cropped(R);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawComputerTerminal(const TransitionCall& call)
{
    using namespace ComputerTerminal;
    return TransitionRenderer::renderComputerTerminal(call.from, call.to, linesOf(call), call.frameIndex(),
                                                      call.frames, call.progress, call.extent);
}

} // namespace transitions

} // namespace ravelmoss
