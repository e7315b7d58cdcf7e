#include "filters/KillFilters.h"

#include "core/db/Query.h"
#include "filters/FilterPass.h"

namespace cvp {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.remove_suffix(1);
    return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Trimmed, without single quotes (both sides of a match lose them, so a
// pattern with an apostrophe still meets its text).
std::string WithoutApostrophes(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : TrimBlanks(s))
        if (c != '\'')
            out.push_back(c);
    return out;
}

}  // namespace

std::string KillFilterListEntry(const KillFilterRow& row) {
    return std::to_string(row.FilterID) + "|" + std::to_string(row.NewsgroupID) + ":" + row.Author + "\t" +
           row.Subject;
}

KillFilters::Pattern KillFilters::Prepare(std::string_view stored) {
    Pattern p;
    const std::string text = WithoutApostrophes(stored);
    if (text == "*")
        return p;
    if (text.size() >= 2 && text[0] == '/' && (text[1] == 'R' || text[1] == 'r')) {
        const bool negated = text.size() >= 3 && text[2] == '!';
        RegexOptions o;
        o.Caseless = true;
        o.DotAll = true;
        p.kind = negated ? Pattern::NotRe : Pattern::Re;
        p.regex = Regex(std::string_view(text).substr(negated ? 3 : 2), o);
        return p;
    }
    std::string lowered;
    lowered.reserve(text.size());
    for (char c : text)
        lowered.push_back(Lower(c));
    p.kind = Pattern::Expr;
    p.search = SearchExpression(lowered);
    return p;
}

bool KillFilters::Pattern::Matches(std::string_view prepared) const {
    switch (kind) {
    case Any:
        return true;
    case Expr:
        return prepared.empty() ? search.Matches(prepared) : search.MatchesFolded(prepared);
    case Re:
        // A pattern that did not compile never hits, in either form.
        return regex.Valid() && regex.Matches(prepared);
    case NotRe:
        return regex.Valid() && regex.Match(prepared) == RegexOutcome::NoMatch;
    }
    return false;
}

KillFilters::KillFilters(std::vector<KillFilterRow> rows) {
    list_.reserve(rows.size());
    entries_.reserve(rows.size());
    for (const KillFilterRow& r : rows) {
        list_.push_back(KillFilterListEntry(r));
        Entry e;
        e.FilterID = r.FilterID;
        e.NewsgroupID = r.NewsgroupID;
        e.Author = Prepare(r.Author);
        e.Subject = Prepare(r.Subject);
        entries_.push_back(std::move(e));
    }
}

std::string_view KillFilters::PrepareText(std::string_view stored, std::string& scratch, std::string& decoded) {
    const std::string_view shown = TrimBlanks(DisplayTextOf(stored, decoded));
    scratch.clear();
    for (char c : shown)
        if (c != '\'' && c != '"')
            scratch.push_back(Lower(c));
    // Dropping quotes can bare blanks at the ends.
    return TrimBlanks(scratch);
}

long long KillFilters::KillFilter(int NewsgroupID, std::string_view author, std::string_view subject) const {
    if (entries_.empty())
        return 0;
    thread_local std::string authorBuf, subjectBuf, decoded;
    const std::string_view a = PrepareText(author, authorBuf, decoded);
    bool subjectReady = false;
    std::string_view s;
    for (const Entry& e : entries_) {
        if (e.NewsgroupID >= 1 && e.NewsgroupID != NewsgroupID)
            continue;
        if (!e.Author.Matches(a))
            continue;
        if (!subjectReady) {
            s = PrepareText(subject, subjectBuf, decoded);
            subjectReady = true;
        }
        if (e.Subject.Matches(s))
            return e.FilterID;
    }
    return 0;
}

std::shared_ptr<const KillFilters> LoadKillFilters(Connection& gui, int workgroupID, const std::function<void(int)>& step) {
    std::int64_t count = 0;
    {
        Query q(gui);
        q.SQL.Add("select Count(Subject) as TotCount from killfilter");
        q.SQL.Add("where (WorkgroupID=0 or WorkgroupID=:WorkgroupID)");
        q.ParamByName("WorkgroupID").SetInt(workgroupID);
        q.Open();
        if (!q.Eof())
            count = q.Fields(0).AsInteger();
        q.Close();
    }
    if (step)
        step(0);
    std::vector<KillFilterRow> rows;
    Query q(gui);
    // By FilterID: the same filter is reported (and stored as DeleteID) at
    // every load when several hit one header.
    q.SQL.Add("select FilterID, NewsgroupID, Author, Subject from killfilter");
    q.SQL.Add("where (WorkgroupID=0 or WorkgroupID=:WorkgroupID) order by FilterID");
    q.ParamByName("WorkgroupID").SetInt(workgroupID);
    std::int64_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        KillFilterRow r;
        r.FilterID = q.Fields(0).AsInteger();
        r.NewsgroupID = q.Fields(1).AsInteger();
        // Advantage kept fixed-width columns; trailing blanks mean nothing.
        r.Author = std::string(TrimBlanks(q.Fields(2).AsString()));
        r.Subject = std::string(TrimBlanks(q.Fields(3).AsString()));
        rows.push_back(std::move(r));
        ++n;
        if (step && count > 0)
            step(static_cast<int>(std::min<std::int64_t>(n, count) * 100 / count));
    }
    q.Close();
    return std::make_shared<KillFilters>(std::move(rows));
}

}  // namespace cvp
