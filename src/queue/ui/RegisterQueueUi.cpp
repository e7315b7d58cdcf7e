#include "queue/ui/RegisterQueueUi.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QStyle>

#include "core/ui/TdcSplitter.h"
#include "queue/QueueFocus.h"
#include "queue/QueueZoom.h"
#include "queue/ui/FrmQueue.h"
#include "queue/ui/FrmSaveFileDirectory.h"
#include "queue/ui/QueueUi.h"
#include "services/CommandNames.h"
#include "services/MessageListProbe.h"
#include "services/ui/SaveFolderPrompt.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"

namespace cvp {

namespace {

MessageListProbe* OpenMessageList(ShellHost* main) {
    return main ? dynamic_cast<MessageListProbe*>(main->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr;
}

// The connections pane's items follow the queue window's (its Stop is this
// window's): brought up to date through the pane's registration.
void UpdateConnectionsPane(ShellHost* main) {
    if (!main)
        return;
    const QString pane = QString::fromLatin1(kConnectionsFormName);
    const ViewPlugin* view = main->Registry().View(pane);
    QWidget* widget = main->ViewWidget(pane);
    if (view && view->UpdateButtons && widget)
        view->UpdateButtons(widget);
}

void AddQueueCommand(ShellRegistry& registry, const char* name, void (FrmQueue::*handler)(),
                     std::function<bool()> enabled = {}) {
    CommandPlugin c;
    c.Name = QString::fromLatin1(name);
    c.Handler = [handler] {
        if (FrmQueue* q = FrmQueue::Instance())
            (q->*handler)();
    };
    c.Enabled = enabled ? std::move(enabled) : [] { return FrmQueue::Instance() != nullptr; };
    registry.AddCommand(std::move(c));
}

}  // namespace

namespace {

// The main window's navigator and connections panes, for the queue's zoom.
class MainWindowZoom final : public ZoomSplitters {
public:
    explicit MainWindowZoom(ShellHost& main) : main_(&main) {}
    int TopPanelHeight() override {
        QWidget* top = Queue() ? Queue()->widget(0) : nullptr;
        return top ? top->height() : 0;
    }
    void SetNavigatorMinimized(bool minimized) override {
        if (main_ && main_->NavigatorSplitter())
            main_->NavigatorSplitter()->SetMinimized(minimized);
    }
    bool ConnectionsMinimized() override { return Queue() && Queue()->Minimized(); }
    void SetConnectionsMinimized(bool minimized) override {
        if (Queue())
            Queue()->SetMinimized(minimized);
    }

private:
    TdcSplitter* Queue() const { return main_ ? main_->QueueSplitter() : nullptr; }
    QPointer<ShellHost> main_;
};

}  // namespace

void RegisterQueueUi(ShellRegistry& registry) {
    // The save-folder dialog, for the windows below the queue's.
    SetSaveFolderPrompt([](const SaveFolderQuestion& question, QWidget* parent) -> std::optional<SaveFolderAnswer> {
        QueueDialogContext context = ProgramDialogContext();
        if (question.Gui)
            context.Gui = question.Gui;
        if (question.Ini)
            context.Ini = question.Ini;
        FrmSaveFileDirectory dlg(context, parent);
        if (dlg.exec() != QDialog::Accepted)
            return std::nullopt;
        return SaveFolderAnswer{dlg.Folder(), dlg.chkPriority->isChecked()};
    });
    registry.AddStartupHook([](ShellHost& main) {
        static MainWindowZoom* zoom = nullptr;
        delete zoom;
        zoom = new MainWindowZoom(main);
        SetZoomSplitters(zoom);
    });
    // "View in Queue" of the message list reaches the window while it exists.
    SetQueueFocusHandler([](const std::string& headerID) {
        FrmQueue* queue = FrmQueue::Instance();
        return queue && queue->FocusMessage(headerID);
    });
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmQueue");
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        QPointer<ShellHost> m(&main);
        QueueWindowEnv env;
        env.Dialogs = ProgramDialogContext();
        // Panel 0 of the status bar.
        auto panel = [m]() -> QLabel* {
            return m ? m->findChild<QLabel*>(QStringLiteral("StatusBarMainText0")) : nullptr;
        };
        env.StatusText = [panel] {
            QLabel* label = panel();
            return label ? label->text().toStdString() : std::string();
        };
        env.SetStatusText = [panel](const std::string& text) {
            if (QLabel* label = panel())
                label->setText(QString::fromStdString(text));
        };
        // The queue thread's busy picture, at the right end of the status bar.
        auto* busy = new QLabel;
        busy->setObjectName(QStringLiteral("StatusQueueBusy"));
        busy->setFixedSize(18, 18);
        busy->setToolTip(QStringLiteral("Queue"));
        main.statusBar()->addPermanentWidget(busy);
        QPointer<QLabel> busyLabel(busy);
        env.SetBusyImage = [busyLabel](int image) {
            if (!busyLabel)
                return;
            if (image < 0)
                busyLabel->clear();
            else
                busyLabel->setPixmap(busyLabel->style()->standardIcon(QStyle::SP_BrowserReload).pixmap(16, 16));
        };
        env.ListShowsMessage = [m](const std::string& ref) {
            MessageListProbe* list = OpenMessageList(m);
            return list && list->ListShowsMessage(ref);
        };
        env.ReloadMessageList = [m] {
            if (MessageListProbe* list = OpenMessageList(m))
                list->ReloadMessageList();
        };
        env.StopItemsChanged = [m] { UpdateConnectionsPane(m); };
        auto* queue = new FrmQueue(std::move(env), parent);
        // "-noqueueview": the window starts without jobs (Show Queue unticked).
        if (main.NoQueueView()) {
            queue->mShowQueue1->setChecked(false);
            queue->mShowQueue1Click();
        }
        return queue;
    };
    view.FocusControl = [](QWidget* v) -> QWidget* {
        auto* q = qobject_cast<FrmQueue*>(v);
        return q ? static_cast<QWidget*>(q->tvQueue) : v;
    };
    view.UpdateButtons = [](QWidget* v) {
        if (auto* q = qobject_cast<FrmQueue*>(v))
            q->UpdateButtons();
    };
    registry.AddView(std::move(view));

