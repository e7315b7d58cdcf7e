#include "messages/MessageViewer.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "attachments/ArticleDecode.h"
#include "attachments/SaveJobs.h"
#include "core/base/Ascii.h"
#include "core/base/Prompter.h"
#include "core/base/ThreadControl.h"
#include "core/db/DatabaseError.h"
#include "core/db/EngineSql.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "core/text/TextUtils.h"
#include "engine/AttachmentUtility.h"
#include "messages/GetArticle.h"
#include "messages/HeaderDisplay.h"
#include "messages/ListOps.h"
#include "messages/MessageCommands.h"
#include "messages/MessageListController.h"
#include "schema/Schema108.h"
#include "settings/Settings.h"

namespace cvp {

namespace fs = std::filesystem;

namespace {

void Info(const std::string& instruction, const std::string& content = {}) {
    ShowMessage(instruction, content, TaskIcon::Information);
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// At most `limit` bytes of a file; `truncated` when it holds more.
std::string ReadBounded(const std::string& path, std::size_t limit, bool& truncated) {
    truncated = false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string data(limit + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() > limit) {
        data.resize(limit);
        truncated = true;
    }
    return data;
}

}  // namespace

// --- navigation targets and parts lists -------------------------------------------

NavTargets ComputeNavTargets(const MessageList& rows, std::size_t focused, bool filteredVisibility,
                             const std::function<std::string(std::size_t)>& text) {
    NavTargets t;
    const std::size_t n = rows.size();
    if (n == 0 || focused >= n)
        return t;
    auto visible = [&](std::size_t i) { return !(filteredVisibility && rows.Hidden(i)); };
    std::string prevText = "(No previous message)", nextText = "(No more messages available)",
                unreadText = "(No more unread messages available)", threadText = "(No more threads available)";
    t[navTop].Tag = 0;
    t[navBottom].Tag = static_cast<std::int64_t>(n - 1);
    t[navBottom].Enabled = focused != n - 1;
    if (focused > 0) {
        t[navTop].Enabled = true;
        t[navUp].Enabled = true;
        for (std::size_t i = focused; i-- > 0;)
            if (visible(i) && !rows.IsDummy(i)) {
                prevText = text(i);
                t[navUp].Tag = static_cast<std::int64_t>(i);
                break;
            }
    }
    bool haveNext = false, haveUnread = false, haveThread = false;
    for (std::size_t i = focused + 1; i < n && !(haveNext && haveUnread && haveThread); ++i) {
        const bool message = visible(i) && !rows.IsDummy(i);
        if (!haveNext && message) {
            haveNext = true;
            nextText = text(i);
            t[navDown] = {static_cast<std::int64_t>(i), "", true};
        }
        if (!haveUnread && message && !IsReadChar(rows.Flags(i)[sfReadKeep])) {
            haveUnread = true;
            unreadText = text(i);
            t[navNextUnread] = {static_cast<std::int64_t>(i), "", true};
        }
        if (!haveThread && rows.Level(i) == 0) {
            std::size_t target = i;
            if (rows.IsDummy(i)) {
                if (i + 1 >= n)
                    continue;
                target = i + 1;
            }
            if (!visible(target))
                continue;
            haveThread = true;
            threadText = text(target);
            t[navNextThread] = {static_cast<std::int64_t>(target), "", true};
        }
    }
    t[navTop].Hint = "First Message: " + text(0);
    t[navBottom].Hint = "Last Message: " + text(n - 1);
    t[navUp].Hint = "Previous Message: " + prevText;
    t[navDown].Hint = "Next Message: " + nextText;
    t[navNextUnread].Hint = "Next Unread: " + unreadText;
    t[navNextThread].Hint = "Next Thread: " + threadText;
    return t;
}

PartsLists MakePartsLists(const std::vector<std::pair<std::int64_t, std::int64_t>>& parts, std::int64_t totalParts) {
    std::string avail, missing, got;
    std::int64_t last = 0, expected = 1;
    // A run of four or more missing parts is one range: a total taken from
    // a subject can be any number, and its gap must not be spelt out.
    auto addMissing = [&missing](std::int64_t from, std::int64_t to) {
        if (from > to)
            return;
        if (to - from >= 3)
            missing += std::to_string(from) + "-" + std::to_string(to) + ",";
        else
            for (std::int64_t k = from; k <= to; ++k)
                missing += std::to_string(k) + ",";
    };
    for (const auto& [part, gotPart] : parts) {
        // A part numbered below 1 and a part listed twice say nothing about
        // which parts are missing.
        if (part < 1)
            continue;
        if (part != last) {
            avail += std::to_string(part) + ",";
            if (gotPart == 1)
                got += std::to_string(part) + ",";
        }
        addMissing(expected, part - 1);
        expected = std::max(expected, part + 1);
        last = part;
    }
    addMissing(std::max(last, expected - 1) + 1, totalParts);
    auto close = [](std::string s) {
        if (!s.empty() && s.back() == ',')
            s.pop_back();
        return s + "]";
    };
    return {"Available parts: [" + close(avail), "  Missing parts: [" + close(missing),
            "     Downloaded: [" + close(got)};
}

// --- the viewer --------------------------------------------------------------------

MessageViewer::MessageViewer(MessageListController& list, Environment env) : list_(list), env_(std::move(env)) {
    if (!env_.TempFolder)
        env_.TempFolder = [] { return fs::temp_directory_path().string(); };
    AutoRetrieve = CurrentSettings()->AutoRetrieve;
}

struct MessageViewer::Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
};

std::string MessageViewer::RowText(std::size_t row) const {
    return HeaderTextForDisplay(list_.Rows().Subject(row));
}

void MessageViewer::DisplayMessage(std::int64_t) {
    if (DisplayingMessage)
        return;
    Guard g(DisplayingMessage);
    try {
        Display();
    } catch (const std::exception& e) {
        // Whatever failed, the viewer is free again for the next message.
        list_.Env().Host->LogError("MessageView", "DisplayMessage", "The message could not be shown", e.what());
    }
}

void MessageViewer::ShowAgain() {
    if (PaneTag < 0 || PaneTag != list_.FocusedRow())
        return;
    requestOnShow_ = false;
    DisplayMessage(PaneTag);
    requestOnShow_ = true;
}

void MessageViewer::ShowState(const std::vector<std::pair<std::string, bool>>& lines) {
    pane_->ShowDocument(StateTextDocument(lines));
}

void MessageViewer::Display() {
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    // Reset.
    PaneTag = -1;
    AwaitedArticleRef.clear();
    pane_->ClearPane();
    pane_->SetReplyEnabled(false);
    pane_->SetCopyEnabled(false);
    Nav = NavTargets{};
    pane_->SetNavigation(Nav);
    pane_->SetMessageCommandsEnabled(false);

    MessageList& rows = list_.Rows();
    const std::int64_t focused = list_.FocusedRow();
    if (rows.empty() || focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    const auto row = static_cast<std::size_t>(focused);
    if (rows.Tag(row) != kTagPlaceholder)
        pane_->SetMessageCommandsEnabled(true);

    const std::string ref(rows.MessageRef(row));
    auto labels = [&] {
        pane_->SetArticleInfo(HeaderTextForDisplay(rows.Sender(row)), rows.Date(row), RowText(row),
                              GetNewsgroupName(ref));
        pane_->SetCopyEnabled(true);
    };
    if (rows.IsDummy(row)) {
        if (rows.IsArticleGroup(row))
            labels();
        return;
    }
    labels();
    if (pane_->PaneMinimized())
        return;

    PaneTag = focused;
    list_.Env().View->ShowFocusedRow();
    Nav = ComputeNavTargets(rows, row, list_.FilteredVisibility(), [this](std::size_t i) { return RowText(i); });
    pane_->SetNavigation(Nav);
    AwaitedArticleRef = ref;

    // The header row.
    std::int64_t totalParts = 0, isNew = 0;
    int workgroupID = 0;
    bool found = false;
    try {
        Query q(Gui());
        q.SQL.Add("select TotalParts,WorkgroupID,IsNew from wgheaders where MessageRef=:Ref");
        q.ParamByName("Ref").SetString(ref);
        q.Open();
        if (!q.Eof()) {
            found = true;
            totalParts = q.FieldByName("TotalParts").AsInteger();
            workgroupID = static_cast<int>(q.FieldByName("WorkgroupID").AsInteger());
            isNew = q.FieldByName("IsNew").AsInteger();
        }
        q.Close();
    } catch (const DatabaseError&) {
        found = false;
    }
    if (!found) {
        ShowState({{"[message could not be located in the database...]", true}});
        return;
    }

    const StatusFlags f = rows.Flags(row);
    if (f[sfQueued] == '1') {
        ShowState({{"[Message is in the download queue...]", true}});
        return;
    }
    if (f[sfAvailable] == '0') {
        ShowState({{"[Message is no longer available...]", true}});
        MarkRead(row, ref, false);
        return;
    }
    if (f[sfRetrieved] == '0' && f[sfComplete] == '1') {
        if (AutoRetrieve && requestOnShow_) {
            RequestRow(row);
            ShowState({{"[Message is in the download queue...]", true}});
        } else {
            ShowState({{"[Message has not been retrieved...]", false}, {"(Double-click here to retrieve)", false}});
        }
        return;
    }
    if (f[sfComplete] == '0') {
        std::vector<std::pair<std::int64_t, std::int64_t>> parts;
        Query q(Gui());
        q.SQL.Add("select Part, GotPart from " + PartsTableName(workgroupID) + " where HeaderID=:Ref order by Part");
        q.ParamByName("Ref").SetString(ref);
        for (q.Open(); !q.Eof(); q.Next())
            parts.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
        q.Close();
        const PartsLists l = MakePartsLists(parts, totalParts);
        std::vector<std::pair<std::string, bool>> lines = {{"[Message is an incomplete multi-part message...]", true},
                                                           {"Total parts: " + std::to_string(totalParts), true},
                                                           {"", true},
                                                           {l.Available, true},
                                                           {"", true},
                                                           {l.Missing, true}};
        if (f[sfRetrieved] == '1') {
            lines.insert(lines.end(), {{"", true}, {l.Downloaded, true}, {"", true}});
            const std::vector<AttachmentEntry> entries = AttachmentEntries(ref);
            if (!entries.empty()) {
                lines.emplace_back("This message contains the following attachments:", true);
                for (const AttachmentEntry& e : entries)
                    lines.emplace_back(TextToUtf8(AttachmentEntryText(e)), true);
            }
        }
        ShowState(lines);
        return;
    }
    RenderArticle(row, ref, workgroupID, static_cast<int>(isNew));
}

void MessageViewer::RenderArticle(std::size_t row, const std::string& ref, int workgroupID, int isNew) {
    ArticleInput in;
    bool found = false;
    try {
        Query q(Gui());
        q.SQL.Add("select HeaderText, MessageTxt from wgmessage where HeaderID=:Ref");
        q.ParamByName("Ref").SetString(ref);
        q.Open();
        if (!q.Eof()) {
            found = true;
            in.HeaderText = q.Fields(0).AsString();
            in.MessageTxt = q.Fields(1).AsString();
        }
        q.Close();
    } catch (const DatabaseError&) {
        found = false;
    }
    if (!found) {
        ShowState({{"[message could not be located in the database...]", true}});
        return;
    }
    pane_->SetReplyEnabled(GetComposeService() != nullptr);

    const auto settings = CurrentSettings();
    in.ShowHeaders = settings->ShowHeaders;
    in.ShowQuotedText = settings->ShowQuotedText;
    in.ShowEmphasis = settings->ShowEmphasis;
    pane_->ShowFaces(FaceValuesOf(ArticleLinesOf(in.HeaderText)));

    // The attachment list and the image menu.
    std::vector<std::string> pictures;
    try {
        in.Attachments = AttachmentEntries(ref);
    } catch (const DatabaseError&) {
        in.Attachments.clear();
    }
    for (const AttachmentEntry& e : in.Attachments) {
        std::string category;
        FileTypeCategory(e.FileName, category);
        if (category == "P")
            pictures.push_back(e.FileName);
    }
    pane_->SetImageMenu(pictures, workgroupID);

    // Inline text attachments.
    {
        std::vector<std::pair<std::string, std::string>> rowsOf;
        Query a(Gui());
        a.SQL.Add("select FileName, SavePath from wgattach where HeaderID=:Ref");
        a.ParamByName("Ref").SetString(ref);
        for (a.Open(); !a.Eof(); a.Next())
            rowsOf.emplace_back(a.Fields(0).AsString(), Trim(a.Fields(1).AsString()));
        a.Close();
        for (const auto& [name, saved] : rowsOf) {
            if (!IsInlineTextAttachment(name))
                continue;
            InlineAttachment ia;
            ia.FileName = name;
            std::string path = FileExists(saved) ? saved : std::string();
            bool extracted = false;
            if (path.empty() && workgroupID >= 0) {
                Query h(Gui());
                h.SQL.Add("select IsSaved from wgheaders where MessageRef=:Ref");
                h.ParamByName("Ref").SetString(ref);
                h.Open();
                const bool bodyDeleted = !h.Eof() && h.Fields(0).AsInteger() == 2;
                h.Close();
                if (bodyDeleted) {
                    ia.BodyDeleted = true;
                } else {
                    // A file whose part cannot be decoded, or whose segment
                    // cannot be read, is shown as no text.
                    try {
                        SaveArticleAttachment(Gui(), *settings, name, env_.TempFolder(), ref, workgroupID, true, "",
                                              path);
                    } catch (const DatabaseError&) {
                        throw;
                    } catch (const std::runtime_error&) {
                        path.clear();
                    }
                    extracted = !path.empty();
                }
            }
            if (FileExists(path)) {
                ia.Bytes = ReadBounded(path, env_.InlineLimit, ia.Truncated);
                ia.Found = true;
                // Text beyond ASCII is shown in the charset its part declares.
                const bool plain = std::none_of(ia.Bytes.begin(), ia.Bytes.end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80 || c == '\x1b';
                });
                if (!plain && workgroupID >= 0)
                    ia.Charset = DeclaredCharset(Gui(), {settings->BodiesAsFiles, settings->BodiesPath, workgroupID},
                                                 ref, name, &ia.InText);
            }
            if (extracted) {
                std::error_code ec;
                fs::remove(path, ec);  // the text is in memory now
            }
            if (ia.Found || ia.BodyDeleted)
                in.Inline.push_back(std::move(ia));
        }
    }

    pane_->ShowDocument(BuildArticleDocument(in, settings->GlobalCharSet));
    if (isNew != 2)
        MarkRead(row, ref, true);
    list_.Env().View->RowsChanged(row, row);
    pane_->ShowPictures(ref, pictures, workgroupID);
}

std::vector<AttachmentEntry> MessageViewer::AttachmentEntries(const std::string& ref) {
    std::vector<AttachmentEntry> entries;
    Query a(Gui());
    a.SQL.Add("select FileName, SavePath from wgattach where HeaderID=:Ref order by FileName");
    a.ParamByName("Ref").SetString(ref);
    for (a.Open(); !a.Eof(); a.Next()) {
        AttachmentEntry e;
        e.FileName = a.Fields(0).AsString();
        e.SavePath = Trim(a.Fields(1).AsString());
        e.FileExists = FileExists(e.SavePath);
        if (e.FileExists)
            e.SizeText = FileSizeText(e.SavePath);
        entries.push_back(std::move(e));
    }
    a.Close();
    return entries;
}

void MessageViewer::MarkRead(std::size_t row, const std::string& ref, bool ignoreErrors) {
    MessageList& rows = list_.Rows();
    StatusFlags f = rows.Flags(row);
    if (IsReadChar(f[sfReadKeep]))
        return;
    try {
        Query q(Gui());
        q.SQL.Add("update wgheaders set IsRead=1 where MessageRef=:Ref");
        q.ParamByName("Ref").SetString(ref);
        q.ExecSQL();
    } catch (const DatabaseError&) {
        if (!ignoreErrors)
            throw;
    }
    f[sfReadKeep] = f[sfReadKeep] == '0' ? '1' : '3';
    rows.SetFlags(row, f);
    rows.SetBold(row, false);
    if (list_.UnreadCount > 0)
        --list_.UnreadCount;
    if (list_.UnreadCount == 0) {
        if (list_.CurrentNewsgroupID > 0)
            list_.Env().Navigator->UnboldGroup(list_.CurrentWorkgroupID, list_.CurrentNewsgroupID);
        else
            list_.Env().Navigator->UpdateWorkgroup(list_.CurrentWorkgroupID);
    }
    list_.Env().Host->SetStatusText(list_.CountText());
    if (list_.GroupToggle)
        list_.SetGroupCounts();
    list_.Env().View->RowsChanged(row, row);
}

void MessageViewer::ClearPreviewPane() {
    PaneTag = -1;
    pane_->ClearPane();
    pane_->SetReplyEnabled(false);
    pane_->SetCopyEnabled(false);
    Nav = NavTargets{};
    pane_->SetNavigation(Nav);
    pane_->SetMessageCommandsEnabled(false);
}

void MessageViewer::UpdateButtons() {
    if (list_.BodySearchActive) {
        list_.AskToCancelBodySearch("Cancel the current search?",
                                    "A search is currently in progress. Do you want to cancel the current search?");
        return;
    }
    const MessageList& rows = list_.Rows();
    pane_->SetListButtons(!rows.empty() && rows.Tag(0) != kTagPlaceholder, list_.GroupOpen);
}

// --- navigation -----------------------------------------------------------------------

void MessageViewer::GoTo(std::int64_t target, bool scrollOnly) {
    MessageList& rows = list_.Rows();
    if (target < 0 || static_cast<std::size_t>(target) >= rows.size())
        return;
    rows.ClearSelection();
    rows.SetSelected(static_cast<std::size_t>(target), true);
    list_.SetFocusedRow(target);
    if (!scrollOnly && rows.Level(static_cast<std::size_t>(target)) > 0)
        ExpandAncestors(rows, static_cast<std::size_t>(target));
    if (scrollOnly)
        ExpandAncestors(rows, static_cast<std::size_t>(target));  // scrolling to a row brings it into view
    list_.Env().View->RowsReset();
    list_.Env().View->ShowFocusedRow();
    list_.ViewMessage();
}

void MessageViewer::Navigate(NavItem item) {
    if (list_.Rows().empty() || DisplayingMessage)
        return;
    const NavTarget& t = Nav[item];
    switch (item) {
        case navTop: GoTo(0, false); return;
        case navBottom: GoTo(static_cast<std::int64_t>(list_.Rows().size()) - 1, false); return;
        case navUp:
            if (t.Tag < 0)
                return Info("There are no messages above the current message...",
                            "You are currently viewing the first message in the message list.");
            return GoTo(t.Tag, false);
        case navDown:
            if (t.Tag < 0)
                return Info("There are no messages below the current message...",
                            "You are currently viewing the last message in the message list.");
            return GoTo(t.Tag, false);
        case navNextUnread:
            if (t.Tag < 0)
                return Info("There are no more unread messages...");
            return GoTo(t.Tag, true);
        case navNextThread:
            if (t.Tag < 0)
                return Info("There are no more threads...");
            return GoTo(t.Tag, false);
        default: return;
    }
}

// --- options -----------------------------------------------------------------------------

void MessageViewer::StoreSetting(const char* name, bool value) {
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    Query q(Gui());
    q.SQL.Add("update settings set SettingValue=:Value where SettingName=:Name");
    q.ParamByName("Value").SetString(value ? "Yes" : "No");
    q.ParamByName("Name").SetString(name);
    q.ExecSQL();
}

namespace {
// Publishes a copy of the settings with one flag changed; its new value.
bool FlipSetting(bool Settings::*member) {
    auto next = std::make_shared<Settings>(*CurrentSettings());
    next.get()->*member = !(next.get()->*member);
    PublishSettings(next);
    return next.get()->*member;
}
}  // namespace

void MessageViewer::ToggleStored(bool Settings::*member, const char* settingName) {
    if (DisplayingMessage)
        return;
    {
        Guard g(DisplayingMessage);
        const bool value = FlipSetting(member);
        ShowOptionChecks();
        try {
            StoreSetting(settingName, value);
        } catch (const DatabaseError& e) {
            ShowMessage("Unable to store the setting", e.what(), TaskIcon::Error);
        }
    }
    list_.ViewMessage();
}

void MessageViewer::ShowOptionChecks() {
    auto s = CurrentSettings();
    pane_->SetOptionChecks(s->ShowHeaders, s->ShowQuotedText, s->ShowEmphasis, AutoRetrieve);
}

void MessageViewer::ToggleHeaders() { ToggleStored(&Settings::ShowHeaders, "ShowHeaders"); }

void MessageViewer::ToggleHeadersUnstored() {
    FlipSetting(&Settings::ShowHeaders);
    ShowOptionChecks();
    list_.ViewMessage();
}

void MessageViewer::ToggleQuotedText() { ToggleStored(&Settings::ShowQuotedText, "ShowQuotedText"); }

void MessageViewer::ToggleEmphasis() { ToggleStored(&Settings::ShowEmphasis, "ShowEmphasis"); }

void MessageViewer::ToggleAutoRetrieve() {
    if (SettingsLoading)
        return;
    AutoRetrieve = !AutoRetrieve;
    ShowOptionChecks();
    list_.ViewMessage();
}

// --- commands ----------------------------------------------------------------------------

void MessageViewer::RequestFocusedMessage() {
    MessageList& rows = list_.Rows();
    const std::int64_t focused = list_.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    const auto row = static_cast<std::size_t>(focused);
    if (rows.IsDummy(row))
        return;
    const StatusFlags f = rows.Flags(row);
    if (f[sfRetrieved] == '1' || f[sfQueued] == '1' || f[sfComplete] != '1')
        return;
    RequestRow(row);
    list_.ViewMessage();
}

void MessageViewer::RequestRow(std::size_t row) {
    GetArticleOptions o;
    o.Priority = 1;
    GetArticle(Gui(), list_.Rows(), row, o, list_.FolderViewActive ? list_.SaveFolder : std::string(),
               CurrentSettings()->NoBold, *list_.Env().Host);
    Control().QueueEvent.Set();
    list_.Env().View->RowsChanged(row, row);
}

namespace {
// One compose window at a time: the open one comes to the front.
bool ComposeBusy(ComposeService& compose) {
    if (!compose.WindowOpen())
        return false;
    Info("You are already composing a new message",
         "You are currently composing a new message in another window. Please complete and post your message "
         "before composing another.");
    compose.BringToFront();
    return true;
}
}  // namespace

void MessageViewer::Reply() {
    // The message on screen is the one answered (and quoted).
    const std::int64_t shown = PaneTag;
    auto compose = GetComposeService();
    if (shown < 0 || static_cast<std::size_t>(shown) >= list_.Rows().size() || !compose)
        return;
    if (ComposeBusy(*compose))
        return;
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    compose->Open("REPLY", std::string(list_.Rows().MessageRef(static_cast<std::size_t>(shown))),
                  list_.CurrentWorkgroupID, pane_->SelectedText());
}

void MessageViewer::NewMessage(std::optional<NavigatorNode> node) {
    auto compose = GetComposeService();
    if (!compose)
        return;
    int workgroup = 0;
    if (node)
        workgroup = node->Level == 0 || !node->HasParent ? node->NodeTag
                                                         : (node->ParentAggregated ? node->GrandparentTag : node->ParentTag);
    if (!node || workgroup <= 0 || (node->HasParent && node->ParentTag == kSavedItemsNodeTag)) {
        Info("Unable to post a new message", "You can only post new messages to a Workgroup or newsgroup.");
        return;
    }
    if (ComposeBusy(*compose))
        return;
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    compose->Open("NEW", "", workgroup, "");
}

void MessageViewer::LinkClicked(const std::string& link, bool leftButton) {
    switch (ClassifyLink(link)) {
        case LinkAction::ShowMessage: list_.ShowRelatedMessage(link); return;
        case LinkAction::Open:
            if (leftButton && env_.OpenUrl)
                env_.OpenUrl(Trim(link));
            return;
        case LinkAction::Ignore: return;
    }
}

void MessageViewer::SKReadFromMessage() {
    if (pane_->PageDown())
        return;
    MessageList& rows = list_.Rows();
    const std::int64_t focused = list_.FocusedRow();
    if (focused >= 0 && static_cast<std::size_t>(focused) + 1 < rows.size()) {
        const auto next = static_cast<std::size_t>(focused) + 1;
        if (rows.Level(next) > 0) {
            rows.ClearSelection();
            rows.SetSelected(next, true);
            list_.SetFocusedRow(static_cast<std::int64_t>(next));
            ExpandAncestors(rows, next);
            list_.Env().View->RowsReset();
            list_.Env().View->ShowFocusedRow();
            list_.ViewMessage();
            return;
        }
        if (CurrentSettings()->SkipSKReadConf) {
            list_.SKReadFromList();
            return;
        }
        TaskDialog d;
        d.icon = TaskIcon::Question;
        d.instruction = "Skip to the next thread containing unread messages?";
        d.content = "There are no more visible unread messages in the current thread.";
        d.commonButtons = kButtonYes | kButtonNo;
        if (Prompts().Show(d).result == kResultYes) {
            list_.SKReadFromList();
            return;
        }
    }
    list_.Env().View->FocusList();
}

// --- look-ups ----------------------------------------------------------------------------

std::string MessageViewer::GetNewsgroupName(const std::string& messageRef) {
    std::string key = messageRef;
    if (key.rfind("<~", 0) == 0)
        key = "<" + key.substr(2);
    if (key.empty())
        return {};
    try {
        // The message's own workgroup decides, not the list's: search results
        // and folders show messages of every workgroup. An imported message
        // (workgroup 0) keeps its newsgroups in Reference; any other message
        // keeps its references there.
        Query q(Gui());
        q.SQL.Add("select wgheaders.WorkgroupID, wgheaders.Reference, newsgroups.Groupname from wgheaders");
        q.SQL.Add("left join newsgroups on newsgroups.NewsgroupID=wgheaders.NewsgroupID where MessageRef=:Ref");
        q.ParamByName("Ref").SetString(key);
        q.Open();
        const bool found = !q.Eof();
        const bool imported =
            found ? !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 0 : list_.CurrentWorkgroupID == 0;
        std::string name;
        if (!imported) {
            name = found && !q.Fields(2).IsNull() ? q.Fields(2).AsString() : std::string();
        } else {
            name = "Imported Messages";
            const std::vector<std::string> lines =
                found && !q.Fields(1).IsNull() ? ArticleLinesOf(q.Fields(1).AsString()) : std::vector<std::string>{};
            if (!lines.empty()) {
                name.clear();
                for (std::size_t k = 0; k < lines.size(); ++k)
                    name += (k ? ", " : "") + lines[k];
            }
        }
        q.Close();
        return name;
    } catch (const DatabaseError&) {
        return {};
    }
}

PictureSource MessageViewer::ResolvePicture(const std::string& messageRef, const std::string& fileName,
                                            int workgroupID) {
    PictureSource s;
    Query q(Gui());
    q.SQL.Add("select SavePath from wgattach where HeaderID=:Ref and " +
              SameBytes(Gui().EngineKind(), "FileName", "Name"));
    q.ParamByName("Ref").SetString(messageRef);
    q.ParamByName("Name").SetString(fileName);
    q.Open();
    if (!q.Eof())
        s.Path = Trim(q.Fields(0).AsString());
    q.Close();
    if (!FileExists(s.Path))
        s.Path.clear();
    if (s.Path.empty() && workgroupID >= 0) {
        Query h(Gui());
        h.SQL.Add("select IsSaved from wgheaders where MessageRef=:Ref");
        h.ParamByName("Ref").SetString(messageRef);
        h.Open();
        const bool extract = !h.Eof() && h.Fields(0).AsInteger() != 2;
        h.Close();
        if (extract) {
            SaveArticleAttachment(Gui(), *CurrentSettings(), fileName, env_.TempFolder(), messageRef, workgroupID, true,
                                  "", s.Path);
            s.Temporary = !s.Path.empty();
        }
    }
    if (!FileExists(s.Path)) {
        s.Path.clear();
        s.Temporary = false;
    }
    return s;
}

std::optional<PrintedMessage> MessageViewer::PrintedFocusedMessage() {
    MySQLRefresh(Gui().EngineKind(), &Gui(), Now());
    const MessageList& rows = list_.Rows();
    const std::int64_t focused = list_.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return std::nullopt;
    const auto row = static_cast<std::size_t>(focused);
    PrintedMessage p;
    p.Date = rows.ColumnText(row, MessageList::colDate);
    p.From = HeaderTextForDisplay(rows.Sender(row));
    p.Subject = RowText(row);
    if (rows.IsDummy(row) || rows.Flags(row)[sfRetrieved] != '1') {
        p.Lines = {"[This message has not yet been retrieved]"};
        return p;
    }
    Query q(Gui());
    q.SQL.Add("select HeaderText, MessageTxt from wgmessage where HeaderID=:Ref");
    q.ParamByName("Ref").SetString(std::string(rows.MessageRef(row)));
    q.Open();
    if (q.Eof()) {
        p.Lines = {"[Message could not be located in the database]"};
    } else {
        const std::string headers = q.Fields(0).AsString(), body = q.Fields(1).AsString();
        const ArticleCharset cs = ArticleCharsetOf(ArticleLinesOf(headers), 1);
        if (CurrentSettings()->ShowHeaders) {
            for (const std::string& l : ArticleLinesOf(headers))
                p.Lines.push_back(TextToUtf8(l, cs.Name));
            p.Lines.push_back(std::string(77, '='));
        }
        for (const std::string& l : ArticleLinesOf(body))
            p.Lines.push_back(StoredLineToUtf8(l, cs.Name, cs.FromParts));
    }
    q.Close();
    return p;
}

// --- small helpers ----------------------------------------------------------------------

std::string WebSearchUrl(std::string_view selection) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string url = "https://www.google.com/search?q=";
    for (char c : selection) {
        auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~') {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(kHex[u >> 4]);
            url.push_back(kHex[u & 15]);
        }
    }
    return url;
}

PreviewRect LargePreviewRect(PreviewRect r, int pw, int ph) {
    const int rw = r.Right - r.Left, rh = r.Bottom - r.Top;
    if (ph == 0 || rh == 0)
        return r;
    if (static_cast<double>(rw) / rh >= static_cast<double>(pw) / ph) {
        const int w = static_cast<int>(std::lround(static_cast<double>(pw) / ph * rh));
        const int d = (rw - w) / 2;
        r.Left += d;
        r.Right -= d;
    } else {
        const int h = pw == 0 ? rh : static_cast<int>(std::lround(static_cast<double>(rw) * ph / pw));
        const int d = (rh - h) / 2;
        r.Top += d;
        r.Bottom -= d;
    }
    return r;
}

PaneAction SetPaneAction(int setting, bool minimized, int listHeight, int panelHeight) {
    if (setting == 1 && (minimized || listHeight > panelHeight - panelHeight / 4))
        return PaneAction::OpenHalf;
    if (setting == 3)
        return PaneAction::Collapse;
    return PaneAction::None;
}

}  // namespace cvp
