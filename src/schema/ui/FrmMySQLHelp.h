#pragma once
#include <QDialog>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cvp {

// Three server memory variables against their recommended minimums.
class TFrmMySQLHelp : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMySQLHelp(QWidget* parent = nullptr);

    std::int64_t KeyBufferSize = 0;
    std::int64_t SortBufferSize = 0;
    std::int64_t MaxAllowedPacket = 0;

    QLineEdit* edtKeyBuffer1;
    QLineEdit* edtKeyBuffer2;
    QLineEdit* edtSortBuffer1;
    QLineEdit* edtSortBuffer2;
    QLineEdit* edtPacket1;
    QLineEdit* edtPacket2;
    QLabel* lblIniPath;
    QPushButton* Button1;

    // Fills the current values (also done when the dialog is shown).
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace cvp
