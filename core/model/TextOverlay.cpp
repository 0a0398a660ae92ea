/*
 * Builds and edits titles, works out the pixel lengths their box, shadow and pen are drawn with,
 * and converts titles and saved looks to and from JSON. Most stored lengths are fractions of the
 * frame height, so the drawing helpers take pixel sizes from the caller and turn an absent setting
 * into zero or a share of the font size. Pasting a look starts from a copy of the saved title,
 * puts back what belongs to this one, and clips the merged effects last, once the final duration
 * is in place. The caption helpers share one font-size formula, so the line length and the title
 * built for it agree.
 */
#include "core/model/TextOverlay.h"

#include "core/model/FrameMath.h"
#include "core/model/JSON.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace ravelmoss {

// Fields not passed here keep the defaults of the struct. The timing is stored as given, even when
// the duration is zero or negative.
TextOverlay TextOverlay::make(const UUID& id, std::int64_t start, std::int64_t duration, std::string string)
{
    TextOverlay title;
    title.id = id;
    title.start = start;
    title.duration = duration;
    title.string = std::move(string);
    return title;
}

// In a title of 100 frames, an effect at -10 lasting 30 becomes 0 lasting 20, and one at 90
// lasting 30 becomes 90 lasting 10. Stored order is kept, and an effect's other settings,
// `entrance` among them, are not shortened with it.
void TextOverlay::clampEffects()
{
    if (!effects)
        return;
    std::vector<TextEffect> kept;
    for (TextEffect effect : *effects) {
        const std::int64_t newStart = std::max<std::int64_t>(effect.start, 0);
        // The stored start, not the clipped one: the effect keeps its end.
        const std::int64_t end = std::min(addFrames(effect.start, effect.duration), duration);
        const std::int64_t newDuration = subtractFrames(end, newStart);
        // Catches effects that lie wholly before frame 0 or from the title's end on, and those
        // stored without a length.
        if (newDuration < 1)
            continue;
        effect.start = newStart;
        effect.duration = newDuration;
        kept.push_back(std::move(effect));
    }
    // Absent and empty mean the same but compare unequal under the defaulted ==, so an emptied
    // list is stored as absent.
    if (kept.empty())
        effects.reset();
    else
        effects = std::move(kept);
}

// The result begins as the look, so a field not restored below comes from the style. A new field
// that belongs to the title rather than to its look has to be added to that list.
void TextOverlay::styled(const TextStyle& style)
{
    const TextOverlay& look = style.look;
    TextOverlay result = look;
    result.id = id;
    result.start = start;
    result.duration = duration;
    result.string = string;
    result.centerX = centerX;
    result.centerY = centerY;
    result.rotation = rotation;
    result.fadeIn = fadeIn;
    result.fadeOut = fadeOut;
    result.animationIn = animationIn;
    result.animationOut = animationOut;
    result.row = row;

    // The look's effects that reveal and decorate the text come along, as
    // new effects; one that ended with the look ends with this title.
    std::vector<TextEffect> combined;
    if (look.effects) {
        for (TextEffect effect : *look.effects) {
            // A move ends at a fixed place in the frame, and the title keeps its own place, so the
            // look's moves stay behind.
            if (effect.kind == TextEffectKind::move)
                continue;
            // Effects are found by id when they are edited and laid out in rows, so a pasted copy
            // needs one of its own.
            effect.id = UUID::random();
            // With a look of 100 frames, an effect at 80 lasting 20 ends with it; on a title of
            // 150 frames it then lasts 70. On a title of 60 frames the difference is -20, raised
            // to 1, and clampEffects drops the effect because it starts past the end.
            if (addFrames(effect.start, effect.duration) == look.duration)
                effect.duration = std::max<std::int64_t>(subtractFrames(duration, effect.start), 1);
            combined.push_back(std::move(effect));
        }
    }
    // The title keeps its own moves.
    if (effects) {
        for (const TextEffect& effect : *effects) {
            if (effect.kind == TextEffectKind::move)
                combined.push_back(effect);
        }
    }
    result.effects = std::move(combined);
    // Runs on the result, which already has this title's duration, and also turns an empty merged
    // list back into an absent one.
    result.clampEffects();
    *this = std::move(result);
}

