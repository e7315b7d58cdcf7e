#pragma once
#include <QApplication>
#include <functional>

namespace cvp {

// Delivers one event through `deliver`; an exception that would leave it
// (and so the event loop, which ends the program) is caught, written to the
// Error Log and told to the user once, and the program goes on. False then.
bool DeliverGuarded(QObject* receiver, QEvent* event, const std::function<bool(QObject*, QEvent*)>& deliver);

// The program's application object: the last resort for exceptions that
// no command wrapper caught.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace cvp
