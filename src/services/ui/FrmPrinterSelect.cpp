/*
 * Lets the user choose a printer or PDF file, paper and copies, and applies that choice to a
 * QPrinter. ChoosePrintTarget runs the dialog, whose constructor preselects the remembered values;
 * BtnPrintClick stores a changed choice and accepts, and Target then reads the widgets.
 * ApplyPrintTarget is called separately, once for each print-out. Two static members carry the
 * printer choice from one showing to the next within a run.
 */
#include "services/ui/FrmPrinterSelect.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <memory>

#include "core/ui/DialogButtons.h"
#include "services/ui/Printers.h"
#include "settings/Settings.h"

namespace cvp {

bool TFrmPrinterSelect::PrinterChoiceChanged = false;
std::optional<std::string> TFrmPrinterSelect::RunDefaultPrinter;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
// Passed as the default to Read, so that an absent key can be told from one stored empty.
constexpr const char* kMissing = "\x01";

// The remembered printer and paper: [Settings] first; the keys of earlier
// versions ([Print] Printer and Paper) only while [Settings] has none.
std::string RememberedPrinter(const PrintIni& ini) {
    // A choice confirmed in this run wins over the settings, even when it is the empty string that
    // stands for the PDF file.
    if (TFrmPrinterSelect::RunDefaultPrinter) return *TFrmPrinterSelect::RunDefaultPrinter;
    const auto settings = CurrentSettings();
    if (settings && !settings->DefaultPrinter.empty()) return settings->DefaultPrinter;
    // An existing but empty [Settings] key does not fall back to [Print]; only an absent one does.
    if (ini.Read && ini.Read("Settings", "DefaultPrinter", kMissing) == kMissing)
        return ini.Read("Print", "Printer", "");
    return {};
}
std::string RememberedPaper(const PrintIni& ini) {
    const auto settings = CurrentSettings();
    // "Letter" serves while no settings are loaded, and is also the default for the [Print] lookup
    // below.
    std::string paper = settings ? settings->DefaultPaperSize : std::string("Letter");
    if (ini.Read && ini.Read("Settings", "DefaultPaperSize", kMissing) == kMissing)
        paper = ini.Read("Print", "Paper", paper);
    return paper;
}
}  // namespace

TFrmPrinterSelect::TFrmPrinterSelect(PrintIni ini, QWidget* parent)
    : TFrmPrinterSelect(std::move(ini), QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName(),
                        parent) {}

TFrmPrinterSelect::TFrmPrinterSelect(PrintIni ini, const QStringList& printers, const QString& systemDefault,
                                     QWidget* parent)
    : QDialog(parent), ini_(std::move(ini)) {
    setObjectName(QStringLiteral("FrmPrinterSelect"));
    setWindowTitle(tr("Corvane Pro - Print"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* form = new QFormLayout(this);
    CmbPrinterList = new QComboBox(this);
    CmbPrinterList->setObjectName(QStringLiteral("CmbPrinterList"));
    CmbPrinterList->setToolTip(tr("List of installed printers"));
    CmbPrinterList->addItems(printers);
    // The PDF entry comes after the printers, so an index into printers is also the index in the
    // combo box. With no printers it is entry 0.
    CmbPrinterList->addItem(tr("PDF file"));
    pdfIndex_ = CmbPrinterList->count() - 1;
    CmbPrinterList->setMinimumWidth(300);
    edtPdfFile = new QLineEdit(this);
    edtPdfFile->setObjectName(QStringLiteral("edtPdfFile"));
    SpinCopies = new QLineEdit(QStringLiteral("1"), this);
    SpinCopies->setObjectName(QStringLiteral("SpinCopies"));
    SpinCopies->setToolTip(tr("Copies to be printed"));
    SpinCopies->setMaxLength(2);
    // Blanks and a minus sign may be typed; SpinCopiesChange then corrects them.
    SpinCopies->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral(" *-?[0-9]* *")), this));
    SpinCopies->setMaximumWidth(50);
    cmbPaperSize = new QComboBox(this);
    cmbPaperSize->setObjectName(QStringLiteral("cmbPaperSize"));
    cmbPaperSize->addItems({QStringLiteral("Letter"), QStringLiteral("Legal"), QStringLiteral("A4")});
    form->addRow(tr("Print to:"), CmbPrinterList);
    form->addRow(tr("PDF file:"), edtPdfFile);
    form->addRow(tr("Copies:"), SpinCopies);
    form->addRow(tr("Paper Size:"), cmbPaperSize);
    QPushButton *ok = nullptr, *cancel = nullptr;
    auto* buttons = OkCancelRow(this, this, ok, cancel);
    form->addRow(buttons);

    // The printer: the remembered one; a removed one or none remembered
    // selects the system's default, else the PDF file (never no printer).
    int index = PrinterIndexIn(printers, Q(RememberedPrinter(ini_)));
    if (index < 0) index = PrinterIndexIn(printers, systemDefault);
    if (index < 0) index = pdfIndex_;
    CmbPrinterList->setCurrentIndex(index);
    const int paper = cmbPaperSize->findText(Q(RememberedPaper(ini_)));
    // An unknown paper name selects Letter, the first entry.
    cmbPaperSize->setCurrentIndex(paper < 0 ? 0 : paper);

    auto pdf = [this] { edtPdfFile->setEnabled(PdfChosen()); };
    // Called once by hand, because the index was set before the signal was connected.
    pdf();
    connect(CmbPrinterList, &QComboBox::currentIndexChanged, this, pdf);
    // activated is emitted only for a choice by the user, so the preselection above does not count
    // as a change.
    connect(CmbPrinterList, &QComboBox::activated, this, [] { PrinterChoiceChanged = true; });
    connect(SpinCopies, &QLineEdit::textEdited, this, [this] { SpinCopiesChange(); });
    connect(ok, &QPushButton::clicked, this, [this] { BtnPrintClick(); });
}

