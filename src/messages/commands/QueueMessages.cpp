/*
 * Turns rows picked in the message list into download requests. QueueMessages first collects
 * Message-IDs, then works through them in a CommandBatch and sorts the rows into requested,
 * re-queued, missed by the sub-folder rule, and incomplete. The missed ones go to
 * ReprocessUnmatched, which asks for a new pattern per pass; AutoGenReprocess and
 * AutoGenReprocessIncomplete tell that loop what to do with a matching row. Between stages rows
 * travel as Message-IDs and are looked up afresh, because a row index does not survive a list
 * change. DoubleClickRow has its own shorter path for the focused row.
 */
#include "messages/commands/QueueMessages.h"

#include <functional>

#include "core/base/Progress.h"
#include "core/base/ThreadControl.h"
#include "core/db/Query.h"
#include "core/db/RunQuery.h"
#include "core/text/Regex.h"
#include "messages/commands/Completion.h"
#include "messages/commands/ReQueue.h"
#include "queue/AutoQueue.h"

namespace cvp {

namespace {

// CreatePPSet uses these as parameter names by position, so the order must stay that of fields 0
// to 7 of its select.
const char* const kPayloadInts[] = {"Script1", "Script2", "Script3", "Script4",
                                    "Script5", "UnRarToFolder", "Overwrite", "IgnoreDLErrors"};
// Same rule as above for the text columns, which are fields 8 to 12 of that select.
const char* const kPayloadTexts[] = {"File1", "File2", "File3", "File4", "File5"};

// Whole percent, rounded down: 3 of 8 gives 37. A count of 0 would divide by zero; the callers are
// loops over the counted list, so they never get here with an empty one.
int Percent(std::size_t done, std::size_t count) { return static_cast<int>(done * 100 / count); }

const std::string kCancelled = "Message queue request: Queueing cancelled by operator.";

// What a cut queue command had done, for the tables that keep it.
std::string QueuedText(std::size_t queued, std::size_t asked) {
    // Asked 10 and queued 3 gives "3 of the 10 messages were queued before the error"; asked 1
    // switches to "message was". The wording follows the number asked for, not the number queued.
    return std::to_string(queued) + " of the " + std::to_string(asked) +
           (asked == 1 ? " message was" : " messages were") + " queued before the error";
}

// The sub-folder rule of one command: nullopt-free; Search null without a rule.
struct Rule {
    std::optional<Regex> compiled;
    std::string format;
    // The pointer leads into this Rule's own member, so it must not be kept after the Rule is
    // moved or destroyed.
    const Regex* Search() const { return compiled ? &*compiled : nullptr; }
};

// Without AutoGenSubfolder the rule stays empty, and FolderFor then gives the plain save folder
// for any subject. The same happens when the pattern yields no compiled expression.
Rule MakeRule(const CommandEnv& env, const QueueRequest& r) {
    Rule rule;
    if (r.AutoGenSubfolder) {
        rule.compiled = CompileSubfolderPattern(r.SearchPattern, env.Options->PCRECaselessMatch);
        rule.format = r.FormatPattern;
    }
    return rule;
}

// Asks again for a pattern for the unmatched messages: the compiled rule, or
// nullopt when the user declined or the pattern does not compile.
std::optional<Rule> AskAnotherPattern(CommandEnv& env, const std::vector<std::string>& messages, bool incomplete) {
    // messages must not be empty: the sample subject further down is taken from its first entry.
    const std::string n = std::to_string(messages.size());
    const bool yes =
        incomplete
            ? AskYesNo("ReprocessIncomplete", "Reprocess non-matching messages using another search patterns?",
                       n + " incomplete messages did not match the search pattern specified in the \"Auto Subfolder "
                           "Regex\" dialog.\r\rDo you want to reprocess these messages using another search pattern?")
            : AskYesNo("Reprocess", "Reprocess non-matching messages using another search pattern?",
                       n + " messages did not match the search pattern specified in the \"Auto Subfolder Regex\" "
                           "dialog.\r\rDo you want to reprocess these messages using another search pattern?");
    if (!yes)
        return std::nullopt;
    // The dialog gets the subject of the first unmatched message as its sample, or an empty text
    // when that message has left the list.
    const std::int64_t first = FindMessageRow(env.Rows(), messages.front());
    const std::string sample = first >= 0 ? std::string(env.Rows().Subject(static_cast<std::size_t>(first))) : "";
    auto patterns = env.Dialogs.SubfolderAutoGen(sample, "");
    if (!patterns)
        return std::nullopt;
    Rule rule;
    rule.compiled = CompileSubfolderPattern(patterns->Search, env.Options->PCRECaselessMatch);
    rule.format = patterns->Format;
    // A pattern that does not compile ends the reprocessing, because ReprocessUnmatched stops on
    // nullopt just as it does when the user declines. An empty rule must not be passed on instead:
    // FolderFor would take it for "no rule" and match every subject.
    if (!rule.compiled) {
        Inform("InvalidRegex", incomplete ? "Invalid search expression" : "Invalid regular expression",
               "The regular expression of \"" + patterns->Search + "\" could not be compiled by the PCRE engine.");
        return std::nullopt;
    }
    return rule;
}

// The save folder of a row under the rule; nullopt when the subject misses it.
std::optional<std::string> FolderFor(const Rule& rule, const std::string& saveDir, std::string_view subject) {
    // "No rule" and "rule missed" have to stay apart: the first gives the save folder itself,
    // which may be an empty string, and only the second gives nullopt.
    if (!rule.Search())
        return saveDir;
    return SubfolderSaveDir(*rule.Search(), rule.format, saveDir, subject);
}

}  // namespace

// Reads the profile into local arrays, closes that query and then inserts the copy. A positive ID
// without a profile row still makes a set, with eight zeros and five empty texts, because the
// arrays start out that way. Null columns are stored as 0 or empty text too.
std::int64_t CreatePPSet(Connection& gui, std::int64_t profileID) {
    if (profileID <= 0)
        return 0;
    std::int64_t ints[8] = {};
    std::string texts[5];
    {
        Query q(gui);
        q.SQL.Add("select Script1,Script2,Script3,Script4,Script5,UnRarToFolder,Overwrite,IgnoreDLErrors,");
        q.SQL.Add("File1,File2,File3,File4,File5 from ppsetprofiles where ProfileID=:ID");
        q.ParamByName("ID").SetInt(profileID);
        q.Open();
        if (!q.Eof()) {
            for (int i = 0; i < 8; ++i)
                ints[i] = q.Fields(i).IsNull() ? 0 : q.Fields(i).AsInteger();
            // The texts follow the eight integers in the select, so File1 is field 8 and File5 is
            // field 12.
            for (int i = 0; i < 5; ++i)
                texts[i] = q.Fields(8 + i).IsNull() ? std::string() : q.Fields(8 + i).AsString();
        }
        q.Close();
    }
    Query ins(gui);
    ins.SQL.Add("insert into ppsets (Script1,Script2,Script3,Script4,Script5,UnRarToFolder,Overwrite,IgnoreDLErrors,");
    ins.SQL.Add("File1,File2,File3,File4,File5) values (:Script1,:Script2,:Script3,:Script4,:Script5,:UnRarToFolder,");
    ins.SQL.Add(":Overwrite,:IgnoreDLErrors,:File1,:File2,:File3,:File4,:File5)");
    for (int i = 0; i < 8; ++i)
        ins.ParamByName(kPayloadInts[i]).SetInt(ints[i]);
    for (int i = 0; i < 5; ++i)
        ins.ParamByName(kPayloadTexts[i]).SetString(texts[i]);
    ins.ExecSQL();
    // Has to follow the insert directly and on the same connection, since another insert in
    // between would change the ID returned.
    return gui.LastInsertId();
}

void QueueMessages(CommandEnv& env, const QueueRequest& r) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    MessagesHost& host = env.Host();
    MySQLRefresh(env.Gui.EngineKind(), &env.Gui, Now());
    // Comes before the first pass because that pass works from the selection; with nothing
    // selected, the focused row stands in.
    SelectFocusedWhenNone(list);

