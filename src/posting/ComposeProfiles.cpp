#include "posting/ComposeProfiles.h"

#include "core/db/Query.h"
#include "engine/PostBuilder.h"
#include "posting/Destinations.h"

namespace cvp {

std::vector<std::string> ComposeProfile::SignatureLines() const { return PostBodyLines(Signature); }

int GetProfile(Connection& gui, const std::vector<std::string>& groups, const std::string& defaultProfileText) {
    for (const auto& g : groups) {
        Query q(gui);
        q.SQL.Add("select ProfileID from newsgroups ");
        q.SQL.Add("where GroupName=:Name");
        q.ParamByName("Name").SetString(g);
        q.Open();
        const int id = q.Eof() || q.Fields(0).IsNull() ? 0 : static_cast<int>(q.Fields(0).AsInteger());
        if (id > 0)
            return id;
    }
    return NumberOr(defaultProfileText, 0);
}

namespace {
std::optional<ComposeProfile> ReadProfile(Query& q) {
    q.Open();
    if (q.Eof())
        return std::nullopt;
    auto s = [&](const char* name) {
        Field f = q.FieldByName(name);
        return f.IsNull() ? std::string() : f.AsString();
    };
    ComposeProfile p;
    p.ProfileID = static_cast<int>(q.FieldByName("ProfileID").AsInteger());
    p.ProfileName = s("ProfileName");
    p.Identity = s("Identity");
    p.NetAddress = s("NetAddress");
    p.Organization = s("Organization");
    p.ReplyTo = s("ReplyTo");
    p.Signature = s("Signature");
    p.XFace = s("XFace");
    Field na = q.FieldByName("XNoArchive");
    p.XNoArchive = !na.IsNull() && na.AsInteger() == 1;
    return p;
}
}  // namespace

bool AnyProfile(Connection& gui) {
    Query q(gui);
    q.SQL.Add("select count(*) from profiles");
    q.Open();
    return !q.Eof() && q.Fields(0).AsInteger() > 0;
}

std::optional<ComposeProfile> LoadComposeProfile(Connection& gui, int profileID) {
    Query q(gui);
    q.SQL.Add("select * from profiles ");
    q.SQL.Add("where ProfileID=:ID");
    q.ParamByName("ID").SetInt(profileID);
    return ReadProfile(q);
}

std::optional<ComposeProfile> FindComposeProfile(Connection& gui, int profileID) {
    if (profileID != 0)
        return LoadComposeProfile(gui, profileID);
    Query q(gui);
    q.SQL.Add("select * from profiles ");
    q.SQL.Add("where UsedLast=1");
    return ReadProfile(q);
}

void SaveProfileToGroups(Connection& gui, int profileID, int replyNewsgroupID, const std::vector<std::string>& groups) {
    if (replyNewsgroupID > 0) {
        Query q(gui);
        q.SQL.Add("update newsgroups set ");
        q.SQL.Add("ProfileID=:Profile ");
        q.SQL.Add("where NewsgroupID=:ID");
        q.ParamByName("Profile").SetInt(profileID);
        q.ParamByName("ID").SetInt(replyNewsgroupID);
        q.ExecSQL();
        return;
    }
    Transaction t(gui);
    for (const auto& g : groups) {
        Query q(gui);
        q.SQL.Add("update newsgroups set ");
        q.SQL.Add("ProfileID=:Profile ");
        q.SQL.Add("where GroupName=:Name");
        q.ParamByName("Profile").SetInt(profileID);
        q.ParamByName("Name").SetString(g);
        q.ExecSQL();
    }
    t.Commit();
}

void SetProfileNoArchive(Connection& gui, int profileID, bool noArchive) {
    Query q(gui);
    q.SQL.Add("update profiles set ");
    q.SQL.Add("XNoArchive=:Value ");
    q.SQL.Add("where ProfileID=:ID");
    q.ParamByName("Value").SetInt(noArchive ? 1 : 0);
    q.ParamByName("ID").SetInt(profileID);
    q.ExecSQL();
}

std::string IdentityCaption(const std::string& profileName) { return " Newsgroup Identity (" + profileName + ") "; }

}  // namespace cvp
