// The shared controls: the interface font, the ellipsis edit, the hint look
// and the toolbar editor, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/base/IniFile.h"
#include "core/ui/ElidedLabel.h"
#include "core/ui/EllipseEdit.h"
#include "core/ui/InterfaceLook.h"
#include "core/ui/TdcSplitter.h"
#include "core/ui/ToolbarEditor.h"
#include "core/ui/ToolbarLayout.h"
#include "support/TempDir.h"

namespace cvp {
namespace {

// The folder for screenshots, from the environment; empty when the variable is not set, and the
// tests then save no pictures.
QString Shots() {
    const char* d = std::getenv("CVP_SCREENSHOTS");
    return d ? QString::fromLocal8Bit(d) : QString();
}

// The new font is expected at 96 and 72 pixels per inch, while at 120 the form must keep its
// design font. Each round builds a new form, since ApplyUIFont changes the widgets it is given.
TEST(InterfaceFont, AppliedKeptOrSkippedByScaleAndControl) {
    EXPECT_TRUE(IsWindowsVistaOrLater());
    EXPECT_FALSE(IsAeroStyleActive());
    EXPECT_FALSE(IsWindows7OrLater());
    struct Case {
        int ppi;
        bool applied;
    } cases[] = {{96, true}, {120, false}, {72, true}};
    for (const Case& c : cases) {
        QWidget form;
        QFont design(QStringLiteral("DejaVu Serif"), 8);
        form.setFont(design);
        auto* inherits = new QLabel(QStringLiteral("follows"), &form);
        auto* own = new QLineEdit(&form);
        // This font differs from the form's in weight alone, so the checks can tell a replaced
        // family and size from a replaced style: bold has to survive.
        QFont bold(QStringLiteral("DejaVu Serif"), 8);
        bold.setBold(true);
        own->setFont(bold);
        // A label two levels down shows that the change reaches beyond the form's direct children.
        auto* panel = new QWidget(&form);
        auto* deep = new QLabel(QStringLiteral("deep"), panel);
        deep->setFont(bold);
        auto* status = new QStatusBar(&form);
        auto* inStatus = new QLabel(QStringLiteral("status"), status);
        inStatus->setFont(bold);
        // An explicit font keeps the status bar from inheriting the form's new one. If it changes
        // after all, ApplyUIFont has set it.
        status->setFont(design);
        ApplyUIFont(&form, c.ppi, QStringLiteral("DejaVu Sans"), 9);
        const QString family = c.applied ? QStringLiteral("DejaVu Sans") : QStringLiteral("DejaVu Serif");
        const int size = c.applied ? 9 : 8;
        EXPECT_EQ(form.font().family(), family) << c.ppi;
        EXPECT_EQ(form.font().pointSize(), size) << c.ppi;
        // Qt sets WA_SetFont when a widget is given a font of its own. It must stay clear here, or
        // the label would stop following later changes of the form's font.
        EXPECT_FALSE(inherits->testAttribute(Qt::WA_SetFont));  // untouched, follows the form
        EXPECT_EQ(inherits->font().family(), family);
        EXPECT_EQ(own->font().family(), family);
        EXPECT_EQ(own->font().pointSize(), size);
        EXPECT_TRUE(own->font().bold());  // the style stays
        EXPECT_EQ(deep->font().family(), family);
        EXPECT_TRUE(deep->font().bold());
        // The status bar and what it holds keep their fonts.
        EXPECT_EQ(status->font().family(), QStringLiteral("DejaVu Serif"));
        EXPECT_EQ(inStatus->font().family(), QStringLiteral("DejaVu Serif"));
    }
    // The factor is relative to 96 pixels per inch: 72 / 96 = 0.75 and 120 / 96 = 1.25. Zero gives
    // an empty text instead of a factor of 0.
    EXPECT_EQ(ScaleFactorFor(72), QStringLiteral("0.75"));
    EXPECT_EQ(ScaleFactorFor(120), QStringLiteral("1.25"));
    EXPECT_TRUE(ScaleFactorFor(0).isEmpty());
}

TEST(EllipseEdit, ButtonGlyphEnterAndGeometry) {
    const QImage glyph = TEllipseEdit::EllipsisGlyph().toImage();
    ASSERT_EQ(glyph.size(), QSize(10, 8));
    int black = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            // Three dots of 2 x 2 pixels, in columns 1-2, 4-5 and 7-8 of rows 3 and 4, make the 12
            // counted below. Everything around them must be transparent, so the button's own
            // background shows through.
            const bool dot = (y == 3 || y == 4) && (x == 1 || x == 2 || x == 4 || x == 5 || x == 7 || x == 8);
            EXPECT_EQ(qAlpha(glyph.pixel(x, y)) != 0, dot) << x << "," << y;
            black += dot;
        }
    EXPECT_EQ(black, 12);

