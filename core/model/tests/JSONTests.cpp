#include "core/model/JSON.h"
#include "core/model/Project.h"

#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace ravelmoss {
namespace jSONTests {
namespace {

using nlohmann::json;
using fixtures::fullProject;

template <typename T>
void expectRoundTrip(const T& value, const char* name)
{
    const auto text = encodeJSON(value);
    ASSERT_TRUE(text.ok()) << name << ": " << text.error().description();
    const auto back = decodeJSON<T>(*text);
    ASSERT_TRUE(back.ok()) << name << ": " << back.error().description();
    EXPECT_TRUE(*back == value) << name << "\n" << *text;
    // Writing what was read gives the same text: nothing is added or lost.
    EXPECT_EQ(encodeJSON(*back).value(), *text) << name;
}

TEST(JSON, EveryValueTypeRoundTrips)
{
    const Project project = fullProject();
    expectRoundTrip(project, "Project");
    expectRoundTrip(Project(1920, 1080, 30), "empty Project");
    expectRoundTrip(project.media[0], "MediaItem");
    expectRoundTrip(project.media[1], "MediaItem without optionals");
    expectRoundTrip(project.clips[0], "Clip");
    expectRoundTrip(project.clips[1], "Clip with every optional");
    expectRoundTrip(project.audioClips[0], "AudioClip");
    expectRoundTrip(project.audioClips[1], "AudioClip with every optional");
    expectRoundTrip(project.overlays[0], "OverlayClip with every optional");
    expectRoundTrip(project.overlays[1], "OverlayClip");
    expectRoundTrip(*project.overlays[0].move, "OverlayMove");
    expectRoundTrip(*project.overlays[0].border, "OverlayBorder");
    expectRoundTrip(project.overlays[0].frame, "OverlayFrame");
    expectRoundTrip(*project.clips[1].cropMove, "CropMove");
    expectRoundTrip(*project.clips[1].crop, "CropRect");
    expectRoundTrip(*project.audioClips[1].connection, "ClipConnection");
    expectRoundTrip(RGBAColor{0.1, 1.0 / 3.0, 5e-324, 0.5}, "RGBAColor");
    expectRoundTrip(project.texts[0], "TextOverlay");
    expectRoundTrip(project.effects[0], "EffectLayer");
    // Doubles come back bit for bit, whatever their digits.
    MediaItem awkward = project.media[0];
    awkward.duration = 0.1 + 0.2;
    awkward.bookmark = std::vector<std::uint8_t>{};
    expectRoundTrip(awkward, "MediaItem with an awkward double and empty bytes");
    for (std::size_t n = 0; n < 6; ++n) {
        MediaItem item = project.media[0];
        item.bookmark = std::vector<std::uint8_t>(n, 0xA5);
        expectRoundTrip(item, "Base64 of every padding");
    }
}

TEST(JSON, WritesSortedIndentedMembersAndLeavesAbsentOptionalsOut)
{
    const std::string text = encodeJSON(Project(1920, 1080, 30)).value();
    EXPECT_EQ(text, R"({
  "audioClips": [],
  "backgroundColor": {
    "a": 1.0,
    "b": 0.0,
    "g": 0.0,
    "r": 0.0
  },
  "clips": [],
  "dynamicRange": "sdr",
  "effects": [],
  "frameRate": 30,
  "height": 1080,
  "media": [],
  "overlays": [],
  "texts": [],
  "version": 1,
  "width": 1920
})");
    const json clip = json::parse(encodeJSON(Clip(fixtures::id(1), fixtures::id(2), 0, 10)).value());
    EXPECT_EQ(clip.size(), 7u);
    EXPECT_EQ(clip["id"], "00000000-0000-0000-0000-000000000001");
    Clip fast(fixtures::id(1), fixtures::id(2), 0, 10);
    fast.speed = 2;
    fast.reversed = false;
    const json fastJSON = json::parse(encodeJSON(fast).value());
    EXPECT_EQ(fastJSON.size(), 9u);
    EXPECT_EQ(fastJSON["reversed"], false);
}

// A valid project document in which a test changes one value.
json validDocument()
{
    return json::parse(encodeJSON(fullProject()).value());
}

TEST(JSON, RejectsEveryBadInputAtItsPath)
{
    struct Case {
        const char* pointer; // where to put the value; "" removes nothing
        json value;
        bool remove;
        const char* path;
        const char* message;
    };
    const std::string bigger = "9223372036854775808";
    const Case cases[] = {
        {"/clips/1/duration", 2.5, false, "clips[1].duration", "whole number"},
        {"/clips/1/duration", json::parse(bigger), false, "clips[1].duration", "64-bit range"},
        {"/clips/1/duration", 1e19, false, "clips[1].duration", "64-bit range"},
        {"/clips/1/duration", -9.3e18, false, "clips[1].duration", "64-bit range"},
        {"/clips/1/duration", "12", false, "clips[1].duration", "integer"},
        {"/clips/1/duration", true, false, "clips[1].duration", "integer"},
        {"/clips/1/muted", 1, false, "clips[1].muted", "true or false"},
        {"/clips/1/reversed", "true", false, "clips[1].reversed", "true or false"},
        {"/audioClips/0/muted", 0, false, "audioClips[0].muted", "true or false"},
        {"/clips/1/speed", "fast", false, "clips[1].speed", "number"},
        {"/clips/1/speed", true, false, "clips[1].speed", "number"},
        {"/media/0/id", "{00000000-0000-0000-0000-000000000001}", false, "media[0].id", "identifier"},
        {"/media/0/id", "00000000-0000-0000-0000-00000000001", false, "media[0].id", "identifier"},
        {"/media/0/id", "000000000000000000000000000000000001", false, "media[0].id", "identifier"},
        {"/audioClips/1/connection/clipID", 7, false, "audioClips[1].connection.clipID", "string"},
        {"/media/0/bookmark", "AAEC+vv/Bw", false, "media[0].bookmark", "Base64"},
        {"/media/0/bookmark", "AAEC+vv/Bw=", false, "media[0].bookmark", "Base64"},
        {"/media/0/bookmark", "AA=C+vv/Bw==", false, "media[0].bookmark", "Base64"},
        {"/media/0/bookmark", "AAEC-vv_Bw==", false, "media[0].bookmark", "Base64"},
        {"/media/0/bookmark", "AAEC+vv/Bw===", false, "media[0].bookmark", "Base64"},
        {"/media/0/kind", "Video", false, "media[0].kind", "unknown value \"Video\""},
        {"/clips/0/fit", "FIT", false, "clips[0].fit", "unknown value"},
        {"/audioClips/0/role", "speech", false, "audioClips[0].role", "unknown value"},
        {"/overlays/0/move/easing", "ease-in", false, "overlays[0].move.easing", "unknown value"},
        {"/dynamicRange", "HDR", false, "dynamicRange", "unknown value"},
        {"/dynamicRange", nullptr, true, "dynamicRange", "missing required member"},
        {"/version", nullptr, true, "version", "missing required member"},
        {"/texts", nullptr, true, "texts", "missing required member"},
        {"/media/1/hasAudio", nullptr, true, "media[1].hasAudio", "missing required member"},
        {"/overlays/0/volume", nullptr, true, "overlays[0].volume", "missing required member"},
        {"/audioClips/1/connection/offset", nullptr, true, "audioClips[1].connection.offset", "missing"},
        {"/clips/1/cropMove/end/height", nullptr, true, "clips[1].cropMove.end.height", "missing"},
        {"/clips/0/volume", nullptr, false, "clips[0].volume", "null"},
        {"/backgroundColor", json::array({0, 0, 0, 1}), false, "backgroundColor", "object"},
        {"/clips", json::object(), false, "clips", "array"},
        {"/clips/0", 5, false, "clips[0]", "object"},
    };
    for (const Case& c : cases) {
        json document = validDocument();
        const json::json_pointer pointer(c.pointer);
        if (c.remove)
            document[pointer.parent_pointer()].erase(pointer.back());
        else
            document[pointer] = c.value;
        const auto result = decodeProject(document.dump());
        ASSERT_FALSE(result.ok()) << c.pointer << " = " << c.value.dump();
        EXPECT_EQ(result.error().path, c.path) << c.pointer;
        EXPECT_NE(result.error().message.find(c.message), std::string::npos)
            << c.pointer << ": " << result.error().message;
    }
}

TEST(JSON, AcceptsWhatTheFileFormatAllows)
{
    json document = validDocument();
    document["clips"][1]["duration"] = 60.0;          // a whole number written with a fraction
    document["clips"][1]["sourceStart"] = json::parse("1.5e1");
    document["media"][0]["id"] = "00000000-0000-0000-0000-00000000000a";
    document["media"][1]["bookmark"] = nullptr;       // optional null reads as absent
    document["audioClips"][0]["duck"] = nullptr;
    document["clips"][0]["speed"] = nullptr;
    document["unknownMember"] = {{"anything", 1}};    // unknown members are ignored
    document["clips"][0]["legacyKey"] = 1;
    document["version"] = 0;
    document["width"] = json::parse("-9223372036854775808");
    document["height"] = 9223372036854775807LL;
    const auto result = decodeProject(document.dump());
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result->clips[1].duration, 60);
    EXPECT_EQ(result->clips[1].sourceStart, 15);
    EXPECT_EQ(result->media[0].id, fixtures::id(10));
    EXPECT_FALSE(result->media[1].bookmark);
    EXPECT_FALSE(result->audioClips[0].duck);
    EXPECT_EQ(result->version, 0);
    EXPECT_EQ(result->width, std::numeric_limits<std::int64_t>::min());
    const json written = json::parse(encodeProject(*result).value());
    EXPECT_FALSE(written.contains("unknownMember"));
    EXPECT_FALSE(written["clips"][0].contains("legacyKey"));
    EXPECT_FALSE(written["clips"][0].contains("speed"));
    EXPECT_EQ(written["version"], 0);
    EXPECT_EQ(written["media"][0]["id"], "00000000-0000-0000-0000-00000000000A");
}

