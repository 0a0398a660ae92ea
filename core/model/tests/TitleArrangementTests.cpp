/*
 * Covers how the effects of a title are ordered, laid out in rows, counted, added, changed and
 * chained. The order by start underlies much of this: rows are filled in that order, and a move
 * begins where the one before it ended, whatever the stored order. Effect spans are half-open, so
 * one that ends at frame 10 does not overlap one that starts there. Editing functions find effects
 * by id and change the title in place, while the queries leave it as it is.
 */
#include "core/model/TextOverlay.h"

#include <gtest/gtest.h>

#include <random>

namespace ravelmoss {
namespace titleArrangementTests {
namespace {

using K = TextEffectKind;

// Only the last byte varies, so ids sort by their number. The tests here stay well within one
// byte.
UUID idNumber(int n)
{
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = static_cast<std::uint8_t>(n);
    return UUID(bytes);
}

TextEffect timed(int id, TextEffectKind kind, std::int64_t start, std::int64_t duration)
{
    return TextEffect::make(idNumber(id), kind, start, duration, 0);
}

// Passing an empty list gives a title whose effects are present but empty, which is not the same
// state as a title without a list. Both must work in the functions below.
TextOverlay titleWith(std::vector<TextEffect> effects, std::int64_t duration = 100)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, duration, "Hello world");
    title.effects = std::move(effects);
    return title;
}

TEST(TitleArrangement, OrderAndRows)
{
    // The spans are 10 to 15, 0 to 10, 5 to 15 and 10 to 13, stored out of order on purpose.
    // Effect 4 gets a third row because rows 0 and 1 are both busy until 15.
    TextOverlay title = titleWith({timed(3, K::pop, 10, 5), timed(1, K::pop, 0, 10), timed(2, K::shine, 5, 10),
                                   timed(4, K::rise, 10, 3)});
    std::vector<TextEffect> byStart = title.effectsByStart();
    ASSERT_EQ(byStart.size(), 4u);
    EXPECT_EQ(byStart[0].id, idNumber(1));
    EXPECT_EQ(byStart[1].id, idNumber(2));
    EXPECT_EQ(byStart[2].id, idNumber(3)); // equal starts keep their stored order
    EXPECT_EQ(byStart[3].id, idNumber(4));

    std::map<UUID, std::int64_t> rows = title.effectRows();
    EXPECT_EQ(rows[idNumber(1)], 0);
    EXPECT_EQ(rows[idNumber(2)], 1);
    EXPECT_EQ(rows[idNumber(3)], 0); // starts exactly where the first ends
    EXPECT_EQ(rows[idNumber(4)], 2);
    EXPECT_EQ(title.effectRowCount(), 3);
    EXPECT_EQ(titleWith({}).effectRowCount(), 0);
    TextOverlay none = TextOverlay::make(idNumber(1), 0, 10, "x");
    EXPECT_EQ(none.effectRowCount(), 0);
    EXPECT_TRUE(none.effectsByStart().empty());
}

// First fit read straight: each effect, by start, takes the lowest row whose
// last effect has ended. Rows free up out of order here, many at a time.
TEST(TitleArrangement, RowsAreTheFirstThatFit)
{
    // The fixed seed repeats the same rounds on each run with a given standard library, so a
    // failing round number can be looked at again.
    std::mt19937 random(3);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    for (int round = 0; round < 200; ++round) {
        std::vector<TextEffect> effects;
        const int count = pick(0, 30);
        for (int i = 0; i < count; ++i)
            effects.push_back(timed(i + 1, K::pop, pick(0, 40), pick(1, 25)));
        const TextOverlay title = titleWith(effects);
        std::map<UUID, std::int64_t> expected;
        std::vector<std::int64_t> rowEnds;
        for (const TextEffect& effect : title.effectsByStart()) {
            std::size_t row = 0;
            // Greater than, not greater or equal: a row whose last effect ends exactly at this
            // start is free.
            while (row < rowEnds.size() && rowEnds[row] > effect.start)
                ++row;
            if (row == rowEnds.size())
                rowEnds.push_back(0);
            rowEnds[row] = effect.start + effect.duration;
            expected.emplace(effect.id, std::int64_t(row));
        }
        ASSERT_EQ(title.effectRows(), expected) << "round " << round;
        EXPECT_EQ(title.effectRowCount(), std::int64_t(rowEnds.size()));
    }
}

TEST(TitleArrangement, EntrancesAndFullyShownFrame)
{
    TextOverlay fading = titleWith({timed(1, K::shine, 0, 10)});
    fading.fadeIn = 12;
    // A shine decorates a title that is already visible, so it is no entrance, and the 12-frame
    // fade-in decides when the title is fully shown.
    EXPECT_FALSE(fading.firstEntranceStart());
    EXPECT_EQ(fading.fullyInFrame(), 12);

    TextOverlay popping = titleWith({timed(1, K::dustAway, 0, 10), timed(2, K::pop, 20, 15), timed(3, K::rise, 8, 4)});
    EXPECT_EQ(popping.firstEntranceStart(), 8);
    // The rise starts at 8 and lasts 4 frames, so the title is in at 12. The later pop does not
    // delay that, and the dustAway at 0 is an exit and does not count.
    EXPECT_EQ(popping.fullyInFrame(), 12);

    TextEffect fly = TextEffect::make(idNumber(4), K::flyFromCamera, 5, 60, 15);
    // The entrance length counts here, not the duration: 5 + 15 = 20. By word, the second word
    // starts 1.8 frames later, which is cut to 1 whole frame and gives 21.
    EXPECT_EQ(titleWith({fly}).fullyInFrame(), 20);
    fly.parameters["by"] = 2; // two words, delay 0.12 × 15 = 1.8 frames
    EXPECT_EQ(titleWith({fly}).fullyInFrame(), 5 + 15 + 1);
}

TEST(TitleArrangement, UnitCounts)
{
    struct Case {
        const char* text;
        std::int64_t lines;
        std::int64_t words;
        std::int64_t letters;
    };
    // Spaces and blank lines are not counted, but an empty text still counts as one of each unit.
    // A carriage return with a line feed is a single break. Letters are what a reader sees as one
    // character: an e with a combining accent is one, and so is a thumb with its skin tone.
    const Case cases[] = {
        {"Hello world", 1, 2, 10},
        {"  ", 1, 1, 1},
        {"", 1, 1, 1},
        {"a\n\nb", 2, 2, 2},
        {"a\r\nb c", 2, 3, 3},
        // Lines end at every break the title's layout breaks at, so that the
        // animation's lines are the lines drawn.
        {"a\rb", 2, 2, 2},
        {"a\u2028b\u2029c\u000Bd\u000Ce\u0085f", 6, 6, 6},
        {"e\u0301t\u00E9 \U0001F44D\U0001F3FD", 1, 2, 4},
        {"one\u00A0two\u3000three", 1, 3, 11},
    };
    for (const Case& c : cases) {
        TextOverlay title = TextOverlay::make(idNumber(1), 0, 10, c.text);
        EXPECT_EQ(title.unitCount(TitleUnit::title), 1);
        EXPECT_EQ(title.unitCount(TitleUnit::line), c.lines) << c.text;
        EXPECT_EQ(title.unitCount(TitleUnit::word), c.words) << c.text;
        EXPECT_EQ(title.unitCount(TitleUnit::letter), c.letters) << c.text;
    }
}

TEST(TitleArrangement, SpokenWordFrames)
{
    TextEffect spoken = timed(1, K::spokenWords, 10, 40);
    TextOverlay title = titleWith({spoken});
    // Four words share the 40 frames evenly, 10 apart, starting at the effect's own start.
    EXPECT_EQ(title.wordFrames(spoken, 4), (std::vector<double>{10, 20, 30, 40}));
    EXPECT_TRUE(title.wordFrames(spoken, 0).empty());
    title.wordTimes = std::vector<std::int64_t>{3, 9, 14, 31};
    // Stored word times are used as they stand when their number matches the word count. They are
    // not shifted by the effect's start, so the first may lie before frame 10.
    EXPECT_EQ(title.wordFrames(spoken, 4), (std::vector<double>{3, 9, 14, 31}));
    // Two words do not match four times, so the even spacing returns: 40 / 2 = 20 frames apart.
    EXPECT_EQ(title.wordFrames(spoken, 2), (std::vector<double>{10, 30})); // a different count is ignored
}

TEST(TitleArrangement, BehindSubjectLevel)
{
    // An effect that begins and ends with the title has no ramp at either end; the subject would
    // otherwise jump in front at the title's first frame.
    TextOverlay whole = titleWith({timed(1, K::behindSubject, 0, 100)});
    for (std::int64_t frame : {0, 50, 99})
        EXPECT_EQ(whole.behindSubjectLevel(frame), 1) << frame;
    EXPECT_EQ(whole.behindSubjectLevel(100), 0);

    TextOverlay middle = titleWith({timed(1, K::behindSubject, 10, 20)});
    struct Case {
        std::int64_t frame;
        double level;
    };
    // The ramps are 8 frames long. Frame 10 is the first step, 1/8, and frame 17 the eighth. On
    // the way out the level is the number of frames left divided by 8: at 25, 5/8.
    const Case cases[] = {{9, 0}, {10, 0.125}, {13, 0.5}, {17, 1}, {22, 1}, {25, 0.625}, {29, 0.125}, {30, 0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(middle.behindSubjectLevel(c.frame), c.level) << c.frame;

    // The stronger of two overlapping effects wins.
    TextOverlay two = titleWith({timed(1, K::behindSubject, 10, 20), timed(2, K::behindSubject, 0, 12)});
    // The second effect starts with the title, so it has no ramp in, and 7 of its 12 frames are
    // left: 7/8.
    EXPECT_DOUBLE_EQ(two.behindSubjectLevel(5), 0.875);
    EXPECT_DOUBLE_EQ(two.behindSubjectLevel(10), 0.25); // ramping out 0.25, ramping in 0.125
    // The second effect has ended, which leaves the first on its third step, 3/8.
    EXPECT_DOUBLE_EQ(two.behindSubjectLevel(12), 0.375);
}

TEST(TitleArrangement, PartEffects)
{
    TextEffect fly = TextEffect::make(idNumber(4), K::flyFromCamera, 0, 60, 15);
    TextEffect flyWords = fly;
    flyWords.id = idNumber(5);
    flyWords.parameters["by"] = 2;
    TextOverlay title = titleWith({timed(1, K::move, 0, 10), timed(2, K::behindSubject, 0, 100), fly, flyWords,
                                   timed(3, K::pop, 5, 10)});
    // Effects that act on the title as a whole are left out: the move, behindSubject and the fly
    // without a unit. The same fly set to work by word is kept.
    std::vector<TextEffect> parts = title.partEffects();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].id, idNumber(5));
    EXPECT_EQ(parts[1].id, idNumber(3));
}

TEST(TitleArrangement, AddingEffects)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 90, "Hello");
    UUID pop = title.addEffect(K::pop, 10, 30);
    ASSERT_TRUE(title.effects);
    EXPECT_EQ(title.effects->back().id, pop);
    EXPECT_EQ(title.effects->back().start, 10);
    // 0.8 × 30 fps = 24 frames, which fits before the end at 90.
    EXPECT_EQ(title.effects->back().duration, 24); // 0.8 s
    EXPECT_EQ(title.effects->back().parameters, TextEffect::make(pop, K::pop, 0, 0, 0).parameters);

    title.addEffect(K::shine, 500, 30); // beyond the end: the last frame, one frame long
    EXPECT_EQ(title.effects->back().start, 89);
    EXPECT_EQ(title.effects->back().duration, 1);

    // These kinds last as long as the title does, so they run from the given frame to its end
    // instead of getting a short default length.
    for (K kind : {K::behindSubject, K::spokenWords, K::beatBounce}) {
        title.addEffect(kind, 30, 30);
        EXPECT_EQ(title.effects->back().start, 30);
        EXPECT_EQ(title.effects->back().end(), 90) << kind.rawValue();
    }

    title.addEffect(K::flyFromCamera, 0, 30);
    // Entrance lengths are set in seconds and turned into whole frames: half a second at 30 fps is
    // 15. At 1 fps the same half second rounds up to 1 frame.
    EXPECT_EQ(title.effects->back().entrance, 15);
    title.addEffect(K::wave, 0, 25);
    EXPECT_EQ(title.effects->back().entrance, 23); // 22.5 rounds away from zero
    title.addEffect(K::zoomThrough, 0, 30);
    EXPECT_EQ(title.effects->back().color, RGBAColor::black());
    title.addEffect(K::flyFromCamera, 0, 1);
    EXPECT_EQ(title.effects->back().entrance, 1);

    TextOverlay low = TextOverlay::make(idNumber(1), 0, 90, "x");
    low.centerY = 0.8;
    low.addEffect(K::move, 0, 30);
    // A new move points towards the middle of the picture by 0.2, up for a low title and down for
    // a high one. The expected value is written as a subtraction because 0.8 - 0.2 is not exactly
    // the double 0.6, and the comparison is exact.
    EXPECT_EQ(low.effects->back().move, (TitleMove{0.5, 0.8 - 0.2, Easing::easeInOut}));
    TextOverlay high = TextOverlay::make(idNumber(1), 0, 90, "x");
    high.centerY = 0.2;
    high.addEffect(K::move, 0, 30);
    EXPECT_EQ(high.effects->back().move, (TitleMove{0.5, 0.2 + 0.2, Easing::easeInOut}));
}

