#include "Ravelmoss/document/ProjectDocument.h"

#include "Ravelmoss/document/LocalPath.h"
#include "core/media/MediaCatalog.h"
#include "core/media/MediaFacts.h"
#include "core/model/ProjectCommit.h"
#include "base/UUIDReplay.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace ravelmoss {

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
    : QObject(parent), catalog_(catalog ? std::move(catalog) : MediaCatalog::make()),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      package_([this] { locate(); }), savedProject_(project_)
{
    // Coming back from the file manager, the window already names the
    // project where it now is, whichever folder up the path was renamed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                locate();
        });
    catalogObservation_ = foundation::NotificationCenter::defaultCenter().addObserver(
        std::string(MediaCatalog::didChange), catalog_.get(), foundation::NotificationCenter::Delivery::mainQueue,
        [this](const foundation::NotificationCenter::Notification&) { followMediaFiles(); });
}

ProjectDocument::~ProjectDocument() = default;

void ProjectDocument::act(const std::function<void()>& action)
{
    ++acting_;
    action();
    if (acting_ == 1)
        settleEndedTypings();
    if (--acting_ > 0 || !historyChanged_)
        return;
    historyChanged_ = false;
    emit historyDidChange();
}

void ProjectDocument::install(const Project& project)
{
    project_ = project;
    coalesceKey_.reset();
    emit projectDidChange();
}

void ProjectDocument::followMediaFiles()
{
    const std::vector<MediaFacts> changed = catalog_->takeChangedRecords();
    if (changed.empty())
        return;
    std::unordered_map<UUID, const MediaFacts*> facts;
    for (const MediaFacts& one : changed)
        facts[one.id] = &one;
    // The steps share their media lists: each list is followed once, and
    // those that shared one share the followed one.
    std::vector<std::pair<CowList<MediaItem>, CowList<MediaItem>>> followed;
    bool changedAny = false;
    const auto follow = [&](Project& project) {
        for (const auto& [before, after] : followed)
            if (project.media.sharesStorageWith(before)) {
                project.media = after;
                return;
            }
        CowList<MediaItem> media = project.media;
        for (std::size_t i = 0; i < media.size(); ++i) {
            const auto found = facts.find(media[i].id);
            if (found == facts.end())
                continue;
            MediaItem item = media[i];
            found->second->applyTo(item);
            if (item != media[i]) {
                media.editAt(i) = std::move(item);
                changedAny = true;
            }
        }
        followed.emplace_back(project.media, media);
        project.media = std::move(media);
    };
    follow(project_);
    history_.changeEveryProject(follow);
    if (changedAny && heldAway()) {
        const std::optional<HeldDrag> held = held_;
        tell(held, Turn::rebased);
    }
    if (drag_)
        for (Step& step : drag_->redoSide) {
            follow(step.before);
            follow(step.after);
        }
    if (changedAny)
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
    coalesceStep_ = history_.push({project_, project, actionName, typing});
    historyChanged_ = true;
    project_ = std::move(project);
    coalesceKey_.reset();
    if (drag_)
        drag_->redoSide.clear();
    restartHeldAtHome();
}

void ProjectDocument::replaceProject(Project project, const QString& actionName)
{
    act([&] {
        // Made from the project as it is, the drag's value in it, it can't
        // be made without the drag: what the drag set so far stays beneath
        // it as a step, and the drag goes on from it.
        const std::optional<HeldDrag> held = closeHeld();
        closeDrag();
        push(std::move(project), actionName, 0);
        tell(held, Turn::restart);
        emit projectDidChange();
    });
}

