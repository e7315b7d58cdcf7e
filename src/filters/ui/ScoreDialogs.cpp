/*
 * Collects score values and manages the scoring shortcuts kept in an ini file. One dialog serves
 * both new and edited shortcuts: its OK handler checks the score and the key and fills in a
 * missing description, and callers then read the finished fields. The manager lists what the file
 * holds, uses the score as the key of a row, and reads the file again after each change. Key
 * combinations are stored as numbers, and HotKeyEdit converts between those and Qt's sequences.
 */
#include "filters/ui/ScoreDialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>

#include "core/base/Prompter.h"
#include "core/ui/DialogButtons.h"
#include "core/ui/InterfaceLook.h"
#include "core/ui/SelectionFillDelegate.h"
#include "core/ui/VirtualKeys.h"
#include "filters/Scores.h"
#include "filters/ui/ListEditorButtons.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Takes the whole int range in place of the spin box's default of 0 to 99. A narrower limit, where
// one applies, is checked by the dialog's OK handler.
QSpinBox* WholeNumberField(QWidget* parent, const char* name) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(INT_MIN, INT_MAX);
    s->setValue(0);
    return s;
}

}  // namespace

HotKeyEdit::HotKeyEdit(QWidget* parent) : QKeySequenceEdit(parent) {
    // One combination: the first one typed ends the recording.
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence& seq) {
        // Cutting the sequence to its first combination changes it again, so this handler runs
        // once more, nested, with a count of one.
        if (seq.count() > 1)
            setKeySequence(QKeySequence(seq[0]));
        if (seq.count() >= 1)
            emit editingFinished();
    });
}

// An empty field gives 0, and SetHotKey empties the field for a code that maps to no key.
int HotKeyEdit::HotKey() const {
    const QKeySequence seq = keySequence();
    return seq.isEmpty() ? 0 : ShortcutToVK(seq[0]);
}

void HotKeyEdit::SetHotKey(int code) {
    const QKeyCombination k = VKToShortcut(code);
    setKeySequence(k.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(k));
}

TFrmSetScoreValue::TFrmSetScoreValue(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmSetScoreValue"));
    setWindowTitle(tr("Set Score Value"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtScoreValue = WholeNumberField(this, "edtScoreValue");
    form->addRow(tr("Score:"), edtScoreValue);
    lay->addLayout(form);
    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Its one field would make it narrower than its caption.
    KeepCaptionWhole(this);
}

TFrmScoreMenuAdd::TFrmScoreMenuAdd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmScoreMenuAdd"));
    setWindowTitle(tr("New Scoring Shortcut"));
    auto* lay = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    edtDescription = new QLineEdit(this);
    edtDescription->setObjectName(QStringLiteral("edtDescription"));
    edtDescription->setMaxLength(50);
    edtScoreValue = WholeNumberField(this, "edtScoreValue");
    edtShortcut = new HotKeyEdit(this);
    edtShortcut->setObjectName(QStringLiteral("edtShortcut"));
    form->addRow(tr("Description:"), edtDescription);
    form->addRow(tr("Score Value:"), edtScoreValue);
    form->addRow(tr("Shortcut:"), edtShortcut);
    lay->addLayout(form);
    lay->addLayout(OkCancelRow(this, this, btnOK, btnCancel));
    // OK goes through the checks instead of straight to accept, so a refused entry leaves the
    // dialog open with the input intact.
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    resize(360, sizeHint().height());
}

// Checks the score first, then the key, and touches the description last, so a refusal changes no
// field. A score of 12,000,000 ends at the first notice and the key is not looked at.
void TFrmScoreMenuAdd::btnOKClick() {
    const std::int64_t score = edtScoreValue->value();
    if (!ShortcutScoreInRange(score)) {
        TaskDialog d;
        d.id = "ScoreOutOfRange";
        d.icon = TaskIcon::Information;
        d.instruction = "Score value out of range";
        d.content = "Score values must be between -10,000,000 and 10,000,000.";
        Prompts().Show(d);
        return;
    }
    // A key that two answer in one place fires neither.
    if (const QKeySequence key = edtShortcut->keySequence(); !key.isEmpty() && KeyTaken) {
        // The score goes along so that the callback can recognise the shortcut's own key and not
        // report it as taken. With no key entered or no callback set, this check is skipped.
        if (const std::string other = KeyTaken(key, score); !other.empty()) {
            TaskDialog d;
            d.id = "ScoreKeyTaken";
            d.icon = TaskIcon::Information;
            d.instruction = "Shortcut already in use";
            d.content = key.toString(QKeySequence::NativeText).toStdString() + " is already the key of " + other +
                        " in the message list. Choose another key, or none.";
            Prompts().Show(d);
            edtShortcut->setFocus();
            return;
        }
    }
    // Callers read the description from the field after the dialog closes, so the finished caption
    // is written back into it. A blank one with a score of 500 becomes "Score 500".
    edtDescription->setText(Q(ShortcutCaption(edtDescription->text().toStdString(), score)));
    accept();
}

TFrmScoreMenus::TFrmScoreMenus(std::filesystem::path iniFile, QWidget* parent)
    : QDialog(parent), ini_(std::move(iniFile)) {
    setObjectName(QStringLiteral("FrmScoreMenus"));
    setWindowTitle(tr("Manage Score Menus"));
    auto* lay = new QHBoxLayout(this);
    tvScoreMenus = new QTreeWidget(this);
    tvScoreMenus->setObjectName(QStringLiteral("tvScoreMenus"));
    tvScoreMenus->setRootIsDecorated(false);
    tvScoreMenus->setColumnCount(3);
    tvScoreMenus->setHeaderLabels({tr("Description"), tr("Score Value"), tr("Shortcut")});
    tvScoreMenus->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lay->addWidget(tvScoreMenus, 1);
    lay->addLayout(EditorButtons(this, Qt::Vertical,
                                 {{&btnEdit, "btnEdit", "&Edit", [this] { btnEditClick(); }},
                                  {&btnDelete, "btnDelete", "&Delete", [this] { btnDeleteClick(); }}},
                                 {{&btnClose, "btnClose", "&Close", {}}}));
    btnEdit->setDefault(true);
    connect(tvScoreMenus, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
    resize(480, 300);
}

void TFrmScoreMenus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ShowEditorOnce(shown_, tvScoreMenus, [this] { LoadScoreMenus(); });
}

// Reads the file afresh and replaces the rows, so item pointers taken before this call are no
// longer valid after it.
void TFrmScoreMenus::LoadScoreMenus() {
    tvScoreMenus->setUpdatesEnabled(false);
    tvScoreMenus->clear();
    for (const ScoreShortcut& s : ScoreShortcuts(ini_).Load()) {
        auto* item = new QTreeWidgetItem(tvScoreMenus);
        item->setText(0, Q(s.Caption));
        item->setText(1, QString::number(s.Score));
        item->setText(2, VKShortcutText(s.Key));
        // The number kept here identifies the shortcut for Replace and Delete, independent of the
        // text shown in the columns.
        item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(s.Score));
    }
    tvScoreMenus->setUpdatesEnabled(true);
    // The buttons depend on the selection and not on the current item, so the first row is
    // explicitly selected as well.
    if (QTreeWidgetItem* first = tvScoreMenus->topLevelItem(0)) {
        tvScoreMenus->setCurrentItem(first);
        first->setSelected(true);
    }
    UpdateButtons();
}

