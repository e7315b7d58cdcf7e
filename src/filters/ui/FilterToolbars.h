#pragma once
#include <QObject>
#include <QPalette>
#include <filesystem>
#include <memory>

#include "core/db/Connection.h"
#include "filters/FilterController.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;
class QWidget;

namespace cvp {

class MessageListController;

// The Filters and Quick Filter toolbars of the message list and the
// controller of its filter pass. Built into the list window's filter dock.
class FilterToolbars : public QObject, public FilterToolbarState {
    Q_OBJECT
public:
    FilterToolbars(MessageListController& list, QWidget* dock, std::filesystem::path dataFolder);
    ~FilterToolbars() override;

    FilterController& Controller() { return *controller_; }

    // `SetQFDefault`: style and target from [QuickFilter].
    void SetQFDefault();
    // The style box lost the focus: [QuickFilter] "Style" takes its index.
    void cmbQFilterStyleExit();
    // "Filter Builder": the filter list window; exec runs it (tests).
    void OpenFilterBuilder(const std::function<int(QDialog&)>& exec = {});
    // Applies the quick filter (Enter, the apply button, a history entry).
    void ApplyQuick();

    QToolBar* tbxFilters = nullptr;
    QToolBar* tbxQuickFilter = nullptr;
    QLineEdit* edtFilterEdit = nullptr;
    QMenu* mnuFilters = nullptr;
    QAction* mnuFilterBuilder = nullptr;
    QAction* mnuClearFilter = nullptr;
    QAction* mnuFilterToggle = nullptr;
    QMenu* mnuFilterOptions = nullptr;
    QAction* mnuAlwaysShowKept = nullptr;
    QAction* mnuAlwaysShowInteresting = nullptr;
    QCheckBox* chkInvertFilter = nullptr;
    QAction* mnuFilterHelp = nullptr;
    QLineEdit* edtQuickFilter = nullptr;
    QMenu* mnuQuickFilter = nullptr;
    QComboBox* cmbQFilterStyle = nullptr;
    QAction* tbxQFSubject = nullptr;
    QAction* tbxQFAuthor = nullptr;
    QAction* mnuQFApply = nullptr;
    QAction* mnuClearQuickFilter = nullptr;

    // FilterToolbarState
    std::string QuickText() const override;
    void SetQuickText(const std::string& text) override;
    int QuickStyle() const override;
    bool QuickOnSubject() const override;
    bool InvertChecked() const override;
    void SetInvert(bool checked, bool enabled) override;
    void SetFilterText(const std::string& name) override;
    void SetFilterBoxAlarm(bool red) override;
    void SetQuickBoxAlarm(bool red) override;
    void SetToggleChecked(bool checked) override;
    void RebuildFiltersPopup(const std::vector<FilterRow>& filters, int checkedID) override;
    void RebuildQuickHistory(const std::vector<std::string>& entries) override;
    QuickFilterHistory::SameText HistoryComparison() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Build(QWidget* dock);
    MessageListController& list_;
    std::unique_ptr<FilterController> controller_;
    QPalette filterPalette_, quickPalette_;
};

// Installs the filters into a message window's list (its filter dock and
// the "Create Filter" command): returns the toolbars, owned by the dock.
FilterToolbars* InstallFilterToolbars(MessageListController& list, QWidget* dock, const std::filesystem::path& dataFolder);

}  // namespace cvp
