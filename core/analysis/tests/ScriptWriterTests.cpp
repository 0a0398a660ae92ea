/*
 * Checks ScriptWriter from its text helpers up to whole requests. The first tests compare helpers
 * with exact strings and boxes: tidying a line, laying out cards and remarks, wording a sight,
 * measuring the instances in a mask. The later ones run write on a short tone file in a temporary
 * folder that also serves as the cache, so the files found there show what was stored. A sound has
 * no picture, so lines made for it are placeholders, and other lines must have been read from the
 * file that the request's key names.
 */
#include "core/analysis/LanguageModelWriting.h"
#include "core/analysis/ScriptWriter.h"

#include "core/media/DerivedMediaCache.h"

#include "AnalysisFixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace ravelmoss {
namespace scriptWriterTests {
namespace {

using testing::TemporaryFolder;

TEST(ScriptWriter, tidyKeepsTheFirstSentenceInFewCapitalWords)
{
    struct Case {
        std::string text;
        std::size_t words;
        std::string ending;
        std::string expected;
    };
    // A mark that ends the first sentence is kept, and the ending is added only where none is
    // left, as after five of eight words. The stop in "Done. 42" does not end the sentence, unlike
    // the one before "Then". Quotation marks and ellipses go, the apostrophe stays, and empty text
    // gives the bare ending.
    const Case cases[] = {
        {"One hound.", 5, ".", "ONE HOUND."},
        {"The floor is lava!", 7, ".", "THE FLOOR IS LAVA!"},
        {"one two three four five six seven eight", 5, ".", "ONE TWO THREE FOUR FIVE."},
        {"It waits. Then it strikes", 8, ".", "IT WAITS."},
        {"Who knows? Not me", 8, ".", "WHO KNOWS?"},
        {"Done. 42", 8, ".", "DONE. 42."},
        {"\u201CQuoted\u201D \"words\" don't vanish", 8, ".", "QUOTED WORDS DON'T VANISH."},
        {"wait\u2026 for it...", 8, ".", "WAIT FOR IT."},
        {"", 3, "\u2026", "\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptWriter::tidy(c.text, c.words, c.ending), c.expected) << c.text;
}

TEST(ScriptWriter, trailerCardsAndRemarks)
{
    EXPECT_EQ(ScriptWriter::trailerCards({"In a world, where stairs fight back", "One hound.", "The floor is lava!"}),
              (std::vector<std::string>{"IN A WORLD WHERE STAIRS FIGHT BACK\u2026", "ONE HOUND.", "THE FLOOR IS LAVA!"}));
    // An opening of these three words alone has a space before the ellipsis; the longer one above
    // has none.
    EXPECT_EQ(ScriptWriter::trailerCards({"in a world", "hero", "tag"})[0], "IN A WORLD \u2026");

    // A sight is its things, its scene words and its count of people, in that order.
    TransitionScript::Sight cat{{"cat"}, {}, 0};
    // This remark is turned down, and the result is then the whole set of built-in lines.
    EXPECT_EQ(ScriptWriter::remarkLines({"Not hostile."}, "CAT", TransitionKind::computerTerminal, cat, {}),
              TransitionScript::fallbackLines(TransitionKind::computerTerminal, cat, {}));
    EXPECT_EQ(ScriptWriter::remarkLines({"It does not blink"}, "CAT", TransitionKind::computerTerminal, cat, {}),
              (std::vector<std::string>{"SUBJECT: CAT", "LOCATION: UNKNOWN", "IT DOES NOT BLINK."}));
    TransitionScript::Sight beach{{"dog"}, {"beach"}, 0};
    EXPECT_EQ(ScriptWriter::terminalPrompt("DOG", beach), "Subject: dog. Location: beach.");
    // With no scene the prompt leaves the location out, while the terminal's lines say UNKNOWN.
    EXPECT_EQ(ScriptWriter::terminalPrompt("CAT", cat), "Subject: cat.");
    EXPECT_EQ(ScriptWriter::trailerPrompt(cat, {}),
              "First shot. In front: cat.\nSecond shot. No one thing stands out.");
}

TEST(ScriptWriter, sceneTextNamesPeopleThingsAndScene)
{
    EXPECT_EQ(ScriptWriter::sceneText({}), "No one thing stands out.");
    EXPECT_EQ(ScriptWriter::sceneText({{"ball"}, {"park", "grass"}, 2}),
              "In front: 2 people, ball. The scene: park, grass.");
    EXPECT_EQ(ScriptWriter::sceneText({{"cup", "phone"}, {}, 1}), "In front: a person, cup, phone.");
    EXPECT_EQ(ScriptWriter::sceneText({{}, {"sky"}, 0}), "No one thing stands out. The scene: sky.");
}

TEST(ScriptWriter, instanceBoxesLargestFirstWithTheOriginAtTheBottom)
{
    std::vector<std::uint8_t> mask(100 * 100, 0);
    for (int y = 10; y < 20; ++y)
        for (int x = 0; x < 10; ++x)
            mask[static_cast<std::size_t>(y * 100 + x)] = 3;
    mask[50 * 100 + 50] = 7;
    const auto boxes = ScriptWriter::instanceBoxes(mask.data(), 100, 100, 100);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NEAR(boxes[0].x, 0.0, 1e-12);
    // Instance 3 fills rows 10 to 19 from the top, so its lower edge is 20 / 100 of the way down;
    // counted from the bottom, y is 1 − 0.2 = 0.8.
    EXPECT_NEAR(boxes[0].y, 0.8, 1e-12);
    EXPECT_NEAR(boxes[0].width, 0.1, 1e-12);
    EXPECT_NEAR(boxes[0].height, 0.1, 1e-12);
    EXPECT_NEAR(boxes[1].width, 0.01, 1e-12);
    EXPECT_TRUE(ScriptWriter::instanceBoxes(nullptr, 10, 10, 10).empty());
}

TEST(ScriptWriter, scriptsWithoutTheirMediaOrAPictureArePlaceholdersNotKept)
{
    EXPECT_FALSE(LanguageModelWriting::isAvailable());
    TemporaryFolder folder;
    const auto media = testing::toneFile(folder, 16000, 0.5, 440, 0.2);
    ASSERT_TRUE(media);
    ScriptWriter::MediaTable table;
    table.set(media->id, media);

    // The second shot's id is not in the table, so there is no media to look at. A result that is
    // not lasting leaves the request open to another try once the media is loaded.
    const TransitionScript::Request missing{TransitionKind::trailerCard, {media->id, 0}, {UUID::random(), 0}};
    const auto unloaded = ScriptWriter::write(missing, table, folder.path);
    EXPECT_EQ(unloaded.value.lines, TransitionScript::placeholderLines(TransitionKind::trailerCard));
    EXPECT_FALSE(unloaded.lasting);

    // A sound file gives no picture: the placeholder lines, tried again
    // later rather than stored.
    const TransitionScript::Request request{TransitionKind::computerTerminal, {media->id, 0}, {media->id, 0.25}};
    const auto written = ScriptWriter::write(request, table, folder.path);
    EXPECT_EQ(written.value.lines, TransitionScript::placeholderLines(TransitionKind::computerTerminal));
    EXPECT_FALSE(written.lasting);
    const TransitionScript::Request nan{TransitionKind::computerTerminal, {media->id, std::nan("")}, {media->id, 0}};
    EXPECT_FALSE(ScriptWriter::write(nan, table, folder.path).lasting);
    // The folder holds both the tone and the cache, so a stored script would be a second entry.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), std::filesystem::directory_iterator()), 1)
        << "nothing but the sound file";
}

TEST(ScriptWriter, aStoredScriptIsReadBackAndADamagedOneIsWrittenAnew)
{
    TemporaryFolder folder;
    const auto media = testing::toneFile(folder, 16000, 0.5, 440, 0.2);
    ASSERT_TRUE(media);
    ScriptWriter::MediaTable table;
    table.set(media->id, media);
    const TransitionScript::Request request{TransitionKind::trailerCard, {media->id, 0.0}, {media->id, 0.25}};
    // The file the request's key names: both shots are of one media file.
    const std::string mediaKey = ReversedMedia::cacheURL(media->url, false, folder.path).stem().string();
    const auto file = ScriptWriter::cacheURL(ScriptWriter::scriptKey(request, mediaKey, mediaKey), folder.path);
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before write reads it. Opening also empties the file, so each plant replaces the last.
    const auto plant = [&file](const std::string& text) { std::ofstream(file) << text; };
    const auto contents = [&file] {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    // Lines no writer would make from a sound file (it gives the placeholder):
    // they can only have come from the file. The spacing is not the
    // encoder's, so a hit that wrote the file again would show.
    const std::string planted = "{ \"lines\" : [\n  \"A PLANTED LINE\",\n  \"AND ANOTHER\"\n] }\n";
    plant(planted);
    const auto hit = ScriptWriter::write(request, table, folder.path);
    EXPECT_EQ(hit.value.lines, (std::vector<std::string>{"A PLANTED LINE", "AND ANOTHER"}));
    EXPECT_TRUE(hit.lasting);
    EXPECT_EQ(contents(), planted) << "a hit writes nothing";

    // Another request of the same shots has its own file: the planted lines
    // are not its.
    TransitionScript::Request other = request;
    // Both times are part of the key, so 0.5 in place of 0.25 names another file.
    other.to.seconds = 0.5;
    EXPECT_EQ(ScriptWriter::write(other, table, folder.path).value.lines,
              TransitionScript::placeholder(TransitionKind::trailerCard).lines);

    // A file that is not a script is passed over and the lines written anew.
    for (const std::string damaged : {"not json", R"({"lines":"A LINE"})", R"({"lines":[1,2]})"}) {
        // The three cases fail at different depths: no JSON at all, a string in place of the list,
        // and a list of numbers in place of strings.
        plant(damaged);
        EXPECT_EQ(ScriptWriter::write(request, table, folder.path).value.lines,
                  TransitionScript::placeholder(TransitionKind::trailerCard).lines)
            << damaged;
    }
}

TEST(ScriptWriter, cacheNamesAre32HexadecimalDigitsOfTheKey)
{
    const auto name = ScriptWriter::cacheURL("computerTerminal|K1|12.5|K2|0.0", "/x").filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9a-f]{32}\\.json"))) << name;
    const TransitionScript::Request a{TransitionKind::computerTerminal, {UUID::random(), 12.5}, {UUID::random(), 0}};
    auto b = a;
    b.from.seconds = 12.0;
    // The ids are random yet the key is fixed, because it is built from the media keys passed in.
    // Whole seconds keep their decimal, as in 0.0.
    EXPECT_EQ(ScriptWriter::scriptKey(a, "K1", "K2"), "computerTerminal|K1|12.5|K2|0.0");
    EXPECT_NE(ScriptWriter::scriptKey(a, "K1", "K2"), ScriptWriter::scriptKey(b, "K1", "K2"));
    const HeardSound::Request heard{{{UUID::random(), {1.5, 4.0}, 0.0, 1.0}}, 2.5, false};
    // Without words the language is left out of the key, so one stored result serves every
    // language; with words, below, it is included.
    EXPECT_EQ(ScriptWriter::heardKey(heard, {"K"}, "en-US"), "voiceprint|K|1.5...4.0|0.0|1.0|2.5|no words");
    auto words = heard;
    words.wantsWords = true;
    EXPECT_EQ(ScriptWriter::heardKey(words, {"-"}, "en-US"), "voiceprint|-|1.5...4.0|0.0|1.0|2.5|en-US|words v2");
}

} // namespace
} // namespace scriptWriterTests
} // namespace ravelmoss