    // First pass: what to request, in list order, each row once.
    const int par2Option = env.Options->Par2VolOption;
    const bool hideFiltered = list.FilteredVisibility();
    // Both lists hold row indexes that are good only until the list changes; they are turned into
    // Message-IDs before a dialog can open.
    std::vector<std::size_t> requests, parVolumes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!list.MessageSelectable(i))
            continue;
        // A container row has no message of its own to request, but its descendants are still
        // looked at below.
        if (!rows.IsDummy(i))
            requests.push_back(i);
        const std::size_t d = rows.Descendants(i);
        // An expanded thread shows its children as rows that can be selected themselves, so only
        // the parent is taken. An article group brings its descendants along even when expanded.
        if (d == 0 || (rows.Expanded(i) && !rows.IsArticleGroup(i)))
            continue;
        for (std::size_t j = i + 1; j <= i + d; ++j) {
            // Rows hidden by an active filter are left out, so a collapsed thread does not queue
            // messages the user has filtered away.
            if (!(hideFiltered && rows.Hidden(j)) && !rows.IsDummy(j)) {
                // Option 0 treats PAR2 volumes like any other row, 1 puts them aside to be
                // requested on hold after the rest, and any other value drops them. This applies
                // to descendants only; a volume selected directly was already taken above.
                if (par2Option == 0 || !IsPar2Volume(rows.Subject(j)))
                    requests.push_back(j);
                else if (par2Option == 1)
                    parVolumes.push_back(j);
            }
            // Keeps a row from being requested twice, as the outer loop still has to visit it.
            // With a collapsed thread at row 4 and three descendants, rows 5 to 7 are taken here
            // and deselected, so the outer loop passes over them. Skipped and hidden rows are
            // deselected as well.
            rows.SetSelected(j, false);
        }
    }
    // Rows are found again by their Message-ID: the list may change under
    // the dialogs of the later stages.
    auto refsOf = [&](const std::vector<std::size_t>& v) {
        std::vector<std::string> out;
        out.reserve(v.size());
        for (std::size_t i : v)
            out.emplace_back(rows.MessageRef(i));
        return out;
    };
    const std::vector<std::string> requestRefs = refsOf(requests), parRefs = refsOf(parVolumes);

    // Decided by the ordinary requests alone. With one of those and several PAR2 volumes there is
    // no progress window, and so no way to cancel in either pass.
    const bool progress = requestRefs.size() > 1;
    if (progress)
        ShowProgress("Queuing messages...", "", true);
    const Rule rule = MakeRule(env, r);
    // Filled inside the batch and handled after it, so that the follow-up dialogs do not open
    // while the batch is running.
    std::vector<std::string> unmatched, incompleteRefs, incompleteSubjects;
    PrecacheWriter writer = env.Writer();
    CommandBatch batch(env);
    std::size_t queued = 0;
    // The lambda refers to queued, so the text shows the count at the moment it is called and not
    // the 0 it has here.
    batch.TellDone([&] { return QueuedText(queued, requestRefs.size() + parRefs.size()); });
    batch.Run("Message Queue Request", [&] {
        bool cancelled = false;
        // Runs once for the ordinary rows and once for the PAR2 volumes; volumes selects holding
        // and the treatment of incomplete rows.
        auto pass = [&](const std::vector<std::string>& refs, bool volumes) {
            for (std::size_t i = 0; i < refs.size(); ++i) {
                // cancelled lives outside the pass, so a cancel among the ordinary rows also stops
                // the volumes pass at its first entry. Percent gets i + 1, so the last row shows
                // 100.
                if (progress && (cancelled || !StepProgress("*", "*", Percent(i + 1, refs.size())))) {
                    cancelled = true;
                    host.LogFile(kCancelled);
                    return;
                }
                const std::int64_t found = FindMessageRow(rows, refs[i]);
                // The message has left the list since its ID was collected; it is skipped without
                // counting as queued.
                if (found < 0)
                    continue;
                const auto row = static_cast<std::size_t>(found);
                const StatusFlags f = rows.Flags(row);
                const bool wasQueued = f[sfQueued] == '1';
                // Only rows not yet queued are held back as incomplete; a queued one goes on to
                // ReQueue whatever its completeness. Incomplete PAR2 volumes are dropped without
                // being offered in the dialog.
                if (!wasQueued && f[sfComplete] == '0') {
                    if (!volumes) {
                        // The subjects are copied for display in the later dialog, while the
                        // references are what the second batch looks up.
                        incompleteSubjects.emplace_back(rows.Subject(row));
                        incompleteRefs.push_back(refs[i]);
                    }
                    continue;
                }
                const auto folder = FolderFor(rule, r.SaveDir, rows.Subject(row));
                if (!folder) {
                    unmatched.push_back(refs[i]);
                    continue;
                }
                if (wasQueued) {
                    host.LogFile("Message queue request: Requeuing " + refs[i]);
                    ReQueue(env, writer, row, refs[i], r.Priority, *folder, r.PPSetID);
                    ++queued;
                } else {
                    host.LogFile("Message queue request: Queueing " + refs[i]);
                    GetArticleOptions o = r.Options();
                    o.SaveDir = *folder;
                    // A volume is held even if the request itself is not; a request on hold stays
                    // on hold for ordinary rows too.
                    o.OnHold = o.OnHold || volumes;
                    // Counts only requests the writer accepted, so queued can end below the number
                    // asked for without an error.
                    if (writer.Request(rows, row, o))
                        ++queued;
                }
            }
        };
        pass(requestRefs, false);
        if (!parRefs.empty()) {
            if (progress)
                StepProgress("Processing Par volumes...", "*", 0);
            pass(parRefs, true);
        }
    });
    if (progress)
        CloseProgress();
    env.Repaint();
    // Comes after the progress window is closed, because the reprocessing opens its own dialogs
    // and progress window.
    if (!unmatched.empty())
        AutoGenReprocess(env, std::move(unmatched), r);

    if (!incompleteRefs.empty()) {
        std::string text;
        for (const auto& s : incompleteSubjects)
            text += s + "\n";
        const int choice = env.Dialogs.ShowIncomplete(text);
        // 1 completes the messages before queueing, 2 queues the parts at hand. Any other answer
        // leaves the incomplete messages unqueued.
        if (choice == 1 || choice == 2) {
            ShowProgress(choice == 1 ? "Processing incomplete articles..." : "Queueing available parts...",
                         "Please wait...", true);
            std::vector<std::string> unmatchedIncomplete;
            CommandBatch second(env);
            second.Run("Message Queue Request", [&] {
                for (std::size_t i = 0; i < incompleteRefs.size(); ++i) {
                    // Here the bar shows what is finished, not what is in hand: the first of four
                    // starts at 0 and the last at 75. A cancel leaves the loop, yet messages
                    // already found unmatched are still offered for another pattern below.
                    if (!StepProgress("*", "*", Percent(i, incompleteRefs.size())))
                        break;
                    // The dialog and the earlier reprocessing may have changed the list, so the
                    // row index is looked up again.
                    const std::int64_t found = FindMessageRow(rows, incompleteRefs[i]);
                    if (found < 0)
                        continue;
                    const auto folder =
                        FolderFor(rule, r.SaveDir, rows.Subject(static_cast<std::size_t>(found)));
                    if (!folder) {
                        unmatchedIncomplete.push_back(incompleteRefs[i]);
                        continue;
                    }
                    GetArticleOptions o = r.Options();
                    o.SaveDir = *folder;
                    if (choice == 1) {
                        // Completing overrides these two choices of the request; queueing the
                        // available parts keeps them as given.
                        o.SourceOnly = false;
                        o.AutoSave = false;
                        CompleteAndQueue(env, writer, incompleteRefs[i], o);
                    } else {
                        writer.RequestByMsgID(rows, incompleteRefs[i], o);
                    }
                }
            });
            if (choice == 1 && list.GroupToggle)
                list.SetGroupCounts();
            CloseProgress();
            env.Repaint();
            if (!unmatchedIncomplete.empty())
                AutoGenReprocessIncomplete(env, std::move(unmatchedIncomplete), choice, r);
        }
    }
    // Set after the reprocessing calls as well, because AutoGenReprocess and
    // AutoGenReprocessIncomplete do not set it themselves. A new caller of those two has to do so.
    Control().QueueEvent.Set();
    list.ViewMessage();
}

