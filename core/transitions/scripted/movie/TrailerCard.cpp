/*
 * Fades the outgoing shot to black, shows up to four lines of lettering one after another with
 * black between them, then cuts to the incoming shot. drawTrailerCard unpacks the call, and
 * renderTrailerCard picks the phase from progress; the frame number feeds only the grain. Each
 * card starts as a grey mask, wrapped and drawn by drawCardMask and kept by cardMask in a small
 * list shared under cardLock. The renderer zooms that mask and uses it to shape the letters, the
 * sweeping glint and the bloom.
 */
#include "core/transitions/scripted/movie/TrailerCard.h"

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
namespace TrailerCard {

using scripted::f;
using scripted::smoothstep;
using moviescenes::splitWords;
using moviescenes::linesOf;
using image::Vec4;
using std::numbers::pi;

namespace {

// Taken from the shorter side, a little larger in portrait: 1920x1080 gives 81 and 1080x1920 gives
// 91.8. The beam and the bloom are sized from the same unit, so they keep their proportion to the
// frame.
double cardUnit(const Rect& r) { return std::min(r.width, r.height) * (r.height <= r.width ? 0.075 : 0.085); }

draw::TextLine cardLine(std::string_view text, double size)
{
    auto font = draw::Font::withPostScriptName("Baskerville-SemiBold", std::max(size, 0.01));
    if (!font)
        return {};
    draw::TextStyle style(*font);
    style.kerning = 0.24 * size;
    return draw::TextLine::make(draw::AttributedText(text, style));
}

std::vector<draw::TextLine> layoutCardLines(const std::vector<std::string>& words, double size, double widest)
{
    std::vector<std::string> texts;
    for (const std::string& word : words) {
        // Greedy wrapping: a word joins the current line if the joined text, measured with its
        // kerning, still fits. A word too wide on its own still gets a line, so a line can exceed
        // `widest`.
        if (!texts.empty() && cardLine(texts.back() + " " + word, size).width <= widest)
            texts.back() += " " + word;
        else
            texts.push_back(word);
    }
    std::vector<draw::TextLine> lines;
    for (const std::string& t : texts) lines.push_back(cardLine(t, size));
    return lines;
}

Image drawCardMask(std::string_view text, const Rect& rect)
{
    const std::vector<std::string> words = splitWords(uppercased(text));
    double size = cardUnit(rect);
    std::vector<draw::TextLine> lines = layoutCardLines(words, size, 0.84 * rect.width);
    // Three or more lines make the type shrink and wrap again, at most three times, down to about
    // 0.64 of the first size.
    for (int tries = 1; lines.size() >= 3 && tries < 4; ++tries) {
        size *= 0.86;
        lines = layoutCardLines(words, size, 0.84 * rect.width);
    }
    if (lines.size() >= 3)
        size *= 0.86;
    const double pitch = 1.5 * size;
    return grayMaskImage(
        [&](draw::BitmapContext& c) {
            const double n = double(lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                // Lines stack about the middle, the first one highest: two lines sit at +0.5 and
                // -0.5 of the pitch. The 0.34 lowers the baseline so that the capitals themselves
                // are centred.
                const double y = rect.midY() + pitch * ((n - 1) / 2 - double(i)) - 0.34 * size;
                // The kerning also follows the last letter, so it is taken off the width;
                // otherwise the line would sit left of centre.
                const double x = rect.midX() - (lines[i].width - 0.24 * size) / 2;
                const draw::Path glyphs = lines[i].path().transformed(AffineTransform::translation(x, y));
                if (glyphs.isEmpty())
                    continue;
                // Clips only ever narrow, so each line needs its own saved state; without it the
                // second line would be cut by the first one's letters.
                c.saveState();
                c.clip(glyphs);
                c.drawLinearGradient({{draw::Color::grey(1), draw::Color::grey(0.46)}, {0, 1}}, {0, y + 0.7 * size},
                                     {0, y});
                c.restoreState();
            }
        },
        rect);
}

// Guards cardMasks(); hold it for as long as the returned reference is in use.
std::mutex cardLock;
std::vector<std::pair<std::string, Image>>& cardMasks()
{
    static std::vector<std::pair<std::string, Image>> kept;
    return kept;
}

Image cardMask(std::string_view text, const Rect& extent)
{
    // The key has the size but not the position: masks are drawn with their corner at zero and
    // moved on the way out, so extents that differ only in origin share an entry.
    const std::string key = std::string(text) + "|" + std::to_string(extent.width) + "x" + std::to_string(extent.height);
    const AffineTransform place = AffineTransform::translation(extent.minX(), extent.minY());
    {
        std::lock_guard hold(cardLock);
        for (const auto& [k, mask] : cardMasks())
            if (k == key)
                return mask.transformed(place);
    }
    // Drawn with the lock released, so other threads are not held up. Two threads may then add the
    // same card twice; the lookup takes the first match.
    const Image mask = drawCardMask(text, {0, 0, extent.width, extent.height});
    std::lock_guard hold(cardLock);
    if (cardMasks().size() >= 12)
        cardMasks().erase(cardMasks().begin());
    cardMasks().emplace_back(key, mask);
    return mask.transformed(place);
}

Image cardGrain(const Image& image, std::int64_t frame, const Rect& extent)
{
    if (image.isEmpty() || image.extent().isInfinite())
        return image;
    const double scale = std::max(std::min(extent.width, extent.height) / 500, 0.6);
    // The remainder keeps the seed small enough for a float: frame 1000 gives 3 * 37.1 = 111.3.
    const double seed = double(frame % 997) * 37.1;
    auto out = filmGrainKernel.apply(image.extent(), {image, Vec4{f(seed), f(scale), 0.5f, 0}});
    return out.value_or(image);
}

} // namespace

} // namespace TrailerCard

