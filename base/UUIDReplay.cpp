/*
 * Links the recorders alive on a thread through outer_; the innermost notes identifiers as they
 * are drawn and later repeats them in order.
 */
#include "base/UUIDReplay.h"

namespace ravelmoss {

namespace {

thread_local UUIDReplay* taking = nullptr;

} // namespace

UUIDReplay::UUIDReplay() : outer_(taking)
{
    taking = this;
}

UUIDReplay::~UUIDReplay()
{
    // Recorders must end in reverse order, on the thread that made them.
    taking = outer_;
}

void UUIDReplay::replay()
{
    replaying_ = true;
    given_ = 0;
}

UUIDReplay* UUIDReplay::current()
{
    return taking;
}

std::optional<UUID> UUIDReplay::again()
{
    if (replaying_ && given_ < drawn_.size())
        return drawn_[given_++];
    return std::nullopt;
}

void UUIDReplay::drew(const UUID& id)
{
    if (!replaying_)
        drawn_.push_back(id);
}

} // namespace ravelmoss
