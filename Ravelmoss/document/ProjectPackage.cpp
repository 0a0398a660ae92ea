#include "Ravelmoss/document/ProjectPackage.h"

#include "core/model/JSON.h"
#include "core/model/ProjectBounds.h"

#include <QDebug>
#include <QString>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelmoss {

namespace {

constexpr const char* fileName = "project.json";
// A project.json larger than this is not one this application wrote, and is
// refused before it is read.
constexpr std::uintmax_t largestProjectFile = JSONLimits::largestDocument;

std::string systemError(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

std::uint64_t digest(std::string_view text)
{
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string fingerprintOf(std::string_view text)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%zu-%016llx", text.size(), static_cast<unsigned long long>(digest(text)));
    return buffer;
}

// The temporary folders beside a package are named after it, so that the
// leftovers of a killed save can be told apart from other packages' and
// from the user's own files. A long name is cut and made unique by its
// digest: the temporary names must fit wherever the package's name fits.
constexpr std::size_t longestNameKept = 40;

std::string leftoverStem(const std::string& name)
{
    if (name.size() <= longestNameKept)
        return name;
    std::size_t cut = longestNameKept - 8;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut; // never inside a UTF-8 sequence
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(digest(name)));
    return name.substr(0, cut) + hash;
}

// "." + stem + ".writing-" + the saving process + "-XXXXXX" (for mkdtemp).
std::string temporaryPattern(const std::filesystem::path& target, const char* kind)
{
    return (target.parent_path()
            / ("." + leftoverStem(target.filename().string()) + "." + kind + "-" + std::to_string(::getpid())
               + "-XXXXXX"))
        .string();
}

// The temporary folders of saves now running in this process.
std::mutex runningLock;
std::set<std::string> runningTemporaries;

struct RunningTemporary {
    explicit RunningTemporary(std::string path) : path_(std::move(path))
    {
        std::lock_guard lock(runningLock);
        runningTemporaries.insert(path_);
    }
    ~RunningTemporary()
    {
        std::lock_guard lock(runningLock);
        runningTemporaries.erase(path_);
    }
    RunningTemporary(const RunningTemporary&) = delete;
    RunningTemporary& operator=(const RunningTemporary&) = delete;

private:
    std::string path_;
};

struct Leftover {
    std::filesystem::path path;
    bool replaced = false; // the old package, moved aside
    pid_t saver = 0;       // 0: not named (left by an older version)
};

// Parses "writing-[PID-]XXXXXX" or "replaced-[PID-]XXXXXX".
std::optional<Leftover> parseLeftover(std::string_view rest)
{
    Leftover found;
    if (rest.starts_with("writing-"))
        rest.remove_prefix(8);
    else if (rest.starts_with("replaced-")) {
        rest.remove_prefix(9);
        found.replaced = true;
    } else
        return std::nullopt;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        const std::string_view digits = rest.substr(0, dash);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        found.saver = static_cast<pid_t>(std::stol(std::string(digits)));
        rest.remove_prefix(dash + 1);
    }
    if (rest.size() != 6)
        return std::nullopt;
    for (char c : rest)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    return found;
}

std::vector<Leftover> leftoversOf(const std::filesystem::path& target)
{
    namespace fs = std::filesystem;
    const std::string name = target.filename().string();
    // Older versions named their temporary folders after the whole name.
    const std::string prefixes[] = {"." + leftoverStem(name) + ".", "." + name + "."};
    std::vector<Leftover> found;
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        for (const std::string& prefix : prefixes) {
            if (!entry.starts_with(prefix))
                continue;
            if (auto leftover = parseLeftover(std::string_view(entry).substr(prefix.size()))) {
                leftover->path = it->path();
                if (it->is_directory(ec) && !it->is_symlink(ec))
                    found.push_back(std::move(*leftover));
                break;
            }
        }
    }
    return found;
}

// A save still running owns its folders: one of this process, or of a
// process that is still there. (On a shared volume another computer's saver
// can't be asked; removing its folders makes its save fail, never lose the
// package: the old package is only ever removed once the new one is in.)
bool ownedByRunningSave(const Leftover& leftover)
{
    if (leftover.saver <= 0)
        return false;
    if (leftover.saver == ::getpid()) {
        std::lock_guard lock(runningLock);
        return runningTemporaries.count(leftover.path.string()) > 0;
    }
    return ::kill(leftover.saver, 0) == 0 || errno == EPERM;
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
std::atomic<int> projectWritesFail{0};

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
    std::string aside = temporaryPattern(target, "replaced");
    if (!::mkdtemp(aside.data()))
        return errno;
    const RunningTemporary running(aside);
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

// A package reached through a symbolic link is saved where the link points:
// the link stays, and the folder it names gets the new project. Links are
// followed one at a time, so that one pointing nowhere still names the place
// the package belongs (and where a killed save left its folders).
std::filesystem::path packageLocation(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = fs::absolute(fs::path(path), ec).lexically_normal();
    for (int hops = 0; hops < 40; ++hops) {
        if (!target.has_filename() || !fs::is_symlink(fs::symlink_status(target, ec)))
            break;
        const fs::path link = fs::read_symlink(target, ec);
        if (ec)
            break;
        target = (link.is_absolute() ? link : target.parent_path() / link).lexically_normal();
    }
    return target;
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
    case Kind::changedElsewhere:
        return "The project \u201C" + detail + "\u201D couldn't be saved because another application changed it.";
    case Kind::notWhereOpened:
        return "The project \u201C" + detail + "\u201D couldn't be saved because it is no longer where it was opened.";
    }
    return {};
}

