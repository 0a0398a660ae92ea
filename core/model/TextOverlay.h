#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"
#include "core/model/RGBAColor.h"
#include "core/model/RawValue.h"
#include "core/model/TextEffect.h"
#include "core/model/TitleAnimation.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ravelmoss {

// How the lines of a title align within its wrap width.
enum class TextAlignment { left, center, right };

template <>
struct RawValues<TextAlignment> {
    static constexpr std::array cases{
        std::pair{TextAlignment::left, std::string_view("left")},
        std::pair{TextAlignment::center, std::string_view("center")},
        std::pair{TextAlignment::right, std::string_view("right")},
    };
};

// The second half of a two-colour fill: the title's own colour runs into
// `color` in the direction `angle` (degrees clockwise; 0 runs left to right,
// 90 top to bottom).
struct TitleGradient {
    RGBAColor color;
    double angle = 0;

    bool operator==(const TitleGradient&) const = default;
};

void toJSON(JSONObjectWriter& out, const TitleGradient& gradient);
void fromJSON(const JSONObjectReader& in, TitleGradient& gradient);

// The colour offered for a new gradient's second colour.
inline constexpr RGBAColor defaultOrangeColor = {1, 0.6, 0.1, 1};

struct TextStyle;
struct TitleAppearance;

// A title laid over the movie. Positions are fractions of the frame from its
// top-left corner; the font size and the box, outline, pen and shadow-offset
// lengths are fractions of the frame height (the shadow blur alone is in
// pixels); letter and line spacing are fractions of the font size. Nothing
// is tested or clamped by the value itself.
struct TextOverlay {
    UUID id;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    // Line feeds break lines.
    std::string string;
    // Kept as written; finding an installed font for it is the renderer's job.
    std::string fontFamily = "Helvetica Neue";
    bool bold = true;
    bool italic = false;
    // One face by its PostScript name, used in place of family, bold and
    // italic where the system knows it.
    std::optional<std::string> fontFace;
    double fontSize = 0.073;
    RGBAColor color = RGBAColor::white();
    std::optional<double> tracking;
    std::optional<double> lineSpacing;
    std::optional<TitleGradient> gradient;
    // A box behind the text (behind each line with `lineBoxes`).
    std::optional<RGBAColor> backgroundColor;
    std::optional<bool> lineBoxes;
    std::optional<double> backgroundPadding;
    std::optional<double> backgroundCornerRadius;
    std::optional<double> backgroundOutlineWidth;
    std::optional<RGBAColor> backgroundOutlineColor;
    bool shadow = true;
    // Pixels of the drawn title, not a fraction of the frame.
    std::optional<double> shadowRadius;
    std::optional<RGBAColor> shadowColor;
    std::optional<double> shadowOffsetX;
    std::optional<double> shadowOffsetY;
    std::optional<double> outlineWidth;
    std::optional<RGBAColor> outlineColor;
    TextAlignment alignment = TextAlignment::center;
    // For a title made from speech: the frame of each spoken word, from the
    // title's start.
    std::optional<std::vector<std::int64_t>> wordTimes;
    // Settings of the drawing stage, filled by the title renderer on its own
    // working copy; titles the editor makes leave them absent.
    std::optional<double> penWidth;
    std::optional<double> grain;
    std::optional<double> shardSize;
    std::optional<bool> hasField;
    std::optional<bool> evenDigits;
    // Degrees clockwise about the centre; absent counts as 0.
    std::optional<double> rotation;
    // Absent counts as 1.
    std::optional<double> opacity;
    double centerX = 0.5;
    double centerY = 0.5;
    // Width at which lines wrap, fraction of the frame width.
    double maxWidth = 0.9;
    std::int64_t fadeIn = 0;
    std::int64_t fadeOut = 0;
    // Absent counts as `fade`.
    std::optional<TitleAnimation> animationIn;
    std::optional<TitleAnimation> animationOut;
    // Absent and empty both mean none.
    std::optional<std::vector<TextEffect>> effects;
    std::int64_t row = 0;

    static TextOverlay make(const UUID& id, std::int64_t start, std::int64_t duration, std::string string);

    // --- Editing the look --------------------------------------------------

