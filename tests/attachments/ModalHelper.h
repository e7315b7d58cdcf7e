// Drives the modal dialogs that a window opens with exec(): the test names
// the dialog's class and what to do with it once it is shown.
#pragma once
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

namespace cvp::test {

// Once a modal dialog of class T is active, runs `act` on it (which should
// end it). Gives up after about five seconds.
template <typename T>
void OnModal(std::function<void(T&)> act) {
    auto* timer = new QTimer;
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, act] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(10);
}

// Saves a picture of the window into the test's folder and, when
// CVP_SCREENSHOTS names a folder, there too (to look at it).
inline void Shot(QWidget& w, const std::filesystem::path& folder, const std::string& name) {
    w.grab().save(QString::fromStdString((folder / (name + ".png")).string()));
    if (const char* shots = std::getenv("CVP_SCREENSHOTS"))
        w.grab().save(QString::fromLocal8Bit(shots) + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace cvp::test