    QDialog dialog;
    auto* lay = new QVBoxLayout(&dialog);
    auto* edit = new TEllipseEdit(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    // The Enter check further down needs a default button in the same dialog.
    ok->setDefault(true);
    lay->addWidget(edit);
    lay->addWidget(ok);
    dialog.resize(300, 100);
    dialog.show();
    QApplication::processEvents();
    QToolButton* button = edit->EllipsisButton();
    // Square as the edit grows; the text stops where the button starts.
    for (int h : {24, 40, 60}) {
        edit->setFixedHeight(h);
        // The layout and the resize events have to run first, or the button would still have the
        // geometry of the previous height.
        QApplication::processEvents();
        EXPECT_EQ(button->width(), button->height()) << h;
        // The frame may take up to 6 pixels: at a height of 24 the button is at least 18 high.
        EXPECT_GE(button->height(), h - 6);
        EXPECT_EQ(edit->textMargins().right(), button->width());
        // QRect::right() is left + width - 1, so the last column inside the edit is width() - 1.
        EXPECT_LE(button->geometry().right(), edit->width() - 1);
    }
    // setFixedHeight set both the minimum and the maximum; both are released so that the loop's
    // last height of 60 no longer binds the edit.
    edit->setMinimumHeight(0);
    edit->setMaximumHeight(QWIDGETSIZE_MAX);
    // A child widget without a cursor of its own takes its parent's, which for a line edit is the
    // text beam.
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    // The click's sender is the button.
    QSignalSpy clicks(edit, &TEllipseEdit::OnEllipsisClick);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<QObject*>(), button);
    // Created after the click above, this spy counts just the press that follows. Argument 3 of
    // the signal is the x position, here the 3 of QPoint(3, 4).
    QSignalSpy downs(edit, &TEllipseEdit::OnEllipsisMouseDown);
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 4));
    ASSERT_EQ(downs.count(), 1);
    EXPECT_EQ(downs.at(0).at(3).toInt(), 3);
    // Greyed with the edit.
    dialog.setEnabled(true);
    edit->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    edit->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    // Enter reaches the default button and adds no line.
    QSignalSpy okClicks(ok, &QPushButton::clicked);
    edit->setText(QStringLiteral("/data"));
    edit->setFocus();
    // Return has to pass through the edit to the dialog, which then clicks its default button; an
    // edit that kept the key would leave the count at 0.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(okClicks.count(), 1);
    EXPECT_EQ(edit->text(), QStringLiteral("/data"));
    // The height follows the font.
    QFont big = edit->font();
    big.setPointSize(big.pointSize() * 2);
    const int before = edit->sizeHint().height();
    edit->setFont(big);
    EXPECT_GT(edit->sizeHint().height(), before);
    // The hint is the height of the font plus 8 pixels, so it has to be worked out from the
    // current font and not kept from the first one.
    EXPECT_EQ(edit->sizeHint().height(), QFontMetrics(big).height() + 8);
    if (!Shots().isEmpty()) dialog.grab().save(Shots() + "/ellipsis-edit.png");
}

