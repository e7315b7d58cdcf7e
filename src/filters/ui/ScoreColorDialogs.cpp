/*
 * Lets the user change the colours that the message list takes from scores and sizes. The score
 * editor fills its list from the ranges held in memory, reads a row's bounds back out of its
 * displayed text, and passes adds, edits and deletes to ScoreRanges. Each of these changes goes
 * through Store, which reloads the ranges and rebuilds the list. The size dialog starts from the
 * current settings snapshot; its caller writes the accepted values to the database in one
 * transaction and publishes a changed copy of the snapshot after the commit. The order matters: a
 * write that throws leaves the published settings as they were.
 */
#include "filters/ui/ScoreColorDialogs.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "appearance/ScoreColors.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/Drawing.h"
#include "core/ui/SelectionFillDelegate.h"
#include "filters/ScoreRanges.h"
#include "filters/ui/ListEditorButtons.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "settings/SettingsLoader.h"

namespace cvp {

namespace {
// The length is passed explicitly, so the text is not cut at an embedded null character.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The answer is dropped, so this suits notices that offer no choice.
void Inform(const char* id, const std::string& instruction, const std::string& content, const char* title = "Corvane Pro") {
    TaskDialog d;
    d.id = id;
    d.title = title;
    d.icon = TaskIcon::Information;
    d.instruction = instruction;
    d.content = content;
    Prompts().Show(d);
}


// The "Color" column: the range's colour in the list's highlight style,
// empty when it is the list background.
class ColourCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The base paint is not called, so this delegate draws no text. The colour travels as text in
    // the item's Qt::UserRole; text that does not parse falls back to clWindow.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto s = CurrentSettings();
        const TColor colour = ResolveColour(ColorFromText(index.data(Qt::UserRole).toString().toStdString()).value_or(clWindow));
        // Both colours go through ResolveColour before the comparison, so two different codes for
        // one shade count as equal and the cell stays empty.
        const TColor background = ResolveColour(s->MsgBackground);
        if (colour == background)
            return;
        // Grows the cell by one pixel at the top and bottom: a cell at y 40 with height 20 is
        // painted from 39 with height 22.
        const QRect r = option.rect.adjusted(0, -1, 0, 1);
        switch (s->ListHighlightStyle) {
            case 1: PaintHighlightGradient(*p, r, colour, background, false); break;
            case 2: PaintGradient(*p, r, colour); break;
            default: p->fillRect(r, ToQColor(colour)); break;
        }
    }
};
}  // namespace

// PickColor is a replaceable member that the click handler looks up at each click, so a function
// assigned after construction takes effect. A nullopt from it leaves the colour alone.
ColorSquare::ColorSquare(QWidget* parent) : QToolButton(parent) {
    setToolTip(tr("Click to edit color"));
    setMinimumSize(40, 22);
    // The colour dialog works with concrete colours, so the current one is resolved before it is
    // shown. What comes back on OK is the concrete shade, even if the square held a symbolic
    // colour before.
    PickColor = [this](TColor current) -> std::optional<TColor> {
        QColorDialog d(ToQColor(ResolveColour(current)), this);
        d.setOption(QColorDialog::DontUseNativeDialog);
        if (d.exec() != QDialog::Accepted)
            return std::nullopt;
        return FromQColor(d.selectedColor());
    };
    connect(this, &QToolButton::clicked, this, [this] {
        if (const auto c = PickColor(color_))
            SetColor(*c);
    });
    // The member already holds clWindow; this call is needed to set the style sheet that shows it.
    SetColor(clWindow);
}

// Keeps the colour exactly as given and resolves it just for display. Color() therefore hands back
// a symbolic value unchanged when the user does not touch the square.
void ColorSquare::SetColor(TColor color) {
    color_ = color;
    setStyleSheet(QStringLiteral("QToolButton { background-color: %1; border: 1px solid gray; }")
                      .arg(ToQColor(ResolveColour(color)).name()));
}

