// Entry point of the application's test programs: widgets need a
// QApplication (on the offscreen platform in CI) before any test runs.
#include "platform/foundation/WorkPool.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings go to a folder of this process's own, never the user's and
    // never one that tests running beside it share.
    QTemporaryDir config(QDir::tempPath() + QStringLiteral("/ravelmoss-gui-test-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    // Likewise the data folder, where untitled projects keep their copies.
    QTemporaryDir data(QDir::tempPath() + QStringLiteral("/ravelmoss-gui-data-XXXXXX"));
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("RavelmossTests"));
    QApplication::setApplicationName(QStringLiteral("Ravelmoss"));
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Media jobs a test left running stop before anything they use is torn
    // down, as they do when the application quits.
    ravelmoss::foundation::WorkPool::utility().finishForExit(std::chrono::seconds(10));
    return status;
}
