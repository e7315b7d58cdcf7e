/*
 * Walks a line of text through a spelling dictionary and asks in a modal dialog what to do with an
 * unknown word. DialogLineSpeller drives the loop: it finds the next word to settle, shows
 * FrmSpellCheck for it, and reads Chosen and Replacement() once the dialog has ended. Its ignore
 * and change-all lists outlive a single line, so an answer given on one line also holds for later
 * lines checked by the same object.
 */
#include "posting/ui/FrmSpellCheck.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

FrmSpellCheck::FrmSpellCheck(const std::string& line, const WordSpan& word,
                             const std::vector<std::string>& suggestions, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Spell Check"));
    auto* g = new QGridLayout(this);
    lblContext = new QLabel(this);
    // A line holding something like "<b>" would otherwise be taken for rich text and shown without
    // its tags.
    lblContext->setTextFormat(Qt::PlainText);
    lblContext->setWordWrap(true);
    lblContext->setText(Q(line));
    edtChangeTo = new QLineEdit(this);
    lbSuggestions = new QListWidget(this);
    for (const auto& s : suggestions)
        lbSuggestions->addItem(Q(s));
    // Offset and Length count bytes of the UTF-8 line, so the word is cut out before the
    // conversion to QString.
    const std::string bad = line.substr(word.Offset, word.Length);
    edtChangeTo->setText(suggestions.empty() ? Q(bad) : Q(suggestions.front()));
    if (!suggestions.empty())
        lbSuggestions->setCurrentRow(0);
    // Picking another suggestion overwrites whatever was typed in the field.
    connect(lbSuggestions, &QListWidget::currentTextChanged, edtChangeTo, &QLineEdit::setText);
    g->addWidget(new QLabel(QStringLiteral("Not in dictionary: ") + Q(bad), this), 0, 0, 1, 2);
    g->addWidget(lblContext, 1, 0, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Change to:"), this), 2, 0);
    g->addWidget(edtChangeTo, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Suggestions:"), this), 3, 0);
    g->addWidget(lbSuggestions, 4, 0, 1, 2);
    auto* col = new QVBoxLayout();
    auto button = [&](const char* caption, Action a) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        // Chosen is set before the dialog ends because the caller reads it afterwards. Closing
        // with Escape leaves its initial value, Cancel.
        connect(b, &QPushButton::clicked, this, [this, a] {
            Chosen = a;
            if (a == Cancel)
                reject();
            else
                accept();
        });
        col->addWidget(b);
        return b;
    };
    btnIgnore = button("&Ignore", Ignore);
    btnIgnoreAll = button("I&gnore All", IgnoreAll);
    btnChange = button("&Change", Change);
    btnChangeAll = button("Change A&ll", ChangeAll);
    btnAdd = button("&Add", Add);
    btnCancel = button("Cancel", Cancel);
    btnChange->setDefault(true);
    col->addStretch();
    g->addLayout(col, 0, 2, 5, 1);
    connect(lbSuggestions, &QListWidget::itemDoubleClicked, this, [this] {
        Chosen = Change;
        accept();
    });
}

// May be empty; CheckLine then removes the word from the line.
std::string FrmSpellCheck::Replacement() const { return edtChangeTo->text().toStdString(); }

DialogLineSpeller::DialogLineSpeller(std::unique_ptr<SpellDictionary> dictionary, QWidget* parent)
    : dict_(std::move(dictionary)), parent_(parent) {}

// Returns false only on Cancel. Without a usable dictionary the line passes unchanged.
bool DialogLineSpeller::CheckLine(std::string& line) {
    if (!dict_ || !dict_->Ok())
        return true;
    std::size_t from = 0;
    for (;;) {
        WordSpan next{};
        bool found = false, changed = false;
        // The line is scanned afresh on each pass, since a replacement shifts the offsets of the
        // words behind it.
        for (const WordSpan& w : dict_->Misspelled(line)) {
            const std::string word = line.substr(w.Offset, w.Length);
            if (w.Offset < from || ignored_.count(word))
                continue;
            if (auto it = changeAll_.find(word); it != changeAll_.end()) {
                line.replace(w.Offset, w.Length, it->second);
                // Resumes behind the new text, so a replacement the dictionary doesn't know is not
                // asked about again. A 3-byte word at offset 4 replaced by 5 bytes gives 9.
                from = w.Offset + it->second.size();
                changed = true;
                break;
            }
            next = w;
            found = true;
            break;
        }
        if (changed)
            continue;
        if (!found)
            return true;
        {
            const std::string word = line.substr(next.Offset, next.Length);
            FrmSpellCheck dialog(line, next, dict_->Suggest(word), parent_);
            FrmSpellCheck::Action a;
            if (Answer) {
                a = Answer(dialog);
            } else {
                dialog.exec();
                a = dialog.Chosen;
            }
            switch (a) {
                case FrmSpellCheck::Cancel:
                    // Replacements made earlier in this line stay in it.
                    return false;
                case FrmSpellCheck::Ignore:
                    // Skips this occurrence only; the same word further on is asked about again.
                    from = next.Offset + next.Length;
                    break;
                case FrmSpellCheck::IgnoreAll:
                    // The position stays put: the next scan passes over the word because it is now
                    // in ignored_.
                    ignored_.insert(word);
                    break;
                case FrmSpellCheck::Add:
                    dict_->Add(word);
                    break;
                case FrmSpellCheck::ChangeAll:
                case FrmSpellCheck::Change: {
                    const std::string to = dialog.Replacement();
                    // Keyed by the exact spelling, so the same word in other capitals is still
                    // asked about.
                    if (a == FrmSpellCheck::ChangeAll)
                        changeAll_[word] = to;
                    line.replace(next.Offset, next.Length, to);
                    from = next.Offset + to.size();
                    break;
                }
            }
        }
    }
}

}  // namespace cvp
