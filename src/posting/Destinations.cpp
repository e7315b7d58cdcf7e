/*
 * Finds out which groups and which server an article goes to, starting from a replied article's
 * header lines or from the navigator's selection. Names and ids are looked up in the tables
 * newsgroups and servers through short parameterised queries on the caller's connection. A
 * substitute rule is a row in settings whose name is built from the server id, so reading, saving
 * and deleting must all use the same name function. Lookups report a missing row by a return
 * value, which differs between them: an empty text, 0 or -1.
 */
#include "posting/Destinations.h"

#include <charconv>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/db/Query.h"

namespace cvp {

// The whole trimmed text must be a number in int range: "12a", "+5" and an empty text give the
// fallback, while "-5" is accepted.
int NumberOr(std::string_view text, int fallback) {
    text = TrimView(text);
    int v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() && !text.empty() ? v : fallback;
}

std::vector<std::string> GroupListOf(std::string_view text) {
    std::vector<std::string> out;
    for (auto& g : CommaTextToList(text))
        if (!g.empty())
            out.push_back(std::move(g));
    return out;
}

std::string GetFullNGName(Connection& gui, int newsgroupID) {
    Query q(gui);
    q.SQL.Add("select Groupname from newsgroups ");
    q.SQL.Add("where NewsgroupID=:ID");
    q.ParamByName("ID").SetInt(newsgroupID);
    q.Open();
    // A missing row and a NULL name both give an empty text, so callers cannot tell them apart.
    return q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
}

int ServerIDByName(Connection& gui, std::string_view serverName) {
    Query q(gui);
    q.SQL.Add("select ServerID from servers ");
    q.SQL.Add("where ServerName=:Name");
    q.ParamByName("Name").SetString(serverName);
    q.Open();
    // Uses -1 for a missing server where NewsgroupServerID uses 0; ApplySubstituteServer passes
    // both through unchanged.
    return q.Eof() ? -1 : static_cast<int>(q.Fields(0).AsInteger());
}

std::string ServerNameOf(Connection& gui, int serverID) {
    Query q(gui);
    q.SQL.Add("select ServerName from servers ");
    q.SQL.Add("where ServerID=:ID");
    q.ParamByName("ID").SetInt(serverID);
    q.Open();
    return q.Eof() || q.Fields(0).IsNull() ? std::string() : q.Fields(0).AsString();
}

bool ServerExists(Connection& gui, int serverID) {
    Query q(gui);
    q.SQL.Add("select ServerID from servers ");
    q.SQL.Add("where ServerID=:ID");
    q.ParamByName("ID").SetInt(serverID);
    q.Open();
    return !q.Eof();
}

int NewsgroupServerID(Connection& gui, int newsgroupID) {
    Query q(gui);
    q.SQL.Add("select ServerID from newsgroups ");
    q.SQL.Add("where NewsgroupID=:ID");
    q.ParamByName("ID").SetInt(newsgroupID);
    q.Open();
    return q.Eof() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
}

std::vector<ServerChoice> ServersByName(Connection& gui) {
    std::vector<ServerChoice> out;
    Query q(gui);
    q.SQL.Add("select ServerID,ServerName from servers ");
    q.SQL.Add("order by ServerName");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({static_cast<int>(q.Fields(0).AsInteger()), q.Fields(1).AsString()});
    q.Close();
    return out;
}

// In `likePattern` the caller must already have put "!" before each "%", "_" or "!" that is meant
// literally. An empty pattern lists all groups of the server.
std::vector<std::string> ServerGroupNames(Connection& gui, int serverID, const std::string& likePattern) {
    std::vector<std::string> out;
    Query q(gui);
    q.SQL.Add("select GroupName from newsgroups ");
    q.SQL.Add("where ServerID=:ServerID ");
    // The clause and its parameter depend on the same condition and must be changed together,
    // since :Pattern exists only when the clause was added.
    if (!likePattern.empty())
        q.SQL.Add("and GroupName LIKE :Pattern ESCAPE '!' ");
    q.SQL.Add("order by GroupName");
    q.ParamByName("ServerID").SetInt(serverID);
    if (!likePattern.empty())
        q.ParamByName("Pattern").SetString(likePattern);
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back(q.Fields(0).AsString());
    return out;
}

std::string SubstituteSettingName(int serverID) { return "ReplyServer-" + std::to_string(serverID); }

// Follows one rule only, not a chain: with 3 -> 5 and 5 -> 8, server 3 gives 5.
int ApplySubstituteServer(Connection& gui, int serverID) {
    if (serverID <= 0)
        return serverID;
    Query q(gui);
    q.SQL.Add("select SettingValue from settings ");
    q.SQL.Add("where SettingName=:Name");
    q.ParamByName("Name").SetString(SubstituteSettingName(serverID));
    q.Open();
    if (q.Eof() || q.Fields(0).IsNull())
        return serverID;
    // A stored value that is no number becomes 0 and is then treated like a missing rule.
    const int substitute = NumberOr(q.Fields(0).AsString(), 0);
    q.Close();
    if (substitute <= 0)
        return serverID;
    // The rule is a plain settings row and may name a server that is gone, so the target is
    // checked before it is used.
    return ServerExists(gui, substitute) ? substitute : serverID;
}

void DeleteSubstituteServer(Connection& gui, int from) {
    Query q(gui);
    q.SQL.Add("delete from settings ");
    q.SQL.Add("where SettingName=:Name");
    q.ParamByName("Name").SetString(SubstituteSettingName(from));
    q.ExecSQL();
}

void SaveSubstituteServer(Connection& gui, int from, int to) {
    // The old row is deleted before the new one is inserted, which leaves a single rule per
    // server. The commit follows both steps, so the rule is not lost between them.
    Transaction t(gui);
    DeleteSubstituteServer(gui, from);
    Query q(gui);
    q.SQL.Add("insert into settings (");
    q.SQL.Add("SettingName,SettingValue) values (:Name,:Value)");
    q.ParamByName("Name").SetString(SubstituteSettingName(from));
    q.ParamByName("Value").SetString(std::to_string(to));
    q.ExecSQL();
    t.Commit();
}

// Only the first line of each kind counts; the two flags make later ones be passed over, even when
// the first had no value.
ReplyHeaderDestinations ReplyDestinationsOf(const std::vector<std::string>& headerLines) {
    ReplyHeaderDestinations d;
    bool groups = false, followup = false;
    for (const auto& line : headerLines) {
        if (!groups && line.size() >= 11 && UpperCaseAscii(std::string_view(line).substr(0, 11)) == "NEWSGROUPS:") {
            groups = true;
            // "Newsgroups:" has 11 characters and the value starts after the blank, at 12. The
            // size test is needed because substr throws when the start lies beyond the end.
            // Followup-To is one character longer, hence 12 and 13 below.
            d.Groups = GroupListOf(line.size() > 12 ? std::string_view(line).substr(12) : std::string_view());
        } else if (!followup && line.size() >= 12 &&
                   UpperCaseAscii(std::string_view(line).substr(0, 12)) == "FOLLOWUP-TO:") {
            followup = true;
            d.FollowupTo = line.size() > 13 ? line.substr(13) : std::string();
        }
    }
    return d;
}

bool FollowupNeedsQuestion(std::string_view followupTo) {
    // "poster" is the Followup-To keyword that asks for answers by mail, so it names no group to
    // ask about.
    const std::string t = Trim(followupTo);
    return !t.empty() && LowerCaseAscii(t) != "poster";
}

NewDestination NewDestinationOf(const TNavTree& tree) {
    NewDestination d;
    // No valid selection leaves the kind at None, with id 0 and an empty server name.
    if (tree.Selected < 0 || tree.Selected >= tree.Count())
        return d;
    const TNavNode& n = tree.At(tree.Selected);
    // Level 0 entries and aggregated ones can stand for several groups, so they lead to the
    // picker. For the others the node's tag is used as the NewsgroupID.
    if (n.Level > 0 && !n.Aggregated) {
        d.Kind = NewDestinationKind::Subscription;
        d.NewsgroupID = n.NodeTag;
        d.ServerName = n.Columns[kColServer];
    } else {
        d.Kind = NewDestinationKind::Picker;
    }
    return d;
}

std::vector<NavigatorChoice> PickerChoices(const TNavTree& tree, int selected, bool abbreviations, Connection& gui) {
    std::vector<NavigatorChoice> out;
    if (selected < 0 || selected >= tree.Count())
        return out;
    const int level = tree.At(selected).Level;
    // The tree is a flat list in which descendants directly follow their node with a higher level,
    // so the walk ends at the first node that is not deeper.
    for (int i = selected + 1; i < tree.Count() && tree.At(i).Level > level; ++i) {
        const TNavNode& n = tree.At(i);
        // An aggregated level-1 entry is left out itself, but its level-2 children are listed.
        // With `abbreviations` set, the full name comes from the database, one query per entry,
        // instead of the node's text.
        if ((n.Level == 1 && !n.Aggregated) || n.Level == 2)
            out.push_back({abbreviations ? GetFullNGName(gui, n.NodeTag) : n.Text, n.Columns[kColServer]});
    }
    return out;
}

}  // namespace cvp
