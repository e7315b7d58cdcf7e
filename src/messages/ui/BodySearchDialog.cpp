/*
 * Collects the input for a search of stored message texts and hands it to the body search hook.
 * The constructor lays out the fields, loads the scopes and wires the buttons; the accept button
 * goes through StartSearch, so a refused search leaves the dialog open with the reason in
 * lblStatus. TooLongText holds the length rule and is asked on each edit and again at the start.
 * The searching itself happens behind the hook's Start.
 */
#include "messages/ui/BodySearchDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/base/Ascii.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "messages/BodySearchHook.h"
#include "messages/ui/HeaderSearchDialog.h"

namespace cvp {

BodySearchDialog::BodySearchDialog(Env env, QWidget* parent) : QDialog(parent), env_(std::move(env)) {
    setObjectName(QStringLiteral("FrmBodySearch"));
    setWindowTitle(tr("Body Text Search"));
    auto* form = new QFormLayout;
    edText = new QLineEdit(this);
    edText->setObjectName(QStringLiteral("edText"));
    // Alt+S searches: every control has a letter of its own.
    form->addRow(tr("Search &for:"), edText);
    cbScope = new QComboBox(this);
    cbScope->setObjectName(QStringLiteral("cbScope"));
    form->addRow(tr("&Look in:"), cbScope);
    rbFullText = new QRadioButton(tr("Use the database's full-te&xt index"), this);
    rbScan = new QRadioButton(tr("&Read every stored message text"), this);
    rbFullText->setChecked(true);
    form->addRow(QString(), rbFullText);
    form->addRow(QString(), rbScan);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* search = buttons->addButton(tr("&Search"), QDialogButtonBox::AcceptRole);
    search->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addWidget(lblStatus);
    top->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (StartSearch())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // A failure to load the scopes reaches the user either way: as the text FillScopeBox returns,
    // or as the message of a DatabaseError.
    std::string error;
    if (env_.Gui) {
        try {
            error = FillScopeBox(cbScope, env_.Gui(), false);
        } catch (const DatabaseError& e) {
            error = e.what();
        }
    }
    // Without a Gui function, or when loading added no row, the box still needs an entry to
    // choose. The pair 0/0 is what StartSearch reads back as workgroup and newsgroup.
    if (cbScope->count() == 0)
        cbScope->addItem(tr("All workgroups"), QVariantList{0, 0});
    lblStatus->setText(QString::fromStdString(error));
    // A pasted text stays whole in the box; one too long says so at once.
    connect(edText, &QLineEdit::textChanged, this, [this] {
        const QString tooLong = TooLongText();
        if (!tooLong.isEmpty())
            lblStatus->setText(tooLong);
        else if (saidTooLong_)
            lblStatus->clear();
        // Remembers that the status holds the length message, so the next edit clears only that
        // one; a loading error or a refusal from StartSearch stays while the text keeps within the
        // limit.
        saidTooLong_ = !tooLong.isEmpty();
    });
}

// An emoji takes two UTF-16 units in the box but counts once here, and blanks trimmed from the
// ends do not count. A length equal to kMaxBodySearchText passes.
QString BodySearchDialog::TooLongText() const {
    // Characters of the text searched, not UTF-16 units.
    const qsizetype length = QString::fromStdString(Trim(edText->text().toUtf8().toStdString())).toUcs4().size();
    if (length <= kMaxBodySearchText)
        return {};
    return tr("The text is %1 characters long; a body search takes up to %2. Shorten it to search.")
        .arg(length)
        .arg(kMaxBodySearchText);
}

// Every refusal returns before BeginList is called, so the current list is not emptied for a
// search that was turned down.
bool BodySearchDialog::StartSearch() {
    const std::string text = Trim(edText->text().toUtf8().toStdString());
    if (text.empty()) {
        lblStatus->setText(tr("Enter a word or phrase to look for."));
        return false;
    }
    if (const QString tooLong = TooLongText(); !tooLong.isEmpty()) {
        lblStatus->setText(tooLong);
        return false;
    }
    const BodySearchHook hook = GetBodySearchHook();
    if (!hook.Start) {
        lblStatus->setText(tr("The body search is not available."));
        return false;
    }
    if (hook.Active && hook.Active()) {
        lblStatus->setText(tr("A body search is already running; cancel it with Refresh in the message list."));
        return false;
    }
    const QVariantList scope = cbScope->currentData().toList();
    // An entry whose data is not a pair falls back to 0/0, the same scope as "All workgroups".
    const int wg = scope.size() == 2 ? scope[0].toInt() : 0;
    const int ng = scope.size() == 2 ? scope[1].toInt() : 0;
    // Must come before Start: emptying the list afterwards could remove rows that had already
    // arrived.
    if (env_.BeginList)
        env_.BeginList("Body Text Search: " + text);
    hook.Start(text, wg, ng, rbFullText->isChecked());
    return true;
}

}  // namespace cvp