TEST(JSON, RefusesToWriteWhatCannotBeReadBack)
{
    struct Case {
        void (*spoil)(Project&);
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {[](Project& p) { p.backgroundColor.g = std::nan(""); }, "backgroundColor.g", "not finite"},
        {[](Project& p) { p.clips.editAt(1).speed = INFINITY; }, "clips[1].speed", "not finite"},
        {[](Project& p) { p.overlays.editAt(0).move->end.width = -INFINITY; }, "overlays[0].move.end.width", "not finite"},
        {[](Project& p) { p.media.editAt(1).duration = std::nan(""); }, "media[1].duration", "not finite"},
    };
    for (const Case& c : cases) {
        Project project = fullProject();
        c.spoil(project);
        const auto result = encodeProject(project);
        ASSERT_FALSE(result.ok()) << c.path;
        EXPECT_EQ(result.error().path, c.path);
        EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    }
    Project unicode = fullProject();
    unicode.media.editAt(0).displayName = "Été à Zürich 🎬.mov";
    expectRoundTrip(unicode, "Unicode text");
}

TEST(JSON, MediaPathsThatAreNotUTF8AreKeptWhole)
{
    // A Latin-1 "é", a lone 0xFF and a UTF-16 surrogate written as UTF-8:
    // names a Linux file system holds but JSON strings can't.
    const std::string bytes = "/media/Caf\xe9/\xff-\xed\xa0\x80.mov";
    Project project = fullProject();
    project.media.editAt(0).path = bytes;
    project.media.editAt(0).displayName = "\xff-\xed\xa0\x80.mov";
    const auto text = encodeProject(project);
    ASSERT_TRUE(text.ok()) << text.error().description();
    const json written = json::parse(*text);
    EXPECT_EQ(written["media"][0]["path"], "/media/Caf\uFFFD/\uFFFD-\uFFFD\uFFFD\uFFFD.mov");
    EXPECT_EQ(written["media"][0]["displayName"], "\uFFFD-\uFFFD\uFFFD\uFFFD.mov");
    EXPECT_FALSE(written["media"][1].contains("pathBytes"));

    const auto back = decodeProject(*text);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(back->media[0].path, bytes);
    EXPECT_EQ(back->media[0].displayName, "\uFFFD-\uFFFD\uFFFD\uFFFD.mov");
    EXPECT_EQ(back->media[1], project.media[1]);
    EXPECT_EQ(encodeProject(*back).value(), *text);

    // Paths in UTF-8 are written as they always were.
    EXPECT_EQ(encodeProject(fullProject()).value().find("pathBytes"), std::string::npos);

    json spoiled = written;
    spoiled["media"][0]["pathBytes"] = "AGE="; // "\0a"
    EXPECT_EQ(decodeProject(spoiled.dump()).error().path, "media[0].pathBytes");
    spoiled["media"][0]["pathBytes"] = "not base64";
    EXPECT_EQ(decodeProject(spoiled.dump()).error().path, "media[0].pathBytes");
}

