#include "Ravelmoss/library/RenderedIcons.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ravelmoss {
namespace renderedIconsTests {
namespace {

namespace fs = std::filesystem;

TEST(RenderedIconsCache, RendersOnceKeepsOnDiskAndReadsItBackInALaterRun)
{
    QTemporaryDir folder;
    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString();
    int renders = 0;
    auto job = [&](QColor colour) {
        return RenderedIcons::Job{"effect.test", [&renders, colour] {
                                      ++renders;
                                      QImage icon(320, 180, QImage::Format_ARGB32_Premultiplied);
                                      icon.fill(colour);
                                      return std::optional<QImage>(icon);
                                  }};
    };
    {
        RenderedIcons icons(options);
        icons.request(job(Qt::red), false);
        icons.request(job(Qt::red), true); // queued already: nothing more
        icons.waitUntilIdle();
        icons.request(job(Qt::red), false); // in memory: nothing more
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 1);
        ASSERT_TRUE(icons.cached("effect.test").has_value());
        EXPECT_TRUE(fs::exists(icons.disk().path("effect.test")));
    }
    {
        // A later run finds it on disk and renders nothing.
        RenderedIcons icons(options);
        icons.request(job(Qt::green), true);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 1);
        EXPECT_EQ(icons.diskReadCount(), 1u);
        EXPECT_EQ(icons.cached("effect.test")->pixelColor(5, 5), QColor(Qt::red));
    }
    {
        // A damaged file is rendered again and replaced.
        RenderedIcons icons(options);
        QFile damaged(QString::fromStdString(icons.disk().path("effect.test").string()));
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("not a picture");
        damaged.close();
        icons.request(job(Qt::blue), true);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 2);
        EXPECT_EQ(icons.cached("effect.test")->pixelColor(5, 5), QColor(Qt::blue));
    }
    // No temporary file is left beside the icons.
    const QStringList names = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(names.size(), 1) << names.join(", ").toStdString();
}

// The background pass sees that every icon is on disk; only those a tile has
// asked for are held in memory. One not yet asked for comes back from disk,
// not drawn again; without a disk every icon stays in memory.
TEST(RenderedIconsCache, HoldsInMemoryOnlyTheIconsTilesAskedFor)
{
    QTemporaryDir folder;
    int renders = 0;
    auto job = [&renders](const std::string& key) {
        return RenderedIcons::Job{key, [&renders] {
                                      ++renders;
                                      QImage icon(320, 180, QImage::Format_ARGB32_Premultiplied);
                                      icon.fill(Qt::red);
                                      return std::optional<QImage>(icon);
                                  }};
    };
    const std::vector<std::string> keys = {"effect.a", "effect.b", "effect.c", "effect.d"};
    {
        RenderedIcons::Options options;
        options.diskFolder = folder.path().toStdString();
        RenderedIcons icons(options);
        icons.request(job("effect.b"), true);
        for (const std::string& key : keys)
            icons.request(job(key), false);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 4);
        for (const std::string& key : keys)
            EXPECT_TRUE(fs::exists(icons.disk().path(key))) << key;
        EXPECT_EQ(icons.memoryCount(), 1u);
        EXPECT_EQ(icons.memoryBytes(), std::size_t(320 * 180 * 4));
        EXPECT_TRUE(icons.cached("effect.b").has_value());
        EXPECT_FALSE(icons.cached("effect.a").has_value());

        // A tile showing one of the others reads it from disk.
        icons.request(job("effect.c"), true);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 4);
        EXPECT_EQ(icons.diskReadCount(), 1u);
        ASSERT_TRUE(icons.cached("effect.c").has_value());
        EXPECT_EQ(icons.cached("effect.c")->pixelColor(5, 5), QColor(Qt::red));
        EXPECT_EQ(icons.memoryCount(), 2u);
    }
    {
        RenderedIcons memoryOnly({});
        for (const std::string& key : keys)
            memoryOnly.request(job(key), false);
        memoryOnly.waitUntilIdle();
        EXPECT_EQ(memoryOnly.memoryCount(), keys.size());
    }
}

TEST(RenderedIconsCache, PrepareQueuesEveryIconOnce)
{
    RenderedIcons icons({});
    const auto jobs = icons.renders().allJobs();
    // 96 transitions less the 13 diagrams, 98 effects, 12 title styles.
    EXPECT_EQ(jobs.size(), std::size_t(83 + 98 + 12));
    EXPECT_EQ(jobs.front().key, "transition.blurDissolve");
    for (const auto& job : jobs)
        EXPECT_NE(job.key, "transition.crossDissolve");
    EXPECT_FALSE(icons.isPrepared());
}

} // namespace
} // namespace renderedIconsTests
} // namespace ravelmoss
