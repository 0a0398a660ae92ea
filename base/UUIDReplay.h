#pragma once

#include "base/UUID.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace ravelmoss {

// While one lives, the identifiers UUID::random() gives on its thread are
// kept, and once replay() has been called they are given again in the order
// they were drawn, before any fresh one: code run once before replay() and
// once after names what it makes alike both times, so that the two results
// can be compared. The caller keeps one of them and drops the other, so that
// no identifier names two things. An inner one takes the thread over while
// it lives.
class UUIDReplay {
public:
    UUIDReplay();
    ~UUIDReplay();
    UUIDReplay(const UUIDReplay&) = delete;
    UUIDReplay& operator=(const UUIDReplay&) = delete;

    void replay();

private:
    friend class UUID;
    // The one taking this thread's identifiers, if any.
    static UUIDReplay* current();
    // The identifier to give again, while any is left once replaying.
    std::optional<UUID> again();
    // A fresh identifier given.
    void drew(const UUID& id);

    UUIDReplay* outer_;
    std::vector<UUID> drawn_;
    std::size_t given_ = 0;
    bool replaying_ = false;
};

} // namespace ravelmoss