    // Clips the text effects to the title's span, dropping those left with
    // no frame; `effects` becomes absent when none remains.
    void clampEffects();
    // Gives the title a saved look, keeping its text, timing, place,
    // rotation, whole-title animation and its own moves.
    void styled(const TextStyle& style);
    // A copy with every length scaled by `factor`, or by more where the font
    // would otherwise fall below `minimumFontSize`.
    TextOverlay resized(double factor, double minimumFontSize) const;
    // The bounding size of a w × h box turned by the title's rotation.
    std::pair<double, double> rotatedSize(double width, double height) const;

    // Lengths for drawing, in pixels, from the font size in pixels and the
    // frame height in pixels.
    double boxPadding(double fontPixels, double frameHeight) const;
    double boxCornerRadius(double fontPixels, double frameHeight) const;
    double boxBorderWidth(double frameHeight) const;
    double shadowBlurRadius(double fontPixels) const;
    std::pair<double, double> shadowOffset(double fontPixels, double frameHeight) const;
    double scaledPenWidth(double frameHeight) const;

    // Characters per caption line on a canvas of width × height pixels,
    // 12 … 32.
    static std::int64_t captionLineLength(double width, double height);

    // --- Appearance --------------------------------------------------------

    // The whole-title look at a timeline frame (frames outside the span are
    // allowed).
    TitleAppearance appearance(std::int64_t frame) const;
    double opacityAt(std::int64_t frame) const;

    // --- Text effect arrangement (frames from the title's start) -----------

    std::int64_t end() const;
    // By start; equal starts keep their stored order.
    std::vector<TextEffect> effectsByStart() const;
    // The same order without copying the effects: pointers into `effects`,
    // valid while the title is unchanged. For readers that run every frame.
    std::vector<const TextEffect*> effectOrder() const;
    // The timeline row of each effect, first fit.
    std::map<UUID, std::int64_t> effectRows() const;
    std::int64_t effectRowCount() const;
    std::optional<std::int64_t> firstEntranceStart() const;
    // The frame from which the whole title is on screen.
    std::int64_t fullyInFrame() const;
    // Lines, words or letters of the text; at least 1.
    std::int64_t unitCount(TitleUnit unit) const;
    // When each of the n words of a `spokenWords` effect appears.
    std::vector<double> wordFrames(const TextEffect& effect, std::int64_t n) const;
    // How strongly the title sits behind people at a frame, 0 to 1.
    double behindSubjectLevel(std::int64_t frame) const;
    // The effects drawn per line, word or letter, by start.
    std::vector<TextEffect> partEffects() const;
    // Where a dropped effect of the kind goes: exits at the end, others at 0.
    std::int64_t defaultEffectStart(TextEffectKind kind, std::int64_t fps) const;

    // Adds an effect at its kind's defaults and returns its id.
    UUID addEffect(TextEffectKind kind, std::int64_t start, std::int64_t fps);
    void changeTextEffectKind(const UUID& effectID, TextEffectKind kind, std::int64_t fps);

    // The move chain: each move carries the title's centre on from where the
    // previous one left it.
    std::pair<double, double> moveOffset(std::int64_t frame) const;
    std::optional<TextEffect> moveEffectForPoint(const std::optional<TextEffect>& effect, bool end) const;
    std::pair<double, double> movePoint(const std::optional<TextEffect>& effect, bool end) const;
    void setMovePoint(double x, double y, const std::optional<TextEffect>& effect, bool end);

    // A ready-made title for one caption on a canvas of width × height pixels.
    static TextOverlay captionTitle(std::int64_t start, std::int64_t duration, std::string string,
                                    double width, double height);

    bool operator==(const TextOverlay&) const = default;
};

void toJSON(JSONObjectWriter& out, const TextOverlay& title);
void fromJSON(const JSONObjectReader& in, TextOverlay& title);

// A saved look (Copy Style and Paste Style carry it as JSON).
struct TextStyle {
    TextOverlay look;

    bool operator==(const TextStyle&) const = default;
};

void toJSON(JSONObjectWriter& out, const TextStyle& style);
void fromJSON(const JSONObjectReader& in, TextStyle& style);

} // namespace ravelmoss
