#pragma once
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "core/db/Connection.h"

class QAction;
class QKeySequence;
class QMenu;

namespace cvp {

class FrmMessages;
class MessageListController;
class ScoringFilters;
class ShellRegistry;

// The thread-tracking commands of the message list. Each runs in one
// transaction and reports through the caller's command wrapper.
// "Thread &Interesting"
void ThreadInterestingCommand(MessageListController& list);
// "Thread Un-Interesting"
void ThreadUninterestingCommand(MessageListController& list);
// "Ignore &Thread": the question unless [MessageList] IgnoreThreadPrompt is
// "0", the marks, then the ordinary delete of the selected rows. False when
// answered No (nothing written).
bool IgnoreThreadCommand(MessageListController& list);
// "Ignore &Branch": always asks; marks the focused row's sub-tree, then the
// ordinary delete.
bool IgnoreBranchCommand(MessageListController& list);

// Scoring, tracking and colours in one message window: the load filters,
// the "&Ignore" and "Scoring" submenus, the colour items and their keys.
class ScoringInstall : public QObject {
    Q_OBJECT
public:
    ScoringInstall(FrmMessages& messages, std::filesystem::path iniFile);
    ~ScoringInstall() override;

    // `LoadScoreMenus`: rebuilds the shortcut items of the Scoring menu
    // (and the window's keys for them).
    void LoadScoreMenus();
    // `ApplyScoreMenu`: sets a score on the selected messages.
    void ApplyScore(std::int64_t score);
    // `mnuSetScoreValueClick`
    void SetScoreValue();
    // Repaints the list with the paint settings in force.
    void Repaint();

    QMenu* mnuScoring = nullptr;
    QMenu* mnuIgnore = nullptr;
    QAction *mnuSetScoreValue = nullptr, *mnuNewScoringShortcut = nullptr, *mnuManageShortcuts = nullptr;
    QAction *mnuIgnoreThread = nullptr, *mnuIgnoreBranch = nullptr;
    QAction *mnuScoreColorScore = nullptr, *mnuScoreColorSubject = nullptr, *mnuEditScoreColors = nullptr,
            *mnuEditSizeColors = nullptr;

private:
    void AddKey(QAction* item, const QKeySequence& keys, bool shortcutItem = false);
    // What answers the key in the message list already, for a shortcut of
    // that score ("" nothing): the list's own keys and every command key there.
    std::string KeyTakenInList(const QKeySequence& key, std::int64_t score) const;
    FrmMessages& messages_;
    std::filesystem::path ini_;
    std::unique_ptr<ScoringFilters> filters_;
    std::vector<QAction*> shortcutItems_;
};

// Plugs scoring into the message window at start-up, the list's tracking
// commands and the main menu's "&Kill Filters".
void RegisterScoringUi(ShellRegistry& registry);

}  // namespace cvp