TEST(JSON, DamagedDocumentsFailWithoutCrashing)
{
    const std::string text = encodeProject(fullProject()).value();
    for (std::size_t cut : {std::size_t(0), std::size_t(1), text.size() / 3, text.size() - 1}) {
        const auto result = decodeProject(text.substr(0, cut));
        EXPECT_FALSE(result.ok()) << cut;
    }
    EXPECT_FALSE(decodeProject("[]").ok());
    EXPECT_FALSE(decodeProject("{\"version\": 1} trailing").ok());
    EXPECT_FALSE(decodeProject("\"\xff\"").ok());
}

// True when `text` is well-formed UTF-8 without anything that acts on the
// text around it: C0 and C1 controls, DEL, the line and paragraph
// separators, and the bidirectional marks, embeddings, overrides and
// isolates. What a message box can show as it stands.
bool isShowable(const std::string& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    const char* acting[] = {
        "\u0080", "\u0085", "\u009B", "\u009F", "\u061C", "\u200E", "\u200F", "\u2028", "\u2029",
        "\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066", "\u2067", "\u2068", "\u2069",
    };
    for (const char* character : acting)
        if (text.find(character) != std::string::npos)
            return false;
    // Round-tripping through the library's own UTF-8 check.
    try {
        (void)json(text).dump();
    } catch (const json::exception&) {
        return false;
    }
    return true;
}

