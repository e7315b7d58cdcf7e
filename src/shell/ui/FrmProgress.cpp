/*
 * A modeless progress window and the sink that drives it from long work. Show disables the
 * program's other windows and opens the window, Step stores new texts and percent and now and then
 * lets Flush draw them, and Close enables the windows again and deletes this one. Calls from
 * another thread are passed to the GUI thread through Ui().Call. Cancel just sets a flag, which
 * Step reports to the work by returning false. The owner can take the window down with it, so the
 * sink holds it in a QPointer and tests it before use.
 */
#include "shell/ui/FrmProgress.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "core/base/UiBridge.h"
#include "services/ui/QtUiBridge.h"

namespace cvp {

namespace {
constexpr int kUpdateMs = 50;
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

// A message of 60 characters loses its first 13 and comes back 50 long, while one of exactly 50
// comes back whole.
QString ShortenProgressMessage(const QString& message) {
    if (message.size() <= 50)
        return message;
    return QStringLiteral("...") + message.right(47);
}

FrmProgress::FrmProgress(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FrmProgress"));
    setWindowTitle(QStringLiteral("Corvane Pro"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    setMinimumSize(329, 132);
    auto* outer = new QVBoxLayout(this);

    auto* header = new QWidget;
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    header->setPalette(pal);
    auto* hl = new QHBoxLayout(header);
    auto* image = new QLabel;
    image->setPixmap(style()->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32));
    hl->addWidget(image);
    lblHeader = new QLabel;
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    hl->addWidget(lblHeader, 1);
    outer->addWidget(header);

    lblMessage = new QLabel;
    lblMessage->setMinimumWidth(310);
    outer->addWidget(lblMessage);
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    outer->addWidget(ProgressBar1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnCancel = new QPushButton(tr("&Cancel"));
    // Cancel starts disabled, so Esc and closing do nothing until Show or Reshow allows
    // cancelling.
    btnCancel->setEnabled(false);
    btnCancel->setDefault(true);
    bottom->addWidget(btnCancel);
    outer->addLayout(bottom);
    // The window stays open after a click: the work sees the flag at its next Step and ends by
    // itself. Disabling the button makes a second click or Esc a no-op.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        Cancelled = true;
        btnCancel->setEnabled(false);
    });
}

// Goes through the button's click, so that the handler connected in the constructor stays the one
// place that sets Cancelled. QDialog::reject is not called, as it would hide the window while the
// work runs.
void FrmProgress::reject() {
    if (btnCancel->isEnabled())
        btnCancel->click();
}

void FrmProgress::closeEvent(QCloseEvent* event) {
    // An accepted close event would hide the window before the work has ended.
    event->ignore();
    reject();
}

void FrmProgress::changeEvent(QEvent* event) {
    // Minimising the progress window minimises the whole program.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The minimised state is taken off this window first, so that it is not left minimised by
        // itself when the main window comes back.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        // The main window, also when a dialog owns this window.
        QWidget* top = parentWidget();
        while (top && top->parentWidget())
            top = top->parentWidget();
        if (top)
            top->showMinimized();
    }
    QDialog::changeEvent(event);
}

QtProgressSink::QtProgressSink(std::function<QWidget*()> mainWindow) : mainWindow_(std::move(mainWindow)) {}

// Does nothing when a window is already open or the main window is missing, hidden or minimised.
// The work then runs without a window, and Step returns true for it.
void QtProgressSink::Show(const std::string& header, const std::string& message, bool allowCancel) {
    if (!OnGuiThread()) {
        Ui().Call([&] { Show(header, message, allowCancel); });
        return;
    }
    QWidget* main = mainWindow_ ? mainWindow_() : nullptr;
    if (window_ || !main || !main->isVisible() || main->isMinimized())
        return;
    // The window belongs to the dialog whose work it shows when one is open
    // (a modal dialog would block it and cover it), else to the main window.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner || !owner->isVisible())
        owner = main;
    window_ = new FrmProgress(owner);
    // Close deletes the window itself, so closing must not do it as well.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->Cancelled = false;
    header_ = Q(header);
    message_ = Q(message);
    // A negative percent means that none has been reported, and Flush then leaves the bar alone.
    percent_ = -1;
    window_->lblHeader->setText(header_);
    window_->lblMessage->setText(ShortenProgressMessage(message_));
    window_->btnCancel->setEnabled(allowCancel);
    // Every other window of the program waits while the work runs.
    disabled_.clear();
    // Must be read before the loop below, because disabling a window takes the focus from its
    // widgets.
    focus_ = QApplication::focusWidget();
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window that is already disabled stays off the list, so Close does not enable it by
        // mistake.
        if (w != window_ && w->isEnabled() && w->isVisible()) {
            disabled_.push_back({w, w->focusWidget()});
            w->setEnabled(false);
        }
    }
    // Disabling the owner also disables its children, this window among them. Being a window, it
    // can be enabled while its parent stays disabled.
    window_->setEnabled(true);
    window_->show();
    window_->raise();
    window_->activateWindow();
    dirty_ = false;
    sinceUpdate_.start();
    // Paints the window before the work takes over the thread.
    QApplication::processEvents();
}