void ProjectDocument::perform(const Command& command)
{
    act([&] {
        if (heldAway()) {
            UUIDReplay identifiers;
            std::optional<Made> alone = command(project_);
            identifiers.replay();
            std::optional<Made> made = command(*held_->shown);
            if (!made)
                return;
            landOnHeld(alone ? std::optional(std::move(alone->project)) : std::nullopt, std::move(made->project),
                       [&](Project project) { push(std::move(project), made->actionName, 0); });
            return;
        }
        // The command acts on the project the user sees, the drag's value in
        // it. Made as well on the project without the drag, and giving what
        // it makes the same identifiers there, it lands beneath the drag's
        // step when the drag's change made again over it gives the same
        // project: it reads nothing the drag changes (a clip muted while a
        // title turns). Each is then made by its own code, so that every
        // project the history holds keeps the project's rules. A command
        // that reads what the drag changes (a split at the playhead while a
        // clip's speed is dragged) is a finished project on top of the drag's
        // step, which closes where it stands; so is any command made while
        // the drag's value shows without its step lying last (a step above
        // it given back to Redo), where it can't be made without the drag.
        const Step* own = dragInForce();
        const DragUnderWay* going = dragUnderWay();
        const bool dragSet = going && going->inForce && going->change;
        UUIDReplay identifiers;
        std::optional<Made> alone = own ? command(own->before) : std::nullopt;
        identifiers.replay();
        std::optional<Made> made = command(project_);
        if (!made)
            return;
        if (dragSet && !(own && alone && withDrag(alone->project) == made->project)) {
            replaceProject(std::move(made->project), made->actionName);
            return;
        }
        if (own)
            made = std::move(alone);
        liftDrag();
        push(std::move(made->project), made->actionName, 0);
        putDragBack();
        emit projectDidChange();
    });
}

void ProjectDocument::undo()
{
    act([this] {
        // A held drag's change is the newest step: it is what Undo takes
        // back, as a step Redo makes again, and never an edit it hides. The
        // rest of the press changes nothing.
        if (heldAway()) {
            const std::optional<HeldDrag> held = closeHeld();
            tell(held, Turn::ended);
        } else if (heldDrag() && history_.canUndo()) {
            const std::optional<HeldDrag> held = closeHeld();
            tell(held, Turn::ended);
        }
        if (!history_.canUndo())
            return;
        historyChanged_ = true;
        install(history_.undo());
        settleDragAfterWalk();
    });
}

void ProjectDocument::redo()
{
    act([this] {
        // While a held drag holds a change, nothing comes after it.
        if (heldAway() || !history_.canRedo())
            return;
        if (heldDrag()) {
            const std::optional<HeldDrag> held = closeHeld();
            tell(held, Turn::ended);
        }
        historyChanged_ = true;
        install(history_.redo());
        settleDragAfterWalk();
    });
}

void ProjectDocument::settleDragAfterWalk()
{
    // The drag's step, while it lies last, is what Undo takes back, and what
    // Redo makes again. Taken back, the drag's value stays out of the
    // project until its next move sets it again, and an edit landing
    // meanwhile does not bring it back; made again, the step is the drag's
    // own as before.
    if (DragUnderWay* going = dragUnderWay())
        going->inForce = dragStep() != nullptr;
}

void ProjectDocument::edit(const QString& actionName, const std::optional<std::string>& key,
                           const std::function<void(Project&)>& change)
{
    // As a command: made on the project the user sees, and beneath the
    // drag's step when made on the project without it gives the same once
    // the drag's change is made again over it; otherwise the drag's step
    // closes beneath it (captions placed while a clip's speed is dragged).
    if (heldAway()) {
        UUIDReplay identifiers;
        std::optional<Project> alone = commit(project_, change);
        identifiers.replay();
        std::optional<Project> result = commit(*held_->shown, change);
        if (!result)
            return;
        act([&] {
            landOnHeld(std::move(alone), std::move(*result),
                       [&](Project project) { apply(actionName, key, std::move(project)); });
        });
        return;
    }
    const Step* own = dragInForce();
    // The drag's value is set from each of its moves until an undo takes it
    // out or its step closes, whether the step that set it lies last or not.
    const DragUnderWay* going = dragUnderWay();
    const bool dragSet = going && going->inForce && going->change;
    UUIDReplay identifiers;
    std::optional<Project> alone = own ? commit(own->before, change) : std::nullopt;
    identifiers.replay();
    std::optional<Project> result = commit(project_, change);
    if (!result)
        return;
    const bool beneath = own && alone && withDrag(*alone) == *result;
    act([&] {
        const Project shown = project_;
        if (beneath)
            liftDrag();
        else if (dragSet)
            closeDrag();
        apply(actionName, key, std::move(beneath ? *alone : *result));
        if (beneath || !dragSet)
            putDragBack();
        if (project_ != shown)
            emit projectDidChange();
    });
}

