#include "core/ui/InterfaceLook.h"
#include "core/base/GuiCommand.h"
#include "core/ui/ControlTrace.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFont>
#include <QStatusBar>
#include <QWidget>

namespace cvp {

bool IsWindowsVistaOrLater() { return true; }
bool IsAeroStyleActive() { return false; }
bool IsWindows7OrLater() { return false; }

void ApplyUIFontToControl(QWidget* control, const QString& fontName, int pointSize) {
    // A control without a font of its own follows its parent's through Qt.
    if (!control || !control->testAttribute(Qt::WA_SetFont)) return;
    QFont f = control->font();
    f.setFamily(fontName);
    f.setPointSize(pointSize);
    control->setFont(f);
}

void ApplyUIFontToChildren(QWidget* control, const QString& fontName, int pointSize) {
    if (!control) return;
    // One control that cannot take the font leaves the others as they are.
    RunGuiCommand(
        "ApplyUIFont",
        [&] {
            ApplyUIFontToControl(control, fontName, pointSize);
            for (QObject* o : control->children())
                if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                    ApplyUIFontToChildren(w, fontName, pointSize);
        },
        {}, QuietReport());
}

void ApplyUIFont(QWidget* form, int scalePPI, const QString& fontName, int pointSize) {
    if (!form || scalePPI > 96) return;
    QFont f = form->font();
    f.setFamily(fontName);
    f.setPointSize(pointSize);
    form->setFont(f);
    for (QObject* o : form->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || qobject_cast<QStatusBar*>(w)) continue;
        ApplyUIFontToChildren(w, fontName, pointSize);
    }
}

QString HintStyleSheet() {
    // The gradient starts a pixel down so that its rows round like the
    // classic hint's (each row start + Ceil((end - start) × k / height)).
    return QStringLiteral(
        "QToolTip { color: black; border: 1px solid rgb(118, 118, 118); border-radius: 3px;"
        " padding: 4px 7px 4px 7px; background-origin: border; background-clip: border;"
        " background: qlineargradient(x1: 0, y1: 0.05, x2: 0, y2: 1.05,"
        " stop: 0 rgb(255, 255, 255), stop: 1 rgb(229, 229, 240)); }");
}

void InstallInterfaceLook(QApplication& app, const QString& fontName, int pointSize) {
    QFont f = QApplication::font();
    f.setFamily(fontName);
    f.setPointSize(pointSize);
    QApplication::setFont(f);
    app.setStyleSheet(app.styleSheet() + HintStyleSheet());
    QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, true);
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, true);
}

void KeepCaptionWhole(QWidget* window) {
    // What a title bar takes beside its caption: the window's icon, its
    // buttons and edges. A window manager's title font is often a size or
    // two larger than the windows' own: the caption gets a quarter more.
    constexpr int kTitleBarExtra = 96;
    QFont title = window->font();
    title.setBold(true);
    const int caption = QFontMetrics(title).horizontalAdvance(window->windowTitle());
    const int width = caption + caption / 4 + kTitleBarExtra;
    // A fixed-size layout sets the window's size from its own hint: a strut
    // widens the hint, where a minimum width would be overwritten.
    auto* box = qobject_cast<QBoxLayout*>(window->layout());
    if (box && (box->direction() == QBoxLayout::TopToBottom || box->direction() == QBoxLayout::BottomToTop)) {
        const QMargins m = box->contentsMargins();
        box->addStrut(width - m.left() - m.right());
    } else {
        window->setMinimumWidth(width);
    }
}

QString ScaleFactorFor(int scaleTo) {
    if (scaleTo <= 0) return {};
    return QString::number(scaleTo / 96.0, 'g', 6);
}

}  // namespace cvp

namespace cvp {
Q_LOGGING_CATEGORY(lcControls, "cvp.controls", QtInfoMsg)
}  // namespace cvp
