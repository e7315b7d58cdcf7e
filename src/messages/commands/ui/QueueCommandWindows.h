#pragma once
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "messages/commands/CommandEnv.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace cvp {

// "Incomplete Articles": the subjects of the incomplete messages of a queue
// command and what to do with them.
class FrmShowIncomplete : public QDialog {
    Q_OBJECT
public:
    explicit FrmShowIncomplete(QWidget* parent = nullptr);
    QPlainTextEdit* edtMsgList = nullptr;
    QPushButton* Button1 = nullptr;  // "Co&py to clipboard"
    QPushButton* btnForceComplete = nullptr;
    QPushButton* btnQueueAvailable = nullptr;
    QPushButton* Button2 = nullptr;  // "&Close"
    // 0 none, 1 force complete and queue, 2 queue the available parts.
    int Choice = 0;
    void Button1Click();
};

// "Raw Message ": one stored article as it was fetched.
class FrmBodyViewer : public QDialog {
    Q_OBJECT
public:
    explicit FrmBodyViewer(QWidget* parent = nullptr);
    QPlainTextEdit* edtRawText = nullptr;
    QPushButton* btnClose = nullptr;
};

// "Queue Single Segment": the server to fetch segments from.
class FrmQueueMessageSegment : public QDialog {
    Q_OBJECT
public:
    FrmQueueMessageSegment(std::vector<std::pair<std::int64_t, std::string>> servers, std::int64_t preset,
                           QWidget* parent = nullptr);
    QLabel* Label1 = nullptr;
    QComboBox* cmbServers = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // The preset server, and the chosen one after OK.
    std::int64_t ServerID = 0;
    void btnOKClick();

private:
    std::vector<std::int64_t> serverIDs_;
};

// The two tools of the Properties window on the part rows of one message.
// `exec` runs the modal windows (tests answer them themselves).
using ExecDialogFn = std::function<int(QDialog&)>;
// "&View Raw Segment".
void ViewRawSegment(QWidget* parent, Connection& gui, const Settings& options, const std::string& headerRef,
                    const std::string& partRef, const ExecDialogFn& exec = {});
// "Add Segment to &Queue": false when the server dialog was cancelled
// (nothing changed).
bool AddSegmentToQueue(QWidget* parent, CommandEnv& env, const std::string& headerRef,
                       const std::vector<std::string>& partRefs, const ExecDialogFn& exec = {});

// The program's windows for the questions of the queue commands.
class QtQueueCommandDialogs : public QueueCommandDialogs {
public:
    explicit QtQueueCommandDialogs(MessageListController& list, QWidget* parent = nullptr)
        : list_(list), parent_(parent) {}
    ExecDialogFn Exec = [](QDialog& d) { return d.exec(); };

    int ShowIncomplete(const std::string& subjects) override;
    std::optional<Patterns> SubfolderAutoGen(const std::string& sampleSubject, const std::string& format) override;
    std::optional<WizardChoice> QueueWizard(const std::string& groupName, const std::string& subject,
                                            int workgroupID) override;
    std::optional<QuickChoice> QuickQueue() override;
    void AutoQueue() override;
    bool FocusInQueue(const std::string& messageRef) override;

private:
    MessageListController& list_;
    QWidget* parent_;
};

}  // namespace cvp