// The request keeps its defaults for the rest: empty save folder, no sub-folder rule and
// post-processing set 0. The focus check comes first, so without a focused row nothing is queued
// even if other rows are selected.
void QueueWithPriority(CommandEnv& env, int priority, bool onHold) {
    if (env.List.FocusedRow() < 0) {
        env.Host().LogFile("Message queue request: no message selected.");
        return;
    }
    QueueRequest r;
    r.Priority = priority;
    r.OnHold = onHold;
    QueueMessages(env, r);
}

namespace {

// The passes of the reprocessing: another pattern for the messages left
// unmatched, as long as the user wants and some are left. `act` requests one
// row into its folder; `logText` is the log line of a row found.
void ReprocessUnmatched(
    CommandEnv& env, std::vector<std::string> messages, bool incomplete, const std::string& saveDir,
    const std::function<std::string(std::size_t row)>& logText,
    const std::function<void(PrecacheWriter&, std::size_t row, const std::string& ref, const std::string& folder)>& act,
    const std::function<void()>& afterPass) {
    // Each round asks for a pattern, tries it on the messages left and keeps those that missed for
    // the next round. It ends when none are left or AskAnotherPattern returns nullopt. Different
    // patterns can thus place messages from one command in different folders.
    MessageList& rows = env.Rows();
    while (!messages.empty()) {
        const auto rule = AskAnotherPattern(env, messages, incomplete);
        if (!rule)
            return;
        // Collects only messages that were tried and missed. Those gone from the list or not
        // reached before a cancel are not carried into the next round.
        std::vector<std::string> next;
        const bool progress = messages.size() > 1;
        if (progress)
            ShowProgress("Queuing messages...", "", true);
        PrecacheWriter writer = env.Writer();
        CommandBatch batch(env);
        batch.Run("Message Queue Request", [&] {
            for (std::size_t j = 0; j < messages.size(); ++j) {
                if (progress && !StepProgress("*", "*", Percent(j + 1, messages.size()))) {
                    env.Host().LogFile(kCancelled);
                    break;
                }
                const std::int64_t found = FindMessageRow(rows, messages[j]);
                if (found < 0)
                    continue;
                const auto row = static_cast<std::size_t>(found);
                // Logged before the pattern is tried, so a message that misses gets a line in each
                // round. The text is also built before act runs, since act may change the queued
                // state it is read from.
                env.Host().LogFile(logText(row) + messages[j]);
                const auto folder = FolderFor(*rule, saveDir, rows.Subject(row));
                if (!folder) {
                    next.push_back(messages[j]);
                    continue;
                }
                act(writer, row, messages[j], *folder);
            }
        });
        // Runs once per round, also after a cancel, and before the repaint so that the list is
        // drawn with the updated counts. An empty function means there is nothing to do.
        if (afterPass)
            afterPass();
        if (progress)
            CloseProgress();
        env.Repaint();
        messages = std::move(next);
    }
}

}  // namespace

