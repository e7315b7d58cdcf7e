#pragma once
#include <QWidget>

class QLabel;

namespace cvp {

// The start-up window: a picture above a status line that tells how far
// start-up has come.
class FrmSplash : public QWidget {
    Q_OBJECT
public:
    FrmSplash();
    void Splash();
    void SetStatus(const QString& text);
    QLabel* StatusPanel = nullptr;
};

}  // namespace cvp