// A label narrower than its text draws it cut with an ellipsis and keeps
// the whole text; wide enough, the whole text; it can be as narrow as the
// ellipsis after its indent.
TEST(ElidedLabel, TheTextWholeOrEndingInAnEllipsis) {
    ElidedLabel label(QStringLiteral("Processing 123456 of 654321 headers"));
    label.setIndent(18);
    // The width of the bare text; the indent of 18 comes on top, so whole + 18 is the narrowest
    // label that shows it uncut.
    const int whole = label.fontMetrics().horizontalAdvance(label.text());
    label.resize(whole + 18, 20);
    EXPECT_EQ(label.ShownText(), label.text());
    // The label is not shown in this test: ShownText has to follow the size alone. Of this width,
    // whole / 2 - 18 is left for the cut text and its ellipsis together.
    label.resize(whole / 2, 20);
    EXPECT_TRUE(label.ShownText().endsWith(QChar(0x2026))) << label.ShownText().toStdString();
    EXPECT_LE(label.fontMetrics().horizontalAdvance(label.ShownText()), whole / 2 - 18);
    EXPECT_EQ(label.text(), QStringLiteral("Processing 123456 of 654321 headers"));
    // A small minimum is what lets a layout squeeze the label; with the width of the whole text as
    // minimum it would not get narrow enough to be cut.
    EXPECT_EQ(label.minimumSizeHint().width(), 18 + label.fontMetrics().horizontalAdvance(QChar(0x2026)));
    EXPECT_GE(label.sizeHint().width(), whole + 18);
}

TEST(HintLook, GradientRowsAndFrame) {
    QWidget host;
    host.setStyleSheet(HintStyleSheet());
    // A label styled as a hint stands in for the tool tip window.
    QLabel hint(QStringLiteral("A & B\nsecond line"), &host);
    hint.setObjectName(QStringLiteral("hint"));
    // The selector is swapped so that the rules written for QToolTip apply to this label, found by
    // its object name.
    hint.setStyleSheet(HintStyleSheet().replace(QStringLiteral("QToolTip"), QStringLiteral("QLabel#hint")));
    hint.setTextFormat(Qt::PlainText);
    // A height of 20 gives the gradient 20 rows, the divisor in the formula below.
    hint.resize(120, 20);
    host.resize(200, 60);
    host.show();
    QApplication::processEvents();
    const QImage img = hint.grab().toImage();
    ASSERT_EQ(img.height(), 20);
    // Row k: 255 + Ceil((229 - 255) × k / 20), blue 255 + Ceil(-15 k / 20).
    for (int k = 2; k < 18; ++k) {
        // Row 10: 255 + ceil(-13) = 242 for red and green, 255 + ceil(-7.5) = 248 for blue. A
        // difference of 1 is allowed for rounding in the painting. Rows 0, 1, 18 and 19 are left
        // out, as the frame lies at the edge.
        const int r = 255 + static_cast<int>(std::ceil(-26.0 * k / 20)), b = 255 + static_cast<int>(std::ceil(-15.0 * k / 20));
        const QColor c = img.pixelColor(60, k);
        EXPECT_NEAR(c.red(), r, 1) << k;
        EXPECT_NEAR(c.green(), r, 1) << k;
        EXPECT_NEAR(c.blue(), b, 1) << k;
    }
    const QColor row10 = img.pixelColor(60, 10);
    EXPECT_NEAR(row10.red(), 242, 1);
    EXPECT_NEAR(row10.blue(), 248, 1);
    EXPECT_EQ(img.pixelColor(60, 0), QColor(118, 118, 118));
    EXPECT_EQ(img.pixelColor(0, 10), QColor(118, 118, 118));
    if (!Shots().isEmpty()) {
        // Resizing comes after the pixel checks, which depend on the height of 20.
        hint.resize(hint.sizeHint());
        hint.grab().save(Shots() + "/hint.png");
    }
}

// Filled by Record. A Qt message handler is a plain function and cannot capture, so the lines have
// to be kept outside the test.
QStringList traced;
// Keeps the messages of the category cvp.controls; others are dropped while this handler is
// installed.
void Record(QtMsgType, const QMessageLogContext& ctx, const QString& msg) {
    if (QLatin1String(ctx.category) == QLatin1String("cvp.controls")) traced << msg;
}

