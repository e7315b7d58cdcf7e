#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "posting/Destinations.h"

class QWidget;

namespace cvp {

class Connection;
class LineSpeller;
class TempFiles;
struct ComposeProfile;

// What the creator of the compose window sets before it opens.
struct ComposeRequest {
    std::string SendMode = "NEW";  // "NEW", "REPLY" or "RESEND"
    std::string ReplyMessageRef;   // REPLY
    std::string SelectedText;      // REPLY: the viewer's selection, "" none
    // RESEND: the outbox row.
    int Charset = 0;
    int Codepage = 0;
    int ServerID = 0;
    int ProfileID = 0;
    std::string ServerName, Newsgroups, Subject, Body;
    bool NoArchive = false;
    std::string Sender, Identity, Organization, ReplyTo;
    std::string ReferList, FollowUp;
};

// What the window uses of the program; tests give their own.
struct ComposeEnv {
    std::function<Connection&()> Gui;
    std::filesystem::path DataFolder;   // cvp.ini, the user's spelling words
    std::function<const TNavTree*()> Navigator;
    std::function<TempFiles&()> Temp;
    std::function<void()> QueueEvent;   // wakes the queue thread after a send
    // The workgroup picker: the chosen entry, or nothing when cancelled.
    std::function<std::optional<NavigatorChoice>(const std::vector<NavigatorChoice>&, QWidget*)> PickFromWorkgroup;
    // The destination picker: the chosen server and groups.
    struct Destination {
        int ServerID = 0;
        std::vector<std::string> Groups;
    };
    std::function<std::optional<Destination>(int serverID, const std::vector<std::string>& groups, QWidget*)>
        PickDestination;
    // The identity picker: the chosen profile id; empty: "Select..." stays disabled.
    std::function<std::optional<int>(QWidget*)> PickIdentity;
    // The dictionaries offered, and the checker of one line with a dictionary.
    std::function<std::vector<std::string>()> Dictionaries;
    std::function<std::unique_ptr<LineSpeller>(const std::string& dictionary, QWidget*)> MakeSpeller;
};

// The environment of the running program.
ComposeEnv ProgramComposeEnv();

// Opens the one compose window (`ComposeWindowOpen`), or brings the open
// one to the front and returns false.
bool OpenComposeWindow(const ComposeRequest& request);
bool ComposeWindowOpen();
// The identity window of the profile list, once it exists; without it the
// identity "Select..." button stays disabled.
void SetIdentityPicker(std::function<std::optional<int>(QWidget*)> picker);

}  // namespace cvp
