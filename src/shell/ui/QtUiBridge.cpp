/*
 * Hands functions to the application object's thread through queued Qt calls; with no application
 * object, Post drops its function and Call runs it in place.
 */
#include "shell/ui/QtUiBridge.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace cvp {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtUiBridge::Post(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn)
        return;
    QMetaObject::invokeMethod(app, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
}

void QtUiBridge::Call(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!fn)
        return;
    if (!app || OnGuiThread()) {
        fn();
        return;
    }
    // Capturing by reference is enough, because the caller blocks until fn has run.
    QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

}  // namespace cvp
