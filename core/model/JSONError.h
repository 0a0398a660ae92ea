#pragma once

#include <string>

namespace ravelmoss {

// Why a value could not be read from or written to JSON: the member path of
// the first offending value ("clips[2].speed"; empty for the document itself)
// and what was wrong with it.
struct JSONError {
    std::string path;
    std::string message;
    // What the JSON parser itself said, for the log: its wording and the
    // bytes it quotes are no text for the user. Empty when there is nothing
    // more to say than `message`.
    std::string log = {};

    std::string description() const { return path.empty() ? message : path + ": " + message; }

    friend bool operator==(const JSONError&, const JSONError&) = default;
};

} // namespace ravelmoss
