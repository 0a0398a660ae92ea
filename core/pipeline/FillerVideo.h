#pragma once

// The blank movie under everything: ten transparent black 64 × 64 frames in
// an H.264 QuickTime movie, shared by every build. Its first frame is
// stretched over the whole movie on the filler track, so the composition has
// a picture everywhere. One movie serves every process of the user: it lives
// in the cache folder and is written only when it is missing or isn't the
// movie described here, so no process leaves one behind. Every build needs
// it, so a cache folder that can't be written (a full disk, a folder made
// read-only, a file in its place) only sends it to the temporary folder.

#include "base/Result.h"
#include "platform/av/Asset.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace ravelmoss {

struct FillerVideo {
    enum class Error {
        noVideoTrack,  // the written movie has no video track
        noPixelBuffer, // a picture to write could not be made
        writeFailed,   // the movie could not be written
        unreadable,    // the written movie could not be opened
    };
    struct Failure {
        Error error = Error::writeFailed;
        // writeFailed: why, as the end of a sentence (" because the disk is
        // full"), or empty; unreadable: the opener's own sentence.
        std::string detail;
        // The folder it was to be written in.
        std::filesystem::path folder;
        // Follows "The blank filler movie could not be made.": says where
        // and, when the system told, why.
        std::string message() const;
        bool operator==(const Failure&) const = default;
    };
    struct Movie {
        std::shared_ptr<const av::Asset> asset;
        std::int32_t trackID = 0;
    };

    // Where the movie is looked for and written, in this order: "Blank
    // 64x64.mov" in the cache folder's "Filler" folder (left out without a
    // cache folder), then "RavelmossFiller-<user id>.mov" in the temporary
    // folder.
    static std::vector<std::filesystem::path> fileURLs();
    // The movie of this process: found or written on the first call (and
    // again after a failure), at the first of fileURLs where that works; the
    // same asset and track on every later call. Calls that come together
    // wait for one writing. Fails with the last place's failure. Any thread;
    // blocks while writing.
    static Result<Movie, Failure> track();
    // The movie at `path` when one is there, else written there (replacing
    // what was there, its folder made when missing) and opened.
    static Result<Movie, Failure> movieAt(const std::filesystem::path& path);
    // Writes and opens the movie at `path` (an old file there is replaced).
    static Result<Movie, Failure> makeMovie(const std::filesystem::path& path);
    // Older builds wrote a movie per process, "RavelmossFiller-<process
    // id>.mov" in the temporary folder, and left it there. Removes those in
    // `folder` whose process has ended: regular files of this user by
    // exactly that name, never what a link points to. How many were
    // removed. The first track() sweeps the temporary folder.
    static int sweepOldMovies(const std::filesystem::path& folder);
};

} // namespace ravelmoss
