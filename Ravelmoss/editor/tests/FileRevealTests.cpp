// Showing an exported movie: the file manager, else the folder, else words.
#include "Ravelmoss/editor/FileReveal.h"
#include "Ravelmoss/editor/ExportSheetController.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <gtest/gtest.h>

#include <vector>

namespace ravelmoss {
namespace {

TEST(FileReveal, FallsBackFromTheFileManagerToTheFolderToWords)
{
    struct Case {
        bool fileManager, folderOpener;
        FileReveal::Outcome outcome;
    };
    const Case cases[] = {
        {true, true, FileReveal::Outcome::shownSelected},
        {false, true, FileReveal::Outcome::folderOpened},
        {false, false, FileReveal::Outcome::told},
    };
    for (const Case& c : cases) {
        QStringList selected, opened, told;
        FileReveal reveal;
        reveal.showSelected = [&](const QString& path) {
            selected << path;
            return c.fileManager;
        };
        reveal.openFolder = [&](const QString& folder) {
            opened << folder;
            return c.folderOpener;
        };
        reveal.tell = [&](const QString& message) { told << message; };
        EXPECT_EQ(reveal.reveal("/home/ana/Videos/Trip.mov"), c.outcome);
        EXPECT_EQ(selected, QStringList{"/home/ana/Videos/Trip.mov"});
        EXPECT_EQ(opened, c.fileManager ? QStringList{} : QStringList{"/home/ana/Videos"});
        if (c.outcome == FileReveal::Outcome::told) {
            ASSERT_EQ(told.size(), 1);
            // The words name the movie and where it is.
            EXPECT_TRUE(told[0].contains("Trip.mov")) << told[0].toStdString();
            EXPECT_TRUE(told[0].contains("/home/ana/Videos")) << told[0].toStdString();
        } else {
            EXPECT_TRUE(told.isEmpty());
        }
    }
}

// With no file manager on the session bus (here: no bus at all), asking it
// fails at once rather than waiting, so the fallbacks follow.
TEST(FileReveal, NoFileManagerAnswersNoAtOnce)
{
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ravelmoss-no-bus");
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(FileReveal::showInFileManager("/tmp/Trip.mov"));
    EXPECT_LT(clock.elapsed(), 3000);
    QStringList told;
    FileReveal reveal = FileReveal::desktop();
    reveal.openFolder = [](const QString&) { return false; }; // no folder opener either
    reveal.tell = [&](const QString& message) { told << message; };
    EXPECT_EQ(reveal.reveal("/tmp/Trip.mov"), FileReveal::Outcome::told);
    EXPECT_EQ(told.size(), 1);
    if (saved.isEmpty())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// The note names the folder whole on one line, as its label lays it out,
// wherever the label's lines end: a wrapped path broke after its first "/",
// and after a hyphen ("my-" at a line's end, "films" on the next), and may
// break after a dot or an underscore too. Narrower than the folder itself,
// the line runs over rather than cut it.
TEST(FileReveal, TheNoteKeepsTheFolderOnOneLine)
{
    const QString folders[] = {
        "/home/ana/Videos/Holidays by the sea/Ravelmoss Exports",
        "/home/ana/my-films",
        "/home/ana/Videos/2026.12_winter-trip/raw_cuts.v2/final.edit_(for-mum)/exports_2026-12-16",
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        QMessageBox* box = ExportSheetController::whereBox(folder + "/Trip to the coast & back.mp4", nullptr);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_TRUE(label);
        QTextDocument shown;
        shown.setDefaultFont(label->font());
        shown.setDocumentMargin(0);
        // A word-wrapped label wraps at word boundaries only.
        QTextOption option = shown.defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        shown.setDefaultTextOption(option);
        if (label->textFormat() == Qt::RichText)
            shown.setHtml(label->text());
        else
            shown.setPlainText(label->text());
        const QString raw = shown.toPlainText();
        QString plain = raw;
        plain.remove(QChar(0x2060)).replace(QChar::Nbsp, ' '); // invisible, and a space
        EXPECT_TRUE(plain.contains("“Trip to the coast & back.mp4”")) << plain.toStdString();
        EXPECT_TRUE(plain.contains("“" + folder + "”")) << plain.toStdString();
        // The folder is the last quoted name.
        const int start = raw.lastIndexOf("“") + 1, end = raw.lastIndexOf("”");
        ASSERT_GT(end, start) << raw.toStdString();
        // The label's own width, then every width from the whole sentence
        // down to a few letters, so that a line ends at each place in the folder.
        std::vector<double> widths{double(label->contentsRect().width())};
        const double whole = QFontMetricsF(label->font()).horizontalAdvance(raw) + 10;
        for (double w = whole; w > 30; w -= 3) widths.push_back(w);
        for (const double width : widths) {
            shown.setTextWidth(width);
            shown.documentLayout()->documentSize(); // lays it out
            const QTextBlock block = shown.findBlock(start);
            const QTextLayout* layout = block.layout();
            const int first = layout->lineForTextPosition(start - block.position()).lineNumber();
            const int last = layout->lineForTextPosition(end - 1 - block.position()).lineNumber();
            EXPECT_EQ(first, last) << "at " << width << " points wide the folder is cut over lines " << first
                                   << " to " << last << ": \""
                                   << block.text().mid(layout->lineAt(first).textStart(),
                                                       layout->lineAt(first).textLength()).toStdString()
                                   << "\"";
            if (first != last) break;
        }
        box->close();
    }
}

} // namespace
} // namespace ravelmoss
