/*
 * Shows the outbox as a list of three-line rows and lets the user view, resend or delete a
 * message. One table, kBands, gives the cell layout to the header, the row painting and the
 * tooltips. Refresh reads the rows into OutboxModel, and the delegate and the button handlers take
 * them from there. While the window is visible it also registers a RefreshOutbox sink, through
 * which the engine can have the list reloaded. Handlers that change queued jobs call QueueEvent
 * afterwards.
 */
#include "posting/ui/FrmOutbox.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/ListKeys.h"
#include "engine/EngineViews.h"
#include "posting/ui/ComposeWindow.h"

namespace cvp {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One cell of a row: the text line it sits on, counted from 0, and its left edge and width in
// pixels.
struct Band {
    int line;
    int left, width;
    const char* title;
};

// Column widths of the three lines.
constexpr Band kBands[] = {
    {0, 0, 170, "Server"}, {0, 170, 354, "Newsgroups"},
    {1, 0, 170, "Sent As"}, {1, 170, 180, "From"}, {1, 350, 173, "Sent"},
    {2, 0, 525, "Subject"},
};

// The band number is the index in kBands, so the cases must follow the order of that table. Band
// 4, the Sent cell, is also named by number in the model's tooltip and in the red marking of
// failed jobs, so inserting a band means changing those places as well.
QString BandText(const OutboxRow& r, int band) {
    switch (band) {
    case 0: return Q(r.ServerName);
    case 1: return Q(r.Newsgroups);
    case 2: return Q(r.Identity);
    case 3: return Q(r.Sender);
    case 4: return Q(SentCellText(r));
    default: return Q(r.Subject);
    }
}

// The header, the painting, the size hint and the tooltip lookup must all use this same height, or
// the cells drift away from their titles and tooltips.
int LineHeight(const QFontMetrics& fm) { return fm.height() + 4; }

void Tell(const std::string& instruction, const std::string& content) {
    TaskDialog d;
    d.instruction = instruction;
    d.content = content;
    d.icon = TaskIcon::Information;
    Prompts().Show(d);
}

GuiCommandReport Report() {
    GuiCommandReport r;
    r.module = "Posting";
    r.description = "Outbox";
    return r;
}

void TellEmpty() { Tell("There are no messages in the Outbox", "You have not posted any messages."); }

}  // namespace

// The titles of the bands, drawn like the rows.
class OutboxHeader final : public QWidget {
public:
    explicit OutboxHeader(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("hdrOutbox"));
        // Three text lines and one pixel above and below, the same height formula as a row in
        // sizeHint.
        setFixedHeight(LineHeight(fontMetrics()) * 3 + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        // Taken from the widget's own font and not from the bold one set on the painter, so it
        // agrees with the fixed height set in the constructor.
        const int h = LineHeight(fontMetrics());
        for (const Band& b : kBands) {
            const QRect cell(b.left + 1, b.line * h + 1, b.width, h);
            p.setPen(palette().color(QPalette::Mid));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(cell.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, QLatin1String(b.title));
        }
    }
};

// --- model ----------------------------------------------------------------------------

int OutboxModel::rowCount(const QModelIndex& parent) const {
    // A list has no child rows, so a valid parent gives 0.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant OutboxModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()))
        return {};
    const OutboxRow& r = rows_[static_cast<std::size_t>(index.row())];
    // The delegate paints from Rows() directly and does not ask for this text. It serves others
    // that query the model, such as accessibility tools.
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return Q(r.Subject);
    if (role == Qt::ToolTipRole)
        return BandText(r, 4);
    return {};
}