namespace TransitionRenderer {

Image renderTrailerCard(const Image& from, const Image& to, const std::vector<std::string>& script,
                        std::int64_t frame, double p, const Rect& R)
{
    using namespace TrailerCard;
    if (p >= 0.92)
        return to;
    const Image black = Image::constant(image::colorFromSRGB(0.012, 0.012, 0.014)).cropped(R);
    const Point centre{R.midX(), R.midY()};
    auto about = [&](double k) {
        return AffineTransform::translation(-centre.x, -centre.y)
            .then(AffineTransform::scale(k, k))
            .then(AffineTransform::translation(centre.x, centre.y));
    };
    if (p < 0.1) {
        const double t = smoothstep(0, 0.1, p);
        return withAlpha(from.transformed(about(1 + 0.03 * t)), 1 - t).compositedOver(black).cropped(R);
    }
    std::vector<std::string> cards = script;
    if (cards.empty())
        cards = {"IN A WORLD\u2026", "ONE STORY\u2026", "COMING SOON."};
    if (cards.size() > 4)
        cards.resize(4);
    const double n = double(cards.size());
    if (p < 0.12)
        return cardGrain(black, frame, R);
    const double slot = 0.78 / n;
    // With three cards a slot is 0.26 long: p = 0.5 gives 0.38 / 0.26 = 1.46, so card 1 at local
    // 0.46. Past p = 0.9 the index stays at the last card and local exceeds 1, which lands in the
    // black below.
    const double i = std::min(std::trunc((p - 0.12) / slot), n - 1);
    const double local = ((p - 0.12) - slot * i) / slot;
    if (local >= 0.86)
        return cardGrain(black, frame, R);
    const double fade = smoothstep(0, 0.14, local), zoom = 1 + 0.07 * local, sweep = smoothstep(0.12, 0.8, local);
    const double unit = cardUnit(R);
    const Image mask = cardMask(cards[std::size_t(i)], R).transformed(about(zoom)).cropped(R);
    const Image lettering = Image::constant(image::colorFromSRGB(0.86, 0.84, 0.8)).cropped(R);
    const Image text = ravelmoss::blendWithMask(lettering, black, scaleRGB(mask, fade));
    Image beam;
    if (auto g = image::gaussianGradient({0, 0, 0, 0}, 1.4 * unit, image::colorFromSRGB(1.0, 0.97, 0.88),
                                         {0, 0, 0, 1}))
        beam = g->transformed(AffineTransform::scale(0.6, 3.0)
                                  .then(AffineTransform::rotation(-0.35))
                                  .then(AffineTransform::translation(R.minX() - 0.2 * R.width + sweep * 1.4 * R.width,
                                                                     R.midY())))
                   .cropped(R);
    // Multiplying by the mask confines the beam to the letters.
    const Image glint = image::multiplyCompositing(beam, scaleRGB(mask, 2.2 * fade));
    // The sine is zero at both ends of the sweep, so the glint neither pops in nor out.
    const Image lit = screenBlend(glint, text, std::sin(pi * sweep));
    // Blurred at quarter size, where there are fewer pixels to work on; 0.08 of the unit there
    // spreads like 0.32 at full size.
    const Image bloom = transitions::softened(mask.transformed(AffineTransform::scale(0.25, 0.25)).clampedToExtent(),
                                              0.08 * unit)
                            .transformed(AffineTransform::scale(4, 4))
                            .cropped(R);
    const Image tinted =
        image::multiplyCompositing(Image::constant(image::colorFromSRGB(0.9, 0.85, 0.75)).cropped(R), bloom);
    return cardGrain(screenBlend(tinted, lit, 0.45 * fade), frame, R).cropped(R);
}

} // namespace TransitionRenderer

namespace transitions {

Drawn drawTrailerCard(const TransitionCall& call)
{
    using namespace TrailerCard;
    return TransitionRenderer::renderTrailerCard(call.from, call.to, linesOf(call), call.frameIndex(), call.progress,
                                                 call.extent);
}

} // namespace transitions

} // namespace ravelmoss
