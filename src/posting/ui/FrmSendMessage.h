#pragma once
#include <QWidget>
#include <string>
#include <vector>

#include "posting/ComposeText.h"
#include "posting/ui/ComposeWindow.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QAction;

namespace cvp {

struct Settings;

// "Corvane Pro - New Message": a new article, a reply or a re-sent outbox
// article. A top-level window of its own (not owned by the main window);
// Send stores the articles in the outbox.
class FrmSendMessage : public QWidget {
    Q_OBJECT
public:
    FrmSendMessage(ComposeEnv env, ComposeRequest request);
    ~FrmSendMessage() override;

    // State of the window.
    std::string SendMode;
    std::string ReplyMessageRef;
    std::string SelectedText;
    int ReplyNewsgroupID = 0;
    std::vector<std::string> GroupList;
    int ServerID = 0;
    std::string References;
    int ProfileID = 0;
    std::vector<std::string> SignatureLines;
    std::string XFaceData;
    std::string QuoteHeader;
    int CharsetNo = 0;
    int CodePage = 0;
    bool Modified = false;
    bool SpellCheckCancelled = false;
    std::string PendingFollowUp;

    QLineEdit* edtSubject = nullptr;
    QCheckBox* chkNoArchive = nullptr;
    QCheckBox* chkMultiple = nullptr;
    QLineEdit* edtServer = nullptr;
    QAction* RestoreDefaultSettings1 = nullptr;
    QLineEdit* edtNewsgroups = nullptr;
    QComboBox* cmbFollowUp = nullptr;
    QPushButton* btnDestination = nullptr;
    QGroupBox* jvGradNGIdent = nullptr;
    QPushButton* btnIdentity = nullptr;
    QWidget* pnlXFace = nullptr;
    QLabel* imgXFace = nullptr;
    QLineEdit *edtName = nullptr, *edtEMailFrom = nullptr, *edtOrganization = nullptr, *edtReplyTo = nullptr;
    QPlainTextEdit* edtSignature = nullptr;
    QComboBox* cmbCharSet = nullptr;
    QComboBox* cmbSpellDictionary = nullptr;
    QPushButton* btnCheckNow = nullptr;
    QPlainTextEdit* edtMessage = nullptr;
    QAction* mnuROT13 = nullptr;
    QLineEdit* edtAttachment = nullptr;
    QPushButton *btnSend = nullptr, *btnCancel = nullptr;
    QTimer* TimerCancel = nullptr;

    // Set up by the first showing (also callable by tests before showing).
    void FormShow();
    bool SetUpDone() const { return setUpDone_; }

    void btnSendClick();
    void btnCancelClick();
    void btnDestinationClick();
    // The refusal of an empty address; with no profile at all it offers
    // the identity editor. True when an address was chosen there.
    bool OfferIdentity();
    void btnIdentityClick();
    void btnCheckNowClick();
    void RestoreDefaultSettings1Click();
    void cmbCharSetSelect(int index);
    void mnuROT13Click();
    bool ROT13Enabled() const;

signals:
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildWidgets();
    Connection& Gui();
    std::string IniRead(const char* section, const char* key, const char* def);
    void IniWrite(const char* section, const char* key, const std::string& value);
    bool ReplySetUp();
    bool ReadReplyArticle(int& newsgroupID, std::vector<std::string>& headerLines, std::string& messageTxt);
    void NewDestinationSetUp();
    void ReplyServerSetUp(bool substitute);
    void ShowDestination();
    void ProfileFill();
    void LoadProfile();
    void FillFromProfile(const struct ComposeProfile& p);
    void XFacePreview(bool clear);
    void FollowupQuestion();
    void SaveProfileToGroups();
    void NotFound();
    std::vector<std::string> MessageLines() const;
    void SetMessageLines(const std::vector<std::string>& lines);
    bool SpellPass(bool onDemand);

    ComposeEnv env_;
    ComposeRequest request_;
    std::shared_ptr<const Settings> settings_;
    bool setUpDone_ = false;
    bool closing_ = false;
};

}  // namespace cvp