TEST(ControlTrace, CreationLinesWhenTheCategoryIsOn) {
    traced.clear();
    // The previous handler is kept so that it can be put back below; otherwise later tests would
    // go on writing into traced.
    const QtMessageHandler old = qInstallMessageHandler(Record);
    { TEllipseEdit quiet; }
    EXPECT_TRUE(traced.isEmpty());  // silent unless asked for
    QLoggingCategory::setFilterRules(QStringLiteral("cvp.controls.debug=true"));
    {
        TEllipseEdit edit;
        TdcSplitter split(Qt::Vertical, TdcSplitter::Collapse::Second);
    }
    // The rules and the handler are global to the process, so both are reset before the result is
    // checked.
    QLoggingCategory::setFilterRules(QString());
    qInstallMessageHandler(old);
    // The order is that of construction. The second line spells the name TDCSplitter, unlike the
    // class, and is compared to the letter.
    EXPECT_EQ(traced, (QStringList{QStringLiteral("CVP: Creating TEllipseEdit object..."),
                                   QStringLiteral("CVP: Creating TDCSplitter object...")}));
}

// A toolbar with one item of each kind the editor tells apart: a plain button, a button with a
// menu, a separator, a check box and another widget. Two instances carry the same object names, so
// one can stand for the other after a restart.
struct QueueLikeToolbar {
    QWidget window;
    QToolBar* bar;
    QAction* hold;
    QAction* release;
    QAction* sep;
    QWidgetAction* check;
    QWidgetAction* other;
    QueueLikeToolbar() {
        bar = new QToolBar(&window);
        bar->setObjectName(QStringLiteral("TBXToolbarQueue"));
        bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
        hold = bar->addAction(QStringLiteral("&Hold"));
        hold->setObjectName(QStringLiteral("tbHold"));
        release = bar->addAction(QStringLiteral("&Release"));
        release->setObjectName(QStringLiteral("tbRelease"));
        release->setMenu(new QMenu(&window));
        // This mode splits the button into a part to click and an arrow for the menu; it is the
        // case that gets 20 pixels more width below.
        if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(release))) b->setPopupMode(QToolButton::MenuButtonPopup);
        sep = bar->addSeparator();
        sep->setObjectName(QStringLiteral("tbSep"));
        auto* cb = new QCheckBox(QStringLiteral("&Pause"));
        // The name is given to the check box, not to the action that holds it.
        cb->setObjectName(QStringLiteral("chkPause"));
        check = new QWidgetAction(bar);
        // The action takes ownership of the widget, so the check box needs no parent.
        check->setDefaultWidget(cb);
        bar->addAction(check);
        other = new QWidgetAction(bar);
        // Without a caption or a name this widget gives an empty row that cannot be ticked.
        other->setDefaultWidget(new QLineEdit);
        bar->addAction(other);
        window.show();
        QApplication::processEvents();
    }
    // Null for an action whose widget is not a tool button, such as the check box.
    QToolButton* Button(QAction* a) const { return qobject_cast<QToolButton*>(bar->widgetForAction(a)); }
};

