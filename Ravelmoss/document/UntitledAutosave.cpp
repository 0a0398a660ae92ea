#include "Ravelmoss/document/UntitledAutosave.h"

#include "platform/foundation/CacheFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QUuid>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace ravelmoss {

namespace {

const QString suffix = QStringLiteral(".ravelmoss");

QString lockPath(const QString& package)
{
    return package.left(package.size() - suffix.size()) + QStringLiteral(".lock");
}

} // namespace

QString UntitledAutosave::folder()
{
    QString root;
    if (const QString data = qEnvironmentVariable("XDG_DATA_HOME"); QDir::isAbsolutePath(data))
        root = data;
    else if (const QString home = qEnvironmentVariable("HOME"); !home.isEmpty())
        root = home + QStringLiteral("/.local/share");
    else
        return {};
    return root + QLatin1Char('/') + QString::fromStdString(foundation::applicationIdentifier())
        + QStringLiteral("/Autosave");
}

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
    if (path_.isEmpty() || !QDir().mkpath(QFileInfo(path_).absolutePath()))
        return false;
    auto lock = std::make_unique<QLockFile>(lockPath(path_));
    // Only a dead owner makes a lock stale, however old it is.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    lock_ = std::move(lock);
    return true;
}

std::unique_ptr<UntitledAutosave> UntitledAutosave::adopt(const QString& path)
{
    std::unique_ptr<UntitledAutosave> copy(new UntitledAutosave(path));
    if (!copy->lock())
        return nullptr;
    return copy;
}

std::optional<PackageError> UntitledAutosave::write(const Project& project)
{
    if (!lock())
        return PackageError{PackageError::Kind::unwritable, "There is no folder to keep unsaved projects in."};
    return writeProjectPackage(path_.toStdString(), project);
}

void UntitledAutosave::discard()
{
    if (path_.isEmpty())
        return;
    std::error_code ignored;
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
    QStringList found;
    for (const QFileInfo& package : packages) {
        QLockFile probe(lockPath(package.absoluteFilePath()));
        probe.setStaleLockTime(0);
        // A lock that can be taken belongs to nobody: its process is gone.
        if (!probe.tryLock(0))
            continue;
        probe.unlock();
        if (QFileInfo::exists(package.absoluteFilePath() + QStringLiteral("/project.json")))
            found << package.absoluteFilePath();
    }
    return found;
}

} // namespace ravelmoss
