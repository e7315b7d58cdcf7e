#pragma once
#include <QWidget>

#include "services/Logs.h"

class QComboBox;
class QPlainTextEdit;

namespace cvp {

class IniStore;

// Saves pane lines as "<prefix>yyyymd.log" (or "-n" when taken) in the data folder.
fs::path SavePaneLines(const fs::path& dataFolder, const std::string& prefix, const std::vector<std::string>& lines,
                       double now);

// The Error Log pane.
class FrmErrorLog : public QWidget {
    Q_OBJECT
public:
    explicit FrmErrorLog(ShellLogs& logs, QWidget* parent = nullptr);
    QPlainTextEdit* edtErrorLog = nullptr;
    void Refresh(bool full);
    void Save();
    void SaveAs();
    void Clear();

private:
    ShellLogs& logs_;
    std::size_t shown_ = 0;
};

// The Event Log pane ("Notifications").
class FrmNotices : public QWidget {
    Q_OBJECT
public:
    FrmNotices(ShellLogs& logs, IniStore& ini, QWidget* parent = nullptr);
    QPlainTextEdit* edtEventLog = nullptr;
    QComboBox* cmbEventLogSize = nullptr;
    void Refresh(bool full);
    void Save();
    void SaveAs();
    void Clear();

private:
    ShellLogs& logs_;
    IniStore& ini_;
    std::size_t shown_ = 0;
};

}  // namespace cvp
