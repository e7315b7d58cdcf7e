#pragma once
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QPushButton;

namespace cvp {

// The start-up window: a picture above a status line that tells how far
// start-up has come. It hides while a modal window (a question) or another
// dialog (a progress window) is open. Long work of the start that may stop
// early shows its Cancel below the line.
class FrmSplash : public QWidget {
    Q_OBJECT
public:
    FrmSplash();
    void Splash();
    void SetStatus(const QString& text);
    // The status of work the user may stop: Cancel shows, and a click on it
    // is taken (other windows get no input meanwhile). False once pressed.
    bool Progress(const QString& text);
    QLabel* StatusPanel = nullptr;
    QPushButton* btnCancel = nullptr;

protected:
    // Follows the program's modal windows: the splash stays on top of
    // everything, so a question asked during start-up would sit behind it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCancel(bool on);
    std::vector<QPointer<QWidget>> questions_;
    bool splashed_ = false;
    bool cancelled_ = false;
    bool takingInput_ = false;  // inside Progress's turn of the event loop
};

}  // namespace cvp
