#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/document/AppDelegate.h"
#include "Ravelmoss/document/DocumentController.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/NewProjectWindow.h"
#include "Ravelmoss/editor/EditorWindow.h"
#include "Ravelmoss/library/IconHelper.h"
#include "platform/av/PooledMemory.h"
#include "platform/foundation/CacheFolders.h"
#include "platform/foundation/ProcessMemory.h"
#include "platform/gpu/DriverCache.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

int main(int argc, char* argv[])
{
    // Before any thread or the graphics driver starts: the driver's shader
    // cache index gets all its blocks, or the cache is turned off, so that a
    // disk that fills while the editor runs can't kill it at the next new
    // shader.
    ravelmoss::gpu::prepareDriverCache();
    // The library's icons are rendered by this program started again.
    if (const int helped = ravelmoss::IconHelper::serve(argc, argv); helped >= 0)
        return helped;
    ravelmoss::foundation::ProcessMemory::configureHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelmoss"));
    QApplication::setOrganizationName(QStringLiteral("Ravelmoss"));
    QApplication::setApplicationVersion(QStringLiteral("0.1"));
    // The desktop matches the windows to the installed menu entry and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ravelmoss.Ravelmoss"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.ravelmoss.Ravelmoss")));
    ravelmoss::foundation::setApplicationIdentifier("org.ravelmoss.Ravelmoss");
    ravelmoss::AppDelegate::prepareLaunch(app);
    // Frames kept for reuse go back to the system while the editor is idle.
    const auto quietRelease = ravelmoss::av::PooledMemory::releaseWhenQuiet(std::chrono::seconds(3));

    ravelmoss::DocumentController documents([](ravelmoss::DocumentController::Completion completion) {
        auto* window = new ravelmoss::NewProjectWindow(std::move(completion));
        window->setAttribute(Qt::WA_DeleteOnClose);
        return window;
    });
    ravelmoss::AppDelegate delegate(documents);
    documents.setMenuBarFactory([&delegate] { return delegate.makeMenuBar(); });

    // Untitled projects a crash took down come back first, when the user
    // wants them.
    bool opened = !documents.offerRecovery([](qsizetype count) {
        ravelmoss::PlainMessageBox ask(QMessageBox::Question, QStringLiteral("Ravelmoss"),
                                       count == 1
                                           ? QStringLiteral("An untitled project wasn't saved when Ravelmoss last quit.")
                                           : QStringLiteral("%1 untitled projects weren't saved when Ravelmoss last quit.")
                                                 .arg(count),
                                       QMessageBox::Open | QMessageBox::Discard);
        ask.setInformativeText(count == 1 ? QStringLiteral("Do you want to reopen it?")
                                          : QStringLiteral("Do you want to reopen them?"));
        ask.button(QMessageBox::Open)->setText(QStringLiteral("Reopen"));
        ask.button(QMessageBox::Discard)->setText(QStringLiteral("Delete"));
        ask.setDefaultButton(QMessageBox::Open);
        return ask.exec() != QMessageBox::Discard;
    }).empty();
    // Projects named on the command line open; with none, the user starts
    // in the new-project window, from which saved projects open too.
    // argv, not arguments(): a folder name that is not UTF-8 must keep its
    // bytes, and it is made absolute here, where the bytes are still whole.
    for (int i = 1; i < argc; ++i) {
        std::error_code unknownFolder;
        const std::filesystem::path given(argv[i]);
        const std::filesystem::path absolute = std::filesystem::absolute(given, unknownFolder);
        const QString path = ravelmoss::pathString((unknownFolder ? given : absolute).native());
        QString error;
        if (documents.openDocument(path, &error))
            opened = true;
        else
            ravelmoss::PlainMessageBox::warning(nullptr, QStringLiteral("Ravelmoss"), error);
    }
    if (!opened)
        documents.newDocument();
    const int status = app.exec();
    // Editors still open stop, and frames being drawn, thumbnails, icons and
    // media jobs still running end, before anything they use is torn down.
    ravelmoss::EditorWindow::endAllForExit(std::chrono::seconds(10));
    return status;
}
