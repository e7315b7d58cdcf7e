#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filters/FilterPass.h"
#include "filters/FilterStore.h"
#include "filters/QuickFilter.h"
#include "messages/ListFilters.h"

namespace cvp {

class MessageListController;

// What the filter toolbars show and hold; the Qt toolbars implement it,
// tests use the defaults.
class FilterToolbarState {
public:
    virtual ~FilterToolbarState() = default;
    // The quick-filter box as typed, the style index, the target.
    virtual std::string QuickText() const { return {}; }
    virtual void SetQuickText(const std::string& text) {}
    virtual int QuickStyle() const { return 0; }
    virtual bool QuickOnSubject() const { return true; }
    virtual bool InvertChecked() const { return false; }
    // Sets the Invert box without running a pass.
    virtual void SetInvert(bool checked, bool enabled) {}
    virtual void SetFilterText(const std::string& name) {}
    // Normal colours, or red with white text.
    virtual void SetFilterBoxAlarm(bool red) {}
    virtual void SetQuickBoxAlarm(bool red) {}
    virtual void SetToggleChecked(bool checked) {}
    // The Filters popup: "All Messages" and the filters; checkedID names the
    // checked entry (-1 "All Messages"; an id no entry has: none checked).
    virtual void RebuildFiltersPopup(const std::vector<FilterRow>& filters, int checkedID) {}
    // The quick filter's context menu from the history.
    virtual void RebuildQuickHistory(const std::vector<std::string>& entries) {}
    virtual QuickFilterHistory::SameText HistoryComparison() const { return {}; }
};

// The list's filters: the pass over the rows with the saved filter in
// force and the quick filter, the popup, the remembered filter per view and
// the quick-filter history.
class FilterController : public ListFilters {
public:
    FilterController(FilterToolbarState& toolbars, std::filesystem::path dataFolder)
        : ui_(toolbars), dataFolder_(std::move(dataFolder)) {}

    void ApplyFilter(MessageListController& list) override;
    void FilterAppendedRows(MessageListController& list, std::size_t first) override;
    void BuildQFMenu(const std::string& mode) override;
    // The kill filters and thread tracking of a load come from the list's
    // other filters (scoring), when they plugged in before these.
    void SetLoadFilters(ListFilters* other) { loadFilters_ = other; }
    std::shared_ptr<const KillFilterSet> LoadKillFilters(Connection& gui, int workgroupID, int newsgroupID) override {
        return loadFilters_ ? loadFilters_->LoadKillFilters(gui, workgroupID, newsgroupID) : nullptr;
    }
    std::shared_ptr<const TrackingTable> LoadTrackedMsgs(Connection& gui) override {
        return loadFilters_ ? loadFilters_->LoadTrackedMsgs(gui) : nullptr;
    }

    // The list this controller serves (set by the first pass or at install).
    void Attach(MessageListController* list) { list_ = list; }
    MessageListController* List() const { return list_; }

    // The Filters popup's entries: "All Messages" or a filter's name.
    void ChooseFilter(const std::string& caption);
    // The Filters popup as the pass would build it, without a pass.
    void RebuildPopup();
    // "Clear Filter" of the Filters toolbar.
    void ClearSavedFilter();
    // The quick filter's "Clear Filter" and "&Clear".
    void ClearQuickFilter();
    // "&Refresh Filter": the quick filter emptied, then the pass.
    void RefreshFilter();
    // The two Always Show options: the setting, its row, then the pass.
    void SetShowKept(bool on);
    void SetShowInteresting(bool on);
    // "Filter Toggle": false when there are no active filters (nothing done).
    bool ToggleFilter();
    int ToggleMark() const { return toggleMark_; }

    // The history of the view on show.
    const std::vector<std::string>& History() const { return history_; }
    // The last pass's quick-filter pattern that did not compile ("" none).
    const std::string& LastBadPattern() const { return lastBadPattern_; }
    // Shows the message of a pattern that did not compile (the pass calls
    // it; tests may replace it).
    std::function<void(const std::string& pattern)> ShowBadPattern;

private:
    void Pass(MessageListController& list);
    void SaveFilter(MessageListController& list);

    // The filter the last pass applied, kept for rows that come after it.
    struct InForce {
        bool Hides = false;  // a saved filter or quick-filter text took part
        FilterPassOptions Options;
        std::shared_ptr<const CriteriaSet> Criteria;  // Options.Criteria points into it
        bool AnyVisible = false;                      // a row other than the placeholder is left on show
        bool Alarm = false;                           // the box of the filter in force is red
    };
    InForce inForce_;
    // The box of the filter in force red while it leaves no row on show.
    void ShowAlarm(bool red);

    FilterToolbarState& ui_;
    std::filesystem::path dataFolder_;
    MessageListController* list_ = nullptr;
    ListFilters* loadFilters_ = nullptr;
    std::vector<std::string> history_;
    std::string lastBadPattern_;
    int toggleMark_ = 0;
    bool toggleChecked_ = false;
};

}  // namespace cvp
