#pragma once

#include "Ravelmoss/document/PackageWatch.h"
#include "Ravelmoss/document/ProjectHistory.h"
#include "Ravelmoss/document/ProjectPackage.h"
#include "core/model/Project.h"
#include "platform/foundation/NotificationCenter.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ravelmoss {

class MediaCatalog;

// One open project: the only place the project changes. Every part of the
// application changes the project with the model's pure edits through this,
// as functions of the project: perform (a command, one undo step) or edit (a
// change of a copy, which a run of live edits under one key folds into one
// undo step), so that a change landing during a drag can be made on the
// project without the drag as well as on the one shown; replaceProject takes
// a finished project. Main thread only.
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
    // The steps Undo and Redo walk through, with their names.
    const ProjectHistory& history() const { return history_; }
    // Take back or make again one step of the history, when there is one.
    void undo();
    void redo();

    // A new project's first value: no undo step, no notification.
    void setInitialProject(Project project);
    // An untitled project brought back after a crash: its media load as on
    // reading, and it counts as changed until the user saves it.
    void setRecoveredProject(Project project);

    // Commits a finished change as its own undo step, even when it changes
    // nothing. Made from the project as it is, the value of a drag going on
    // in it, it can't be made again without the drag: the drag's step, as
    // far as it has come, closes beneath it, and the rest of the press is a
    // step of its own (see drag). A command that reads what a drag changes
    // lands so.
    void replaceProject(Project project, const QString& actionName);

    // What a command makes of a project: the new project and the name of its
    // undo step.
    struct Made {
        Project project;
        QString actionName;
    };
    // A command as a function of the project alone, so that it can be made
    // on another project than the one shown: none where it finds nothing to
    // change there. It may be made more than once for one commit.
    using Command = std::function<std::optional<Made>(const Project&)>;
    // Commits what `command` makes of the project shown as its own undo step;
    // nothing happens when it makes nothing of it. While a drag goes on, the
    // command is made on the project as it would be without the drag as well:
    // when the drag's change made over that gives what it makes of the
    // project shown, it reads nothing the drag changes, and lands beneath the
    // drag's step; otherwise (a split at the playhead during a drag of the
    // clip's speed) it lands as a finished project (replaceProject) does.
    // Either way the user gets what the command makes of what they see.
    void perform(const Command& command);

    // Commits `change` made on a copy; nothing happens when the result equals
    // the current project. Under `key`, an edit less than the coalescing
    // window after the last one of the same key joins its undo step; one
    // that brings the project back to where that step began removes it.
    // While a drag goes on, the edit lands as a command does (see perform),
    // `change` made on both projects.
    void edit(const QString& actionName, const std::optional<std::string>& key,
              const std::function<void(Project&)>& change);

    // A drag of a control, from its press to its release. `number` tells one
    // press from the next; `goesOn` says whether the press still holds, and
    // is asked whenever the document needs to know.
    struct Drag {
        std::uint64_t number = 0;
        std::function<bool()> goesOn;
    };
    // What became of a held drag (see hold) as a change landed: `rebased`,
    // it goes on over the project as it now is (a command landed beneath
    // it); `restart`, its step closed where it stood, or the project changed
    // under it at home, and the rest of the press is a new drag made from
    // the project as it now is; `ended`, the rest of the press changes
    // nothing (an undo took it back).
    enum class Turn { rebased, restart, ended };
    using Told = std::function<void(Turn)>;
    // One move of `drag`: `change` sets what the drag sets at this move, as
    // an absolute value; `home` says the control is back where it began,
    // where the drag sets nothing (nor does it without a change). It is kept
    // while the drag goes on, and so holds what it needs by value.
    // All the moves of a drag are one step of the history, however long it
    // pauses, and the next drag makes a step of its own. The step holds
    // nothing but what the drag sets: it lies last while the drag goes on,
    // an edit or a command committed meanwhile that reads nothing the drag
    // changes (an import landing, a key typed, another clip muted) made on
    // the project without the drag and landing beneath it, and the drag's
    // change then made again over that. A drag at home has no step, and
    // leaves the project and the history, its redo side included, exactly
    // as they would be had the drag never been made. An undo meanwhile takes back the drag's step while it lies last
    // (otherwise the step before), and the drag's value stays out of the
    // project until its next move sets it again, over the project as the
    // undo left it (the step taken back, still there for Redo, then goes as
    // any does); a redo that makes the drag's step again gives it back to
    // the drag. A finished project committed meanwhile (replaceProject, or a
    // command or an edit that reads what the drag changes) closes the drag's
    // step where it stands, and nothing of the drag is set again until its
    // next move: the press goes on as a step of its own, and home is then a
    // value like any other.
    void drag(const QString& actionName, const Drag& drag, const std::function<void(Project&)>& change,
              bool home = false);
    // A drag held aside, from its press to its release: what `change` sets
    // is shown over the project (shownProject) but made in it only as the
    // release commits it (release), so that the drag's every move costs no
    // change of the project and no rebuilt preview. Every command, edit and
    // finished project committed meanwhile, every undo and redo, follows the
    // same rule as for a drag made in the project (see drag): a command
    // made on the project without the drag, that gives what it makes of the
    // project shown once the drag's change is made over it, lands beneath
    // the drag, which goes on over it; any other closes the drag's step
    // where it stands, as a release there would, acts on what the user sees
    // as a step of its own, and the rest of the press is a new drag (the
    // drag is told which). An undo takes back the drag's change, as a step
    // Redo makes again, and nothing else; the rest of the press then changes
    // nothing. A redo while the drag holds a change has nothing to make
    // again. `change` may be none: the drag is home, and sets nothing.
    // `told` hears what became of the drag, before the change is announced.
    void hold(const QString& actionName, const Drag& drag, std::function<void(Project&)> change, Told told);
    // The press of the held drag `number` ends: what it holds is committed
    // as one step, none when it is home.
    void release(std::uint64_t number);
    // The project the user sees: the project with the held drag's change
    // made over it, while one is held away from home.
    const Project& shownProject() const;
    // What Undo and Redo would do now, the held drag's change counted as the
    // newest step.
    bool canUndo() const;
    bool canRedo() const;
    QString undoText() const;
    QString redoText() const;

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
    // document's own package writes it where it now is (see locate), and
    // asks the prompt when the package changed on disk since; a revert
    // answer reverts, a cancel fails with changedElsewhere. An automatic
    // save (autosave) asks no question the user already answered Cancel to
    // about the package as it is on disk, and no save asks while the prompt
    // is open: such saves fail with changedElsewhere too, the question
    // standing for them. The own package gone, the save fails with
    // notWhereOpened, and nothing is written where it was.
    enum class Saving { byUser, automatically };
    std::optional<PackageError> read(const QString& path);
    std::optional<PackageError> save(const QString& path, Saving saving = Saving::byUser);
    // Reads the saved package again, where it now is: the change is
    // announced and the history, which no longer describes the project, is
    // cleared.
    std::optional<PackageError> revert();
    // Follows the package to where it lies now when it was renamed or moved
    // since it was read or saved: filePath says the new place, and
    // packageMoved is announced. False when it is gone (deleted, moved to
    // the Trash or to another drive). Saving and reverting look first; so
    // does the package's watch, shortly after a change where it lies or in
    // a folder above it, and the application as it comes to the front.
    bool locate();
    const QString& filePath() const { return filePath_; }

    // Differs from what its package holds as written (writtenProject), or,
    // never saved, from the project it began with; a project brought back
    // after a crash differs until it is saved.
    bool isModified() const;

    // Typing into a title in place. While the typing goes on, its keys are
    // edits under `key` that coalesce as any do, and Undo and Redo walk
    // through its steps. While what is typed is blank the title is written
    // with `original`, the text it had when the typing began, which it gets
    // back when the typing ends, so that no save, copy or autosave made
    // meanwhile stores a title nobody can see; the project in memory keeps
    // what is typed.
    struct TypedTitle {
        UUID id;
        std::string original;
        std::string key;
        QString actionName;
    };
    // Typing into the title already typed into goes on, from its text now
    // unless that is blank; a typing into another title ends first.
    void beginTyping(TypedTitle title);
    // Ends the typing, keeping what was typed (a blank title gets `original`
    // back). Whichever way it ends (Escape, a click elsewhere, a command, an
    // undo that takes its title away), it becomes one edit of the history and
    // takes nothing from Undo and Redo but the blank: the steps of it that are
    // done become one, from the text the title had before them to the text it
    // ends with (a blank one given its original back), where the last of them
    // stood; those undone become one on the redo side, from that text to what
    // the last of them typed; and one that ends where it began leaves no step.
    // Steps others made while it went on (an import finishing) keep their side
    // and their order, with the title as it stands on their side of those steps.
    // No step then holds the title blank or does nothing. Ended from inside an
    // action on the history (an undo whose change takes the title away), it
    // settles once that action has returned.
    void endTyping();
    // The project as it is written to a package.
    Project writtenProject() const;
    // Text that leaves a title blank: nothing, or white space alone.
    static bool isBlankTitleText(const std::string& text);

