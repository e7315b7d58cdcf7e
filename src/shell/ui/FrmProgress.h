#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "core/base/Progress.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvp {

// The one shared progress window of long work on the GUI thread.
class FrmProgress : public QDialog {
    Q_OBJECT
public:
    explicit FrmProgress(QWidget* owner);
    QLabel* lblHeader = nullptr;
    QLabel* lblMessage = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* btnCancel = nullptr;
    bool Cancelled = false;
    int LastPosition = 0;

    // Esc and the close box do what Cancel does, and nothing while Cancel
    // is disabled: the window closes only when the work ends.
    void reject() override;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};

// A message longer than 50 characters shows as "..." and its last 47.
QString ShortenProgressMessage(const QString& message);

// The progress window behind ShowProgress, StepProgress and CloseProgress:
// the window is repainted and events are processed at most every 50 ms, so
// that fast loops are not slowed down by drawing.
class QtProgressSink final : public ProgressSink {
public:
    explicit QtProgressSink(std::function<QWidget*()> mainWindow);
    void Show(const std::string& header, const std::string& message, bool allowCancel) override;
    bool Step(const std::string& header, const std::string& message, int percent) override;
    void Close() override;
    void Reshow(const std::string& header, const std::string& message, bool allowCancel, int percent) override;
    FrmProgress* Window() const { return window_; }

private:
    void Flush();
    std::function<QWidget*()> mainWindow_;
    QPointer<FrmProgress> window_;
    // A window disabled while the work runs and the widget in it that had
    // the focus: disabling takes the focus away, and the window would give
    // it to its first control when it comes back.
    struct Disabled {
        QPointer<QWidget> window, focus;
    };
    std::vector<Disabled> disabled_;
    QPointer<QWidget> focus_;  // the program's focus widget before the work
    QElapsedTimer sinceUpdate_;
    QString header_, message_;
    int percent_ = -1;
    bool dirty_ = false;
};

}  // namespace cvp