void AutoGenReprocess(CommandEnv& env, std::vector<std::string> messages, const QueueRequest& r) {
    MessageList& rows = env.Rows();
    // The queued flag is read per row at the time of the request, because a message can be
    // requeued or new and its state may have changed since QueueMessages sorted it out.
    ReprocessUnmatched(
        env, std::move(messages), false, r.SaveDir,
        [&](std::size_t row) {
            return std::string(rows.Flags(row)[sfQueued] == '1' ? "Message queue request: Requeuing "
                                                                 : "Message queue request: Queueing ");
        },
        [&](PrecacheWriter& writer, std::size_t row, const std::string& ref, const std::string& folder) {
            if (rows.Flags(row)[sfQueued] == '1') {
                ReQueue(env, writer, row, ref, r.Priority, folder, r.PPSetID);
                return;
            }
            GetArticleOptions o = r.Options();
            o.SaveDir = folder;
            writer.Request(rows, row, o);
        },
        {});
}

void AutoGenReprocessIncomplete(CommandEnv& env, std::vector<std::string> messages, int action,
                                const QueueRequest& r) {
    MessageList& rows = env.Rows();
    // Mirrors the second batch of QueueMessages with a new pattern: the same action and the same
    // overrides apply. The row index goes unused, as both calls work by Message-ID.
    ReprocessUnmatched(
        env, std::move(messages), true, r.SaveDir,
        [](std::size_t) { return std::string("Message queue request: Queueing "); },
        [&](PrecacheWriter& writer, std::size_t, const std::string& ref, const std::string& folder) {
            GetArticleOptions o = r.Options();
            o.SaveDir = folder;
            if (action == 1) {
                o.SourceOnly = false;
                o.AutoSave = false;
                CompleteAndQueue(env, writer, ref, o);
            } else {
                writer.RequestByMsgID(rows, ref, o);
            }
        },
        [&] {
            if (action == 1 && env.List.GroupToggle)
                env.List.SetGroupCounts();
        });
}

