#include "Ravelmoss/document/ProjectDocument.h"

#include "Ravelmoss/document/PackageLocator.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <optional>
#include <string>
#include <utility>

namespace ravelmoss {
namespace {

namespace fs = std::filesystem;

QString qpath(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::int64_t widthIn(const fs::path& package)
{
    auto project = readProjectPackage(package.string());
    return project ? project.value().width : -1;
}

// The user's Trash, as the desktop keeps it.
fs::path trashFiles()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    return fs::path(data ? data : "") / "Trash" / "files";
}

// An open project whose package the user renames, moves or deletes behind
// the application's back (in a file manager): it is saved where the package
// now is, or the save says that it is no longer where it was opened; never
// is the package made again at the place it has left, nor written into
// what now stands there, nor into the Trash.
TEST(MovedPackage, IsSavedWhereItNowIsOrTheSaveSaysItIsGone)
{
    struct Case {
        const char* what;
        // Done to the package (at `package`, in `root`/Projects); returns
        // where it now lies, or nothing when it is gone.
        std::function<std::optional<fs::path>(const fs::path& root, const fs::path& package)> change;
        // The watch on the package's folder follows it before any save.
        bool followedAtOnce;
        // Opened through a link: the path the document reads.
        bool throughLink = false;
    };
    const Case cases[] = {
        {"renamed beside itself",
         [](const fs::path&, const fs::path& package) {
             const fs::path to = package.parent_path() / "Holiday.ravelmoss";
             fs::rename(package, to);
             return std::optional(to);
         },
         true},
        {"moved into another folder",
         [](const fs::path&, const fs::path& package) {
             const fs::path to = package.parent_path() / "Archive" / package.filename();
             fs::create_directory(to.parent_path());
             fs::rename(package, to);
             return std::optional(to);
         },
         true},
        {"renamed, and its old name given to another folder",
         [](const fs::path&, const fs::path& package) {
             const fs::path to = package.parent_path() / "Holiday.ravelmoss";
             fs::rename(package, to);
             fs::create_directory(package);
             std::ofstream(package / "notes.txt") << "mine";
             return std::optional(to);
         },
         true},
        {"its folder renamed",
         [](const fs::path& root, const fs::path& package) {
             fs::rename(root / "Projects", root / "Old Projects");
             return std::optional(root / "Old Projects" / package.filename());
         },
         true},
        {"deleted",
         [](const fs::path&, const fs::path& package) {
             fs::remove_all(package);
             return std::optional<fs::path>();
         },
         false},
        {"moved to the Trash",
         [](const fs::path&, const fs::path& package) {
             fs::create_directories(trashFiles());
             fs::rename(package, trashFiles() / package.filename());
             return std::optional<fs::path>();
         },
         false},
        {"reached through a link, which stays",
         [](const fs::path& root, const fs::path&) { return std::optional(root / "Link.ravelmoss"); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        const fs::path root = folder.path().toStdString();
        const fs::path package = root / "Projects" / "Trip.ravelmoss";
        fs::create_directories(package.parent_path());
        ASSERT_FALSE(writeProjectPackage(package.string(), Project(640, 360, 30)));
        const fs::path opened = c.throughLink ? root / "Link.ravelmoss" : package;
        if (c.throughLink)
            fs::create_directory_symlink(package, opened);

        ProjectDocument document;
        ASSERT_FALSE(document.read(qpath(opened)));
        QSignalSpy moves(&document, &ProjectDocument::packageMoved);
        const std::optional<fs::path> now = c.change(root, package);
        if (c.followedAtOnce) {
            EXPECT_TRUE(testing::turnUntil([&] { return document.filePath() == qpath(*now); }))
                << "the window would go on naming " << document.filePath().toStdString();
        }
        document.edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });
        const auto error = document.save(document.filePath());

        if (now) {
            ASSERT_FALSE(error) << error->message();
            EXPECT_EQ(document.filePath().toStdString(), now->string());
            EXPECT_EQ(widthIn(*now), 320) << "the edit is saved where the package now is";
            EXPECT_FALSE(document.isModified());
            const bool moved = *now != opened;
            EXPECT_EQ(moves.count(), moved ? 1 : 0);
            if (moved) {
                EXPECT_EQ(moves.value(0).value(0).toString().toStdString(), opened.string());
                EXPECT_FALSE(fs::exists(opened / "project.json")) << "the old place is not made again";
            } else {
                EXPECT_TRUE(fs::is_symlink(opened)) << "the link stays a link";
                EXPECT_EQ(widthIn(package), 320);
            }
            if (fs::exists(package / "notes.txt")) {
                EXPECT_EQ(fs::directory_iterator(package)->path().filename(), "notes.txt");
                EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 1)
                    << "the folder under the old name is not written into";
            }
            // Reverting reads the package where it now is.
            document.edit("Change Width", std::nullopt, [](Project& p) { p.width = 100; });
            EXPECT_FALSE(document.revert());
            EXPECT_EQ(document.project().width, 320);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind, PackageError::Kind::notWhereOpened);
            EXPECT_EQ(error->message(), "The project \u201CTrip.ravelmoss\u201D couldn't be saved because it is no "
                                        "longer where it was opened.");
            EXPECT_FALSE(fs::exists(package)) << "the old place is not made again";
            EXPECT_EQ(document.filePath().toStdString(), package.string());
            EXPECT_TRUE(document.isModified()) << "the edit is still to be saved";
            EXPECT_EQ(moves.count(), 0);
            if (fs::exists(trashFiles() / package.filename())) {
                EXPECT_EQ(widthIn(trashFiles() / package.filename()), 640) << "nothing is saved into the Trash";
                // Put back from the Trash, it is saved where it was opened.
                fs::rename(trashFiles() / package.filename(), package);
                EXPECT_FALSE(document.save(document.filePath()));
                EXPECT_EQ(widthIn(package), 320);
                fs::remove_all(trashFiles());
            }
        }
    }
}

