/*
 * Stores rendered icons as PNG files named after the key and everything else that shapes the
 * picture. Reading, writing and pruning share one name builder, so a change to the naming reaches
 * all three and makes older files stale. Errors are not reported: a failed read gives no icon and
 * a failed write simply returns, so a caller that must know has to look for the file.
 */
#include "Ravelmoss/library/IconDiskCache.h"

#include "platform/foundation/SHA256.h"

#include <QBuffer>
#include <QImage>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace ravelmoss {

namespace fs = std::filesystem;

IconDiskCache::IconDiskCache(fs::path folder, int pixelWidth, int pixelHeight, double scale, std::string build)
    : folder_(std::move(folder)), pixelWidth_(pixelWidth), pixelHeight_(pixelHeight), scale_(scale),
      build_(std::move(build))
{
}

std::string IconDiskCache::buildIdentity()
{
    std::error_code status;
    // Any failure here gives an empty identity, which path() then leaves out of the name.
    const fs::path program = fs::read_symlink("/proc/self/exe", status);
    if (status)
        return {};
    const auto size = fs::file_size(program, status);
    if (status)
        return {};
    const auto modified = fs::last_write_time(program, status);
    if (status)
        return {};
    const std::string text = std::to_string(size) + ":" + std::to_string(modified.time_since_epoch().count());
    return foundation::sha256Hex(text).substr(0, 12);
}

fs::path IconDiskCache::path(const std::string& key) const
{
    if (folder_.empty())
        return {};
    // Letters, digits, '.' and '-' stand as they are; every other byte
    // (spaces and slashes of preset names among them) as _XX, so two keys
    // never share a file.
    std::string name;
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : key) {
        if (std::isalnum(c) || c == '.' || c == '-') {
            name += char(c);
        } else {
            // The underscore is itself escaped, as _5F, which keeps the encoding unambiguous:
            // "Fade 1/2" becomes Fade_201_2F2.
            name += '_';
            name += hex[c >> 4];
            name += hex[c & 15];
        }
    }
    char suffix[96];
    // A 320 by 180 icon at scale 2 gets -320x180@2x-v1 while iconVersion is 1.
    std::snprintf(suffix, sizeof suffix, "-%dx%d@%gx-v%d", pixelWidth_, pixelHeight_, scale_, iconVersion);
    const std::string build = build_.empty() ? std::string() : "-" + build_;
    return folder_ / (name + suffix + build + ".png");
}

std::optional<QImage> IconDiskCache::read(const std::string& key) const
{
    const fs::path file = path(key);
    if (file.empty())
        return std::nullopt;
    std::error_code status;
    if (!fs::is_regular_file(file, status))
        return std::nullopt;
    // Read and written as bytes here: Qt's file calls would read a cache
    // folder whose name isn't UTF-8 as another folder.
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    QImage icon = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()), int(bytes.size()), "png");
    // A damaged or foreign file is rendered again (and replaced).
    if (icon.isNull() || icon.width() != pixelWidth_ || icon.height() != pixelHeight_)
        return std::nullopt;
    // Gives callers one pixel format, whatever the PNG decoded to.
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void IconDiskCache::write(const std::string& key, const QImage& icon) const
{
    const fs::path file = path(key);
    if (file.empty())
        return;
    std::error_code status;
    fs::create_directories(file.parent_path(), status);
    if (status)
        return;
    static std::atomic<unsigned> serial{0};
    // The process id and the counter keep writers in other processes and threads off each other's
    // temporary file. Sharing the folder keeps the rename within one file system, where it
    // replaces an old icon in one step.
    const fs::path temporary =
        file.parent_path() / (".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".png");
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !icon.save(&buffer, "png"))
        return;
    std::ofstream out(temporary, std::ios::binary);
    out.write(png.constData(), png.size());
    // Closing flushes the last bytes, so a full disk may show only now; testing earlier could let
    // a cut-off file be renamed into place.
    out.close();
    if (!out) {
        fs::remove(temporary, status);
        return;
    }
    fs::rename(temporary, file, status);
    if (status)
        fs::remove(temporary, status);
}

void IconDiskCache::prune() const
{
    if (folder_.empty())
        return;
    // Every icon of this cache ends the way the file of any key does.
    const std::string probe = path("x").filename().string();
    // The key x needs no escaping, so dropping one character leaves the shared ending. Its leading
    // hyphen keeps an icon 28 wide from matching one 128 wide.
    const std::string ending = probe.substr(1);
    std::error_code status;
    std::vector<fs::path> stale;
    for (const auto& entry : fs::directory_iterator(folder_, status)) {
        const std::string name = entry.path().filename().string();
        const bool ours = name.size() > ending.size() &&
                          name.compare(name.size() - ending.size(), ending.size(), ending) == 0 &&
                          name.rfind(".tmp-", 0) != 0;
        if (!ours && entry.is_regular_file(status))
            stale.push_back(entry.path());
    }
    // Deleted after the walk, because it is unspecified whether a directory iterator notices
    // entries removed under it.
    for (const fs::path& file : stale)
        fs::remove(file, status);
}

} // namespace ravelmoss
