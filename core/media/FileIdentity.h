#pragma once

#include <cstdint>
#include <string>

namespace ravelmoss {

// The size and content modification time of a file, and which file of its
// disk it is; all 0 for what can't be read. A file written over in place
// changes its size or time; one put in another's place by a rename is
// another file of the disk.
//
// A time alone doesn't make another file: syncing and backup tools touch
// files, and a file touched reads as it did. Where that matters the
// identity is taken with a sample of the file's bytes (its head and tail,
// where a movie's or a picture's container keeps what says how to read the
// rest, and stretches spread between), so that a file whose time moved is
// told from one written over with as many other bytes by looking at those
// stretches again.
struct FileIdentity {
    std::uintmax_t size = 0;
    double modificationTime = 0; // seconds since 1970-01-01 00:00 UTC
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // A digest of the sampled stretches; 0 when none was taken.
    std::uint64_t sample = 0;

    static FileIdentity of(const std::string& path);
    // The identity with a sample of the bytes: a few tens of kilobytes read.
    static FileIdentity sampled(const std::string& path);

    // Whether `now` (the identity `of` finds at `path` now) is still the file
    // this one was sampled from: the same size, disk and file of it, and the
    // same time, or another time with the same bytes where they were
    // sampled. Reads the file only when its time alone moved; without a
    // sample, any change is another file.
    bool isSameFile(const FileIdentity& now, const std::string& path) const;

    bool operator==(const FileIdentity&) const = default;
};

} // namespace ravelmoss
