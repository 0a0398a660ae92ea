// Shot description: the picture of a shot, what it shows, and the lines a
// transition gets from it. The reduction to a sight runs on scripted vision
// answers; the pictures are stills and tiny movies made here, and a figure
// drawn with a face that this system's detectors can find.

#include "core/analysis/ScriptWriter.h"
#include "core/analysis/ShotVision.h"

#include "AnalysisFixtures.h"
#include "platform/av/tests/Fixtures.h"
#include "platform/vision/VisionModels.h"
#include "platform/vision/testing/DrawnPerson.h"
#include "platform/vision/testing/ScriptedVision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

namespace ravelmoss {
namespace shotDescriptionTests {
namespace {

using testing::TemporaryFolder;
using vision::ImageLabel;
using vision::testing::ScriptedObjectDetector;

// Answers the whole-picture analysis from a script and names regions with a
// function; remembers the regions it was asked to name.
class ScriptedShotVision final : public ShotVision {
public:
    std::optional<Analysis> analysis;
    std::function<std::optional<std::string>(const Rect&)> namer = [](const Rect&) { return std::nullopt; };

    std::optional<Analysis> analyse(const image::PixelBuffer&) const override { return analysis; }
    std::optional<std::string> name(const image::PixelBuffer&, const Rect& region) const override
    {
        std::lock_guard guard(lock_);
        asked_.push_back(region);
        return namer(region);
    }
    std::vector<Rect> asked() const
    {
        std::lock_guard guard(lock_);
        return asked_;
    }

private:
    mutable std::mutex lock_;
    mutable std::vector<Rect> asked_;
};

image::PixelBuffer blankPicture(int width = 100, int height = 100)
{
    auto p = image::PixelBuffer::allocate(width, height, image::PixelFormat::bgra8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p.row(0, y) + 4 * x;
            px[0] = 225, px[1] = 215, px[2] = 205, px[3] = 255;
        }
    return p;
}

// A 100 × 100 instance mask of rectangles [x0, x1) × [y0, y1), rows from the top.
vision::InstanceMask mask(const std::vector<ScriptedObjectDetector::Box>& boxes)
{
    return ScriptedObjectDetector::instances(100, 100, boxes);
}

bool near(const Rect& a, const Rect& b)
{
    return std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && std::abs(a.width - b.width) < 1e-9 &&
           std::abs(a.height - b.height) < 1e-9;
}

TEST(ShotDescription, CountsConfidentPeopleOnly)
{
    ScriptedShotVision vision;
    vision.analysis = ShotVision::Analysis{{}, {{{0, 0, 0.2, 0.2}, 0.5}, {{0.3, 0, 0.2, 0.2}, 0.51}, {{0.6, 0, 0.2, 0.2}, 0.9}}, {}};
    EXPECT_EQ(ScriptWriter::describe(blankPicture(), vision), (TransitionScript::Sight{{}, {}, 2}));

    vision.analysis.reset(); // the analysis failed
    EXPECT_EQ(ScriptWriter::describe(blankPicture(), vision), TransitionScript::Sight{});
}

TEST(ShotDescription, SceneWordsAreTheThreeMostConfidentSpecificLabels)
{
    const std::vector<ImageLabel> labels = {
        {"sky", 0.99, true},        {"water_body", 0.98, true}, {"adult", 0.97, true},
        {"child", 0.96, true},      {"forest", 0.95, false},    {"dusk", 0.25, true},
        {"harbor", 0.5, true},      {"sunset", 0.8, true},      {"sandy_beach", 0.9, true},
        {"city_street", 0.6, true}, {"boardwalk", 0.6, true},
    };
    struct Case {
        const char* what;
        std::optional<std::string> thing; // what the one instance is named
        std::vector<std::string> things, scene;
    } cases[] = {
        {"no things", std::nullopt, {}, {"sandy beach", "sunset", "city street"}},
        {"a word equal to a thing goes before the three are counted", "SUNSET", {"sunset"},
         {"sandy beach", "city street", "boardwalk"}},
    };
    for (const auto& c : cases) {
        ScriptedShotVision vision;
        vision.analysis = ShotVision::Analysis{labels, {}, mask({{1, 10, 10, 60, 60}})};
        vision.namer = [&](const Rect&) { return c.thing; };
        const auto sight = ScriptWriter::describe(blankPicture(), vision);
        EXPECT_EQ(sight.things, c.things) << c.what;
        EXPECT_EQ(sight.scene, c.scene) << c.what;
    }
}

TEST(ShotDescription, ThingsAreTheTwoLargestInstancesThatAreNotPeople)
{
    // Instances, largest first: 1 (60 × 60 at the top left), 2 (40 × 40 at
    // the bottom right), 3 (20 × 20), each named after its label.
    const auto instances = mask({{1, 0, 0, 60, 60}, {2, 60, 60, 100, 100}, {3, 70, 0, 90, 20}});
    const Rect first{0, 0.4, 0.6, 0.6}, second{0.6, 0, 0.4, 0.4};
    const auto nameOf = [&](const Rect& region) -> std::optional<std::string> {
        if (near(region, first))
            return "Tennis Ball";
        if (near(region, second))
            return "DOG";
        return "KITE";
    };
    struct Case {
        const char* what;
        std::vector<ShotVision::Human> humans;
        std::vector<std::string> things;
        std::size_t asked;
    } cases[] = {
        {"both named, the third never looked at", {}, {"tennis ball", "dog"}, 2},
        // A person box of 0.3 × 0.5, 60 % of it inside the first instance.
        {"a person covering the first", {{{0.42, 0.4, 0.3, 0.5}, 0.9}}, {"dog"}, 1},
        {"a person dropped for its confidence never hides a thing", {{{0.42, 0.4, 0.3, 0.5}, 0.5}},
         {"tennis ball", "dog"}, 2},
        // 0.1 × 0.5 inside the first and 0.1 × 0.4 inside the second, each
        // less than half of the person's 0.2 × 0.9.
        {"a person across both", {{{0.5, 0, 0.2, 0.9}, 0.9}}, {"tennis ball", "dog"}, 2},
    };
    for (const auto& c : cases) {
        ScriptedShotVision vision;
        vision.analysis = ShotVision::Analysis{{}, c.humans, instances};
        vision.namer = nameOf;
        EXPECT_EQ(ScriptWriter::describe(blankPicture(), vision).things, c.things) << c.what;
        EXPECT_EQ(vision.asked().size(), c.asked) << c.what;
    }

    // Two instances with one name give one thing; a region nobody can name
    // adds nothing.
    ScriptedShotVision same;
    same.analysis = ShotVision::Analysis{{}, {}, instances};
    same.namer = [](const Rect&) { return "CAT"; };
    EXPECT_EQ(ScriptWriter::describe(blankPicture(), same).things, (std::vector<std::string>{"cat"}));
    ScriptedShotVision unnamed;
    unnamed.analysis = ShotVision::Analysis{{}, {}, instances};
    EXPECT_TRUE(ScriptWriter::describe(blankPicture(), unnamed).things.empty());
}

TEST(ShotDescription, TheDetectorsAnswersBecomeASight)
{
    // The adapter over an object detector: whole-picture labels for the
    // scene, its upper-body boxes for people, regions named by their least
    // confident specific label.
    ScriptedObjectDetector::Script script;
    script.labels = {{"beach", 0.9, true}, {"golden_retriever", 0.7, true}, {"outdoor", 0.95, true}};
    script.upperBodies = {{0.1, 0.5, 0.2, 0.3}};
    script.wholeBodies = {{0.1, 0.2, 0.2, 0.6}, {0.5, 0.2, 0.2, 0.6}};
    script.foreground = mask({{1, 50, 50, 100, 100}});
    const auto detector = std::make_shared<const ScriptedObjectDetector>(script);
    const auto sight = ScriptWriter::describe(blankPicture(), *ShotVision::over(detector));
    EXPECT_EQ(sight.people, 1) << "the upper bodies are counted";
    EXPECT_EQ(sight.things, (std::vector<std::string>{"golden retriever"}));
    EXPECT_EQ(sight.scene, (std::vector<std::string>{"beach"})) << "the thing's label is not a scene word";
    const auto regions = detector->calls().regions;
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_TRUE(near(regions[0], {0, 0, 1, 1})) << "the whole picture first";
    EXPECT_TRUE(near(regions[1], {0.5, 0, 0.5, 0.5}));

    // A picture no request can read is the empty sight.
    EXPECT_EQ(ScriptWriter::describe(image::PixelBuffer(), *ShotVision::over(detector)), TransitionScript::Sight{});
}

TEST(ShotDescription, HeadAndShouldersHangBelowAFace)
{
    // A 20 × 20 face at (40, 60) in a 100 × 100 picture: three face widths
    // from x 20, two face heights below its bottom edge at y 20.
    EXPECT_TRUE(near(ShotVision::headAndShoulders({40, 60, 20, 20}, 100, 100), {0.2, 0.2, 0.6, 0.6}));
    // Near a corner the box is clipped to the picture.
    EXPECT_TRUE(near(ShotVision::headAndShoulders({0, 10, 20, 20}, 100, 100), {0, 0, 0.4, 0.3}));
    EXPECT_TRUE(ShotVision::headAndShoulders({0, 0, 0, 0}, 100, 100).isEmpty());
}

// A still of a solid colour, as the importer would load it.
LoadedMedia still(double width, double height)
{
    LoadedMedia media;
    media.kind = MediaKind::image;
    media.url = "/nonexistent/still.png";
    media.image = image::Image::constant({1, 0, 0, 1}).cropped({0, 0, width, height});
    return media;
}

TEST(ShotDescription, StillsAreScaledDownToAThousandAndTwentyFourPixels)
{
    struct Case {
        double width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {{4000, 3000, 1024, 768}, {800, 600, 800, 600}, {1024, 500, 1024, 500}, {300, 2048, 150, 1024}};
    for (const auto& c : cases) {
        const auto picture = ScriptWriter::frame(still(c.width, c.height), 12.0);
        ASSERT_TRUE(picture) << c.width << " × " << c.height;
        EXPECT_EQ(picture->width(), c.expectedWidth);
        EXPECT_EQ(picture->height(), c.expectedHeight);
        // Red, as BGRA, in the middle.
        const std::uint8_t* px = picture->row(0, picture->height() / 2) + 4 * (picture->width() / 2);
        EXPECT_LE(px[0], 1);
        EXPECT_LE(px[1], 1);
        EXPECT_GE(px[2], 254);
    }

    LoadedMedia sound;
    sound.kind = MediaKind::audio;
    EXPECT_FALSE(ScriptWriter::frame(sound, 0));
    LoadedMedia pictureless = still(10, 10);
    pictureless.image.reset();
    EXPECT_FALSE(ScriptWriter::frame(pictureless, 0));
}

TEST(ShotDescription, MovieFramesAreUprightAndNearTheTime)
{
    TemporaryFolder folder;
    av::fixtures::Movie plain;
    plain.frameCount = 30;
    const auto flat = folder.file("plain.mov");
    ASSERT_EQ(av::fixtures::write(flat, plain), "");
    av::fixtures::Movie turned = plain;
    turned.transform = std::array<int, 4>{0, 1, -1, 0};
    const auto quarter = folder.file("turned.mov");
    ASSERT_EQ(av::fixtures::write(quarter, turned), "");

    const auto media = testing::load(flat);
    ASSERT_TRUE(media);
    const auto picture = ScriptWriter::frame(*media, 0.5);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 64);
    EXPECT_EQ(picture->height(), 36);
    // Frame 15 is at 0.5 seconds; each frame's grey encodes its index in
    // video-range luma, shown at full range.
    const std::uint8_t* px = picture->row(0, 18) + 4 * 32;
    const int index = av::fixtures::indexOfLuma(16 + px[1] * 219.0 / 255);
    EXPECT_NEAR(index, 15, 3);

    const auto upright = testing::load(quarter);
    ASSERT_TRUE(upright);
    const auto standing = ScriptWriter::frame(*upright, 0.2);
    ASSERT_TRUE(standing);
    EXPECT_EQ(standing->width(), 36);
    EXPECT_EQ(standing->height(), 64);

    EXPECT_FALSE(ScriptWriter::frame(*media, std::nan(""))) << "no frame at a time that is not a number";
}

using vision::testing::drawnPerson;

TEST(ShotDescription, AWritersLinesComeFromWhatTheShotsShow)
{
    EXPECT_EQ(ScriptWriter::describe(blankPicture(320, 240)), TransitionScript::Sight{})
        << "nothing stands out on a bare wall";

    TemporaryFolder folder;
    auto person = std::make_shared<LoadedMedia>();
    person->id = UUID::random();
    person->kind = MediaKind::image;
    person->url = folder.file("person.png");
    person->image = image::Image::fromPixelBuffer(drawnPerson());
    auto wall = std::make_shared<LoadedMedia>(*person);
    wall->id = UUID::random();
    wall->url = folder.file("wall.png");
    wall->image = image::Image::fromPixelBuffer(blankPicture(320, 240));
    ScriptWriter::MediaTable table;
    table.set(person->id, person);
    table.set(wall->id, wall);

    // Without the face model the cascades may not take a drawing for a face:
    // the shot then shows no one, and the terminal has no subject.
    const bool seesFaces = vision::VisionModels::available(vision::VisionModel::faceBoxes);
    const TransitionScript::Request request{TransitionKind::computerTerminal, {person->id, 0}, {wall->id, 0}};
    const auto written = ScriptWriter::write(request, table, folder.path);
    EXPECT_TRUE(written.lasting) << "built-in lines made without the language model are kept";
    if (seesFaces) {
        EXPECT_EQ(ScriptWriter::describe(drawnPerson()), (TransitionScript::Sight{{}, {}, 1}));
        // "HUMAN" sums to 377: verdict 1.
        EXPECT_EQ(written.value.lines,
                  (std::vector<std::string>{"SUBJECT: HUMAN", "LOCATION: UNKNOWN", "IT DOES NOT BLINK."}));
    }
    // The lines are stored, and a later request reads them back.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
        files += entry.path().extension() == ".json";
    EXPECT_EQ(files, 1u);
    EXPECT_EQ(ScriptWriter::write(request, table, folder.path).value, written.value);

    // A trailer from a wall: no subject, the placeholder cards, kept.
    const TransitionScript::Request trailer{TransitionKind::trailerCard, {wall->id, 0}, {person->id, 0}};
    const auto cards = ScriptWriter::write(trailer, table, folder.path);
    EXPECT_EQ(cards.value.lines, TransitionScript::placeholderLines(TransitionKind::trailerCard));
    EXPECT_TRUE(cards.lasting);
}

} // namespace
} // namespace shotDescriptionTests
} // namespace ravelmoss