TEST(TitleArrangement, DefaultStartsOfDroppedEffects)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 90, "x");
    // Exits are placed so that they finish with the title: 90 - 45 = 45 leaves 1.5 seconds at 30
    // fps, and fuseBurn gets 2 seconds. Other kinds start at 0.
    EXPECT_EQ(title.defaultEffectStart(K::dustAway, 30), 45);
    EXPECT_EQ(title.defaultEffectStart(K::fuseBurn, 30), 30);
    EXPECT_EQ(title.defaultEffectStart(K::shatter, 30), 45);
    EXPECT_EQ(title.defaultEffectStart(K::pop, 30), 0);
    EXPECT_EQ(title.defaultEffectStart(K::move, 30), 0);
    title.duration = 20;
    // The title is shorter than the 45 frames needed, so the start stops at 0 instead of going
    // negative.
    EXPECT_EQ(title.defaultEffectStart(K::dustAway, 30), 0);
}

TEST(TitleArrangement, ChangingTheKind)
{
    TextOverlay title = titleWith({timed(1, K::dustAway, 50, 30), timed(2, K::highlighter, 0, 10)});
    (*title.effects)[1].color = RGBAColor::white();
    // The id, start and duration survive the change of kind, while the parameters are set afresh
    // for the new kind. A pop can work both ways, so it gets "out" to remain an exit.
    title.changeTextEffectKind(idNumber(1), K::pop, 30);
    const TextEffect& pop = (*title.effects)[0];
    EXPECT_EQ(pop.kind, K::pop);
    EXPECT_EQ(pop.id, idNumber(1));
    EXPECT_EQ(pop.start, 50);
    EXPECT_EQ(pop.duration, 30);
    EXPECT_EQ(pop.value("out"), 1); // an exit stays an exit
    EXPECT_EQ(pop.value("bounce"), 0.5);

    title.changeTextEffectKind(idNumber(1), K::move, 30);
    EXPECT_TRUE((*title.effects)[0].move.has_value());
    // A move has no use for "out", so the value from the pop must not linger.
    EXPECT_EQ((*title.effects)[0].parameters.count("out"), 0u);

    // Colour and words do not carry over; the same kind changes nothing.
    TextOverlay before = title;
    title.changeTextEffectKind(idNumber(2), K::highlighter, 30);
    EXPECT_EQ(title, before);
    title.changeTextEffectKind(idNumber(2), K::underline, 30);
    EXPECT_FALSE((*title.effects)[1].color.has_value());
    // An id that is not in the title is ignored, and the effects stay as they were.
    title.changeTextEffectKind(idNumber(99), K::pop, 30);
    EXPECT_EQ((*title.effects)[1].kind, K::underline);
}

