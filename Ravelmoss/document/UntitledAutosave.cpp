/*
 * Keeps an unsaved project as a package on disk, next to a lock file held by the process that
 * writes it, so that abandoned copies can be told from ones in use. The first write takes the lock
 * before the package is written, and later writes reuse it. Packages whose lock can be taken are
 * listed by leftovers, and adopt claims one by locking it again. A copy ends through discard,
 * which deletes it, or keepAside, which moves it to another folder and clears path_, after which
 * write returns an error and discard does nothing.
 */
#include "Ravelmoss/document/UntitledAutosave.h"

#include "platform/foundation/CacheFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fcntl.h>

namespace ravelmoss {

namespace {

const QString suffix = QStringLiteral(".ravelmoss");

// Swaps the ending by length alone, so the path must end in the suffix: "/a/x.ravelmoss" gives
// "/a/x.lock".
QString lockPath(const QString& package)
{
    return package.left(package.size() - suffix.size()) + QStringLiteral(".lock");
}

// $XDG_DATA_HOME (or ~/.local/share) / the application identifier.
QString dataFolder()
{
    QString root;
    // A relative or unset XDG_DATA_HOME is passed over in favour of HOME; with neither, the empty
    // result leaves callers without a folder.
    if (const QString data = qEnvironmentVariable("XDG_DATA_HOME"); QDir::isAbsolutePath(data))
        root = data;
    else if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        root = home + QStringLiteral("/.local/share");
    else
        return {};
    return root + QLatin1Char('/') + QString::fromStdString(foundation::applicationIdentifier());
}

} // namespace

QString UntitledAutosave::folder()
{
    const QString data = dataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/Autosave");
}

QString UntitledAutosave::damagedFolder()
{
    const QString data = dataFolder();
    return data.isEmpty() ? QString() : data + QStringLiteral("/Damaged Projects");
}

// The random name keeps running instances apart. Without a data folder the path stays empty, and
// write reports that as an error.
UntitledAutosave::UntitledAutosave()
    : UntitledAutosave(folder().isEmpty() ? QString()
                                          : folder() + QLatin1Char('/')
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix)
{
}

UntitledAutosave::UntitledAutosave(QString path) : path_(std::move(path)) {}

UntitledAutosave::~UntitledAutosave() = default;

bool UntitledAutosave::lock()
{
    if (lock_)
        return true;
    // The folder must exist first, since the lock file is created inside it.
    if (path_.isEmpty() || !QDir().mkpath(QFileInfo(path_).absolutePath()))
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath(path_));
    // Only a dead owner makes a lock stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    // Stored only once taken, so a non-null lock_ means the lock is held.
    lock_ = std::move(lock);
    return true;
}

std::unique_ptr<UntitledAutosave> UntitledAutosave::adopt(const QString& path)
{
    // The constructor is private, so std::make_unique can't call it.
    std::unique_ptr<UntitledAutosave> copy(new UntitledAutosave(path));
    if (!copy->lock())
        return nullptr;
    return copy;
}

std::optional<PackageError> UntitledAutosave::write(const Project& project)
{
    const auto unwritable = [](std::string reason) {
        return PackageError{PackageError::Kind::unwritable, std::move(reason)};
    };
    if (path_.isEmpty())
        return unwritable("There is no folder to keep unsaved projects in.");
    std::error_code ec;
    std::filesystem::create_directories(QFileInfo(path_).absolutePath().toStdString(), ec);
    if (ec)
        return unwritable(ec.message());
    if (!lock_) {
        // Cleared so that an older failure isn't reported as the reason for this one.
        errno = 0;
        if (!lock()) // a lock that can't be written: the disk is full, or the folder not ours
            return unwritable(errno != 0 ? std::strerror(errno) : "The copy couldn't be locked.");
    }
    auto error = writeProjectPackage(path_.toStdString(), project);
    if (error && error->kind == PackageError::Kind::unwritable) {
        // The copy's hidden path means nothing to the user; the reason does.
        const std::string package = path_.toStdString();
        // The path may be spelled as given or made absolute. From "/a/x.ravelmoss: No space left
        // on device" only the text after the colon and space remains.
        for (const std::string& named :
             {package, std::filesystem::absolute(package, ec).lexically_normal().string()}) {
            if (error->detail.starts_with(named + ": ")) {
                error->detail.erase(0, named.size() + 2);
                break;
            }
        }
    }
    return error;
}

