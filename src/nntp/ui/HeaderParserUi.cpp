#include "nntp/ui/HeaderParserUi.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <atomic>

#include "core/base/Prompter.h"
#include "core/base/UiBridge.h"
#include "core/db/DataModule.h"
#include "engine/EngineViews.h"
#include "nntp/HeaderParser.h"
#include "shell/ShellServices.h"
#include "shell/StartupServices.h"
#include "shell/ui/FrmMain.h"
#include "shell/ui/ShellRegistry.h"
#include "workgroups/WorkgroupViews.h"

namespace cvp {

namespace {

// The running parser (the thread set owns it; it outlives the window's use).
std::atomic<THeaderParser*> g_parser{nullptr};

// Panel 2 of the main status bar: the parser's picture and caption; a click
// opens its menu.
class ParserPanel : public QLabel {
public:
    explicit ParserPanel(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("HeaderParserPanel"));
        setMinimumWidth(260);
        setToolTip(QStringLiteral("Header processing"));
    }

    static ParserPanel* Instance() { return instance_; }
    static void SetInstance(ParserPanel* p) { instance_ = p; }
    ~ParserPanel() override {
        if (instance_ == this)
            instance_ = nullptr;
    }

    void Show(int kind, const QString& text) {
        static const QStyle::StandardPixmap pictures[] = {
            QStyle::SP_CustomBase,       QStyle::SP_ArrowDown,        QStyle::SP_FileDialogDetailedView,
            QStyle::SP_MediaPlay,        QStyle::SP_FileDialogListView, QStyle::SP_BrowserReload};
        if (kind > 0 && kind < 6) {
            const int h = fontMetrics().height();
            setPixmap(QPixmap());
            icon_ = style()->standardIcon(pictures[kind]).pixmap(h, h);
        } else {
            icon_ = QPixmap();
        }
        setText(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        // The picture before the caption.
        setIndent(icon_.isNull() ? 2 : icon_.width() + 6);
        QLabel::paintEvent(e);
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
    static inline ParserPanel* instance_ = nullptr;
};

}  // namespace

std::unique_ptr<Thread> MakeHeaderParserThread(const ThreadHooks& h) {
    DataModule* dm = ActiveDataModule();
    if (!dm || !dm->HasRole(Role::Parser))
        return std::make_unique<PlaceholderThread>(ThreadKind::HeaderParser, h);
    HeaderParserConfig config;
    config.HeaderPath = CurrentSettings()->HeaderPath;
    config.DataFolder = DataFolder();
    config.ParserDisabled = h.ParserDisabled;
    HeaderParserHooks hooks;
    hooks.UpdateStatusPanel = [](int kind, const std::string& text) {
        Ui().Post([kind, t = QString::fromStdString(text)] {
            if (auto* p = ParserPanel::Instance())
                p->Show(kind, t);
        });
    };
    hooks.LogError = [](const std::string& m, const std::string& s, const std::string& d, const std::string& t) {
        LogError(m, s, d, t);
    };
    hooks.LogEvent = [](const std::string& e, const std::string& d) { LogEvent(e, d); };
    hooks.RefreshSubscription = [](int wg, int ng) { PostUpdateGroups(wg, ng); };
    auto parser = std::make_unique<THeaderParser>(dm->Conn(Role::Parser), *h.control, config, hooks);
    g_parser = parser.get();
    return parser;
}

void RegisterHeaderParserUi(ShellRegistry& registry, StartupServices& services) {
    services.Parser.Status = [] {
        THeaderParser* p = g_parser.load();
        return p ? p->Status.Get() : std::string("Idle");
    };
    registry.AddCommand({QStringLiteral("mnuEnableHeaderProcessing"), [] { ParserPanel::ToggleHeaderProcessing(); },
                         [] { return g_parser.load() != nullptr; }, {}, {}, {}, {}});
    registry.AddStartupHook([](FrmMain& main) {
        auto* panel = new ParserPanel(main.statusBar());
        ParserPanel::SetInstance(panel);
        main.SetStatusPanel(2, panel);
    });
}

}  // namespace cvp
