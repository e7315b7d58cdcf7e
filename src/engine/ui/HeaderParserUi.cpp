#include "engine/ui/HeaderParserUi.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "core/ui/ElidedLabel.h"
#include "engine/EngineViews.h"
#include "nntp/HeaderParser.h"
#include "services/CommandNames.h"
#include "services/ShellServices.h"
#include "services/StartupServices.h"
#include "services/WorkgroupViews.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

// The running parser (the thread set owns it; it outlives the window's use).
std::atomic<THeaderParser*> g_parser{nullptr};

// The parser's latest status report, and whether one is on its way to the GUI.
struct PanelReport {
    std::mutex Lock;
    int Kind = 0;
    std::string Text;
    bool Posted = false;
};
PanelReport g_panelReport;

// Panel 2 of the main status bar: the parser's picture and caption; a click
// opens its menu.
class ParserPanel : public ElidedLabel {
public:
    explicit ParserPanel(QWidget* parent) : ElidedLabel(parent) {
        setObjectName(QStringLiteral("HeaderParserPanel"));
        setToolTip(QStringLiteral("Header processing"));
        // The newest panel is the one the parser reports to.
        instance_ = this;
    }

    static ParserPanel* Instance() { return instance_; }
    ~ParserPanel() override {
        if (instance_ == this)
            instance_ = nullptr;
    }

    void Show(int kind, const QString& text) {
        static const QStyle::StandardPixmap pictures[] = {
            QStyle::SP_CustomBase,       QStyle::SP_ArrowDown,        QStyle::SP_FileDialogDetailedView,
            QStyle::SP_MediaPlay,        QStyle::SP_FileDialogListView, QStyle::SP_BrowserReload};
        // The picture is made once per kind and size: the caption changes
        // many times a second during an import, the picture rarely.
        const int h = fontMetrics().height();
        if (kind != iconKind_ || h != iconHeight_) {
            icon_ = kind > 0 && kind < 6 ? style()->standardIcon(pictures[kind]).pixmap(h, h) : QPixmap();
            iconKind_ = kind;
            iconHeight_ = h;
            // The caption after the picture. (Set here, not while painting:
            // setting it asks for another paint.)
            setIndent(icon_.isNull() ? 2 : icon_.width() + 6);
            update();
        }
        setText(text);
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        ElidedLabel::paintEvent(e);
        if (!icon_.isNull()) {
            QPainter p(this);
            p.drawPixmap(2, (height() - icon_.height()) / 2, icon_);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        QMenu menu(this);
        QAction* act = menu.addAction(QStringLiteral("&Enable Header Processing"));
        act->setCheckable(true);
        THeaderParser* parser = g_parser.load();
        act->setEnabled(parser != nullptr);
        act->setChecked(parser && parser->Enabled.load());
        connect(act, &QAction::triggered, this, [] { ToggleHeaderProcessing(); });
        menu.exec(e->globalPosition().toPoint());
    }

public:
    static void ToggleHeaderProcessing() {
        THeaderParser* parser = g_parser.load();
        if (!parser)
            return;
        if (!parser->Enabled) {
            parser->Enabled = true;
            Control().HeaderParserEvent.Set();
            return;
        }
        TaskDialog d;
        d.id = "DisableHeaderProcessing";
        d.title = "Disable Header Processing...";
        d.instruction = "Disable Header Processing...";
        d.content =
            "You can pause header processing and restart it at a later time. Header processing will automatically "
            "be restarted the next time you start the program.";
        d.icon = TaskIcon::Question;
        d.commonButtons = kButtonOK | kButtonCancel;
        d.radios = {{200, "Skip Automation Rule and Grouping Passes"}, {201, "Include Automation Rule and Grouping Passes"}};
        d.defaultRadio = 200;
        const TaskAnswer a = Prompts().Show(d);
        if (a.result != kResultOK)
            return;
        parser->IncludePassesWhileDisabled = a.radio == 201;
        parser->Enabled = false;
        TaskDialog info;
        info.id = "HeaderProcessingDisabled";
        info.instruction = "Header processing disabled";
        info.content =
            "The current header batch is finished first. No new headers are processed until header processing is "
            "enabled again or the program is restarted.";
        info.icon = TaskIcon::Information;
        Prompts().Show(info);
    }

private:
    QPixmap icon_;
    int iconKind_ = 0, iconHeight_ = 0;
    static inline ParserPanel* instance_ = nullptr;
};

}  // namespace

QLabel* NewHeaderParserPanel(QWidget* parent) { return new ParserPanel(parent); }

std::function<void(int, const std::string&)> HeaderParserPanelReporter() {
    // The parser reports every few records: the panel shows the latest
    // report, with at most one of them waiting for the GUI at a time (the
    // GUI is not flooded with captions nobody sees).
    return [](int kind, const std::string& text) {
        {
            std::lock_guard lock(g_panelReport.Lock);
            g_panelReport.Kind = kind;
            g_panelReport.Text = text;
            if (g_panelReport.Posted)
                return;
            g_panelReport.Posted = true;
        }
        Ui().Post([] {
            int k = 0;
            std::string t;
            {
                std::lock_guard lock(g_panelReport.Lock);
                k = g_panelReport.Kind;
                t = g_panelReport.Text;
                g_panelReport.Posted = false;
            }
            if (auto* p = ParserPanel::Instance())
                p->Show(k, QString::fromStdString(t));
        });
    };
}

HeaderParserHooks ProgramParserHooks() {
    HeaderParserHooks hooks;
    hooks.UpdateStatusPanel = HeaderParserPanelReporter();
    hooks.LogError = [](const std::string& m, const std::string& s, const std::string& d, const std::string& t) {
        LogError(m, s, d, t);
    };
    hooks.LogEvent = [](const std::string& e, const std::string& d) { LogEvent(e, d); };
    hooks.RefreshSubscription = [](int wg, int ng) { PostUpdateGroups(wg, ng); };
    hooks.MarkNewData = [](int wg, const std::vector<int>& ids) { PostMarkNewData(wg, ids); };
    return hooks;
}

std::unique_ptr<Thread> MakeHeaderParserThread(const ThreadHooks& h) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::Parser))
        return std::make_unique<PlaceholderThread>(ThreadKind::HeaderParser, h);
    HeaderParserConfig config;
    config.HeaderPath = CurrentSettings()->HeaderPath;
    config.DataFolder = DataFolder();
    config.ParserDisabled = h.ParserDisabled;
    auto parser = std::make_unique<THeaderParser>(dm->Conn(Role::Parser), *h.control, config, ProgramParserHooks());
    g_parser = parser.get();
    return parser;
}

void RegisterHeaderParserUi(ShellRegistry& registry, StartupServices& services) {
    services.Parser.Status = [] {
        THeaderParser* p = g_parser.load();
        return p ? p->Status.Get() : std::string("Idle");
    };
    registry.AddCommand({QString::fromLatin1(cmd::EnableHeaderProcessing),
                         [] { ParserPanel::ToggleHeaderProcessing(); },
                         [] { return g_parser.load() != nullptr; },
                         {},
                         {},
                         {},
                         {}});
    registry.AddStartupHook([](ShellHost& main) {
        auto* panel = new ParserPanel(main.statusBar());
        main.SetStatusPanel(2, panel);
    });
    // Past the point of no return the parser is stopped and freed: nothing
    // may ask the one that is gone (a later window of this process would).
    registry.AddShutdownHook([](ShellHost&) { g_parser = nullptr; });
}

}  // namespace cvp
