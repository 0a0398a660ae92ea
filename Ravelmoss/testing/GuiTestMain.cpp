// Entry point of the application's test programs: widgets need a
// QApplication (on the offscreen platform in CI) before any test runs.
#include "base/testing/CrashReport.h"
#include "base/testing/Deadline.h"
#include "base/testing/ProcessFolders.h"
#include "platform/foundation/WorkPool.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[])
{
    // Settings, caches and untitled projects' copies go to folders of this
    // program's own, never the user's and never ones that programs running
    // beside it share.
    ravelmoss::testing::useOwnFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("RavelmossTests"));
    QApplication::setApplicationName(QStringLiteral("Ravelmoss"));
    ::testing::InitGoogleTest(&argc, argv);
    ravelmoss::testing::reportCrashes();
    ::testing::UnitTest::GetInstance()->listeners().Append(new ravelmoss::testing::EveryTestHasADeadline);
    const int status = RUN_ALL_TESTS();
    // Media jobs a test left running stop before anything they use is torn
    // down, as they do when the application quits.
    ravelmoss::foundation::WorkPool::utility().finishForExit(std::chrono::seconds(10));
    return status;
}
