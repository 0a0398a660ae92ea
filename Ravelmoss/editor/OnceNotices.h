#pragma once

// What a window has to tell its user about troubles that last (a derived file
// that couldn't be made, say): each is told once, by its key, for as long as
// the notices live, however often it is found again. The troubles are found
// again after every change of the project or of its media, and undo and redo
// bring the same ones back; the user hears of each the first time only.
// Plain logic, no window: whoever shows the messages takes them.

#include <string>
#include <unordered_set>
#include <vector>

namespace ravelmoss {

class OnceNotices {
public:
    // Keeps `message` to be told unless `key` was kept before; true when kept.
    bool add(const std::string& key, std::string message);
    bool wasTold(const std::string& key) const { return told_.contains(key); }
    bool hasPending() const { return !pending_.empty(); }
    // The messages kept since the last take, in the order they came, as one
    // text with a blank line between them; empty when there are none.
    std::string take();

private:
    std::unordered_set<std::string> told_;
    std::vector<std::string> pending_;
};

} // namespace ravelmoss
