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

// What the two log panes share: a read-only memo that follows one of the
// logs' line lists, and the save, save-as, print and clear commands over
// those lines. The panes build their own toolbars above the memo.
class LogPane : public QWidget {
    Q_OBJECT
public:
    // What tells the panes apart: their lines, files and texts.
    struct Kind {
        const std::vector<std::string>& (ShellLogs::*lines)() const;
        void (ShellLogs::*clear)();
        const char* filePrefix;        // Save: "<prefix>yyyymd.log" in the data folder
        const char* saveAsName;        // Save As: the proposed name
        const char* savedInstruction;  // Save: the notice
        const char* savedContent;      // Save: before the file's name
        const char* clearInstruction;  // Clear: the question
        const char* clearContent;
    };

    // New lines are appended; `full` (or fewer lines than shown) shows all again.
    void Refresh(bool full);
    void Save();
    void SaveAs();
    // Asks for the print target, then prints the pane's lines.
    void Print();
    void Clear();

protected:
    // `ini` holds the print-target dialog's choices.
    LogPane(ShellLogs& logs, IniStore* ini, const Kind& kind, QWidget* parent);
    // Lays out the pane's toolbar with the memo below it (made after the
    // toolbar, so that the focus moves on from the memo as it always did).
    QPlainTextEdit* LayOut(QWidget* bar);

    ShellLogs& logs_;
    QPlainTextEdit* memo_ = nullptr;

private:
    const Kind& kind_;
    IniStore* printIni_;
    std::size_t shown_ = 0;
};

// The Error Log pane.
class FrmErrorLog : public LogPane {
    Q_OBJECT
public:
    explicit FrmErrorLog(ShellLogs& logs, IniStore* ini = nullptr, QWidget* parent = nullptr);
    QPlainTextEdit* edtErrorLog = nullptr;
    QAction* TBXItem2 = nullptr;  // "&Print"
    // The navigator's "&Clear Error Log": marks the errors as viewed, or
    // also clears them; either way they count as seen.
    void ClearErrorLogClick();
};

// The Event Log pane ("Notifications").
class FrmNotices : public LogPane {
    Q_OBJECT
public:
    FrmNotices(ShellLogs& logs, IniStore& ini, QWidget* parent = nullptr);
    QPlainTextEdit* edtEventLog = nullptr;
    QComboBox* cmbEventLogSize = nullptr;
    QAction* mnuPrint = nullptr;

private:
    IniStore& ini_;
};

}  // namespace cvp
