#pragma once
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "attachments/QueueFolders.h"
#include "automation/Rule.h"
#include "core/db/Connection.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QLayout;
class QScrollArea;
class QTimer;

namespace cvp {

// "Workgroup Automation Rule": one rule's name, scope, criteria, actions and
// expiry; OK saves it, Execute runs what it shows.
class TFrmAutoFilterBuilder : public QDialog {
    Q_OBJECT
public:
    TFrmAutoFilterBuilder(Connection& gui, QWidget* parent = nullptr);
    ~TFrmAutoFilterBuilder() override;
    static TFrmAutoFilterBuilder* Instance();

    // Set before the window is shown.
    std::int64_t RecordID = 0;
    std::int64_t FilterID = 0;
    int FolderID = 0;
    int PresetWorkgroupID = 0;
    bool AutoExecute = false;
    std::vector<int> WorkgroupIDs, NewsgroupIDs, FolderIDs;
    std::filesystem::path DataFolder;  // MRUList.txt; empty: no history
    std::vector<std::string> DefaultFolders;
    int MRULimit = 3;
    // "&New" folder: runs the navigator's new-folder command.
    std::function<void()> NewFolder;

    // Fills the lists and, for a stored rule, the controls.
    void FormShow();
    void UpdateStatus();
    void SetDeleted();
    void cmbWorkgroupChange();
    void btnNewClick();
    void btnOKClick();
    void btnExecuteClick();
    // The controls as a rule, and back.
    Rule ToRule() const;
    void LoadCriteria(const std::vector<RuleCriterion>& rows);
    void LoadFolders();
    // Copies the criteria of a rule or message filter ("AUTOFILTERS" /
    // "MSGFILTERS") into the controls, and a rule's scope and actions.
    void Import(const std::string& mode, std::int64_t filterID);
    void Button2Click();
    // The "&Editor" item of a term box's menu: the expression editor on the box.
    void OpenExpressionEditor(QLineEdit* box);
    // Tests: how the two copy dialogs are shown (default: exec).
    std::function<int(QDialog&)> ExecCopyDialog;

    QLineEdit* edtDescription;
    QComboBox *cmbWorkgroup, *cmbNewsgroup;
    QCheckBox *chkSubject, *chkAuthor, *chkMessageID, *chkLines, *chkSize, *chkParts, *chkScoreFilter, *chkAge,
        *chkExpired, *chkRead, *chkBinary;
    QComboBox *cmbSubjOp1, *cmbSubjJoin, *cmbSubjOp2, *cmbAuthOp1, *cmbAuthJoin, *cmbAuthOp2, *cmbMessageIDOp;
    QLineEdit *edtSubj1, *edtSubj2, *edtAuth1, *edtAuth2, *edtMessageID;
    QComboBox *cmbLinesOp, *cmbSizeOp, *cmbPartsOp, *cmbScoreOp1, *cmbScoreJoin, *cmbScoreOp2, *cmbAgeOp;
    QLineEdit *edtLines, *edtSize, *edtParts, *edtScore1, *edtScore2, *edtAge, *edtBinaryList;
    QPushButton* Button2;
    QCheckBox *chkMove, *chkDelete, *chkBodyOnly, *chkIgnoreBranch, *chkAutoQueue, *chkQueueAsHold,
        *chkMarkInteresting, *chkMarkKeep, *chkMarkRead, *chkScore, *chkAutoDisable;
    QComboBox *cmbFolderList, *cmbPriority, *cmbSaveDir;
    QPushButton *btnNew, *btnBrowse, *btnOK, *btnCancel, *btnExecute;
    QLabel *lblAutoSave, *lblAutoSaveNote;
    QLabel* lblTermsNote;  // how the words of a "Contains" term combine
    QLineEdit* edtScoreValue;
    QDateEdit* dtpExpires;
    QTimer* TimerAutoExecute;
    int SaveDirTag = 0;  // history lines at the top of cmbSaveDir

    // The whole window, within the screen's room.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Refuse(const RuleRefusal& r);
    void FillNewsgroups(int workgroupID, bool oncePerName);
    void SetChecked(QCheckBox* box, bool on);
    void TidyControls();
    void ShowRule(const Rule& r);
    // The workgroups of an all-workgroups run.
    std::vector<int> AllWorkgroups() const;
    // How many messages the rule's Delete or Move takes, by its own scan;
    // none when the count was cancelled or failed (the failure is shown).
    std::optional<std::size_t> CountTargets(const Rule& r);
    std::string TargetsText(const Rule& r, std::size_t n) const;

    Connection& gui_;
    bool shown_ = false;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QLayout* bottom_ = nullptr;
};

}  // namespace cvp
