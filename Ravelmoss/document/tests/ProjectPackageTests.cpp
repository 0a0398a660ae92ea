/*
 * Tests saving, opening, recovering and removing a project package, a folder that holds one
 * project.json, using real files on disk. The fixture gives every test its own temporary folder,
 * dir_, and the tests count or list what is in it to show that a save leaves no stray folders
 * beside the package. Good packages come from writeProjectPackage, while damaged or half-saved
 * ones are laid out by hand and then given to the reader or to ProjectDocument. Some tests change
 * state that belongs to the whole process (the umask, the effective user, the refusal of rename
 * flags), and they undo it before an early return could leak it into later tests.
 */
#include "Ravelmoss/document/ProjectPackage.h"

#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/timeline/TimelineLayout.h"
#include "Ravelmoss/timeline/tests/TimelineFixtures.h"
#include "core/model/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelmoss {
namespace projectPackageTests {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so dir_ is never shared between tests.
// Helpers are static because they depend only on their arguments.
class ProjectPackageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs going on at the same time apart, and the test name keeps
        // tests within one process apart.
        dir_ = fs::temp_directory_path() / ("ravelmoss-package-" + std::to_string(::getpid()) + "-"
                                            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids get reused, so a run that died before TearDown may have left a folder with
        // this very name. Clearing it matters because several tests count the entries of dir_.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next step reads it. The parent folder has to exist already, and a failure to
    // open is not reported here.
    static void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
    // Gives the JSON of an empty 640 by 360 project that carries the given version number, so
    // tests can make files older or newer than the one this code writes.
    static std::string projectText(int version)
    {
        Project p(640, 360, 25);
        p.version = version;
        return encodeProject(p).value();
    }

    fs::path dir_;
};

// Checks the form on disk as well as the round trip: one file, indented, with sorted keys.
TEST_F(ProjectPackageTest, WritesOneSortedFileAndReadsItBack)
{
    Project project(1280, 720, 24);
    // These fractions are exact in binary, so the equality check after reading does not hinge on
    // how decimals are rounded.
    project.backgroundColor = RGBAColor{0.25, 0.5, 0.75, 1};
    const fs::path package = dir_ / "Holiday.ravelmoss";
    // writeProjectPackage returns an optional error, so an empty result, false here, means that
    // the save succeeded.
    ASSERT_FALSE(writeProjectPackage(package.string(), project));

    // The distance from a directory iterator to the default-constructed end iterator is the number
    // of entries in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 1);
    std::ifstream in(package / "project.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("\n  \"audioClips\""), std::string::npos) << "pretty-printed";
    // In sorted order "audioClips" comes before "width", so its first position in the text must be
    // the smaller one.
    EXPECT_LT(text.find("\"audioClips\""), text.find("\"width\"")) << "keys sorted";

    auto read = readProjectPackage(package.string());
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, project);
    // Nothing is left beside the package.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Every row of the table builds one unreadable state at a path and names the error kind expected
// for it. The kinds separate a wrong folder shape (corruptFile), bad contents (undecodable), a
// version too new and nothing there at all.
TEST_F(ProjectPackageTest, RefusesWhatItCannotRead)
{
    struct Case {
        const char* name;
        // Receives a path that does not exist yet and creates whatever the case needs there, which
        // for the missing case is nothing.
        std::function<void(const fs::path&)> make;
        PackageError::Kind kind;
    };
    const Case cases[] = {
        {"a plain file", [](const fs::path& p) { writeFile(p, projectText(1)); }, PackageError::Kind::corruptFile},
        {"no project.json", [](const fs::path& p) { fs::create_directory(p); }, PackageError::Kind::corruptFile},
        {"a folder named project.json",
         [](const fs::path& p) { fs::create_directories(p / "project.json"); }, PackageError::Kind::corruptFile},
        {"damaged JSON",
         [](const fs::path& p) {
             fs::create_directory(p);
             // The object is cut off in the middle of a number and never closed, so the text
             // cannot be parsed.
             writeFile(p / "project.json", "{\"width\": 12");
         },
         PackageError::Kind::undecodable},
        {"a newer version",
         [](const fs::path& p) {
             fs::create_directory(p);
             // Version 1 opens elsewhere in these tests, so 2 is the smallest version that has to
             // be refused as newer.
             writeFile(p / "project.json", projectText(2));
         },
         PackageError::Kind::newerVersion},
        {"missing", [](const fs::path&) {}, PackageError::Kind::missing},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The folder name comes from the position in the table: the first case is case0 and the
        // last is case5.
        const fs::path package = dir_ / ("case" + std::to_string(i++));
        c.make(package);
        auto read = readProjectPackage(package.string());
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_EQ(read.error().kind, c.kind) << c.name;
        EXPECT_FALSE(read.error().message().empty());
    }
    // This relies on the order of the table above: counting from zero, the newer version is entry
    // 4. Adding or moving a case before it means changing this name too.
    const fs::path newer = dir_ / "case4";
    EXPECT_EQ(readProjectPackage(newer.string()).error().message(),
              "This project was made with a newer version of Ravelmoss.");
    // Nothing was created at this path. The message quotes the package's file name without its
    // folder.
    EXPECT_EQ(readProjectPackage((dir_ / "Gone.ravelmoss").string()).error().message(),
              "The project \u201CGone.ravelmoss\u201D couldn't be opened because there is no such file.");
}