TEST(TitleArrangement, MoveChain)
{
    TextOverlay title = TextOverlay::make(idNumber(1), 0, 100, "x");
    title.centerX = 0.5;
    title.centerY = 0.5;
    TextEffect first = timed(2, K::move, 10, 10);
    first.move = TitleMove{0.7, 0.5, Easing::linear};
    TextEffect second = timed(3, K::move, 30, 20);
    second.move = TitleMove{0.7, 0.1, Easing::linear};
    // Stored in reverse, so a version that chained moves in stored order would fail.
    title.effects = std::vector<TextEffect>{second, first};

    struct Case {
        std::int64_t frame;
        double dx;
        double dy;
    };
    // Offsets are measured from the title's centre. At 15 the first move is halfway to 0.2, and at
    // 25, between the moves, it holds. At 40 the second is halfway from 0 to -0.4 in y, while x
    // stays at 0.2. After 50 the last position holds.
    const Case cases[] = {{0, 0, 0}, {15, 0.1, 0}, {20, 0.2, 0}, {25, 0.2, 0}, {40, 0.2, -0.2}, {80, 0.2, -0.4}};
    for (const Case& c : cases) {
        auto [dx, dy] = title.moveOffset(c.frame);
        EXPECT_NEAR(dx, c.dx, 1e-12) << c.frame;
        EXPECT_NEAR(dy, c.dy, 1e-12) << c.frame;
    }
    EXPECT_DOUBLE_EQ(second.moveProgress(40), 0.5);
    TextEffect eased = second;
    eased.move->easing = Easing::easeIn;
    // easeIn cubes the progress: 0.5 × 0.5 × 0.5 = 0.125.
    EXPECT_DOUBLE_EQ(eased.moveProgress(40), 0.125);
    // A duration of 0 would mean dividing by zero, so such an effect counts as finished.
    EXPECT_EQ(timed(9, K::pop, 0, 0).moveProgress(1), 1);

    // Points: a move's start is the previous move's end, the first move's the centre.
    EXPECT_EQ(title.movePoint(first, false), std::make_pair(0.5, 0.5));
    EXPECT_EQ(title.movePoint(first, true), std::make_pair(0.7, 0.5));
    EXPECT_EQ(title.movePoint(second, false), std::make_pair(0.7, 0.5));
    // The second move's start is stored as the first move's target, so that is the effect an edit
    // has to change. Nothing is returned when no effect is given or when it is not a move.
    EXPECT_EQ(title.moveEffectForPoint(second, false)->id, first.id);
    EXPECT_FALSE(title.moveEffectForPoint(std::nullopt, true));
    EXPECT_FALSE(title.moveEffectForPoint(timed(8, K::pop, 0, 5), false));

    TextOverlay edited = title;
    edited.setMovePoint(0.3, 0.4, second, false); // the start of the second is the end of the first
    // Index 1 is the first move, because the list keeps its stored order. Its easing is left alone
    // when the target changes.
    EXPECT_EQ((*edited.effects)[1].move, (TitleMove{0.3, 0.4, Easing::linear}));
    edited.setMovePoint(0.25, 0.75, first, false); // the start of the first is the title's centre
    // No move comes before the first one, so its start is the centre, and changing it moves the
    // whole title.
    EXPECT_EQ(edited.centerX, 0.25);
    EXPECT_EQ(edited.centerY, 0.75);
    edited.setMovePoint(0.9, 0.9, timed(8, K::move, 0, 5), true); // not in the title: the centre moves
    EXPECT_EQ(edited.centerX, 0.9);
}

} // namespace
} // namespace titleArrangementTests
} // namespace ravelmoss
