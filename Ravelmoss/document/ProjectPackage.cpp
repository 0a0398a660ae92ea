#include "Ravelmoss/document/ProjectPackage.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss {

namespace {

constexpr const char* fileName = "project.json";
// A project.json larger than this is not one this application wrote.
constexpr std::uintmax_t largestProjectFile = std::uintmax_t{1} << 30;

std::string systemError(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

bool writeAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

mode_t currentUmask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void syncPath(const std::string& path, int flags)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::atomic<bool> renameFlagsRefused{false};

int renameWithFlags(const std::string& from, const std::string& to, unsigned flags)
{
    if (renameFlagsRefused) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// NFS, SMB, exFAT, NTFS and many FUSE file systems can neither swap two
// folders in one step nor promise not to replace one; they refuse the flags.
bool flagsRefused(int code)
{
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// Where folders can't be swapped: the old package goes aside under a name of
// its own, the new one takes its place and the old is dropped. Should the new
// one not move in, the old one comes back. Returns 0 or the error number.
int replaceInSteps(const std::string& scratch, const std::filesystem::path& target)
{
    std::string aside =
        (target.parent_path() / ("." + target.filename().string() + ".replaced-XXXXXX")).string();
    if (!::mkdtemp(aside.data()))
        return errno;
    // A folder may be renamed over an empty one, which keeps the name ours.
    if (::rename(target.c_str(), aside.c_str()) != 0) {
        const int code = errno;
        ::rmdir(aside.c_str());
        return code;
    }
    if (::rename(scratch.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::rename(aside.c_str(), target.c_str());
        return code;
    }
    std::error_code ignored;
    std::filesystem::remove_all(aside, ignored);
    return 0;
}

// Where a rename can't refuse to replace: nothing may be there beforehand.
int moveInSteps(const std::string& scratch, const std::filesystem::path& target)
{
    struct stat existing {};
    if (::lstat(target.c_str(), &existing) == 0)
        return EEXIST;
    return ::rename(scratch.c_str(), target.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string PackageError::message() const
{
    switch (kind) {
    case Kind::missing:
        return "The project \u201C" + detail + "\u201D couldn't be opened because there is no such file.";
    case Kind::corruptFile:
        return "The project couldn't be opened because it isn't in the correct format.";
    case Kind::undecodable:
        return "The project couldn't be opened because it isn't in the correct format. (" + detail + ")";
    case Kind::newerVersion:
        return "This project was made with a newer version of Ravelmoss.";
    case Kind::unwritable:
        return "The project couldn't be saved. (" + detail + ")";
    }
    return {};
}

Result<Project, PackageError> readProjectPackage(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file = fs::path(path) / fileName;
    // A project that has gone (a stale recent entry, a moved folder) is not a
    // damaged one.
    if (!fs::exists(fs::symlink_status(path, ec)))
        return fail(PackageError{PackageError::Kind::missing, fs::path(path).filename().string()});
    if (!fs::is_directory(path, ec) || !fs::is_regular_file(file, ec))
        return fail(PackageError{PackageError::Kind::corruptFile, {}});
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > largestProjectFile)
        return fail(PackageError{PackageError::Kind::corruptFile, {}});

    std::string text;
    {
        std::FILE* in = std::fopen(file.c_str(), "rb");
        if (!in)
            return fail(PackageError{PackageError::Kind::corruptFile, {}});
        text.resize(size);
        const std::size_t got = std::fread(text.data(), 1, size, in);
        std::fclose(in);
        text.resize(got);
    }
    auto decoded = decodeProject(text);
    if (!decoded)
        return fail(PackageError{PackageError::Kind::undecodable, decoded.error().description()});
    if (decoded->version > Project::currentVersion)
        return fail(PackageError{PackageError::Kind::newerVersion, {}});
    // Every layer edit keeps rows dense, and the timeline lays out one lane per
    // row up to the highest: a row number from a damaged or hand-made file must
    // not size that. Renumbering keeps the stacking order, so the project draws
    // as it did, and the next save stores dense rows.
    decoded->compactLayerRows();
    return std::move(decoded).value();
}

std::optional<PackageError> writeProjectPackage(const std::string& path, const Project& project)
{
    namespace fs = std::filesystem;
    auto encoded = encodeProject(project);
    if (!encoded)
        return PackageError{PackageError::Kind::unwritable, encoded.error().description()};

    const fs::path target = fs::absolute(fs::path(path)).lexically_normal();
    const fs::path parent = target.parent_path();
    std::string scratch = (parent / ("." + target.filename().string() + ".writing-XXXXXX")).string();
    if (!::mkdtemp(scratch.data()))
        return PackageError{PackageError::Kind::unwritable, systemError(parent.string(), errno)};
    auto discard = [&] {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    };

    // mkdtemp makes the folder private; a project gets what any new folder
    // would get, or keeps the mode of the package it replaces.
    struct stat old {};
    const bool replacing = ::stat(target.c_str(), &old) == 0;
    if (replacing && !S_ISDIR(old.st_mode)) {
        discard();
        return PackageError{PackageError::Kind::unwritable, target.string() + " is not a folder"};
    }
    ::chmod(scratch.c_str(), replacing ? (old.st_mode & 07777) : (0777 & ~currentUmask()));

    const std::string file = scratch + "/" + fileName;
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        int code = errno;
        discard();
        return PackageError{PackageError::Kind::unwritable, systemError(file, code)};
    }
    const bool written = writeAll(fd, *encoded) && ::fsync(fd) == 0;
    const int writeCode = errno;
    ::close(fd);
    if (!written) {
        discard();
        return PackageError{PackageError::Kind::unwritable, systemError(target.string(), writeCode)};
    }
    syncPath(scratch, O_RDONLY | O_DIRECTORY);

    // Swap the two folders in one step (then drop the old one), or move the
    // new one in where nothing is; in steps where the file system can't.
    int code = 0;
    if (renameWithFlags(scratch, target.string(), replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) != 0) {
        code = errno;
        if (flagsRefused(code))
            code = replacing ? replaceInSteps(scratch, target) : moveInSteps(scratch, target);
    }
    if (code != 0) {
        discard();
        return PackageError{PackageError::Kind::unwritable, systemError(target.string(), code)};
    }
    discard(); // after an exchange, the old package
    syncPath(parent.string(), O_RDONLY | O_DIRECTORY);
    return std::nullopt;
}

void removeProjectPackage(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(path, ec) || !fs::is_regular_file(fs::path(path) / fileName, ec))
        return;
    fs::remove(fs::path(path) / fileName, ec);
    if (!ec && fs::is_empty(path, ec) && !ec)
        fs::remove(path, ec);
}

void refuseRenameFlagsForTesting(bool refuse)
{
    renameFlagsRefused = refuse;
}

} // namespace ravelmoss
