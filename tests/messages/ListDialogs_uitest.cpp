// The small dialogs of the message list offscreen: the limit dialog's
// focus and bounds, the date range, the Select Like criteria.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <QPrinter>

#include "core/base/Prompter.h"
#include "messages/ui/MessagePrint.h"
#include "support/TempDir.h"
#include "messages/ui/MessageDialogs.h"
#include "messages/ui/MessageSelect.h"
#include "messages/ui/ColumnSortPrompt.h"

namespace cvp {
namespace {

TEST(ListDialogs, LimitDialogFocusesTheChosenNumberWithinItsBounds) {
    struct Case {
        int stored;
        int choice;
        const char* focus;  // object name, "" none of the numbers
    } cases[] = {{0, 0, "edtFirst"}, {1, 1, "edtLast"}, {2, 2, ""}, {3, 3, ""}, {7, 0, "edtFirst"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        FrmMessageLimit d(5000000, "THREAD", "6000000 messages...", c.stored);
        EXPECT_EQ(d.ItemIndex(), c.choice);
        const QWidget* f = d.focusWidget();
        const std::string focused = f && (f == d.edtFirst || f == d.edtLast) ? f->objectName().toStdString() : "";
        EXPECT_EQ(focused, c.focus);
    }
    FrmMessageLimit d(250, "LINES", "x", 3);
    EXPECT_EQ(d.edtFirst->maximum(), 1000000);
    EXPECT_EQ(d.edtFirst->minimum(), 1);
    EXPECT_EQ(d.edtLast->singleStep(), 1000);
    EXPECT_EQ(d.edtLast->value(), 250);
    // A click on "Largest" moves the focus into its number, text selected.
    d.rgrplimit[1]->click();
    EXPECT_EQ(d.focusWidget(), d.edtLast);
    EXPECT_EQ(d.edtLast->findChild<QLineEdit*>()->selectedText(), "250");
    FrmMessageLimit big(5000000, "THREAD", "x", 0);
    EXPECT_EQ(big.edtFirst->value(), 1000000);
}

TEST(ListDialogs, ColumnSortHintShowsItsPictureBetweenTheTextAndTheBox) {
    TFrmColumnSortPrompt d;
    d.show();
    QApplication::processEvents();
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots");
    QDir().mkpath(dir);
    d.grab().save(dir + "/column-sort-hint.png");
    ASSERT_NE(d.imgSort, nullptr);
    const QImage picture = d.imgSort->pixmap().toImage();
    ASSERT_FALSE(picture.isNull());
    // Drawn, not blank: the header and the pointer bring other colours.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 3);
    EXPECT_GT(d.imgSort->geometry().top(), d.findChildren<QLabel*>().at(3)->geometry().bottom());
    EXPECT_LT(d.imgSort->geometry().bottom(), d.chkNoShow->geometry().top());
}

TEST(ListDialogs, DateRangeRefusesAStartAfterTheEnd) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    FrmLoadDateRange d;
    d.show();
    const QString dir = QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots");
    QDir().mkpath(dir);
    d.grab().save(dir + "/load-date-range.png");
    EXPECT_EQ(d.dtpStart->date(), d.dtpEnd->date().addDays(-1));
    EXPECT_FALSE(d.windowFlags() & Qt::WindowCloseButtonHint);
    d.dtpStart->setDate(d.dtpEnd->date().addDays(1));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The start date cannot be after the end date");
    EXPECT_EQ(prompter->shown[0].icon, TaskIcon::Information);
    d.dtpStart->setDate(d.dtpEnd->date());
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    SetPrompter(nullptr);
}

TEST(ListDialogs, SelectLikeEnteringTheLinesBoxChoosesLines) {
    TFrmMessageSelect d("Subject", "Ann", 45000.5, 120, false);
    d.show();
    d.grab().save(QDir::tempPath() + QStringLiteral("/cvp-cmdmisc-shots/select-like.png"));
    EXPECT_EQ(d.Option(), 0);
    d.activateWindow();
    d.edtLines->setFocus();
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(d.edtLines, &in);
    EXPECT_EQ(d.Option(), 3);
    EXPECT_EQ(d.Criteria().Lines, 120);
}

TEST(ListDialogs, PrintedMessageHasDateFromSubjectAboveTheText) {
    PrintedMessage m;
    m.Date = "14/12/2026 10:00:00";
    m.From = "Ann O'Neil <ann@example.com>";
    m.Subject = "Holiday pictures [1/3]";
    for (int k = 0; k < 120; ++k)
        m.Lines.push_back("line " + std::to_string(k) + " of a long text that wraps and grows with its content");
    const std::string pdf = (QDir::tempPath() + "/cvp-cmdmisc-print.pdf").toStdString();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    PrintMessage(m, printer);
    int status = -1;
    const std::string text = test::RunCommand("pdftotext " + pdf + " - 2>/dev/null", &status);
    ASSERT_EQ(status, 0) << "pdftotext (poppler-utils) must be installed";
    std::size_t at = 0;
    for (const std::string& want : {std::string("Date:"), m.Date, std::string("From:"), m.From,
                                    std::string("Subject:"), m.Subject, std::string("line 0 of"),
                                    std::string("line 119 of")}) {
        const std::size_t found = text.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << "\n" << text;
        at = found;
    }
    // The text grows over more than one page.
    EXPECT_NE(test::RunCommand("pdfinfo " + pdf + " 2>/dev/null").find("Pages:"), std::string::npos);
    EXPECT_EQ(test::RunCommand("pdfinfo " + pdf + " 2>/dev/null | grep -c '^Pages: *1$'"), "0\n");
}

}  // namespace
}  // namespace cvp