// A text of "*" keeps the one shown, and a negative or unchanged percent keeps the bar. With steps
// 10 ms apart, about every fifth call draws and the others just store their values.
bool QtProgressSink::Step(const std::string& header, const std::string& message, int percent) {
    if (!OnGuiThread()) {
        bool r = true;
        Ui().Call([&] { r = Step(header, message, percent); });
        return r;
    }
    if (!window_)
        return true;
    if (header != "*")
        header_ = Q(header), dirty_ = true;
    if (message != "*")
        message_ = Q(message), dirty_ = true;
    if (percent >= 0 && percent != window_->LastPosition)
        percent_ = percent, window_->LastPosition = percent, dirty_ = true;
    if (sinceUpdate_.elapsed() >= kUpdateMs) {
        Flush();
        QApplication::processEvents();
        // Restarted after the events, so that the time they took does not count towards the next
        // 50 ms.
        sinceUpdate_.restart();
    }
    // Tested again because the events handled above can have destroyed the window.
    return !(window_ && window_->Cancelled);
}

void QtProgressSink::Flush() {
    if (!window_ || !dirty_)
        return;
    window_->lblHeader->setText(header_);
    window_->lblMessage->setText(ShortenProgressMessage(message_));
    // QProgressBar ignores a value outside its range, so 120 is drawn as 100 instead of leaving
    // the old position.
    if (percent_ >= 0)
        window_->ProgressBar1->setValue(std::min(percent_, 100));
    dirty_ = false;
}

// Gives the open window new texts, bar and Cancel state at once, without waiting for the 50 ms to
// pass.
void QtProgressSink::Reshow(const std::string& header, const std::string& message, bool allowCancel, int percent) {
    if (!OnGuiThread()) {
        Ui().Call([&] { Reshow(header, message, allowCancel, percent); });
        return;
    }
    if (!window_)
        return;
    header_ = Q(header);
    message_ = Q(message);
    percent_ = percent;
    window_->LastPosition = std::max(percent, 0);
    // Set here because Flush skips a negative percent: -1 puts the bar back to 0.
    window_->ProgressBar1->setValue(std::clamp(percent, 0, 100));
    dirty_ = true;
    Flush();
    // Once the user has cancelled, the button stays disabled whatever allowCancel says.
    window_->btnCancel->setEnabled(allowCancel && !window_->Cancelled);
}

void QtProgressSink::Close() {
    if (!OnGuiThread()) {
        Ui().Call([&] { Close(); });
        return;
    }
    // The windows come back also when the window went with a dialog that
    // owned it and closed meanwhile.
    for (auto& d : disabled_)
        if (d.window)
            d.window->setEnabled(true);
    // Each window's focus goes back where it was, not to its first control.
    for (auto& d : disabled_)
        if (d.focus && d.window && d.focus->window() == d.window && d.focus->isVisible() && d.focus->isEnabled())
            d.focus->setFocus(Qt::OtherFocusReason);
    disabled_.clear();
    // Copied and cleared before events run below, so that a Show started by one of them can store
    // its own focus widget.
    const QPointer<QWidget> focus = focus_;
    focus_ = nullptr;
    if (!window_)
        return;
    window_->hide();
    // Deleting clears the QPointer as well, which lets the next Show open a new window.
    delete window_;
    // The window that had the focus is active again, with its control.
    if (focus && focus->isVisible() && focus->isEnabled()) {
        focus->activateWindow();
        focus->setFocus(Qt::OtherFocusReason);
    }
    QApplication::processEvents();
}

}  // namespace cvp
