// The voiceprint console: when speech verifies, what the status and meter
// say, the words typed out, the layout on tiny canvases, and the drawing.

#include "ParticleTestSupport.h"

#include "core/effects/particles/Voiceprint.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace voiceprintTests {

using namespace ravelmoss;
using namespace ravelmoss::testing;
using Voiceprint::Verdict;

namespace {
Transcript::Word word(std::string text, double start, double end)
{
    Transcript::Word w;
    w.text = std::move(text);
    w.start = start;
    w.end = end;
    return w;
}
} // namespace

TEST(VoiceprintVerdict, twoSecondsOfSpeechVerifyAndSilenceIsDenied)
{
    // Exactly 2.0 s of speech ending at 5.0 s: verified at 5.0 s.
    const std::vector<Transcript::Word> two{word("hello", 3.0, 4.0), word("there", 4.0, 5.0)};
    EXPECT_EQ(Voiceprint::verdict(two, 4.9).state, Verdict::State::analysing);
    const Verdict at5 = Voiceprint::verdict(two, 5.0);
    ASSERT_TRUE(at5.verifyAt);
    EXPECT_DOUBLE_EQ(*at5.verifyAt, 5.0);
    EXPECT_EQ(at5.status, "IDENTITY CONFIRMED");
    EXPECT_TRUE(Voiceprint::verdict(two, 6.0).banner);              // steady from 5.5 to 7.5
    EXPECT_FALSE(Voiceprint::verdict(two, 7.6).banner);
    EXPECT_EQ(Voiceprint::verdict(two, 7.6).status, "IDENTITY CONFIRMED");
    // 1.0 s of speech ending at 2.0 s: verified at 2.3 s; under 0.6 s never.
    const auto at = Voiceprint::verdict({word("yes", 1.0, 2.0)}, 2.3).verifyAt;
    ASSERT_TRUE(at);
    EXPECT_DOUBLE_EQ(*at, 2.3);
    EXPECT_FALSE(Voiceprint::verdict({word("no", 1.0, 1.5)}, 9).verifyAt);
    // Silence: the status blinks every half second until 3 s, then denied.
    EXPECT_EQ(Voiceprint::verdict({}, 0.1).status, "ANALYZING...");
    EXPECT_EQ(Voiceprint::verdict({}, 0.6).status, "ANALYZING");
    EXPECT_EQ(Voiceprint::verdict({}, 3.1).status, "NO VOICE PATTERN");
    EXPECT_EQ(Voiceprint::verdict({}, 3.1).state, Verdict::State::denied);
    // Negative times (before the layer) count frames the same way.
    EXPECT_EQ(Voiceprint::verdict({}, -0.6).status, "ANALYZING");
    EXPECT_NEAR(Voiceprint::verdict(two, 6.0).match, 0.97, 0.011);
}

TEST(VoiceprintWords, wordsAreTypedAsTheyAreSpokenAndKeepTheirEndWhenLong)
{
    const std::vector<Transcript::Word> words{word("open", 1.0, 1.4), word("sesame", 1.5, 2.1)};
    EXPECT_EQ(Voiceprint::wordsLine(words, 0.5, 40), "");
    EXPECT_EQ(Voiceprint::wordsLine(words, 1.2, 40), "OP");         // half of the word spoken
    EXPECT_EQ(Voiceprint::wordsLine(words, 1.5, 40), "OPEN S");
    EXPECT_EQ(Voiceprint::wordsLine(words, 3.0, 40), "OPEN SESAME");
    EXPECT_EQ(Voiceprint::wordsLine(words, 3.0, 6), "…ESAME"); // the last n − 1 characters
    EXPECT_EQ(Voiceprint::wordsLine({}, 3.0, 6), "");
    // Out of order words are sorted by their start.
    EXPECT_EQ(Voiceprint::wordsLine({words[1], words[0]}, 3.0, 40), "OPEN SESAME");
}

TEST(VoiceprintColour, theRampRunsThroughItsStopsAndHoldsItsEnds)
{
    struct Case { double v; std::array<double, 3> c; };
    for (const Case& k : {Case{-1, {0.02, 0.18, 0.08}}, Case{0.45, {0.15, 0.85, 0.30}}, Case{0.6, {0.575, 0.785, 0.24}},
                          Case{1, {1.0, 0.98, 0.85}}, Case{3, {1.0, 0.98, 0.85}}})
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Voiceprint::voiceprintColor(k.v)[std::size_t(i)], k.c[std::size_t(i)], 1e-9) << k.v;
}

