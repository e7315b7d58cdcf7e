#pragma once
#include <QDialog>
#include <QLineEdit>
#include <array>
#include <functional>
#include <optional>

#include "core/db/Connection.h"
#include "core/ui/WholeNumberEdit.h"
#include "filters/FilterStore.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace cvp {

// "Either", "Yes", "No" in three columns.
class YesNoEitherGroup : public QWidget {
    Q_OBJECT
public:
    YesNoEitherGroup(const QString& caption, const QString& hint, QWidget* parent = nullptr);
    int ItemIndex() const;  // 0 Either, 1 Yes, 2 No
    void SetItemIndex(int index);
    std::array<QRadioButton*, 3> Items{};
};

// The expression editor: one subject or author term edited at length.
class TFrmExpressionEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFrmExpressionEditor(QWidget* parent = nullptr);
    void SetMaxLength(int n);
    int MaxLength() const { return maxLength_; }
    QPlainTextEdit* edtExpression = nullptr;
    QLabel* lblCharsRem = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // The term built from the lines: each line after one blank, an empty
    // line adding nothing at the start.
    static QString JoinLines(const QString& text);
    void edtExpressionChange();

private:
    int maxLength_ = 200;
};

// The filter editor ("Filter Editor"): one saved filter's name, article
// group option and criteria.
class TFrmFilterBuilder : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFilterBuilder(Connection& gui, QWidget* parent = nullptr);

    // 0: a new filter; after OK the id of the stored filter.
    int FilterID = 0;

    // Loads the filter of FilterID into the controls (FormShow).
    void LoadFilter();
    void UpdateStatus();
    // Normalises and stores (btnOKClick); true when stored and closed.
    bool StoreFilter();
    // Refuses (with a message, the box focused) a ticked number the filter
    // pass cannot test; true when every one can be.
    bool CheckNumbers();
    // Opens the expression editor on a term box; exec runs the editor
    // (tests answer it).
    using EditorExec = std::function<int(TFrmExpressionEditor&)>;
    void OpenExpressionEditor(QLineEdit* box, const EditorExec& exec = {});
    void edtAgeExit();
    void edtSubj1Exit();
    void edtAuth1Exit();

    QLineEdit* edtFilterName = nullptr;
    QComboBox* cmbGroupOptions = nullptr;
    QToolButton* btnFilterBuilderHelp = nullptr;
    QCheckBox *chkSubject = nullptr, *chkAuthor = nullptr, *chkMessageID = nullptr, *chkDate = nullptr,
              *chkAge = nullptr, *chkLines = nullptr, *chkParts = nullptr, *chkSize = nullptr,
              *chkScoreFilter = nullptr, *chkBinary = nullptr;
    QComboBox *cmbSubjOp1 = nullptr, *cmbSubjJoin = nullptr, *cmbSubjOp2 = nullptr;
    QComboBox *cmbAuthOp1 = nullptr, *cmbAuthJoin = nullptr, *cmbAuthOp2 = nullptr;
    QComboBox *cmbMessageIDOp = nullptr, *cmbDateOp = nullptr, *cmbAgeOp = nullptr, *cmbLinesOp = nullptr,
              *cmbPartsOp = nullptr, *cmbSizeOp = nullptr;
    QComboBox *cmbScoreOp1 = nullptr, *cmbScoreJoin = nullptr, *cmbScoreOp2 = nullptr;
    QLineEdit *edtSubj1 = nullptr, *edtSubj2 = nullptr, *edtAuth1 = nullptr, *edtAuth2 = nullptr,
              *edtMessageID = nullptr, *edtAge = nullptr, *edtBinaryList = nullptr;
    QDateEdit* dtpDate = nullptr;
    WholeNumberEdit *edtLines = nullptr, *edtParts = nullptr, *edtSize = nullptr, *edtScore1 = nullptr,
                    *edtScore2 = nullptr;
    YesNoEitherGroup *rgrpComplete = nullptr, *rgrpAvailable = nullptr, *rgrpRead = nullptr,
                     *rgrpRetrieved = nullptr, *rgrpSaved = nullptr, *rgrpQueued = nullptr, *rgrpNew = nullptr,
                     *rgrpTracked = nullptr, *rgrpGrouped = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The criteria the controls describe now (the rows OK would write).
    std::vector<FilterCriterion> CriteriaFromControls() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    Connection& gui_;
    bool loaded_ = false;
};

// The expression editor on a term: its text and maximum length in, the
// edited term (lines joined by single blanks) out; nullopt on Cancel. `exec`
// shows the editor (tests answer it); the default shows it modally.
std::optional<QString> EditExpressionText(const QString& text, int maxLength, QWidget* parent,
                                          const TFrmFilterBuilder::EditorExec& exec = {});
// Offers the editor to the windows that cannot include this one
// (services/ui/ExpressionEditPrompt.h).
void InstallExpressionEditPrompt();


}  // namespace cvp
