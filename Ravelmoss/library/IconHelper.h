#pragma once

// A separate process that renders library icons into the disk cache. A
// software renderer keeps every program it ever compiled, and the icons
// compile nearly every kernel of every effect, transition and title: well
// over a gigabyte that only ends with the process that compiled it. So the
// editor asks a helper, started from its own program, and the helper's
// memory goes back to the system when it ends: after a bounded number of
// icons, once it has grown past a bounded size, and whenever the queue of
// icons runs empty.
//
// Requests go to the helper's standard input, one key a line; the helper
// answers on descriptor 3 with the key once the icon's file is in place,
// "-key" when the render failed and "?key" for a key it does not know.

#include "Ravelmoss/library/IconRenders.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ravelmoss {

class IconDiskCache;

class IconHelper {
public:
    // `command`: the program and its first arguments; the request protocol
    // needs nothing more.
    explicit IconHelper(std::vector<std::string> command);
    ~IconHelper();
    IconHelper(const IconHelper&) = delete;
    IconHelper& operator=(const IconHelper&) = delete;

    enum class Outcome {
        written,     // the icon's file is in place
        failed,      // the helper rendered nothing for it (or ended while rendering it)
        unknown,     // the helper has no such icon
        unavailable, // no helper could be started
    };
    // Starts a helper when none runs. Blocks until the answer. One thread.
    Outcome render(const std::string& key);
    // Lets the helper end and waits for it; the next render starts another.
    void close();
    // Icons the running helper has answered; 0 when none runs.
    int answered() const { return answered_; }
    // The running helper's resident size in bytes; 0 when none runs.
    std::size_t residentBytes() const;
    bool isRunning() const { return pid_ > 0; }

    // The argument that makes a program serve as a helper.
    static constexpr const char* argument = "--render-library-icons";

    // For the start of a program's main: serves as a helper and returns its
    // exit status when the arguments ask for one; otherwise -1, and the
    // program may then start itself as a helper.
    static int serve(int argc, char* argv[]);
    // This program started as a helper for a cache of icons in `folder`;
    // empty when the program has not offered to serve (a test, a benchmark)
    // or cannot name its own file.
    static std::vector<std::string> commandOfThisProgram(const std::filesystem::path& folder,
                                                         const std::string& build, double scale);
    // What a helper does for each key: renders the icon into the disk cache
    // and lets go of what the render left behind. True when the icon's file
    // is in place.
    static bool renderInto(const IconDiskCache& disk, const std::string& key, const IconJob::Render& render);

private:
    bool start();
    bool readLine(std::string& line);

    std::vector<std::string> command_;
    pid_t pid_ = -1;
    int requests_ = -1; // our end of its standard input
    int answers_ = -1;  // our end of its descriptor 3
    std::string buffered_;
    int answered_ = 0;
};

} // namespace ravelmoss
