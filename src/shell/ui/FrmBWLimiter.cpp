/*
 * Shows the current transfer rate in a toolbar and lets the user switch the bandwidth limiter and
 * change its limit. BandwidthMeterBar polls on a timer: Refresh passes the status text to
 * MeterRateLabel, which shortens it to fit, and rewrites the limit's caption. The shared state is
 * the TBWMeters object, written by the bar and by the FrmBWLimiter dialog, so a change made
 * elsewhere shows up at the next tick. RegisterBandwidthLimiterUi creates the bar at start-up and
 * gives it its callbacks and commands.
 */
#include "shell/ui/FrmBWLimiter.h"

#include <QAction>
#include <QActionGroup>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "engine/DisplayedRate.h"
#include "engine/EngineViews.h"
#include "services/CommandNames.h"
#include "services/StartupServices.h"
#include "services/ui/ShellRegistry.h"
#include "settings/DbSettingsStore.h"
#include "settings/Settings.h"
#include "shell/BandwidthLimiter.h"
#include "shell/ui/FrmMain.h"

namespace cvp {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The hint of the rate text while it is shown whole.
const char* const kRateHint = "Bandwidth Meter";
// What the rate text asks for, and what it takes at most: a short offline
// text, and one of many connections, hours left and a large queue.
const char* const kRateWanted = "Offline (99 jobs, 1023.9M)";
const char* const kRateMost = "1023.9Kbs on 10 Conn., 10:05 hrs (999 jobs, 1023.9M)";
// What it keeps in a narrow window: the idle state, whole, before the
// ellipsis of a longer text.
QString RateLeast() { return QStringLiteral("Offline") + QChar(0x2026); }
}  // namespace

MeterRateLabel::MeterRateLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    // The label takes spare room in the bar, but only up to the maximum width that FitHint sets.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(tr(kRateHint));
    FitHint();
}

// Measures a fixed sample instead of the current text, so the toolbar does not shift its items
// each time the rate changes. The margin and the frame count once for each side.
QSize MeterRateLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(QString::fromLatin1(kRateWanted)) + 2 * (margin() + frameWidth()),
            QLabel::sizeHint().height()};
}

QSize MeterRateLabel::minimumSizeHint() const {
    // Whole pixels up: the ellipsis is measured apart from the text before
    // it, and the rounded width of both together can fall a pixel short.
    const auto least = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(RateLeast())));
    return {least + 2 * (margin() + frameWidth()), QLabel::sizeHint().height()};
}

// Lets a narrow window shrink the rate text instead of pushing other items off the bar. If the bar
// asks for 500 pixels and the rate label for 180 with a least of 60, the result is 500 - 120 =
// 380, unless QToolBar's own minimum is larger. A vertical bar keeps the standard minimum.
QSize MeterToolBar::minimumSizeHint() const {
    const QSize least = QToolBar::minimumSizeHint();
    if (orientation() != Qt::Horizontal)
        return least;
    // The bar's hint holds every item at the width it asks for; the rate
    // text alone gives up room, down to its least.
    int width = sizeHint().width();
    // Actions with no widget, or with a widget of another kind, fail the cast and keep their full
    // width in the sum.
    for (QAction* a : actions())
        if (const auto* rate = qobject_cast<const MeterRateLabel*>(widgetForAction(a)); rate && a->isVisible())
            width -= rate->sizeHint().width() - rate->minimumSizeHint().width();
    return {std::max(least.width(), width), least.height()};
}

// The widths depend on the font, so this runs at construction and again on each font change.
// updateGeometry makes the layout ask for the size hints again.
void MeterRateLabel::FitHint() {
    setMaximumWidth(fontMetrics().horizontalAdvance(QString::fromLatin1(kRateMost)) + 2 * (margin() + frameWidth()));
    updateGeometry();
}