// Holds input fields and nothing else: callers fill them before running the dialog and read them
// after it is accepted. Whether the range collides with another is found out later, when the
// caller stores it.
TFrmScoreColorRange::TFrmScoreColorRange(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmScoreColorRange"));
    setWindowTitle(tr("Score Range"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto spin = [this](const char* name) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        // A QSpinBox stops at 0 and 99 by default, which would clamp negative and larger scores.
        s->setRange(INT_MIN, INT_MAX);
        return s;
    };
    edtLow = spin("edtLow");
    edtHigh = spin("edtHigh");
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setMaxLength(50);
    ColorSquare1 = new ColorSquare(this);
    ColorSquare1->setObjectName(QStringLiteral("ColorSquare"));
    form->addRow(tr("Low:"), edtLow);
    form->addRow(tr("High:"), edtHigh);
    form->addRow(tr("Description:"), edtDescription);
    form->addRow(tr("Color:"), ColorSquare1);
    lay->addLayout(form);
    // OkCancelRow fills in btnOK and btnCancel, which are null until then, so the connect has to
    // come after it.
    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
}

// Builds the window with an empty list; the ranges are read when it is first shown. The connection
// is kept by reference and must outlive the dialog.
TFrmScoreColorEditor::TFrmScoreColorEditor(Connection& gui, QWidget* parent) : QDialog(parent), gui_(gui) {
    setObjectName(QStringLiteral("FrmScoreColorEditor"));
    setWindowTitle(tr("Score Colors Editor"));
    auto* lay = new QHBoxLayout(this);
    tvScoreColors = new QTreeWidget(this);
    tvScoreColors->setObjectName(QStringLiteral("tvScoreColors"));
    tvScoreColors->setRootIsDecorated(false);
    tvScoreColors->setColumnCount(3);
    tvScoreColors->setHeaderLabels({tr("Score Range"), tr("Description"), tr("Color")});
    // A view does not take ownership of its delegate, so the tree is made its parent to have it
    // deleted along with the tree.
    tvScoreColors->setItemDelegateForColumn(2, new ColourCellDelegate(tvScoreColors));
    tvScoreColors->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lay->addWidget(tvScoreColors, 1);
    // Each entry names the member to fill, the object name, the caption and the handler. The
    // context menu below calls the same three methods, so the button and the menu item behave
    // alike.
    lay->addLayout(EditorButtons(this, Qt::Vertical,
                                 {{&btnAdd, "btnAdd", "&Add", [this] { btnAddClick(); }},
                                  {&btnEdit, "btnEdit", "&Edit", [this] { btnEditClick(); }},
                                  {&btnDelete, "btnDelete", "&Delete", [this] { btnDeleteClick(); }}},
                                 {{&btnClose, "btnClose", "&Close", {}}}));
    auto* menu = new QMenu(this);
    mnuAddRange = menu->addAction(tr("&Add Range"));
    mnuEditRange = menu->addAction(tr("&Edit Range"));
    mnuDeleteRange = menu->addAction(tr("&Delete Range"));
    tvScoreColors->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tvScoreColors, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(tvScoreColors->viewport()->mapToGlobal(p)); });
    // The method pointer is copied into each lambda, because the loop's pair is gone by the time
    // an action is triggered.
    for (auto [a, fn] : {std::pair{mnuAddRange, &TFrmScoreColorEditor::btnAddClick},
                         std::pair{mnuEditRange, &TFrmScoreColorEditor::btnEditClick},
                         std::pair{mnuDeleteRange, &TFrmScoreColorEditor::btnDeleteClick}})
        connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
    connect(tvScoreColors, &QTreeWidget::itemDoubleClicked, this, [this] { btnEditClick(); });
    connect(tvScoreColors, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
    resize(520, 320);
}

// The list is filled from here and not from the constructor, so creating the dialog reads no
// ranges.
void TFrmScoreColorEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowEditorOnce(shown_, tvScoreColors, [this] { ShowRanges(); });
}

// Rebuilds the list from the ranges in memory, not from the database, so a stored change shows up
// here once LoadScoreColors has run. The selection goes back to the first row each time.
void TFrmScoreColorEditor::ShowRanges() {
    tvScoreColors->setUpdatesEnabled(false);
    tvScoreColors->clear();
    const auto ranges = ScoreRangeColors();
    // The ranges are held highest RangeLow first; the list ascends.
    for (auto it = ranges->rbegin(); it != ranges->rend(); ++it) {
        auto* item = new QTreeWidgetItem(tvScoreColors);
        // This text is also the row's key: edit and delete parse it back into bounds.
        // ParseScoreRangeText has to understand whatever ScoreRangeText writes.
        item->setText(0, Q(ScoreRangeText(it->RangeLow, it->RangeHigh)));
        item->setText(1, Q(it->Description));
        // Column 2 gets data but no display text; the delegate paints from it and btnEditClick
        // reads it back.
        item->setData(2, Qt::UserRole, Q(ColorToText(it->ScoreColor)));
    }
    tvScoreColors->setUpdatesEnabled(true);
    // With no ranges there is no first item, and UpdateButtons then disables edit and delete.
    if (QTreeWidgetItem* first = tvScoreColors->topLevelItem(0))
        tvScoreColors->setCurrentItem(first);
    UpdateButtons();
}

