#include "Ravelmoss/document/ProjectDocument.h"

#include "Ravelmoss/document/LocalPath.h"
#include "core/media/MediaCatalog.h"
#include "core/model/ProjectCommit.h"

#include <QFileInfo>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

namespace ravelmoss {

// One undo step: the project before and after it. Undo and redo both go
// through the document's replace path, so each announces the change and
// ends any run of coalesced edits.
class ReplaceProjectCommand : public QUndoCommand {
public:
    ReplaceProjectCommand(ProjectDocument& document, Project before, Project after, const QString& name)
        : QUndoCommand(name), document_(document), before_(std::move(before)), after_(std::move(after))
    {
    }
    void undo() override { document_.install(before_); }
    void redo() override { document_.install(after_); }
    // A coalesced edit moves where redo leads, not where undo returns to.
    void setAfter(Project after) { after_ = std::move(after); }

private:
    ProjectDocument& document_;
    Project before_;
    Project after_;
};

ProjectDocument::ProjectDocument(Clock clock, std::shared_ptr<MediaCatalog> catalog, QObject* parent)
    : QObject(parent), catalog_(catalog ? std::move(catalog) : MediaCatalog::make()), undoStack_(new QUndoStack(this)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); }))
{
    connect(undoStack_, &QUndoStack::indexChanged, this, [this] {
        // The last command stays the target of coalesced edits only while
        // it is the step undo would take back.
        const int top = undoStack_->index() - 1;
        if (top < 0 || undoStack_->command(top) != lastCommand_)
            lastCommand_ = nullptr;
    });
}

ProjectDocument::~ProjectDocument()
{
    // The undo stack is a child and is deleted after this document's own
    // members have gone; its clearing then announces a clean state and an
    // index to listeners (the window's title) that would read a document
    // half taken apart. A document being destroyed has nothing to announce.
    undoStack_->blockSignals(true);
}

void ProjectDocument::install(const Project& project)
{
    project_ = project;
    coalesceKey_.reset();
    emit projectDidChange();
}

void ProjectDocument::setInitialProject(Project project)
{
    project_ = std::move(project);
}

void ProjectDocument::setRecoveredProject(Project project)
{
    project_ = std::move(project);
    changedOutsideUndo_ = true;
    std::vector<MediaItem> media(project_.media.begin(), project_.media.end());
    QMetaObject::invokeMethod(
        this, [catalog = catalog_, media = std::move(media)] { catalog->load(media); }, Qt::QueuedConnection);
}

void ProjectDocument::replaceProject(Project project, const QString& actionName)
{
    auto* command = new ReplaceProjectCommand(*this, project_, std::move(project), actionName);
    undoStack_->push(command); // runs redo(): installs and announces
    lastCommand_ = command;
    newestCommand_ = command;
    newestKey_.reset();
}

void ProjectDocument::edit(const QString& actionName, const std::optional<std::string>& key,
                           const std::function<void(Project&)>& change)
{
    std::optional<Project> result = commit(project_, change);
    if (!result)
        return;
    const auto now = clock_();
    // A clock set back counts as within the window.
    const bool absorbed = key && coalesceKey_ && *key == *coalesceKey_ && now - coalesceTime_ < coalescingWindow
        && lastCommand_ != nullptr;
    if (absorbed) {
        project_ = *result;
        lastCommand_->setAfter(std::move(*result));
        coalesceTime_ = now;
        changedOutsideUndo_ = true;
        emit projectDidChange();
        return;
    }
    replaceProject(std::move(*result), actionName);
    coalesceKey_ = key;
    coalesceTime_ = now;
    newestKey_ = key;
}

