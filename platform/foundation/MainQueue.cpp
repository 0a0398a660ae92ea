#include "platform/foundation/MainQueue.h"

#include "platform/foundation/SerialQueue.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace ravelmoss::foundation {

bool isMainThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void runOnMainQueueAfter(std::chrono::milliseconds delay, std::function<void()> job)
{
    // The timer must start on the main thread to fire there.
    runOnMainQueue([delay, job = std::move(job)]() mutable {
        QTimer::singleShot(delay, QCoreApplication::instance(), std::move(job));
    });
}

} // namespace ravelmoss::foundation