QString UntitledAutosave::keepAside()
{
    QString kept = path_;
    const QString where = damagedFolder();
    if (!path_.isEmpty() && !where.isEmpty() && QDir().mkpath(where)) {
        // A folder's own time needn't change when a file inside it is rewritten, so the project
        // file's time is preferred.
        QFileInfo written(path_ + QStringLiteral("/project.json"));
        if (!written.exists())
            written = QFileInfo(path_);
        const QString stamp = written.lastModified().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
        const QByteArray from = QFile::encodeName(path_);
        // Copies with the same time stamp get " 2", " 3" and so on up to " 999"; the first has no
        // number.
        for (int n = 1; n < 1000; ++n) {
            const QString target = where + QStringLiteral("/Untitled ") + stamp
                + (n > 1 ? QLatin1Char(' ') + QString::number(n) : QString()) + suffix;
            const QByteArray to = QFile::encodeName(target);
            int moved = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
            if (moved != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                // A file system that can't promise not to replace: look first.
                if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                    continue;
                moved = ::rename(from.constData(), to.constData());
            }
            if (moved == 0) {
                kept = target;
                break;
            }
            // Only a taken name is worth another number. Other errors, such as a target on another
            // file system, would recur, so the copy stays where it is.
            if (errno != EEXIST && errno != ENOTEMPTY)
                break;
        }
    }
    // Nothing this object does may remove the copy now.
    path_.clear();
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
    return kept;
}

void UntitledAutosave::discard()
{
    if (path_.isEmpty())
        return;
    std::error_code ignored;
    // Deleted while the lock is still held, so no other instance can adopt a half-removed package.
    std::filesystem::remove_all(path_.toStdString(), ignored);
    if (lock_) {
        lock_->unlock(); // removes the lock file
        lock_.reset();
    }
}

QStringList UntitledAutosave::leftovers()
{
    const QString where = folder();
    if (where.isEmpty())
        return {};
    const QFileInfoList packages =
        QDir(where).entryInfoList({QStringLiteral("*") + suffix}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed);
    // A process that ended before its first copy was written (the disk was
    // full, say) left its lock alone; nobody will ever take it.
    for (const QFileInfo& lone : QDir(where).entryInfoList({QStringLiteral("*.lock")}, QDir::Files)) {
        // Drops the five characters of ".lock" to find the package this lock would belong to.
        const QString package = lone.absoluteFilePath().chopped(5) + suffix;
        if (QFileInfo::exists(package))
            continue;
        QLockFile probe(lone.absoluteFilePath());
        probe.setStaleLockTime(0);
        // Fails while a live process holds the lock, so an instance that hasn't written yet keeps
        // its own.
        if (probe.tryLock(0))
            probe.unlock(); // removes it
    }
    QStringList found;
    for (const QFileInfo& package : packages) {
        QLockFile probe(lockPath(package.absoluteFilePath()));
        probe.setStaleLockTime(0);
        // A lock that can be taken belongs to nobody: its process is gone.
        if (!probe.tryLock(0))
            continue;
        // Released at once, so the list is only a snapshot: another instance may claim a copy
        // first, and adopt then returns null.
        probe.unlock();
        if (QFileInfo::exists(package.absoluteFilePath() + QStringLiteral("/project.json")))
            found << package.absoluteFilePath();
    }
    return found;
}

} // namespace ravelmoss