// Sets the text first, because ShownText measures the label's current text. The tooltip then
// carries the full text when the label had to shorten it, and the general hint otherwise. Equal
// values are not set again, as this runs at every refresh.
void MeterRateLabel::SetRate(const QString& text) {
    if (text != this->text())
        setText(text);
    const QString hint = ShownText() == text ? tr(kRateHint) : text;
    if (toolTip() != hint)
        setToolTip(hint);
}

// elidedText returns the text unchanged when it fits, and SetRate relies on that to tell whether
// anything was cut.
QString MeterRateLabel::ShownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Draws the text itself because QLabel would clip a long plain text without an ellipsis. Painting
// through ShownText keeps the picture and the tooltip's test in agreement.
void MeterRateLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(contentsRect(), int(alignment()), ShownText());
}

void MeterRateLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // The text stays the same, but a new width can change whether it is cut, and with it the
    // tooltip.
    SetRate(text());
}

void MeterRateLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        FitHint();
}

FrmBWLimiter::FrmBWLimiter(TBWMeters& meters, bool displayKBs, std::function<void(int)> saveDefault,
                           QWidget* parent)
    : QDialog(parent), meters_(meters), displayKBs_(displayKBs), saveDefault_(std::move(saveDefault)) {
    setObjectName(QStringLiteral("FrmBWLimiter"));
    setWindowTitle(tr("Bandwidth Limiter"));
    auto* grid = new QGridLayout;
    Label48 = new QLabel(tr("*Limit bandwidth to"), this);
    edtBWThrottle = new QSpinBox(this);
    edtBWThrottle->setObjectName(QStringLiteral("edtBWThrottle"));
    // Negative values can be typed so that the refusal can say why.
    edtBWThrottle->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    edtBWThrottle->setToolTip(tr("Maximum bandwidth Corvane is allowed to use"));
    // The value is set after the range: a spin box starts with 0 to 99 and would cut a larger
    // limit down to 99.
    edtBWThrottle->setValue(ShownLimit(meters_.BandwidthLimit.load(), displayKBs_));
    lblBWRate = new QLabel(Q(LimiterUnitCaption(displayKBs_)), this);
    Label50 = new QLabel(tr("*Note: Bandwidth is divided evenly amongst all active connections"), this);
    grid->addWidget(Label48, 0, 0);
    grid->addWidget(edtBWThrottle, 0, 1);
    grid->addWidget(lblBWRate, 0, 2);
    grid->addWidget(Label50, 1, 0, 1, 3);
    btnSession = new QPushButton(tr("&Apply to Session"), this);
    btnSaveSetting = new QPushButton(tr("&Set as Default"), this);
    btnCancel = new QPushButton(tr("&Cancel"), this);
    // Enter applies the limit to the session only; saving it as the default takes a deliberate
    // choice.
    btnSession->setDefault(true);
    connect(btnSession, &QPushButton::clicked, this, &FrmBWLimiter::btnSessionClick);
    connect(btnSaveSetting, &QPushButton::clicked, this, &FrmBWLimiter::btnSaveSettingClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSession);
    buttons->addWidget(btnSaveSetting);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
}

// Writes the limit to the meters only when LimitFromEntry accepts the entry. A refusal leaves the
// meters as they were, tells the user and returns false, which keeps the dialog open in both click
// handlers.
bool FrmBWLimiter::Apply() {
    const auto limit = LimitFromEntry(edtBWThrottle->value(), displayKBs_);
    if (!limit) {
        TaskDialog d;
        d.id = "Main.NegativeBandwidth";
        d.icon = TaskIcon::Information;
        d.instruction = "Cannot use a negative value";
        d.content = "You cannot set the bandwidth throttle to a value less than zero.";
        // The entry's sign picks the reason: -5 is refused as negative, while a refused value of
        // zero or more is reported as too large.
        if (edtBWThrottle->value() >= 0)
            d.content = "The bandwidth throttle is too large.";
        Prompts().Show(d);
        return false;
    }
    meters_.BandwidthLimit = *limit;
    return true;
}

void FrmBWLimiter::btnSessionClick() {
    if (Apply())
        accept();
}