// One scale serves all lengths, so the proportions hold even when the minimum takes over. With a
// font size of 0.05, a factor of 0.2 and a minimum of 0.02, the needed scale is 0.4, which beats
// 0.2, and the font ends at 0.02. The title's centre stays put.
TextOverlay TextOverlay::resized(double factor, double minimumFontSize) const
{
    constexpr double smallest = std::numeric_limits<double>::denorm_min();
    // Zero, negative and NaN sizes all fail the comparison and become the smallest positive
    // double, so the division below never has a zero divisor.
    const double size = fontSize > smallest ? fontSize : smallest;
    const double needed = minimumFontSize / size;
    // A NaN factor makes this comparison false and is picked, which sends it to the non-finite
    // branch below.
    double k = needed > factor ? needed : factor;
    TextOverlay copy = *this;
    if (std::isfinite(k)) {
        copy.fontSize = fontSize * k;
    } else {
        // A font size of 0 (or one so small that no finite scale reaches the
        // minimum) would turn into NaN or infinity: the font takes the
        // minimum size and the other lengths scale by the drag's factor.
        k = std::isfinite(factor) ? factor : 1.0;
        copy.fontSize = std::isfinite(minimumFontSize) ? std::max(size * k, minimumFontSize) : size * k;
    }
    // The wrap width grows with the font so that lines keep breaking at about the same words; it
    // may pass 1.
    copy.maxWidth = maxWidth * k;
    // An absent length stays absent, since its drawing default follows the font size, which is
    // already scaled. Tracking and line spacing are left out because they are fractions of the
    // font size.
    for (std::optional<double>* length : {&copy.outlineWidth, &copy.shadowRadius, &copy.shadowOffsetX,
                                         &copy.shadowOffsetY, &copy.backgroundPadding,
                                         &copy.backgroundCornerRadius, &copy.backgroundOutlineWidth}) {
        if (*length)
            **length *= k;
    }
    return copy;
}

// The absolute values make the formula hold for any angle: a 100 × 50 box turned by 90 degrees
// gives 50 × 100.
std::pair<double, double> TextOverlay::rotatedSize(double width, double height) const
{
    const double a = rotation.value_or(0) * std::numbers::pi / 180;
    const double c = std::abs(std::cos(a));
    const double s = std::abs(std::sin(a));
    return {width * c + height * s, width * s + height * c};
}

// The two cases have different bases: a stored 0.02 on a 1080-pixel frame gives 21.6 pixels, while
// an absent value with an 80-pixel font gives 20.
double TextOverlay::boxPadding(double fontPixels, double frameHeight) const
{
    return backgroundPadding ? *backgroundPadding * frameHeight : 0.25 * fontPixels;
}

// Without a stored radius, line boxes get square corners and a single box gets rounded ones. A
// stored radius wins in both cases.
double TextOverlay::boxCornerRadius(double fontPixels, double frameHeight) const
{
    if (backgroundCornerRadius)
        return *backgroundCornerRadius * frameHeight;
    return lineBoxes.value_or(false) ? 0 : 0.2 * fontPixels;
}

double TextOverlay::boxBorderWidth(double frameHeight) const
{
    return frameHeight * backgroundOutlineWidth.value_or(0);
}

// A stored radius is already in pixels, so the frame height plays no part here.
double TextOverlay::shadowBlurRadius(double fontPixels) const
{
    return shadowRadius ? *shadowRadius : 0.12 * fontPixels;
}

// The default drop follows the blur: a 100-pixel font without stored values has a blur of 12 and a
// drop of 3 pixels. A stored vertical offset of 0 is respected and gives no drop.
std::pair<double, double> TextOverlay::shadowOffset(double fontPixels, double frameHeight) const
{
    const double dx = shadowOffsetX.value_or(0) * frameHeight;
    const double dy = shadowOffsetY ? *shadowOffsetY * frameHeight : 0.25 * shadowBlurRadius(fontPixels);
    return {dx, dy};
}

double TextOverlay::scaledPenWidth(double frameHeight) const
{
    return frameHeight * penWidth.value_or(0);
}

// A 1080 × 1920 canvas has a 54-pixel font, and 972 / 32.508 is about 29.9, so lines hold 29 - 2 =
// 27 characters. A 1920 × 1080 canvas comes to 51 and is cut to 32. The font formula must stay the
// same as in captionTitle.
std::int64_t TextOverlay::captionLineLength(double width, double height)
{
    const double shorter = height < width ? height : width;
    const double fontFraction = shorter * 0.05 / std::max(height, 1.0);
    const double fontPixels = height * fontFraction;
    const double characters = (width * 0.9) / (fontPixels * 0.602);
    // A canvas with a side of 0 divides 0 by 0: the shortest lines then.
    if (!std::isfinite(characters))
        return 12;
    // Clamping comes before the cast, so a huge quotient cannot overflow the integer.
    return static_cast<std::int64_t>(std::clamp(std::trunc(characters) - 2, 12.0, 32.0));
}

// The first frame after the title, not its last one.
std::int64_t TextOverlay::end() const
{
    return addFrames(start, duration);
}

// The font is 5% of the shorter side, stored as a fraction of the height: 54 / 1920 = 0.028125 on
// a 1080 × 1920 canvas. The lower bound of 1 avoids dividing by a zero height.
TextOverlay TextOverlay::captionTitle(std::int64_t start, std::int64_t duration, std::string string,
                                      double width, double height)
{
    TextOverlay title = make(UUID::random(), start, duration, std::move(string));
    title.fontFamily = "Menlo";
    title.bold = false;
    title.italic = false;
    title.fontSize = std::min(width, height) * 0.05 / std::max(height, 1.0);
    title.color = RGBAColor::white();
    title.backgroundColor = RGBAColor::black();
    // This also makes boxCornerRadius return 0, as no radius is set.
    title.lineBoxes = true;
    title.shadow = false;
    title.alignment = TextAlignment::left;
    title.centerX = 0.5;
    title.centerY = 0.84;
    title.maxWidth = 0.95;
    return title;
}