TEST(JSON, DamagedDocumentsAreDescribedInPlainWords)
{
    const std::string valid = encodeProject(fullProject()).value();
    const std::size_t idAt = valid.find("\"id\": \"") + 7;
    std::string badUTF8 = valid;
    badUTF8.replace(idAt, 3, "\xff\xfe\x01");
    std::string longKind = json::parse(valid).dump();
    const std::string firstKind = "\"kind\":\"";
    // 63 ASCII letters then a three-byte character: a cut at 64 bytes would
    // split it.
    longKind.replace(longKind.find(firstKind) + firstKind.size(), 0,
                     std::string(63, 'x') + "\u20AC\\n<b>bold</b>");
    struct Case {
        const char* name;
        std::string text;
        const char* expected; // part of the message
    };
    const Case cases[] = {
        {"bad UTF-8 inside a string", badUTF8, "column"},
        {"cut short", valid.substr(0, valid.size() / 2), "line "},
        {"a stray byte on line 2", "{\n  \"version\": 1,\x80\n}", "line 2, column 16"},
        {"wrong type", "{\"version\": \"one\"}", "expected an integer"},
        {"not an object", "[1, 2]", "expected an object"},
        {"unknown kind, long and with a line break", longKind, "unknown value"},
        {"empty", "", "line 1, column 1"},
    };
    for (const Case& c : cases) {
        const auto result = decodeProject(c.text);
        ASSERT_FALSE(result.ok()) << c.name;
        const std::string said = result.error().description();
        EXPECT_NE(said.find(c.expected), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.find("json.exception"), std::string::npos) << c.name << ": " << said;
        EXPECT_EQ(said.find("last read"), std::string::npos) << c.name << ": " << said;
        EXPECT_TRUE(isShowable(said)) << c.name << ": " << said;
        EXPECT_LT(said.size(), 140u) << c.name << ": " << said;
    }
    // The parser's own account is kept for the log.
    EXPECT_NE(decodeProject(badUTF8).error().log.find("parse_error"), std::string::npos);
}

