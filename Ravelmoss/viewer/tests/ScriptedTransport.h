/*
 * Answers the viewer's questions and takes its commands by passing each one to a function the test
 * may have set, with a fixed fallback for the rest. The functions are independent: setPlayhead
 * does not change what playhead or shownFrame answers unless the script links them.
 */
#pragma once

// A transport whose answers and actions a test scripts; what is not
// scripted answers the empty movie at frame 0 and does nothing.

#include "Ravelmoss/viewer/Transport.h"
#include "core/model/Project.h"

#include <cstdint>
#include <functional>

namespace ravelmoss {

struct ScriptedTransport final : Transport {
    struct Script {
        std::function<Project()> project;
        std::function<std::int64_t()> playhead;
        std::function<std::int64_t()> shownFrame;
        std::function<void(std::int64_t)> setPlayhead;
        std::function<void()> togglePlayback;
        std::function<bool()> loops;
        std::function<void()> toggleLoopPlayback;
        std::function<void()> goToBeginning;
        std::function<void()> goToEnd;
    } script;

    // The fallback is a fresh project without clips, 886 × 1920 at 30 fps.
    Project project() const override { return script.project ? script.project() : Project(886, 1920, 30); }
    std::int64_t playhead() const override { return script.playhead ? script.playhead() : 0; }
    std::int64_t shownFrame() const override { return script.shownFrame ? script.shownFrame() : 0; }
    void setPlayhead(std::int64_t frame) override { run(script.setPlayhead, frame); }
    void togglePlayback() override { run(script.togglePlayback); }
    // The first operand guards the call, so an unset function means no looping.
    bool loops() const override { return script.loops && script.loops(); }
    void toggleLoopPlayback() override { run(script.toggleLoopPlayback); }
    void goToBeginning() override { run(script.goToBeginning); }
    void goToEnd() override { run(script.goToEnd); }

private:
    // Calling an empty std::function throws std::bad_function_call, so every command comes through
    // this check first.
    template <typename Action, typename... Arguments>
    static void run(const Action& action, Arguments... arguments)
    {
        if (action)
            action(arguments...);
    }
};

} // namespace ravelmoss