void DoubleClickRow(CommandEnv& env) {
    MessageListController& list = env.List;
    MessageList& rows = env.Rows();
    const std::int64_t focused = list.FocusedRow();
    // The focus may point past the end of the list, so both bounds are checked before the index is
    // used.
    if (focused < 0 || static_cast<std::size_t>(focused) >= rows.size())
        return;
    const auto row = static_cast<std::size_t>(focused);
    const bool threadOption = env.Options->DblClickQueueThread;
    const int par2Option = env.Options->Par2VolOption;
    GetArticleOptions o;
    o.Priority = 1;
    PrecacheWriter writer = env.Writer();
    // Set when the writer accepts at least one request; the queue is woken only then.
    bool any = false;
    // Complete, not queued descendants; PAR2 volumes by the option when asked.
    auto requestDescendants = [&](bool par2Test) {
        for (std::size_t j = row + 1; j <= row + rows.Descendants(row); ++j) {
            if (rows.IsDummy(j) || rows.Flags(j)[sfComplete] != '1' || rows.Flags(j)[sfQueued] != '0')
                continue;
            GetArticleOptions oj = o;
            if (par2Test && par2Option != 0 && IsPar2Volume(rows.Subject(j))) {
                // Option 2 leaves PAR2 volumes out; any other nonzero value requests them on hold.
                // The hold is set on a copy, so it does not carry over to the next row.
                if (par2Option == 2)
                    continue;
                oj.OnHold = true;
            }
            // The request stands left of the || on purpose: the other way round, the first success
            // would stop the remaining rows from being requested.
            any = writer.Request(rows, j, oj) || any;
        }
    };
    // Errors here are not the user's concern beyond the log.
    CommandBatch batch(env);
    bool showOnly = false;
    batch.Run("Message Queue Request", [&] {
        if (rows.IsDummy(row)) {
            if (rows.IsArticleGroup(row)) {
                // An article group always requests its descendants, whatever the thread option
                // says, and then leaves at the container test below.
                requestDescendants(true);
            } else {
                // A thread container requests its messages only at top level and with the thread
                // option on. Either way it ends in showOnly, which moves the focus to its first
                // message after the batch.
                if (rows.Parent(row) < 0 && threadOption)
                    requestDescendants(true);
                showOnly = true;
                return;
            }
        } else if (rows.Parent(row) < 0 && threadOption) {
            // With a real message at the top of the thread the PAR2 option is not applied, so
            // volumes are requested like the other rows and not held.
            requestDescendants(false);
        }
        if (rows.IsDummy(row))
            return;
        const StatusFlags f = rows.Flags(row);
        // A message already in the queue is only opened, not requested again.
        if (f[sfQueued] != '0')
            return;
        if (f[sfComplete] == '1') {
            any = writer.Request(rows, row, o) || any;
        } else if (AskYesNo("IncompleteDownload", "Download available parts for incomplete message?",
                            "The selected message is incomplete because one or more parts are missing. Do you want "
                            "to download the available parts?")) {
            any = writer.Request(rows, row, o) || any;
        }
    });
    if (any)
        Control().QueueEvent.Set();
    env.Repaint();
    if (showOnly) {
        // A thread container opens its first message; an empty one nothing.
        if (rows.Descendants(row) == 0)
            return;
        // Must come before ViewMessage, so that the first message is opened and not its container.
        list.SetFocusedRow(static_cast<std::int64_t>(row + 1));
    }
    list.ViewMessage();
    list.ApplyRequestPane();
}

}  // namespace cvp