// Starts from one valid text and damages it in a different way per case, then checks that the
// message opens with a fixed sentence, adds a useful detail and stays fit to show to a user.
TEST_F(ProjectPackageTest, DamagedFilesAreRefusedWithTheDocumentsSentence)
{
    const std::string valid = encodeProject(ravelmoss::testing::twoClipProject()).value();
    const std::string sentence = "The project couldn't be opened because it isn't in the correct format.";
    std::string badUTF8 = valid;
    // The search string is 7 characters long, so adding 8 lands just after the first character of
    // the id. There, 0xC3 starts a two-byte sequence that 0x28 cannot continue, and 0xFF never
    // occurs in UTF-8.
    badUTF8.insert(valid.find("\"id\": \"") + 8, "\xc3\x28\xff");
    std::string wrongType = valid;
    // The search string is 9 characters long, so the insertion lands right before the number. A
    // width of 1280, for example, would turn into "width": "wide", "x": 1280, which is still valid
    // JSON but has text where an integer belongs.
    wrongType.replace(wrongType.find("\"width\": ") + 9, 0, "\"wide\", \"x\": ");
    std::string tooLarge = valid;
    // The same insertion as above, with a number no double can hold: 1e400 is far beyond the
    // largest one, about 1.8e308.
    tooLarge.replace(tooLarge.find("\"width\": ") + 9, 0, "1e400, \"x\": ");
    struct Case {
        const char* name;
        std::string text;
        const char* detail; // what the message adds to the sentence
    };
    const Case cases[] = {
        {"bad UTF-8", badUTF8, "line "},
        {"cut short", valid.substr(0, valid.size() - 40), "line "},
        {"a wrong type", wrongType, "width: expected an integer"},
        {"a number beyond any", tooLarge, "number out of range"},
        {"no JSON at all", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR", "line 1, column 1"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const fs::path package = dir_ / ("damaged" + std::to_string(i++));
        fs::create_directory(package);
        writeFile(package / "project.json", c.text);
        auto read = readProjectPackage(package.string());
        ASSERT_FALSE(read.ok()) << c.name;
        const std::string message = read.error().message();
        // Searching backwards from position 0 can only match at the very start, so a result of 0
        // means that the message begins with the sentence.
        EXPECT_EQ(message.rfind(sentence, 0), 0u) << c.name << ": " << message;
        EXPECT_NE(message.find(c.detail), std::string::npos) << c.name << ": " << message;
        // The JSON library puts this marker in its own exception texts, and it must not reach the
        // user.
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << c.name << ": " << message;
        // The message may describe damaged input, so it must not carry the broken bytes along.
        EXPECT_TRUE(isWellFormedUTF8(message)) << c.name << ": " << message;
        // Looks for control characters such as line breaks. Where char is signed, the bytes of
        // non-ASCII characters, such as curly quotes, are negative, and the test for b >= 0 keeps
        // them from being counted as control characters.
        EXPECT_FALSE(std::any_of(message.begin(), message.end(), [](char b) { return b >= 0 && b < 0x20; }))
            << c.name << ": " << message;
    }
}

TEST_F(ProjectPackageTest, AFileLargerThanAnyProjectIsRefusedUnread)
{
    // Sparse: it takes no room, but reading it would take 256 MB.
    const fs::path package = dir_ / "Huge.ravelmoss";
    fs::create_directory(package);
    writeFile(package / "project.json", projectText(1));
    // Growing the file keeps the valid project at its start and fills the rest with zeros. 256
    // shifted left by 20 bits is 268,435,456 bytes, four times the 64 MB that the message names.
    fs::resize_file(package / "project.json", std::uintmax_t{256} << 20);
    auto read = readProjectPackage(package.string());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, PackageError::Kind::undecodable);
    EXPECT_EQ(read.error().message(),
              "The project couldn't be opened because it isn't in the correct format. "
              "(the file is larger than 64 MB)");

    // A project of 20,000 clips and 2,000 media items with bookmarks is far
    // from every bound and opens.
    Project large(1920, 1080, 30);
    std::vector<MediaItem> media;
    for (int m = 0; m < 2000; ++m) {
        MediaItem item;
        item.id = UUID::random();
        item.displayName = "Holiday " + std::to_string(m) + ".mov";
        item.path = "/home/someone/Videos/Holiday " + std::to_string(m) + ".mov";
        // The 300 bytes all have the value of m modulo 256, so item 257 is filled with ones. Over
        // 2,000 items this adds 600,000 bytes before encoding.
        item.bookmark = std::vector<std::uint8_t>(300, std::uint8_t(m));
        item.pixelWidth = 1920;
        item.pixelHeight = 1080;
        item.duration = 60;
        media.push_back(item);
    }
    large.media = media;
    std::vector<Clip> clips;
    for (int c = 0; c < 20000; ++c) {
        // Each media item is used by ten clips, since 20,000 clips share 2,000 items. The last two
        // arguments run through 0 to 89 and 30 to 89, so the clips are not all alike.
        Clip clip(UUID::random(), media[std::size_t(c % 2000)].id, c % 90, 30 + c % 60);
        clip.volume = 0.5;
        clip.crop = CropRect{0.1, 0.1, 0.8, 0.8};
        clips.push_back(clip);
    }
    large.clips = clips;
    const fs::path saved = dir_ / "Large.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(saved.string(), large));
    auto back = readProjectPackage(saved.string());
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->clips.size(), 20000u);
    EXPECT_EQ(back->media.size(), 2000u);
}

