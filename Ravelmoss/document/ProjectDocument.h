#pragma once

#include "Ravelmoss/document/ProjectPackage.h"
#include "core/model/Project.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QUndoStack;

namespace ravelmoss {

class MediaCatalog;

class ReplaceProjectCommand;

// One open project: the only place the project changes. Every part of the
// application builds a new project with the model's pure edits and commits it
// here, through replaceProject (a finished change, one undo step) or edit (a
// change of a copy, which a run of live edits under one key folds into one
// undo step). Main thread only.
class ProjectDocument : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Edits under one key less than this far apart make one undo step.
    static constexpr std::chrono::milliseconds coalescingWindow{3000};

    // `clock` tells the coalescing rule the time; the wall clock by default.
    // `catalog` loads the media; one with the standard workers by default.
    explicit ProjectDocument(Clock clock = {}, std::shared_ptr<MediaCatalog> catalog = {}, QObject* parent = nullptr);
    ~ProjectDocument() override;

    const Project& project() const { return project_; }
    // The project's loaded and derived media; made with the document, never replaced.
    MediaCatalog& catalog() { return *catalog_; }
    const std::shared_ptr<MediaCatalog>& sharedCatalog() const { return catalog_; }
    QUndoStack& undoStack() { return *undoStack_; }

    // A new project's first value: no undo step, no notification.
    void setInitialProject(Project project);
    // An untitled project brought back after a crash: its media load as on
    // reading, and it counts as changed until the user saves it.
    void setRecoveredProject(Project project);

    // Commits a finished change as its own undo step, even when it changes
    // nothing; undo and redo run through here too.
    void replaceProject(Project project, const QString& actionName);

    // Commits `change` made on a copy; nothing happens when the result equals
    // the current project. Under `key`, an edit less than the coalescing
    // window after the last one of the same key joins its undo step.
    void edit(const QString& actionName, const std::optional<std::string>& key,
              const std::function<void(Project&)>& change);
    // Commits `change` into the undo step the last edit under `key` made,
    // however long ago, while that step is the one undo would take back
    // (undone and made again, it is once more); otherwise makes a step as
    // edit does. For what ends a run of edits, such as a blank title given
    // back its text when its typing ends, so that one undo takes the whole
    // run back and none leaves its blank middle. A change that brings the
    // project to what is written already leaves a document saved as saved.
    void editIntoLastStep(const QString& actionName, const std::string& key,
                          const std::function<void(Project&)>& change);
    void editBackgroundColor(const QString& actionName, const std::optional<std::string>& key, double red,
                             double green, double blue, double alpha);

    // What the user chose when the package changed on disk since the
    // document read or last saved it (another instance or application wrote
    // it): write over it, take the version on disk, or leave both as they are.
    enum class ChangedPackageAnswer { saveAnyway, revert, cancel };
    using ChangedPackagePrompt = std::function<ChangedPackageAnswer(const QString& path)>;
    // Without a prompt, such a save is refused (the answer is cancel).
    void setChangedPackagePrompt(ChangedPackagePrompt prompt) { changedPackagePrompt_ = std::move(prompt); }
    bool hasChangedPackagePrompt() const { return bool(changedPackagePrompt_); }

    // The package on disk. Reading changes the document only when every check
    // has passed; saving writes the whole package or nothing. Both first
    // recover what a killed save left beside the package. Saving over the
    // document's own package asks the prompt when the package changed on disk
    // since; a revert answer reverts, a cancel fails with changedElsewhere.
    std::optional<PackageError> read(const QString& path);
    std::optional<PackageError> save(const QString& path);
    // Reads the saved package again: the change is announced and the undo
    // history, which no longer describes the project, is cleared.
    std::optional<PackageError> revert();
    const QString& filePath() const { return filePath_; }

    // Changed since it was last opened or saved.
    bool isModified() const;

    // A title being typed into in place, and the text it had when the typing
    // began. While what is typed is blank the title is written with that
    // text, which it gets back when the typing ends, so that no save, copy
    // or autosave made meanwhile stores a title nobody can see; the project
    // in memory keeps what is typed.
    struct TypedTitle {
        UUID id;
        std::string original;
    };
    void setTypedTitle(std::optional<TypedTitle> title) { typedTitle_ = std::move(title); }
    // The project as it is written to a package.
    Project writtenProject() const;
    // Text that leaves a title blank: nothing, or white space alone.
    static bool isBlankTitleText(const std::string& text);

signals:
    // After every committed change, undo and redo included.
    void projectDidChange();

private:
    friend class ReplaceProjectCommand;
    void install(const Project& project);

    Project project_{886, 1920, 30};
    std::shared_ptr<MediaCatalog> catalog_;
    QUndoStack* undoStack_;
    Clock clock_;
    std::optional<std::string> coalesceKey_;
    std::chrono::system_clock::time_point coalesceTime_{};
    ReplaceProjectCommand* lastCommand_ = nullptr;
    // The step pushed last, and the key of the edit that made it, if one
    // under a key did. Only this document pushes, and a push drops the
    // steps to redo first, so this step is always the stack's last entry.
    ReplaceProjectCommand* newestCommand_ = nullptr;
    std::optional<std::string> newestKey_;
    bool changedOutsideUndo_ = false;
    QString filePath_;
    // The package as this document last read or wrote it.
    std::string packageFingerprint_;
    ChangedPackagePrompt changedPackagePrompt_;
    std::optional<TypedTitle> typedTitle_;
};

} // namespace ravelmoss
