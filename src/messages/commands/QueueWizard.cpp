/*
 * Runs the queue commands that ask the user for choices before anything is queued. The wizard and
 * quick commands turn their dialog's answer into a QueueRequest, make the post-processing set and
 * hand over to QueueMessages, which chooses the rows. DownloadAgainCommand uses the same wizard
 * but walks the rows itself and calls ReGetArticle inside one batch. Questions that can end a
 * command come before its first write, so backing out leaves no unused set behind.
 */
#include "messages/commands/QueueWizard.h"

#include "core/base/Ascii.h"
#include "core/base/FileUtils.h"
#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/Regex.h"
#include "messages/commands/QueueMessages.h"
#include "messages/commands/ReQueue.h"

namespace cvp {

namespace {

bool AutoSaveOffConfirmed() {
    return AskYesNo("AutoSaveDisabled", "Continue with auto-save disabled?",
                    "You have specified an attachment save destination but the Auto-Save feature is currently "
                    "disabled.\r\rDo you want to continue anyway?");
}

// The Queue Wizard prepared for the focused row; nullopt without a row or on Cancel.
std::optional<QueueCommandDialogs::WizardChoice> AskQueueWizard(CommandEnv& env);

// The post-processing set of a profile in a batch of its own; false when it failed.
bool MakePPSet(CommandEnv& env, const char* source, std::int64_t profileID, int& setID) {
    CommandBatch batch(env, false);
    // setID is assigned only once CreatePPSet has returned; callers must not go on with it when
    // this gives false. A profile of 0 or less succeeds with set 0.
    return batch.Run(source, [&] { setID = static_cast<int>(CreatePPSet(env.Gui, profileID)); });
}

}  // namespace

// Gives nullopt only when no valid row is focused. A message without a row in wgheaders still gets
// a preset, with WorkgroupID -1 and an empty group name.
std::optional<WizardPreset> PrepareQueueWizard(CommandEnv& env) {
    MessageList& rows = env.Rows();
    const std::int64_t focused = env.List.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return std::nullopt;
    std::size_t row = static_cast<std::size_t>(focused);
    WizardPreset p;
    // Taken before the step to the next row, so a container supplies its own subject while the
    // reference comes from the message below it.
    p.Subject = CleanFileName(rows.Subject(row));
    // A container as the last row has nothing after it, so the index stays where it is and within
    // the list.
    if (rows.IsDummy(row) && row + 1 < rows.size())
        ++row;
    p.MessageRef = std::string(rows.MessageRef(row));
    Query q(env.Gui);
    q.SQL.Add("select WorkgroupID,NewsgroupID from wgheaders where MessageRef=:Ref");
    q.ParamByName("Ref").SetString(p.MessageRef);
    q.Open();
    // -1 stands for "not found or null" and must differ from 0, which is a real value here: it
    // marks imported messages.
    std::int64_t wg = -1, ng = 0;
    if (!q.Eof()) {
        wg = q.Fields(0).IsNull() ? -1 : q.Fields(0).AsInteger();
        ng = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
    }
    q.Close();
    p.WorkgroupID = static_cast<int>(wg);
    if (wg == 0) {
        p.GroupName = "Imported Messages";
    } else if (wg > 0) {
        // Only a positive workgroup leads to a group lookup; a missing newsgroup row or a null
        // name leaves the name empty.
        Query g(env.Gui);
        g.SQL.Add("select Groupname from newsgroups where NewsgroupID=:NG");
        g.ParamByName("NG").SetInt(ng);
        g.Open();
        if (!g.Eof() && !g.Fields(0).IsNull())
            p.GroupName = g.Fields(0).AsString();
        g.Close();
    }
    return p;
}

// The placeholders are returned as they stand, nothing is filled in here. Option 0 gives an empty
// string, so callers have to test the optional and not the text to notice an unknown option.
std::optional<std::string> QuickQueueFolder(int pathOption) {
    switch (pathOption) {
        case 0: return std::string();
        case 1: return std::string("%SUBJECT%");
        case 2: return std::string("%GROUP%/%SUBJECT%");
        default: return std::nullopt;
    }
}

namespace {
std::optional<QueueCommandDialogs::WizardChoice> AskQueueWizard(CommandEnv& env) {
    const auto preset = PrepareQueueWizard(env);
    if (!preset)
        return std::nullopt;
    return env.Dialogs.QueueWizard(preset->GroupName, preset->Subject, preset->WorkgroupID);
}
}  // namespace

void QueueWizardCommand(CommandEnv& env) {
    const auto choice = AskQueueWizard(env);
    if (!choice)
        return;
    QueueRequest r;
    r.Priority = choice->Priority;
    r.OnHold = choice->OnHold;
    r.SaveDir = Trim(choice->SaveDir);
    // Asked only if a folder remains after trimming; a destination of nothing but blanks counts as
    // none. Declining ends the command before a post-processing set is made.
    if (!r.SaveDir.empty() && !env.Options->AutoSave && !AutoSaveOffConfirmed())
        return;
    r.SourceOnly = choice->SourceOnly;
    r.AutoSave = choice->AutoSaveText;
    r.AutoGenSubfolder = choice->AutoGenSubfolder;
    r.SearchPattern = choice->SearchPattern;
    r.FormatPattern = choice->FormatPattern;
    // Has to succeed before QueueMessages, which copies PPSetID into the options of its requests.
    if (!MakePPSet(env, "Queue Wizard", choice->ProfileID, r.PPSetID))
        return;
    QueueMessages(env, r);
}

void QuickQueueCommand(CommandEnv& env) {
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    // Checked before the dialog, so the user is not asked for choices that could not be applied.
    if (env.List.FocusedRow() < 0) {
        env.Host().LogFile("Message queue request: no message selected.");
        return;
    }
    const auto choice = env.Dialogs.QuickQueue();
    if (!choice)
        return;
    // Unlike the wizard, this asks whenever the option is off, even for path option 0 with its
    // empty folder.
    if (!env.Options->AutoSave && !AutoSaveOffConfirmed())
        return;
    const auto folder = QuickQueueFolder(choice->PathOption);
    if (!folder)
        return;  // no set is made for a choice that queues nothing
    // What is not set here keeps its default: not on hold and no sub-folder rule, so QueueMessages
    // has no unmatched rows to offer again.
    QueueRequest r;
    r.Priority = 5;
    r.SaveDir = *folder;
    r.AutoSave = choice->AutoSaveText;
    if (!MakePPSet(env, "Quick Queue", choice->ProfileID, r.PPSetID))
        return;
    QueueMessages(env, r);
}

void AutoQueueCommand(CommandEnv& env) {
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    env.Dialogs.AutoQueue();
}

void DownloadAgainCommand(CommandEnv& env) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    const std::int64_t focused = list.FocusedRow();
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size() ||
        rows.Tag(static_cast<std::size_t>(focused)) == 999)
        return;
    const auto choice = AskQueueWizard(env);
    if (!choice)
        return;
    GetArticleOptions o;
    o.Priority = choice->Priority;
    o.OnHold = choice->OnHold;
    o.SaveDir = Trim(choice->SaveDir);
    // rule below points into this object, so it has to live until the batch has run. Without a
    // compiled pattern the pointer is null.
    std::optional<Regex> search;
    if (choice->AutoGenSubfolder)
        search = CompileSubfolderPattern(choice->SearchPattern, env.Options->PCRECaselessMatch);
    SubfolderRule rule{search ? &*search : nullptr, choice->FormatPattern};
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());

    // The questions on collapsed threads come before any write.
    const std::size_t selected = rows.SelectedCount();
    bool includeDescendants = false;
    // With several rows selected, one question covers all collapsed threads among them, and the
    // scan stops at the first one found. With one or none selected, only the focused row decides
    // whether to ask.
    if (selected > 1) {
        bool collapsed = false;
        for (std::size_t i = 0; i < rows.size() && !collapsed; ++i)
            collapsed = list.MessageSelectable(i) && rows.Descendants(i) > 0 && !rows.Expanded(i);
        if (collapsed)
            includeDescendants = AskYesNo("IncludeCollapsed", "Include messages in collapsed threads?",
                                          "Your selection includes one or more threads that are collapsed (not "
                                          "expanded). Would you like to include any messages in these collapsed "
                                          "threads?");
    } else {
        const auto f = static_cast<std::size_t>(focused);
        if (rows.Descendants(f) > 0 && !rows.Expanded(f))
            includeDescendants = AskYesNo("QueueThread", "Queue all messages in thread?",
                                          "You have selected a collapsed thread. Do you want to add all messages "
                                          "contained in the thread to the download queue?");
    }
    SelectFocusedWhenNone(list);
    // At least 1, because it is the divisor of the progress percentage.
    const std::size_t count = std::max<std::size_t>(rows.SelectedCount(), 1);

    ShowProgress("Queuing message(s)...", "", true);
    std::size_t counted = 0;
    PrecacheWriter writer = env.Writer();
    CommandBatch batch(env);
    batch.Run("Download Again", [&] {
        // Made inside the batch, unlike in the two commands above, so the set belongs to the same
        // unit of work as the requests that use it.
        o.PPSetID = static_cast<int>(CreatePPSet(env.Gui, choice->ProfileID));
        // Number of the selected row being looked for, starting at 1. With four selected the bar
        // starts at 25 and reaches 100 at the fourth; after that row counter is 5, and min keeps
        // the bar at 100.
        std::size_t counter = 1;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!StepProgress("*", "*", static_cast<int>(std::min<std::size_t>(counter, count) * 100 / count)))
                break;
            // Ends the walk once the selected rows are done instead of going through the rest of
            // the list. With a count of 1 the loop runs on to the end.
            if (count > 1 && counter > count)
                break;
            if (!list.MessageSelectable(i))
                continue;
            ++counter;
            // Counts rows visited, not articles requested: a collapsed thread of ten messages adds
            // one. It only serves to tell below whether anything was selected.
            ++counted;
            const bool collapsed = rows.Descendants(i) > 0 && !rows.Expanded(i);
            // Requests the real messages under row i; containers among them are skipped.
            auto all = [&] {
                for (std::size_t j = i + 1; j <= i + rows.Descendants(i); ++j)
                    if (!rows.IsDummy(j))
                        ReGetArticle(env, batch, writer, j, o, rule);
            };
            if (!rows.IsDummy(i)) {
                ReGetArticle(env, batch, writer, i, o, rule);
                if (collapsed && includeDescendants)
                    all();
            } else if (collapsed) {
                // A collapsed container is either taken whole or represented by its first message,
                // if the row after it is one. An expanded container requests nothing, since its
                // messages are rows that can be selected themselves.
                if (includeDescendants)
                    all();
                else if (i + 1 < rows.size() && !rows.IsDummy(i + 1))
                    ReGetArticle(env, batch, writer, i + 1, o, rule);
            }
        }
    });
    CloseProgress();
    // The rows asked for again read as unread: panel 0 counts them now, not
    // when the group is shown again.
    list.UpdateCounts();
    env.Repaint();
    // Leaves before QueueEvent is set, as there is no new work to wake the queue for.
    if (counted == 0) {
        Inform("NothingToRedownload", "No messages are selected", "There are no messages selected for redownload.");
        return;
    }
    Control().QueueEvent.Set();
}

}  // namespace cvp
