#include "core/analysis/Captions.h"

#include <gtest/gtest.h>

namespace ravelmoss {
namespace captionsTests {
namespace {

using Captions::Caption;
using Words = Captions::Words;

struct CaptionCase {
    const char* name;
    Words words;
    std::int64_t lineLength;
    std::vector<Caption> expected;
};

class CaptionCases : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CaptionCases, makeTheCaptionsWorkedOutByHand)
{
    const auto& c = GetParam();
    EXPECT_EQ(Captions::captions(c.words, c.lineLength), c.expected) << c.name;
}

std::vector<Caption> evenCount()
{
    // Eight words a second apart, 0.5 s pauses: 6 s at most per caption
    // means two captions, and the even split (4 + 4, 11 characters each)
    // has the smallest sum of squares.
    return {Caption{{"W0 w1 w2 w3"}, 0, 4.0, {0, 1, 2, 3}}, Caption{{"w4 w5 w6 w7"}, 4, 8.1, {4, 5, 6, 7}}};
}

Words counted()
{
    Words words;
    for (int i = 0; i < 8; ++i)
        words.push_back({"w" + std::to_string(i), double(i), i + 0.5});
    return words;
}

INSTANTIATE_TEST_SUITE_P(
    Captions, CaptionCases,
    ::testing::Values(
        // A capitalised filler with a comma goes, and its capital passes on;
        // 0.5 s of words lingers to 1.0 s at least.
        CaptionCase{"capital filler", {{"Um,", 0, 0.2}, {"so", 0.3, 0.5}, {"we", 0.6, 0.8}}, 20,
                    {Caption{{"So we"}, 0.3, 1.4, {0.3, 0.6}}}},
        // A lower-case filler passes on no capital; the caption's start
        // gets one all the same, as every caption starting a sentence does.
        CaptionCase{"lower-case filler", {{"uh", 0, 0.2}, {"so", 0.3, 0.5}}, 20, {Caption{{"So"}, 0.3, 1.3, {0.3}}}},
        CaptionCase{"lower-case words in the middle stay so",
                    {{"I", 0, 0.2}, {"think", 0.3, 0.5}, {"uh", 0.6, 0.7}, {"so", 0.8, 0.9}}, 20,
                    {Caption{{"I think so"}, 0, 1.5, {0, 0.3, 0.8}}}},
        CaptionCase{"two fillers, the first capitalised",
                    {{"Er", 0, 0.1}, {"hmm", 0.2, 0.3}, {"yes", 0.4, 0.5}},
                    20,
                    {Caption{{"Yes"}, 0.4, 1.4, {0.4}}}},
        // A full stop ends a caption; it stays until the next one starts.
        CaptionCase{"sentence end", {{"Hi.", 0, 0.3}, {"there", 0.4, 0.6}}, 20,
                    {Caption{{"Hi."}, 0, 0.4, {0}}, Caption{{"There"}, 0.4, 1.4, {0.4}}}},
        // A pause of exactly 0.7 s keeps words together; a longer one splits.
        CaptionCase{"pause of 0.7 s", {{"a", 0, 1.0}, {"b", 1.7, 2.0}}, 20, {Caption{{"A b"}, 0, 2.6, {0, 1.7}}}},
        CaptionCase{"pause over 0.7 s", {{"a", 0, 1.0}, {"b", 1.75, 2.0}}, 20,
                    {Caption{{"A"}, 0, 1.6, {0}}, Caption{{"B"}, 1.75, 2.75, {1.75}}}},
        // A word longer than a line stands alone, on one long line.
        CaptionCase{"long word", {{"extraordinarily-long", 0, 3.0}}, 12,
                    {Caption{{"Extraordinarily-long"}, 0, 3.6, {0}}}},
        // 14 characters on lines of 12: the most even break.
        CaptionCase{"two lines", {{"aa", 0, .1}, {"bb", .2, .3}, {"cc", .4, .5}, {"dd", .6, .7}, {"ee", .8, .9}}, 12,
                    {Caption{{"Aa bb", "cc dd ee"}, 0, 1.5, {0, .2, .4, .6, .8}}}},
        // A break after a comma wins when less than 6 characters more uneven.
        CaptionCase{"two lines at a comma",
                    {{"aa", 0, .1}, {"bb", .2, .3}, {"cc,", .4, .5}, {"dd", .6, .7}, {"ee", .8, .9}},
                    12,
                    {Caption{{"Aa bb cc,", "dd ee"}, 0, 1.5, {0, .2, .4, .6, .8}}}},
        CaptionCase{"over six seconds", counted(), 32, evenCount()}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

TEST(Captions, linesPreferTheEarliestOfEqualBreaks)
{
    // Two breaks equally uneven: the earlier wins.
    EXPECT_EQ(Captions::lines({{"ab", 0, 0}, {"cd", 0, 0}, {"ef", 0, 0}}, 5),
              (std::vector<std::string>{"ab", "cd ef"}));
    EXPECT_FALSE(Captions::lines({{"abcdef", 0, 0}, {"ghijkl", 0, 0}}, 5));
    EXPECT_EQ(Captions::lines({{"abcdef", 0, 0}}, 3), std::vector<std::string>{"abcdef"});
}

TEST(Captions, showEveryWordThatIsNotAFillerAsItWasSaid)
{
    const Words said{{"oh", 0, 0.2}, {"shit,", 0.3, 0.5}, {"um", 0.6, 0.7}, {"fuck", 0.8, 1.0}};
    EXPECT_EQ(Captions::captions(said, 20),
              (std::vector<Caption>{Caption{{"Oh shit, fuck"}, 0, 1.6, {0, 0.3, 0.8}}}));
}

TEST(Captions, countLengthsInWhatAReaderSeesAsCharacters)
{
    struct Case {
        const char* text;
        std::size_t characters;
    };
    const Case cases[] = {
        {"caf\u00e9", 4},
        {"cafe\u0301", 4},                                 // a combining accent
        {"\u1100\u1161\u11a8", 1},                        // a Hangul syllable in jamo
        {"\U0001F1EB\U0001F1F7", 1},                       // a flag: two regional indicators
        {"\U0001F44D\U0001F3FD", 1},                       // a skin tone modifier
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1}, // a family joined by zero-width joiners
        {"\u2764\uFE0F", 1},                               // a variation selector
        {"a\r\nb", 3},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Captions::characterCount(c.text), c.characters) << c.text;

    // Two families and "ok" are five characters: one line of five.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    EXPECT_EQ(Captions::lines({{family + family, 0, 0}, {"ok", 0, 0}}, 5),
              std::vector<std::string>{family + family + " ok"});
}

struct CaptionProject : ::testing::Test {
    Project project{1920, 1080, 30};
    UUID media = UUID::random();

