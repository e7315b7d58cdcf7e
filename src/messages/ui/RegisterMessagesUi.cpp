/*
 * Connects the message list window to the main window: it registers the view, a shutdown hook, a
 * settings hook and the "My Posts" command. The view's factory builds a MessagesView together with
 * the FrmMainHost through which the list reaches the main window. Showing and hiding the view
 * switches the host's on-view state, which decides whether caption, title and status texts get
 * through. The hooks and the command look the window up by its form name when they run, and do
 * nothing when it is not there.
 */
#include "messages/ui/RegisterMessagesUi.h"

#include "core/ui/TdcSplitter.h"

#include <QDockWidget>
#include <QHideEvent>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QStatusBar>
#include <filesystem>
#include <stdexcept>

#include "core/base/Version.h"
#include "core/db/DataModule.h"
#include "messages/LayoutHooks.h"
#include "messages/MessageListOwner.h"
#include "messages/ui/FrmMessages.h"
#include "messages/ui/MessagePane.h"
#include "services/CommandNames.h"
#include "services/MessageListProbe.h"
#include "services/ShellServices.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

// The connection is looked up at each call, so the list follows whichever data module is active at
// that moment. Without one it throws, since a reference cannot stand for "none".
Connection& RoleConnection(Role role) {
    DataModule* dm = ActiveDataModule();
    if (!dm)
        throw DatabaseError(DbErrorKind::CannotConnect, 0, "No database is connected");
    return dm->Conn(role);
}

// The main window's services for the list. The caption, the workspace
// title and status panel 0 speak of the list only while it is on view;
// another view shows the program's caption and an empty panel 0.
class FrmMainHost final : public MessagesHost {
public:
    explicit FrmMainHost(ShellHost& main) : main_(&main) {}
    // The caption the main window starts with (name and version).
    std::string AppCaption() override { return ProgramCaption(); }
    void SetCaption(const std::string& caption) override {
        // A caption that arrives while the list is off view is dropped, not kept for later. The
        // view therefore has its texts shown again in showEvent.
        if (main_ && onView_)
            main_->setWindowTitle(QString::fromStdString(caption));
    }
    void SetWorkspaceTitle(const std::string& title) override {
        if (auto* l = main_ && onView_ ? main_->findChild<QLabel*>(QStringLiteral("pnlWorkspaceTitle")) : nullptr)
            l->setText(QString::fromStdString(title));
    }
    void SetStatusText(const std::string& text) override {
        if (main_ && onView_)
            SetPanel0(text);
    }
    // The list came on view, or left it.
    void SetOnView(bool onView) {
        // Leaving the view writes the window title and panel 0 directly, because SetCaption and
        // SetStatusText let nothing through once onView_ is false.
        onView_ = onView;
        if (onView || !main_)
            return;
        main_->setWindowTitle(QString::fromStdString(AppCaption()));
        SetPanel0({});
    }
    void PlaySound(const std::string& waveFile) override {
        if (main_ && !waveFile.empty())
            main_->PlayEVSound(waveFile);
    }
    void ShowForm(const std::string& formName) override {
        if (main_)
            main_->ShowForm(QString::fromStdString(formName));
    }
    void SetNavigatorEnabled(bool enabled) override {
        if (auto* nav = main_ ? main_->findChild<QWidget*>(QStringLiteral("tvNavigator")) : nullptr)
            nav->setEnabled(enabled);
    }
    void LogError(const std::string& module, const std::string& source, const std::string& description,
                  const std::string& errorText) override {
        if (main_)
            main_->LogError(module, source, description, errorText);
    }
    void LogFile(const std::string& text) override {
        if (main_)
            main_->LogFile(text);
    }
    // The navigator and the pane below the workspace are the main window's
    // minimisable splitter panes.
    bool NavigatorMinimized() override { return PaneMinimized(main_ ? main_->NavigatorSplitter() : nullptr); }
    void SetNavigatorMinimized(bool minimized) override { SetPaneMinimized(main_ ? main_->NavigatorSplitter() : nullptr, minimized); }
    bool LoadLayout(const std::string& layoutName) override {
        // The hooks are fetched at each call, so a hook set later is still found. Without one the
        // answer is false: nothing loaded, or no loading under way.
        const LayoutHooks& h = CurrentLayoutHooks();
        return h.Load ? h.Load(layoutName) : false;
    }
    bool LayoutLoading() override {
        const LayoutHooks& h = CurrentLayoutHooks();
        return h.Loading ? h.Loading() : false;
    }
    bool QueueMinimized() override { return PaneMinimized(main_ ? main_->QueueSplitter() : nullptr); }
    void SetQueueMinimized(bool minimized) override { SetPaneMinimized(main_ ? main_->QueueSplitter() : nullptr, minimized); }

private:
    // Uses main_ without testing it, so callers must have done so. A status bar without that label
    // is left alone.
    void SetPanel0(const std::string& text) {
        if (auto* label = main_->findChild<QLabel*>(QStringLiteral("StatusBarMainText0")))
            label->setText(QString::fromStdString(text));
    }
    // A missing splitter counts as not minimised, and setting its state does nothing.
    static bool PaneMinimized(TdcSplitter* s) { return s && s->Minimized(); }
    static void SetPaneMinimized(TdcSplitter* s, bool minimized) {
        if (s)
            s->SetMinimized(minimized);
    }
    // The pointer turns null when the main window is destroyed, which is why the methods using it
    // test it first.
    QPointer<ShellHost> main_;
    bool onView_ = false;
};

