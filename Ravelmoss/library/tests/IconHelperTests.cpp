#include "Ravelmoss/library/IconHelper.h"
#include "Ravelmoss/library/RenderedIcons.h"

#include "Ravelmoss/library/IconDiskCache.h"
#include "platform/gpu/Device.h"
#include "platform/image/PooledMemory.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ravelmoss {
namespace iconHelperTests {
namespace {

namespace fs = std::filesystem;

std::size_t compiledHere()
{
    gpu::Device* device = gpu::Device::shared();
    return device ? device->programsCompiled() : 0;
}

std::vector<std::string> shell(const std::string& script) { return {"/bin/sh", "-c", script}; }

// Each helper's answers, as the editor reads them.
TEST(IconHelper, ReadsEachAnswerAndStartsAgainAfterAHelperEnds)
{
    using O = IconHelper::Outcome;
    struct Case {
        const char* what;
        std::vector<std::string> command;
        O first, second;
    };
    const Case cases[] = {
        {"answers every key", shell(R"(while read k; do echo "$k" >&3; done)"), O::written, O::written},
        {"knows no key", shell(R"(while read k; do echo "?$k" >&3; done)"), O::unknown, O::unknown},
        {"fails every key", shell(R"(while read k; do echo "-$k" >&3; done)"), O::failed, O::failed},
        // Ends without answering: the next icon gets a helper of its own.
        {"ends at once", shell("read k; exit 3"), O::failed, O::failed},
        // A crash halfway through an answer is no answer.
        {"half an answer", shell(R"(read k; printf "%s" "$k" >&3; kill -9 $$)"), O::failed, O::failed},
        {"no such program", {"/nonexistent/icon-helper"}, O::unavailable, O::unavailable},
    };
    for (const Case& c : cases) {
        IconHelper helper(c.command);
        EXPECT_EQ(helper.render("effect.filmGrain"), c.first) << c.what;
        EXPECT_EQ(helper.render("title.A/B c"), c.second) << c.what;
        helper.close();
        EXPECT_FALSE(helper.isRunning()) << c.what;
    }
    IconHelper helper(shell(R"(while read k; do echo "$k" >&3; done)"));
    helper.render("a");
    helper.render("b");
    EXPECT_EQ(helper.answered(), 2);
    EXPECT_TRUE(helper.isRunning());
}

RenderedIcons::Job filled(const std::string& key, int& renders)
{
    return {key, [&renders] {
                ++renders;
                QImage icon(320, 180, QImage::Format_ARGB32_Premultiplied);
                icon.fill(Qt::red);
                return std::optional<QImage>(icon);
            }};
}

// Where no helper can render an icon, this process does; where a helper
// ended on it, nobody does (it may be the icon that ends a process).
TEST(IconHelper, TheCacheRendersHereOnlyWhatNoHelperCould)
{
    struct Case {
        const char* what;
        std::vector<std::string> helper;
        int rendersHere;
    };
    const Case cases[] = {
        {"no such program", {"/nonexistent/icon-helper"}, 1},
        {"unknown key", shell(R"(while read k; do echo "?$k" >&3; done)"), 1},
        {"ended on the icon", shell("read k; exit 3"), 0},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        RenderedIcons::Options options;
        options.diskFolder = folder.path().toStdString();
        options.helper = c.helper;
        RenderedIcons icons(options);
        int renders = 0;
        icons.request(filled("effect.test", renders), false);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, c.rendersHere) << c.what;
        EXPECT_EQ(icons.disk().read("effect.test").has_value(), c.rendersHere > 0) << c.what;
    }
}

// Helpers end after their share of icons and when the queue runs empty, so
// none keeps its memory while the editor waits.
TEST(IconHelper, HelpersEndAfterTheirShareAndWhenTheQueueEmpties)
{
    QTemporaryDir folder;
    const std::string log = folder.path().toStdString() + "/helpers.log";
    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString() + "/icons";
    options.rendersPerHelper = 2;
    // Knows no key, so each icon is drawn here; it notes its start and end.
    options.helper = shell("echo start >> '" + log + "'; trap 'echo end >> \"" + log +
                           "\"' EXIT; while read k; do echo \"?$k\" >&3; done");
    RenderedIcons icons(options);
    int renders = 0;
    for (const char* key : {"effect.a", "effect.b", "effect.c", "effect.d", "effect.e"})
        icons.request(filled(key, renders), false);
    icons.waitUntilIdle();
    EXPECT_EQ(renders, 5);
    std::ifstream lines(log);
    int starts = 0, ends = 0;
    for (std::string line; std::getline(lines, line);)
        (line == "start" ? starts : ends) += 1;
    EXPECT_EQ(starts, 3) << "two icons each: a, b | c, d | e";
    EXPECT_EQ(ends, 3) << "every helper has ended once the queue is empty";
}

// A helper that has grown past its bound ends after the icon it is on, so
// that what its renderer compiled goes back to the system before the next
// icon; without a bound, only its share of icons ends it.
TEST(IconHelper, AHelperEndsOnceItHasGrownPastItsBound)
{
    struct Case {
        const char* what;
        std::size_t limit;
        int starts;
    };
    const Case cases[] = {
        {"every helper is past a bound of one byte", 1, 4},
        {"no helper is near a bound of a terabyte", std::size_t(1) << 40, 1},
        {"no bound", 0, 1},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const std::string log = folder.path().toStdString() + "/helpers.log";
        RenderedIcons::Options options;
        options.diskFolder = folder.path().toStdString() + "/icons";
        options.helperResidentLimit = c.limit;
        // Knows no key, so each icon is drawn here; it notes each start.
        options.helper = shell("echo start >> '" + log + "'; while read k; do echo \"?$k\" >&3; done");
        RenderedIcons icons(options);
        int renders = 0;
        for (const char* key : {"effect.a", "effect.b", "effect.c", "effect.d"})
            icons.request(filled(key, renders), false);
        icons.waitUntilIdle();
        EXPECT_EQ(renders, 4) << c.what;
        std::ifstream lines(log);
        int starts = 0;
        for (std::string line; std::getline(lines, line);)
            starts += line == "start";
        EXPECT_EQ(starts, c.starts) << c.what;
    }
}

// A helper renders many icons in turn: each leaves the file in place and
// nothing of its intermediates pooled for the next, which would otherwise
// start from them.
TEST(IconHelper, EachIconLeavesItsFileAndNoPooledIntermediates)
{
    QTemporaryDir folder;
    const IconRenders renders(2);
    const IconDiskCache disk(folder.path().toStdString(), renders.pixelWidth(), renders.pixelHeight(), 2, "test");
    const std::string key = IconRenders::effectKey(EffectKind::saturation);
    ASSERT_TRUE(IconHelper::renderInto(disk, key, [&renders] { return renders.renderEffectIcon(EffectKind::saturation); }));
    EXPECT_TRUE(disk.read(key).has_value());
    const image::PooledMemory pooled = image::PooledMemory::now();
    EXPECT_EQ(pooled.idleTextureBytes, 0u);
    EXPECT_EQ(pooled.idlePixelBufferBytes, 0u);

    EXPECT_FALSE(IconHelper::renderInto(disk, "effect.none", [] { return std::optional<QImage>(); }));
    EXPECT_FALSE(fs::exists(disk.path("effect.none")));
}

// The application started as a helper renders the icon this process would,
// and this process compiles nothing for it.
TEST(IconHelper, TheApplicationRendersIconsForTheCache)
{
    QTemporaryDir folder;
    RenderedIcons::Options options;
    options.diskFolder = folder.path().toStdString();
    options.build = "test";
    options.helper = {RAVELMOSS_APPLICATION, IconHelper::argument, options.diskFolder.string(), options.build, "2"};
    const EffectKind kind = EffectKind::saturation;
    const std::size_t compiledBefore = compiledHere();
    std::optional<QImage> elsewhere;
    {
        RenderedIcons icons(options);
        icons.request({IconRenders::effectKey(kind), [&icons, kind] { return icons.renders().renderEffectIcon(kind); }},
                      false);
        icons.waitUntilIdle();
        elsewhere = icons.disk().read(IconRenders::effectKey(kind));
    }
    ASSERT_TRUE(elsewhere.has_value());
    EXPECT_EQ(compiledHere(), compiledBefore);

    const std::optional<QImage> here = IconRenders(2).renderEffectIcon(kind);
    ASSERT_TRUE(here.has_value());
    ASSERT_EQ(here->size(), elsewhere->size());
    for (int y = 10; y < here->height(); y += 40) {
        for (int x = 10; x < here->width(); x += 50) {
            const QColor a = here->pixelColor(x, y), b = elsewhere->pixelColor(x, y);
            EXPECT_NEAR(a.red(), b.red(), 2) << x << "," << y;
            EXPECT_NEAR(a.green(), b.green(), 2) << x << "," << y;
            EXPECT_NEAR(a.blue(), b.blue(), 2) << x << "," << y;
        }
    }
}

} // namespace
} // namespace iconHelperTests
} // namespace ravelmoss
