// Showing an exported movie: the file manager, else the folder, else words.
#include "Ravelmoss/editor/FileReveal.h"
#include "Ravelmoss/editor/ExportSheetController.h"
#include "platform/foundation/testing/EventLoopWait.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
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

#include <algorithm>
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

// The note names a folder that a line of it holds whole on one line, as its
// label lays it out, wherever the label's lines end: a wrapped path broke
// after its first "/", and after a hyphen ("my-" at a line's end, "films" on
// the next), and may break after a dot or an underscore too. The text made
// for the label's width holds the folder together at every narrower width.
// (A folder no line holds is broken after its slashes: see below.)
TEST(FileReveal, TheNoteKeepsTheFolderOnOneLine)
{
    const QString folders[] = {
        "/home/ana/Holidays by the sea",
        "/home/ana/my-films",
        "/home/ana/2026.12_trip/cuts.v2/(for-mum)",
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        QMessageBox* box = ExportSheetController::whereBox(folder + "/Trip to the coast & back.mp4", nullptr);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_TRUE(label);
        ASSERT_LE(QFontMetricsF(label->font()).horizontalAdvance("“" + folder + "”."), label->contentsRect().width());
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

// What a reader sees of a note's text: the marks that steer the lines and
// the direction of names drawn as nothing, a no-break space as a space.
QString visible(QStringView text)
{
    QString seen;
    for (const QChar c : text)
        if (c.category() != QChar::Other_Format)
            seen += c == QChar::Nbsp ? QChar(u' ') : c;
    return seen;
}

// A note's label as it lays its text out: a word-wrapped document in the
// label's font, as wide as the label's contents.
struct LaidOutNote {
    QTextDocument document;
    double width;

    explicit LaidOutNote(const QLabel& label) : width(label.contentsRect().width())
    {
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        QTextOption option = document.defaultTextOption();
        option.setWrapMode(QTextOption::WordWrap);
        document.setDefaultTextOption(option);
        document.setPlainText(label.text());
        document.setTextWidth(width);
        document.documentLayout()->documentSize(); // lays it out
    }
    const QTextLayout& layout() const { return *document.firstBlock().layout(); }
    bool linesFit() const
    {
        for (int i = 0; i < layout().lineCount(); ++i)
            if (layout().lineAt(i).naturalTextWidth() > width + 0.5)
                return false;
        return true;
    }
};

// Checks the lines of a note's label, as the label lays them out: they fit
// its width, the sentence reads as it stands, the folder is whole on one
// line where a line holds it, else broken only after a slash unless the
// name it cuts is wider than a whole line, and each line of the folder
// shows its slashes left to right in their order.
void checkNoteLines(const QMessageBox& box, const QString& folder, const QString& movie)
{
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    const LaidOutNote shown(*label);
    ASSERT_EQ(shown.document.blockCount(), 1);
    const double width = shown.width;
    const QTextLayout& layout = shown.layout();
    const QString raw = shown.document.firstBlock().text();
    const QFontMetricsF metrics(label->font());
    const auto lineText = [&](int i) {
        return visible(QStringView(raw).mid(layout.lineAt(i).textStart(), layout.lineAt(i).textLength()))
            .toStdString();
    };

    EXPECT_EQ(visible(raw), "The movie “" + movie + "” was written to the folder “" + folder + "”.");
    for (int i = 0; i < layout.lineCount(); ++i)
        EXPECT_LE(layout.lineAt(i).naturalTextWidth(), width + 0.5)
            << "line " << i << " runs past the note's " << width << " points: \"" << lineText(i) << "\"";

    // The folder: from after its opening quote to its closing one.
    const qsizetype start = raw.lastIndexOf(u'“') + 1, end = raw.lastIndexOf(u'”');
    ASSERT_GT(end, start);
    const int first = layout.lineForTextPosition(int(start)).lineNumber();
    const int last = layout.lineForTextPosition(int(end)).lineNumber();
    if (metrics.horizontalAdvance("“" + folder + "”.") <= width) {
        EXPECT_EQ(first, last) << "a line holds the folder, yet it is cut after \"" << lineText(first) << "\"";
    }
    for (int i = first + 1; i <= last; ++i) {
        const qsizetype at = layout.lineAt(i).textStart();
        qsizetype before = at - 1;
        while (before > 0 && raw[before].category() == QChar::Other_Format)
            --before;
        if (raw[before] == u'/')
            continue;
        // A break inside a name is for a name no line holds.
        const qsizetype from = std::max(raw.lastIndexOf(u'/', at - 1) + 1, start - 1);
        const qsizetype slash = raw.indexOf(u'/', at);
        const qsizetype to = slash >= 0 && slash < end ? slash + 1 : end + 2;
        const QString name = visible(QStringView(raw).mid(from, to - from));
        EXPECT_GT(metrics.horizontalAdvance(name), width)
            << "line " << i << " begins inside \"" << name.toStdString() << "\", which a line of "
            << width << " points holds: \"" << lineText(i - 1) << "\" / \"" << lineText(i) << "\"";
    }
    for (int i = first; i <= last; ++i) {
        const QTextLine line = layout.lineAt(i);
        double x = -1;
        for (qsizetype at = std::max(qsizetype(line.textStart()), start);
             at < std::min(qsizetype(line.textStart() + line.textLength()), end); ++at) {
            if (raw[at] != u'/')
                continue;
            const double slashX = line.cursorToX(int(at));
            if (slashX <= x) {
                ADD_FAILURE() << "line " << i << " shows its slashes out of order: \"" << lineText(i) << "\"";
                break;
            }
            x = slashX;
        }
    }
}

struct NoteCase {
    const char* what;
    QString folder;
    QString movie;
};

std::vector<NoteCase> noteCases()
{
    QString deep = "/home/ana";
    while (deep.size() < 192)
        deep += "/Projects and films";
    deep.truncate(192);
    QString dated = "/home/ana/Videos";
    for (int year = 2000; year < 2040; ++year)
        dated += QString("/%1").arg(year);
    QString oneName = "/home/ana/";
    while (oneName.size() < 250)
        oneName += "Holidays-by-the-sea_";
    return {
        {"a short folder", "/home/ana/my-films", "Trip.mov"},
        {"names with spaces", "/home/ana/Videos/Holidays by the sea/Ravelmoss Exports",
         "Trip to the coast & back.mp4"},
        {"192 characters", deep, "out.mov"},
        {"a very deep folder, its names numbers", dated, "out.mov"},
        {"hyphens, dots and brackets",
         "/home/ana/Videos/2026.12_winter-trip/raw_cuts.v2/final.edit_(for-mum)/exports_2026-12-16/"
         "second.pass_(for-dad)/exports_2026-12-24",
         "out.mov"},
        {"Cyrillic", "/home/анна/Видео/Отпуск на море 2026/Смонтированные ролики/Для семьи/Окончательная версия",
         "Поездка.mov"},
        {"Chinese", "/home/ana/视频/我的电影/二零二四年夏天的海边假期/最终版本/导出给家人看的版本/第二次修改之后的版本",
         "旅行.mov"},
        {"Hebrew", "/home/ana/סרטים/חופשה בים/ערוכים/2024/סופי/ייצוא לאמא/גרסה שנייה/הסרטים של הקיץ בים התיכון",
         "out.mov"},
        {"Hebrew, short", "/home/ana/סרטים/חופשה בים", "out.mov"},
        {"Arabic", "/home/علي/أفلام/عطلة على البحر/2024/النسخة النهائية/للتصدير إلى العائلة/الأفلام المعدلة",
         "out.mov"},
        {"one name longer than any line", oneName, "out.mov"},
        {"a movie name longer than any line", "/home/ana", QString(251, u'x') + ".mov"},
    };
}

// A folder wider than the note ran past its edge, where no one could read
// it. Now it breaks after its slashes, and only where it must: a line that
// holds it keeps it whole. Each folder is shown at two sizes of letters, so
// that the note is twice as many letters wide in one as in the other.
TEST(FileReveal, TheNoteBreaksAFolderNoLineHoldsAfterItsSlashes)
{
    for (const NoteCase& c : noteCases()) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(c.what) + " at " + QString::number(scale).toStdString() + " times the letters' size");
            QMessageBox* box = ExportSheetController::whereBox(c.folder + "/" + c.movie, nullptr);
            QFont font = box->font();
            font.setPointSizeF(font.pointSizeF() * scale);
            box->setFont(font);
            box->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
            checkNoteLines(*box, c.folder, c.movie);
            box->close();
        }
    }
}

