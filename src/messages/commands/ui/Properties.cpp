/*
 * Shows a list of properties for the selected messages and offers a context menu for their parts.
 * FormShow turns the rows from MessageProperties into tree items, each carrying a tag and the
 * value's raw bytes besides its text. The tag drives both the cell colour and the menu, and the
 * bytes are what the menu commands pass on. SelectedRefs must be filled before FormShow, which is
 * called explicitly and not by the window being shown.
 */
#include "messages/commands/ui/Properties.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/Progress.h"
#include "messages/commands/CommandEnv.h"
#include "messages/commands/ui/QueueCommandWindows.h"

namespace cvp {

namespace {

// Tests for UTF-8 by a round trip: invalid bytes decode to a replacement character, which encodes
// differently. A lone byte E9 comes back as EF BF BD, so the text is read as Latin-1 and shows é.
QString Q(const std::string& s) {
    const QByteArray bytes(s.data(), static_cast<qsizetype>(s.size()));
    const QString utf8 = QString::fromUtf8(bytes);
    // Header text is stored as received: UTF-8 where it is, else Latin-1.
    return utf8.toUtf8() == bytes ? utf8 : QString::fromLatin1(bytes);
}

// TColor $D9D9FD and $E6FFCC.
const QColor kNoBody(253, 217, 217);
// A TColor holds blue in its high byte: $E6FFCC is blue 230, green 255, red 204, the reverse of
// QColor's argument order.
const QColor kWithBody(204, 255, 230);

// Gives the short date and the long time of the user's locale, converted to UTF-8 because the
// property values are byte strings that Q decodes again.
std::string LocaleDateTime(TDateTime v) {
    const QLocale l;
    const auto tp = ToTimePointLocal(v);
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count());
    return (l.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') + l.toString(dt.time(), QLocale::LongFormat))
        .toUtf8()
        .toStdString();
}

}  // namespace

void PropertyValueDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // Only the value column is drawn here; the name column keeps the standard look.
    if (index.column() != 1) {
        QStyledItemDelegate::paint(p, option, index);
        return;
    }
    QStyleOptionViewItem o(option);
    initStyleOption(&o, index);
    // The tag is stored on column 0 only, so it is read from the neighbouring cell.
    const int tag = index.siblingAtColumn(0).data(kPropertyTagRole).toInt();
    const bool selected = (o.state & QStyle::State_Selected) != 0;
    // Selection wins over the part colours, otherwise a selected part could not be told from the
    // rest.
    if (!selected && (tag == kPartWithoutBody || tag == kPartWithBody))
        p->fillRect(o.rect, tag == kPartWithoutBody ? kNoBody : kWithBody);
    else if (selected)
        p->fillRect(o.rect, o.palette.brush(QPalette::Highlight));
    p->save();
    p->setPen(o.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // Leaves 3 pixels free on each side: a cell 160 wide gives the text 154, and the elision below
    // is measured against that width.
    const QRect r = o.rect.adjusted(3, -1, -3, 0);
    p->drawText(r, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                o.fontMetrics.elidedText(o.text, Qt::ElideRight, r.width()));
    p->restore();
}

TFrmMessageProperties::TFrmMessageProperties(Connection& gui, CommandEnv* env, QWidget* parent)
    : QDialog(parent), gui_(gui), env_(env) {
    setObjectName(QStringLiteral("FrmMessageProperties"));
    setWindowTitle(tr("Properties"));
    resize(629, 413);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lblSelected = new QLabel(this);
    lblSelected->setObjectName(QStringLiteral("lblSelected"));
    lblSelected->setFixedHeight(34);
    const QPalette pal = palette();
    lblSelected->setStyleSheet(
        QStringLiteral("QLabel { font-weight: bold; padding-left: 8px; color: %1; "
                       "background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:1 %3); }")
            .arg(pal.color(QPalette::HighlightedText).name(), pal.color(QPalette::Highlight).name(),
                 pal.color(QPalette::Highlight).lighter(170).name()));
    lay->addWidget(lblSelected);

    tvProperties = new QTreeWidget(this);
    tvProperties->setObjectName(QStringLiteral("tvProperties"));
    tvProperties->setHeaderLabels({tr("Property"), tr("Value")});
    tvProperties->setRootIsDecorated(false);
    tvProperties->setIndentation(4);
    tvProperties->setAlternatingRowColors(true);
    tvProperties->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvProperties->setUniformRowHeights(true);
    tvProperties->setColumnWidth(0, 160);
    // The view does not take ownership of a delegate, so the tree is made its parent to have it
    // deleted.
    tvProperties->setItemDelegate(new PropertyValueDelegate(tvProperties));
    tvProperties->setContextMenuPolicy(Qt::CustomContextMenu);
    lay->addWidget(tvProperties, 1);

    popProperties = new QMenu(this);
    popProperties->setObjectName(QStringLiteral("popProperties"));
    mnuViewRawSegment = popProperties->addAction(tr("&View Raw Segment"));
    mnuViewRawSegment->setObjectName(QStringLiteral("mnuViewRawSegment"));
    mnuQueueSegment = popProperties->addAction(tr("Add Segment to &Queue"));
    mnuQueueSegment->setObjectName(QStringLiteral("mnuQueueSegment"));
    // Both actions start disabled, and popPropertiesPopup decides on them each time the menu
    // opens.
    mnuViewRawSegment->setEnabled(false);
    mnuQueueSegment->setEnabled(false);
    connect(popProperties, &QMenu::aboutToShow, this, &TFrmMessageProperties::popPropertiesPopup);
    connect(tvProperties, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popProperties->popup(tvProperties->viewport()->mapToGlobal(at)); });
    connect(mnuViewRawSegment, &QAction::triggered, this, &TFrmMessageProperties::mnuViewRawSegmentClick);
    connect(mnuQueueSegment, &QAction::triggered, this, &TFrmMessageProperties::mnuQueueSegmentClick);

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(41);
    auto* bl = new QHBoxLayout(bottom);
    bl->addStretch(1);
    btnClose = new QPushButton(tr("&Close"), bottom);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    bl->addWidget(btnClose);
    lay->addWidget(bottom);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmMessageProperties::FormShow() {
    PropertyFormat format;
    format.DateText = LocaleDateTime;
    const QString point = QLocale().decimalPoint();
    // The format holds a single char, so only a one-character ASCII separator such as a comma is
    // taken from the locale; any other falls back to a point.
    format.DecimalSeparator = point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
    MessageProperties props(gui_, format);
    const bool summary = SelectedRefs.size() > 1;
    if (summary) {
        ShowProgress("Getting properties for selected articles...", "Please wait...", false);
    }
    MessageProperties::View view;
    // The progress window has to be closed on failure as well, so the exception is caught, the
    // window closed and the exception passed on.
    try {
        view = props.Build(SelectedRefs, [](int percent) { StepProgress("*", "*", percent); });
    } catch (...) {
        if (summary)
            CloseProgress();
        throw;
    }
    if (summary)
        CloseProgress();
    lblSelected->setText(Q(view.Caption));
    tvProperties->clear();
    for (const PropertyRow& r : view.Rows) {
        auto* item = new QTreeWidgetItem(tvProperties, {Q(r.Name), Q(r.Value)});
        item->setData(0, kPropertyTagRole, r.Tag);
        // The displayed text cannot always be turned back into the stored bytes: a Latin-1 é, byte
        // E9, would return as C3 A9. The original is kept for the commands that look a part up by
        // it.
        item->setData(1, kPropertyBytesRole, QByteArray(r.Value.data(), static_cast<qsizetype>(r.Value.size())));
    }
}

void TFrmMessageProperties::popPropertiesPopup() {
    mnuViewRawSegment->setEnabled(false);
    mnuQueueSegment->setEnabled(false);
    // Without a CommandEnv the commands have nothing to work with, so both stay disabled.
    if (!env_)
        return;
    auto tagOf = [](const QTreeWidgetItem* item) { return item ? item->data(0, kPropertyTagRole).toInt() : 0; };
    if (tvProperties->selectedItems().size() >= 2) {
        for (int i = 0; i < tvProperties->topLevelItemCount(); ++i)
            if (tagOf(tvProperties->topLevelItem(i)) > 0) {
                mnuQueueSegment->setEnabled(true);
                break;
            }
        return;
    }
    // With no current item the tag is 0 and both actions stay off. A part can be queued with or
    // without a body, but its raw text can be viewed only when the body is there.
    const int tag = tagOf(tvProperties->currentItem());
    mnuQueueSegment->setEnabled(tag == kPartWithoutBody || tag == kPartWithBody);
    mnuViewRawSegment->setEnabled(tag == kPartWithBody);
}

void TFrmMessageProperties::mnuViewRawSegmentClick() {
    QTreeWidgetItem* item = tvProperties->currentItem();
    // The part is looked up under one message reference, so a summary of several messages has no
    // raw segment to view.
    if (!env_ || !item || SelectedRefs.size() != 1)
        return;
    ViewRawSegment(this, gui_, *env_->Options, SelectedRefs.front(),
                   item->data(1, kPropertyBytesRole).toByteArray().toStdString(), Exec);
}

void TFrmMessageProperties::mnuQueueSegmentClick() {
    if (!env_ || SelectedRefs.size() != 1)
        return;
    // The current row may not be selected; selecting it lets the loop below pick it up like any
    // other.
    if (tvProperties->selectedItems().isEmpty() && tvProperties->currentItem())
        tvProperties->currentItem()->setSelected(true);
    std::vector<std::string> parts;
    for (int i = 0; i < tvProperties->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvProperties->topLevelItem(i);
        // Rows with tag 0 or less are left out, so a mixed selection queues its parts only, in the
        // order shown.
        if (item->isSelected() && item->data(0, kPropertyTagRole).toInt() > 0)
            parts.push_back(item->data(1, kPropertyBytesRole).toByteArray().toStdString());
    }
    if (!parts.empty())
        AddSegmentToQueue(this, *env_, SelectedRefs.front(), parts, Exec);
}

void ShowMessageProperties(CommandEnv& env, QWidget* parent) {
    TFrmMessageProperties window(env.Gui, &env, parent);
    // The references are copied in before FormShow reads them, and the rows are filled before exec
    // blocks until the window closes.
    window.SelectedRefs = SelectedRefs(env.Rows());
    window.FormShow();
    window.exec();
}

}  // namespace cvp
