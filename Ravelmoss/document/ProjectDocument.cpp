#include "Ravelmoss/document/ProjectDocument.h"

#include "Ravelmoss/document/LocalPath.h"
#include "core/media/MediaCatalog.h"
#include "core/model/ProjectCommit.h"

#include <QFileInfo>
#include <QString>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <iterator>

namespace ravelmoss {

// One undo step: the project before and after it. Undo and redo both go
// through the document's replace path, so each announces the change and
// ends any run of coalesced edits.
class ReplaceProjectCommand : public QUndoCommand {
public:
    ReplaceProjectCommand(ProjectDocument& document, Project before, Project after, const QString& name,
                          std::uint64_t typing)
        : QUndoCommand(name), document_(document), before_(std::move(before)), after_(std::move(after)),
          typing_(typing)
    {
    }
    void undo() override { take(before_); }
    void redo() override { take(after_); }
    // A coalesced edit moves where redo leads, not where undo returns to.
    void setAfter(Project after) { after_ = std::move(after); }
    const Project& before() const { return before_; }
    const Project& after() const { return after_; }
    // The typing that made this step, or 0.
    std::uint64_t typing() const { return typing_; }

private:
    void take(const Project& project)
    {
        // Put in place anew, the steps are walked through without the
        // project changing.
        if (document_.replacingSteps_)
            return;
        ++document_.stepsUnderWay_;
        document_.install(project);
        --document_.stepsUnderWay_;
    }