// The path must come back byte for byte, or the media file could no longer be found. The display
// name is only shown, so there the bytes that are not UTF-8 may be replaced.
TEST_F(ProjectPackageTest, NamesThatAreNotUTF8SaveAndOpen)
{
    // A folder and a media file named in Latin-1 ("Café", "Séance") with a
    // stray 0xFF: bytes a Linux file system holds and UTF-8 can't.
    const fs::path package = dir_ / "Caf\xe9\xff.ravelmoss";
    // The literal is split after \xe9 because a hex escape takes every hex digit that follows, and
    // the "a" of "ance" would be read as part of it.
    const std::string mediaPath = (dir_ / "S\xe9" "ance\xff.mov").string();
    Project project = ravelmoss::testing::twoClipProject();
    project.media.editAt(0).path = mediaPath;
    project.media.editAt(0).displayName = "S\xe9" "ance\xff.mov";
    ASSERT_FALSE(writeProjectPackage(package.string(), project));
    ASSERT_TRUE(fs::is_regular_file(package / "project.json"));

    auto read = readProjectPackage(package.string());
    ASSERT_TRUE(read.ok()) << read.error().message();
    EXPECT_EQ(read->media[0].path, mediaPath);
    // Each of the two bad bytes, 0xE9 and 0xFF, becomes one U+FFFD, and the valid letters around
    // them stay.
    EXPECT_EQ(read->media[0].displayName, "S\uFFFDance\uFFFD.mov");
    EXPECT_EQ(read->clips, project.clips);
    // And it saves again, into the same folder.
    ASSERT_FALSE(writeProjectPackage(package.string(), *read));
    EXPECT_EQ(readProjectPackage(package.string())->media[0].path, mediaPath);
}

TEST_F(ProjectPackageTest, OlderVersionsOpen)
{
    for (int version : {1, 0, -3}) {
        // Adding 10 keeps a minus sign out of the folder name: versions 1, 0 and -3 give v11, v10
        // and v7.
        const fs::path package = dir_ / ("v" + std::to_string(version + 10));
        fs::create_directory(package);
        writeFile(package / "project.json", projectText(version));
        auto read = readProjectPackage(package.string());
        ASSERT_TRUE(read.ok()) << version;
        // Opening keeps the version number found in the file and does not raise it to the current
        // one.
        EXPECT_EQ(read->version, version);
    }
}

