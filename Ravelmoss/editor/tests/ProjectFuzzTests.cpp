// A project file is outside input: whatever it holds, opening it and showing
// it in the editor either refuses it with a message or opens it, never
// crashes, hangs or allocates by a number it holds. This test mutates a
// valid project the way a damaged or hand-made file differs (numbers pushed
// to extremes, values of the wrong type, members dropped, array elements
// duplicated), seeded so that every run tries the same mutants, and opens
// each through the document and lays it out in an editor window offscreen.
//
// RAVELMOSS_FUZZ_MUTANTS and RAVELMOSS_FUZZ_SEED run more mutants, or
// others, by hand; a mutant that finds a fault is printed, and is kept below
// as a fixed case once mended.

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "Ravelmoss/editor/EditorWindowController.h"
#include "Ravelmoss/timeline/tests/TimelineFixtures.h"

#include "EditorFixtures.h"
#include "core/media/MediaCatalog.h"

#include <QMainWindow>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

namespace ravelmoss {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A valid project with one of everything a file can hold: clips joined by a
// transition, music, a title with text effects, an effect layer and an
// overlay.
Project fuzzedProject()
{
    using namespace ravelmoss::testing;
    Project project = twoClipProject();
    MediaItem song = audioItem(3, 20, "Song.m4a");
    project.media.append(song);
    project.audioClips.append(audioClipOf(21, song, 0, 120, 0));
    TextOverlay title = TextOverlay::make(idOf(31), 10, 100, "Hello there");
    title.effects = std::vector<TextEffect>{effectOf(41, 0, 30), effectOf(42, 20, 40)};
    project.texts.append(title);
    project.effects.append(effectLayerOf(51, 0, 60, 1));
    project.overlays.append(overlayOf(61, project.media[1], 30, 60, 2));
    return project;
}

// Every value in the document, by its JSON pointer.
void collect(const json& value, const json::json_pointer& at, std::vector<json::json_pointer>& into)
{
    if (!at.empty())
        into.push_back(at);
    if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it)
            collect(it.value(), at / it.key(), into);
    else if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i)
            collect(value[i], at / i, into);
}

// One to three changes to a copy of `valid`.
std::string mutant(const json& valid, std::mt19937_64& random)
{
    static const json extremes[] = {
        std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min(),
        std::numeric_limits<std::uint64_t>::max(),
        std::int64_t(1) << 40,
        std::int64_t(1) << 31,
        -(std::int64_t(1) << 31),
        1'000'000'000,
        (std::int64_t(1) << 53) + 1,
        0,
        -1,
        1e308,
        -1e308,
        5e-324,
        0.5,
        // The largest the reader lets through: 48 hours of frames at 30
        // per second either way, in seconds, and the largest size and rate.
        30 * 3600 * 48,
        -30 * 3600 * 48,
        3600.0 * 48,
        8192,
        1000,
    };
    static const json others[] = {nullptr, true, "", "x", json::array(), json::object(), 7, -2.5};
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    json doc = valid;
    const int changes = 1 + int(pick(3));
    for (int n = 0; n < changes; ++n) {
        std::vector<json::json_pointer> places;
        collect(doc, json::json_pointer(), places);
        if (places.empty())
            break;
        const json::json_pointer at = places[pick(places.size())];
        json& value = doc[at];
        const json::json_pointer parentAt = at.parent_pointer();
        json& parent = doc[parentAt];
        switch (pick(10)) {
        case 0: case 1: case 2: case 3: { // a number pushed to an extreme
            std::vector<json::json_pointer> numbers;
            for (const auto& place : places)
                if (doc[place].is_number())
                    numbers.push_back(place);
            if (!numbers.empty())
                doc[numbers[pick(numbers.size())]] = extremes[pick(std::size(extremes))];
            break;
        }
        case 4: case 5: // a value of another type
            value = others[pick(std::size(others))];
            break;
        case 6: case 7: // a member or element dropped
            if (parent.is_object())
                parent.erase(at.back());
            else if (parent.is_array())
                parent.erase(std::stoul(at.back()));
            break;
        default: { // an element duplicated, once or many times
            if (!parent.is_array())
                break;
            const json copy = value;
            const std::size_t times = pick(2) ? 1 : 200;
            for (std::size_t i = 0; i < times; ++i)
                parent.insert(parent.begin() + std::stol(at.back()), copy);
            break;
        }
        }
    }
    return doc.dump(2);
}

// Fails the run, saying which mutant, when one takes longer than this: a
// hang must not wait for the test runner's timeout.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(lock_);
            done_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    void start(std::string what)
    {
        std::lock_guard lock(lock_);
        what_ = std::move(what);
        deadline_ = std::chrono::steady_clock::now() + limit_;
    }

