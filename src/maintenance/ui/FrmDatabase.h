#pragma once
#include <QDialog>
#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace cvp {

class Connection;
class ParamDialogs;
class ShellRegistry;

// "Corvane Pro - Storage": which engine and connection Database.ini names,
// the row count of every table of the running database, the engine for
// the next start, and the doors to the engine's maintenance, the data
// explorer, export and import.
class FrmDatabase : public QDialog {
    Q_OBJECT
public:
    // `dataFolder` holds Database.ini; `dialogs` are the connection
    // parameter dialogs (null: Properties is disabled).
    FrmDatabase(std::filesystem::path dataFolder, QWidget* parent = nullptr, ParamDialogs* dialogs = nullptr);
    ~FrmDatabase() override;

    QLabel* pnlTitle = nullptr;
    QPlainTextEdit* edtDatabase = nullptr;
    QPushButton* btnProperties = nullptr;
    QPushButton* btnMaintain = nullptr;
    QPushButton* btnExplore = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnClose = nullptr;
    QTimer* TimerLoad = nullptr;

    void TimerLoadTimer();
    // Rebuilds the status text; the counts come from a worker thread and
    // arrive line by line.
    void ReadSettings();
    bool Reading() const { return reading_; }
    void btnPropertiesClick();
    void btnMaintainClick();
    void btnExploreClick();
    void btnExportClick();
    void btnImportClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void StopReading();
    std::filesystem::path dataFolder_;
    ParamDialogs* dialogs_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{false};
    std::atomic<bool> readerDone_{true};
    // The reading whose lines the text shows (GUI thread): lines a stopped
    // reader left in the event queue are dropped.
    int generation_ = 0;
    // The connection a count runs on while the reader holds the maintenance
    // lock: a stop interrupts its statement instead of waiting for it.
    std::mutex countingMutex_;
    Connection* counting_ = nullptr;
};

// The instance while it is open (nullptr otherwise).
extern FrmDatabase* FrmDatabaseWindow;

// The main window's "mnuDatabase" command and the views the Storage window
// rebuilds after the explorer.
void RegisterStorageUi(ShellRegistry& registry, std::shared_ptr<ParamDialogs> dialogs);

}  // namespace cvp