void OutboxModel::SetRows(std::vector<OutboxRow> rows) {
    // The reset makes the view drop its current index, and pointers into the old rows become
    // invalid. Refresh therefore notes the message id first and selects a row again afterwards.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

// --- delegate -------------------------------------------------------------------------

void OutboxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast needs the view to use OutboxModel directly. With a proxy model in between,
    // index.model() would be a different type.
    const auto* model = static_cast<const OutboxModel*>(index.model());
    const OutboxRow& r = model->Rows()[static_cast<std::size_t>(index.row())];
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    QBrush back = selected ? pal.highlight() : (index.row() % 2 ? pal.alternateBase() : pal.base());
    painter->fillRect(option.rect, back);
    const int h = LineHeight(option.fontMetrics);
    for (int i = 0; i < static_cast<int>(std::size(kBands)); ++i) {
        const Band& b = kBands[i];
        const QRect cell(option.rect.left() + b.left + 1, option.rect.top() + b.line * h + 1, b.width, h);
        painter->setPen(pal.color(QPalette::Midlight));
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
        QColor text = pal.color(selected ? QPalette::HighlightedText : QPalette::Text);
        // A failed job shows its Sent cell in red. On a selected row the highlight's own text
        // colour is kept, since red was chosen for the plain background.
        if (i == 4 && r.Job == PostJobState::Failed && !selected)
            text = QColor(180, 0, 0);
        painter->setPen(text);
        const QRect inner = cell.adjusted(2, 0, -2, 0);
        // simplified() turns line breaks and runs of blanks into single spaces, so the text fits
        // on one line. What is wider than the cell is cut with an ellipsis.
        painter->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(BandText(r, i).simplified(), Qt::ElideRight, inner.width()));
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    }
    // Gives the painter back as it came, so the pens set here do not carry over to the next row.
    painter->restore();
}

QSize OutboxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The widest line, Subject, is 525 pixels, and one pixel on each side makes 527, so widening a
    // band may mean changing this number. With a font height of 16 a line is 20 high and a row 62.
    return {527, LineHeight(option.fontMetrics) * 3 + 2};
}

// Finds the cell under a point measured from the row's top left corner, with h as the line height.
// For h = 20 the point (200, 25) lies on the second line between x 171 and 350, so the text starts
// with "From: ". A point outside the cells gives an empty string.
QString OutboxDelegate::CellText(const OutboxRow& row, QPoint at, int h) {
    for (int i = 0; i < static_cast<int>(std::size(kBands)); ++i) {
        const Band& b = kBands[i];
        if (QRect(b.left + 1, b.line * h + 1, b.width, h).contains(at))
            return QLatin1String(b.title) + QStringLiteral(": ") + BandText(row, i);
    }
    return {};
}

bool OutboxDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    // Tooltips over a row are answered here with the full text of the cell, which painting may
    // have cut. Other events and points outside the rows go to the base class.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const auto* model = static_cast<const OutboxModel*>(index.model());
    const QString text = CellText(model->Rows()[static_cast<std::size_t>(index.row())],
                                  event->pos() - option.rect.topLeft(), LineHeight(option.fontMetrics));
    // On the thin border outside the cells, a tip left over from another cell is taken down.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), text, view);
    return true;
}

// --- the window -----------------------------------------------------------------------

ComposeRequest ResendRequest(const OutboxRow& r) {
    ComposeRequest c;
    // The reply fields of the request stay empty, since they apply to the REPLY mode only.
    c.SendMode = "RESEND";
    c.Charset = r.Charset;
    c.Codepage = r.Codepage;
    c.ServerID = r.ServerID;
    c.ProfileID = r.ProfileID;
    c.ServerName = r.ServerName;
    c.Newsgroups = r.Newsgroups;
    c.Subject = r.Subject;
    c.Body = r.Body;
    // The column is a number, and only the value 1 counts as set.
    c.NoArchive = r.NoArchive == 1;
    c.Sender = r.Sender;
    c.Identity = r.Identity;
    c.Organization = r.Organization;
    c.ReplyTo = r.ReplyTo;
    c.ReferList = r.ReferList;
    c.FollowUp = r.FollowUp;
    return c;
}

