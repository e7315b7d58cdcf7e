#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "core/base/IniFile.h"
#include "core/db/Connection.h"
#include "workgroups/NavigatorTree.h"

// Where an article goes: the destination groups and the server of the
// compose window, the substitute-server rule ("ReplyServer-" + id) and the
// navigator entries a new article may start from.

namespace cvp {

// A decimal number, or `fallback` when the text is none.
int NumberOr(std::string_view text, int fallback);

// A destination list from comma text (core's CommaTextToList: commas and
// blanks separate, double quotes group), empty entries dropped. A list is
// shown as ListToCommaText.
std::vector<std::string> GroupListOf(std::string_view text);

// `Groupname` of the subscription; "" when there is none.
std::string GetFullNGName(Connection& gui, int newsgroupID);
// The server's id by its name; -1 when there is none.
int ServerIDByName(Connection& gui, std::string_view serverName);
// The server's name; "" when there is none.
std::string ServerNameOf(Connection& gui, int serverID);
bool ServerExists(Connection& gui, int serverID);
// The server of a subscription; 0 when there is no such subscription.
int NewsgroupServerID(Connection& gui, int newsgroupID);

// The servers of the destination picker, by name.
struct ServerChoice {
    int ServerID = 0;
    std::string ServerName;
};
std::vector<ServerChoice> ServersByName(Connection& gui);
// The group names of a server, by name; with a `likePattern` (a LIKE
// pattern escaped by "!") only those that match it.
std::vector<std::string> ServerGroupNames(Connection& gui, int serverID, const std::string& likePattern);

// The substitute rule: the server an article of `serverID` goes through
// (B of "ReplyServer-A" = B while server B exists), else `serverID`.
int ApplySubstituteServer(Connection& gui, int serverID);
// Replaces the rule of server `from` by `to` (one transaction).
void SaveSubstituteServer(Connection& gui, int from, int to);
void DeleteSubstituteServer(Connection& gui, int from);
std::string SubstituteSettingName(int serverID);

// The destinations of a reply from the replied article's header lines:
// the Newsgroups line as comma text and the pending Followup-To text.
struct ReplyHeaderDestinations {
    std::vector<std::string> Groups;
    std::string FollowupTo;
};
ReplyHeaderDestinations ReplyDestinationsOf(const std::vector<std::string>& headerLines);
// True when the Followup-To text asks for a question ("poster" and blank
// do not).
bool FollowupNeedsQuestion(std::string_view followupTo);

// A new article from the navigator's selection.
enum class NewDestinationKind {
    None,          // nothing selected
    Subscription,  // one group: `NewsgroupID` and `ServerName`
    Picker,        // a workgroup or aggregated entry: choose among `Choices`
};
struct NavigatorChoice {
    std::string GroupName;   // full name
    std::string ServerName;  // the entry's Server column
};
struct NewDestination {
    NewDestinationKind Kind = NewDestinationKind::None;
    int NewsgroupID = 0;
    std::string ServerName;
};
NewDestination NewDestinationOf(const TNavTree& tree);
// The entries the workgroup picker lists for the selected node: its level-1
// non-aggregated and level-2 descendants with their full names
// (`fullName` of a node index) and server column.
std::vector<NavigatorChoice> PickerChoices(const TNavTree& tree, int selected, bool abbreviations,
                                           Connection& gui);

}  // namespace cvp
