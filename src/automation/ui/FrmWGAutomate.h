/*
 * Declares a Qt widget that shows a table of rules with a toolbar, a popup menu and commands to
 * create, edit, delete, run and switch them. The database connection and the rule editor are
 * handed in as functions, so the widget is tied to no particular connection or editor window. The
 * loaded rows are kept in one vector, and the sort order, its direction and whether it has been
 * read are kept beside it.
 */
#pragma once
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "automation/RulesList.h"
#include "core/db/Connection.h"

class QAction;
class QMenu;
class QToolBar;
class QTreeWidget;

namespace cvp {

// "Automation": every rule with its scope, actions and last run.
class TFrmWGAutomate : public QWidget {
    Q_OBJECT
public:
    // `openEditor(recordID, autoExecute)` shows the rule editor and tells
    // whether it saved.
    TFrmWGAutomate(std::function<Connection*()> gui, std::filesystem::path dataFolder,
                   std::function<bool(std::int64_t recordID, bool autoExecute)> openEditor, QWidget* parent = nullptr);
    ~TFrmWGAutomate() override;
    static TFrmWGAutomate* Instance();

    void LoadRules();
    void UpdateButtons();
    void ShowSortMark();
    void ReadSortSettings();

    // The commands.
    void mnuNewClick();
    void mnuEditClick();
    void mnuDeleteClick();
    void mnuExecuteRuleClick();
    void mnuEnableDisableRuleClick();
    void SetAll(bool enabled);
    void SetWorkgroup(bool enabled);

    std::int64_t SelectedRecordID() const;
    // Hands out the widget's own vector, not a copy: references and iterators into it can become
    // invalid when the rows change.
    const std::vector<RuleListRow>& Rows() const { return rows_; }

    int SortOrder = -1;
    bool SortAsc = true;
    bool SortSettingsRead = false;

    QToolBar* TBXAutomation;
    QTreeWidget* tvAutoSettings;
    QMenu* popAutomation;
    QAction *mnuNew, *mnuEdit, *mnuDelete, *mnuHelp;
    QAction *mnuNewRule, *mnuEditRule, *mnuDeleteRule, *mnuExecuteRule, *mnuEnableDisableRule;
    QAction *mnuAllRulesEnable, *mnuAllRulesDisable, *mnuWGRulesEnable, *mnuWGRulesDisable;

private:
    const RuleListRow* Selected() const;

    // A function instead of a stored pointer, so a connection made after the widget can still be
    // reached.
    std::function<Connection*()> gui_;
    std::filesystem::path dataFolder_;
    std::function<bool(std::int64_t, bool)> openEditor_;
    std::vector<RuleListRow> rows_;
    bool loading_ = false;
};

}  // namespace cvp
