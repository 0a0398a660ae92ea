#include "Ravelmoss/document/DocumentController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/controls/PlainText.h"
#include "Ravelmoss/controls/PopupPlacement.h"
#include "Ravelmoss/document/FilePanels.h"
#include "Ravelmoss/document/LocalPath.h"
#include "Ravelmoss/document/MainMenu.h"
#include "Ravelmoss/document/NewProjectWindow.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/document/TextFieldCommands.h"
#include "Ravelmoss/document/UntitledAutosave.h"
#include "Ravelmoss/editor/EditorWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace ravelmoss {

namespace {
const QString recentKey = QStringLiteral("RecentDocuments");
constexpr qsizetype recentLimit = 10;

// The settings file is UTF-8 text, which can't hold a name that isn't: such
// a path is kept as its bytes, every other one as text as before.
void storeRecent(const QStringList& paths)
{
    QVariantList stored;
    for (const QString& path : paths)
        stored.append(storablePath(path));
    QSettings().setValue(recentKey, stored);
}
} // namespace

DocumentController::DocumentController(NewProjectPrompt prompt, QObject* parent)
    : QObject(parent), prompt_(std::move(prompt))
{
}

DocumentController::~DocumentController() = default;

void DocumentController::newDocument()
{
    if (newProjectWindow_) {
        newProjectWindow_->show();
        newProjectWindow_->raise();
        newProjectWindow_->activateWindow();
        return;
    }
    if (!prompt_) {
        openUntitled(Project(1920, 1080, 30));
        return;
    }
    QPointer<DocumentController> self(this);
    newProjectWindow_ = prompt_([self](std::optional<Project> project) {
        if (!self)
            return;
        self->newProjectWindow_ = nullptr;
        if (project)
            self->openUntitled(std::move(*project));
    });
    if (auto* start = qobject_cast<NewProjectWindow*>(newProjectWindow_)) {
        // The first window may be this one: saved projects are reached from
        // it too, through the menu bar and its Open button.
        if (QMenuBar* bar = makeMenuBar()) {
            // Only what needs no project works here, and the text fields'
            // Cut, Copy and Paste, which their menu enables as it opens.
            for (QAction* action : bar->findChildren<QAction*>())
                if (action->objectName().endsWith(QLatin1Char(':')) && !isTextFieldCommand(action->objectName()))
                    action->setEnabled(isApplicationCommand(action->objectName()));
            start->setMenuBar(bar);
        }
        start->setOpenHandler([self, start] {
            if (self)
                self->chooseAndOpen(start);
        });
    }
    if (newProjectWindow_) {
        // Centred on the screen, not where the desktop puts a window that
        // names no place, with its frame on the screen too.
        newProjectWindow_->move(
            firstWindowOrigin(newProjectWindow_->size(), newProjectWindow_->screen()->availableGeometry()));
        newProjectWindow_->show();
    }
}

EditorWindow* DocumentController::openUntitled(Project project)
{
    auto document = std::make_unique<ProjectDocument>(documentClock_);
    document->setInitialProject(std::move(project));
    auto* window = new EditorWindow(std::move(document), *this);
    window->show();
    return window;
}

EditorWindow* DocumentController::openDocument(const QString& path, QString* error)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // A project already open comes to the front rather than opening twice.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* open = qobject_cast<EditorWindow*>(widget);
        // One renamed or moved since is known by where it is now.
        if (open)
            open->document().locate();
        if (open && open->document().filePath() == absolute) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto document = std::make_unique<ProjectDocument>(documentClock_);
    if (auto failure = document->read(absolute)) {
        if (error)
            *error = QString::fromStdString(failure->message());
        return nullptr;
    }
    noteRecentDocument(absolute);
    auto* window = new EditorWindow(std::move(document), *this);
    window->show();
    // A project opened from the start window takes its place.
    if (auto* start = qobject_cast<NewProjectWindow*>(newProjectWindow_))
        start->dismiss();
    return window;
}

std::vector<EditorWindow*> DocumentController::offerRecovery(const std::function<bool(qsizetype)>& ask)
{
    std::vector<EditorWindow*> windows;
    const QStringList copies = UntitledAutosave::leftovers();
    if (copies.isEmpty())
        return windows;
    const bool reopen = ask(copies.size());
    for (const QString& path : copies) {
        std::unique_ptr<UntitledAutosave> copy = UntitledAutosave::adopt(path);
        if (!copy)
            continue; // another instance took it meanwhile
        if (!reopen) {
            copy->discard(); // the user chose to delete it
            continue;
        }
        auto project = readProjectPackage(pathBytes(path));
        if (!project) {
            // What can't be read here may still be worth something to the
            // user (or to a later version): it is kept where they can find it.
            const QString kept = copy->keepAside();
            showError(nullptr, QString::fromStdString(project.error().message()) + QStringLiteral("\n\n")
                                   + QStringLiteral("The unsaved project was kept at \u201C%1\u201D.").arg(readablePath(kept)));
            continue;
        }
        auto document = std::make_unique<ProjectDocument>(documentClock_);
        document->setRecoveredProject(std::move(project).value());
        auto* window = new EditorWindow(std::move(document), *this);
        window->adoptAutosave(std::move(copy));
        window->show();
        windows.push_back(window);
    }
    return windows;
}

void DocumentController::chooseAndOpen(QWidget* parent)
{
    QString lookIn = FilePanels::saveFolder({});
    for (;;) {
        const QString path = FileChooser::shared().chooseFolder(parent, QStringLiteral("Open"), lookIn);
        if (path.isEmpty())
            return;
        // Projects are folders too: a folder that is plainly none (typed, or
        // chosen on the way to a project) is where the user meant to look.
        const QDir folder(path);
        if (!path.endsWith(QLatin1String(".ravelmoss")) && !folder.exists(QStringLiteral("project.json"))) {
            lookIn = path;
            continue;
        }
        QString error;
        if (!openDocument(path, &error))
            showError(parent, error);
        return;
    }
}

void DocumentController::showError(QWidget* parent, const QString& message) const
{
    if (alert)
        alert(parent, message);
    else
        PlainMessageBox::warning(parent, displayName(), message);
}

QStringList DocumentController::recentDocuments() const
{
    QStringList paths;
    for (const QVariant& entry : QSettings().value(recentKey).toList())
        paths.append(storedPath(entry));
    return paths;
}

void DocumentController::noteRecentDocument(const QString& path)
{
    QStringList list = recentDocuments();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > recentLimit)
        list.removeLast();
    storeRecent(list);
    emit recentDocumentsChanged();
}

void DocumentController::forgetRecentDocument(const QString& path)
{
    QStringList list = recentDocuments();
    if (list.removeAll(path) == 0)
        return;
    storeRecent(list);
    emit recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments()
{
    QSettings().remove(recentKey);
    emit recentDocumentsChanged();
}

} // namespace ravelmoss
