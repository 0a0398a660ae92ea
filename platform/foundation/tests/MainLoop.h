#pragma once

// The main thread's event loop for tests that need the main queue: one
// application object for the whole test program, made on first use on the
// thread that runs the tests.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

namespace ravelmoss::foundation::mainloop {

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// The loops below sleep until an event comes rather than spin: on a busy
// machine a spinning main thread takes the processor from the very threads
// the test waits for. This timer wakes them every millisecond to look again
// at what other threads change without posting anything.
class Wake {
public:
    Wake()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(1);
    }
    void processEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

private:
    QTimer timer_;
};

// Runs the event loop until `done` holds or `timeoutMs` pass; whether it held.
inline bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    application();
    QElapsedTimer clock;
    clock.start();
    Wake wake;
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        wake.processEvents();
    }
    return true;
}

// Runs the event loop for a while, whatever happens.
inline void runMainLoopFor(int milliseconds)
{
    application();
    QElapsedTimer clock;
    clock.start();
    Wake wake;
    while (clock.elapsed() < milliseconds)
        wake.processEvents();
}

} // namespace ravelmoss::foundation::mainloop
