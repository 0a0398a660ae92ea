// Messages carry text from outside (a project file's content, a file's
// name, the system's words): it is shown exactly as it stands, never taken
// for markup.
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/ProjectPackage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

namespace ravelmoss {
namespace plainTextTests {
namespace {

struct Shown {
    QString text;
    Qt::TextFormat format = Qt::AutoText;
};

// Shows `message` the way the application tells the user of a failure, and
// reads back the box it appears in before closing it.
std::optional<Shown> shownByTheAlert(const QString& message)
{
    std::optional<Shown> shown;
    QTimer watch;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (waited.elapsed() > 10000)
                QApplication::exit(1); // never shown: the test fails below
            return;
        }
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            shown = Shown{label->text(), label->textFormat()};
        box->done(0);
    });
    watch.start(10);
    DocumentController documents;
    documents.showError(nullptr, message);
    return shown;
}

TEST(OutsideText, MessagesShowItAsItStands)
{
    QTemporaryDir folder;
    const std::string markup = "<a href='x'><h1>Repair</h1></a>";

    // A project whose media kind is markup.
    Project project(64, 36, 30);
    MediaItem item;
    item.id = UUID::random();
    item.displayName = "clip.mov";
    item.path = "/nowhere/clip.mov";
    project.media.append(item);
    std::string text = encodeProject(project).value();
    const std::string kind = "\"kind\": \"video\"";
    ASSERT_NE(text.find(kind), std::string::npos) << text;
    text.replace(text.find(kind), kind.size(), "\"kind\": \"" + markup + "\"");
    const QString damaged = folder.filePath("Damaged.ravelmoss");
    ASSERT_TRUE(QDir().mkpath(damaged));
    std::ofstream(damaged.toStdString() + "/project.json") << text;

    const struct {
        const char* what;
        QString path;
    } cases[] = {
        {"a media kind that is markup", damaged},
        {"a project named like markup", folder.filePath("<h1>Repair.ravelmoss")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DocumentController documents;
        QString error;
        ASSERT_FALSE(documents.openDocument(c.path, &error));
        ASSERT_TRUE(error.startsWith("The project")) << error.toStdString();
        const auto shown = shownByTheAlert(error);
        ASSERT_TRUE(shown) << "the alert appeared";
        EXPECT_EQ(shown->text, error) << "every character of it";
        EXPECT_EQ(shown->format, Qt::PlainText);
    }
}

// A tooltip guesses its format as a message box does; a file's path or a
// font's family from a project reads back letter for letter.
TEST(OutsideText, TooltipsShowItAsItStands)
{
    for (const QString& text : {QStringLiteral("<a href='x'><h1>Repair</h1></a>"),
                               QStringLiteral("/home/me/<b>Trip</b> &amp; more.ravelmoss"),
                               QStringLiteral("two  spaces\nand a second line")}) {
        QTextDocument shown;
        shown.setHtml(plainToolTip(text));
        EXPECT_EQ(shown.toPlainText(), text);
    }
}

} // namespace
} // namespace plainTextTests
} // namespace ravelmoss
