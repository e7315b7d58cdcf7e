#include "shell/ui/DisplayLoss.h"

#include <xcb/xcb.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>
#include <utility>

namespace cvp {

namespace {

// Read and written on the GUI thread only.
std::function<void()>& OnLost() {
    // Never destroyed: the exit it comes before destroys the statics.
    static auto* onLost = new std::function<void()>;
    return *onLost;
}

QtMessageHandler g_earlier = nullptr;  // Qt's own handler when none was set
bool g_installed = false;

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_earlier)
        g_earlier(type, context, text);
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread() || !OnLost() || !DisplayConnectionBroken())
        return;
    // Once: a warning it raises itself finds nothing to run.
    const std::function<void()> onLost = std::exchange(OnLost(), nullptr);
    onLost();
}

}  // namespace

void CallWhenDisplayLost(std::function<void()> onLost) {
    OnLost() = std::move(onLost);
    if (!std::exchange(g_installed, true))
        g_earlier = qInstallMessageHandler(OnQtMessage);
}

bool DisplayConnectionBroken() {
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    const auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && xcb_connection_has_error(connection) != 0;
}

}  // namespace cvp
