#pragma once
#include <QWidget>

#include "services/Logs.h"

class QComboBox;
class QPlainTextEdit;
class QPrinter;

namespace cvp {

class IniStore;

// Saves pane lines as "<prefix>yyyymd.log" (or "-n" when taken) in the data folder.
fs::path SavePaneLines(const fs::path& dataFolder, const std::string& prefix, const std::vector<std::string>& lines,
                       double now);

// Prints pane lines as the log reports do: one memo of 10 point text,
// word-wrapped over as many pages as it needs, inside 12.7 mm margins.
void PrintPaneLines(QPrinter& printer, const std::vector<std::string>& lines);

// The Error Log pane. `ini` holds the print-target dialog's choices.
class FrmErrorLog : public QWidget {
    Q_OBJECT
public:
    explicit FrmErrorLog(ShellLogs& logs, IniStore* ini = nullptr, QWidget* parent = nullptr);
    QPlainTextEdit* edtErrorLog = nullptr;
    QAction* TBXItem2 = nullptr;  // "&Print"
    void Refresh(bool full);
    void Save();
    void SaveAs();
    // Asks for the print target, then prints the pane's lines.
    void Print();
    void Clear();
    // The navigator's "&Clear Error Log": marks the errors as viewed, or
    // also clears them; either way they count as seen.
    void ClearErrorLogClick();

private:
    ShellLogs& logs_;
    IniStore* ini_;
    std::size_t shown_ = 0;
};

// The Event Log pane ("Notifications").
class FrmNotices : public QWidget {
    Q_OBJECT
public:
    FrmNotices(ShellLogs& logs, IniStore& ini, QWidget* parent = nullptr);
    QPlainTextEdit* edtEventLog = nullptr;
    QComboBox* cmbEventLogSize = nullptr;
    QAction* mnuPrint = nullptr;
    void Refresh(bool full);
    void Save();
    void SaveAs();
    void Print();
    void Clear();

private:
    ShellLogs& logs_;
    IniStore& ini_;
    std::size_t shown_ = 0;
};

}  // namespace cvp
