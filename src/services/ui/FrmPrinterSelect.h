#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QComboBox;
class QLineEdit;
class QPrinter;

namespace cvp {

// Where a print-out goes: a printer by name (empty: the default) or a PDF
// file, the paper (1 Letter, 5 Legal, 9 A4) and the copies (none below 1).
struct TPrintTarget {
    QString PrinterName;
    QString PdfFile;
    int Paper = 1;
    int Copies = 1;
};

// The cvp.ini access of the dialog: any store with Read(section, key,
// default) and Write(section, key, value).
struct PrintIni {
    std::function<std::string(const std::string&, const std::string&, const std::string&)> Read;
    std::function<void(const std::string&, const std::string&, const std::string&)> Write;
};
template <class Store>
PrintIni PrintIniOf(Store& store) {
    return {[&store](const std::string& s, const std::string& k, const std::string& d) { return store.Read(s, k, d); },
            [&store](const std::string& s, const std::string& k, const std::string& v) { store.Write(s, k, v); }};
}

// `TFrmPrinterSelect` "Corvane Pro - Print": the printer (the installed ones
// and a PDF file), the copies and the paper. It selects the remembered
// printer, else the system's default, else the PDF file; OK remembers the
// printer and the paper in [Settings] only after the printer was changed in
// this run.
class TFrmPrinterSelect : public QDialog {
    Q_OBJECT
public:
    // printers: the installed printers in the system's order; systemDefault:
    // the system's default printer (empty: none).
    TFrmPrinterSelect(PrintIni ini, const QStringList& printers, const QString& systemDefault,
                      QWidget* parent = nullptr);
    // The installed printers of the system.
    explicit TFrmPrinterSelect(PrintIni ini, QWidget* parent = nullptr);

    QComboBox* CmbPrinterList = nullptr;
    QLineEdit* SpinCopies = nullptr;
    QComboBox* cmbPaperSize = nullptr;
    QLineEdit* edtPdfFile = nullptr;

    // The paper's code: 5 Legal, 9 A4, 1 Letter and anything else.
    int SetPaperSize() const;
    TPrintTarget Target() const;
    bool PdfChosen() const;

    // Set when the printer was changed in any showing during this run.
    static bool PrinterChoiceChanged;
    // The remembered printer in force for the run (set by OK after a change).
    static std::optional<std::string> RunDefaultPrinter;

    void SpinCopiesChange();
    void BtnPrintClick();

private:
    PrintIni ini_;
    int pdfIndex_ = 0;
};
using FrmPrinterSelect = TFrmPrinterSelect;

// The print commands' convention: shows the dialog over parent; the chosen
// target, or nothing on Cancel.
std::optional<TPrintTarget> ChoosePrintTarget(PrintIni ini, QWidget* parent);
// Sets the printer, the PDF file (job > 0 numbers further files), the
// paper and the copies of a print-out.
void ApplyPrintTarget(QPrinter& printer, const TPrintTarget& target, int job = 0);

}  // namespace cvp
