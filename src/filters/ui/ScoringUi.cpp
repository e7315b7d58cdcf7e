/*
 * Adds scoring, thread marking and ignoring to the message window, along with the menu items and
 * keys that start them. At start-up a hook loads the score colours and attaches one ScoringInstall
 * to the window, which builds the submenus and creates an item for each shortcut in the ini file.
 * A key press goes to a hidden action on the window, which refreshes the menu state and then
 * triggers the visible item, so keys and menus share one path. Database work started from these
 * items runs inside RunGuiCommand, and the shortcut items are rebuilt whenever the file may have
 * changed.
 */
#include "filters/ui/ScoringUi.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QRegularExpression>
#include <QSpinBox>

#include "appearance/ScoreColors.h"
#include "core/base/DateTime.h"
#include "core/base/GuiCommand.h"
#include "core/base/Prompter.h"
#include "core/db/DataModule.h"
#include "core/db/DatabaseError.h"
#include "core/db/RunQuery.h"
#include "core/ui/ShortcutRules.h"
#include "core/ui/VirtualKeys.h"
#include "filters/FilterController.h"
#include "filters/Scores.h"
#include "filters/ScoringFilters.h"
#include "filters/TrackMarks.h"
#include "filters/ui/FrmKillFilters.h"
#include "filters/ui/ScoreColorDialogs.h"
#include "filters/ui/ScoreDialogs.h"
#include "messages/ListInteraction.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "messages/ui/FrmMessages.h"
#include "services/CommandNames.h"
#include "services/ui/ShellHost.h"
#include "services/ui/ShellRegistry.h"
#include "settings/CvpIni.h"
#include "settings/Settings.h"