// A note whose width changes once shown (here: larger letters) breaks its
// folder again for the width it now has.
TEST(FileReveal, TheNoteBreaksItsFolderAgainWhenItsWidthChanges)
{
    const QString folder = "/home/ana/Videos/Holidays by the sea";
    QMessageBox* box = ExportSheetController::whereBox(folder + "/out.mov", nullptr);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    auto* label = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_TRUE(label);
    // A line holds it at first...
    ASSERT_LE(QFontMetricsF(label->font()).horizontalAdvance("“" + folder + "”."), label->contentsRect().width());
    checkNoteLines(*box, folder, "out.mov");
    QFont font = box->font();
    font.setPointSizeF(font.pointSizeF() * 3);
    box->setFont(font);
    // ...and no longer.
    EXPECT_TRUE(testing::turnUntil(
        [&] {
            return QFontMetricsF(label->font()).horizontalAdvance("“" + folder + "”.") >
                       label->contentsRect().width() &&
                   LaidOutNote(*label).linesFit();
        }))
        << "the note kept its folder's breaks for the width it had";
    checkNoteLines(*box, folder, "out.mov");
    box->close();
}

// What is copied from the note names the folder as it is, without the
// marks that hold its lines together or break them: pasted into a terminal
// or a file panel, the folder copied from the note is found.
TEST(FileReveal, WhatIsCopiedFromTheNoteIsItsOwnText)
{
    const QString folders[] = {
        "/home/ana/my-films",
        "/home/ana/Videos/Holidays by the sea/2026.12_winter-trip/final.edit_(for-mum)/exports",
        "/home/ana/סרטים/חופשה בים/ערוכים/2024/סופי/ייצוא לאמא/גרסה שנייה/הסרטים של הקיץ בים התיכון",
        "/home/ana/" + QString(240, u'x'),
    };
    for (const QString& folder : folders) {
        SCOPED_TRACE(folder.toStdString());
        QMessageBox* box = ExportSheetController::whereBox(folder + "/Trip.mov", nullptr);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        auto* label = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_TRUE(label);
        const QString shown = label->text();
        struct Span {
            const char* what;
            qsizetype from, to;
            QString copied;
        };
        const Span spans[] = {
            {"all of it", 0, shown.size(), FileReveal::whereMessage(folder + "/Trip.mov")},
            {"the folder", shown.lastIndexOf(u'“') + 1, shown.lastIndexOf(u'”'), folder},
        };
        for (const Span& span : spans) {
            SCOPED_TRACE(span.what);
            QApplication::clipboard()->clear();
            label->setSelection(int(span.from), int(span.to - span.from));
            QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), span.copied.toStdString());
        }
        box->close();
    }
    QApplication::clipboard()->clear();
}

} // namespace
} // namespace ravelmoss
