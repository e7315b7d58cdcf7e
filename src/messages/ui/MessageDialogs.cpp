/*
 * Builds the small modal dialogs of the message list and turns what the user leaves in their
 * controls into plain values. QtListDialogs creates each dialog on the stack, runs it with exec
 * and reads its controls afterwards, while the dialog still exists. A cancelled limit or date
 * dialog gives nullopt, so the caller can tell it from a choice. Dates pass between TDateTime and
 * QDate through two helpers that deal with the day alone. The OK and Cancel row comes from one
 * function, which the find dialog uses as well.
 */
#include "messages/ui/MessageDialogs.h"

#include <algorithm>

#include <QButtonGroup>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <QCheckBox>
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/ui/InterfaceLook.h"
#include "messages/ViewState.h"
#include "messages/ui/ColumnSortPrompt.h"

namespace cvp {

// The box is a child of the dialog and is freed with it. Because accept is virtual, connecting to
// QDialog::accept still reaches an override, which is how FrmLoadDateRange can refuse OK.
QDialogButtonBox* OkCancelButtons(QDialog* d) {
    auto* b = new QDialogButtonBox(d);
    QPushButton* ok = b->addButton(QObject::tr("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    b->addButton(QObject::tr("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return b;
}

namespace {
QDialogButtonBox* OkCancel(QDialog* d) { return OkCancelButtons(d); }

// The time of day is dropped here, so Now() becomes today's date.
QDate ToQDate(TDateTime v) {
    DateParts p = DecodeDateTime(v);
    return QDate(p.year, p.month, p.day);
}

// Fills in the three date fields alone, since a QDate has no time of day to pass on.
TDateTime FromQDate(const QDate& d) {
    DateParts p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    return EncodeDateTime(p);
}
}  // namespace

// The sort key changes just the captions of the first two choices, so that they describe what lies
// at each end of the sorted list. A key not named here keeps First and Last. The meaning of
// choices 0 to 3 stays the same for each key.
FrmMessageLimit::FrmMessageLimit(std::int64_t limitCount, const QString& sortKey, const QString& header,
                                 int storedChoice, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMessageLimit"));
    setWindowTitle(tr("Limit Messages"));
    QString first = tr("&First"), last = tr("&Last");
    if (sortKey == "EXPIRY" || sortKey == "DATE" || sortKey == "SUBJECT" || sortKey == "THREAD") {
        first = tr("&Oldest");
        last = tr("&Newest");
    } else if (sortKey == "SIZE" || sortKey == "LINES") {
        first = tr("&Smallest");
        last = tr("&Largest");
    } else if (sortKey == "SCORE") {
        first = tr("&Lowest Score");
        last = tr("&Highest Score");
    }
    auto* lay = new QVBoxLayout(this);
    lblHeader = new QLabel(header, this);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    lay->addWidget(lblHeader);
    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("rgrplimit"));
    auto* grid = new QGridLayout(box);
    const QString captions[4] = {first, last, tr("&Date Range"), tr("&All Messages")};
    auto* group = new QButtonGroup(this);
    // The button ids equal the array indexes. idClicked, ItemIndex and the stored choice therefore
    // share one numbering: 0 first, 1 last, 2 date range, 3 all.
    for (int k = 0; k < 4; ++k) {
        rgrplimit[static_cast<std::size_t>(k)] = new QRadioButton(captions[k], box);
        group->addButton(rgrplimit[static_cast<std::size_t>(k)], k);
        grid->addWidget(rgrplimit[static_cast<std::size_t>(k)], k, 0);
    }
    // The clamp works in 64 bits before the cast, so a huge count cannot wrap: 5000000000 becomes
    // 1000000, and 0 becomes 1.
    const int preset = static_cast<int>(std::clamp<std::int64_t>(limitCount, 1, 1000000));
    edtFirst = new QSpinBox(box);
    edtFirst->setObjectName(QStringLiteral("edtFirst"));
    edtLast = new QSpinBox(box);
    edtLast->setObjectName(QStringLiteral("edtLast"));
    // The range has to be set before the value, because a new QSpinBox stops at 99 and would cut
    // the preset down to that.
    for (QSpinBox* e : {edtFirst, edtLast}) {
        e->setRange(1, 1000000);
        e->setSingleStep(1000);
        e->setValue(preset);
    }
    grid->addWidget(edtFirst, 0, 1);
    grid->addWidget(edtLast, 1, 1);
    lay->addWidget(box);
    lay->addWidget(OkCancel(this));
    // A stored choice outside 0 to 3, such as -1 or 7, falls back to the first button, so one
    // button is checked from the start.
    rgrplimit[static_cast<std::size_t>(storedChoice >= 0 && storedChoice <= 3 ? storedChoice : 0)]->setChecked(true);
    // Choosing first or last puts the focus into its number, text selected.
    auto focusNumber = [this](int choice) {
        // Choices 2 and 3 have no number beside them, and the focus then stays where it is.
        QSpinBox* e = choice == 0 ? edtFirst : choice == 1 ? edtLast : nullptr;
        if (!e)
            return;
        e->setFocus();
        e->selectAll();
    };
    // idClicked reports clicks and not setChecked, so the preset choice needs the direct call
    // below to get its number focused.
    connect(group, &QButtonGroup::idClicked, this, focusNumber);
    focusNumber(ItemIndex());
}

// The constructor checks one button and the group is exclusive, so the 3 at the end is just a
// fallback.
int FrmMessageLimit::ItemIndex() const {
    for (int k = 0; k < 4; ++k)
        if (rgrplimit[static_cast<std::size_t>(k)]->isChecked())
            return k;
    return 3;
}

FrmLoadDateRange::FrmLoadDateRange(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmLoadDateRange"));
    setWindowTitle(tr("Load messages in date range"));
    // With CustomizeWindowHint the title bar has just what is listed, here the title without a
    // close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* lay = new QGridLayout(this);
    dtpStart = new QDateEdit(this);
    dtpStart->setObjectName(QStringLiteral("dtpStart"));
    dtpEnd = new QDateEdit(this);
    dtpEnd->setObjectName(QStringLiteral("dtpEnd"));
    for (QDateEdit* e : {dtpStart, dtpEnd})
        e->setCalendarPopup(true);
    // Presets yesterday to today. addDays crosses month ends, so on 1 May the start is 30 April.
    const QDate today = ToQDate(Now());
    dtpStart->setDate(today.addDays(-1));
    dtpEnd->setDate(today);
    lay->addWidget(new QLabel(tr("Start:"), this), 0, 0);
    lay->addWidget(dtpStart, 0, 1);
    lay->addWidget(new QLabel(tr("End:"), this), 1, 0);
    lay->addWidget(dtpEnd, 1, 1);
    lay->addWidget(OkCancel(this), 2, 0, 1, 2);
    // The controls alone make a narrow window whose title bar would cut the
    // caption.
    KeepCaptionWhole(this);
}

// Returning without calling the base keeps the dialog open for a correction. Equal dates pass and
// stand for a single day, and a range that gets through never starts after its end.
void FrmLoadDateRange::accept() {
    if (dtpStart->date() > dtpEnd->date()) {
        ShowMessage("The start date cannot be after the end date", "", TaskIcon::Information);
        return;
    }
    QDialog::accept();
}

FrmColumnEditor::FrmColumnEditor(const std::array<bool, 10>& shown, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmColumnEditor"));
    setWindowTitle(tr("Column Show/Hide Editor"));
    auto* lay = new QVBoxLayout(this);
    cbColumnList = new QListWidget(this);
    cbColumnList->setObjectName(QStringLiteral("cbColumnList"));
    // These names run parallel to kOrder: row k shows the name at k and stands for section
    // kOrder[k]. Changing the order of one without the other would tick the wrong columns.
    static const char* const kNames[8] = {"Score", "Parts", "Lines", "Size", "Date", "Expires", "From", "Message-ID"};
    for (std::size_t k = 0; k < kOrder.size(); ++k) {
        auto* item = new QListWidgetItem(tr(kNames[k]), cbColumnList);
        // Without the selectable flag a row can be ticked but not highlighted.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(shown[static_cast<std::size_t>(kOrder[k])] ? Qt::Checked : Qt::Unchecked);
    }
    lay->addWidget(cbColumnList);
    lay->addWidget(OkCancel(this));
}

// Maps the rows back to sections: the tick in row 0 goes to section 9, the one in row 1 to section
// 2. Sections 0 and 1 have no row in the list and are reported as shown whatever the user does.
std::array<bool, 10> FrmColumnEditor::Checked() const {
    std::array<bool, 10> out{};
    out[0] = out[1] = true;
    for (std::size_t k = 0; k < kOrder.size(); ++k)
        out[static_cast<std::size_t>(kOrder[k])] = cbColumnList->item(static_cast<int>(k))->checkState() == Qt::Checked;
    return out;
}

std::optional<LimitChoice> QtListDialogs::MessageLimit(std::int64_t limitCount, const std::string& sortKey,
                                                       const std::string& header, int storedChoice) {
    FrmMessageLimit d(limitCount, QString::fromStdString(sortKey), QString::fromStdString(header), storedChoice,
                      owner_);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    // Written after OK alone, so cancelling leaves the earlier stored choice in place. Both
    // numbers are returned below whichever choice is made, and the caller picks by Item.
    ini_->Write("MessageList", "LimitOption", std::to_string(d.ItemIndex()));
    LimitChoice c;
    c.Item = d.ItemIndex();
    c.First = d.edtFirst->value();
    c.Last = d.edtLast->value();
    return c;
}

std::optional<std::pair<TDateTime, TDateTime>> QtListDialogs::LoadDateRange() {
    FrmLoadDateRange d(owner_);
    if (d.exec() != QDialog::Accepted)
        return std::nullopt;
    return std::make_pair(FromQDate(d.dtpStart->date()), FromQDate(d.dtpEnd->date()));
}

// The tick of the check box is read on Cancel too, so the caller learns of it whatever the answer
// was.
ListDialogs::SortPromptAnswer QtListDialogs::ColumnSortPrompt() {
    TFrmColumnSortPrompt d(owner_);
    SortPromptAnswer a;
    a.Ok = d.exec() == QDialog::Accepted;
    a.NoShow = d.chkNoShow->isChecked();
    return a;
}

}  // namespace cvp
