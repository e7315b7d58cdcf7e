// The OK and Cancel buttons most dialogs close with, offscreen.
#include <gtest/gtest.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/DialogButtons.h"

namespace cvp {
namespace {

// The usual pair and each way a dialog's pair may differ from it.
TEST(DialogButtons, TheUsualPairAndItsVariants) {
    struct Case {
        const char* name;
        OkCancelOptions options;
        const char* okText;
        const char* cancelName;
        bool okDefault, cancelAutoDefault;
        int cancelResult;  // what Cancel leaves the dialog with
    };
    const Case cases[] = {
        {"usual", {}, "&OK", "btnCancel", true, true, QDialog::Rejected},
        {"plain OK", {.okText = "OK"}, "OK", "btnCancel", true, true, QDialog::Rejected},
        {"own name", {.cancelName = "btnClose"}, "&OK", "btnClose", true, true, QDialog::Rejected},
        {"no default", {.okDefault = false}, "&OK", "btnCancel", false, true, QDialog::Rejected},
        {"Enter on Cancel presses OK",
         {.cancelAutoDefault = false},
         "&OK",
         "btnCancel",
         true,
         false,
         QDialog::Rejected},
        {"own Cancel", {.cancelRejects = false}, "&OK", "btnCancel", true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDialog d;
        auto* lay = new QVBoxLayout(&d);
        QPushButton *ok = nullptr, *cancel = nullptr;
        QHBoxLayout* row = OkCancelRow(&d, &d, ok, cancel, c.options);
        lay->addLayout(row);
        ASSERT_TRUE(ok && cancel);
        EXPECT_EQ(ok->text(), QString::fromLatin1(c.okText));
        EXPECT_EQ(ok->objectName(), QStringLiteral("btnOK"));
        EXPECT_EQ(cancel->text(), QStringLiteral("&Cancel"));
        EXPECT_EQ(cancel->objectName(), QString::fromLatin1(c.cancelName));
        EXPECT_EQ(ok->isDefault(), c.okDefault);
        EXPECT_EQ(cancel->autoDefault(), c.cancelAutoDefault);
        // At the right: a stretch, then OK, then Cancel.
        ASSERT_EQ(row->count(), 3);
        EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr);
        EXPECT_EQ(row->itemAt(1)->widget(), ok);
        EXPECT_EQ(row->itemAt(2)->widget(), cancel);
        // OK does nothing of its own; Cancel rejects unless the dialog takes it.
        d.open();
        d.setResult(-1);
        ok->click();
        EXPECT_TRUE(d.isVisible());
        cancel->click();
        EXPECT_EQ(d.result(), c.cancelResult);
        EXPECT_EQ(d.isVisible(), c.cancelResult == -1);
    }
}

// Made without a parent, the buttons join the dialog where the row is laid
// out, so the focus moves through the dialog as it was built.
TEST(DialogButtons, ButtonsWithoutAParentFollowTheLayoutInTheFocusOrder) {
    QDialog d;
    QPushButton *ok = nullptr, *cancel = nullptr;
    QHBoxLayout* row = OkCancelRow(&d, nullptr, ok, cancel);
    EXPECT_EQ(ok->parent(), nullptr);
    auto* lay = new QVBoxLayout(&d);
    auto* edit = new QLineEdit;
    lay->addWidget(edit);
    lay->addLayout(row);
    EXPECT_EQ(ok->parentWidget(), &d);
    EXPECT_EQ(edit->nextInFocusChain(), ok);
    EXPECT_EQ(ok->nextInFocusChain(), cancel);

    // AddOkCancel puts the pair after what a row holds already.
    QDialog d2;
    auto* row2 = new QHBoxLayout(&d2);
    auto* other = new QPushButton(QStringLiteral("&Test"), &d2);
    row2->addWidget(other);
    AddOkCancel(row2, &d2, &d2, ok, cancel);
    ASSERT_EQ(row2->count(), 3);
    EXPECT_EQ(row2->itemAt(1)->widget(), ok);
    EXPECT_EQ(other->nextInFocusChain(), ok);
}

}  // namespace
}  // namespace cvp