FrmOutbox::FrmOutbox(OutboxEnv env, QWidget* parent) : QDialog(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("FrmOutbox"));
    setWindowTitle(QStringLiteral("Corvane Pro - Outbox"));
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(new OutboxHeader(this));
    grdOutbox = new ListKeys<QListView>(this);
    grdOutbox->setObjectName(QStringLiteral("grdOutbox"));
    // The model and the delegate get the list as parent and are deleted with it.
    Model = new OutboxModel(grdOutbox);
    grdOutbox->setModel(Model);
    grdOutbox->setItemDelegate(new OutboxDelegate(grdOutbox));
    grdOutbox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdOutbox->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets the view measure one row for all of them, which holds because sizeHint depends on the
    // font and not on the row.
    grdOutbox->setUniformItemSizes(true);
    grdOutbox->setDragEnabled(false);
    grdOutbox->setMinimumWidth(530);
    left->addWidget(grdOutbox, 1);
    root->addLayout(left, 1);
    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* caption, const char* name) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        // In a dialog an auto-default button takes over Enter when it gets the focus. Switching
        // this off keeps View as the default button.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnClose = button("&Close", "btnClose");
    btnView = button("&View", "btnView");
    btnView->setDefault(true);
    btnResend = button("&Resend", "btnResend");
    btnDelete = button("&Delete", "btnDelete");
    buttons->addStretch(1);
    root->addLayout(buttons);
    resize(680, 420);

    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnView, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnViewClick", [this] { btnViewClick(); }, [this] { Refresh(); }, Report());
    });
    connect(btnResend, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnResendClick", [this] { btnResendClick(); }, [this] { Refresh(); }, Report());
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        RunGuiCommand("btnDeleteClick", [this] { btnDeleteClick(); }, [this] { Refresh(); }, Report());
    });
    connect(grdOutbox, &QListView::doubleClicked, this,
            [this] { RunGuiCommand("btnViewClick", [this] { btnViewClick(); }, {}, Report()); });

    // A replaceable callable, which btnViewClick runs with a reference into the model's rows. The
    // body is copied into the window before exec starts its own event loop. A refresh during that
    // loop can replace the rows, so row must not be used after exec.
    RunMessageViewer = [this](const OutboxRow& row) {
        FrmOBMessage w(QString::fromStdString(row.Body), this);
        w.exec();
    };
}

// Removes the sink even if no hide event came first. When the window is already not listening, the
// call does nothing.
FrmOutbox::~FrmOutbox() { ListenForPosts(false); }

void FrmOutbox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first showing loads the rows and selects the first one. Later showings keep the rows as
    // they are and only start listening again.
    if (!shown_) {
        shown_ = true;
        RunGuiCommand("FormShow", [this] { Refresh(); }, {}, Report());
        SelectRow(0);
    }
    ListenForPosts(true);
}

void FrmOutbox::hideEvent(QHideEvent* event) {
    ListenForPosts(false);
    QDialog::hideEvent(event);
}

void FrmOutbox::ListenForPosts(bool on) {
    // Keeps hooking and unhooking in pairs. Without this test, a call that turns listening off
    // twice could clear a sink that someone else has set in the meantime.
    if (on == listening_)
        return;
    listening_ = on;
    // The sinks are shared with other views, so the current set is read, only RefreshOutbox is
    // changed, and the whole set is written back.
    EngineViewSinks sinks = CurrentEngineViewSinks();
    if (!on) {
        sinks.RefreshOutbox = nullptr;
    } else {
        // Nothing the refresh raises goes back to the scheduler.
        QPointer<FrmOutbox> self(this);
        // The sink is stored outside this window and may be copied, so it holds a QPointer, which
        // turns null when the window is destroyed. A captured this would be left dangling.
        sinks.RefreshOutbox = [self] {
            if (!self)
                return;
            RunGuiCommand(
                "RefreshOutbox", [&] { self->Refresh(); }, {}, QuietReport());
        };
    }
    SetEngineViewSinks(std::move(sinks));
}

// The pointer leads into the model's rows and holds only until the next SetRows. It is null when
// no row is current.
const OutboxRow* FrmOutbox::Selected() const {
    const QModelIndex i = grdOutbox->currentIndex();
    if (!i.isValid() || i.row() >= static_cast<int>(Model->Rows().size()))
        return nullptr;
    return &Model->Rows()[static_cast<std::size_t>(i.row())];
}

void FrmOutbox::SelectRow(int row) {
    // Row numbers outside the list are ignored, so callers may pass -1, or 0 for an empty outbox.
    if (row >= 0 && row < Model->rowCount())
        grdOutbox->setCurrentIndex(Model->index(row, 0));
}

void FrmOutbox::Refresh() {
    const OutboxRow* sel = Selected();
    // The id is copied out because sel no longer points to a valid row after SetRows. -1 stands
    // for no selection.
    const std::int64_t kept = sel ? sel->MsgID : -1;
    auto rows = ReadOutbox(env_.Gui());
    // Must be worked out before the rows are moved into the model on the next line.
    const int row = RowAfterRefresh(rows, kept);
    Model->SetRows(std::move(rows));
    SelectRow(row);
}