void TFrmScoreColorEditor::UpdateButtons() {
    const bool on = tvScoreColors->topLevelItemCount() > 0 && tvScoreColors->currentItem();
    for (QPushButton* b : {btnEdit, btnDelete})
        b->setEnabled(on);
    for (QAction* a : {mnuEditRange, mnuDeleteRange})
        a->setEnabled(on);
}

// The change and the reload run as one guarded command, so an exception in fn skips the reload.
// The list is rebuilt either way and after a failure shows the ranges still in memory. A conflict
// is an ordinary return value, not a failure, so the reload follows it too.
void TFrmScoreColorEditor::Store(const std::function<void()>& fn) {
    RunGuiCommand(
        "Store",
        [&] {
            fn();
            LoadScoreColors(gui_);
        },
        {}, PromptReport("Unable to store the score colors", TaskIcon::Error, {}, "ScoreColorsNotStored"));
    ShowRanges();
}

void TFrmScoreColorEditor::btnAddClick() {
    TFrmScoreColorRange d(this);
    if (RangeExec(d) != QDialog::Accepted)
        return;
    const ScoreRangeRow row{d.edtLow->value(), d.edtHigh->value(), d.edtDescription->text().toStdString(),
                            ColorToText(d.ColorSquare1->Color())};
    // The overlap check happens while storing, after the range dialog has closed; on a conflict
    // the user gets a notice and the list is rebuilt.
    Store([&] {
        if (ScoreRanges(gui_).Add(row) == ScoreRangeOutcome::Conflict)
            Inform("ScoreRangeConflict", "Score range conflicts with existing range",
                   "The score color range you are attempting to add overlaps an existing color range.");
    });
}

void TFrmScoreColorEditor::btnEditClick() {
    QTreeWidgetItem* item = tvScoreColors->currentItem();
    if (!item)
        return;
    // The old bounds are kept apart from the new ones because they identify the stored range.
    // Changing 10 to 20 into 15 to 30 calls Edit with 10, 20 and a row holding 15 and 30.
    const auto old = ParseScoreRangeText(item->text(0).toStdString());
    if (!old) {
        Inform("UnreadableRange", "Unable to read range values",
               "Corvane Pro was not able to read the selected range values.");
        return;
    }
    TFrmScoreColorRange d(this);
    d.edtLow->setValue(static_cast<int>(old->first));
    d.edtHigh->setValue(static_cast<int>(old->second));
    d.edtDescription->setText(item->text(1));
    // Colour text that cannot be read starts the dialog at clWindow instead of stopping the edit.
    d.ColorSquare1->SetColor(ColorFromText(item->data(2, Qt::UserRole).toString().toStdString()).value_or(clWindow));
    if (RangeExec(d) != QDialog::Accepted)
        return;
    const ScoreRangeRow row{d.edtLow->value(), d.edtHigh->value(), d.edtDescription->text().toStdString(),
                            ColorToText(d.ColorSquare1->Color())};
    Store([&] {
        if (ScoreRanges(gui_).Edit(old->first, old->second, row) == ScoreRangeOutcome::Conflict)
            Inform("ScoreRangeConflict", "Score range conflicts with existing range",
                   "The score color range you are attempting to update overlaps an existing color range.");
    });
}

void TFrmScoreColorEditor::btnDeleteClick() {
    QTreeWidgetItem* item = tvScoreColors->currentItem();
    if (!item)
        return;
    const auto range = ParseScoreRangeText(item->text(0).toStdString());
    if (!range) {
        Inform("UnreadableRange", "Unable to read range values",
               "Corvane Pro was not able to read the selected range values.");
        return;
    }
    TaskDialog d;
    d.id = "DeleteScoreRange";
    d.icon = TaskIcon::Question;
    d.instruction = "Delete score range?";
    d.content = "Are you sure you want to delete the score range \"" + item->text(0).toStdString() + "\"?";
    d.commonButtons = kButtonYes | kButtonNo;
    // Any answer other than Yes keeps the range.
    if (Prompts().Show(d).result != kResultYes)
        return;
    Store([&] { ScoreRanges(gui_).Delete(range->first, range->second); });
}