void FrmBWLimiter::btnSaveSettingClick() {
    if (!Apply())
        return;
    // The limit applies to the session; a failed save (a busy or lost
    // connection) is reported and the dialog stays for another choice.
    const int limit = meters_.BandwidthLimit.load();
    // Without a save callback the dialog closes as after a session change. When the save fails the
    // new limit stays in force, because Apply has already run.
    if (saveDefault_ && !RunGuiCommand("btnSaveSettingClick", [&] { saveDefault_(limit); }))
        return;
    accept();
}

BandwidthMeterBar::BandwidthMeterBar(QMainWindow& main, TBWMeters& meters, IniStore* ini)
    : QObject(&main), main_(main), meters_(meters), ini_(ini) {
    tbxToolBWMeter = new MeterToolBar(tr("Bandwidth Meter"), &main);
    tbxToolBWMeter->setObjectName(QStringLiteral("tbxToolBWMeter"));
    stBandWidth = new MeterRateLabel(tr("Offline"), tbxToolBWMeter);
    stBandWidth->setObjectName(QStringLiteral("stBandWidth"));
    tbxToolBWMeter->addWidget(stBandWidth);
    tbxToolBWMeter->addSeparator();
    // The group is exclusive, so checking On or Off clears the other one.
    auto* group = new QActionGroup(this);
    tbxBWLimitOn = tbxToolBWMeter->addAction(tr("On"));
    tbxBWLimitOn->setObjectName(QStringLiteral("tbxBWLimitOn"));
    tbxBWLimitOff = tbxToolBWMeter->addAction(tr("Off"));
    tbxBWLimitOff->setObjectName(QStringLiteral("tbxBWLimitOff"));
    // The captions alone do not say what they switch.
    tbxBWLimitOn->setToolTip(tr("Bandwidth Limiter on: downloads keep within the limit"));
    tbxBWLimitOff->setToolTip(tr("Bandwidth Limiter off: downloads run at full speed"));
    for (QAction* a : {tbxBWLimitOn, tbxBWLimitOff}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    tbxToolBWMeter->addSeparator();
    tbxBWLimiter = tbxToolBWMeter->addAction(QStringLiteral("Inf"));
    tbxBWLimiter->setObjectName(QStringLiteral("tbxBWLimiter"));
    tbxBWLimiter->setToolTip(tr("Bandwidth Limiter"));
    connect(tbxBWLimitOn, &QAction::triggered, this, &BandwidthMeterBar::tbxBWLimitOnClick);
    connect(tbxBWLimitOff, &QAction::triggered, this, &BandwidthMeterBar::tbxBWLimitOffClick);
    connect(tbxBWLimiter, &QAction::triggered, this, &BandwidthMeterBar::tbxBWLimiterClick);

    // Only a stored "1" switches the limiter on, and so does a missing entry or store; any other
    // value means off.
    const bool on = (ini_ ? ini_->Read("BWLimiter", "Enabled", "1") : std::string("1")) == "1";
    (on ? tbxBWLimitOn : tbxBWLimitOff)->setChecked(true);
    // Set by hand, because setChecked does not emit triggered and so the click handlers did not
    // run.
    meters_.LimiterOn = on;
    // DisplayKBs is still empty here, so the caption starts without the KB/s choice; the startup
    // hook calls ShowLimit again once it has assigned the callback.
    ShowLimit();
    main.addToolBar(Qt::TopToolBarArea, tbxToolBWMeter);
    // The saved limit arrives after the bar is built (the settings load) and
    // the status text changes with every connection: both follow the state.
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &BandwidthMeterBar::Refresh);
    refresh_->start();
}

// An empty status keeps the text last shown instead of blanking the label. The limit is read again
// each time, which is how a value set by the settings load reaches the caption.
void BandwidthMeterBar::Refresh() {
    const std::string status = DisplayedStatusText();
    if (!status.empty())
        stBandWidth->SetRate(Q(status));
    ShowLimit();
}