TEST_F(ProjectPackageTest, SavingOverAPackageLeavesOnlyTheProjectAndKeepsItsMode)
{
    const fs::path package = dir_ / "Old.ravelmoss";
    fs::create_directory(package);
    writeFile(package / "project.json", projectText(1));
    // A stray file inside the package, which the save is expected to drop because the new contents
    // replace the whole folder.
    writeFile(package / "notes.txt", "left by someone");
    ::chmod(package.c_str(), 0750);

    Project project(100, 50, 30);
    ASSERT_FALSE(writeProjectPackage(package.string(), project));
    EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 1);
    EXPECT_EQ(readProjectPackage(package.string()).value(), project);
    // The word struct is needed because stat is also the name of a function.
    struct stat st {};
    ASSERT_EQ(::stat(package.c_str(), &st), 0);
    // The mask 07777 also covers the setuid, setgid and sticky bits, so a save that added one of
    // them would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ProjectPackageTest, ANewPackageIsReadableByOthersAsTheUmaskAllows)
{
    // The umask belongs to the whole process. It is set to a known value for the one save and put
    // back before any assertion, because a failing ASSERT returns from the test at once.
    const mode_t old = ::umask(022);
    const fs::path package = dir_ / "New.ravelmoss";
    auto error = writeProjectPackage(package.string(), Project(64, 36, 30));
    ::umask(old);
    ASSERT_FALSE(error);
    struct stat st {};
    ASSERT_EQ(::stat(package.c_str(), &st), 0);
    // A folder asked for with 0777 loses the 022 bits and ends as 0755. The file below goes from
    // 0666 to 0644 in the same way.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((package / "project.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// Covers two failures: a project that cannot be turned into JSON, and a parent folder that takes
// no new entries.
TEST_F(ProjectPackageTest, AFailedSaveLeavesTheOldPackageWhole)
{
    const fs::path package = dir_ / "Kept.ravelmoss";
    Project first(64, 36, 30);
    ASSERT_FALSE(writeProjectPackage(package.string(), first));
    // A project that cannot be encoded (a non-finite number) is never written.
    Project broken = first;
    // JSON has no way to write NaN, so encoding has to fail, and the package saved before must
    // still read back as it was.
    broken.backgroundColor.r = std::numeric_limits<double>::quiet_NaN();
    auto error = writeProjectPackage(package.string(), broken);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, PackageError::Kind::unwritable);
    EXPECT_EQ(readProjectPackage(package.string()).value(), first);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    // Where the folder cannot be written, nothing is half-written either.
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    ::chmod(locked.c_str(), 0500);
    // Asks the system instead of trusting the mode bits, because root passes this check in spite
    // of 0500 and the save would then succeed.
    if (::access(locked.c_str(), W_OK) != 0) { // root may write anyway
        EXPECT_TRUE(writeProjectPackage((locked / "P.ravelmoss").string(), first));
        EXPECT_TRUE(fs::is_empty(locked));
    }
    ::chmod(locked.c_str(), 0700);
}