    // The main window's queue items: Start releases every job, Stop Queue
    // (and the connections pane's Pause) holds them, the connections pane's
    // Stop ends all online activity while connections are open.
    AddQueueCommand(registry, cmd::StartQueue, &FrmQueue::mnuReleaseAllClick);
    AddQueueCommand(registry, cmd::StopQueue, &FrmQueue::mnuHoldAllClick);
    AddQueueCommand(registry, cmd::ConnectionsStartQueue, &FrmQueue::mnuReleaseAllClick);
    AddQueueCommand(registry, cmd::ConnectionsPauseQueue, &FrmQueue::mnuHoldAllClick);
    AddQueueCommand(registry, cmd::ConnectionsStopQueue, &FrmQueue::mnuStopQueueClick,
                    [] { return FrmQueue::Instance() && FrmQueue::Instance()->mnuStopQueue->isEnabled(); });
    // The zoom needs the main window's splitters (ZoomSplitters).
    AddQueueCommand(registry, cmd::ZoomQueue, &FrmQueue::mnuZoomQueueClick,
                    [] { return FrmQueue::Instance() && CurrentZoomSplitters() != nullptr; });

    // The post-processing profile editor, once a subsystem registers it.
    registry.AddStartupHook([](ShellHost& main) {
        QPointer<ShellHost> m(&main);
        if (main.Registry().Command(QString::fromLatin1(cmd::PostProcessingProfiles)))
            QueueWindowHooks().EditPPProfiles = [m](QWidget*) {
                if (m)
                    if (const CommandPlugin* c =
                            m->Registry().Command(QString::fromLatin1(cmd::PostProcessingProfiles)))
                        c->Handler();
            };
    });
}

}  // namespace cvp
