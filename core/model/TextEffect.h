#pragma once

#include "base/UUID.h"
#include "core/model/JSONCodec.h"
#include "core/model/RGBAColor.h"
#include "core/model/TextEffectKind.h"
#include "core/model/TitleAnimation.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravelmoss {

struct TextOverlay;

// The unit a text effect animates by; the raw value is what the `by`
// parameter stores.
enum class TitleUnit : std::int64_t { title = 0, line = 1, word = 2, letter = 3 };

// "Title", "Line", "Word", "Letter".
std::string_view displayName(TitleUnit unit);
std::array<TitleUnit, 4> allTitleUnits();
// 0 … 3 name the units; anything else is absent.
std::optional<TitleUnit> titleUnitFromRawValue(std::int64_t raw);

// The transform of one unit (the whole title, a line, a word or a letter) at
// one frame. What the offsets and blurs are in pixels is the title
// renderer's business.
struct GlyphLook {
    double opacity = 1;
    double scale = 1;
    // Spacing factor; above 1 spaced wider.
    double spread = 1;
    double offsetX = 0;
    // Positive downward.
    double offsetY = 0;
    double zoomBlur = 0;
    // Degrees.
    double rotation = 0;
    double blur = 0;
    // Cut off at the edge of the unit's resting place.
    bool clipped = false;

    bool operator==(const GlyphLook&) const = default;
};

// The depth of a fly-from-camera unit at frame y of its span (the reciprocal
// of its scale): a smooth flight from 1/startSize of the way to 1 over the
// entrance, then a drift that reaches 1/(1 − drift) on the last frame.
// A start size that is not finite, or below 1, reads as 1 (no flight), and
// the depth never falls below a thousandth, so no scale is infinite.
double flightDepth(double y, double entrance, double span, double startSize, double drift);

// One timed animation on a title. Frames count from the title's start.
struct TextEffect {
    // Also seeds the effect's stable pseudo-random variation.
    UUID id;
    TextEffectKind kind = TextEffectKind::pop;
    std::int64_t start = 0;
    std::int64_t duration = 0;
    // Length of one unit's flight or ripple, where `usesEntranceLength` holds.
    std::int64_t entrance = 0;
    std::map<std::string, double> parameters;
    std::optional<TitleMove> move;
    // The effect's own colour, for the kinds that use one.
    std::optional<RGBAColor> color;
    // The chosen words by index: absent marks every word, an empty list none.
    std::optional<std::vector<std::int64_t>> words;

    // The colour shown while `color` is absent.
    static constexpr RGBAColor defaultColor = {1, 0.23, 0.42, 1};

    // Every parameter of the kind at its default; no move, colour or words.
    static TextEffect make(const UUID& id, TextEffectKind kind, std::int64_t start, std::int64_t duration,
                           std::int64_t entrance);

    // The stored value, else the kind's default, else 0. Not clamped to the
    // range; a stored value that is not finite reads as if absent.
    double value(std::string_view key) const;
    std::int64_t end() const;
    bool isExit() const;
    bool isEntrance() const;
    TitleUnit unit() const;
    // Drawn per line, word or letter rather than on the whole title.
    bool animatesParts() const;
    bool usesEntranceLength() const;
    bool sharesDuration() const;

    // Frames of one unit's animation and between the starts of neighbouring
    // units, for n units.
    double unitLength(std::int64_t n) const;
    double unitDelay(std::int64_t n) const;

    // Unit i of n at frame t counted from the effect's start (t may lie
    // outside the effect). Fields that would not be finite (from absurd
    // stored values) are left at their identity.
    GlyphLook glyphLook(std::int64_t i, std::int64_t n, double t) const;

    // For `typeOn`: the frame at which each visible character of the title's
    // text comes into view.
    std::vector<double> typingFrames(std::string_view text) const;
    // For `neonSign`: glyph i's brightness, 0 to 1, at frame t.
    double flickerLevel(std::int64_t i, double t) const;

    // The stable pseudo-random number of unit k: in 0 … 1, the same on every
    // frame and every run, the same for ids that share their first four bytes.
    double unitHash(double k, double salt) const;

    // The eased progress of the move at a frame of the title.
    double moveProgress(std::int64_t frame) const;
    // Fills in the kind-specific values of a new effect of `title`.
    void applyKindDefaults(const TextOverlay& title, std::int64_t fps);

    bool operator==(const TextEffect&) const = default;
};

void toJSON(JSONObjectWriter& out, const TextEffect& effect);
void fromJSON(const JSONObjectReader& in, TextEffect& effect);

} // namespace ravelmoss
