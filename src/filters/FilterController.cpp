#include "filters/FilterController.h"

#include "core/base/Ascii.h"
#include "core/base/DateTime.h"
#include "core/base/Prompter.h"
#include "core/db/Connection.h"
#include "core/db/DatabaseError.h"
#include "messages/ListOps.h"
#include "messages/MessageListController.h"
#include "settings/Settings.h"

namespace cvp {

namespace {
// Leaves the bracket of a pass however it ends: the containers are counted
// and the hide mode is set. The list's caller repaints the rows once.
struct PassBracket {
    MessageListController& list;
    bool hideMode = false;
    ~PassBracket() {
        list.SetHideMode(hideMode);
        cvp::SetGroupCounts(list.Rows(), hideMode, CurrentSettings()->NoBold);
    }
};
}  // namespace

void FilterController::ApplyFilter(MessageListController& list) {
    list_ = &list;
    Pass(list);
}

void FilterController::Pass(MessageListController& list) {
    auto settings = CurrentSettings();
    ui_.SetQuickBoxAlarm(false);
    ui_.SetFilterBoxAlarm(false);
    ui_.SetToggleChecked(false);
    toggleChecked_ = false;
    lastBadPattern_.clear();

    FilterPassOptions o;
    o.QuickText = ui_.QuickText();
    o.QuickStyle = ui_.QuickStyle();
    o.QuickOnSubject = ui_.QuickOnSubject();
    o.ShowKept = settings->ShowKept;
    o.ShowInteresting = settings->ShowInteresting;
    o.PcreCaseless = settings->PCRECaselessMatch;
    o.Now = Now();
    o.Focused = list.FocusedRow();

    Connection& gui = list.Env().Gui();
    FilterStore store(gui);
    const int active = list.ActiveFilterID;
    FilterPassResult r;
    InForce inForce;
    {
        PassBracket bracket{list};
        list.SetHideMode(false);
        if (active < 1) {
            ui_.SetInvert(false, false);
            r = RunFilterPass(list.Rows(), o);
            bracket.hideMode = r.HideMode;
            ui_.SetFilterText(std::string(kAllMessagesName));
            ui_.RebuildFiltersPopup(store.List(), kAllMessagesFilterID);
        } else {
            ui_.SetInvert(ui_.InvertChecked(), true);
            o.SavedFilter = true;
            o.Invert = ui_.InvertChecked();
            const auto filters = store.List();
            for (const auto& f : filters)
                if (f.FilterID == active) {
                    ui_.SetFilterText(f.FilterName);
                    o.HideGroups = f.HideGroups;
                }
            ui_.RebuildFiltersPopup(filters, active);
            auto criteria = std::make_shared<CriteriaSet>(store.Criteria(active));
            criteria->Prepare(o.PcreCaseless);
            o.Criteria = criteria.get();
            r = RunFilterPass(list.Rows(), o);
            bracket.hideMode = r.HideMode;
            inForce.Criteria = std::move(criteria);
        }
    }
    // Rows that come after the pass (a search listing its rows a page at a
    // time, also while the message of a pattern that does not compile is
    // open) get this filter.
    inForce.Options = o;
    inForce.Options.Criteria = inForce.Criteria.get();
    inForce.Hides = o.SavedFilter || !IsBlankText(o.QuickText);
    inForce.AnyVisible = !list.Rows().empty() && r.AnyVisible;
    inForce_ = std::move(inForce);
    if (r.QuickBadPattern) {
        lastBadPattern_ = r.BadPattern;
        if (ShowBadPattern) {
            ShowBadPattern(r.BadPattern);
        } else {
            TaskDialog d;
            d.icon = TaskIcon::Information;
            d.instruction = "Invalid regular expression";
            d.content = QuickFilterBadPatternText(r.BadPattern);
            Prompts().Show(d);
        }
    }
    if (r.QuickApplied)
        BuildQFMenu("SAVE");
    if (active < 1) {
        if (r.HideMode && !inForce_.AnyVisible)
            ShowAlarm(true);
    } else if (!list.Rows().empty()) {
        list.SetFocusedRow(r.Focused);
        if (!inForce_.AnyVisible)
            ShowAlarm(true);
    }
    // The repaint that follows the pass scrolls the focused row into view;
    // the list's buttons follow that.
    SaveFilter(list);
}

void FilterController::FilterAppendedRows(MessageListController& list, std::size_t first) {
    if (!inForce_.Hides || first >= list.Rows().size())
        return;
    inForce_.Options.Now = Now();
    const FilterPassResult r = cvp::FilterAppendedRows(list.Rows(), first, inForce_.Options);
    // The rows it hides are out of view, as after the pass, unless Filter
    // Toggle shows every row for now.
    if (!toggleChecked_)
        list.SetHideMode(true);
    inForce_.AnyVisible = inForce_.AnyVisible || r.AnyVisible;
    if (inForce_.AnyVisible == inForce_.Alarm)
        ShowAlarm(!inForce_.AnyVisible);
}

void FilterController::ShowAlarm(bool red) {
    inForce_.Alarm = red;
    if (inForce_.Options.SavedFilter)
        ui_.SetFilterBoxAlarm(red);
    else
        ui_.SetQuickBoxAlarm(red);
}

void FilterController::SaveFilter(MessageListController& list) {
    try {
        FilterStore(list.Env().Gui())
            .SaveLastFilter(list.CurrentWorkgroupID, list.CurrentNewsgroupID, list.ActiveFilterID);
    } catch (const DatabaseError& e) {
        // The filter is in force; only remembering it for the view failed.
        list.Env().Host->LogError("MessageView", "SaveFilter", "Storing the view's filter failed", e.what());
    }
}

void FilterController::BuildQFMenu(const std::string& mode) {
    if (!list_ || list_->QFListFile.empty()) {
        history_.clear();
        ui_.RebuildQuickHistory(history_);
        return;
    }
    const auto file = dataFolder_ / list_->QFListFile;
    if (mode == "SAVE") {
        // A history that cannot be written is left as it was.
        QuickFilterHistory::Save(file, QuickFilterHistory::Merge(ui_.QuickText(), history_, ui_.HistoryComparison()));
    }
    history_ = QuickFilterHistory::Load(file);
    ui_.RebuildQuickHistory(history_);
}

void FilterController::ChooseFilter(const std::string& caption) {
    if (!list_)
        return;
    if (caption == kAllMessagesName) {
        list_->ActiveFilterID = kAllMessagesFilterID;
    } else if (auto f = FilterStore(list_->Env().Gui()).ByName(caption)) {
        list_->ActiveFilterID = f->FilterID;
    }
    list_->ApplyFilter();
}

void FilterController::RebuildPopup() {
    if (!list_)
        return;
    ui_.RebuildFiltersPopup(FilterStore(list_->Env().Gui()).List(),
                            list_->ActiveFilterID < 1 ? kAllMessagesFilterID : list_->ActiveFilterID);
}

void FilterController::ClearSavedFilter() {
    if (!list_)
        return;
    list_->ActiveFilterID = kAllMessagesFilterID;
    list_->ApplyFilter();
    list_->Env().View->FocusList();
}

void FilterController::ClearQuickFilter() {
    ui_.SetQuickText({});
    if (!list_)
        return;
    list_->ApplyFilter();
    list_->Env().View->FocusList();
}

void FilterController::RefreshFilter() {
    ui_.SetQuickText({});
    if (list_)
        list_->ApplyFilter();
}

namespace {
void PublishOption(bool Settings::*member, bool on) {
    auto next = std::make_shared<Settings>(*CurrentSettings());
    (*next).*member = on;
    PublishSettings(std::move(next));
}
}  // namespace

void FilterController::SetShowKept(bool on) {
    PublishOption(&Settings::ShowKept, on);
    if (!list_)
        return;
    FilterStore(list_->Env().Gui()).WriteYesNoSetting("ShowKept", on);
    list_->ApplyFilter();
}

void FilterController::SetShowInteresting(bool on) {
    PublishOption(&Settings::ShowInteresting, on);
    if (!list_)
        return;
    FilterStore(list_->Env().Gui()).WriteYesNoSetting("ShowInteresting", on);
    list_->ApplyFilter();
}

bool FilterController::ToggleFilter() {
    if (!list_)
        return false;
    const bool hideMode = list_->FilteredVisibility();
    if (toggleMark_ == 0 && !hideMode)
        return false;
    toggleChecked_ = !toggleChecked_;
    ui_.SetToggleChecked(toggleChecked_);
    if (toggleChecked_ && hideMode) {
        toggleMark_ = 1;
        list_->SetFilteredVisibility(false);
    } else if (!toggleChecked_ && toggleMark_ == 1) {
        toggleMark_ = 0;
        list_->SetFilteredVisibility(true);
    }
    return true;
}

}  // namespace cvp
