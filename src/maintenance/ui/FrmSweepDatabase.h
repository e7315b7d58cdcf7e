#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <thread>

#include "core/base/DatabaseEngine.h"
#include "maintenance/Sweep.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvp {

// "Sweep Database": runs the sweep on a worker thread with the maintenance
// connection and shows its task and overall progress. Run starts it (on SQL
// Server after pausing the other threads, unless they are paused already,
// and with the clean-up passes off); a sweep that ends well closes the
// dialog with OK, one that fails leaves an Error Log entry and a Close
// button. Skip (Cancel on SQL Server) closes it without a sweep. Minimizing
// it minimizes the main window; restoring that shows it again.
class TFrmSweepDatabase : public QDialog {
    Q_OBJECT
public:
    // The sweep's work on the worker thread; throws on failure, returns the
    // notes for the user.
    using Work = std::function<std::vector<std::string>(const SweepProgress&)>;

    // `work` empty: the sweep of the database in use on its maintenance
    // connection with the settings of the moment.
    TFrmSweepDatabase(QWidget* owner, Engine engine, Work work = {});
    ~TFrmSweepDatabase() override;

    QLabel* stTask = nullptr;
    QProgressBar* pbTask = nullptr;
    QProgressBar* pbSweep = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnSkip = nullptr;
    QPushButton* btnClose = nullptr;

    void FormShow();
    void btnRunClick();
    void btnSkipClick();

    bool Running() const { return running_; }
    bool Failed() const { return failed_; }
    const std::vector<std::string>& Notes() const { return notes_; }

protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Finished(bool ok, const std::string& error, std::vector<std::string> notes);
    void GiveBack();

    Engine engine_;
    Work work_;
    std::thread worker_;
    bool running_ = false;
    bool failed_ = false;
    bool pausedHere_ = false;
    bool gateTaken_ = false;
    std::vector<std::string> notes_;
    QWidget* ownerWindow_ = nullptr;
};

// The dialog while it is shown (nullptr otherwise).
extern TFrmSweepDatabase* FrmSweepDatabase;

}  // namespace cvp