private:
    void watch()
    {
        std::unique_lock lock(lock_);
        while (!done_) {
            if (!what_.empty() && std::chrono::steady_clock::now() > deadline_) {
                std::fprintf(stderr, "Hung for more than %lld s on this project:\n%s\n",
                             static_cast<long long>(limit_.count()), what_.c_str());
                std::fflush(stderr);
                std::abort();
            }
            changed_.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::chrono::seconds limit_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool done_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

// Opens project texts as the application does and shows each in one editor
// window, with its timeline painted.
struct Opener {
    fs::path package;
    std::shared_ptr<MediaCatalog> catalog = MediaCatalog::make();
    ProjectDocument shown{{}, catalog};
    QMainWindow window;
    std::unique_ptr<EditorWindowController> editor;
    int opened = 0;
    int refused = 0;

    Opener()
        : package(fs::temp_directory_path() / ("ravelmoss-fuzz-" + std::to_string(::getpid())) / "Fuzz.ravelmoss")
    {
        fs::remove_all(package.parent_path());
        fs::create_directories(package);
        window.resize(960, 640);
        editor = std::make_unique<EditorWindowController>(
            &shown, &window, std::make_unique<testing::RecordingPreview>(std::make_shared<testing::RecordingPreview::Log>()));
        editor->setUp();
        window.show();
    }
    ~Opener()
    {
        editor->tearDown();
        editor.reset();
        fs::remove_all(package.parent_path());
    }

    // A thrown exception (a bad_alloc sized by a number from the file) fails
    // the test, naming the project.
    void open(const std::string& text)
    {
        try {
            openOrThrow(text);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what() << " on this project:\n" << text.substr(0, 20000);
        }
    }

    void openOrThrow(const std::string& text)
    {
        std::ofstream(package / "project.json", std::ios::binary | std::ios::trunc) << text;
        ProjectDocument document{{}, catalog};
        if (auto error = document.read(QString::fromStdString(package.string()))) {
            ++refused;
            lastRefusal = error->message();
            EXPECT_FALSE(lastRefusal.empty());
            return;
        }
        ++opened;
        show(document.project());
    }

    // Shows a project as it is, without the reader's checks, with one of
    // its items selected in turn so that the inspector lays out its values.
    void show(const Project& project)
    {
        shown.replaceProject(project, QStringLiteral("Open"));
        editor->setSelection(someItem(project));
        // Painted as the screen would show it: the timeline's visible part.
        window.grab();
        editor->setSelection({});
    }

    SelectionSet someItem(const Project& project)
    {
        const TextOverlay* title = project.texts.isEmpty() ? nullptr : &project.texts[0];
        switch (shownCount++ % 8) {
        case 0: if (!project.clips.isEmpty()) return {Selection::clip(project.clips[0].id)}; break;
        case 1: if (!project.clips.isEmpty()) return {Selection::transition(project.clips[0].id)}; break;
        case 2: if (title) return {Selection::text(title->id)}; break;
        case 3:
            if (title && title->effects && !title->effects->empty())
                return {Selection::textEffect(title->effects->front().id)};
            break;
        case 4: if (!project.effects.isEmpty()) return {Selection::effect(project.effects[0].id)}; break;
        case 5: if (!project.audioClips.isEmpty()) return {Selection::audio(project.audioClips[0].id)}; break;
        case 6: if (!project.overlays.isEmpty()) return {Selection::overlay(project.overlays[0].id)}; break;
        default: break;
        }
        return {};
    }

    int shownCount = 0;

    std::string lastRefusal;
};

std::uint64_t environmentNumber(const char* name, std::uint64_t otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : otherwise;
}

TEST(ProjectFuzz, MutatedProjectsOpenOrAreRefusedInTime)
{
    const json valid = json::parse(encodeProject(fuzzedProject()).value());
    const std::uint64_t seed = environmentNumber("RAVELMOSS_FUZZ_SEED", 0x5eedf11e);
    const std::uint64_t count = environmentNumber("RAVELMOSS_FUZZ_MUTANTS", 300);
    std::mt19937_64 random(seed);
    Opener opener;
    Watchdog watchdog(std::chrono::seconds(10));

    // A project printed by a failed run, opened again on its own.
    if (const char* replay = std::getenv("RAVELMOSS_FUZZ_PROJECT")) {
        std::ifstream in(replay);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        watchdog.start(text);
        opener.open(text);
        return;
    }
    watchdog.start(valid.dump(2));
    opener.open(valid.dump(2));
    ASSERT_EQ(opener.opened, 1) << "the valid project opens";

    // Mutants that once crashed or hung the editor. Those the reader now
    // refuses are also shown without it, so that the editor's own guards
    // stay tried.
    struct Fixed {
        const char* fault;
        const char* at;
        json value;
        bool refused;
    };
    const Fixed fixedCases[] = {
        {"one lane laid out per row up to the highest", "/overlays/0/row", std::int64_t(1) << 40, false},
        {"the same, past the time bound", "/overlays/0/row", std::int64_t(1) << 31, false},
        {"the ruler looked for steps among every divisor of the rate", "/frameRate", 1'000'000'000, true},
        {"the same, for ever", "/frameRate", std::numeric_limits<std::int64_t>::max(), true},
        {"a frozen tail striped along its whole width", "/clips/1/duration", (std::int64_t(1) << 53) + 1, true},
    };
    for (const Fixed& c : fixedCases) {
        json doc = valid;
        doc[json::json_pointer(c.at)] = c.value;
        SCOPED_TRACE(c.fault);
        watchdog.start(c.fault);
        const int before = opener.opened;
        opener.open(doc.dump(2));
        EXPECT_EQ(opener.opened, before + (c.refused ? 0 : 1));
        if (c.refused)
            opener.show(decodeProject(doc.dump(2)).value());
    }

    for (std::uint64_t i = 0; i < count; ++i) {
        const std::string text = mutant(valid, random);
        SCOPED_TRACE("mutant " + std::to_string(i) + " of seed " + std::to_string(seed));
        watchdog.start("mutant " + std::to_string(i) + " of seed " + std::to_string(seed) + ":\n" + text);
        opener.open(text);
    }
    std::printf("%llu mutants of seed %llu: %d opened, %d refused\n", static_cast<unsigned long long>(count),
                static_cast<unsigned long long>(seed), opener.opened, opener.refused);
    // Both ways are tried, or the mutations are too mild or too harsh.
    EXPECT_GT(opener.opened, int(count / 10));
    EXPECT_GT(opener.refused, int(count / 10));
}

// Sizes, rates and times beyond any real project are refused on open as a
// damaged file; those at the edge of what a project may hold open and are
// laid out in time.
TEST(ProjectFuzz, NumbersBeyondAnyProjectAreRefused)
{
    const json valid = json::parse(encodeProject(fuzzedProject()).value());
    Opener opener;
    Watchdog watchdog(std::chrono::seconds(10));
    constexpr std::int64_t hour = 30 * 3600; // frames at the project's 30 per second
    constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, json>> changes;
        const char* refusedAt; // nullptr: opens
    };
    const Case cases[] = {
        {"the largest frame", {{"/width", 8192}, {"/height", 8192}}, nullptr},
        {"the smallest frame", {{"/width", 1}, {"/height", 1}}, nullptr},
        {"the slowest rate", {{"/frameRate", 1}}, nullptr},
        {"the fastest rate", {{"/frameRate", 1000}}, nullptr},
        {"a clip of 47 hours", {{"/clips/1/duration", 47 * hour}}, nullptr},
        {"music 47 hours in, from 47 hours into its file",
         {{"/audioClips/0/start", 47 * hour}, {"/audioClips/0/sourceStart", 47 * hour}},
         nullptr},
        {"no width", {{"/width", 0}}, "width"},
        {"too wide", {{"/width", 8193}}, "width"},
        {"a negative height", {{"/height", -1}}, "height"},
        {"far too high", {{"/height", std::int64_t(1) << 40}}, "height"},
        {"no frame rate", {{"/frameRate", 0}}, "frameRate"},
        {"too fast", {{"/frameRate", 1001}}, "frameRate"},
        {"a clip of 49 hours", {{"/clips/1/duration", 49 * hour}}, "clips[1].duration"},
        {"a source start before any", {{"/clips/0/sourceStart", int64Min}}, "clips[0].sourceStart"},
        {"a title far on", {{"/texts/0/start", std::int64_t(1) << 53}}, "texts[0].start"},
        {"a text effect without end", {{"/texts/0/effects/1/duration", int64Max}}, "texts[0].effects[1].duration"},
        {"a spoken word far on", {{"/texts/0/wordTimes", json::array({0, std::int64_t(1) << 40})}},
         "texts[0].wordTimes[1]"},
        {"a fade far back", {{"/effects/0/fadeIn", -(std::int64_t(1) << 40)}}, "effects[0].fadeIn"},
        {"music without end", {{"/audioClips/0/duration", int64Max}}, "audioClips[0].duration"},
        {"an overlay before time", {{"/overlays/0/start", int64Min}}, "overlays[0].start"},
        {"media without end", {{"/media/0/duration", 1e308}}, "media[0].duration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json doc = valid;
        for (const auto& [at, value] : c.changes)
            doc[json::json_pointer(at)] = value;
        watchdog.start(c.what);
        const int opened = opener.opened;
        opener.open(doc.dump(2));
        if (!c.refusedAt) {
            EXPECT_EQ(opener.opened, opened + 1) << opener.lastRefusal;
            continue;
        }
        ASSERT_EQ(opener.opened, opened);
        EXPECT_TRUE(opener.lastRefusal.starts_with(
            "The project couldn't be opened because it isn't in the correct format. ("))
            << opener.lastRefusal;
        EXPECT_NE(opener.lastRefusal.find(std::string("(") + c.refusedAt + ":"), std::string::npos)
            << opener.lastRefusal;
    }
}

} // namespace
} // namespace ravelmoss
