/*
 * Keeps one linear list of steps split at done_: those below it can be undone, those from it on
 * can be redone. Undo and redo only move that boundary and return a stored project, while push and
 * replace cut the list before they append. References and pointers handed out lead into the
 * vector, so use them before the next push, replace or clear.
 */
#include "Ravelmoss/document/ProjectHistory.h"

#include <stdexcept>

namespace ravelmoss {

QString ProjectHistory::undoText() const
{
    return canUndo() ? steps_[std::size_t(done_ - 1)].name : QString();
}

QString ProjectHistory::redoText() const
{
    return canRedo() ? steps_[std::size_t(done_)].name : QString();
}

const ProjectHistory::Step& ProjectHistory::step(int i) const
{
    if (i < 0 || i >= count())
        throw std::out_of_range("ProjectHistory::step: no such step");
    return steps_[std::size_t(i)];
}

ProjectHistory::Step* ProjectHistory::doneStep(std::uint64_t serial)
{
    if (!canUndo() || serial == 0)
        return nullptr;
    Step& top = steps_[std::size_t(done_ - 1)];
    return top.serial == serial ? &top : nullptr;
}

std::uint64_t ProjectHistory::push(Step step)
{
    // With 5 steps and done_ at 3, steps 3 and 4 go and the new one becomes step 3.
    steps_.resize(std::size_t(done_));
    step.serial = ++lastSerial_;
    steps_.push_back(std::move(step));
    ++done_;
    return lastSerial_;
}

const Project& ProjectHistory::undo()
{
    if (!canUndo())
        throw std::logic_error("ProjectHistory::undo: nothing to undo");
    // With done_ at 3 this returns the project before step 2; a redo then returns the one after
    // that same step.
    return steps_[std::size_t(--done_)].before;
}

const Project& ProjectHistory::redo()
{
    if (!canRedo())
        throw std::logic_error("ProjectHistory::redo: nothing to redo");
    return steps_[std::size_t(done_++)].after;
}

void ProjectHistory::replace(int from, std::vector<Step> steps, int done)
{
    if (from < 0 || from > count() || done < 0 || done > from + int(steps.size()))
        throw std::out_of_range("ProjectHistory::replace: outside the history");
    steps_.resize(std::size_t(from));
    for (Step& step : steps) {
        // Steps that already carry a serial keep it, so doneStep still finds them after a rewrite.
        if (step.serial == 0)
            step.serial = ++lastSerial_;
        steps_.push_back(std::move(step));
    }
    done_ = done;
}

void ProjectHistory::changeEveryProject(const std::function<void(Project&)>& change)
{
    for (Step& step : steps_) {
        change(step.before);
        change(step.after);
    }
}

void ProjectHistory::clear()
{
    steps_.clear();
    // lastSerial_ keeps counting, so a serial held from before the clear can't match a later step.
    done_ = 0;
}

} // namespace ravelmoss
