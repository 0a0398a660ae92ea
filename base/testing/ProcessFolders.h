#pragma once

// The folders of one test program: its own cache, data, configuration,
// runtime and temporary folders, all under one folder in the system's
// temporary folder, removed when the program ends. Nothing a test writes
// lands in the user's home or stays in the temporary folder, and programs
// running side by side never share a cache or a settings file.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace ravelmoss::testing {

namespace detail {
inline std::string& processFolder()
{
    static std::string folder;
    return folder;
}
} // namespace detail

// Removes this program's folder, if it made one. Safe to call more than once.
inline void removeProcessFolders()
{
    std::string& folder = detail::processFolder();
    if (folder.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    folder.clear();
}

// Points XDG_CACHE_HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
// TMPDIR into a fresh folder of this program's own, removed at exit. Call
// first thing in main, before anything reads them. A program started by a
// test (a child the test watches crash, say) keeps its parent's folders, so
// that the two see the same files; the parent removes them.
inline void useOwnFolders()
{
    if (std::getenv("RAVELMOSS_TEST_FOLDER"))
        return;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = (std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "ravelmoss-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("ravelmoss tests: no folder of their own in the temporary folder");
        std::exit(2);
    }
    detail::processFolder() = pattern;
    const std::filesystem::path root(pattern);
    const struct {
        const char* variable;
        const char* name;
    } folders[] = {{"XDG_CACHE_HOME", "cache"},   {"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "config"},
                   {"XDG_RUNTIME_DIR", "runtime"}, {"TMPDIR", "tmp"}};
    for (const auto& f : folders) {
        const std::string path = (root / f.name).string();
        std::filesystem::create_directory(path);
        ::setenv(f.variable, path.c_str(), 1);
    }
    // Libraries refuse a runtime folder that others may read.
    ::chmod((root / "runtime").c_str(), 0700);
    ::setenv("RAVELMOSS_TEST_FOLDER", pattern.c_str(), 1);
    // Registered before any function-local static is made, so it runs after
    // their destructors, which may still write (settings flushed at exit).
    std::atexit(removeProcessFolders);
}

} // namespace ravelmoss::testing
