#include "shell/ui/FrmSplash.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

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
    qApp->installEventFilter(this);
}

bool FrmSplash::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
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
    StatusPanel->setText(text);
    StatusPanel->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace cvp
