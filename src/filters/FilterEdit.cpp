#include "filters/FilterEdit.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/Regex.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
constexpr std::size_t kPatternBytes = 250;

std::string Text(const Query& q, int col) { return q.Fields(col).IsNull() ? std::string() : q.Fields(col).AsString(); }

std::string TrimRight(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
    return s;
}
}  // namespace

std::string StoredKillPattern(std::string_view boxText) {
    if (boxText == kAnyPattern)
        return "*";
    return Trim(boxText);
}

std::string PhraseKillPattern(std::string_view text) {
    std::string inner;
    for (char c : Trim(text))
        if (c != '"')
            inner += c;
    inner = Trim(inner);
    if (inner.empty())
        return {};
    // Cut on a character boundary: a continuation byte never ends the text.
    if (inner.size() > kPatternBytes - 2) {
        std::size_t n = kPatternBytes - 2;
        while (n > 0 && (static_cast<unsigned char>(inner[n]) & 0xC0) == 0x80)
            --n;
        inner.resize(n);
    }
    return '"' + inner + '"';
}

std::string KillPatternBoxText(std::string_view stored) {
    return stored == "*" ? std::string(kAnyPattern) : std::string(stored);
}

bool KillsEverything(std::string_view authorBox, std::string_view subjectBox) {
    return authorBox == kAnyPattern && subjectBox == kAnyPattern;
}

std::optional<std::string> KillPatternError(std::string_view stored) {
    if (stored.size() < 2 || stored[0] != '/' || (stored[1] != 'R' && stored[1] != 'r'))
        return std::nullopt;
    std::string_view pattern = stored.substr(2);
    if (!pattern.empty() && pattern.front() == '!')
        pattern.remove_prefix(1);
    std::string error;
    Regex r(pattern, RegexOptions{}, &error);
    if (r.Valid())
        return std::nullopt;
    return error.empty() ? std::string("The regular expression does not compile") : error;
}

std::int64_t SaveKillFilter(Connection& gui, const KillFilterRow& row) {
    Query q(gui);
    if (row.FilterID != 0) {
        q.SQL.Add("update killfilter set");
        q.SQL.Add("WorkgroupID=:WG,");
        q.SQL.Add("NewsgroupID=:NG,");
        q.SQL.Add("Author=:Author,");
        q.SQL.Add("Subject=:Subject");
        q.SQL.Add("where FilterID=:ID");
        q.ParamByName("ID").SetInt(row.FilterID);
    } else {
        q.SQL.Add("insert into killfilter (");
        q.SQL.Add("WorkgroupID,NewsgroupID,");
        q.SQL.Add("Author,Subject) values (:WG, :NG, :Author, :Subject)");
    }
    q.ParamByName("WG").SetInt(row.WorkgroupID);
    q.ParamByName("NG").SetInt(row.NewsgroupID);
    q.ParamByName("Author").SetString(CutToBytes(row.Author, kPatternBytes));
    q.ParamByName("Subject").SetString(CutToBytes(row.Subject, kPatternBytes));
    q.ExecSQL();
    return row.FilterID != 0 ? row.FilterID : gui.LastInsertId();
}

std::optional<KillFilterRow> ReadKillFilter(Connection& gui, std::int64_t filterID) {
    Query q(gui);
    q.SQL.Add("select FilterID, WorkgroupID, NewsgroupID, Author, Subject from killfilter where FilterID=:ID");
    q.ParamByName("ID").SetInt(filterID);
    q.Open();
    std::optional<KillFilterRow> out;
    if (!q.Eof()) {
        KillFilterRow r;
        r.FilterID = q.Fields(0).AsInteger();
        r.WorkgroupID = q.Fields(1).IsNull() ? 0 : q.Fields(1).AsInteger();
        r.NewsgroupID = q.Fields(2).IsNull() ? 0 : q.Fields(2).AsInteger();
        r.Author = Text(q, 3);
        r.Subject = Text(q, 4);
        out = r;
    }
    q.Close();
    return out;
}

