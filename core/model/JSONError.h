#pragma once

#include <string>

namespace ravelmoss {

// Why a value could not be read from or written to JSON: the member path of
// the first offending value ("clips[2].speed"; empty for the document itself)
// and what was wrong with it.
struct JSONError {
    std::string path;
    std::string message;

    std::string description() const { return path.empty() ? message : path + ": " + message; }

    friend bool operator==(const JSONError&, const JSONError&) = default;
};

} // namespace ravelmoss
