#pragma once

#include "core/model/Project.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace ravelmoss {

// A document's undo history: the steps the user made, each with the project
// before and after it, and how many of them are done. A plain list that
// announces nothing and calls no one, so that changing it can never run into
// a change under way; the document changes it only between the user's
// actions. Steps are told apart by serial, never by address: a step's place
// in the list changes as the history is rewritten.
class ProjectHistory {
public:
    struct Step {
        Project before;
        Project after;
        QString name;
        // The typing that made this step, or 0.
        std::uint64_t typing = 0;
        // Unique to this step in this history; given by push.
        std::uint64_t serial = 0;
    };

    int count() const { return int(steps_.size()); }
    // How many steps are done: Undo takes back step index() - 1, Redo makes
    // step index() again.
    int index() const { return done_; }
    bool canUndo() const { return done_ > 0; }
    bool canRedo() const { return done_ < count(); }
    // The names of the steps Undo and Redo would take; empty when none.
    QString undoText() const;
    QString redoText() const;
    const Step& step(int i) const;
    const std::vector<Step>& steps() const { return steps_; }
    // The step Undo would take back, when it is the one `serial` names.
    Step* doneStep(std::uint64_t serial);

    // Drops the steps not done and adds `step`, done; returns its serial.
    std::uint64_t push(Step step);
    // One step back or forward, returning the project it leads to. Only when
    // canUndo() or canRedo().
    const Project& undo();
    const Project& redo();
    // Puts `steps` in place of those from `from` on, the first `done` of the
    // whole list being done.
    void replace(int from, std::vector<Step> steps, int done);
    void clear();
    // Changes every project the steps hold, before and after each; the steps
    // themselves, their names and how many are done stay.
    void changeEveryProject(const std::function<void(Project&)>& change);

private:
    std::vector<Step> steps_;
    int done_ = 0;
    std::uint64_t lastSerial_ = 0;
};

} // namespace ravelmoss
