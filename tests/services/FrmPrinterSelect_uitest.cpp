// The print-target dialog over a given printer list: which printer it
// selects, what OK remembers, the copies box and the paper codes.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPrinter>
#include <cstdlib>
#include <map>

#include "services/ui/FrmPrinterSelect.h"

namespace cvp {
namespace {

struct MapIni {
    std::map<std::string, std::string> values;
    std::string Read(const std::string& s, const std::string& k, const std::string& d) {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? d : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) { values[s + "/" + k] = v; }
};

class PrinterSelect : public ::testing::Test {
protected:
    void SetUp() override {
        TFrmPrinterSelect::PrinterChoiceChanged = false;
        TFrmPrinterSelect::RunDefaultPrinter.reset();
    }
    void TearDown() override { SetUp(); }
    MapIni ini;
};

TEST_F(PrinterSelect, WhichPrinterIsSelected) {
    const QStringList two = {QStringLiteral("Office"), QStringLiteral("Lab")};
    struct Case {
        const char* remembered;  // nullptr: no [Settings] key
        QStringList printers;
        QString systemDefault;
        QString selected;
    } cases[] = {
        {nullptr, two, QStringLiteral("Lab"), QStringLiteral("Lab")},         // first use: the system's default
        {"office", two, QStringLiteral("Lab"), QStringLiteral("Office")},     // remembered, any case
        {"Gone", two, QStringLiteral("Lab"), QStringLiteral("Lab")},          // removed: the system's default
        {"Gone", two, QString(), QStringLiteral("PDF file")},                  // and without one the PDF file
        {nullptr, {}, QString(), QStringLiteral("PDF file")},                  // no printer installed
    };
    for (const Case& c : cases) {
        ini.values.clear();
        if (c.remembered) ini.values["Settings/DefaultPrinter"] = c.remembered;
        TFrmPrinterSelect::RunDefaultPrinter = c.remembered ? std::optional<std::string>(c.remembered) : std::nullopt;
        TFrmPrinterSelect d(PrintIniOf(ini), c.printers, c.systemDefault);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Corvane Pro - Print"));
        EXPECT_GE(d.CmbPrinterList->currentIndex(), 0);
        EXPECT_EQ(d.CmbPrinterList->currentText(), c.selected) << (c.remembered ? c.remembered : "-");
        EXPECT_EQ(d.SpinCopies->text(), QStringLiteral("1"));
        EXPECT_EQ(d.edtPdfFile->isEnabled(), c.selected == QStringLiteral("PDF file"));
    }
}

TEST_F(PrinterSelect, OkRemembersOnlyAfterAPrinterChange) {
    const QStringList printers = {QStringLiteral("Office"), QStringLiteral("Lab")};
    {
        // A4 without touching the printer: printed on A4, nothing stored.
        TFrmPrinterSelect d(PrintIniOf(ini), printers, QStringLiteral("Office"));
        EXPECT_EQ(d.cmbPaperSize->currentText(), QStringLiteral("Letter"));
        d.cmbPaperSize->setCurrentIndex(2);
        d.BtnPrintClick();
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Target().Paper, 9);
        EXPECT_EQ(d.Target().PrinterName, QStringLiteral("Office"));
        EXPECT_TRUE(ini.values.empty());
    }
    {
        // The printer changed: both keys, and the printer for the rest of the run.
        TFrmPrinterSelect d(PrintIniOf(ini), printers, QStringLiteral("Office"));
        d.CmbPrinterList->setCurrentIndex(1);
        emit d.CmbPrinterList->activated(1);
        d.cmbPaperSize->setCurrentIndex(1);
        d.BtnPrintClick();
        EXPECT_EQ(ini.values["Settings/DefaultPrinter"], "Lab");
        EXPECT_EQ(ini.values["Settings/DefaultPaperSize"], "Legal");
    }
    {
        // Later in the run the change flag stays: the paper alone is stored too.
        TFrmPrinterSelect d(PrintIniOf(ini), printers, QStringLiteral("Office"));
        EXPECT_EQ(d.CmbPrinterList->currentText(), QStringLiteral("Lab"));
        d.cmbPaperSize->setCurrentIndex(2);
        d.BtnPrintClick();
        EXPECT_EQ(ini.values["Settings/DefaultPaperSize"], "A4");
    }
    {
        // Cancel stores nothing.
        ini.values.clear();
        TFrmPrinterSelect d(PrintIniOf(ini), printers, QStringLiteral("Office"));
        d.cmbPaperSize->setCurrentIndex(1);
        d.reject();
        EXPECT_TRUE(ini.values.empty());
    }
}

TEST_F(PrinterSelect, EarlierKeysAreReadWhileTheSettingsKeysAreMissing) {
    ini.values["Print/Printer"] = "Lab";
    ini.values["Print/Paper"] = "A4";
    TFrmPrinterSelect d(PrintIniOf(ini), {QStringLiteral("Office"), QStringLiteral("Lab")}, QStringLiteral("Office"));
    EXPECT_EQ(d.CmbPrinterList->currentText(), QStringLiteral("Lab"));
    EXPECT_EQ(d.cmbPaperSize->currentText(), QStringLiteral("A4"));
    ini.values["Settings/DefaultPrinter"] = "";
    ini.values["Settings/DefaultPaperSize"] = "Legal";
    TFrmPrinterSelect e(PrintIniOf(ini), {QStringLiteral("Office"), QStringLiteral("Lab")}, QStringLiteral("Office"));
    EXPECT_EQ(e.CmbPrinterList->currentText(), QStringLiteral("Office"));
}

TEST_F(PrinterSelect, CopiesAndPaperCodes) {
    TFrmPrinterSelect d(PrintIniOf(ini), {}, QString());
    const std::pair<const char*, const char*> copies[] = {{"", ""}, {"0", "1"}, {" 5", "5"}, {"-3", "1"}, {"12", "12"}};
    for (const auto& [typed, shown] : copies) {
        d.SpinCopies->setText(QString::fromLatin1(typed));
        d.SpinCopiesChange();
        EXPECT_EQ(d.SpinCopies->text(), QString::fromLatin1(shown)) << typed;
    }
    EXPECT_EQ(d.SpinCopies->maxLength(), 2);
    d.SpinCopies->clear();
    EXPECT_EQ(d.Target().Copies, 0);  // a blank box prints nothing
    const int codes[] = {1, 5, 9};
    for (int i = 0; i < 3; ++i) {
        d.cmbPaperSize->setCurrentIndex(i);
        EXPECT_EQ(d.SetPaperSize(), codes[i]);
    }
    QPrinter printer;
    TPrintTarget t;
    t.PdfFile = QStringLiteral("/tmp/x.pdf");
    t.Paper = 5;
    t.Copies = 3;
    ApplyPrintTarget(printer, t, 1);
    EXPECT_EQ(printer.outputFileName(), QStringLiteral("/tmp/x-2.pdf"));
    EXPECT_EQ(printer.pageLayout().pageSize().id(), QPageSize::Legal);
    EXPECT_EQ(printer.copyCount(), 3);
    if (const char* shots = std::getenv("CVP_SCREENSHOTS")) {
        TFrmPrinterSelect shown(PrintIniOf(ini), {QStringLiteral("Office"), QStringLiteral("Lab")}, QStringLiteral("Lab"));
        shown.show();
        shown.grab().save(QString::fromLocal8Bit(shots) + "/print-dialog.png");
    }
}

}  // namespace
}  // namespace cvp
