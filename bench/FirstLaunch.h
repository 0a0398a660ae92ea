#pragma once

// What benchmarks that open the editor set up as a first launch would find
// it: folders of their own, the offscreen platform unless told otherwise,
// and the application named as the editor names itself. Header-only: every
// bench/*.cpp is its own program.

#include "platform/foundation/CacheFolders.h"

#include <QApplication>
#include <QByteArray>
#include <QString>

#include <string>

namespace ravelmoss::bench {

// Before the application is made: the offscreen platform where no other
// is asked for.
inline void useOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Before the application is made: caches, settings and data under `root`
// (the caches under `cache` instead, when given), so that no icon,
// thumbnail or setting of an earlier run is found, and the offscreen
// platform.
inline void useFirstLaunchFolders(const std::string& root, const std::string& cache = {})
{
    qputenv("XDG_CACHE_HOME", cache.empty() ? QByteArray::fromStdString(root + "/cache") : QByteArray::fromStdString(cache));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(root + "/config"));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(root + "/data"));
    useOffscreenPlatform();
}

// Once the application is made: the names its settings and folders go by.
inline void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("Ravelmoss"));
    QApplication::setOrganizationName(QStringLiteral("Ravelmoss"));
    foundation::setApplicationIdentifier("org.ravelmoss.Ravelmoss");
}

} // namespace ravelmoss::bench