namespace cvp {

namespace {

bool AnySelected(const MessageListController& list) { return list.Rows().SelectedCount() > 0; }

// The thread commands call this after any question they ask and before they change anything, so a
// declined prompt causes no database work.
void Refresh(MessageListController& list) {
    Connection& gui = list.Env().Gui();
    MySQLRefresh(gui.EngineKind(), &gui, Now());
}

GuiCommandReport Report() {
    GuiCommandReport r;
    r.module = "FrmMessages";
    return r;
}

}  // namespace

// Does nothing without a selection. The options take the time and the queue setting at the moment
// of the command, so a changed setting applies to the next use.
void ThreadInterestingCommand(MessageListController& list) {
    if (!AnySelected(list))
        return;
    Refresh(list);
    ThreadMarkOptions o;
    o.Now = Now();
    o.AutoQueueInteresting = CurrentSettings()->AutoQueueInteresting;
    MarkInteresting(list, ThreadRootsOfSelection(list, true), o);
    list.Env().View->RowsReset();
}

void ThreadUninterestingCommand(MessageListController& list) {
    if (!AnySelected(list))
        return;
    Refresh(list);
    MarkUninteresting(list, ThreadRootsOfSelection(list, true));
    list.Env().View->RowsReset();
}

// Returns false when nothing is selected or the user declines, and true once the threads are
// ignored and the deletion has been requested.
bool IgnoreThreadCommand(MessageListController& list) {
    if (!AnySelected(list))
        return false;
    // A missing entry reads as "1", so the question is asked until the user turns it off.
    if (list.Env().Ini->Read("MessageList", "IgnoreThreadPrompt", "1") == "1") {
        TaskDialog d;
        d.id = "IgnoreThread";
        d.icon = TaskIcon::Question;
        d.instruction = "Ignore replies to selected thread?";
        d.content = "If you choose to do this, any future replies to any message in this thread will be "
                    "discarded.\r\rAre you sure you want to continue?";
        d.commonButtons = kButtonYes | kButtonNo;
        d.verificationText = "Do not ask this again";
        const TaskAnswer a = Prompts().Show(d);
        if (a.result != kResultYes)
            return false;
        // Reached just after a Yes: ticking the box and answering No does not silence later
        // prompts.
        list.Env().Ini->Write("MessageList", "IgnoreThreadPrompt", a.verificationChecked ? "0" : "1");
    }
    Refresh(list);
    // A row the filter hides counts here: the whole thread goes.
    IgnoreThreads(list, ThreadRootsOfSelection(list, false), Now());
    // Deletion comes last, because the thread roots above are worked out from the very selection
    // it removes.
    RunMessageCommand(msgcmd::DeleteSelected, list);
    return true;
}

// Unlike ignoring a thread, this has no option to skip the question.
bool IgnoreBranchCommand(MessageListController& list) {
    if (!AnySelected(list))
        return false;
    TaskDialog d;
    d.id = "IgnoreBranch";
    d.icon = TaskIcon::Question;
    d.instruction = "Ignore further replies to this message?";
    d.content = "If you choose to do this, any future replies to this message will be discarded.\r\r"
                "Are you sure you want to continue?";
    d.commonButtons = kButtonYes | kButtonNo;
    if (Prompts().Show(d).result != kResultYes)
        return false;
    Refresh(list);
    // IgnoreBranch takes a single row. The focused one is used if it is part of the selection,
    // otherwise the first selected one: with the focus on row 7 and rows 3 and 5 selected, it is
    // row 3.
    std::int64_t row = list.FocusedRow();
    if (row < 0 || !list.Rows().Selected(static_cast<std::size_t>(row)))
        for (std::size_t i = 0; i < list.Rows().size(); ++i)
            if (list.Rows().Selected(i)) {
                row = static_cast<std::int64_t>(i);
                break;
            }
    IgnoreBranch(list, static_cast<std::size_t>(row), Now());
    RunMessageCommand(msgcmd::DeleteSelected, list);
    return true;
}

// Being a child of the window, this object lives as long as the window does. It owns the load
// filters and hands out a plain pointer to them. Menus are built before LoadScoreMenus, which
// appends to mnuScoring.
ScoringInstall::ScoringInstall(FrmMessages& messages, std::filesystem::path iniFile)
    : QObject(&messages), messages_(messages), ini_(std::move(iniFile)), filters_(std::make_unique<ScoringFilters>()) {
    MessageListController& list = messages.List();
    // The saved filters hand the loads on to these; without them, these
    // serve the list alone.
    if (auto* c = dynamic_cast<FilterController*>(list.Env().Filters))
        c->SetLoadFilters(filters_.get());
    else
        list.Env().Filters = filters_.get();

    auto& items = messages.MenuItems;
    // Tracking keys on the list menu's items.
    if (QAction* a = items.count("ThreadInteresting") ? items["ThreadInteresting"] : nullptr)
        AddKey(a, QKeySequence(QStringLiteral("Ctrl+I")));
    if (QAction* a = items.count("ThreadUninteresting") ? items["ThreadUninteresting"] : nullptr)
        AddKey(a, QKeySequence(QStringLiteral("Ctrl+Shift+I")));

    // "&Ignore" after the tracking items; "Scoring" in place of the plain
    // "Set Score Value".
    QAction* setScore = items.count("SetScore") ? items["SetScore"] : nullptr;
    QMenu* menu = messages.mnuMessages;
    mnuIgnore = new QMenu(tr("&Ignore"), menu);
    mnuIgnore->setObjectName(QStringLiteral("mnuIgnore"));
    // The parent menu holds the submenu's action and not the QMenu itself, so the action gets the
    // name too.
    mnuIgnore->menuAction()->setObjectName(QStringLiteral("mnuIgnore"));
    mnuIgnore->menuAction()->setStatusTip(tr("Ignore thread or branch"));
    mnuIgnore->menuAction()->setToolTip(tr("Ignore thread or branch"));
    mnuIgnoreThread = mnuIgnore->addAction(tr("Ignore &Thread"));
    mnuIgnoreThread->setObjectName(QStringLiteral("mnuIgnoreThread"));
    mnuIgnoreBranch = mnuIgnore->addAction(tr("Ignore &Branch"));
    mnuIgnoreBranch->setObjectName(QStringLiteral("mnuIgnoreBranch"));
    // AddKey derives the name of the window's action from the item's object name, so the item must
    // be named first.
    AddKey(mnuIgnoreThread, QKeySequence(QStringLiteral("Ctrl+T")));
    AddKey(mnuIgnoreBranch, QKeySequence(QStringLiteral("Ctrl+Shift+T")));
    connect(mnuIgnoreThread, &QAction::triggered, this, [this] {
        RunGuiCommand("mnuIgnoreThreadClick", [this] { IgnoreThreadCommand(messages_.List()); }, {}, Report());
    });
    connect(mnuIgnoreBranch, &QAction::triggered, this, [this] {
        RunGuiCommand("mnuIgnoreBranchClick", [this] { IgnoreBranchCommand(messages_.List()); }, {}, Report());
    });

    mnuScoring = new QMenu(tr("Scoring"), menu);
    mnuScoring->setObjectName(QStringLiteral("mnuScoring"));
    mnuScoring->menuAction()->setObjectName(QStringLiteral("mnuScoring"));
    mnuSetScoreValue = mnuScoring->addAction(tr("&Set Score Value"));
    mnuSetScoreValue->setObjectName(QStringLiteral("mnuSetScoreValue"));
    mnuSetScoreValue->setStatusTip(tr("Set score value for selected messages"));
    AddKey(mnuSetScoreValue, QKeySequence(QStringLiteral("Ctrl+Alt+S")));
    mnuNewScoringShortcut = mnuScoring->addAction(tr("&New Scoring Shortcut"));
    mnuNewScoringShortcut->setObjectName(QStringLiteral("mnuNewScoringShortcut"));
    mnuNewScoringShortcut->setStatusTip(tr("Add a new scoring shortcut"));
    mnuManageShortcuts = mnuScoring->addAction(tr("&Manage Shortcuts"));
    mnuManageShortcuts->setObjectName(QStringLiteral("mnuManageShortcuts"));
    mnuManageShortcuts->setStatusTip(tr("Edit/Delete scoring shortcuts"));
    // The three items and this separator take up positions 0 to 3. LoadScoreMenus clears
    // everything from position 4 on, so a fixed item added here means changing that number as
    // well.
    mnuScoring->addSeparator();
    for (QAction* a : {mnuSetScoreValue, mnuNewScoringShortcut, mnuManageShortcuts})
        a->setToolTip(a->statusTip());
    connect(mnuSetScoreValue, &QAction::triggered, this, [this] { SetScoreValue(); });
    connect(mnuNewScoringShortcut, &QAction::triggered, this, [this] {
        RunGuiCommand(
            "mnuNewScoringShortcutClick",
            [this] {
                // The menu is rebuilt just when a shortcut was stored. The empty exec argument
                // makes the dialog run modally.
                if (NewScoringShortcut(ini_, &messages_, {}, [this](const QKeySequence& key, std::int64_t score) {
                        return KeyTakenInList(key, score);
                    }))
                    LoadScoreMenus();
            },
            {}, Report());
    });
    connect(mnuManageShortcuts, &QAction::triggered, this, [this] {
        RunGuiCommand("mnuManageScoreShortcutsClick", [this] {
            TFrmScoreMenus d(ini_, &messages_);
            d.KeyTaken = [this](const QKeySequence& key, std::int64_t score) { return KeyTakenInList(key, score); };
            d.exec();
            // The manager writes each edit and deletion while it is open, so the menu is reloaded
            // however the dialog was closed.
            LoadScoreMenus();
        }, {}, Report());
    });

    // Without the plain item (another menu), both go to the end.
    menu->insertMenu(setScore, mnuIgnore);
    // Both go in before the same item, so Ignore ends up above Scoring.
    menu->insertMenu(setScore, mnuScoring);
    if (setScore)
        setScore->setVisible(false);
    // Both submenus follow the list menu's rules for the items they stand
    // beside (after the window's own enabling has run).
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const std::map<std::string, bool> on = ContextMenuEnabling(messages_.List().MenuState());
        // An item the menu rules do not mention counts as enabled.
        auto enabled = [&on](const char* item) {
            auto it = on.find(item);
            return it == on.end() || it->second;
        };
        mnuScoring->menuAction()->setEnabled(enabled("SetScore"));
        mnuIgnore->menuAction()->setEnabled(enabled("ThreadInteresting"));
    });

    // The colour items of the toolbar's "Color Settings".
    if (QAction* colours = messages.ToolbarAction(QStringLiteral("mnuTBColorSettings")); colours && colours->menu()) {
        QMenu* cm = colours->menu();
        // Remembered before anything is inserted, so the new items land above the existing ones in
        // the order they are added. In an empty menu it is null, and inserting before null
        // appends.
        QAction* first = cm->actions().isEmpty() ? nullptr : cm->actions().first();
        mnuScoreColorScore = new QAction(tr("Show Score Colors in \"Score\" Column"), cm);
        mnuScoreColorScore->setObjectName(QStringLiteral("mnuScoreColorScore"));
        mnuScoreColorSubject = new QAction(tr("Show Score Colors in \"Subject\" Column"), cm);
        mnuScoreColorSubject->setObjectName(QStringLiteral("mnuScoreColorSubject"));
        mnuEditScoreColors = new QAction(tr("&Edit Score Colors"), cm);
        mnuEditScoreColors->setObjectName(QStringLiteral("mnuEditScoreColors"));
        for (QAction* a : {mnuScoreColorScore, mnuScoreColorSubject}) {
            a->setCheckable(true);
            cm->insertAction(first, a);
        }
        cm->insertAction(first, mnuEditScoreColors);
        cm->insertSeparator(first);
        mnuEditSizeColors = cm->addAction(tr("Edit Size Column Colors"));
        mnuEditSizeColors->setObjectName(QStringLiteral("mnuEditSizeColors"));
        const bool subject = CurrentSettings()->ScoreColorInSubj;
        mnuScoreColorSubject->setChecked(subject);
        mnuScoreColorScore->setChecked(!subject);
        // A click toggles the clicked item by itself and leaves the other alone, so both ticks are
        // set again from the stored setting. Clicking the choice that is already active keeps its
        // tick, and if storing fails the ticks return to the old choice.
        auto choose = [this](bool inSubject) {
            RunGuiCommand(inSubject ? "mnuScoreColorSubjectClick" : "mnuScoreColorScoreClick", [this, inSubject] {
                StoreScoreColorInSubj(messages_.List().Env().Gui(), inSubject);
            }, {}, Report());
            const bool now = CurrentSettings()->ScoreColorInSubj;
            mnuScoreColorSubject->setChecked(now);
            mnuScoreColorScore->setChecked(!now);
            Repaint();
        };
        connect(mnuScoreColorScore, &QAction::triggered, this, [choose] { choose(false); });
        connect(mnuScoreColorSubject, &QAction::triggered, this, [choose] { choose(true); });
        connect(mnuEditScoreColors, &QAction::triggered, this, [this] {
            RunGuiCommand("mnuEditScoreColorsClick", [this] {
                TFrmScoreColorEditor d(messages_.List().Env().Gui(), &messages_);
                d.exec();
            }, {}, Report());
        });
        connect(mnuEditSizeColors, &QAction::triggered, this, [this] {
            RunGuiCommand("mnuEditSizeColorsClick", [this] {
                // The list is redrawn just when new size colours were stored; cancelling leaves it
                // alone.
                if (EditSizeColors(messages_.List().Env().Gui(), &messages_))
                    Repaint();
            }, {}, Report());
        });
    }
    LoadScoreMenus();
}