bool FrmOutbox::NoRows() {
    // Also true when there are rows but none is current, with the same message. After a false
    // result Selected() is not null, and the button handlers rely on this when they dereference
    // it.
    if (Model->Rows().empty() || !Selected()) {
        TellEmpty();
        return true;
    }
    return false;
}

void FrmOutbox::btnViewClick() {
    if (NoRows())
        return;
    RunMessageViewer(*Selected());
}

void FrmOutbox::btnResendClick() {
    if (NoRows())
        return;
    // A copy, because the prompt runs an event loop in which a refresh can replace the model's
    // rows.
    const OutboxRow row = *Selected();
    TaskDialog d;
    d.instruction = "Resend selected message from Outbox?";
    d.content = "Select the desired resend option below:";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonOK | kButtonCancel;
    d.radios = {{200, "Resend now"}, {201, "Edit message before sending"}};
    d.defaultRadio = 200;
    const TaskAnswer a = Prompts().Show(d);
    if (a.result != kResultOK)
        return;
    // Editing ends here: the row goes to the compose window as a request, nothing is queued and
    // QueueEvent is not called.
    if (a.radio == 201) {
        env_.OpenCompose(ResendRequest(row));
        return;
    }
    // AlreadyQueued stops with a message. The other two outcomes go on to QueueEvent below, so
    // that the queue picks up the job.
    switch (ResendOutboxRow(env_.Gui(), row)) {
    case ResendOutcome::AlreadyQueued:
        Tell("Message is queued to send", "This message is already in the queue to be sent.");
        return;
    case ResendOutcome::Retried:
        Refresh();  // the failed mark is gone
        break;
    case ResendOutcome::Queued:
        break;
    }
    if (env_.QueueEvent)
        env_.QueueEvent();
}

void FrmOutbox::btnDeleteClick() {
    if (NoRows())
        return;
    const OutboxRow row = *Selected();
    // Tells the user at once, before any question is asked. It relies on the state from the last
    // refresh, so the outcome of DeleteOutboxRow is looked at again further down.
    if (row.Job == PostJobState::Waiting) {
        Tell("Message is queued to send", "This message is in the queue to be sent.");
        return;
    }
    TaskDialog d;
    d.instruction = "Delete selected message from Outbox?";
    d.content = "Are you sure you want to delete this message from the Outbox?";
    d.icon = TaskIcon::Question;
    d.commonButtons = kButtonYes | kButtonNo;
    // Anything other than Yes, such as closing the prompt, keeps the message.
    if (Prompts().Show(d).result != kResultYes)
        return;
    const DeleteOutcome outcome = DeleteOutboxRow(env_.Gui(), row.MsgID);
    // The job may have been queued after the list was last read or while the prompt was open.
    if (outcome == DeleteOutcome::Queued)
        Tell("Message is queued to send", "This message is in the queue to be sent.");
    // The failed job went with the row: the queue view and the scheduler's
    // count of jobs follow (the queue thread rebuilds and wakes the scheduler).
    if (outcome == DeleteOutcome::Deleted && row.Job != PostJobState::None && env_.QueueEvent)
        env_.QueueEvent();
    // Runs for every outcome, so a refused delete also brings the list up to date. Refresh then
    // picks the row to select.
    Refresh();
}

// --- the message viewer ---------------------------------------------------------------

FrmOBMessage::FrmOBMessage(const QString& text, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmOBMessage"));
    setWindowTitle(QStringLiteral("Corvane Pro - Outbox Message"));
    auto* root = new QVBoxLayout(this);
    edtMessage = new QPlainTextEdit(this);
    edtMessage->setObjectName(QStringLiteral("edtMessage"));
    // Read-only still lets the user select and copy text.
    edtMessage->setReadOnly(true);
    edtMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Set as plain text, so markup in the body appears as typed and is not interpreted.
    edtMessage->setPlainText(text);
    root->addWidget(edtMessage, 1);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    root->addWidget(btnClose, 0, Qt::AlignRight);
    resize(560, 420);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

}  // namespace cvp
