// Recording stand-ins for the list's neighbours, shared by the list tests.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/UiBridge.h"
#include "messages/ListNeighbours.h"
#include "messages/MessageListController.h"
#include "messages/ViewState.h"
#include "support/QueuedUiBridge.h"

namespace cvp::test {

class FakeNavigator : public WorkgroupNavigator {
public:
    std::optional<NavigatorNode> node;
    std::vector<std::string> calls;
    std::optional<NavigatorNode> SelectedNode() override { return node; }
    std::optional<std::string> FocusGroupNode(int wg, int ng, bool agg) override {
        calls.push_back("Focus " + std::to_string(wg) + "/" + std::to_string(ng));
        return node ? std::optional<std::string>(node->Text) : std::nullopt;
    }
    void SetGroup(bool isWg, int id, bool) override {
        calls.push_back(std::string("SetGroup ") + (isWg ? "WG" : "NG") + std::to_string(id));
    }
    void UpdateWorkgroup(int wg) override { calls.push_back("UpdateWorkgroup " + std::to_string(wg)); }
    void UnboldGroup(int wg, int ng) override {
        calls.push_back("UnboldGroup " + std::to_string(wg) + "/" + std::to_string(ng));
    }
    void GetNewHeaders(const std::string& mode) override { calls.push_back("GetNewHeaders " + mode); }
    void GetHeaders() override { calls.push_back("GetHeaders"); }

    static NavigatorNode Workgroup(int wg, std::string text = "Workgroup") {
        NavigatorNode n;
        n.NodeTag = wg;
        n.Text = std::move(text);
        return n;
    }
    static NavigatorNode Subscription(int wg, int ng, std::string text = "alt.test") {
        NavigatorNode n;
        n.NodeTag = ng;
        n.Level = 1;
        n.HasParent = true;
        n.ParentTag = wg;
        n.Text = std::move(text);
        return n;
    }
};

class FakeMainNav : public MainNavigator {
public:
    std::vector<MainNavigatorNode> nodes;
    std::vector<int> cleared;
    std::vector<MainNavigatorNode> Nodes() override { return nodes; }
    void ClearMark(int i) override {
        cleared.push_back(i);
        nodes[static_cast<std::size_t>(i)].OwnColours = false;
    }
};

class FakeHost : public MessagesHost {
public:
    std::string status, caption, title;
    std::vector<std::string> sounds, layouts, forms, errors, log;
    std::vector<bool> navigatorEnabled;
    bool knowsLayout = false;
    MoveToFolders folders;
    MoveToFolders MoveToFolderItems(int) override { return folders; }
    void SetCaption(const std::string& c) override { caption = c; }
    void SetWorkspaceTitle(const std::string& t) override { title = t; }
    void SetStatusText(const std::string& t) override { status = t; }
    void PlaySound(const std::string& f) override { sounds.push_back(f); }
    void ShowForm(const std::string& f) override { forms.push_back(f); }
    bool LoadLayout(const std::string& n) override {
        layouts.push_back(n);
        return knowsLayout;
    }
    void SetNavigatorEnabled(bool e) override { navigatorEnabled.push_back(e); }
    void LogError(const std::string&, const std::string&, const std::string& d, const std::string& t) override {
        errors.push_back(d + ": " + t);
    }
    void LogFile(const std::string& t) override { log.push_back(t); }
};

class FakeViewer : public ListViewer {
public:
    std::vector<std::int64_t> shown;
    int updateButtons = 0;
    std::vector<int> panes;
    void DisplayMessage(std::int64_t row) override { shown.push_back(row); }
    void UpdateButtons() override { ++updateButtons; }
    void SetPane(int p) override { panes.push_back(p); }
};

class FakeDialogs : public ListDialogs {
public:
    std::optional<LimitChoice> limit;
    std::optional<std::pair<TDateTime, TDateTime>> range;
    std::vector<std::string> asked;
    std::optional<LimitChoice> MessageLimit(std::int64_t count, const std::string& key, const std::string& header,
                                            int) override {
        asked.push_back(header + " " + key + " " + std::to_string(count));
        return limit;
    }
    std::optional<std::pair<TDateTime, TDateTime>> LoadDateRange() override { return range; }
};

class MapListIni : public ListIni {
public:
    std::map<std::string, std::string> values;
    std::string Read(const std::string& s, const std::string& k, const std::string& d) override {
        auto it = values.find(s + "/" + k);
        return it == values.end() ? d : it->second;
    }
    void Write(const std::string& s, const std::string& k, const std::string& v) override { values[s + "/" + k] = v; }
};

class FakeView : public MessageListView {
public:
    int resets = 0;
    std::vector<std::pair<std::size_t, std::size_t>> changed;
    int sortSection = -2;
    bool sortDescending = false;
    std::array<bool, 10> shown{};
    std::array<int, 10> widths{};
    std::vector<int> fonts;
    bool groupToggleEnabled = true;
    std::vector<std::size_t> appended;
    void RowsReset() override { ++resets; }
    void RowsChanged(std::size_t a, std::size_t b) override { changed.emplace_back(a, b); }
    void RowsAppended(std::size_t first) override { appended.push_back(first); }
    void SetSortMark(int s, bool d) override {
        sortSection = s;
        sortDescending = d;
    }
    void ApplyColumnLayout(const std::array<bool, 10>& s, const std::array<int, 10>& w) override {
        shown = s;
        widths = w;
    }
    std::array<int, 10> CurrentWidths() override { return widths; }
    void SetListFont(int c) override { fonts.push_back(c); }
    void SetGroupToggleEnabled(bool e) override { groupToggleEnabled = e; }
    // With holdBoxWork, what waits for the open boxes to close is kept in
    // boxWork (the test runs it) instead of running at once.
    bool holdBoxWork = false;
    std::vector<std::function<void()>> boxWork;
    void WhenNoBoxOpen(std::function<void()> fn) override {
        if (holdBoxWork)
            boxWork.push_back(std::move(fn));
        else
            fn();
    }
};

}  // namespace cvp::test
