/*
 * Sets one score on the selected messages and keeps the scoring shortcuts of the ini file. The
 * scoring first collects row indexes from the list, then updates the database in one transaction,
 * and touches the list's own scores after the commit. The shortcut methods open the ini file anew
 * on each call and share no state but its path. Save and Delete address an entry through KeyOf,
 * while Load parses the key names back into numbers.
 */
#include "filters/Scores.h"

#include <algorithm>
#include <charconv>

#include "core/base/IniFile.h"
#include "core/base/Progress.h"
#include "core/db/Connection.h"
#include "core/db/KeyBatch.h"
#include "core/base/DateTime.h"
#include "core/db/RunQuery.h"
#include "core/text/TextUtils.h"
#include "messages/MessageListController.h"

namespace cvp {

namespace {

// Blanks around the number are cut and a leading plus is stepped over, because from_chars accepts
// just a minus. The parse must use up the whole rest: " +5 " gives 5, while "5x", an empty text or
// a value beyond 64 bits gives nullopt.
std::optional<std::int64_t> WholeNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    std::int64_t v = 0;
    const char* first = s.data();
    if (!s.empty() && s.front() == '+')
        ++first;
    const auto r = std::from_chars(first, s.data() + s.size(), v);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Closes the progress window whatever way the work ends.
struct ProgressGuard {
    ProgressGuard(const std::string& header, const std::string& message) { ShowProgress(header, message, true); }
    ~ProgressGuard() { CloseProgress(); }
};

}  // namespace

std::size_t SetScoreOnSelection(MessageListController& list, std::int64_t score) {
    MessageList& rows = list.Rows();
    const bool hideMode = list.FilteredVisibility();
    std::vector<std::size_t> collected;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (list.MessageSelectable(i))
            collected.push_back(i);
    // Leaves before the database is touched and before the progress window opens.
    if (collected.empty())
        return 0;

    MySQLRefresh(list.Env().Gui().EngineKind(), &list.Env().Gui(), Now());
    ProgressGuard progress("Updating messages...", "Please wait...");
    Connection& gui = list.Env().Gui();
    std::vector<std::size_t> shown;  // rows whose Score column changes
    std::vector<bool> scored(rows.size());
    std::size_t written = 0;
    {
        Transaction tx(gui);
        KeyBatch update(gui, "update wgheaders set ScoreValue=:Score where", "MessageRef");
        update.SetHeadInt("Score", score);
        // Each row once: a selected row inside a collapsed thread already
        // walked is not scored again.
        auto store = [&](std::size_t i) {
            if (scored[i])
                return;
            scored[i] = true;
            shown.push_back(i);
            if (!rows.IsDummy(i)) {
                update.Add(rows.MessageRef(i));
                ++written;
            }
        };
        const std::size_t n = collected.size();
        // Subtrees nest: a collapsed row inside a subtree already walked has
        // had all its descendants scored (a deep chain would be walked once
        // a level otherwise).
        std::size_t walkedEnd = 0;
        for (std::size_t k = 0; k < n; ++k) {
            // Asked before the row is worked on, so a cancel leaves this row out; the break still
            // reaches Flush and Commit, which keeps the earlier ones.
            if (!StepProgress("*", "*", static_cast<int>((k + 1) * 100 / n)))
                break;
            const std::size_t i = collected[k];
            // A collapsed thread is scored as a whole: its messages in view.
            if (rows.Descendants(i) > 0 && !rows.Expanded(i) && i >= walkedEnd) {
                // Descendants follow their row directly: row 4 with 3 descendants covers 5 to 7
                // and sets walkedEnd to 8, so a selected collapsed row 6 is not walked again. This
                // relies on collected being in ascending order.
                const std::size_t last = i + rows.Descendants(i);
                for (std::size_t d = i + 1; d <= last; ++d)
                    if (!rows.IsDummy(d) && !(hideMode && rows.Hidden(d)))
                        store(d);
                walkedEnd = last + 1;
            }
            store(i);
        }
        update.Flush();
        tx.Commit();
    }
    // Done after the commit, so an exception above leaves the displayed scores as they were.
    // Containers in shown get the score here without counting in the result.
    for (std::size_t i : shown)
        rows.SetScore(i, score);
    list.Env().View->RowsReset();
    return written;
}

bool ShortcutScoreInRange(std::int64_t score) { return score >= -kMaxShortcutScore && score <= kMaxShortcutScore; }

std::string ShortcutCaption(const std::string& description, std::int64_t score) {
    // An empty description counts as blank too, since all_of is true for no characters. The
    // unsigned cast keeps bytes from 128 up from looking negative and so blank.
    const bool blank =
        std::all_of(description.begin(), description.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    return blank ? "Score " + std::to_string(score) : description;
}

std::string ScoreShortcuts::KeyOf(std::int64_t score) { return ZeroPadToWidth(score, 100000000); }

std::vector<ScoreShortcut> ScoreShortcuts::Load() const {
    IniFile ini(ini_);
    std::vector<ScoreShortcut> out;
    for (const std::string& key : ini.ReadSection("ScoreMenus")) {
        const std::optional<std::int64_t> score = WholeNumber(key);
        if (!score)
            continue;
        ScoreShortcut s;
        s.Score = *score;
        s.Caption = ini.ReadString("ScoreMenus", key, "");
        // A missing or unreadable entry becomes 0, no key.
        s.Key = static_cast<int>(WholeNumber(ini.ReadString("ScoreMenuKeys", key, "0")).value_or(0));
        out.push_back(std::move(s));
    }
    // The stable sort brings equal scores together in the order they were read, which unique needs
    // to keep the first.
    std::stable_sort(out.begin(), out.end(), [](const ScoreShortcut& a, const ScoreShortcut& b) { return a.Score < b.Score; });
    // Two keys naming one score ("5" and "000000005"): the first stays.
    out.erase(std::unique(out.begin(), out.end(),
                          [](const ScoreShortcut& a, const ScoreShortcut& b) { return a.Score == b.Score; }),
              out.end());
    return out;
}

void ScoreShortcuts::Save(const ScoreShortcut& s) const {
    IniFile ini(ini_);
    ini.WriteString("ScoreMenus", KeyOf(s.Score), s.Caption);
    ini.WriteString("ScoreMenuKeys", KeyOf(s.Score), std::to_string(s.Key));
}

void ScoreShortcuts::Delete(std::int64_t score) const {
    IniFile ini(ini_);
    ini.DeleteKey("ScoreMenuKeys", KeyOf(score));
    ini.DeleteKey("ScoreMenus", KeyOf(score));
}

void ScoreShortcuts::Replace(std::int64_t oldScore, const ScoreShortcut& s) const {
    // With an unchanged score Save overwrites the entry in place, so nothing needs deleting.
    if (oldScore != s.Score)
        Delete(oldScore);
    Save(s);
}

}  // namespace cvp