// The window's list goes before its children: nothing of it is touched here.
ScoringInstall::~ScoringInstall() = default;

// Splits one key over two actions with different contexts. The name "key" plus the item's name,
// such as "keymnuScore500", is how KeyTakenInList recognises a shortcut's own key, so the two have
// to change together.
void ScoringInstall::AddKey(QAction* item, const QKeySequence& keys, bool shortcutItem) {
    // The item shows its key and answers it while its menu is open; the
    // window answers it otherwise.
    item->setShortcut(keys);
    // Keeps the item from answering in the window at large. Two actions active for the same key
    // there would be ambiguous to Qt, and neither would be triggered.
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setShortcutVisibleInContextMenu(true);
    auto* key = new QAction(item->text(), &messages_);
    key->setObjectName(QStringLiteral("key") + item->objectName());
    key->setShortcut(keys);
    key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The item is the receiver, so the connection ends when the item is deleted and the lambda
    // cannot reach a deleted one.
    connect(key, &QAction::triggered, item, [this, item] {
        // The menu's state is normally brought up to date when it opens. A key press skips that,
        // so it is done here before the enabled check.
        messages_.UpdateListMenu();
        if (item->isEnabled())
            item->trigger();
    });
    messages_.addAction(key);
    // Keys of scoring shortcuts are recorded for LoadScoreMenus to remove; the fixed keys stay for
    // the life of the window.
    if (shortcutItem)
        shortcutItems_.push_back(key);
}

