#pragma once
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace cvp {

class Connection;

// "Body Text Search": a word or phrase searched in the stored texts of one
// subscription, one workgroup or every message, by the engine's full-text
// index or by reading every text. The search runs on the housekeeping
// thread; its rows arrive in the message list.
class BodySearchDialog : public QDialog {
    Q_OBJECT
public:
    struct Env {
        std::function<Connection&()> Gui;
        // Empties the list for the results (before the search starts).
        std::function<void(const std::string& title)> BeginList;
    };
    explicit BodySearchDialog(Env env, QWidget* parent = nullptr);

    // Starts the search of the fields; false (and the reason shown) when it
    // cannot start.
    bool StartSearch();

    QLineEdit* edText = nullptr;
    QComboBox* cbScope = nullptr;
    QRadioButton* rbFullText = nullptr;
    QRadioButton* rbScan = nullptr;
    QLabel* lblStatus = nullptr;

private:
    // Why the text is too long to search ("" when it is not).
    QString TooLongText() const;

    Env env_;
    bool saidTooLong_ = false;  // the status says the text is too long
};

}  // namespace cvp
