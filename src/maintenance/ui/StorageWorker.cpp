/*
 * Keeps long storage work off the GUI thread while its windows go on responding. The caller hands
 * its work to a new thread and turns a nested event loop until that thread has ended; the progress
 * and question callbacks post into this loop and hold the worker until they are answered. Failures
 * travel back as an exception pointer. A pause hold and the maintenance lock keep other
 * maintenance work away.
 */
#include "maintenance/ui/StorageWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "core/base/GuiCommand.h"
#include "core/base/PauseWait.h"
#include "core/base/Progress.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DataModule.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// Runs fn on the GUI thread and waits for it (at once when already there).
void OnGui(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Blocking, so fn may fill the caller's locals by reference; the GUI thread must be turning
    // events or the worker waits forever.
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

}  // namespace

void RunOffGui(const std::function<void()>& work) {
    std::atomic<bool> done{false};
    std::exception_ptr error;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception leaving the thread function would end the program. It is read only
            // after join().
            error = std::current_exception();
        }
        done = true;
    });
    if (QCoreApplication::instance()) {
        QEventLoop loop;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done)
                loop.quit();
        });
        poll.start();
        // If the work ends between this test and exec(), the next 10 ms tick still quits the loop.
        if (!done)
            loop.exec();
    }
    worker.join();
    if (error)
        std::rethrow_exception(error);
}

MaintSink GuiMaintSink() {
    MaintSink s;
    s.Step = [](const std::string& message, int percent) {
        bool go = true;
        OnGui([&] { go = StepProgress("*", message, percent); });
        return go;
    };
    s.Ask = [](const TaskDialog& d) {
        TaskAnswer a;
        OnGui([&] { a = Prompts().Show(d); });
        return a;
    };
    return s;
}

Connection* StorageMaintConnection() {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        return nullptr;
    const Role role = dm->EngineKind() == Engine::MySQL ? Role::Maint : Role::Optimize;
    if (!dm->HasRole(role))
        return nullptr;
    return &dm->Conn(role);
}

bool MaintenancePause::Take() {
    if (held_)
        return true;
    held_ = PauseForMaintenance(Control());
    return held_;
}

void MaintenancePause::Release() {
    if (!held_)
        return;
    // Cleared first, so the destructor after an explicit Release() does not resume twice.
    held_ = false;
    ResumeAfterPause(Control());
}

}  // namespace cvp

namespace cvp {

std::unique_lock<std::mutex> WaitMaintenanceLock(const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> lock(Control().MaintenanceLock, std::defer_lock);
    while (!lock.try_lock()) {
        if (stop && stop())
            return lock;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return lock;
}

void FinishMaintenanceQuietly(Connection& maint) {
    RunGuiCommand(
        "FinishMaintenance",
        [&] {
            // Read before the worker starts; the lock is awaited on the worker, so the windows
            // stay live meanwhile.
            auto settings = CurrentSettings();
            const bool files = settings && settings->BodiesAsFiles;
            const std::string bodies = settings ? settings->BodiesPath : std::string();
            RunOffGui([&] {
                auto lock = WaitMaintenanceLock();
                FinishMaintenance(maint, files, bodies);
            });
        },
        {}, QuietReport());
}

}  // namespace cvp