bool TFrmPrinterSelect::PdfChosen() const { return CmbPrinterList->currentIndex() == pdfIndex_; }

// Runs after each edit: "-", "0" and "-5" become "1", while an empty box is left alone so that a
// new number can be typed. setText does not emit textEdited, so the corrections do not call this
// again.
void TFrmPrinterSelect::SpinCopiesChange() {
    const QString t = SpinCopies->text().trimmed();
    if (t != SpinCopies->text()) SpinCopies->setText(t);
    if (!t.isEmpty() && t.toInt() <= 0) SpinCopies->setText(QStringLiteral("1"));
}

void TFrmPrinterSelect::BtnPrintClick() {
    if (PdfChosen() && edtPdfFile->text().trimmed().isEmpty()) {
        const QString file = QFileDialog::getSaveFileName(this, tr("Print to PDF file"), {}, tr("PDF (*.pdf)"));
        // Cancelling the file dialog keeps this dialog open with nothing stored.
        if (file.isEmpty()) return;
        edtPdfFile->setText(file);
    }
    // PrinterChoiceChanged is static and not reset here, so after one change each later OK in the
    // run stores printer and paper again.
    if (PrinterChoiceChanged) {
        // The PDF file is stored as an empty printer name.
        const std::string printer = PdfChosen() ? std::string() : S(CmbPrinterList->currentText());
        RunDefaultPrinter = printer;
        if (ini_.Write) {
            ini_.Write("Settings", "DefaultPrinter", printer);
            ini_.Write("Settings", "DefaultPaperSize", S(cmbPaperSize->currentText()));
        }
    }
    accept();
}

// The cases follow the order in which the constructor adds the papers: Letter 0, Legal 1, A4 2.
// ApplyPrintTarget maps the codes back to page sizes.
int TFrmPrinterSelect::SetPaperSize() const {
    switch (cmbPaperSize->currentIndex()) {
        case 1: return 5;
        case 2: return 9;
        default: return 1;
    }
}

TPrintTarget TFrmPrinterSelect::Target() const {
    TPrintTarget t;
    if (PdfChosen())
        t.PdfFile = edtPdfFile->text().trimmed();
    else
        t.PrinterName = CmbPrinterList->currentText();
    t.Paper = SetPaperSize();
    // An empty box gives 0 here, which ApplyPrintTarget raises to 1.
    t.Copies = std::max(0, SpinCopies->text().trimmed().toInt());
    return t;
}

std::optional<TPrintTarget> ChoosePrintTarget(PrintIni ini, QWidget* parent) {
    auto dialog = std::make_unique<TFrmPrinterSelect>(std::move(ini), parent);
    // The target must be read before the dialog is destroyed on return, as it comes from the
    // widgets.
    if (dialog->exec() != QDialog::Accepted) return std::nullopt;
    return dialog->Target();
}

void ApplyPrintTarget(QPrinter& printer, const TPrintTarget& target, int job) {
    // A PDF file takes precedence over a printer name; with both empty the QPrinter keeps the
    // printer it has.
    if (!target.PdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        QString file = target.PdfFile;
        if (job > 0) {
            const int dot = file.lastIndexOf(QLatin1Char('.'));
            // The number goes before the extension and starts at 2: "out.pdf" stays as it is for
            // job 0 and becomes "out-2.pdf" for job 1. A name without a dot gets it at the end.
            file.insert(dot < 0 ? file.size() : dot, QStringLiteral("-%1").arg(job + 1));
        }
        printer.setOutputFileName(file);
    } else if (!target.PrinterName.isEmpty()) {
        printer.setPrinterName(target.PrinterName);
    }
    printer.setPageSize(QPageSize(target.Paper == 9 ? QPageSize::A4 : target.Paper == 5 ? QPageSize::Legal
                                                                                         : QPageSize::Letter));
    // Keeps the count within 1 to 99 for targets not built by the dialog too.
    printer.setCopyCount(std::clamp(target.Copies, 1, 99));
}

}  // namespace cvp