// Another instance saves over the package while this one has it open: the
// question about it comes once for each change on disk. An autosave asks no
// question the user has already declined for the package as it stands, a
// save that comes while the question is open (an autosave, as its event
// loop turns) asks nothing on top of it, and a save the user asks for
// always asks.
TEST(MovedPackage, TheQuestionAboutAPackageChangedElsewhereComesOnce)
{
    using Answer = ProjectDocument::ChangedPackageAnswer;
    using Saving = ProjectDocument::Saving;
    QTemporaryDir folder;
    const QString path = folder.filePath("Trip.ravelmoss");
    ASSERT_FALSE(writeProjectPackage(path.toStdString(), Project(640, 360, 30)));
    ProjectDocument mine, other;
    ASSERT_FALSE(mine.read(path));
    ASSERT_FALSE(other.read(path));
    const auto writeElsewhere = [&](std::int64_t width) {
        other.edit("Change Width", std::nullopt, [&](Project& p) { p.width = width; });
        ASSERT_FALSE(other.save(path, Saving::byUser));
    };
    writeElsewhere(100);
    mine.edit("Change Width", std::nullopt, [](Project& p) { p.width = 320; });

    int asked = 0;
    std::optional<PackageError> nested;
    bool inside = false;
    mine.setChangedPackagePrompt([&](const QString&) {
        ++asked;
        if (!std::exchange(inside, true))
            nested = mine.save(path, Saving::automatically);
        inside = false;
        return Answer::cancel;
    });
    const auto save = [&](Saving saving) {
        const auto error = mine.save(path, saving);
        return error ? std::optional(error->kind) : std::nullopt;
    };
    EXPECT_EQ(save(Saving::automatically), PackageError::Kind::changedElsewhere);
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(nested) << "a save while the question is open writes nothing";
    EXPECT_EQ(nested->kind, PackageError::Kind::changedElsewhere);
    EXPECT_EQ(save(Saving::automatically), PackageError::Kind::changedElsewhere);
    EXPECT_EQ(asked, 1) << "declined once, the autosave asks no more";
    EXPECT_EQ(save(Saving::byUser), PackageError::Kind::changedElsewhere);
    EXPECT_EQ(asked, 2) << "the user's own save asks again";
    writeElsewhere(200);
    EXPECT_EQ(save(Saving::automatically), PackageError::Kind::changedElsewhere);
    EXPECT_EQ(asked, 3) << "changed again, the package is asked about again";
    EXPECT_EQ(widthIn(path.toStdString()), 200) << "the other instance's save stands";
    EXPECT_EQ(mine.project().width, 320);

    mine.setChangedPackagePrompt([&](const QString&) {
        ++asked;
        return Answer::saveAnyway;
    });
    EXPECT_EQ(save(Saving::byUser), std::nullopt);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(widthIn(path.toStdString()), 320);
}

// A package followed into a Trash is taken for gone: the user's own, and
// each drive's, where the desktop keeps one per user at the drive's top.
TEST(MovedPackage, TrashesAreTheUsersOwnAndEachDrives)
{
    const std::string uid = std::to_string(::getuid());
    const std::string home = trashFiles().parent_path().parent_path().string();
    const struct {
        std::string path;
        bool inTrash;
    } cases[] = {
        {home + "/Trash/files/Trip.ravelmoss", true},
        {home + "/Trash/files/Old/Trip.ravelmoss", true},
        {"/media/stick/.Trash-" + uid + "/files/Trip.ravelmoss", true},
        {"/media/stick/.Trash/" + uid + "/files/Trip.ravelmoss", true},
        {"/media/stick/.Trash-" + uid + "0/files/Trip.ravelmoss", false}, // another user's
        {"/media/stick/.Trash/" + uid + "0/files/Trip.ravelmoss", false},
        {home + "/Trashed/Trip.ravelmoss", false},
        {"/home/someone/Videos/Trash/Trip.ravelmoss", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isInTrash(c.path), c.inTrash) << c.path;
}

} // namespace
} // namespace ravelmoss
