#include "Ravelmoss/document/DocumentController.h"

#include "Ravelmoss/controls/AppConstants.h"
#include "Ravelmoss/document/ProjectDocument.h"
#include "Ravelmoss/editor/EditorWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QWidget>

namespace ravelmoss {

namespace {
const QString recentKey = QStringLiteral("RecentDocuments");
constexpr qsizetype recentLimit = 10;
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
    if (newProjectWindow_)
        newProjectWindow_->show();
}

EditorWindow* DocumentController::openUntitled(Project project)
{
    auto document = std::make_unique<ProjectDocument>();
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
        if (open && open->document().filePath() == absolute) {
            open->raise();
            open->activateWindow();
            return open;
        }
    }
    auto document = std::make_unique<ProjectDocument>();
    if (auto failure = document->read(absolute)) {
        if (error)
            *error = QString::fromStdString(failure->message());
        return nullptr;
    }
    noteRecentDocument(absolute);
    auto* window = new EditorWindow(std::move(document), *this);
    window->show();
    return window;
}

void DocumentController::chooseAndOpen(QWidget* parent)
{
    QString lookIn;
    for (;;) {
        const QString path = QFileDialog::getExistingDirectory(parent, QStringLiteral("Open"), lookIn);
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
            QMessageBox::warning(parent, displayName(), error);
        return;
    }
}

QStringList DocumentController::recentDocuments() const
{
    return QSettings().value(recentKey).toStringList();
}

void DocumentController::noteRecentDocument(const QString& path)
{
    QStringList list = recentDocuments();
    list.removeAll(path);
    list.prepend(path);
    while (list.size() > recentLimit)
        list.removeLast();
    QSettings().setValue(recentKey, list);
    emit recentDocumentsChanged();
}

void DocumentController::forgetRecentDocument(const QString& path)
{
    QStringList list = recentDocuments();
    if (list.removeAll(path) == 0)
        return;
    QSettings().setValue(recentKey, list);
    emit recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments()
{
    QSettings().remove(recentKey);
    emit recentDocumentsChanged();
}

} // namespace ravelmoss