    ProjectDocument& document_;
    Project before_;
    Project after_;
    std::uint64_t typing_;
};

// A step as the history holds it, for putting steps in place anew.
struct ProjectDocument::Step {
    Project before;
    Project after;
    QString name;
    std::uint64_t typing = 0;
};

namespace {

// `project` with the title `id`'s text set to `text`, where it holds that title.
Project withTitleText(const Project& project, const UUID& id, const std::string& text)
{
    const auto index = project.textIndex(id);
    if (!index || project.texts[*index].string == text)
        return project;
    Project changed = project;
    changed.texts.editAt(*index).string = text;
    return changed;
}

std::optional<std::string> titleText(const Project& project, const UUID& id)
{
    const auto index = project.textIndex(id);
    return index ? std::optional(project.texts[*index].string) : std::nullopt;
}

} // namespace

ProjectDocument::ProjectDocument(Clock clock, std::shared_ptr<MediaCatalog> catalog, QObject* parent)
    : QObject(parent), catalog_(catalog ? std::move(catalog) : MediaCatalog::make()), undoStack_(new QUndoStack(this)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      savedProject_(project_)
{
    connect(undoStack_, &QUndoStack::indexChanged, this, [this] {
        // The last command stays the target of coalesced edits only while
        // it is the step undo would take back.
        const int top = undoStack_->index() - 1;
        if (top < 0 || undoStack_->command(top) != lastCommand_)
            lastCommand_ = nullptr;
        // The stack announces its new index once a step is done with: a
        // typing that step ended (its title undone away) settles now.
        settleEndedTypings();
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
    savedProject_ = project_;
}

void ProjectDocument::setRecoveredProject(Project project)
{
    project_ = std::move(project);
    savedProject_.reset();
    std::vector<MediaItem> media(project_.media.begin(), project_.media.end());
    QMetaObject::invokeMethod(
        this, [catalog = catalog_, media = std::move(media)] { catalog->load(media); }, Qt::QueuedConnection);
}

void ProjectDocument::push(Project project, const QString& actionName, std::uint64_t typing)
{
    auto* command = new ReplaceProjectCommand(*this, project_, std::move(project), actionName, typing);
    undoStack_->push(command); // runs redo(): installs and announces
    lastCommand_ = command;
}

void ProjectDocument::replaceProject(Project project, const QString& actionName)
{
    push(std::move(project), actionName, 0);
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
        emit projectDidChange();
        return;
    }
    const bool typed = typing_ && key && *key == typing_->title.key;
    push(std::move(*result), actionName, typed ? typing_->serial : 0);
    coalesceKey_ = key;
    coalesceTime_ = now;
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
    savedProject_ = project_;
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
    savedProject_ = writtenProject();
    undoStack_->setClean();
    return std::nullopt;
}

std::optional<PackageError> ProjectDocument::revert()
{
    if (filePath_.isEmpty())
        return PackageError{PackageError::Kind::corruptFile, {}};
    if (auto error = read(filePath_))
        return error;
    lastCommand_ = nullptr;
    undoStack_->clear();
    coalesceKey_.reset();
    emit projectDidChange();
    return std::nullopt;
}

Project ProjectDocument::writtenProject() const
{
    if (!typing_)
        return project_;
    const auto text = titleText(project_, typing_->title.id);
    return text && isBlankTitleText(*text) ? withTitleText(project_, typing_->title.id, typing_->title.original)
                                            : project_;
}

bool ProjectDocument::isBlankTitleText(const std::string& text)
{
    return QString::fromStdString(text).trimmed().isEmpty();
}

bool ProjectDocument::isModified() const
{
    return !savedProject_ || writtenProject() != *savedProject_;
}

// ---- Typing into a title ----

void ProjectDocument::beginTyping(TypedTitle title)
{
    if (typing_ && typing_->title.id == title.id) {
        if (!isBlankTitleText(title.original))
            typing_->title.original = std::move(title.original);
        return;
    }
    if (typing_)
        endTyping();
    typing_ = Typing{std::move(title), ++typingSerial_};
    // Its first key makes a step of its own, whatever was edited before.
    coalesceKey_.reset();
}

void ProjectDocument::endTyping(bool keepTyped)
{
    if (!typing_)
        return;
    typing_->keepTyped = keepTyped;
    endedTypings_.push_back(std::move(*typing_));
    typing_.reset();
    settleEndedTypings();
}

void ProjectDocument::settleEndedTypings()
{
    // Mid-step the stack is changing: it announces its index once done.
    if (stepsUnderWay_ > 0 || replacingSteps_)
        return;
    while (!endedTypings_.empty()) {
        const Typing typing = std::move(endedTypings_.front());
        endedTypings_.erase(endedTypings_.begin());
        settle(typing);
    }
}

ProjectDocument::Step ProjectDocument::stepAt(int index) const
{
    const auto* command = static_cast<const ReplaceProjectCommand*>(undoStack_->command(index));
    return {command->before(), command->after(), command->text(), command->typing()};
}

void ProjectDocument::settle(const Typing& typing)
{
    const UUID& id = typing.title.id;
    const int count = undoStack_->count(), done = undoStack_->index();
    std::vector<int> made;
    for (int i = 0; i < count; ++i)
        if (static_cast<const ReplaceProjectCommand*>(undoStack_->command(i))->typing() == typing.serial)
            made.push_back(i);
    const auto firstUndone = std::find_if(made.begin(), made.end(), [&](int i) { return i >= done; });
    // The text the title ends with: what was typed, unless that is blank or
    // the typing was cancelled.
    const auto ending = [&](const std::string& typed) {
        return !typing.keepTyped || isBlankTitleText(typed) ? typing.title.original : typed;
    };

    if (firstUndone == made.begin()) {
        // No step of it is done: the title is as before it, but for one
        // left blank some other way, which gets its text back as a step of
        // its own.
        const auto text = titleText(project_, id);
        if (text && ending(*text) != *text) {
            push(withTitleText(project_, id, ending(*text)), typing.title.actionName, 0);
            coalesceKey_.reset();
            return;
        }
        if (firstUndone != made.end())
            replaceSteps(*firstUndone, {}, done);
        return;
    }

    const int first = made.front(), last = *std::prev(firstUndone);
    const std::string before = titleText(stepAt(first).before, id).value_or(typing.title.original);
    const std::optional<std::string> typed = titleText(stepAt(last).after, id);
    const std::string after = typed ? ending(*typed) : before;
    // From the typing's first step on: its own steps go but the last, which
    // becomes the typing's one step; those between show the title with the
    // text it had before them, those after with the text it ends with; the
    // undone steps from its first undone one on go.
    std::vector<Step> steps;
    int doneAfter = first;
    const int end = firstUndone == made.end() ? count : *firstUndone;
    for (int i = first; i < end; ++i) {
        Step step = stepAt(i);
        if (step.typing == typing.serial) {
            if (i != last)
                continue;
            step = {withTitleText(step.after, id, before), withTitleText(step.after, id, after), step.name, 0};
        } else {
            const std::string& text = i < last ? before : after;
            step.before = withTitleText(step.before, id, text);
            step.after = withTitleText(step.after, id, text);
        }
        if (step.before == step.after)
            continue;
        steps.push_back(std::move(step));
        if (i < done)
            doneAfter = first + int(steps.size());
    }
    const Project now = doneAfter > first ? steps[std::size_t(doneAfter - first - 1)].after : stepAt(first).before;
    replaceSteps(first, std::move(steps), doneAfter);
    if (now != project_) {
        project_ = now;
        emit projectDidChange();
    }
}

void ProjectDocument::replaceSteps(int from, std::vector<Step> steps, int done)
{
    replacingSteps_ = true;
    if (steps.empty() && from > 0) {
        // Only a push drops steps: the one below them is pushed again.
        --from;
        steps.push_back(stepAt(from));
    }
    if (steps.empty()) {
        undoStack_->clear();
    } else {
        undoStack_->setIndex(from);
        for (Step& step : steps)
            undoStack_->push(new ReplaceProjectCommand(*this, std::move(step.before), std::move(step.after),
                                                       step.name, step.typing));
        undoStack_->setIndex(done);
    }
    replacingSteps_ = false;
    lastCommand_ = nullptr;
    coalesceKey_.reset();
}

} // namespace ravelmoss
