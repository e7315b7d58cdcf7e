#include "shell/ui/GuardedApplication.h"

#include <string>

#include "core/base/GuiCommand.h"

namespace cvp {

bool DeliverGuarded(QObject* receiver, QEvent* event, const std::function<bool(QObject*, QEvent*)>& deliver) {
    bool handled = false;
    std::string name = "Event";
    if (receiver && !receiver->objectName().isEmpty())
        name = receiver->objectName().toStdString();
    else if (receiver)
        name = receiver->metaObject()->className();
    GuiCommandReport report;
    report.description = "An unexpected error was caught";
    report.dialogId = "Main.UnexpectedError";
    report.instruction = "An unexpected error occurred";
    report.contentPrefix = "Corvane Pro goes on; what was being done may be incomplete. The error was:\r\r";
    // An event that fails again while the message is up (a paint of the
    // window under it) is logged only, never one message over another.
    static thread_local int reporting = 0;
    report.tellUser = reporting == 0;
    ++reporting;
    RunGuiCommand(name, [&] {
        --reporting;
        struct Again {
            ~Again() { ++reporting; }
        } again;
        handled = deliver(receiver, event);
    }, {}, report);
    --reporting;
    return handled;
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    return DeliverGuarded(receiver, event, [this](QObject* r, QEvent* e) { return QApplication::notify(r, e); });
}

}  // namespace cvp
