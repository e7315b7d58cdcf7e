#pragma once
#include <QDialog>

#include "core/db/Connection.h"
#include "servers/RequestRange.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace cvp {

// The article range of a Range request for one subscription: the range the
// server last reported, narrowed by two track bars or by typing. While it
// is open it takes the ranges the scheduler reports for its newsgroup.
class FrmRequestRange : public QDialog {
    Q_OBJECT
public:
    FrmRequestRange(Connection& gui, int newsgroupId, QWidget* parent = nullptr);
    ~FrmRequestRange() override;

    QLabel* stGroupName = nullptr;
    QLabel* lblLastUpdated = nullptr;
    QSlider* sliMin = nullptr;
    QSlider* sliMax = nullptr;
    QLineEdit* edtStart = nullptr;
    QLineEdit* edtEnd = nullptr;
    QLineEdit* edtSelected = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnUpdate = nullptr;

    int NewsgroupID() const { return range_.NewsgroupID; }
    UInt64 MessageLow() const { return range_.MessageLow; }
    UInt64 MessageHigh() const { return range_.MessageHigh; }

    void sliMinChange();
    void sliMaxChange();
    void edtStartExit();
    void edtEndExit();
    void UpdateSelected();
    void btnOKClick();
    void btnUpdateClick();
    // A range the scheduler reported; other newsgroups are ignored.
    void ResetRange(int newsgroupId, UInt64 low, UInt64 high);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply(const TRangeFields& fields);

    Connection& gui_;
    TRangeSubscription range_;
    bool inCheck_ = false;
};

}  // namespace cvp
