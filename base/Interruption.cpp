/*
 * Links each thread's live scopes through outer_, innermost first, so a question reaches only the
 * innermost and scopes must end in reverse order.
 */
#include "base/Interruption.h"

#include <utility>

namespace ravelmoss {

namespace {

thread_local InterruptionScope* innermost = nullptr;

} // namespace

InterruptionScope::InterruptionScope(std::function<bool()> wanted) : wanted_(std::move(wanted)), outer_(innermost)
{
    innermost = this;
}

InterruptionScope::~InterruptionScope() { innermost = outer_; }

bool interruptionAsked()
{
    InterruptionScope* scope = innermost;
    if (!scope) return false;
    // A refusal is latched, so wanted_ is not called again.
    if (!scope->interrupted_ && scope->wanted_ && !scope->wanted_()) scope->interrupted_ = true;
    return scope->interrupted_;
}

} // namespace ravelmoss