TEST(JSON, TextFromTheFileShowsAsWhatItIsInMessages)
{
    // Each case puts a text from the file where a message quotes it: as a
    // key of an effect's parameters (holding a string where a number
    // belongs), or as a media kind no kind matches.
    struct Case {
        const char* name;
        bool key;
        std::string text;
        std::string shown; // part of the message
    };
    const std::string tooLong(300, 'k');
    std::string accents;
    for (int i = 0; i < 300; ++i)
        accents += "\u00E9";
    const Case cases[] = {
        {"terminal escape and line break in a key", true, "in\ntensity\a\x1B[31m",
         "parameters.in\\ntensity\\u0007\\u001B[31m: expected a number"},
        {"C1 control in a value", false, "a\u0085b", "\"a\\u0085b\""},
        {"line and paragraph separators", false, "a\u2028b\u2029c", "\"a\\u2028b\\u2029c\""},
        {"right-to-left override", false, "abc\u202Edef", "\"abc\\u202Edef\""},
        {"embeddings, isolates and marks", false, "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F",
         "\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F"},
        {"override in a key", true, "x\u202Ey", "parameters.x\\u202Ey: "},
        {"300-letter key", true, tooLong, "parameters.kkkk"},
        {"300 two-byte letters", false, accents, "\u00E9\u00E9\u2026\""},
        // An escape that no longer fits is left out whole, never half shown.
        {"override where the value is cut", false, std::string(62, 'x') + "\u202Etail", "xx\u2026\""},
    };
    for (const Case& c : cases) {
        json document = validDocument();
        if (c.key)
            document["effects"][0]["effect"]["parameters"][c.text] = "loud";
        else
            document["media"][0]["kind"] = c.text;
        const auto result = decodeProject(document.dump());
        ASSERT_FALSE(result.ok()) << c.name;
        const std::string said = result.error().description();
        EXPECT_NE(said.find(c.shown), std::string::npos) << c.name << ": " << said;
        EXPECT_TRUE(isShowable(said)) << c.name << ": " << said;
        // Characters, not bytes: each UTF-8 byte but a continuation begins one.
        const auto characters =
            std::count_if(said.begin(), said.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; });
        EXPECT_LT(characters, 140) << c.name << ": " << said;
    }

    // A number too large for a double is out of range, and said to be.
    std::string huge = validDocument().dump();
    huge.replace(huge.find("\"speed\":") + 8, 0, "1e400, \"was\": ");
    const auto outOfRange = decodeProject(huge);
    ASSERT_FALSE(outOfRange.ok());
    EXPECT_NE(outOfRange.error().message.find("number out of range"), std::string::npos)
        << outOfRange.error().description();
    EXPECT_NE(outOfRange.error().message.find("line 1, column "), std::string::npos)
        << outOfRange.error().description();
}

