/*
 * Reads and writes identity profiles in the profiles table, and keeps the default profile's id in
 * an ini file. RowOf and BindFields are the two mappings between columns and structs, so a new
 * profile column has to be added there as well as in the SQL of Insert and Update.
 * CheckProfileFields works on the texts alone, without the database. Insert and Update call
 * neither it nor NameTaken, so the caller runs both checks before saving. Apart from MarkUsedLast,
 * each ProfileStore method runs a single statement and opens no transaction of its own.
 */
#include "posting/ProfileStore.h"

#include <system_error>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "settings/CvpIni.h"
#include "core/db/Query.h"
#include "posting/Destinations.h"
#include "settings/SettingsLoader.h"

namespace cvp {

namespace {

std::string Text(Query& q, const char* name) {
    Field f = q.FieldByName(name);
    return f.IsNull() ? std::string() : f.AsString();
}

ProfileRow RowOf(Query& q) {
    ProfileRow r;
    r.ProfileID = static_cast<int>(q.FieldByName("ProfileID").AsInteger());
    r.ProfileName = Text(q, "ProfileName");
    r.Identity = Text(q, "Identity");
    r.NetAddress = Text(q, "NetAddress");
    r.Organization = Text(q, "Organization");
    r.ReplyTo = Text(q, "ReplyTo");
    r.Signature = Text(q, "Signature");
    r.XFace = Text(q, "XFace");
    r.CustomHeaders = Text(q, "CustomHeaders");
    Field u = q.FieldByName("UsedLast");
    // NULL and numbers other than 1 read as false; XNoArchive below follows the same rule.
    r.UsedLast = !u.IsNull() && u.AsInteger() == 1;
    Field na = q.FieldByName("XNoArchive");
    r.XNoArchive = !na.IsNull() && na.AsInteger() == 1;
    return r;
}

// IDENTITY is a reserved word in SQL Server and must be bracketed there; both Insert and Update
// build their column lists with this.
const char* IdentityColumn(Connection& c) { return c.EngineKind() == Engine::MSSQL ? "[Identity]" : "Identity"; }

// Shared by Insert and Update, so both statements must contain all eight parameter names. The
// parameter for the XFace column is called XFaceData. ProfileID is not bound here because only
// Update has it.
void BindFields(Query& q, const ProfileFields& f) {
    q.ParamByName("ProfileName").SetString(f.ProfileName);
    q.ParamByName("Identity").SetString(f.Identity);
    q.ParamByName("NetAddress").SetString(f.NetAddress);
    q.ParamByName("Organization").SetString(f.Organization);
    q.ParamByName("ReplyTo").SetString(f.ReplyTo);
    q.ParamByName("Signature").SetString(f.Signature);
    q.ParamByName("CustomHeaders").SetString(f.CustomHeaders);
    q.ParamByName("XFaceData").SetString(f.XFace);
}

}  // namespace

std::vector<ProfileRow> ProfileStore::List() {
    Query q(gui_);
    q.SQL.Add("select * from profiles ");
    q.SQL.Add("order by ProfileName");
    std::vector<ProfileRow> rows;
    for (q.Open(); !q.Eof(); q.Next())
        rows.push_back(RowOf(q));
    return rows;
}

std::optional<ProfileRow> ProfileStore::Read(int profileID) {
    Query q(gui_);
    q.SQL.Add("select * from profiles ");
    q.SQL.Add("where ProfileID=:ProfileID");
    q.ParamByName("ProfileID").SetInt(profileID);
    q.Open();
    if (q.Eof())
        return std::nullopt;
    return RowOf(q);
}

// The comparison is made by the database, so whether upper and lower case differ depends on its
// collation.
bool ProfileStore::NameTaken(std::string_view name, int exceptID) {
    Query q(gui_);
    q.SQL.Add("select ProfileID from profiles ");
    q.SQL.Add("where ProfileName=:ProfileName");
    // The condition and its parameter go together: both are left out for 0, so no value is bound
    // to a name the statement lacks. An editor saving profile 7 passes 7, or the profile's own
    // unchanged name would count as taken.
    if (exceptID != 0)
        q.SQL.Add(" and ProfileID <> :ProfileID");
    q.ParamByName("ProfileName").SetString(name);
    if (exceptID != 0)
        q.ParamByName("ProfileID").SetInt(exceptID);
    q.Open();
    return !q.Eof();
}

int ProfileStore::Insert(const ProfileFields& f) {
    Query q(gui_);
    q.SQL.Add(std::string("insert into profiles (ProfileName,") + IdentityColumn(gui_) + ",NetAddress,Organization,");
    q.SQL.Add("ReplyTo,UsedLast,Signature,CustomHeaders,XFace) values (");
    q.SQL.Add(":ProfileName,:Identity,:NetAddress,:Organization,:ReplyTo,0,:Signature,:CustomHeaders,:XFaceData)");
    BindFields(q, f);
    q.ExecSQL();
    // The id belongs to the insert just run on this query, so it is read before anything else is
    // executed.
    return static_cast<int>(q.LastInsertId());
}

void ProfileStore::Update(int profileID, const ProfileFields& f) {
    Query q(gui_);
    q.SQL.Add("update profiles set ");
    q.SQL.Add(std::string("ProfileName=:ProfileName,") + IdentityColumn(gui_) + "=:Identity,NetAddress=:NetAddress,");
    q.SQL.Add("Organization=:Organization,ReplyTo=:ReplyTo,Signature=:Signature,");
    q.SQL.Add("CustomHeaders=:CustomHeaders,XFace=:XFaceData ");
    q.SQL.Add("where ProfileID=:ProfileID");
    BindFields(q, f);
    q.ParamByName("ProfileID").SetInt(profileID);
    q.ExecSQL();
}

void ProfileStore::Delete(int profileID) {
    Query q(gui_);
    q.SQL.Add("delete from profiles ");
    q.SQL.Add("where ProfileID=:ProfileID");
    q.ParamByName("ProfileID").SetInt(profileID);
    q.ExecSQL();
}

void ProfileStore::MarkUsedLast(int profileID) {
    Transaction t(gui_);
    {
        // Clearing has to come first; in the other order it would wipe the new mark as well. The
        // shared transaction keeps other connections from being left with no marked profile if the
        // second update fails. An id that matches no row ends with no profile marked.
        Query q(gui_);
        q.SQL.Add("update profiles set ");
        q.SQL.Add("UsedLast=0");
        q.ExecSQL();
    }
    {
        Query q(gui_);
        q.SQL.Add("update profiles set ");
        q.SQL.Add("UsedLast=1 ");
        q.SQL.Add("where ProfileID=:ProfileID");
        q.ParamByName("ProfileID").SetInt(profileID);
        q.ExecSQL();
    }
    t.Commit();
}

int ReadDefaultProfile(const std::filesystem::path& dataFolder) {
    // There are two fallbacks: the "0" covers a missing key, and NumberOr covers a text that is
    // not a number.
    return NumberOr(IniFile(CvpIniPath(dataFolder)).ReadString("SendMessage", "DefaultProfile", "0"), 0);
}

bool WriteDefaultProfile(const std::filesystem::path& dataFolder, int profileID) {
    // An exception while opening or writing the ini file becomes false, so the caller can report
    // it without a handler of its own.
    try {
        IniFile(CvpIniPath(dataFolder)).WriteString("SendMessage", "DefaultProfile", std::to_string(profileID));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool WriteAutoScoreSettings(SettingsRowStore& store, const Settings& values) {
    bool ok = true;
    // The write stands left of && so that it runs even after an earlier one has failed; with ok
    // first, one failure would skip the remaining settings. Any outcome other than Written makes
    // the result false.
    for (const char* name : {"AutoScoreReplies", "ASMyPosts", "ASReplies", "ASIncrement"})
        ok = WriteSetting(store, values, name) == WriteOutcome::Written && ok;
    return ok;
}

// Example: "ab \r\n cd" is cut at index 3, "ab" is appended, start moves to 5, and " cd" adds
// "cd", giving "abcd".
std::string JoinXFaceLines(std::string_view memo) {
    std::string out;
    std::size_t start = 0;
    // start may equal the size when the memo ends in a line break; that last pass appends an empty
    // piece and leaves through the break below.
    while (start <= memo.size()) {
        std::size_t end = memo.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = memo.size();
        out += TrimView(memo.substr(start, end - start));
        if (end == memo.size())
            break;
        // CR LF is skipped as one break, a lone CR or LF as a single character. The size test
        // keeps the look at the next character inside the text.
        start = end + ((memo[end] == '\r' && end + 1 < memo.size() && memo[end + 1] == '\n') ? 2 : 1);
    }
    return out;
}

// "a@b" passes, as no dot is required; "@b", "a@" and "a@b@c" do not.
bool PlainAddress(std::string_view a) {
    const std::size_t at = a.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size() || a.find('@', at + 1) != std::string_view::npos)
        return false;
    // Comparing as unsigned lets bytes of non-ASCII characters through; as negative values of a
    // signed char they would fall below the blank and be refused. Tabs and other control
    // characters are refused with the blank.
    for (char c : a)
        if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == 0x7F)
            return false;
    return true;
}

// The first failing check decides the message, so the user sees one problem at a time. Signature,
// XFace and CustomHeaders are not checked.
std::optional<ProfileRefusal> CheckProfileFields(const ProfileFields& f) {
    if (IsBlankText(f.ProfileName))
        return ProfileRefusal{"You must enter a name for this profile", "Please enter a name for this identity profile."};
    if (IsBlankText(f.Identity))
        return ProfileRefusal{"Identity cannot be blank",
                              "Please enter and identity for this profile. An identity is the name you would like to "
                              "use on messages that are posted using this profile."};
    if (IsBlankText(f.NetAddress))
        return ProfileRefusal{"E-Mail address cannot be blank", "Please enter an e-mail address for this profile."};
    // Points at the strings of f instead of copying them; the entries live only for the loop
    // below.
    struct Limit {
        const std::string* text;
        std::size_t bytes;
        const char* label;
    };
    // The limits count bytes, not characters: 26 letters of two bytes each make 52 and exceed the
    // 50 of a profile name.
    for (const Limit& l : {Limit{&f.ProfileName, 50, "Profile name"}, Limit{&f.Identity, 50, "Identity"},
                           Limit{&f.Organization, 50, "Organization"}, Limit{&f.NetAddress, 100, "E-mail address"},
                           Limit{&f.ReplyTo, 100, "Reply-to"}})
        if (l.text->size() > l.bytes)
            return ProfileRefusal{std::string(l.label) + " is too long",
                                  std::string("The field \"") + l.label + "\" holds " + std::to_string(l.text->size()) +
                                      " bytes; at most " + std::to_string(l.bytes) +
                                      " are stored (a character outside ASCII takes two or more)."};
    if (!PlainAddress(f.NetAddress))
        return ProfileRefusal{"Invalid e-mail address",
                              "The e-mail address must have the form name@domain, without blanks or angle brackets."};
    // Reply-to is optional, so a blank one passes. It is trimmed before the test, whereas
    // NetAddress is tested as typed and fails with a blank at either end.
    if (!IsBlankText(f.ReplyTo) && !PlainAddress(TrimView(f.ReplyTo)))
        return ProfileRefusal{"Invalid reply-to address",
                              "The reply-to address must have the form name@domain, without blanks or angle brackets."};
    return std::nullopt;
}

}  // namespace cvp