    void addClip(std::int64_t duration, std::optional<double> speed = {}, bool frozen = false)
    {
        Clip clip(UUID::random(), media, 0, duration);
        clip.speed = speed;
        if (frozen)
            clip.freezeFrame = true;
        project.clips.append(clip);
    }
};

TEST_F(CaptionProject, mapsMediaSecondsThroughSpeedAndStyleTheTitles)
{
    addClip(300, 2.0);
    const auto titles = Captions::addCaptions(project, {{"Hello", 4.0, 4.5}}, 0.0, std::size_t{0});
    ASSERT_EQ(titles.size(), 1u);
    const auto& title = titles[0];
    // 4 s of media at speed 2 is 60 frames into the clip; the caption lasts
    // max(4 + 1, 4.5 + 0.6) = 5.1 s of media → round(153 / 2) = 77.
    EXPECT_EQ(title.start, 60);
    EXPECT_EQ(title.duration, 77 - 60);
    EXPECT_EQ(title.string, "Hello");
    EXPECT_EQ(title.fontFamily, "Menlo");
    EXPECT_DOUBLE_EQ(title.fontSize, 0.05);
    EXPECT_EQ(title.backgroundColor, RGBAColor::black());
    EXPECT_EQ(title.lineBoxes, true);
    EXPECT_EQ(title.alignment, TextAlignment::left);
    EXPECT_EQ(title.wordTimes, std::vector<std::int64_t>{0});
    EXPECT_DOUBLE_EQ(title.centerY, 0.84);
    EXPECT_EQ(project.texts.size(), 1u);
}

TEST_F(CaptionProject, skipFrozenClipsWordsOutsideAndTallProjectsGetSmallerType)
{
    addClip(30, {}, true);
    EXPECT_TRUE(Captions::addCaptions(project, {{"Hello", 0.1, 0.5}}, 0.0, std::size_t{0}).empty());
    addClip(30);
    // The second clip covers frames 30…59: its source starts at media 0.
    EXPECT_TRUE(Captions::addCaptions(project, {{"late", 5.0, 5.5}}, 0.0, std::size_t{1}).empty());
    EXPECT_TRUE(project.texts.isEmpty());

    Project tall(1080, 1920, 30);
    tall.clips.append(Clip(UUID::random(), media, 0, 90));
    const auto titles = Captions::addCaptions(tall, {{"Hi", 0.0, 0.5}, {"again.", 0.6, 0.9}}, 0.0, std::size_t{0});
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_DOUBLE_EQ(titles[0].fontSize, 0.028125);
}

TEST_F(CaptionProject, captionsOverlappingInTimeGoOnFreeRows)
{
    addClip(300);
    UUID audio = UUID::random();
    AudioClip clip;
    clip.id = audio;
    clip.mediaID = media;
    clip.duration = 300;
    project.audioClips.append(clip);
    const auto first = Captions::addCaptions(project, {{"One", 0, 0.5}}, 0.0, std::size_t{0});
    const auto second = Captions::addCaptions(project, {{"Two", 0, 0.5}}, 0.0, audio);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(first[0].row, second[0].row);
}

} // namespace
} // namespace captionsTests
} // namespace ravelmoss