void BandwidthMeterBar::ShowLimit() {
    const QString caption = Q(LimiterCaption(meters_.BandwidthLimit.load(), DisplayKBs && DisplayKBs()));
    // Comparing first spares the toolbar a needless update at every tick while the limit stays the
    // same.
    if (tbxBWLimiter->text() != caption)
        tbxBWLimiter->setText(caption);
}

void BandwidthMeterBar::tbxBWLimiterClick() {
    FrmBWLimiter dialog(meters_, DisplayKBs && DisplayKBs(), SaveDefault, &main_);
    // After a failed save followed by Cancel the limit has changed although the dialog was not
    // accepted; the next Refresh brings the caption into line.
    if (dialog.exec() == QDialog::Accepted)
        ShowLimit();
}

void BandwidthMeterBar::tbxBWLimitOnClick() {
    // The tray commands call this without a click on the bar, so the mark has to be moved here.
    // setChecked does not emit triggered, so the handler does not call itself.
    tbxBWLimitOn->setChecked(true);
    meters_.LimiterOn = true;
    if (ini_)
        ini_->Write("BWLimiter", "Enabled", "1");
}

void BandwidthMeterBar::tbxBWLimitOffClick() {
    tbxBWLimitOff->setChecked(true);
    // Only the switch changes; BandwidthLimit keeps its value, so switching on again brings the
    // same limit back.
    meters_.LimiterOn = false;
    if (ini_)
        ini_->Write("BWLimiter", "Enabled", "0");
}

void RegisterBandwidthLimiterUi(ShellRegistry& registry) {
    // The commands and hooks below are registered before the bar exists, so they share this one
    // pointer, which the startup hook fills. It is null until then and again once the bar is
    // destroyed with the main window, hence the test in each of them.
    auto bar = std::make_shared<QPointer<BandwidthMeterBar>>();
    registry.AddStartupHook([bar](ShellHost& host) {
        FrmMain& main = static_cast<FrmMain&>(host);
        // The settings loader sets the limit from the saved default.
        TBWMeters& meters = TheBWMeters();
        // The bar makes the main window its parent, which therefore owns it. SaveDefault and
        // DisplayKBs are public members, assigned only after the constructor has returned.
        auto* b = new BandwidthMeterBar(main, meters, main.Ini());
        b->DisplayKBs = [] {
            const auto s = CurrentSettings();
            return s && s->DisplayRateAsKBS;
        };
        b->SaveDefault = [](int limit) {
            // The store is fetched at each save, so the limit goes to the one that is active at
            // that moment.
            auto store = ActiveSettingsStore();
            SaveDefaultLimit(*store, limit);
        };
        b->ShowLimit();
        *bar = b;
    });
    // The caption follows the rate unit chosen in the settings.
    registry.AddSettingsAppliedHook([bar](const Settings& before, const Settings& after) {
        // Only a change of unit needs a new caption at once; a changed limit is picked up by the
        // timer.
        if (*bar && before.DisplayRateAsKBS != after.DisplayRateAsKBS)
            (*bar)->ShowLimit();
    });
    CommandPlugin toggle;
    toggle.Name = QString::fromLatin1(cmd::BandwidthMeter);
    toggle.Handler = [bar] {
        if (*bar)
            (*bar)->tbxToolBWMeter->setVisible(!(*bar)->tbxToolBWMeter->isVisible());
    };
    registry.AddCommand(std::move(toggle));
    // The tray menu's two limiter items.
    for (const bool on : {true, false}) {
        CommandPlugin c;
        c.Name =
            on ? QString::fromLatin1(cmd::EnableBandwidthLimiter) : QString::fromLatin1(cmd::DisableBandwidthLimiter);
        // `on` is copied into each handler, as the loop variable is gone by the time a command
        // runs. Going through the bar's own click handlers keeps the check mark, the meters and
        // the stored switch in step.
        c.Handler = [bar, on] {
            if (*bar)
                on ? (*bar)->tbxBWLimitOnClick() : (*bar)->tbxBWLimitOffClick();
        };
        registry.AddCommand(std::move(c));
    }
}

}  // namespace cvp
