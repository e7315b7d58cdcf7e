#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "messages/commands/MergeSaveDialogs.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace cvp {

class MessageListController;

// "Corvane Pro - Merge order": the messages of Join Single Parts, first
// entry first part. Each entry keeps its Message-ID as its data.
class FrmMergeOrder : public QDialog {
    Q_OBJECT
public:
    explicit FrmMergeOrder(QWidget* parent = nullptr);
    QListWidget* lbParts = nullptr;
    QPushButton* btnUp = nullptr;
    QPushButton* btnDown = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void AddEntry(const std::string& subject, const std::string& messageRef);
    // The Message-IDs in the order shown.
    std::vector<std::string> Order() const;
    void btnUpClick();
    void btnDownClick();
};

// "Corvane Pro - Save Messages as Text".
class FrmSaveMessages : public QDialog {
    Q_OBJECT
public:
    explicit FrmSaveMessages(const std::string& initialFolder, QWidget* parent = nullptr);
    QGroupBox* rgrpSaveParts = nullptr;
    QRadioButton* rbAllParts = nullptr;
    QRadioButton* rbFirstPart = nullptr;
    QGroupBox* grpSaveLocation = nullptr;
    QLineEdit* edtSaveToFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void btnOKClick();
    void BrowseClick();

private:
    std::string folder_;
};

// "Corvane Pro - Launch attachment": the names of a message's attachments.
class FrmLaunchAttach : public QDialog {
    Q_OBJECT
public:
    explicit FrmLaunchAttach(const std::vector<std::string>& names, QWidget* parent = nullptr);
    QListWidget* lbAttachList = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// "Selected Messages": the size of the selection, taken on each Total.
class FrmMessageSize : public QDialog {
    Q_OBJECT
public:
    FrmMessageSize(std::function<void(bool, bool)> total, QWidget* parent = nullptr);
    QCheckBox* chkIncludeRetrieved = nullptr;
    QCheckBox* chkIncludeQueued = nullptr;
    QPushButton* btnTotal = nullptr;
    QPushButton* btnClose = nullptr;
    void btnTotalClick();

private:
    std::function<void(bool, bool)> total_;
};

// "Multi-posted Messages": what must match besides the subject.
class FrmDupeParams : public QDialog {
    Q_OBJECT
public:
    explicit FrmDupeParams(QWidget* parent = nullptr);
    QCheckBox* chkSubject = nullptr;
    QCheckBox* chkDate = nullptr;
    QCheckBox* chkAuthor = nullptr;
    QCheckBox* chkLines = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// "Attachments Not Deleted": the saved files that were not found, and those
// left alone as no regular file under a save folder.
class FrmLostAttachments : public QDialog {
    Q_OBJECT
public:
    FrmLostAttachments(const std::vector<std::string>& lost, const std::vector<std::string>& refused,
                       QWidget* parent = nullptr);
    QPlainTextEdit* edtFiles = nullptr;
    QLabel* lblRefused = nullptr;
    QPlainTextEdit* edtRefused = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnOK = nullptr;
    void btnCopyClick();
};

// The program's windows for the merge, save, launch and saved-file commands.
class QtMergeSaveDialogs : public MergeSaveDialogs {
public:
    QtMergeSaveDialogs(MessageListController& list, QWidget* parent) : list_(list), parent_(parent) {}
    // Runs a modal window (tests answer it themselves).
    std::function<int(QDialog&)> Exec = [](QDialog& d) { return d.exec(); };

    std::optional<std::vector<std::string>> MergeOrder(const std::vector<OrderEntry>& entries) override;
    std::optional<SaveMessagesChoice> SaveMessages(const std::string& initialFolder) override;
    std::optional<SaveDestination> SaveFileDirectory() override;
    std::optional<std::string> ChooseAttachment(const std::vector<std::string>& names) override;
    void Launch(const std::string& fileName, const std::string& messageRef, std::int64_t workgroupID,
                bool quiet) override;
    void Explore(const std::string& folder) override;
    void MessageSize(const std::function<void(bool, bool)>& total) override;
    std::optional<DupeOptions> DupeParams() override;
    void LostAttachments(const std::vector<std::string>& lost, const std::vector<std::string>& refused) override;

private:
    MessageListController& list_;
    QWidget* parent_;
};

// Plugs the merge, join, save, launch, size and saved-file commands into
// the message window's command hooks.
void RegisterSaveMergeCommands();

}  // namespace cvp
