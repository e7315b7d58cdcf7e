/*
 * Asks for the text, column and direction of a search in the message list. The constructor presets
 * the controls from the words of the search state, and the three Find methods turn the controls
 * back into the same words. The caller runs the dialog and reads them while it still exists.
 */
#include "messages/ui/MessageFinder.h"

#include <QDialogButtonBox>

#include "messages/ui/MessageDialogs.h"
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cvp {

// The field is taken by reference because an unknown value is corrected in the caller's own
// variable, even if the dialog is cancelled later.
TFrmMessageFinder::TFrmMessageFinder(const std::string& text, std::string& field, const std::string& direction,
                                     QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FrmMessageFinder"));
    setWindowTitle(tr("Find message"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(tr("Search for:"), this));
    edtSearchText = new QLineEdit(QString::fromStdString(text), this);
    edtSearchText->setObjectName(QStringLiteral("edtSearchText"));
    lay->addWidget(edtSearchText);
    auto* options = new QGroupBox(tr(" Search in... "), this);
    options->setObjectName(QStringLiteral("rgrpOptions"));
    auto* ol = new QVBoxLayout(options);
    const char* fields[3] = {"Subject", "Author", "Message-ID"};
    for (int k = 0; k < 3; ++k) {
        rgrpOptions[k] = new QRadioButton(tr(fields[k]), options);
        ol->addWidget(rgrpOptions[k]);
    }
    lay->addWidget(options);
    auto* dir = new QGroupBox(tr(" Direction "), this);
    dir->setObjectName(QStringLiteral("rgrpSearchDir"));
    auto* dl = new QHBoxLayout(dir);
    rgrpSearchDir[0] = new QRadioButton(tr("&Down"), dir);
    rgrpSearchDir[1] = new QRadioButton(tr("&Up"), dir);
    dl->addWidget(rgrpSearchDir[0]);
    dl->addWidget(rgrpSearchDir[1]);
    lay->addWidget(dir);
    lay->addWidget(OkCancelButtons(this));

    // The button is chosen before the correction below; both treat an unknown word as Subject, so
    // button and variable agree.
    int item = field == "AUTHOR" ? 1 : field == "MESSAGEID" ? 2 : 0;
    if (field != "AUTHOR" && field != "MESSAGEID" && field != "SUBJECT")
        field = "SUBJECT";
    rgrpOptions[item]->setChecked(true);
    // A direction other than "UP", the empty one included, selects Down.
    rgrpSearchDir[direction == "UP" ? 1 : 0]->setChecked(true);
    // With the old text selected, typing replaces it at once.
    edtSearchText->selectAll();
}

std::string TFrmMessageFinder::FindText() const { return edtSearchText->text().toUtf8().toStdString(); }

// Subject is the answer when neither of the other two buttons is checked, matching the
// constructor's default.
std::string TFrmMessageFinder::FindField() const {
    return rgrpOptions[1]->isChecked() ? "AUTHOR" : rgrpOptions[2]->isChecked() ? "MESSAGEID" : "SUBJECT";
}

std::string TFrmMessageFinder::FindDirection() const { return rgrpSearchDir[1]->isChecked() ? "UP" : "DOWN"; }

}  // namespace cvp
