// The document's drags: a drag made in the project as it moves (a number
// field's, a canvas handle's), and one held aside until its release (the
// timeline's), each under the one rule that decides where a command pressed
// meanwhile lands.

#include "Ravelmoss/document/ProjectDocument.h"

#include "core/model/ProjectCommit.h"

#include <utility>

namespace ravelmoss {

void ProjectDocument::drag(const QString& actionName, const Drag& drag, const std::function<void(Project&)>& change,
                           bool home)
{
    act([&] {
        const Project shown = project_;
        if (const DragUnderWay* going = dragUnderWay(); !going || going->drag.number != drag.number)
            drag_ = DragUnderWay{drag, actionName, {}, 0, true, false, {}};
        // Home, the drag sets nothing, unless its step closed under a
        // finished project: what the control shows is then set as any value.
        drag_->change = home && !drag_->closed ? nullptr : change;
        drag_->inForce = true;
        // Moving on, the drag's step is set again from the project it began
        // on, as it is, whatever the time since the last move; a step that
        // comes or goes (the drag leaving home, or coming back) is taken off
        // and put back.
        Step* own = drag_->change ? dragStep() : nullptr;
        if (std::optional<Project> result = own ? commit(own->before, drag_->change) : std::nullopt) {
            own->after = *result;
            project_ = std::move(*result);
        } else {
            liftDrag();
            putDragBack();
        }
        if (project_ != shown)
            emit projectDidChange();
    });
}

Project ProjectDocument::withDrag(const Project& project) const
{
    if (!drag_ || !drag_->change)
        return project;
    std::optional<Project> set = commit(project, drag_->change);
    return set ? std::move(*set) : project;
}

void ProjectDocument::closeDrag()
{
    // What it set is in what lands on it, made from the project shown: set
    // again over that, or over what comes after, it would change what the
    // user never saw change. Its next move sets it again, as a step of its
    // own.
    if (DragUnderWay* going = dragUnderWay()) {
        going->step = 0;
        going->closed = true;
        going->change = nullptr;
    }
}

ProjectDocument::DragUnderWay* ProjectDocument::dragUnderWay()
{
    if (drag_ && !(drag_->drag.goesOn && drag_->drag.goesOn()))
        drag_.reset();
    return drag_ ? &*drag_ : nullptr;
}

ProjectHistory::Step* ProjectDocument::dragStep()
{
    if (!drag_ || history_.index() != history_.count())
        return nullptr;
    return history_.doneStep(drag_->step);
}

const ProjectHistory::Step* ProjectDocument::dragInForce()
{
    const DragUnderWay* going = dragUnderWay();
    return going && going->inForce ? dragStep() : nullptr;
}

void ProjectDocument::liftDrag()
{
    if (const Step* own = dragStep()) {
        project_ = own->before;
        const int at = history_.index() - 1;
        history_.replace(at, {}, at);
        historyChanged_ = true;
    }
    // A step of the drag's that no longer lies last stays where it is; what
    // the drag sets from now on is a step of its own.
    if (drag_)
        drag_->step = 0;
}

void ProjectDocument::putDragBack()
{
    if (!drag_)
        return;
    std::optional<Project> result =
        drag_->inForce && drag_->change ? commit(project_, drag_->change) : std::nullopt;
    if (result) {
        // The steps its push takes from Redo are the drag's to give back.
        if (history_.canRedo()) {
            const auto& steps = history_.steps();
            drag_->redoSide.assign(steps.begin() + history_.index(), steps.end());
        }
        drag_->step = history_.push({project_, *result, drag_->actionName, 0});
        historyChanged_ = true;
        project_ = std::move(*result);
        return;
    }
    // Without a step, the history is as the drag found it, Redo included.
    if (!drag_->redoSide.empty() && !history_.canRedo()) {
        history_.replace(history_.count(), std::move(drag_->redoSide), history_.index());
        historyChanged_ = true;
    }
    drag_->redoSide.clear();
}

// ---- A drag held aside ----

void ProjectDocument::hold(const QString& actionName, const Drag& drag, std::function<void(Project&)> change,
                           Told told)
{
    const bool wasAway = heldAway() != nullptr;
    if (!heldDrag() || held_->drag.number != drag.number)
        held_ = HeldDrag{drag, actionName, {}, {}, std::move(told)};
    held_->shown = change ? commit(project_, change) : std::nullopt;
    held_->change = held_->shown ? std::move(change) : nullptr;
    // Undo and Redo read it as the newest step.
    if (wasAway != (heldAway() != nullptr))
        act([this] { historyChanged_ = true; });
    emit shownProjectDidChange();
}

void ProjectDocument::release(std::uint64_t number)
{
    if (!held_ || held_->drag.number != number)
        return;
    HeldDrag held = std::move(*held_);
    held_.reset();
    if (!held.shown)
        return;
    act([&] {
        push(std::move(*held.shown), held.actionName, 0);
        emit projectDidChange();
    });
}

ProjectDocument::HeldDrag* ProjectDocument::heldDrag()
{
    if (held_ && !(held_->drag.goesOn && held_->drag.goesOn()))
        held_.reset();
    return held_ ? &*held_ : nullptr;
}

const ProjectDocument::HeldDrag* ProjectDocument::heldAway() const
{
    return held_ && held_->shown && held_->drag.goesOn && held_->drag.goesOn() ? &*held_ : nullptr;
}

const Project& ProjectDocument::shownProject() const
{
    const HeldDrag* held = heldAway();
    return held ? *held->shown : project_;
}

bool ProjectDocument::canUndo() const
{
    return heldAway() || history_.canUndo();
}

bool ProjectDocument::canRedo() const
{
    return !heldAway() && history_.canRedo();
}

QString ProjectDocument::undoText() const
{
    const HeldDrag* held = heldAway();
    return held ? held->actionName : history_.undoText();
}

QString ProjectDocument::redoText() const
{
    return heldAway() ? QString() : history_.redoText();
}

Project ProjectDocument::withHeld(const Project& project) const
{
    if (!held_ || !held_->change)
        return project;
    std::optional<Project> set = commit(project, held_->change);
    return set ? std::move(*set) : project;
}

std::optional<ProjectDocument::HeldDrag> ProjectDocument::closeHeld()
{
    if (!heldDrag())
        return std::nullopt;
    HeldDrag held = std::move(*held_);
    held_.reset();
    if (held.shown)
        push(*held.shown, held.actionName, 0);
    return held;
}

void ProjectDocument::tell(const std::optional<ProjectDocument::HeldDrag>& drag, Turn turn)
{
    if (!drag)
        return;
    if (held_ && held_->drag.number == drag->drag.number) {
        if (turn == Turn::rebased) {
            held_->shown = held_->change ? commit(project_, held_->change) : std::nullopt;
            if (!held_->shown)
                held_->change = nullptr;
        } else {
            held_.reset();
        }
    }
    if (drag->told)
        drag->told(turn);
}

void ProjectDocument::restartHeldAtHome()
{
    if (!held_ || held_->shown || !heldDrag())
        return;
    const std::optional<HeldDrag> held = held_;
    tell(held, Turn::restart);
}

void ProjectDocument::landOnHeld(std::optional<Project> alone, Project made,
                                 const std::function<void(Project)>& commitOne)
{
    // Beneath the drag where the drag's change made over what it makes
    // without the drag gives what it makes of the project shown: it reads
    // nothing the drag changes, and the drag goes on over it. Otherwise the
    // drag's step closes where it stands, and the command is a step of its
    // own on top, made on the project shown.
    if (alone && withHeld(*alone) == made) {
        const std::optional<HeldDrag> held = held_;
        commitOne(std::move(*alone));
        tell(held, Turn::rebased);
    } else {
        const std::optional<HeldDrag> held = closeHeld();
        commitOne(std::move(made));
        tell(held, Turn::restart);
    }
    emit projectDidChange();
}

} // namespace ravelmoss
