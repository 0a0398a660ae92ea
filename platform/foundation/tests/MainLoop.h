#pragma once

// The main thread's event loop for tests that need the main queue: one
// application object for the whole test program, made on first use on the
// thread that runs the tests.

#include <QCoreApplication>
#include <QElapsedTimer>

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

// Runs the event loop until `done` holds or `timeoutMs` pass; whether it held.
inline bool runMainLoopUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    application();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs the event loop for a while, whatever happens.
inline void runMainLoopFor(int milliseconds)
{
    application();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace ravelmoss::foundation::mainloop