void ProjectDocument::apply(const QString& actionName, const std::optional<std::string>& key, Project result)
{
    const auto now = clock_();
    // A clock set back counts as within the window.
    Step* joined = key && coalesceKey_ && *key == *coalesceKey_ && now - coalesceTime_ < coalescingWindow
        ? history_.doneStep(coalesceStep_)
        : nullptr;
    if (joined) {
        coalesceTime_ = now;
        if (result == joined->before) {
            // Back where its step began (a letter typed and taken back): an
            // Undo of that step would change nothing, so it goes at once, and
            // the next edit under the key begins a step of its own.
            const int at = history_.index() - 1;
            const auto& steps = history_.steps();
            history_.replace(at, std::vector<Step>(steps.begin() + at + 1, steps.end()), at);
            historyChanged_ = true;
            coalesceKey_.reset();
            coalesceStep_ = 0;
        } else {
            // A coalesced edit moves where redo leads, not where undo returns to.
            joined->after = result;
        }
        project_ = std::move(result);
        restartHeldAtHome();
        return;
    }
    const bool typed = typing_ && key && *key == typing_->title.key;
    push(std::move(result), actionName, typed ? typing_->serial : 0);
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
    holdPackage(path, std::move(fingerprint));
    // Loading starts once reading has returned; the catalog skips what it holds.
    std::vector<MediaItem> media(project_.media.begin(), project_.media.end());
    QMetaObject::invokeMethod(
        this, [catalog = catalog_, media = std::move(media)] { catalog->load(media); }, Qt::QueuedConnection);
    return std::nullopt;
}

std::optional<PackageError> ProjectDocument::save(const QString& path, Saving saving)
{
    const auto refused = [](PackageError::Kind kind, const QString& at) {
        return PackageError{kind, readablePath(QFileInfo(at).fileName()).toStdString()};
    };
    // The question about the changed package stands for every save that
    // comes while it is open (an autosave, as its event loop turns).
    if (asking_)
        return refused(PackageError::Kind::changedElsewhere, filePath_);
    const bool ownPackage =
        !filePath_.isEmpty() && QFileInfo(path).absoluteFilePath() == QFileInfo(filePath_).absoluteFilePath();
    // The project is saved where its package now is, never made again
    // where it no longer is.
    if (ownPackage && !locate())
        return refused(PackageError::Kind::notWhereOpened, filePath_);
    QString place = ownPackage ? filePath_ : path;
    recoverProjectPackage(pathBytes(place));
    // Another instance or application may have written the package since:
    // the last save must not silently win.
    if (ownPackage) {
        if (const std::string onDisk = package_.changedOnDisk(pathBytes(place)); !onDisk.empty()) {
            if (saving == Saving::automatically && package_.wasDeclined(onDisk))
                return refused(PackageError::Kind::changedElsewhere, place);
            asking_ = true;
            const auto answer =
                changedPackagePrompt_ ? changedPackagePrompt_(place) : ChangedPackageAnswer::cancel;
            asking_ = false;
            if (answer == ChangedPackageAnswer::revert)
                return revert();
            if (answer == ChangedPackageAnswer::cancel) {
                package_.decline(onDisk);
                return refused(PackageError::Kind::changedElsewhere, place);
            }
            // The package may have gone on while the question was open.
            if (!locate())
                return refused(PackageError::Kind::notWhereOpened, filePath_);
            place = filePath_;
        }
    }
    std::string fingerprint;
    if (auto error = writeProjectPackage(pathBytes(place), writtenProject(), &fingerprint))
        return error;
    holdPackage(place, std::move(fingerprint));
    savedProject_ = writtenProject();
    return std::nullopt;
}

bool ProjectDocument::locate()
{
    if (filePath_.isEmpty())
        return true;
    std::string movedTo;
    switch (package_.locate(pathBytes(filePath_), &movedTo)) {
    case PackageLocator::Where::inPlace: return true;
    case PackageLocator::Where::gone: return false;
    case PackageLocator::Where::moved: break;
    }
    const QString from = filePath_;
    filePath_ = pathString(movedTo);
    emit packageMoved(from);
    return true;
}

void ProjectDocument::holdPackage(const QString& path, std::string fingerprint)
{
    filePath_ = path;
    package_.hold(pathBytes(QFileInfo(path).absoluteFilePath()), std::move(fingerprint));
}

