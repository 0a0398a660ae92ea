#pragma once

// The library icons kept on disk between runs, one PNG a key. A file's name
// carries everything that changes the picture without changing the key (the
// pixel size, the scale, the drawing's version and the program's build), so
// an icon from another build or size is never shown; pruning clears them out.

#include <filesystem>
#include <optional>
#include <string>

class QImage;

namespace ravelmoss {

class IconDiskCache {
public:
    // Bumped whenever an icon's drawing changes in a way the key can't see,
    // so that icons cached on disk by an older build are not shown.
    static constexpr int iconVersion = 1;

    // An empty folder keeps nothing: paths are empty and reads find nothing.
    IconDiskCache(std::filesystem::path folder, int pixelWidth, int pixelHeight, double scale, std::string build);

    const std::filesystem::path& folder() const { return folder_; }

    // The file an icon is kept in: the key made safe for a file name, the
    // pixel size, the scale, the version and the build.
    std::filesystem::path path(const std::string& key) const;
    // The icon when its file holds a picture of the right size; a damaged
    // or foreign file reads as none, so it is rendered again and replaced.
    std::optional<QImage> read(const std::string& key) const;
    // Written beside its place and renamed: a reader (another process among
    // them) never sees half a file. Any thread.
    void write(const std::string& key, const QImage& icon) const;
    // Removes the icons of other builds, versions, sizes or scales, and
    // temporary files left by an interrupted write, so the folder never holds
    // more than one build's icons.
    void prune() const;

    // The running program's identity: its file's size and modification time.
    static std::string buildIdentity();

private:
    std::filesystem::path folder_;
    int pixelWidth_;
    int pixelHeight_;
    double scale_;
    std::string build_;
};

} // namespace ravelmoss
