/*
 * Builds the dialog that asks by which property similar messages are to be selected, and reads the
 * answer back. Five radio buttons, each with its own fields, share one numbering from 0 to 4
 * across the grid rows, the event filter and the result. The constructor presets the fields. Focus
 * entering a field checks its radio button through eventFilter, and Criteria collects the final
 * state.
 */
#include "messages/ui/MessageSelect.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>

#include "messages/ui/MessageDialogs.h"
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/base/DateTime.h"

namespace cvp {

TFrmMessageSelect::TFrmMessageSelect(const QString& subject, const QString& author, double date, qint64 lines,
                                     bool multiple, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMessageSelect"));
    setWindowTitle(tr("Corvane Pro - Select messages"));
    auto* lay = new QVBoxLayout(this);
    auto* box = new QGroupBox(tr(" Where... "), this);
    box->setObjectName(QStringLiteral("rgrpOptions"));
    auto* g = new QGridLayout(box);
    // The order matters: the index is the grid row and also the number Option returns, and
    // eventFilter repeats it by hand. A new criterion has to be added in all these places.
    const char* captions[5] = {"&Subject", "&Author", "&Date", "&Lines", "S&tatus"};
    for (int k = 0; k < 5; ++k) {
        rgrpOptions[k] = new QRadioButton(tr(captions[k]), box);
        g->addWidget(rgrpOptions[k], k, 0);
    }
    edtSubject = new QLineEdit(subject, box);
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    g->addWidget(edtSubject, 0, 1, 1, 2);
    // With several rows selected there is no single author to offer, so the box shows a fixed text
    // and is read-only.
    edtAuthor = new QLineEdit(multiple ? QString::fromLatin1(kMultipleAuthors) : author, box);
    edtAuthor->setObjectName(QStringLiteral("edtAuthor"));
    edtAuthor->setReadOnly(multiple);
    g->addWidget(edtAuthor, 1, 1, 1, 2);
    cmbDateOptions = new QComboBox(box);
    cmbDateOptions->setObjectName(QStringLiteral("cmbDateOptions"));
    cmbDateOptions->addItems({tr("on"), tr("on or before"), tr("on or after"), tr("before"), tr("after")});
    dtpMsgDate = new QDateEdit(box);
    dtpMsgDate->setObjectName(QStringLiteral("dtpMsgDate"));
    dtpMsgDate->setCalendarPopup(true);
    // Only the day is taken from the preset value, as its time of day has no place in the date
    // box.
    const DateParts p = DecodeDateTime(date);
    dtpMsgDate->setDate(QDate(p.year, p.month, p.day));
    g->addWidget(cmbDateOptions, 2, 1);
    g->addWidget(dtpMsgDate, 2, 2);
    cmbLineOptions = new QComboBox(box);
    cmbLineOptions->setObjectName(QStringLiteral("cmbLineOptions"));
    cmbLineOptions->addItems({tr("less than or equal to"), tr("greater than or equal to")});
    edtLines = new QSpinBox(box);
    edtLines->setObjectName(QStringLiteral("edtLines"));
    edtLines->setRange(0, 2000000000);
    edtLines->setSingleStep(10);
    // The count is limited before it is narrowed to int: 3,000,000,000 lines show as 2,000,000,000
    // instead of overflowing.
    edtLines->setValue(static_cast<int>(std::min<qint64>(lines, 2000000000)));
    g->addWidget(cmbLineOptions, 3, 1);
    g->addWidget(edtLines, 3, 2);
    cmbStatusOptions = new QComboBox(box);
    cmbStatusOptions->setObjectName(QStringLiteral("cmbStatusOptions"));
    cmbStatusOptions->addItems(
        {tr("Read"), tr("Unread"), tr("With saved attachments"), tr("With unsaved attachments"), tr("Expired")});
    g->addWidget(cmbStatusOptions, 4, 1, 1, 2);
    lay->addWidget(box);
    lay->addWidget(OkCancelButtons(this));
    rgrpOptions[0]->setChecked(true);
    // The filter is installed on the fields and not on the radio buttons, which are checked by
    // their own clicks.
    for (QWidget* w : std::initializer_list<QWidget*>{edtSubject, edtAuthor, cmbDateOptions, dtpMsgDate,
                                                     cmbLineOptions, edtLines, cmbStatusOptions})
        w->installEventFilter(this);
}

bool TFrmMessageSelect::eventFilter(QObject* watched, QEvent* event) {
    // Entering a field chooses its criterion.
    if (event->type() == QEvent::FocusIn) {
        // -1 stands for a widget that belongs to no criterion, and the choice is then left as it
        // is.
        int option = -1;
        if (watched == edtSubject)
            option = 0;
        else if (watched == edtAuthor)
            option = 1;
        else if (watched == cmbDateOptions || watched == dtpMsgDate)
            option = 2;
        else if (watched == cmbLineOptions || watched == edtLines)
            option = 3;
        else if (watched == cmbStatusOptions)
            option = 4;
        if (option >= 0)
            rgrpOptions[option]->setChecked(true);
    }
    // The event is passed on, so the field still receives its focus as usual.
    return QDialog::eventFilter(watched, event);
}

int TFrmMessageSelect::Option() const {
    for (int k = 0; k < 5; ++k)
        if (rgrpOptions[k]->isChecked())
            return k;
    // Subject is the answer should no button be checked.
    return 0;
}

// Every field is copied, whichever criterion is chosen, and Option tells the receiver which one
// counts. The combo boxes are passed as indexes, so their item order is part of the meaning:
// "before" is date option 3.
SelectLikeCriteria TFrmMessageSelect::Criteria() const {
    SelectLikeCriteria c;
    c.Option = Option();
    c.Subject = edtSubject->text().toUtf8().toStdString();
    c.Author = edtAuthor->text().toUtf8().toStdString();
    c.DateOption = cmbDateOptions->currentIndex();
    const QDate d = dtpMsgDate->date();
    DateParts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    c.Date = EncodeDateTime(p);
    c.LineOption = cmbLineOptions->currentIndex();
    c.Lines = edtLines->value();
    c.StatusOption = cmbStatusOptions->currentIndex();
    return c;
}

}  // namespace cvp
