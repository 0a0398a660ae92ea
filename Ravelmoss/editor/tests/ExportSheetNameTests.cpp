// The export sheet names the project it exports: a name longer than the
// sheet's column loses its middle, so that names differing only at the end
// can still be told apart.
#include "MovieWindow.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QLabel>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace ravelmoss {
namespace {

// Each pass saves the one document under a new name and opens a fresh sheet, so the label is
// measured in its real layout.
TEST(ExportSheet, ALongProjectNameLosesItsMiddleNotItsEnd)
{
    testing::MovieWindow f(DynamicRange::sdr);
    // The two long names differ only in their last word, the case where cutting the end would make
    // them look alike.
    const struct {
        QString name;
        bool whole;
    } cases[] = {
        {QStringLiteral("Summer Trip"), true},
        {QStringLiteral("Our summer trip along the coast from the harbour past the old mill and the long beach "
                        "to the lighthouse on the point, with everyone, day one"),
         false},
        {QStringLiteral("Our summer trip along the coast from the harbour past the old mill and the long beach "
                        "to the lighthouse on the point, with everyone, day two"),
         false},
    };
    // Set by the short name in the first pass; the long names must then give the same width.
    std::optional<int> sheetWidth;
    for (const auto& c : cases) {
        const std::string name = c.name.toStdString();
        ASSERT_FALSE(f.window->document().save(QString::fromStdString(f.folder) + "/" + c.name + ".ravelmoss"));
        f.editor().perform("exportVideo:");
        QPointer<ExportSheetController> sheet = f.editor().exportSheet();
        ASSERT_TRUE(sheet) << name;
        auto* label = sheet->findChild<QLabel*>(QStringLiteral("documentName"));
        ASSERT_TRUE(label) << name;
        // Before layout the label has no useful width, and every measurement below depends on it.
        ASSERT_TRUE(testing::turnUntil([&] { return label->isVisible() && label->width() > 0; })) << name;
        QApplication::processEvents();
        const QString shown = label->text();
        const int room = label->contentsRect().width();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), room) << name << ": \"" << shown.toStdString()
                                                                        << "\" is cut at the label's edge";
        EXPECT_LE(label->geometry().right(), label->parentWidget()->rect().right())
            << name << ": the label stays inside its column";
        if (!sheetWidth)
            sheetWidth = sheet->width();
        EXPECT_EQ(sheet->width(), *sheetWidth) << name << ": the name does not widen the sheet";
        // Checks the case itself: if a wide font or column let a long name fit, or kept the short
        // one from fitting, the branches below would test the wrong thing.
        ASSERT_EQ(label->fontMetrics().horizontalAdvance(c.name) <= room, c.whole)
            << name << ": a name for a column " << room << " wide";
        if (c.whole) {
            EXPECT_EQ(shown, c.name);
        } else {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(shown.startsWith(c.name.left(8))) << shown.toStdString();
            // Seven characters are exactly "day one" or "day two", so the distinguishing word must
            // survive whole.
            EXPECT_TRUE(shown.endsWith(c.name.right(7))) << shown.toStdString() << ": its end tells it apart";
        }
        // The sheet must be gone before the next pass, since a second one can't open beside it.
        sheet->cancel();
        EXPECT_TRUE(testing::turnUntil([&] { return sheet.isNull(); }));
    }
}

} // namespace
} // namespace ravelmoss
