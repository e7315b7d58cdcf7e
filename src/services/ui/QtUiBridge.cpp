#include "services/ui/QtUiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include "services/ShellServices.h"

namespace cvp {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

QtUiBridge::QtUiBridge() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        MarkLoopEnded();  // nothing would ever run a posted call
        return;
    }
    // The application's main loop has returned: posted functions stay queued
    // for ever from now on. The flag outlives the bridge.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [ended = loopEnded_] { ended->store(true); });
    QObject::connect(app, &QObject::destroyed, [ended = loopEnded_] { ended->store(true); });
}

void QtUiBridge::Post(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtUiBridge::PostAfter(int ms, std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    if (ms <= 0) {
        Post(std::move(fn));
        return;
    }
    // The timer starts on the GUI thread, which owns it.
    QMetaObject::invokeMethod(
        app, [app, ms, fn = std::move(fn)] { QTimer::singleShot(ms, app, fn); }, Qt::QueuedConnection);
}

bool QtUiBridge::OnGuiThreadNow() const { return OnGuiThread() || !QCoreApplication::instance(); }

void QtUiBridge::Refused(const std::string& reason) {
    EventLoopUiBridge::Refused(reason);
    // Shown when the window still runs (a call during the threads' shutdown).
    LogError("Main", "UiBridge", "A thread's call into the window was refused", reason);
}

}  // namespace cvp