TFrmSizeColorEdit::TFrmSizeColorEdit(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSizeColorEdit"));
    setWindowTitle(tr("Size Column Colors"));
    auto* lay = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    const auto s = CurrentSettings();
    const TColor colours[5] = {s->SizeColor0, s->SizeColor1, s->SizeColor2, s->SizeColor3, s->SizeColor4};
    const std::int64_t ranges[4] = {s->SizeRange1, s->SizeRange2, s->SizeRange3, s->SizeRange4};
    // Row 0 has a colour and no threshold, so the threshold arrays run one behind the colours: row
    // 1 pairs edtColor[1] with edtRange[0], which holds SizeRange1, and row 4 pairs edtColor[4]
    // with edtRange[3].
    for (int k = 0; k < 5; ++k) {
        auto* c = new ColorSquare(this);
        c->setObjectName(QStringLiteral("edtColor%1").arg(k));
        // Tab then moves from one threshold to the next; the squares still answer the mouse.
        c->setFocusPolicy(Qt::NoFocus);
        c->SetColor(colours[k]);
        edtColor[static_cast<std::size_t>(k)] = c;
        if (k == 0) {
            grid->addWidget(new QLabel(tr("Base color (0 Bytes)"), this), 0, 0, 1, 2);
        } else {
            // A plain text field, since QSpinBox holds an int and a threshold such as 5000000000
            // would not fit.
            auto* e = new QLineEdit(QString::number(ranges[k - 1]), this);
            e->setObjectName(QStringLiteral("edtRange%1").arg(k));
            edtRange[static_cast<std::size_t>(k - 1)] = e;
            grid->addWidget(e, k, 0);
            grid->addWidget(new QLabel(tr("Bytes"), this), k, 1);
        }
        grid->addWidget(c, k, 2);
    }
    lay->addLayout(grid);
    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
}

// Stops at the first field that does not parse and keeps the dialog open. It trims and parses as
// Ranges does, so text accepted here, such as " 1024 ", reads as the same number there.
void TFrmSizeColorEdit::btnOKClick() {
    for (QLineEdit* e : edtRange)
        if (!Int64FromText(e->text().trimmed().toStdString())) {
            Inform("RangeNotInteger", "Range value is not a valid integer...",
                   "The range values must be a valid 64bit integer. From top to bottom, each range value should be "
                   "greater than the previous value.",
                   "");
            return;
        }
    accept();
}

std::array<std::int64_t, 4> TFrmSizeColorEdit::Ranges() const {
    std::array<std::int64_t, 4> r{};
    // The fallback to 0 comes into play when the fields were not checked by btnOKClick, for
    // instance when an exec function accepts the dialog directly.
    for (std::size_t k = 0; k < 4; ++k)
        r[k] = Int64FromText(edtRange[k]->text().trimmed().toStdString()).value_or(0);
    return r;
}

bool EditSizeColors(Connection& gui, QWidget* parent, const std::function<int(TFrmSizeColorEdit&)>& exec) {
    TFrmSizeColorEdit d(parent);
    if ((exec ? exec(d) : d.exec()) != QDialog::Accepted)
        return false;
    // Works on a copy, because the published snapshot is shared with other readers. It is taken
    // after the dialog closes, so settings published in the meantime are carried over.
    auto next = std::make_shared<Settings>(*CurrentSettings());
    // The order of these pointers has to match the rows of the dialog, since values are copied by
    // index.
    TColor* colours[5] = {&next->SizeColor0, &next->SizeColor1, &next->SizeColor2, &next->SizeColor3, &next->SizeColor4};
    std::int64_t* ranges[4] = {&next->SizeRange1, &next->SizeRange2, &next->SizeRange3, &next->SizeRange4};
    for (std::size_t k = 0; k < 5; ++k)
        *colours[k] = d.edtColor[k]->Color();
    const auto r = d.Ranges();
    for (std::size_t k = 0; k < 4; ++k)
        *ranges[k] = r[k];
    DbSettingsStore store(gui);
    {
        // The scope ends the transaction before the new settings are published; an exception
        // inside it skips the publishing.
        Transaction tx(gui);
        for (const char* name : {"SizeColor0", "SizeColor1", "SizeColor2", "SizeColor3", "SizeColor4", "SizeRange1",
                                 "SizeRange2", "SizeRange3", "SizeRange4"})
            WriteSetting(store, *next, name);
        tx.Commit();
    }
    PublishSettings(next);
    return true;
}

// Publishes the copy just when the write reports Written. With any other outcome the snapshot
// keeps the old choice, so callers should read the setting again instead of assuming the new
// value.
void StoreScoreColorInSubj(Connection& gui, bool inSubject) {
    auto next = std::make_shared<Settings>(*CurrentSettings());
    next->ScoreColorInSubj = inSubject;
    DbSettingsStore store(gui);
    if (WriteSetting(store, *next, "ScoreColorInSubj") == WriteOutcome::Written)
        PublishSettings(next);
}

}  // namespace cvp
