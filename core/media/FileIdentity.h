#pragma once

#include <cstdint>
#include <string>

namespace ravelmoss {

// The size and content modification time of a file, and which file of its
// disk it is; all 0 for what can't be read. A file written over in place
// changes its size or time; one put in another's place by a rename is
// another file of the disk.
struct FileIdentity {
    std::uintmax_t size = 0;
    double modificationTime = 0; // seconds since 1970-01-01 00:00 UTC
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileIdentity of(const std::string& path);
    bool operator==(const FileIdentity&) const = default;
};

} // namespace ravelmoss