void toJSON(JSONObjectWriter& out, const TitleGradient& gradient)
{
    out.write("color", gradient.color);
    out.write("angle", gradient.angle);
}

void fromJSON(const JSONObjectReader& in, TitleGradient& gradient)
{
    in.read("color", gradient.color);
    in.read("angle", gradient.angle);
}

// The keys are the stored format, and the reader below must use the same ones. A field added to
// the struct needs a line in both functions, or it is lost when a title is saved or a style is
// copied.
void toJSON(JSONObjectWriter& out, const TextOverlay& title)
{
    out.write("id", title.id);
    out.write("start", title.start);
    out.write("duration", title.duration);
    out.write("string", title.string);
    out.write("fontFamily", title.fontFamily);
    out.write("bold", title.bold);
    out.write("italic", title.italic);
    out.write("fontFace", title.fontFace);
    out.write("fontSize", title.fontSize);
    out.write("color", title.color);
    out.write("tracking", title.tracking);
    out.write("lineSpacing", title.lineSpacing);
    out.write("gradient", title.gradient);
    out.write("backgroundColor", title.backgroundColor);
    out.write("lineBoxes", title.lineBoxes);
    out.write("backgroundPadding", title.backgroundPadding);
    out.write("backgroundCornerRadius", title.backgroundCornerRadius);
    out.write("backgroundOutlineWidth", title.backgroundOutlineWidth);
    out.write("backgroundOutlineColor", title.backgroundOutlineColor);
    out.write("shadow", title.shadow);
    out.write("shadowRadius", title.shadowRadius);
    out.write("shadowColor", title.shadowColor);
    out.write("shadowOffsetX", title.shadowOffsetX);
    out.write("shadowOffsetY", title.shadowOffsetY);
    out.write("outlineWidth", title.outlineWidth);
    out.write("outlineColor", title.outlineColor);
    out.write("alignment", title.alignment);
    out.write("wordTimes", title.wordTimes);
    out.write("penWidth", title.penWidth);
    out.write("grain", title.grain);
    out.write("shardSize", title.shardSize);
    out.write("hasField", title.hasField);
    out.write("evenDigits", title.evenDigits);
    out.write("rotation", title.rotation);
    out.write("opacity", title.opacity);
    out.write("centerX", title.centerX);
    out.write("centerY", title.centerY);
    out.write("maxWidth", title.maxWidth);
    out.write("fadeIn", title.fadeIn);
    out.write("fadeOut", title.fadeOut);
    out.write("animationIn", title.animationIn);
    out.write("animationOut", title.animationOut);
    out.write("effects", title.effects);
    out.write("row", title.row);
}

// Fills the title it is handed rather than building a new one.
void fromJSON(const JSONObjectReader& in, TextOverlay& title)
{
    in.read("id", title.id);
    in.read("start", title.start);
    in.read("duration", title.duration);
    in.read("string", title.string);
    in.read("fontFamily", title.fontFamily);
    in.read("bold", title.bold);
    in.read("italic", title.italic);
    in.read("fontFace", title.fontFace);
    in.read("fontSize", title.fontSize);
    in.read("color", title.color);
    in.read("tracking", title.tracking);
    in.read("lineSpacing", title.lineSpacing);
    in.read("gradient", title.gradient);
    in.read("backgroundColor", title.backgroundColor);
    in.read("lineBoxes", title.lineBoxes);
    in.read("backgroundPadding", title.backgroundPadding);
    in.read("backgroundCornerRadius", title.backgroundCornerRadius);
    in.read("backgroundOutlineWidth", title.backgroundOutlineWidth);
    in.read("backgroundOutlineColor", title.backgroundOutlineColor);
    in.read("shadow", title.shadow);
    in.read("shadowRadius", title.shadowRadius);
    in.read("shadowColor", title.shadowColor);
    in.read("shadowOffsetX", title.shadowOffsetX);
    in.read("shadowOffsetY", title.shadowOffsetY);
    in.read("outlineWidth", title.outlineWidth);
    in.read("outlineColor", title.outlineColor);
    in.read("alignment", title.alignment);
    in.read("wordTimes", title.wordTimes);
    in.read("penWidth", title.penWidth);
    in.read("grain", title.grain);
    in.read("shardSize", title.shardSize);
    in.read("hasField", title.hasField);
    in.read("evenDigits", title.evenDigits);
    in.read("rotation", title.rotation);
    in.read("opacity", title.opacity);
    in.read("centerX", title.centerX);
    in.read("centerY", title.centerY);
    in.read("maxWidth", title.maxWidth);
    in.read("fadeIn", title.fadeIn);
    in.read("fadeOut", title.fadeOut);
    in.read("animationIn", title.animationIn);
    in.read("animationOut", title.animationOut);
    in.read("effects", title.effects);
    in.read("row", title.row);
}

// The look is nested under its own key, so the JSON of a style is not interchangeable with that of
// a title.
void toJSON(JSONObjectWriter& out, const TextStyle& style)
{
    out.write("look", style.look);
}

void fromJSON(const JSONObjectReader& in, TextStyle& style)
{
    in.read("look", style.look);
}

} // namespace ravelmoss