// The window with the neighbours it owns.
class MessagesView final : public FrmMessages, public MessageListProbe, public MessageListOwner {
public:
    // The base class is initialised before host_, so it gets the raw pointer while the parameter
    // still holds the object. Moving the host into host_ then changes the owner, not the address.
    MessagesView(std::unique_ptr<FrmMainHost> host, MessagesNeighbours n, QWidget* parent)
        : FrmMessages(WithHost(n, host.get()), parent), host_(std::move(host)) {}

    // Find gives a row index, and a negative one means that the message is not in the list.
    bool ListShowsMessage(const std::string& messageRef) override { return List().Rows().Find(messageRef) >= 0; }
    void ReloadMessageList() override { List().Refresh(); }
    MessageListController& OwnedList() override { return List(); }

protected:
    // Not for the main window's own minimising and restoring.
    void showEvent(QShowEvent* event) override {
        FrmMessages::showEvent(event);
        if (event->spontaneous())
            return;
        // The host must be on view before ShowViewTexts runs, or it would discard the caption,
        // title and status text sent to it.
        host_->SetOnView(true);
        List().ShowViewTexts();
        // Rows that went out of date are dealt with now that the list is visible again.
        if (List().RowsOutOfDate)
            List().ListOutOfDate(true);
    }
    void hideEvent(QHideEvent* event) override {
        FrmMessages::hideEvent(event);
        if (!event->spontaneous())
            host_->SetOnView(false);
    }

private:
    static MessagesNeighbours WithHost(MessagesNeighbours n, MessagesHost* h) {
        n.Host = h;
        return n;
    }
    std::unique_ptr<FrmMainHost> host_;
};

}  // namespace

void RegisterMessagesUi(ShellRegistry& registry) {
    ViewPlugin view;
    view.FormName = QStringLiteral("FrmMessages");
    view.Create = [](ShellHost& main, QWidget* parent) -> QWidget* {
        MessagesNeighbours n;
        // The lambdas only name the role, and the connection is resolved when the list asks for
        // it. The view can thus be created before a database is connected.
        n.Gui = [] () -> Connection& { return RoleConnection(Role::GUI); };
        n.ListLoad = [] () -> Connection& { return RoleConnection(Role::ListLoad); };
        n.Ini = MakeIniFileListIni((main.DataFolder() / "cvp.ini").string());
        // The folder is asked for at each use, and the system's temporary folder serves when the
        // program has no temp files object.
        n.TempFolder = [] {
            auto files = ProgramTempFiles();
            return files ? files->Folder().string() : std::filesystem::temp_directory_path().string();
        };
        return new MessagesView(std::make_unique<FrmMainHost>(main), n, parent);
    };
    view.FocusControl = [](QWidget* w) -> QWidget* {
        // Focus goes to the message list inside the window, or to the widget itself if it is of
        // another type.
        auto* f = qobject_cast<FrmMessages*>(w);
        return f ? static_cast<QWidget*>(f->tvMessages) : w;
    };
    view.UpdateButtons = [](QWidget* w) {
        if (auto* f = qobject_cast<FrmMessages*>(w))
            f->Viewer().UpdateButtons();
    };
    registry.AddView(std::move(view));
    // The message the user was on is found again at the next start.
    registry.AddShutdownHook([](ShellHost& main) {
        // If the view was never created, the cast yields null and there is nothing to remember.
        if (auto* messages = qobject_cast<FrmMessages*>(main.ViewWidget(QStringLiteral("FrmMessages"))))
            messages->List().RememberFocusedMessage();
    });

    // Settings › OK: the open list takes the new highlight style and colours
    // at once, not at the next load; the viewer asks for its lines for
    // reading in the text's new font.
    registry.AddSettingsAppliedHook([](const Settings&, const Settings&) {
        // The hook receives only the settings, so the main window is fetched through its instance,
        // which may be null.
        ShellHost* main = ShellHost::Instance();
        if (auto* messages =
                main ? qobject_cast<FrmMessages*>(main->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr) {
            messages->ApplyPaintSettings();
            // updateGeometry tells the layout that the viewer's size hint has changed. Without it
            // the pane would keep the height meant for the old font.
            messages->Pane()->edtMessagePane->updateGeometry();
        }
    });

    // "My Posts": the global view of the user's own posts and their replies.
    CommandPlugin myPosts;
    myPosts.Name = QString::fromLatin1(cmd::MyPosts);
    myPosts.Handler = [] {
        ShellHost* main = ShellHost::Instance();
        auto* messages = main ? qobject_cast<FrmMessages*>(main->ViewWidget(QStringLiteral("FrmMessages"))) : nullptr;
        if (!messages)
            return;
        // The order counts: TakeOver comes first, then the form is shown, so that the host is on
        // view when OpenMyPosts sends its caption and status. The navigator follows last, once the
        // view it is to match is in place.
        messages->List().TakeOver();
        main->ShowForm(QStringLiteral("FrmMessages"));
        messages->List().OpenMyPosts();
        main->NavigatorFollowView();
    };
    registry.AddCommand(std::move(myPosts));
}

}  // namespace cvp