TEST(JSON, DocumentsNoProjectComesNearAreRefusedWhileParsing)
{
    // Nesting in a member nobody reads still counts: the tree is built
    // before members are looked at.
    const std::string text = encodeProject(fullProject()).value();
    const auto nestedIn = [&](std::size_t depth) {
        return text.substr(0, text.rfind('}')) + ",\n  \"zz\": " + std::string(depth, '[')
            + std::string(depth, ']') + "\n}";
    };
    // The project itself sits one level down, so 63 more levels fit.
    const auto fits = decodeProject(nestedIn(JSONLimits::deepestNesting - 1));
    EXPECT_TRUE(fits.ok()) << fits.error().description();
    for (std::size_t depth : {std::size_t(JSONLimits::deepestNesting), std::size_t(10'000'000)}) {
        const auto deep = decodeProject(nestedIn(depth));
        ASSERT_FALSE(deep.ok()) << depth;
        EXPECT_NE(deep.error().message.find("nested more than 64 levels"), std::string::npos)
            << deep.error().message;
    }

    // An array of zeros one value past the bound (the array itself is one).
    std::string zeros = "[0";
    zeros.reserve(2 * JSONLimits::mostValues + 2);
    for (std::size_t i = 1; i < JSONLimits::mostValues; ++i)
        zeros += ",0";
    const auto many = decodeJSON<std::vector<std::int64_t>>(zeros + "]");
    ASSERT_FALSE(many.ok());
    EXPECT_NE(many.error().message.find("more than 1000000 values"), std::string::npos) << many.error().message;
    zeros.resize(zeros.size() - 2);
    const auto most = decodeJSON<std::vector<std::int64_t>>(zeros + "]");
    ASSERT_TRUE(most.ok()) << most.error().description();
    EXPECT_EQ(most->size(), JSONLimits::mostValues - 1);

    // Text past the size bound is refused before it is parsed: this one is
    // not even JSON, so only the size can be what refused it.
    const std::string huge(JSONLimits::largestDocument + 1, '\0');
    const auto large = decodeProject(huge);
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(large.error().message, "the file is larger than 64 MB");
}
// Reading time follows the size of the file, whatever its shape: four
// times the objects in one array take about four times as long, where a
// parser that went over the array again at each object's end took sixteen.
TEST(JSON, ManyObjectsInOneArrayAreReadInLinearTime)
{
    const std::string text = encodeProject(fullProject()).value();
    // The same count of values in one member, as empty objects or as
    // numbers: a number ends no container, so it is the linear baseline an
    // object's end must not fall far behind. Both documents take the same
    // room, so the machine's caches treat them alike.
    const auto withValues = [&](std::size_t count, const std::string& value) {
        std::string values = text.substr(0, text.rfind('}')) + ",\n  \"zz\": [" + value;
        values.reserve(values.size() + (value.size() + 1) * count + 8);
        for (std::size_t i = 1; i < count; ++i)
            values += "," + value;
        return values + "]\n}";
    };
    // The processor time of this thread, not the wall clock: on a shared
    // machine the time the thread spends waiting for a core is not reading.
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const auto seconds = [&](const std::string& document) {
        const double start = threadSeconds();
        const auto read = decodeProject(document);
        const double took = threadSeconds() - start;
        EXPECT_TRUE(read.ok()) << read.error().description();
        return took;
    };
    const std::string objects = withValues(200'000, "{}");
    const std::string numbers = withValues(200'000, "10");
    // Other work on the machine may still slow any one measurement, so each
    // takes its best of two, and a ratio over the bound is measured again
    // before it fails. Reading objects costs an allocation each; rescanning
    // the array at each object's end costs thousands of times more.
    double ratio = 0, objectSeconds = 0, numberSeconds = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        numberSeconds = std::min(seconds(numbers), seconds(numbers));
        objectSeconds = std::min(seconds(objects), seconds(objects));
        ratio = objectSeconds / numberSeconds;
        if (ratio < 10)
            break;
    }
    EXPECT_LT(ratio, 10) << "200,000 empty objects took " << objectSeconds << " s, as many numbers " << numberSeconds
                         << " s";
}

} // namespace jSONTests

TEST(JSON, ProjectOfTenThousandClipsRoundTrips)
{
    Project project = fullProject();
    std::vector<Clip>& clips = project.clips.edit();
    for (int i = 0; i < 10000; ++i) {
        Clip clip(UUID::random(), project.media[i % 2].id, i % 90, 30 + i % 60);
        if (i % 3 == 0)
            clip.speed = 0.25 * (i % 11);
        if (i % 5 == 0)
            clip.crop = CropRect{0.1, 0.1, 0.8, 0.8};
        clips.push_back(clip);
    }
    const auto text = encodeProject(project);
    ASSERT_TRUE(text.ok());
    const auto back = decodeProject(*text);
    ASSERT_TRUE(back.ok()) << back.error().description();
    EXPECT_EQ(back->clips.size(), 10002u);
    EXPECT_TRUE(*back == project);
}

TEST(CowList, SharesStorageUntilWrittenAndComparesByValue)
{
    CowList<int> a{1, 2, 3};
    CowList<int> b = a;
    EXPECT_TRUE(a.sharesStorageWith(b));
    b.editAt(1) = 20;
    EXPECT_FALSE(a.sharesStorageWith(b));
    EXPECT_EQ(a[1], 2);
    EXPECT_EQ(b[1], 20);
    EXPECT_NE(a, b);
    b.editAt(1) = 2;
    EXPECT_EQ(a, b);
    CowList<int> empty;
    EXPECT_EQ(empty, CowList<int>(std::vector<int>{}));
    empty.append(4);
    empty.insert(0, 3);
    EXPECT_EQ(empty, (CowList<int>{3, 4}));
    empty.remove(0);
    EXPECT_EQ(empty, CowList<int>{4});

    const Project project = fullProject();
    Project copy = project;
    EXPECT_TRUE(copy.clips.sharesStorageWith(project.clips));
    copy.clips.editAt(0).duration += 1;
    EXPECT_TRUE(copy.media.sharesStorageWith(project.media));
    EXPECT_EQ(project.clips[0].duration, 90);
    EXPECT_FALSE(copy == project);
}

} // namespace
} // namespace ravelmoss