TEST(VoiceprintDrawing, tinyCanvasesDrawSafelyAndThePictureShrinksIntoItsPanel)
{
    // 1 × 1 and 0 × 0: no division by zero, finite pictures or the picture itself.
    for (const Rect r : {Rect{0, 0, 1, 1}, Rect{0, 0, 2, 1}}) {
        const Voiceprint::Layout l = Voiceprint::layout(r, 0.5);
        EXPECT_TRUE(std::isfinite(l.panel.width) && std::isfinite(l.spectrogram.height));
        const image::Image p = solid({0.5f, 0.5f, 0.5f, 1}, 2, 1);
        const Frame f = render(Voiceprint::render(p, false, {}, {}, 1, INFINITY, r, 0.5), r);
        EXPECT_TRUE(allFinite(f));
    }
    const image::Image p = solid({0.5f, 0.5f, 0.5f, 1});
    EXPECT_EQ(Voiceprint::render(p, false, {}, {}, 1, INFINITY, {0, 0, 0, 0}, 0.5).node(), p.node());

    // A 320 × 180 frame a second in: the picture sits in its panel, the rest
    // is the console's dark background (or its drawing).
    const Rect rect{0, 0, 320, 180};
    const image::Image white = solid({1, 1, 1, 1}, 320, 180);
    const Voiceprint::Layout l = Voiceprint::layout(rect, 0.5);
    const Frame f = render(Voiceprint::render(white, true, {word("hello", 0.2, 0.8)}, {}, 1.0, 10, rect, 0.5), rect);
    const Point inPanel{l.panel.midX(), l.panel.midY()};
    EXPECT_GT(f.at(int(inPanel.x), int(inPanel.y))[0], 0.9f);
    EXPECT_LT(f.at(int(rect.maxX()) - 3, 3)[0], 0.2f);
    // At the start, the whole picture.
    const Frame start = render(Voiceprint::render(white, true, {}, {}, 0, 10, rect, 0.5), rect);
    EXPECT_GT(start.at(300, 5)[0], 0.95f);
}

TEST(VoiceprintDrawing, aLayerWithNothingHeardStillGrowsAndClosesOnItsOwnClock)
{
    // Silent footage (or sound still being analysed): the layer's clock, not
    // the timeline's, decides how far the console has grown. On 64 × 36 with
    // size 0.5 the panel is 29 × 16 at (2, 16.8); grown by g the picture
    // covers x 2g … 64 − 33g and y 16.8g … 36 − 0.2g. The probe (45, 8) lies
    // in the picture while g stays under about 0.5 and outside the panel once
    // grown, where the console's dark ground shows.
    // g = smoothstep(s / 0.4) × (1 − smoothstep((s − (length − 0.4)) / 0.4)).
    struct Case { std::optional<EffectRenderer::Listening> listening; double time; bool pictureAtProbe; };
    const auto layer = [](double seconds) { return EffectRenderer::Listening{std::nullopt, seconds, 2.0, std::nullopt}; };
    const Case cases[] = {
        {layer(0.1), 40, true},   // g = 0.156, though the timeline is far on
        {layer(1.0), 40, false},  // g = 1
        {layer(1.97), 40, true},  // g = 1 − smoothstep(0.925) = 0.016: closing at the layer's end
        // The previews' empty record and no record at all: the caller's clock, no end.
        {EffectRenderer::Listening{}, 2.0, false},
        {std::nullopt, 2.0, false},
        {std::nullopt, 0.1, true},
    };
    const Rect rect{0, 0, 64, 36};
    for (const Case& k : cases) {
        EffectRenderer::Request r;
        r.image = solid({1, 1, 1, 1}, 64, 36);
        r.rect = rect;
        r.height = 36;
        r.time = k.time;
        r.listening = k.listening;
        const Frame f = render(EffectRenderer::render(effectOf(EffectKind::voiceprint), r).cropped(rect), rect);
        const std::string which = "seconds " + std::to_string(k.listening ? k.listening->seconds : -1) + ", time " +
                                  std::to_string(k.time);
        if (k.pictureAtProbe)
            EXPECT_GT(f.at(45, 8)[0], 0.8f) << which << ": the console should barely have grown";
        else
            EXPECT_LT(f.at(45, 8)[0], 0.3f) << which << ": the picture should sit in its panel";
        EXPECT_GT(f.at(16, 24)[0], 0.8f) << which; // inside the panel and the picture at every stage
    }
}

} // namespace voiceprintTests
