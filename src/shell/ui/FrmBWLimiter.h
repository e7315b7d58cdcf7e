#pragma once
#include <QDialog>
#include <functional>

class QAction;
class QActionGroup;
class QLabel;
class QMainWindow;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolBar;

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

// The "Bandwidth Meter" toolbar of the main window: the rate label, the
// limiter switch and the limiter button.
class BandwidthMeterBar : public QObject {
    Q_OBJECT
public:
    BandwidthMeterBar(QMainWindow& main, TBWMeters& meters, IniStore* ini);

    QToolBar* tbxToolBWMeter = nullptr;
    QLabel* stBandWidth = nullptr;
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
