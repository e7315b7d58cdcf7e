#pragma once
#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace cvp {

// "Find message" (`TFrmMessageFinder`): the text, the column and the
// direction of a search in the message list.
class TFrmMessageFinder : public QDialog {
    Q_OBJECT
public:
    // Presets from the search state; an unknown field selects Subject and
    // is set to "SUBJECT".
    TFrmMessageFinder(const std::string& findText, std::string& findField, const std::string& findDirection,
                      QWidget* parent = nullptr);
    QLineEdit* edtSearchText = nullptr;
    QRadioButton* rgrpOptions[3] = {};    // Subject, Author, Message-ID
    QRadioButton* rgrpSearchDir[2] = {};  // Down, Up
    // The state the dialog's choice stands for.
    std::string FindText() const;
    std::string FindField() const;
    std::string FindDirection() const;
};

}  // namespace cvp