void ProjectDocument::editIntoLastStep(const QString& actionName, const std::string& key,
                                       const std::function<void(Project&)>& change)
{
    // Unlike a coalesced edit's, this step may have been undone and made
    // again since: it is then once more the step undo takes back. With
    // steps to redo above it, it is not, and they start from its end.
    const bool joins = newestCommand_ != nullptr && newestKey_ == key && undoStack_->index() == undoStack_->count();
    if (!joins) {
        edit(actionName, key, change);
        return;
    }
    std::optional<Project> result = commit(project_, change);
    if (!result)
        return;
    // A package saved at this step holds the project as written, which for
    // a title typed blank is the text it gets back here: only a change of
    // what is written leaves the package behind.
    if (*result != writtenProject())
        changedOutsideUndo_ = true;
    project_ = *result;
    newestCommand_->setAfter(std::move(*result));
    emit projectDidChange();
}

void ProjectDocument::editBackgroundColor(const QString& actionName, const std::optional<std::string>& key,
                                          double red, double green, double blue, double alpha)
{
    edit(actionName, key, [&](Project& project) { project.backgroundColor = RGBAColor{red, green, blue, alpha}; });
}

std::optional<PackageError> ProjectDocument::read(const QString& path)
{
    const std::string target = pathBytes(path);
    recoverProjectPackage(target);
    std::string fingerprint;
    auto read = readProjectPackage(target, &fingerprint);
    if (!read)
        return read.error();
    project_ = std::move(read).value();
    filePath_ = path;
    packageFingerprint_ = std::move(fingerprint);
    // Loading starts once reading has returned; the catalog skips what it holds.
    std::vector<MediaItem> media(project_.media.begin(), project_.media.end());
    QMetaObject::invokeMethod(
        this, [catalog = catalog_, media = std::move(media)] { catalog->load(media); }, Qt::QueuedConnection);
    return std::nullopt;
}

std::optional<PackageError> ProjectDocument::save(const QString& path)
{
    const std::string target = pathBytes(path);
    recoverProjectPackage(target);
    // Another instance or application may have written the package since:
    // the last save must not silently win.
    const bool ownPackage =
        !filePath_.isEmpty() && QFileInfo(path).absoluteFilePath() == QFileInfo(filePath_).absoluteFilePath();
    if (ownPackage && !packageFingerprint_.empty()) {
        const std::string onDisk = packageFingerprint(target);
        if (!onDisk.empty() && onDisk != packageFingerprint_) {
            const auto answer =
                changedPackagePrompt_ ? changedPackagePrompt_(path) : ChangedPackageAnswer::cancel;
            if (answer == ChangedPackageAnswer::revert)
                return revert();
            if (answer == ChangedPackageAnswer::cancel)
                return PackageError{PackageError::Kind::changedElsewhere,
                                    readablePath(QFileInfo(path).fileName()).toStdString()};
        }
    }
    std::string fingerprint;
    if (auto error = writeProjectPackage(target, writtenProject(), &fingerprint))
        return error;
    filePath_ = path;
    packageFingerprint_ = std::move(fingerprint);
    undoStack_->setClean();
    changedOutsideUndo_ = false;
    return std::nullopt;
}

std::optional<PackageError> ProjectDocument::revert()
{
    if (filePath_.isEmpty())
        return PackageError{PackageError::Kind::corruptFile, {}};
    if (auto error = read(filePath_))
        return error;
    lastCommand_ = nullptr;
    newestCommand_ = nullptr;
    newestKey_.reset();
    undoStack_->clear();
    coalesceKey_.reset();
    changedOutsideUndo_ = false;
    emit projectDidChange();
    return std::nullopt;
}

Project ProjectDocument::writtenProject() const
{
    Project written = project_;
    if (!typedTitle_)
        return written;
    const auto index = written.textIndex(typedTitle_->id);
    if (index && isBlankTitleText(written.texts[*index].string))
        written.texts.editAt(*index).string = typedTitle_->original;
    return written;
}

bool ProjectDocument::isBlankTitleText(const std::string& text)
{
    return QString::fromStdString(text).trimmed().isEmpty();
}

bool ProjectDocument::isModified() const
{
    return changedOutsideUndo_ || !undoStack_->isClean();
}

} // namespace ravelmoss
