#include "Ravelmoss/library/IconDiskCache.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace ravelmoss {
namespace iconDiskCacheTests {
namespace {

namespace fs = std::filesystem;

TEST(IconDiskCache, NamesCarryKindSizeScaleAndVersion)
{
    const IconDiskCache two("/icons", 320, 180, 2, "");
    const IconDiskCache one("/icons", 160, 90, 1, "");
    const std::string v = "-v" + std::to_string(IconDiskCache::iconVersion) + ".png";
    EXPECT_EQ(two.path("effect.filmGrain"), fs::path("/icons/effect.filmGrain-320x180@2x" + v));
    EXPECT_EQ(one.path("effect.filmGrain"), fs::path("/icons/effect.filmGrain-160x90@1x" + v));
    // Preset names may hold spaces and slashes: they never leave the folder
    // or meet another key's file.
    EXPECT_EQ(two.path("title.A/B c"), fs::path("/icons/title.A_2FB_20c-320x180@2x" + v));
    EXPECT_NE(two.path("title.A_2FB"), two.path("title.A/B"));
    // Another build of the program keeps its icons apart.
    EXPECT_EQ(IconDiskCache("/icons", 320, 180, 2, "abc123").path("effect.filmGrain"),
              fs::path("/icons/effect.filmGrain-320x180@2x-v" + std::to_string(IconDiskCache::iconVersion) +
                       "-abc123.png"));
    EXPECT_EQ(IconDiskCache::buildIdentity().size(), 12u);
}

TEST(IconDiskCache, PruningKeepsOnlyThisBuildsIcons)
{
    QTemporaryDir folder;
    const IconDiskCache icons(folder.path().toStdString(), 320, 180, 2, "new");
    auto touch = [&](const std::string& name) {
        QFile file(folder.filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    };
    const std::string v = std::to_string(IconDiskCache::iconVersion);
    const std::string kept = icons.path("effect.mono").filename().string();
    touch(kept);
    touch("effect.mono-320x180@2x-v" + v + "-old.png"); // another build
    touch("effect.mono-160x90@1x-v" + v + "-new.png");  // another scale
    touch("effect.mono-320x180@2x-v0-new.png");         // another version
    touch(".tmp-12-3.png");                              // an interrupted write
    icons.prune();
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QString::fromStdString(kept)});
}

TEST(IconDiskCache, AnIconComesBackFromAFolderNamedInOtherBytes)
{
    QTemporaryDir root;
    // A cache folder under a home whose name isn't UTF-8 ("é" in Latin-1, 0xFF).
    const fs::path folder = fs::path(root.path().toStdString()) / "Caf\xe9\xff" / "Icons";
    const IconDiskCache icons(folder, 32, 18, 1, "b");
    QImage icon(32, 18, QImage::Format_ARGB32_Premultiplied);
    icon.fill(QColor(200, 40, 20));
    icons.write("effect.mono", icon);
    EXPECT_TRUE(fs::is_regular_file(icons.path("effect.mono")));
    const std::optional<QImage> read = icons.read("effect.mono");
    ASSERT_TRUE(read) << "the icon written was not found again";
    EXPECT_EQ(read->pixelColor(16, 9), QColor(200, 40, 20));
    // Nothing was left under the name as Qt would have read it.
    EXPECT_FALSE(fs::exists(fs::path(root.path().toStdString()) / "Caf\xef\xbf\xbd\xef\xbf\xbd"));
}

} // namespace
} // namespace iconDiskCacheTests
} // namespace ravelmoss
