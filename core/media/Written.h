#pragma once

namespace ravelmoss {

// A result and whether it is lasting: a result made while something that may
// come back later was missing (a picture, a transcript, a loaded file) is
// not. Such a result is shown for now but neither stored on disk nor kept for
// the session: it is made again once more media has loaded.
template <typename T>
struct Written {
    T value;
    bool lasting = true;
};

} // namespace ravelmoss
