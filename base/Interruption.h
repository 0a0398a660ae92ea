#pragma once

#include <functional>

namespace ravelmoss {

// Long work done for someone who may stop wanting it (a photo read for a
// preview frame the user has already moved past) asks, between its steps,
// whether to go on. The question is the calling thread's: whoever starts
// the work says how to tell, for as long as the scope lives; work started
// outside any scope (an export, reading ahead) is never interrupted.
class InterruptionScope {
public:
    explicit InterruptionScope(std::function<bool()> wanted);
    ~InterruptionScope();
    InterruptionScope(const InterruptionScope&) = delete;
    InterruptionScope& operator=(const InterruptionScope&) = delete;

    // Whether work in this scope was told to stop: what it made is partial.
    bool interrupted() const { return interrupted_; }

private:
    friend bool interruptionAsked();
    std::function<bool()> wanted_;
    InterruptionScope* outer_;
    bool interrupted_ = false;
};

// Whether the work on this thread is no longer wanted; false outside any
// scope. Once true it stays true for the scope.
bool interruptionAsked();

} // namespace ravelmoss