void TFrmScoreMenus::UpdateButtons() {
    const bool on = !tvScoreMenus->selectedItems().isEmpty();
    btnEdit->setEnabled(on);
    btnDelete->setEnabled(on);
}

void TFrmScoreMenus::btnEditClick() {
    const QList<QTreeWidgetItem*> sel = tvScoreMenus->selectedItems();
    if (sel.isEmpty())
        return;
    QTreeWidgetItem* row = sel.first();
    // The score may be changed in the dialog, so the old one is remembered to find the entry:
    // turning 100 into 150 replaces the entry stored under 100.
    const std::int64_t oldScore = row->data(0, Qt::UserRole).toLongLong();
    TFrmScoreMenuAdd d(this);
    d.KeyTaken = KeyTaken;
    d.setWindowTitle(tr("Edit Scoring Shortcut"));
    d.edtDescription->setText(row->text(0));
    d.edtScoreValue->setValue(row->text(1).toInt());
    // The key is recovered from the text in the column, which relies on VKFromShortcutText reading
    // what VKShortcutText wrote.
    d.edtShortcut->SetHotKey(VKFromShortcutText(row->text(2)));
    if (EditorExec(d) != QDialog::Accepted)
        return;
    ScoreShortcut s;
    s.Score = d.edtScoreValue->value();
    s.Caption = d.edtDescription->text().toStdString();
    s.Key = d.edtShortcut->HotKey();
    ScoreShortcuts(ini_).Replace(oldScore, s);
    LoadScoreMenus();
}

void TFrmScoreMenus::btnDeleteClick() {
    const QList<QTreeWidgetItem*> sel = tvScoreMenus->selectedItems();
    if (sel.isEmpty())
        return;
    TaskDialog d;
    d.id = "DeleteScoreShortcut";
    d.icon = TaskIcon::Question;
    d.instruction = "Delete selected score shortcut?";
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return;
    // Deletes by score, and before the reload, which destroys the selected row.
    ScoreShortcuts(ini_).Delete(sel.first()->data(0, Qt::UserRole).toLongLong());
    LoadScoreMenus();
}

// Runs the given exec function, or the modal dialog if there is none, and writes nothing unless it
// is accepted. Errors from saving are not caught here; the scoring menu runs this inside
// RunGuiCommand.
bool NewScoringShortcut(const std::filesystem::path& iniFile, QWidget* parent,
                        const std::function<int(TFrmScoreMenuAdd&)>& exec,
                        std::function<std::string(const QKeySequence&, std::int64_t)> keyTaken) {
    TFrmScoreMenuAdd d(parent);
    d.KeyTaken = std::move(keyTaken);
    if ((exec ? exec(d) : d.exec()) != QDialog::Accepted)
        return false;
    ScoreShortcut s;
    s.Score = d.edtScoreValue->value();
    s.Caption = d.edtDescription->text().toStdString();
    s.Key = d.edtShortcut->HotKey();
    ScoreShortcuts(iniFile).Save(s);
    return true;
}

}  // namespace cvp
