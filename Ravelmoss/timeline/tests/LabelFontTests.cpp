#include "Ravelmoss/timeline/LabelFont.h"
#include "Ravelmoss/timeline/TimelineView.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace labelFontTests {
namespace {

// Whether the family on its own (no fallback of Qt's) has a glyph for c.
bool holds(const QFont& base, const QString& family, char32_t c)
{
    QFont face = base;
    face.setFamily(family);
    face.setStyleStrategy(QFont::NoFontMerging);
    return QFontInfo(face).family() == family && QFontMetricsF(face).inFontUcs4(c);
}

TEST(LabelFont, EveryLetterOfATitleIsInOneOfTheLabelsFaces)
{
    QFont base;
    base.setPixelSize(11);
    base.setWeight(QFont::Medium);
    const QString ui = QFontInfo(base).family();
    // Scripts whose fonts the system's setup installs: Latin with marks,
    // Japanese, Arabic, Cyrillic, Hebrew, Greek and an emoji.
    for (const char* text : {"Café ñ 日本 مرحبا", "Café Ünï 日本語 مرحبا 🎬", "Привет, שלום, Καλημέρα", "日本"}) {
        const QString string = QString::fromUtf8(text);
        const QFont font = labelFontFor(string, base);
        const QStringList families = font.families();
        ASSERT_FALSE(families.isEmpty()) << text;
        EXPECT_EQ(families.front(), ui) << text << ": the interface's face comes first";
        EXPECT_EQ(font.pixelSize(), 11) << text;
        EXPECT_EQ(font.weight(), QFont::Medium) << text;
        for (const char32_t c : string.toUcs4()) {
            if (QChar::isSpace(c))
                continue;
            bool held = false;
            for (const QString& family : families)
                held = held || holds(base, family, c);
            EXPECT_TRUE(held) << text << ": U+" << std::hex << std::uppercase << unsigned(c) << " is in none of "
                              << families.join(", ").toStdString();
        }
    }
    // Text the interface's face draws whole needs no other.
    const QFont plain = labelFontFor(QStringLiteral("Welcome to the river"), base);
    EXPECT_EQ(plain.families(), QStringList{ui});
}

TEST(LabelFont, ATitlesLabelShowsItsWholeText)
{
    struct Case {
        const char* string;
        const char* label;
    };
    for (const Case c : {Case{"Café ñ 日本 مرحبا", "T  Café ñ 日本 مرحبا"}, Case{"two\nlines", "T  two lines"},
                         Case{"🎬 Ünï", "T  🎬 Ünï"}, Case{"", "T  "}}) {
        const TextOverlay title = TextOverlay::make(UUID::random(), 0, 30, c.string);
        EXPECT_EQ(TimelineView::titleLabelText(title).toStdString(), c.label) << c.string;
    }
}

} // namespace
} // namespace labelFontTests
} // namespace ravelmoss
