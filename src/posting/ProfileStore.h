#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/Connection.h"

// The identity profiles as the profile list and the editor change them, and
// the default profile kept in cvp.ini.

namespace cvp {

class SettingsRowStore;
struct Settings;

struct ProfileRow {
    int ProfileID = 0;
    std::string ProfileName, Identity, NetAddress, Organization, ReplyTo, Signature, XFace, CustomHeaders;
    bool UsedLast = false;
    bool XNoArchive = false;
};

// The editable texts of a profile.
struct ProfileFields {
    std::string ProfileName, Identity, NetAddress, Organization, ReplyTo, Signature, XFace, CustomHeaders;
};

class ProfileStore {
public:
    explicit ProfileStore(Connection& gui) : gui_(gui) {}

    // Every profile, ordered by name.
    std::vector<ProfileRow> List();
    std::optional<ProfileRow> Read(int profileID);
    // True when another profile (not `exceptID`; 0: none excepted) has this name.
    bool NameTaken(std::string_view name, int exceptID = 0);
    // The new row's ProfileID; UsedLast 0, XNoArchive its column default.
    int Insert(const ProfileFields& f);
    // Leaves UsedLast and XNoArchive as they are.
    void Update(int profileID, const ProfileFields& f);
    // Only the profiles row: groups, outbox rows and the default key keep the id.
    void Delete(int profileID);
    // Exactly `profileID` is marked used last (one transaction).
    void MarkUsedLast(int profileID);

private:
    Connection& gui_;
};

// [SendMessage] DefaultProfile of cvp.ini in `dataFolder`: 0 when missing or
// not a number.
int ReadDefaultProfile(const std::filesystem::path& dataFolder);
// False when cvp.ini cannot be written.
bool WriteDefaultProfile(const std::filesystem::path& dataFolder, int profileID);

// The four reply-scoring settings written in their order (AutoScoreReplies,
// ASMyPosts, ASReplies, ASIncrement) from `values`; false when one was not
// stored.
bool WriteAutoScoreSettings(SettingsRowStore& store, const Settings& values);

// The X-Face text of the editor's memo: every line trimmed, joined with
// nothing between.
std::string JoinXFaceLines(std::string_view memo);

// A refusal of the editor's texts: instruction and content of the dialog.
struct ProfileRefusal {
    std::string Instruction, Content;
};
// The editor's checks before the uniqueness look-up, in order: the required
// fields (blanks count as empty), the lengths of the columns in UTF-8 bytes
// and the form of the addresses.
std::optional<ProfileRefusal> CheckProfileFields(const ProfileFields& f);
// An address of the form local@domain: one "@" with text on both sides, no
// blank, "<", ">", CR or LF.
bool PlainAddress(std::string_view address);

}  // namespace cvp
