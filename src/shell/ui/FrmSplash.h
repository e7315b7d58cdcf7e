#pragma once
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;

namespace cvp {

// The start-up window: a picture above a status line that tells how far
// start-up has come. It hides while a modal window (a question) or another
// dialog (a progress window) is open.
class FrmSplash : public QWidget {
    Q_OBJECT
public:
    FrmSplash();
    void Splash();
    void SetStatus(const QString& text);
    QLabel* StatusPanel = nullptr;

protected:
    // Follows the program's modal windows: the splash stays on top of
    // everything, so a question asked during start-up would sit behind it.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QPointer<QWidget>> questions_;
    bool splashed_ = false;
};

}  // namespace cvp
