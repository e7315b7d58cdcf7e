#include "shell/ui/FrmSplash.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace cvp {

namespace {
QPixmap Picture() {
    QPixmap p(299, 119);
    QPainter painter(&p);
    QLinearGradient g(0, 0, 299, 119);
    g.setColorAt(0, QColor(0x1f, 0x3a, 0x68));
    g.setColorAt(1, QColor(0x3f, 0x7c, 0xc0));
    painter.fillRect(p.rect(), g);
    painter.setPen(Qt::white);
    QFont f = painter.font();
    f.setPointSize(18);
    f.setBold(true);
    painter.setFont(f);
    painter.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("Corvane Pro"));
    return p;
}
}  // namespace

FrmSplash::FrmSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmSplash"));
    setFixedSize(299, 136);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* image = new QLabel;
    image->setPixmap(Picture());
    layout->addWidget(image);
    StatusPanel = new QLabel(tr("Connecting to database..."));
    StatusPanel->setFixedHeight(17);
    StatusPanel->setIndent(4);
    layout->addWidget(StatusPanel);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(4, 2, 4, 4);
    buttons->addStretch();
    btnCancel = new QPushButton(tr("&Cancel"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->setVisible(false);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        btnCancel->setEnabled(false);
    });
    qApp->installEventFilter(this);
}

void FrmSplash::ShowCancel(bool on) {
    if (!on)
        cancelled_ = false;  // the next work's Cancel is its own
    if (btnCancel->isHidden() != on)
        return;
    btnCancel->setEnabled(true);
    btnCancel->setHidden(!on);
    setFixedSize(299, on ? 136 + btnCancel->sizeHint().height() + 6 : 136);
}

namespace {
// What a user's hand sends: taken only by the splash while it offers Cancel.
bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd: return true;
        default: return false;
    }
}
}  // namespace

bool FrmSplash::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // The start still holds the views and the connection: only Cancel
    // takes a click (the close box is no input and still comes through).
    if (takingInput_ && IsUserInput(type)) {
        // Input reaches the window first, then its widget.
        auto* w = qobject_cast<QWidget*>(watched);
        const bool ours = w ? w->window() == this : watched == windowHandle();
        if (!ours)
            return true;
    }
    if ((type == QEvent::Show || type == QEvent::Hide) && watched != this && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow()) {
            std::erase_if(questions_, [w](const QPointer<QWidget>& q) { return !q || q == w; });
            // A progress window is no modal question, but long work of the
            // start (an index rebuilt, a wait for the database) shows its
            // Cancel there: it must not sit behind the splash either.
            if (type == QEvent::Show && (w->isModal() || qobject_cast<QDialog*>(w))) {
                questions_.emplace_back(w);
                QWidget::hide();
            } else if (type == QEvent::Hide && questions_.empty() && splashed_ && isHidden()) {
                show();
                raise();
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FrmSplash::Splash() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    splashed_ = true;
    show();
    raise();
    repaint();
    QApplication::processEvents();
}

void FrmSplash::SetStatus(const QString& text) {
    ShowCancel(false);
    StatusPanel->setText(text);
    StatusPanel->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

bool FrmSplash::Progress(const QString& text) {
    ShowCancel(true);
    StatusPanel->setText(text);
    StatusPanel->repaint();
    takingInput_ = true;
    QApplication::processEvents();
    takingInput_ = false;
    return !cancelled_;
}

}  // namespace cvp
