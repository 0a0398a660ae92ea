#include "core/model/TitlePreset.h"

#include "core/model/FrameMath.h"

#include <algorithm>
#include <optional>

namespace ravelmoss {
namespace titlePreset {
namespace {

using K = TextEffectKind;

// Lengths of fades and titles as a rule of the frame rate, in whole frames
// with integer division (fps / 3 drops the remainder).
enum class Length { none, shortFade, third, half, whole, threeHalves };

std::int64_t frames(Length length, std::int64_t fps)
{
    switch (length) {
    case Length::none: return 0;
    case Length::shortFade: return TitlePreset::fadeFrames(fps);
    case Length::third: return fps / 3;
    case Length::half: return fps / 2;
    case Length::whole: return fps;
    case Length::threeHalves: return multiplyFrames(3, fps) / 2;
    }
    return 0;
}

struct Row {
    const char* name;
    const char* summary;
    const char* string;
    const char* fontFamily;
    bool bold;
    bool italic;
    double fontSize;
    std::int64_t seconds;
    Length fadeIn;
    Length fadeOut;
    // The preset's own look, beyond text, font and timing.
    void (*look)(TextOverlay&);
    // The text effect added last, from the title's first frame.
    std::optional<TextEffectKind> effect;
};

void plain(TextOverlay&) {}

const Row rows[] = {
    {"Centered", "A plain title in the middle of the frame.", "Title", "Helvetica Neue", true, false, 0.098, 4,
     Length::shortFade, Length::shortFade, plain, std::nullopt},
    {"Top Caption", "A small caption at the top of the frame.", "Caption text", "Helvetica Neue", true, false,
     0.057, 4, Length::shortFade, Length::shortFade, [](TextOverlay& t) { t.centerY = 0.12; }, std::nullopt},
    {"Lower Third", "A caption on a dark band near the bottom of the frame.", "Lower third", "Helvetica Neue",
     true, false, 0.052, 4, Length::shortFade, Length::shortFade,
     [](TextOverlay& t) {
         t.backgroundColor = RGBAColor{0, 0, 0, 0.55};
         t.shadow = false;
         t.centerY = 0.82;
     },
     std::nullopt},
    {"Big Bold", "Large, heavy words in the middle of the frame.", "BIG TITLE", "Helvetica Neue", true, false,
     0.12, 3, Length::third, Length::third, plain, std::nullopt},
    {"Motel Sign", "Pink neon script that flickers on.", "Open Late", "Brush Script MT", false, true, 0.13, 4,
     Length::none, Length::none, plain, K::neonSign},
    {"Signature", "A name written out stroke by stroke.", "Your Name", "Snell Roundhand", false, false, 0.11, 4,
     Length::none, Length::half, plain, K::drawOn},
    {"Arcade", "Yellow into red with a hard blue shadow.", "GAME OVER", "Impact", false, false, 0.105, 3,
     Length::shortFade, Length::shortFade,
     [](TextOverlay& t) {
         t.color = RGBAColor{1, 0.92, 0.2, 1};
         t.gradient = TitleGradient{RGBAColor{0.95, 0.15, 0.1, 1}, 90};
         t.shadowRadius = 0;
         t.shadowColor = RGBAColor{0.1, 0.2, 0.85, 1};
         t.shadowOffsetX = 0.007;
         t.shadowOffsetY = 0.007;
         t.outlineWidth = 0.003;
         t.outlineColor = RGBAColor{0.1, 0.05, 0.3, 1};
     },
     std::nullopt},
    {"Opening Credit", "Thin, spaced capitals coming into focus.", "A FILM BY YOU", "Avenir", false, false, 0.04, 4,
     Length::none, Length::whole,
     [](TextOverlay& t) {
         t.fontFace = "Avenir-Light";
         t.tracking = 0.35;
         t.shadowRadius = 0.01;
     },
     K::blurIn},
    {"Sticker", "Marker on a slanted yellow label.", "So good!", "Marker Felt", true, false, 0.08, 3, Length::none,
     Length::shortFade,
     [](TextOverlay& t) {
         t.color = RGBAColor{0.08, 0.08, 0.08, 1};
         t.backgroundColor = RGBAColor{1, 0.84, 0.1, 1};
         t.backgroundPadding = 0.022;
         t.backgroundCornerRadius = 0.006;
         t.shadow = false;
         t.rotation = -4;
     },
     K::pop},
    {"Camcorder Date", "A home video's time and date stamp.", "PM 4:32\nOCT 31 1989", "Menlo", true, false, 0.05, 4,
     Length::none, Length::none,
     [](TextOverlay& t) {
         t.shadowRadius = 0;
         t.shadowColor = RGBAColor{0, 0, 0, 0.8};
         t.shadowOffsetX = 0.003;
         t.shadowOffsetY = 0.003;
         t.alignment = TextAlignment::left;
         t.centerX = 0.36;
         t.centerY = 0.88;
     },
     std::nullopt},
    {"Closed Captions", "White text on black boxes, as on TV in the 80s.", "Closed captions,\nas on TV in the 80s",
     "Menlo", false, false, 0.028125, 3, Length::none, Length::none,
     [](TextOverlay& t) {
         t.backgroundColor = RGBAColor::black();
         t.lineBoxes = true;
         t.shadow = false;
         t.alignment = TextAlignment::left;
         t.centerY = 0.84;
         t.maxWidth = 0.95;
     },
     std::nullopt},
    {"Typewriter", "Monospaced text typed one letter at a time.", "Typed one letter\nat a time", "Menlo", false, false,
     0.065, 5, Length::threeHalves, Length::half,
     [](TextOverlay& t) {
         t.backgroundColor = RGBAColor{0, 0, 0, 0.55};
         t.shadow = false;
         t.animationIn = TitleAnimation::typewriter;
         t.animationOut = TitleAnimation::typewriter;
     },
     std::nullopt},
};

TextOverlay makeFrom(const Row& row, std::int64_t start, std::int64_t fps)
{
    TextOverlay title = TextOverlay::make(UUID::random(), start, multiplyFrames(row.seconds, fps), row.string);
    title.fontFamily = row.fontFamily;
    title.bold = row.bold;
    title.italic = row.italic;
    title.fontSize = row.fontSize;
    title.fadeIn = frames(row.fadeIn, fps);
    title.fadeOut = frames(row.fadeOut, fps);
    row.look(title);
    // Effects last, once everything they read is set.
    if (row.effect) {
        UUID added = title.addEffect(*row.effect, 0, fps);
        if (*row.effect == K::neonSign) {
            // Whole neon letters rather than outlines; the effect's own colour
            // stays absent so the kind's default colour applies.
            for (TextEffect& effect : *title.effects) {
                if (effect.id == added)
                    effect.parameters["tubes"] = 1;
            }
        }
    }
    return title;
}

} // namespace
} // namespace titlePreset

std::int64_t TitlePreset::fadeFrames(std::int64_t fps)
{
    return std::max<std::int64_t>(roundedFrames(static_cast<double>(fps) * fadeSeconds), 1);
}

const std::vector<TitlePreset>& TitlePreset::all()
{
    static const std::vector<TitlePreset> presets = [] {
        std::vector<TitlePreset> list;
        for (const titlePreset::Row& row : titlePreset::rows) {
            list.push_back({row.name, row.summary,
                            [&row](std::int64_t start, std::int64_t fps) { return makeFrom(row, start, fps); }});
        }
        return list;
    }();
    return presets;
}

} // namespace ravelmoss
