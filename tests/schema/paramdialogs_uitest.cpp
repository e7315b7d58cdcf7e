// The connection parameter dialogs under the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>

#include "core/base/Prompter.h"
#include "schema/ui/FrmGetMSSQLParameters.h"
#include "schema/ui/FrmGetMySQLParam.h"
#include "schema/ui/FrmMySQLHelp.h"
#include "schema/ui/QtParamDialogs.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// Drives the connection dialogs as a user would: SetFields() fills the widgets, a button click
// runs the dialog's checks, then result() tells how it closed and Fields() reads the widgets back.
// Messages go to a ScriptedPrompter where a test expects them, so they can be counted and compared
// instead of waiting for an answer. The last test goes through QtParamDialogs, whose call blocks
// until the modal dialog closes.
TEST(FrmGetMySQLParam, BlankPortAndCatalogGetTheirDefaults) {
    TFrmGetMySQLParam dialog;
    MySqlParamFields in;
    in.host = "db.example";
    in.port = "   ";
    in.login = "me";
    in.password = "";
    in.catalog = " ";
    in.focusPassword = true;
    dialog.SetFields(in);
    dialog.show();
    QApplication::processEvents();
    // For a window, focusWidget() is the child that gets the focus once the window is active, so
    // this holds even if the platform never activates it.
    EXPECT_EQ(dialog.focusWidget(), dialog.edtPassword);
    dialog.edtPassword->setText("secret");
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const MySqlParamFields out = dialog.Fields();
    // Port and catalog held only spaces and were replaced; the other fields come back as given or
    // typed.
    EXPECT_EQ(out.host + "|" + out.port + "|" + out.login + "|" + out.password + "|" + out.catalog,
              "db.example|3306|me|secret|corvane");

    TFrmGetMySQLParam typed;
    typed.edtPort->setText(" 3307 ");
    typed.btnOK->click();
    EXPECT_EQ(typed.Fields().port, " 3307 ");  // typed text is kept as it is
    EXPECT_EQ(typed.edtPassword->echoMode(), QLineEdit::Password);

    TFrmGetMySQLParam cancelled;
    cancelled.btnCancel->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

TEST(FrmGetMSSQLParameters, ChecksCatalogAndImportPath) {
    auto prompter = std::make_shared<ScriptedPrompter>();
    SetPrompter(prompter);
    TFrmGetMSSQLParameters dialog;
    MsSqlParamFields in;
    in.server = "";
    in.catalog = "";
    in.windowsAuthentication = false;
    in.userID = "sa";
    in.provider = 2;
    dialog.SetFields(in);
    EXPECT_TRUE(dialog.edtUserID->isEnabled());
    dialog.show();
    QApplication::processEvents();

    // A blank catalog: told, reset, and the dialog stays open.
    dialog.btnOK->click();
    // One click handles both blanks: the server gets its default without a message, and only the
    // catalog is reported, hence a single prompt.
    EXPECT_EQ(dialog.edtServer->text(), "Localhost");
    EXPECT_EQ(dialog.edtCatalog->text(), "Corvane");
    ASSERT_EQ(prompter->shown.size(), 1u);
    EXPECT_EQ(prompter->shown[0].instruction, "The catalog cannot be blank");
    EXPECT_TRUE(dialog.isVisible());

    // A path that does not exist is refused; an existing folder is taken.
    dialog.edtUNCBatchPath->setText("/no/such/share");
    // This click gets as far as the path check because the previous one put "Corvane" back in the
    // catalog.
    dialog.btnOK->click();
    EXPECT_EQ(prompter->shown.back().instruction, "Invalid network data import path");
    EXPECT_TRUE(dialog.isVisible());
    // The folder is removed with this object, so it has to outlive the OK click that looks for it.
    test::TempDir share;
    dialog.edtUNCBatchPath->setText(QString::fromStdString(share.Path().string()));
    dialog.rbtnWindowsAuthentication->click();
    EXPECT_FALSE(dialog.edtUserID->isEnabled());
    dialog.btnOK->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const MsSqlParamFields out = dialog.Fields();
    EXPECT_EQ(out.uncBatchPath, share.Path().string());
    EXPECT_TRUE(out.windowsAuthentication);
    EXPECT_EQ(out.userID, "sa");  // disabled, not cleared
    EXPECT_EQ(out.provider, 2);

    TFrmGetMSSQLParameters empty;
    // Without SetFields() the dialog accepts its own initial values; an empty import path is
    // allowed.
    empty.btnOK->click();
    EXPECT_EQ(empty.result(), QDialog::Accepted);
    EXPECT_EQ(empty.Fields().uncBatchPath, "");
    // The prompter is global and would otherwise stay in place for later tests.
    SetPrompter(nullptr);
}

TEST(FrmMySQLHelp, ValuesBelowTheirMinimumAreMarked) {
    TFrmMySQLHelp dialog;
    dialog.KeyBufferSize = 18000000;
    dialog.SortBufferSize = 7999999;
    dialog.MaxAllowedPacket = -1;
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.edtKeyBuffer1->text(), "18000000");
    EXPECT_FALSE(dialog.edtKeyBuffer1->property("belowMinimum").toBool());
    EXPECT_TRUE(dialog.edtSortBuffer1->property("belowMinimum").toBool());
    EXPECT_TRUE(dialog.edtPacket1->property("belowMinimum").toBool());
    EXPECT_EQ(dialog.lblIniPath->text(), "To change these settings, edit your MY.INI file and restart MySQL...");
    dialog.Button1->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(QtParamDialogs, ModalDialogReturnsItsFields) {
    QtParamDialogs dialogs;
    // Queued before GetMySQLParam() because that call does not return until the dialog closes; the
    // timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<TFrmGetMySQLParam*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        d->edtLogin->setText("admin");
        d->btnOK->click();
    });
    MySqlParamFields f;
    ASSERT_TRUE(dialogs.GetMySQLParam(f));
    EXPECT_EQ(f.login, "admin");
    EXPECT_EQ(f.host, "Localhost");
}

}  // namespace
}  // namespace cvp
