#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>

#include "core/db/Connection.h"
#include "servers/HeaderJobs.h"
#include "services/NodeData.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace cvp {

class IniStore;

// "Get all headers": how many days of headers to keep.
class FrmGetAllHeadersDays : public QDialog {
    Q_OBJECT
public:
    explicit FrmGetAllHeadersDays(QWidget* parent = nullptr);
    QSpinBox* edtDays = nullptr;
    QCheckBox* chkAlwaysKeepAll = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

// "Header Retrieval - Get Last...": the number of headers.
class FrmRequestLast : public QDialog {
    Q_OBJECT
public:
    explicit FrmRequestLast(QWidget* parent = nullptr);
    QLineEdit* edtLastCount = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    // Blank gives 300; anything but a whole number of at least 1 is refused
    // with a message and gives 300.
    void edtLastCountExit();
    std::int32_t Count() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// "Request Headers By Date": from a date (or a number of days ago) to a date.
class FrmRequestHeaderDate : public QDialog {
    Q_OBJECT
public:
    explicit FrmRequestHeaderDate(QWidget* parent = nullptr);
    QDateEdit* dtpDate = nullptr;
    QSpinBox* edtDays = nullptr;
    QDateEdit* dtpEndDate = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    void edtDaysChange();
    void dtpDateExit();
    void btnOKClick();

private:
    bool syncing_ = false;
};

// The header request for the selected node of the workgroup navigator: one
// header job per subscription on an enabled server. The opener sets
// QueueEvent when it ends with OK.
class FrmGroupRequest : public QDialog {
    Q_OBJECT
public:
    FrmGroupRequest(Connection& gui, std::shared_ptr<IniStore> ini, const TWorkgroupNodeRef& node,
                    QWidget* parent = nullptr);

    QGroupBox* rgrpScope = nullptr;
    QRadioButton* Scope[6] = {};
    QLineEdit* edtDescription = nullptr;
    QToolButton* btnHelp = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    THeaderRequestKind Kind() const;
    void SetKind(THeaderRequestKind kind);
    void btnOKClick();

    // Shows an option dialog modally; tests answer it. The default runs
    // `dialog.exec()`.
    std::function<int(QDialog& dialog)> RunOptionDialog;
    // The number of jobs the last completed request wrote.
    int QueuedJobs() const { return queued_; }

private:
    // Asks for the parameters of the kind; false when the user cancelled.
    bool AskParameters(THeaderRequestKind kind, THeaderRequestParams& params);

    Connection& gui_;
    std::shared_ptr<IniStore> ini_;
    TWorkgroupNodeRef node_;
    int queued_ = 0;
};

}  // namespace cvp