Result<Project, PackageError> readProjectPackage(const std::string& path, std::string* fingerprint)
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
    if (ec)
        return fail(PackageError{PackageError::Kind::corruptFile, {}});
    if (size > largestProjectFile)
        return fail(PackageError{PackageError::Kind::undecodable,
                                 "the file is larger than " + std::to_string(largestProjectFile >> 20) + " MB"});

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
    if (fingerprint)
        *fingerprint = fingerprintOf(text);
    if (!decoded) {
        if (!decoded.error().log.empty())
            qWarning().noquote() << QString::fromStdString(file.string()) << QString::fromStdString(decoded.error().log);
        return fail(PackageError{PackageError::Kind::undecodable, decoded.error().description()});
    }
    if (decoded->version > Project::currentVersion)
        return fail(PackageError{PackageError::Kind::newerVersion, {}});
    // A size, rate or time beyond any real project would size pictures and
    // loops all over the application: such a file is refused as damaged.
    if (auto problem = outOfBounds(*decoded))
        return fail(PackageError{PackageError::Kind::undecodable, problem->description()});
    // Every layer edit keeps rows dense, and the timeline lays out one lane per
    // row up to the highest: a row number from a damaged or hand-made file must
    // not size that. Renumbering keeps the stacking order, so the project draws
    // as it did, and the next save stores dense rows.
    decoded->compactLayerRows();
    // Audio rows the same: every audio edit keeps them dense, and the
    // timeline's height counts up to the highest.
    decoded->compactAudioRows();
    return std::move(decoded).value();
}

std::optional<PackageError> writeProjectPackage(const std::string& path, const Project& project,
                                                std::string* fingerprint)
{
    namespace fs = std::filesystem;
    auto encoded = encodeProject(project);
    if (!encoded)
        return PackageError{PackageError::Kind::unwritable, encoded.error().description()};

    const fs::path target = packageLocation(path);
    const fs::path parent = target.parent_path();
    recoverProjectPackage(target.string());
    // Every failure names the package the user chose, never a hidden
    // temporary folder beside it.
    const auto failure = [&](int code) {
        return PackageError{PackageError::Kind::unwritable, systemError(target.string(), code)};
    };
    std::string scratch = temporaryPattern(target, "writing");
    if (!::mkdtemp(scratch.data()))
        return failure(errno);
    const RunningTemporary running(scratch);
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
        return failure(code);
    }
    const int injected = projectWritesFail.load();
    const bool written = injected == 0 && writeAll(fd, *encoded) && ::fsync(fd) == 0;
    const int writeCode = injected != 0 ? injected : errno;
    ::close(fd);
    if (!written) {
        discard();
        return failure(writeCode);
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
        return failure(code);
    }
    discard(); // after an exchange, the old package
    syncPath(parent.string(), O_RDONLY | O_DIRECTORY);
    recoverProjectPackage(target.string()); // what earlier saves left
    if (fingerprint)
        *fingerprint = fingerprintOf(*encoded);
    return std::nullopt;
}

std::string packageFingerprint(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file = fs::path(path) / fileName;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > largestProjectFile || ec)
        return {};
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in)
        return {};
    std::string text;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        text.append(buffer, got);
    std::fclose(in);
    return fingerprintOf(text);
}

bool recoverProjectPackage(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target = packageLocation(path);
    if (!target.has_filename())
        return false;
    std::vector<Leftover> leftovers = leftoversOf(target);
    if (leftovers.empty())
        return false;

    bool restored = false;
    if (!fs::exists(fs::symlink_status(target, ec))) {
        // The old package lies aside when a save in steps was killed between
        // its two renames: the newest complete one goes back.
        const Leftover* newest = nullptr;
        fs::file_time_type newestTime{};
        for (const Leftover& leftover : leftovers) {
            if (!leftover.replaced || ownedByRunningSave(leftover))
                continue;
            if (!readProjectPackage(leftover.path.string()).ok())
                continue;
            const auto time = fs::last_write_time(leftover.path / fileName, ec);
            if (!ec && (!newest || time > newestTime)) {
                newest = &leftover;
                newestTime = time;
            }
        }
        if (!newest)
            return false;
        int code = 0;
        if (renameWithFlags(newest->path.string(), target.string(), RENAME_NOREPLACE) != 0) {
            code = errno;
            if (flagsRefused(code))
                code = moveInSteps(newest->path.string(), target);
        }
        if (code != 0)
            return false;
        syncPath(target.parent_path().string(), O_RDONLY | O_DIRECTORY);
        restored = true;
    }
    for (const Leftover& leftover : leftovers) {
        if (fs::exists(leftover.path, ec) && !ownedByRunningSave(leftover))
            fs::remove_all(leftover.path, ec);
    }
    return restored;
}

bool isSaveTemporary(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    if (!name.starts_with('.'))
        return false;
    for (const char* kind : {".writing-", ".replaced-"}) {
        const auto at = name.rfind(kind);
        if (at != std::string::npos && at > 0 && parseLeftover(std::string_view(name).substr(at + 1)))
            return true;
    }
    return false;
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

void failProjectWritesForTesting(int code)
{
    projectWritesFail = code;
}

} // namespace ravelmoss
