#pragma once

// The failures of the derived-media makers, each with the message the user
// sees wherever the catalog's failure tables are shown. `name` is the source
// file's name (the last component of its path).

#include <filesystem>
#include <string>
#include <system_error>

namespace ravelmoss {

struct ReversedMediaError {
    enum class Case { unreadable, writeFailed };
    Case error = Case::unreadable;
    std::string name;
    // writeFailed: why the copy couldn't be written, as the end of the
    // sentence (" because the disk is full"); empty when nothing the user
    // can act on is known.
    std::string reason;

    static ReversedMediaError unreadable(std::string name) { return {Case::unreadable, std::move(name), {}}; }
    static ReversedMediaError writeFailed(std::string name, std::string reason = {})
    {
        return {Case::writeFailed, std::move(name), std::move(reason)};
    }
    std::string errorDescription() const;
    bool operator==(const ReversedMediaError&) const = default;
};

struct IsolatedAudioError {
    enum class Case { unreadable, renderFailed, unavailable };
    Case error = Case::unreadable;
    std::string name; // empty for `unavailable`
    // renderFailed: why the voice's file couldn't be written, as the end of
    // the sentence (" because the disk is full"); empty when nothing the
    // user can act on is known.
    std::string reason;

    static IsolatedAudioError unreadable(std::string name) { return {Case::unreadable, std::move(name), {}}; }
    static IsolatedAudioError renderFailed(std::string name, std::string reason = {})
    {
        return {Case::renderFailed, std::move(name), std::move(reason)};
    }
    static IsolatedAudioError unavailable() { return {Case::unavailable, {}, {}}; }
    std::string errorDescription() const;
    bool operator==(const IsolatedAudioError&) const = default;
};

struct PersonMatteError {
    enum class Case { unreadable, writeFailed };
    Case error = Case::unreadable;
    std::string name;
    // writeFailed: why the matte couldn't be written, as the end of the
    // sentence; empty when nothing the user can act on is known.
    std::string reason;

    static PersonMatteError unreadable(std::string name) { return {Case::unreadable, std::move(name), {}}; }
    static PersonMatteError writeFailed(std::string name, std::string reason = {})
    {
        return {Case::writeFailed, std::move(name), std::move(reason)};
    }
    std::string errorDescription() const;
    bool operator==(const PersonMatteError&) const = default;
};

// Why a file couldn't be written, as the end of a sentence that says what
// wasn't: " because the disk is full" where the system says so (as the
// movie writer tells it), and the like, else ": " and the system's words.
std::string becauseOf(const std::error_code& code);

// A file-system step of a derived-media maker that failed: making a cache
// folder or moving a finished file into place.
struct CacheFileError {
    enum class Operation { createFolder, moveIntoPlace, noCacheFolder };
    Operation operation = Operation::createFolder;
    std::filesystem::path path;
    std::error_code code;

    std::string errorDescription() const;
    bool operator==(const CacheFileError&) const = default;
};

} // namespace ravelmoss
