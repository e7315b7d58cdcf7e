#pragma once
#include <QDialog>

#include "messages/ListInteraction.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QRadioButton;
class QSpinBox;

namespace cvp {

// "Corvane Pro - Select messages" (`TFrmMessageSelect`): the criterion of
// Select Like, preset from the focused row.
class TFrmMessageSelect : public QDialog {
    Q_OBJECT
public:
    // multipleSelected: two or more rows are selected (the author box then
    // reads "[Multiple Authors]" and cannot be edited).
    TFrmMessageSelect(const QString& subject, const QString& author, double date, qint64 lines,
                      bool multipleSelected, QWidget* parent = nullptr);
    QRadioButton* rgrpOptions[5] = {};
    QLineEdit* edtSubject = nullptr;
    QLineEdit* edtAuthor = nullptr;
    QComboBox* cmbDateOptions = nullptr;
    QDateEdit* dtpMsgDate = nullptr;
    QComboBox* cmbLineOptions = nullptr;
    QSpinBox* edtLines = nullptr;
    QComboBox* cmbStatusOptions = nullptr;
    int Option() const;
    SelectLikeCriteria Criteria() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace cvp