// NFS, SMB and exFAT refuse renames that swap folders or must not replace:
// saving there still writes the package whole and leaves nothing beside it.
TEST_F(ProjectPackageTest, SavesWhereFoldersCannotBeSwapped)
{
    // Turns the refusal on for the length of the test. Using a destructor means it is turned off
    // again even when an ASSERT leaves early, so later tests get normal renames.
    struct Refusing {
        Refusing() { refuseRenameFlagsForTesting(true); }
        ~Refusing() { refuseRenameFlagsForTesting(false); }
    } refusing;
    const fs::path package = dir_ / "Share.ravelmoss";
    const Project first(320, 180, 25);
    ASSERT_FALSE(writeProjectPackage(package.string(), first));
    EXPECT_EQ(readProjectPackage(package.string()).value(), first);

    // The second save has to replace an existing folder without a swap. The stray file and the
    // unusual mode show that it still drops old contents and carries the permissions over.
    writeFile(package / "notes.txt", "left by someone");
    ::chmod(package.c_str(), 0750);
    const Project second(640, 360, 30);
    ASSERT_FALSE(writeProjectPackage(package.string(), second));
    EXPECT_EQ(readProjectPackage(package.string()).value(), second);
    EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 1) << "project.json alone";
    struct stat st {};
    ASSERT_EQ(::stat(package.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "nothing left beside it";

    // Something already at a new package's place is never replaced.
    const fs::path taken = dir_ / "Taken.ravelmoss";
    writeFile(taken, "not a project");
    auto error = writeProjectPackage(taken.string(), first);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, PackageError::Kind::unwritable);
    EXPECT_TRUE(fs::is_regular_file(taken));
    // The two entries are Share.ravelmoss and Taken.ravelmoss, so the refused save left no
    // temporary folder behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// A moved package is taken away at its old place, but never what else the
// user kept in its folder, nor a folder that is not a package.
TEST_F(ProjectPackageTest, RemovingAMovedPackageTakesOnlyWhatIsOurs)
{
    const fs::path plain = dir_ / "Plain.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(plain.string(), Project(64, 36, 30)));
    // With project.json gone the folder is empty, so the folder itself is removed too.
    removeProjectPackage(plain.string());
    EXPECT_FALSE(fs::exists(plain));

    const fs::path kept = dir_ / "Kept.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(kept.string(), Project(64, 36, 30)));
    writeFile(kept / "notes.txt", "mine");
    removeProjectPackage(kept.string());
    // Here the notes keep the folder from being empty: the project file goes, and the folder stays
    // with what the user put in it.
    EXPECT_FALSE(fs::exists(kept / "project.json"));
    EXPECT_TRUE(fs::exists(kept / "notes.txt"));

    const fs::path other = dir_ / "Holiday";
    fs::create_directory(other);
    writeFile(other / "photo.jpg", "not ours");
    removeProjectPackage(other.string());
    EXPECT_TRUE(fs::exists(other / "photo.jpg"));
}

// A row number is outside input: the timeline lays out one lane per row, so a
// far row from the file must not size anything. Open renumbers rows densely,
// keeping their order.
// An audio row from the file sizes the timeline's height: open renumbers the
// rows in use densely, keeping their order.
TEST_F(ProjectPackageTest, AFarAudioRowOpensAsADenseRow)
{
    using namespace ravelmoss::testing;
    // The largest 64-bit value is included because even adding one to it overflows, so a row count
    // computed from the raw number would fail in a different way than a merely large one.
    for (const std::int64_t far : {std::int64_t(1) << 40, std::numeric_limits<std::int64_t>::max(), std::int64_t(1'000'000'000)}) {
        SCOPED_TRACE("row " + std::to_string(far));
        Project project = twoClipProject();
        const MediaItem song = audioItem(40, 20);
        project.media.append(song);
        project.audioClips.append(audioClipOf(41, song, 0, 30, 0));
        project.audioClips.append(audioClipOf(42, song, 0, 30, far));
        const fs::path package = dir_ / "FarAudio.ravelmoss";
        // The folder name is reused on each pass, so the package of the previous row is cleared
        // and every save starts as a new one.
        fs::remove_all(package);
        ASSERT_FALSE(writeProjectPackage(package.string(), project));

        auto read = readProjectPackage(package.string());
        ASSERT_TRUE(read.ok()) << read.error().message();
        EXPECT_EQ(read->audioClips[0].row, 0);
        EXPECT_EQ(read->audioClips[1].row, 1);
        const TimelineLayout layout(*read, 60);
        // The clips end up in rows 0 and 1, and the layout is expected to count one row more than
        // those in use. The point is that the count follows the dense rows and not the number in
        // the file.
        EXPECT_EQ(layout.audioRowCount, 3);
        EXPECT_LT(layout.contentHeight(), 1000);
    }
}

// Does the same for layers, trying every far row with each of the three kinds, since titles,
// effects and overlays are stored in separate lists but share one set of rows.
TEST_F(ProjectPackageTest, AFarLayerRowOpensAsADenseRow)
{
    using namespace ravelmoss::testing;
    const std::int64_t farRows[] = {std::int64_t(1) << 40, std::numeric_limits<std::int64_t>::max(), 1'000'000'000};
    enum class Layer { title, effect, overlay };
    for (const Layer kind : {Layer::title, Layer::effect, Layer::overlay}) {
        for (const std::int64_t far : farRows) {
            SCOPED_TRACE("layer kind " + std::to_string(int(kind)) + ", row " + std::to_string(far));
            Project project = twoClipProject();
            // A layer on row 0 under the far one shows that the order is kept.
            project.effects.append(effectLayerOf(30, 0, 30, 0));
            // Starts as the id of a title. The effect and overlay cases replace it, so that the
            // lookups after opening find the right kind of layer.
            LayerID farID = LayerID::text(idOf(31));
            switch (kind) {
            // The braces give the local title its own scope; without them the later case labels
            // would jump past its initialization, which C++ does not allow.
            case Layer::title: {
                TextOverlay title = TextOverlay::make(idOf(31), 0, 30, "far");
                title.row = far;
                project.texts.append(title);
                break;
            }
            case Layer::effect:
                project.effects.append(effectLayerOf(31, 0, 30, far));
                farID = LayerID::effect(idOf(31));
                break;
            case Layer::overlay:
                project.overlays.append(overlayOf(31, project.media[0], 0, 30, far));
                farID = LayerID::overlay(idOf(31));
                break;
            }
            const fs::path package = dir_ / "Far.ravelmoss";
            fs::remove_all(package);
            ASSERT_FALSE(writeProjectPackage(package.string(), project));

            auto read = readProjectPackage(package.string());
            ASSERT_TRUE(read.ok()) << read.error().message();
            EXPECT_EQ(read->layerItem(LayerID::effect(idOf(30)))->row, 0);
            // Rows 0 and far become 0 and 1: the gap is closed, but the far layer stays above the
            // other one.
            EXPECT_EQ(read->layerItem(farID)->row, 1);

            const TimelineLayout layout(*read, 60);
            EXPECT_EQ(layout.layerRowCount, 2);
            EXPECT_EQ(layout.rowLanes.size(), 2u);
            const Rect farRect = layout.layerItemRect(*read->layerItem(farID));
            const Rect lowRect = layout.layerItemRect(*read->layerItem(LayerID::effect(idOf(30))));
            // Higher rows are drawn further up, which means a smaller y.
            EXPECT_LT(farRect.y, lowRect.y) << "the far layer still stacks above";
            EXPECT_LT(layout.contentHeight(), 1000);
        }
    }
}

} // namespace
} // namespace ravelmoss
} // namespace projectPackageTests

namespace ravelmoss {
namespace projectPackageTests {
namespace {

namespace fs = std::filesystem;

// The id of a process that has ended: a save it was running can't go on.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    // _exit ends the child without running exit handlers or flushing the output buffers copied
    // from the parent, so no test output is printed twice.
    if (child == 0)
        ::_exit(0);
    // Waiting collects the child. Until that happens an ended process still holds its id and would
    // look alive to a check by process id.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::set<std::string> entriesOf(const fs::path& folder)
{
    // Directory order is unspecified, so a set makes the comparison independent of it. Names that
    // start with a dot are listed too, which matters because the temporary folders have such
    // names.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A SIGKILL during a save leaves one of a few states beside the package.
// The next open (and the next save) finds the package, or puts it back from
// where a save in steps had moved it, and removes what no running save owns.
TEST_F(ProjectPackageTest, TheNextOpenRecoversWhatAKilledSaveLeft)
{
    const Project oldProject(640, 360, 25), newProject(1280, 720, 30);
    const std::string dead = std::to_string(endedProcess());
    // The parent process is alive while the test runs and is not the test itself, so its id stands
    // for a save running in another process.
    const std::string running = std::to_string(::getppid());
    // Creates a folder in dir_ by hand, with a full project.json when a project is given and empty
    // otherwise.
    auto lay = [&](const std::string& name, const std::optional<Project>& project) {
        fs::create_directory(dir_ / name);
        if (project)
            writeFile(dir_ / name / "project.json", encodeProject(*project).value());
    };
    struct Case {
        const char* state;
        std::function<void()> make;
        std::optional<Project> opened;  // nothing: the open fails as missing
        std::set<std::string> leftAfter; // beside the package
    };
    const Case cases[] = {
        {"killed between the two renames of a save in steps",
         [&] {
             // Nothing is at the package's own name here. The old project, moved aside, has to be
             // put back, and the new one still being written is discarded although it is complete.
             lay(".P.ravelmoss.replaced-" + dead + "-Ab12Cd", oldProject);
             lay(".P.ravelmoss.writing-" + dead + "-Ef34Gh", newProject);
         },
         oldProject, {}},
        {"killed after the swap, before the old package went",
         [&] {
             // Both folders hold a whole project, and the one at the package's name counts. The
             // old one under the writing name is just a leftover.
             lay("P.ravelmoss", newProject);
             lay(".P.ravelmoss.writing-" + dead + "-Ij56Kl", oldProject);
         },
         newProject, {}},
        {"killed while writing",
         [&] {
             lay("P.ravelmoss", oldProject);
             lay(".P.ravelmoss.writing-" + dead + "-Mn78Op", std::nullopt);
             writeFile(dir_ / (".P.ravelmoss.writing-" + dead + "-Mn78Op") / "project.json", "{\"width\": 12");
         },
         oldProject, {}},
        {"left by an older version, named without its process",
         [&] {
             // These names have a random part but no process id, so no owner can be looked up.
             // They are expected to be cleaned away all the same.
             lay("P.ravelmoss", newProject);
             lay(".P.ravelmoss.writing-Zx81Qa", oldProject);
             lay(".P.ravelmoss.replaced-Qr90St", oldProject);
         },
         newProject, {}},
        {"a save still running elsewhere keeps its folder",
         [&] {
             lay("P.ravelmoss", oldProject);
             lay(".P.ravelmoss.writing-" + running + "-Uv12Wx", newProject);
         },
         oldProject, {".P.ravelmoss.writing-" + running + "-Uv12Wx"}},
        {"an old package aside that is incomplete is not put back, nor removed",
         [&] { lay(".P.ravelmoss.replaced-" + dead + "-Yz34Ab", std::nullopt); },
         std::nullopt, {".P.ravelmoss.replaced-" + dead + "-Yz34Ab"}},
        {"other packages' leftovers and the user's own files stay",
         [&] {
             lay("P.ravelmoss", oldProject);
             // Belongs to a package named Q, so opening P must not touch it. The next two names
             // begin like P's leftovers but do not fit the pattern: one has .old after the six
             // random characters, and the other has only two such characters.
             lay(".Q.ravelmoss.writing-" + dead + "-Cd56Ef", newProject);
             lay(".P.ravelmoss.writing-" + dead + "-Gh78Ij.old", newProject);
             lay(".P.ravelmoss.writing-" + dead + "-G8", newProject);
         },
         oldProject,
         {".Q.ravelmoss.writing-" + dead + "-Cd56Ef", ".P.ravelmoss.writing-" + dead + "-Gh78Ij.old",
          ".P.ravelmoss.writing-" + dead + "-G8"}},
    };
    const fs::path package = dir_ / "P.ravelmoss";
    // Every state is tried twice, once with an open as the next action and once with a save,
    // because both have to recover.
    for (const bool bySaving : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.state) + (bySaving ? ", then saved" : ", then opened"));
            // The cases share folder names, so each one starts from an empty dir_. The functions
            // in the table capture by reference and create their files only when make is called
            // below.
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            c.make();
            std::set<std::string> expected = c.leftAfter;
            if (bySaving) {
                // Saving recovers first, so a package put back keeps its place.
                const Project saved(100, 50, 30);
                // Afterwards the package holds the newly saved project, whichever one recovery had
                // settled on, so only the leftovers still differ between the cases.
                ASSERT_FALSE(writeProjectPackage(package.string(), saved));
                EXPECT_EQ(readProjectPackage(package.string()).value(), saved);
                if (!c.opened)
                    expected.clear(); // with the package there, nothing aside is needed
            } else {
                // Goes through ProjectDocument instead of calling readProjectPackage directly, so
                // recovery is checked as part of opening a document.
                ProjectDocument document;
                auto error = document.read(QString::fromStdString(package.string()));
                if (!c.opened) {
                    ASSERT_TRUE(error);
                    EXPECT_EQ(error->kind, PackageError::Kind::missing);
                    EXPECT_EQ(entriesOf(dir_), expected);
                    // No package exists after a failed open, so the checks below, which expect
                    // one, do not apply.
                    continue;
                }
                ASSERT_FALSE(error) << error->message();
                EXPECT_EQ(document.project(), *c.opened);
            }
            expected.insert("P.ravelmoss");
            EXPECT_EQ(entriesOf(dir_), expected);
            EXPECT_EQ(entriesOf(package), std::set<std::string>{"project.json"});
        }
    }
}

// Names up to the file system's limit save and open, on both ways of
// saving: the temporary folders beside the package have short names.
TEST_F(ProjectPackageTest, NamesAsLongAsTheFileSystemAllowsSave)
{
    // Takes the choice as an argument so that one loop can cover both ways of saving. The
    // destructor always returns to normal renames, at the end of each pass and on an early return.
    struct Refusing {
        explicit Refusing(bool refuse) { refuseRenameFlagsForTesting(refuse); }
        ~Refusing() { refuseRenameFlagsForTesting(false); }
    };
    std::string accented;
    for (int i = 0; i < 120; ++i)
        accented += "\u00E9"; // two bytes each: a cut must not split one
    // The names are 255, 251 and 50 bytes long. The first is exactly at the limit, so a temporary
    // name made by adding to it would not fit. The second has 120 two-byte letters, 240 bytes,
    // before its 11-byte ending.
    const std::string names[] = {std::string(245, 'n') + ".ravelmoss", accented + "x.ravelmoss",
                                 std::string(40, 'm') + ".ravelmoss"};
    for (const bool inSteps : {false, true}) {
        const Refusing refusing(inSteps);
        for (const std::string& name : names) {
            SCOPED_TRACE(std::to_string(name.size()) + " bytes" + (inSteps ? ", in steps" : ""));
            ASSERT_LE(name.size(), 255u);
            fs::remove_all(dir_);
            fs::create_directories(dir_);
            const fs::path package = dir_ / name;
            // The first project creates the package and the second replaces it, so both the new
            // and the existing case run for each name.
            for (const Project& project : {Project(64, 36, 30), Project(128, 72, 25)}) {
                auto error = writeProjectPackage(package.string(), project);
                ASSERT_FALSE(error) << error->message();
                EXPECT_EQ(readProjectPackage(package.string()).value(), project);
            }
            EXPECT_EQ(entriesOf(dir_), std::set<std::string>{name});
        }
    }
    // Past the limit, the error tells why.
    auto error = writeProjectPackage((dir_ / (std::string(256, 'n'))).string(), Project(64, 36, 30));
    ASSERT_TRUE(error);
    // Compares with strerror instead of fixed words, because that text depends on the system.
    EXPECT_NE(error->message().find(std::strerror(ENAMETOOLONG)), std::string::npos) << error->message();
}

// A package the user may not write is refused in the words of the package
// the user chose, not of the hidden folder the new one was written in.
TEST_F(ProjectPackageTest, ARefusalNamesThePackageNotItsTemporaryFolder)
{
    const fs::path package = dir_ / "P.ravelmoss";
    ASSERT_FALSE(writeProjectPackage(package.string(), Project(64, 36, 30)));
    ::chmod(package.c_str(), 0555);
    ::chmod(dir_.c_str(), 0777);
    // Root writes anywhere: the save is made as a user without that right.
    const uid_t user = ::geteuid();
    // Only the effective user changes. The real user is still root, which is what allows the
    // switch back after the save.
    if (user == 0 && ::seteuid(65534) != 0)
        GTEST_SKIP() << "no other user to save as";
    auto error = writeProjectPackage(package.string(), Project(128, 72, 30));
    // Root is taken back before anything is asserted; otherwise a failing ASSERT would leave the
    // rest of the test run without its rights.
    if (user == 0) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    ::chmod(package.c_str(), 0755);
    ASSERT_TRUE(error);
    // The folder around the package is open to everyone, so a new one could be written beside it.
    // The refusal is about the package itself, and its path is the one that has to be named.
    EXPECT_EQ(error->message(), "The project couldn't be saved. (" + package.string() + ": "
                                    + std::strerror(EACCES) + ")");
    EXPECT_EQ(readProjectPackage(package.string()).value(), Project(64, 36, 30));
    EXPECT_EQ(entriesOf(dir_), std::set<std::string>{"P.ravelmoss"});
}

// A project opened through a symbolic link is saved into the folder the link
// names: the link stays a link, and no second package appears beside it.
TEST_F(ProjectPackageTest, SavingThroughALinkWritesWhereItPoints)
{
    struct Refusing {
        explicit Refusing(bool refuse) { refuseRenameFlagsForTesting(refuse); }
        ~Refusing() { refuseRenameFlagsForTesting(false); }
    };
    for (const bool inSteps : {false, true}) {
        SCOPED_TRACE(inSteps ? "in steps" : "in one step");
        const Refusing refusing(inSteps);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "real");
        fs::create_directories(dir_ / "links");
        const fs::path package = dir_ / "real" / "Trip.ravelmoss";
        ASSERT_FALSE(writeProjectPackage(package.string(), Project(64, 36, 30)));
        // A relative link, then a link to that link.
        const fs::path link = dir_ / "links" / "Trip.ravelmoss";
        // A relative target is resolved from the folder that holds the link, so ../real leads from
        // links to dir_/real. Code that resolved it from the current directory would miss the
        // package.
        fs::create_directory_symlink("../real/Trip.ravelmoss", link);
        const fs::path again = dir_ / "Again.ravelmoss";
        fs::create_directory_symlink(link, again);

        ProjectDocument document;
        // Opens through the outer link, so two links have to be followed before the real folder is
        // reached.
        ASSERT_FALSE(document.read(QString::fromStdString(again.string())));
        document.edit("Change Width", std::nullopt, [](Project& p) { p.width = 128; });
        // Saves to the path that the document itself reports, as a plain save after opening would.
        auto error = document.save(document.filePath());
        ASSERT_FALSE(error) << error->message();

        EXPECT_TRUE(fs::is_symlink(again));
        EXPECT_TRUE(fs::is_symlink(link));
        // Reads through the real path and not through a link. If a save had replaced a link with a
        // new folder, the width here would still be 64.
        EXPECT_EQ(readProjectPackage(package.string()).value().width, 128) << "the folder linked to has the edit";
        EXPECT_EQ(entriesOf(dir_ / "real"), std::set<std::string>{"Trip.ravelmoss"});
        EXPECT_EQ(entriesOf(dir_ / "links"), std::set<std::string>{"Trip.ravelmoss"});
        EXPECT_EQ(entriesOf(dir_), (std::set<std::string>{"Again.ravelmoss", "links", "real"}));
        EXPECT_EQ(entriesOf(package), std::set<std::string>{"project.json"});
    }
}

} // namespace
} // namespace ravelmoss
} // namespace projectPackageTests
