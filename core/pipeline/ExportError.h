#pragma once

#include <string>

namespace ravelmoss {

// Why an export ended without a movie.
struct ExportError {
    enum class Kind {
        failed,          // with the underlying error's text, when there is one
        cancelled,
        nothingToExport, // the project has nothing in it
        unsupported,     // a frame rate or size the encoders can't take
    };
    Kind kind = Kind::failed;
    std::string underlying;
    // failed: the source file that couldn't be read, when that is why.
    std::string sourcePath{};

    static ExportError failed(std::string underlying = {}) { return {Kind::failed, std::move(underlying)}; }
    static ExportError cancelled() { return {Kind::cancelled, {}}; }

    // What the user is told.
    std::string errorDescription() const;
    bool operator==(const ExportError&) const = default;
};

} // namespace ravelmoss
