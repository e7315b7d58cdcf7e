#pragma once
#include <QDialog>
#include <QLabel>
#include <QToolBar>
#include <functional>

class QAction;
class QActionGroup;
class QMainWindow;
class QPushButton;
class QSpinBox;
class QTimer;

namespace cvp {

class FrmMain;
class IniStore;
class ShellRegistry;
struct TBWMeters;

// "Bandwidth Limiter": the limit for this session or as the saved default.
// The limit itself is TBWMeters::BandwidthLimit, read by the workers.
class FrmBWLimiter : public QDialog {
    Q_OBJECT
public:
    // `saveDefault` stores the limit as the default; it may throw, which
    // leaves the dialog open with the limit already set.
    FrmBWLimiter(TBWMeters& meters, bool displayKBs, std::function<void(int)> saveDefault,
                 QWidget* parent = nullptr);

    QLabel* Label48 = nullptr;
    QSpinBox* edtBWThrottle = nullptr;
    QLabel* lblBWRate = nullptr;
    QLabel* Label50 = nullptr;
    QPushButton *btnSession = nullptr, *btnSaveSetting = nullptr, *btnCancel = nullptr;

    void btnSessionClick();
    void btnSaveSettingClick();

private:
    bool Apply();

    TBWMeters& meters_;
    bool displayKBs_;
    std::function<void(int)> saveDefault_;
};

// The rate text of the meter bar. Its room does not follow the text, so
// that the limiter's buttons beside it keep their places while the text
// changes: it takes what the bar's row leaves, up to what a long rate text
// needs, and in a narrow window gives up room down to the idle "Offline".
// A text longer than the room ends in an ellipsis; its hint then holds it
// whole.
class MeterRateLabel : public QLabel {
    Q_OBJECT
public:
    explicit MeterRateLabel(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text and the hint that goes with it.
    void SetRate(const QString& text);
    // The text as it is painted: whole, or cut with an ellipsis.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FitHint();
};

// The meter bar itself: in a row it shares with another toolbar, it asks
// for room enough for every item, the rate text at its least, so that the
// limiter's buttons stay on the bar where the rate text can narrow instead;
// the other toolbar's own items go into its extension menu first.
class MeterToolBar : public QToolBar {
    Q_OBJECT
public:
    using QToolBar::QToolBar;
    QSize minimumSizeHint() const override;
};

// The "Bandwidth Meter" toolbar of the main window: the rate label, the
// limiter switch and the limiter button.
class BandwidthMeterBar : public QObject {
    Q_OBJECT
public:
    BandwidthMeterBar(QMainWindow& main, TBWMeters& meters, IniStore* ini);

    QToolBar* tbxToolBWMeter = nullptr;
    MeterRateLabel* stBandWidth = nullptr;
    QAction *tbxBWLimitOn = nullptr, *tbxBWLimitOff = nullptr, *tbxBWLimiter = nullptr;

    void tbxBWLimiterClick();
    void tbxBWLimitOnClick();
    void tbxBWLimitOffClick();
    // Refreshes the limiter button's caption from the limit.
    void ShowLimit();
    // Refreshes the rate label from the status text and the caption from
    // the limit; a timer calls it.
    void Refresh();
    static constexpr int kRefreshMs = 500;

    // Rates in kilobytes per second (the setting `DisplayRateAsKBS`).
    std::function<bool()> DisplayKBs;
    // Stores the limit as the saved default (the settings table).
    std::function<void(int)> SaveDefault;

private:
    QMainWindow& main_;
    TBWMeters& meters_;
    IniStore* ini_;
    QTimer* refresh_ = nullptr;
};

// Plugs the bandwidth meter toolbar and its View command into the main
// window, and applies the saved limit and switch before the workers start.
void RegisterBandwidthLimiterUi(ShellRegistry& registry);

}  // namespace cvp
