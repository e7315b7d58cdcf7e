#pragma once
// Answers the print-target dialog that a print command shows: the PDF file
// entry with the given file, then OK.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "services/ui/FrmPrinterSelect.h"

namespace cvp::test {

class PrintDialogDriver {
public:
    explicit PrintDialogDriver(const QString& pdf, const QString& paper = QStringLiteral("A4")) {
        QObject::connect(&timer_, &QTimer::timeout, [this, pdf, paper] {
            auto* d = qobject_cast<TFrmPrinterSelect*>(QApplication::activeModalWidget());
            if (!d) return;
            timer_.stop();
            ++shown_;
            d->CmbPrinterList->setCurrentIndex(d->CmbPrinterList->count() - 1);
            d->edtPdfFile->setText(pdf);
            d->cmbPaperSize->setCurrentText(paper);
            d->BtnPrintClick();
        });
        timer_.start(20);
    }
    int Shown() const { return shown_; }

private:
    QTimer timer_;
    int shown_ = 0;
};

}  // namespace cvp::test