signals:
    // After every committed change, undo and redo included.
    void projectDidChange();
    // The package was found elsewhere (see locate); `from` is where it was.
    void packageMoved(const QString& from);
    // Once an action that changed the history (its steps, their names or
    // how many are done) has returned.
    void historyDidChange();
    // A held drag moved: the project shown changed, the project did not.
    void shownProjectDidChange();

private:
    struct Typing {
        TypedTitle title;
        // Tags the steps this typing made; steps no typing made carry 0.
        std::uint64_t serial = 0;
    };
    using Step = ProjectHistory::Step;
    struct DragUnderWay {
        Drag drag;
        QString actionName;
        // What its last move set; none while it is home, or since its step
        // closed.
        std::function<void(Project&)> change;
        // Its step's serial; 0 while it has none.
        std::uint64_t step = 0;
        // Whether what it sets is set in the project: from each of its moves
        // until an undo takes its step back; a redo of that step sets it again.
        bool inForce = true;
        // A finished project landed on it: its step closed there, and home
        // no longer means no step.
        bool closed = false;
        // The steps Redo had when its step came, given back when it goes
        // with nothing else made meanwhile.
        std::vector<Step> redoSide;
    };

    struct HeldDrag {
        Drag drag;
        QString actionName;
        // None at home.
        std::function<void(Project&)> change;
        // project_ with `change` made over it, made again whenever project_
        // changes beneath it; none at home.
        std::optional<Project> shown;
        Told told;
    };
    // The held drag, once one whose press has ended is let go.
    HeldDrag* heldDrag();
    const HeldDrag* heldAway() const;
    // `project` with the held drag's change made over it.
    Project withHeld(const Project& project) const;
    // The held drag's step, as far as it has come, is committed where it
    // stands, and the drag is let go; returns it, to be told once what
    // comes next has landed.
    std::optional<HeldDrag> closeHeld();
    // Tells `drag` what became of it; a drag restarted or ended is let go.
    void tell(const std::optional<HeldDrag>& drag, Turn turn);
    // After a change of the project made without the held drag in view: the
    // drag at home starts again from the project as it is, since what lay
    // under the pointer may have moved.
    void restartHeldAtHome();
    // A command or an edit while a drag is held away from home: made on
    // both projects, `alone` without the drag, `made` on the project shown;
    // lands beneath the drag or closes it. Announces the change.
    void landOnHeld(std::optional<Project> alone, Project made, const std::function<void(Project)>& commitOne);

    // Runs one action on the history. Whatever it sets off that changes the
    // history again (a typing ended by the change it announces) waits until
    // the outermost action has returned, and the history's change is
    // announced once, then.
    void act(const std::function<void()>& action);
    void install(const Project& project);
    // The package is at `path` now, as read or written, its contents as
    // `fingerprint` says: held and watched.
    void holdPackage(const QString& path, std::string fingerprint);
    // Adds a step to `project`, done, and makes it current; announces
    // nothing. The steps Redo had are gone, for the drag as for anyone.
    void push(Project project, const QString& actionName, std::uint64_t typing);
    // Makes `result`, a project other than the current one, current, as an
    // edit under `key`; announces nothing.
    void apply(const QString& actionName, const std::optional<std::string>& key, Project result);
    // The drag under way, once one whose press has ended is let go.
    DragUnderWay* dragUnderWay();
    // `project` with what the drag under way sets at its last move set in it.
    Project withDrag(const Project& project) const;
    // The drag's step, as far as it has come, stays where it is, under what
    // comes next; the press goes on as a step of its own.
    void closeDrag();
    // The drag's step, while it is the last of the history and done.
    Step* dragStep();
    // The drag's step, while the drag goes on and its value is set.
    const Step* dragInForce();
    // Takes the drag's step off the history, the project going back to what
    // it would be without the drag; then sets the drag's value again over
    // the project as it is, as the last step, while it is in force. A drag
    // left without a step gives Redo back the steps its step took from it.
    void liftDrag();
    void putDragBack();
    // After an undo or a redo: the drag's value is in force exactly while
    // its step is done and last.
    void settleDragAfterWalk();
    // Makes each typing that has ended one edit of the history.
    void settleEndedTypings();
    // The records of media files that turned out otherwise than they say
    // (replaced while the project was open, or closed) follow the files, in
    // the project and in every project Undo and Redo reach: the file is what
    // it is whatever is undone. No step of its own: the project differs from
    // what its package holds until it is saved.
    void followMediaFiles();
    void settle(const Typing& typing);

    Project project_{886, 1920, 30};
    std::shared_ptr<MediaCatalog> catalog_;
    foundation::NotificationCenter::Observation catalogObservation_;
    ProjectHistory history_;
    Clock clock_;
    std::optional<std::string> coalesceKey_;
    std::chrono::system_clock::time_point coalesceTime_{};
    // The step a run of edits under coalesceKey_ writes into, by serial.
    std::uint64_t coalesceStep_ = 0;
    QString filePath_;
    // The package read or written last, wherever it has gone since; a
    // change where it lies, or above, has the document look for it.
    PackageWatch package_;
    // The question about the changed package is open.
    bool asking_ = false;
    // The project its package holds, or the one it began with: none for one
    // brought back after a crash, which no package holds yet.
    std::optional<Project> savedProject_;
    ChangedPackagePrompt changedPackagePrompt_;
    std::optional<DragUnderWay> drag_;
    std::optional<HeldDrag> held_;
    std::optional<Typing> typing_;
    std::vector<Typing> endedTypings_;
    std::uint64_t typingSerial_ = 0;
    // How deep actions on the history are nested.
    int acting_ = 0;
    bool historyChanged_ = false;
};

} // namespace ravelmoss