// Names what already answers the key in the message list, or returns an empty text if nothing
// does. The key must not be empty, as its first combination is read directly; the shortcut dialog
// skips the call in that case.
std::string ScoringInstall::KeyTakenInList(const QKeySequence& key, std::int64_t score) const {
    QWidget* list = messages_.tvMessages;
    const QKeyCombination k = key[0];
    // Shift does not count as a modifier here, because a shifted letter is still a character the
    // list may act on. Shift+K is looked up as a letter with the shift flag set, while Ctrl+K
    // skips that lookup.
    const bool plain = !(k.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // Qt's codes for Return and Enter lie far above 127, so both are mapped to a carriage return
    // to pass the limit below.
    const int code = k.key() == Qt::Key_Return || k.key() == Qt::Key_Enter ? int{'\r'} : static_cast<int>(k.key());
    // The list's own keys: those it takes before any shortcut, and the
    // letters it acts on.
    if (ControlTakesKey(list, key) ||
        (plain && code < 128 &&
         ListCharAction(static_cast<char>(code), (k.keyboardModifiers() & Qt::ShiftModifier) != 0) != ListAction::None))
        return "the message list itself";
    // The shortcut being edited answers for its own score.
    const QString own = QStringLiteral("keymnuScore%1").arg(score);
    // For a score of 500 the action named "keymnuScore500" is passed over, so a shortcut can be
    // saved again with its own key. The first other action found is reported.
    for (QObject* o : ShortcutsAnswering(list, key, false)) {
        if (o->objectName() == own)
            continue;
        const auto* a = qobject_cast<const QAction*>(o);
        QString caption = a ? a->text() : QString();
        // Turns a menu caption into plain text: "&Set Score Value" loses its mnemonic mark, and
        // "Save && Exit" reads "Save & Exit".
        caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
        caption.replace(QStringLiteral("&&"), QStringLiteral("&"));
        // An action without a caption is reported by its object name, so the result is not
        // mistaken for a free key.
        if (caption.isEmpty())
            caption = o->objectName();
        return "\"" + caption.trimmed().toStdString() + "\"";
    }
    return {};
}

void ScoringInstall::Repaint() {
    // A reset takes the paint settings (score colours) afresh.
    messages_.List().Env().View->RowsReset();
}

// Removes the old shortcut items and keys before reading the file, so a failed read leaves the
// menu with its fixed items and no shortcuts.
void ScoringInstall::LoadScoreMenus() {
    for (QAction* k : shortcutItems_) {
        // Taking the action off the window stops the key at once, while the object itself is
        // deleted later from the event loop. The new action for the same key can thus be added
        // right away.
        messages_.removeAction(k);
        k->deleteLater();
    }
    shortcutItems_.clear();
    // A copy of the list, so removing actions from the menu does not shift the positions being
    // walked.
    const QList<QAction*> actions = mnuScoring->actions();
    for (int i = 4; i < actions.size(); ++i) {
        mnuScoring->removeAction(actions[i]);
        actions[i]->deleteLater();
    }
    std::vector<ScoreShortcut> shortcuts;
    if (!RunGuiCommand(
            "LoadScoreMenus", [&] { shortcuts = ScoreShortcuts(ini_).Load(); }, {}, QuietReport()))
        return;
    for (const ScoreShortcut& s : shortcuts) {
        QAction* a = mnuScoring->addAction(QString::fromStdString(s.Caption));
        a->setObjectName(QStringLiteral("mnuScore%1").arg(s.Score));
        a->setData(QVariant::fromValue<qlonglong>(s.Score));
        // The score is copied into the handler, since the list of shortcuts is gone when the item
        // is used.
        connect(a, &QAction::triggered, this, [this, score = s.Score] { ApplyScore(score); });
        const QKeyCombination k = VKToShortcut(s.Key);
        // A shortcut whose stored number maps to no key still gets its menu item, without a key.
        if (k.key() != Qt::Key_unknown)
            AddKey(a, QKeySequence(k), true);
    }
}

// Applies a stored shortcut's score to the selection without asking; with nothing selected it does
// nothing.
void ScoringInstall::ApplyScore(std::int64_t score) {
    MessageListController& list = messages_.List();
    if (!AnySelected(list))
        return;
    RunGuiCommand("ApplyScoreMenu", [&] { SetScoreOnSelection(list, score); }, {}, Report());
}

void ScoringInstall::SetScoreValue() {
    MessageListController& list = messages_.List();
    // Checked before the dialog opens, so the user is not asked for a score that no message would
    // receive.
    if (!AnySelected(list))
        return;
    TFrmSetScoreValue d(&messages_);
    if (d.exec() != QDialog::Accepted)
        return;
    const std::int64_t score = d.edtScoreValue->value();
    RunGuiCommand("mnuSetScoreValueClick", [&] { SetScoreOnSelection(list, score); }, {}, Report());
}

// The hook runs later, at start-up, while the message commands and the kill-filter command are
// registered right away.
void RegisterScoringUi(ShellRegistry& registry) {
    registry.AddStartupHook([](ShellHost& main) {
        InstallScorePaint();
        // No database yet: no ranges until the editor stores some.
        RunGuiCommand(
            "LoadScoreColors", [] { LoadScoreColors(RequireGuiConnection()); }, {}, QuietReport());
        // If the view is missing or of another type the cast gives null, and the scoring menus are
        // left out while the commands stay registered.
        if (auto* messages = qobject_cast<FrmMessages*>(main.ViewWidget(QStringLiteral("FrmMessages")))) {
            // Not leaked: the constructor makes the window its parent, and that deletes it.
            auto* install = new ScoringInstall(*messages, CvpIniPath(main.DataFolder()));
            // Has to follow LoadScoreColors, so that the reset picks up the ranges just loaded.
            install->Repaint();
        }
    });
    RegisterMessageCommand(msgcmd::ThreadInteresting, [](MessageListController& list) { ThreadInterestingCommand(list); });
    RegisterMessageCommand(msgcmd::ThreadUninteresting,
                           [](MessageListController& list) { ThreadUninterestingCommand(list); });
    CommandPlugin kill;
    kill.Name = QString::fromLatin1(cmd::KillFilters);
    // The connection is asked for when the command is used, so registering it needs no open
    // database.
    kill.Handler = [] {
        RunGuiCommand("mnuMainKillFiltersClick",
                      [] { ShowKillFilters(RequireGuiConnection(), QApplication::activeWindow()); });
    };
    registry.AddCommand(std::move(kill));
}

}  // namespace cvp