std::string WorkgroupScopeText(Connection& gui, std::int64_t workgroupID) {
    if (workgroupID == 0)
        return kGlobalScope;
    Query q(gui);
    q.SQL.Add("select Description from workgroups where WorkgroupID=:WG");
    q.ParamByName("WG").SetInt(workgroupID);
    q.Open();
    std::string text = q.Eof() ? std::string() : Text(q, 0);
    q.Close();
    return text;
}

std::string NewsgroupScopeText(Connection& gui, std::int64_t workgroupID, std::int64_t newsgroupID) {
    if (newsgroupID == 0)
        return workgroupID != 0 ? kAllInWorkgroup : kAllNewsgroups;
    Query q(gui);
    q.SQL.Add("select GroupName from newsgroups where NewsgroupID=:NG");
    q.ParamByName("NG").SetInt(newsgroupID);
    q.Open();
    std::string text = q.Eof() ? std::string() : Text(q, 0);
    q.Close();
    return text;
}

std::vector<SubscriptionChoice> WorkgroupSubscriptions(Connection& gui, std::int64_t workgroupID) {
    Query q(gui, "QryNGSelect");
    q.SQL.Add("select W.NewsgroupID,N.GroupName,S.ServerName");
    q.SQL.Add("from workgrpdtl W");
    q.SQL.Add("inner join newsgroups N on N.NewsgroupID=W.NewsgroupID");
    q.SQL.Add("inner join servers S on S.ServerID=N.ServerID");
    q.SQL.Add("where W.WorkgroupID=:WGID");
    q.SQL.Add("order by N.GroupName");
    q.ParamByName("WGID").SetInt(workgroupID);
    std::vector<SubscriptionChoice> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({q.Fields(0).AsInteger(), Text(q, 1), Text(q, 2)});
    q.Close();
    return out;
}

std::string KillFilterOrderBy(const std::string& sortField, bool descending) {
    const char* d = descending ? " DESC" : "";
    if (sortField == "DESCRIPTION")
        return std::string("order by Description") + d + ", Groupname" + d;
    if (sortField == "GROUPNAME")
        return std::string("order by GroupName") + d;
    if (sortField == "SUBJECT")
        return std::string("order by Subject") + d;
    return std::string("order by Author") + d + ", Subject" + d;
}

std::vector<KillFilterGridRow> KillFilterGridRows(Connection& gui, const std::string& orderBy) {
    std::vector<KillFilterGridRow> rows;
    Query q(gui);
    q.SQL.Add("select K.FilterID, K.WorkgroupID, K.NewsgroupID, K.Author, K.Subject, W.Description, N.GroupName");
    q.SQL.Add("from killfilter as K ");
    q.SQL.Add("left join workgroups as W on W.WorkgroupID=K.WorkgroupID ");
    q.SQL.Add("left join newsgroups as N on N.NewsgroupID=K.NewsgroupID ");
    q.SQL.Add(orderBy);
    for (q.Open(); !q.Eof(); q.Next()) {
        KillFilterGridRow r;
        r.FilterID = q.Fields(0).AsInteger();
        r.WorkgroupID = q.Fields(1).AsInteger();
        r.NewsgroupID = q.Fields(2).AsInteger();
        r.Author = TrimRight(q.Fields(3).AsString());
        r.Subject = TrimRight(q.Fields(4).AsString());
        r.Description = q.Fields(5).IsNull() ? "" : TrimRight(q.Fields(5).AsString());
        r.GroupName = q.Fields(6).IsNull() ? "" : TrimRight(q.Fields(6).AsString());
        rows.push_back(std::move(r));
    }
    q.Close();
    return rows;
}

void DeleteKillFilter(Connection& gui, std::int64_t filterID) {
    Query q(gui);
    q.SQL.Add("delete from killfilter ");
    q.SQL.Add("where FilterID=:FilterID");
    q.ParamByName("FilterID").SetInt(filterID);
    q.ExecSQL();
}

}  // namespace cvp