std::optional<PackageError> ProjectDocument::revert()
{
    if (filePath_.isEmpty())
        return PackageError{PackageError::Kind::corruptFile, {}};
    locate();
    if (auto error = read(filePath_))
        return error;
    drag_.reset();
    if (held_) {
        const std::optional<HeldDrag> held = held_;
        tell(held, Turn::ended);
    }
    act([this] {
        history_.clear();
        historyChanged_ = true;
        coalesceKey_.reset();
        emit projectDidChange();
    });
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

void ProjectDocument::endTyping()
{
    if (!typing_)
        return;
    endedTypings_.push_back(std::move(*typing_));
    typing_.reset();
    // Inside an action, the history settles once that action has returned.
    if (acting_ == 0)
        act([] {});
}

void ProjectDocument::settleEndedTypings()
{
    // Settling may announce a change whose listeners end another typing:
    // that one waits its turn here.
    while (!endedTypings_.empty()) {
        const Typing typing = std::move(endedTypings_.front());
        endedTypings_.erase(endedTypings_.begin());
        settle(typing);
    }
}

void ProjectDocument::settle(const Typing& typing)
{
    const UUID& id = typing.title.id;
    const std::vector<Step>& steps = history_.steps();
    const int count = history_.count(), done = history_.index();
    // The text a title ends with: what was typed, unless that is blank.
    const auto ending = [&](const std::string& typed) {
        return isBlankTitleText(typed) ? typing.title.original : typed;
    };
    int first = -1, lastDone = -1, lastUndone = -1;
    for (int i = 0; i < count; ++i) {
        if (steps[std::size_t(i)].typing != typing.serial)
            continue;
        if (first < 0)
            first = i;
        (i < done ? lastDone : lastUndone) = i;
    }

    std::vector<Step> rewritten;
    int doneAfter = done;
    if (first < 0) {
        // The typing made no step, yet the title may have been left blank
        // some other way: it gets its text back as a step of its own, done
        // next, and the steps waiting to be redone show it with that text
        // where they hold it blank.
        const auto text = titleText(project_, id);
        if (!text || ending(*text) == *text)
            return;
        const std::string restored = ending(*text);
        first = done;
        rewritten.push_back({project_, withTitleText(project_, id, restored), typing.title.actionName, 0});
        for (int i = done; i < count; ++i) {
            Step step = steps[std::size_t(i)];
            for (Project* side : {&step.before, &step.after}) {
                const auto held = titleText(*side, id);
                if (held && isBlankTitleText(*held))
                    *side = withTitleText(*side, id, restored);
            }
            if (step.before != step.after)
                rewritten.push_back(std::move(step));
        }
        doneAfter = done + 1;
    } else {
        // The title's text on each side of the typing's two steps: before
        // the done one, between them (what the user sees now), and after
        // the undone one.
        const std::string before = titleText(steps[std::size_t(first)].before, id).value_or(typing.title.original);
        std::string shown = before;
        if (lastDone >= 0)
            if (const auto typed = titleText(steps[std::size_t(lastDone)].after, id))
                shown = ending(*typed);
        std::string redone = shown;
        if (lastUndone >= 0)
            if (const auto typed = titleText(steps[std::size_t(lastUndone)].after, id))
                redone = ending(*typed);
        // Steps below the typing's first one stay as they are, done or not.
        doneAfter = std::min(done, first);
        for (int i = first; i < count; ++i) {
            Step step = steps[std::size_t(i)];
            if (step.typing == typing.serial) {
                if (i != lastDone && i != lastUndone)
                    continue;
                const bool isDone = i == lastDone;
                step.before = withTitleText(step.after, id, isDone ? before : shown);
                step.after = withTitleText(step.after, id, isDone ? shown : redone);
                step.typing = 0;
            } else {
                const std::string& text = i < lastDone ? before : lastUndone < 0 || i < lastUndone ? shown : redone;
                step.before = withTitleText(step.before, id, text);
                step.after = withTitleText(step.after, id, text);
            }
            if (step.before == step.after)
                continue;
            rewritten.push_back(std::move(step));
            if (i < done)
                doneAfter = first + int(rewritten.size());
        }
    }

    const Project now = doneAfter > first                   ? rewritten[std::size_t(doneAfter - first - 1)].after
                        : doneAfter == first && first < count ? steps[std::size_t(first)].before
                                                              : project_;
    history_.replace(first, std::move(rewritten), doneAfter);
    historyChanged_ = true;
    coalesceKey_.reset();
    coalesceStep_ = 0;
    if (now != project_) {
        project_ = now;
        // A held drag goes on over the title as the typing left it.
        if (heldAway()) {
            const std::optional<HeldDrag> held = held_;
            tell(held, Turn::rebased);
        } else {
            restartHeldAtHome();
        }
        emit projectDidChange();
    }
}

} // namespace ravelmoss
