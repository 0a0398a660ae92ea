#pragma once

#include "Ravelmoss/document/ProjectDocument.h"
#include "core/model/Project.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QMenuBar;
class QWidget;

namespace ravelmoss {

class EditorWindow;

// Turns requests for new and saved projects into editor windows, and keeps
// the list of recent projects. Main thread only.
class DocumentController : public QObject {
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<Project>)>;
    // Shows a window in which the user chooses a new project's format and
    // calls the completion once: with the project, or with nothing when the
    // user cancels. Without one, a new project opens in the default format.
    using NewProjectPrompt = std::function<QWidget*(Completion)>;

    explicit DocumentController(NewProjectPrompt prompt = {}, QObject* parent = nullptr);
    ~DocumentController() override;

    // Shows the new-project window, or brings forward the one already open.
    void newDocument();
    QWidget* newProjectWindow() const { return newProjectWindow_; }

    // An untitled project in an editor window, with no undo history.
    EditorWindow* openUntitled(Project project);
    // A saved project; on failure the window is not made and `error` says why.
    EditorWindow* openDocument(const QString& path, QString* error = nullptr);
    // The untitled projects that a crash left behind (their process ended
    // without saving or closing them). `ask` is told how many there are and
    // answers whether to reopen them: each then opens as an untitled,
    // changed project; declined, they are removed. One that can't be read is
    // kept aside (UntitledAutosave::keepAside) and the user told why and
    // where. Returns the windows opened.
    std::vector<EditorWindow*> offerRecovery(const std::function<bool(qsizetype count)>& ask);
    // Asks for a package and opens it, telling the user when it can't be opened.
    void chooseAndOpen(QWidget* parent);

    // Tells the user why something couldn't be done: a warning box unless
    // replaced (tests do).
    std::function<void(QWidget* parent, const QString& message)> alert;
    void showError(QWidget* parent, const QString& message) const;

    // The menu bar each window shows; none until the application sets it.
    void setMenuBarFactory(std::function<QMenuBar*()> factory) { menuBarFactory_ = std::move(factory); }
    QMenuBar* makeMenuBar() const { return menuBarFactory_ ? menuBarFactory_() : nullptr; }
    // The clock the documents it opens from now on time their edits by; the
    // wall clock unless set (tests move it past the coalescing window).
    void setDocumentClock(ProjectDocument::Clock clock) { documentClock_ = std::move(clock); }

    QStringList recentDocuments() const;
    void noteRecentDocument(const QString& path);
    // A project moved or renamed is no longer listed under its old path.
    void forgetRecentDocument(const QString& path);
    void clearRecentDocuments();

signals:
    void recentDocumentsChanged();

private:
    NewProjectPrompt prompt_;
    std::function<QMenuBar*()> menuBarFactory_;
    ProjectDocument::Clock documentClock_;
    QPointer<QWidget> newProjectWindow_;
};

} // namespace ravelmoss