// The editors below are opened one after another on the same toolbar, so each block starts from
// what the one before left: Cancel changes nothing, OK hides two items, the next OK brings the
// check box back, and the last one hides Hold and is saved. Reordering the blocks changes what
// they check.
TEST(ToolbarEditor, RowsOkCancelAndTheLayoutThroughCvpIni) {
    QueueLikeToolbar t;
    {
        TFrmToolbarEditor e(t.bar);
        EXPECT_EQ(e.windowTitle(), QStringLiteral("Toolbar Editor"));
        ASSERT_EQ(e.tvToolbuttons->topLevelItemCount(), 5);
        // The rows drop the accelerator mark; a button with a menu gets a closing angle mark, a
        // separator shows as two dashes, and a check box is named as one.
        const QString rows[] = {QStringLiteral("Hold"), QStringLiteral("Release \u00BB"), QStringLiteral("--"),
                                QStringLiteral("Pause (Checkbox)"), QString()};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(e.tvToolbuttons->topLevelItem(i)->text(0), rows[i]) << i;
        EXPECT_EQ(e.tvToolbuttons->topLevelItem(0)->checkState(0), Qt::Checked);
        EXPECT_FALSE(e.tvToolbuttons->topLevelItem(4)->flags() & Qt::ItemIsUserCheckable);
        if (!Shots().isEmpty()) {
            e.show();
            QApplication::processEvents();
            e.grab().save(Shots() + "/toolbar-editor.png");
        }
        // Cancel after unticking: nothing changes.
        e.tvToolbuttons->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        e.chkShowCaptions->setChecked(true);
        // The ticks live in the editor's own tree and reach the actions on OK, so rejecting must
        // leave both the button and the style as they were.
        e.reject();
        EXPECT_TRUE(t.hold->isVisible());
        EXPECT_EQ(t.bar->toolButtonStyle(), Qt::ToolButtonIconOnly);
    }
    // Doubled marks go as well: the && in the middle vanishes and leaves its two spaces side by
    // side.
    EXPECT_EQ(TFrmToolbarEditor::StripAccelChar(QStringLiteral("&&Save && &Go")), QStringLiteral("Save  Go"));
    {
        // OK: the check box row hides the check box, captions set the widths.
        TFrmToolbarEditor e(t.bar);
        e.tvToolbuttons->topLevelItem(3)->setCheckState(0, Qt::Unchecked);
        e.tvToolbuttons->topLevelItem(2)->setCheckState(0, Qt::Unchecked);
        e.chkShowCaptions->setChecked(true);
        e.edtMinWidth->setValue(40);
        // The handler is called directly, so the dialog need not be shown; it must apply the
        // choices and also close the dialog as accepted.
        e.btnOKClick();
        EXPECT_EQ(e.result(), QDialog::Accepted);
        EXPECT_FALSE(t.check->isVisible());
        EXPECT_FALSE(t.sep->isVisible());
        EXPECT_TRUE(t.other->isVisible());
        EXPECT_EQ(t.bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The width is a minimum: never below what the caption needs.
        EXPECT_EQ(t.Button(t.hold)->minimumWidth(), std::max(40, t.Button(t.hold)->sizeHint().width()));
        // A drop-down combination: +20.
        EXPECT_EQ(t.Button(t.release)->minimumWidth(), std::max(60, t.Button(t.release)->sizeHint().width()));
    }
    {
        // Captions off: every width 0 whatever the box says.
        TFrmToolbarEditor e(t.bar);
        e.tvToolbuttons->topLevelItem(3)->setCheckState(0, Qt::Checked);
        e.chkShowCaptions->setChecked(false);
        e.edtMinWidth->setValue(70);
        e.btnOKClick();
        EXPECT_TRUE(t.check->isVisible());
        // The 40 set in the block before must be taken back, not just left alone; 70 in the box
        // has no effect.
        EXPECT_EQ(t.Button(t.hold)->minimumWidth(), 0);
        EXPECT_EQ(t.Button(t.release)->minimumWidth(), 0);
    }
    // The choice survives a restart through cvp.ini.
    test::TempDir dir;
    const auto ini = dir.Path() / "cvp.ini";
    {
        TFrmToolbarEditor e(t.bar);
        // Unticking Hold gives the saved layout something that differs from a new toolbar, where
        // all items are visible.
        e.tvToolbuttons->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        e.chkShowCaptions->setChecked(true);
        e.edtMinWidth->setValue(33);
        e.btnOKClick();
        // The Tag property carries the minimum width on the toolbar; the same 33 is passed on to
        // be saved.
        t.bar->setProperty("Tag", 33);
        IniFile file(ini);
        SaveToolbarLayout(file, t.bar, 33);
    }
    // A new toolbar in its initial state stands for the program after a restart; all it can know
    // of the choice comes from the file.
    QueueLikeToolbar fresh;
    ApplySavedToolbarLayout(fresh.bar, ini);
    EXPECT_FALSE(fresh.hold->isVisible());
    EXPECT_TRUE(fresh.release->isVisible());
    EXPECT_EQ(fresh.bar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(fresh.bar->property("Tag").toInt(), 33);
    // The drop-down extra is added again on loading: 33 + 20 = 53. The number stored is thus the
    // plain width, without the extra.
    EXPECT_EQ(fresh.Button(fresh.release)->minimumWidth(),
              std::max(53, fresh.Button(fresh.release)->sizeHint().width()));
    // An editor opened on the restored toolbar must start from the restored state, or pressing OK
    // at once would undo the saved choice.
    TFrmToolbarEditor again(fresh.bar);
    EXPECT_EQ(again.edtMinWidth->value(), 33);
    EXPECT_EQ(again.tvToolbuttons->topLevelItem(0)->checkState(0), Qt::Unchecked);
    ApplySavedToolbarLayout(fresh.bar, dir.Path() / "missing.ini");  // nothing happens
}

}  // namespace
}  // namespace cvp
