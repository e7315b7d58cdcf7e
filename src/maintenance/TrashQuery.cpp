#include "maintenance/TrashQuery.h"

#include <algorithm>
#include <cctype>

#include "core/db/Query.h"
#include "maintenance/DeletionModel.h"

namespace cvp {

std::string HowDeletedFilterCode(int index) {
    static const char* codes[] = {"", "D", "E", "A", "I", "K", "M", "F"};
    return index > 0 && index < 8 ? codes[index] : "";
}

std::string HowDeletedText(const std::string& code) {
    const std::string c = code.substr(0, 1);
    if (c == "M") return "Manual Deletion";
    if (c == "D") return "Auto-Delete after Attachment Processing";
    if (c == "A") return "Automation Rule";
    if (c == "F") return "Scheduled Delete With Filter";
    if (c == "K") return "Kill Filter";
    if (c == "I") return "Ignored Thread or Branch";
    if (c == "E") return "Auto-Delete after Expired";
    return "";
}

namespace {
bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
}  // namespace

std::string ContainsPattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_')
            p.push_back('!');
        p.push_back(c);
    }
    return p + "%";
}

TrashWhere BuildTrashWhere(const TrashFilter& f) {
    TrashWhere w;
    if (f.ByWorkgroup) {
        w.Lines.push_back("and WorkgroupID=:WGID ");
        w.Ints.emplace_back("WGID", f.WorkgroupID);
    }
    if (f.ByNewsgroup) {
        w.Lines.push_back("and NewsgroupID=:NGID ");
        w.Ints.emplace_back("NGID", f.NewsgroupID);
    }
    if (!Blank(f.Subject)) {
        w.Lines.push_back("and Subject LIKE :Subject ESCAPE '!' ");
        w.Text.emplace_back("Subject", ContainsPattern(f.Subject));
    }
    if (!Blank(f.Author)) {
        w.Lines.push_back("and Sender LIKE :Author ESCAPE '!' ");
        w.Text.emplace_back("Author", ContainsPattern(f.Author));
    }
    if (!f.HowDeleted.empty()) {
        w.Lines.push_back("and HowDeleted=:How ");
        w.Text.emplace_back("How", f.HowDeleted);
    }
    if (f.OnlyComplete)
        w.Lines.push_back("and Complete=1 ");
    if (f.OnlyRetrieved)
        w.Lines.push_back("and Retrieved=1 ");
    return w;
}

namespace {
void Bind(Query& q, const TrashWhere& w) {
    for (const auto& [n, v] : w.Text)
        q.ParamByName(n).SetString(v);
    for (const auto& [n, v] : w.Ints)
        q.ParamByName(n).SetInt(v);
}
}  // namespace

std::int64_t LoadTrashRows(Connection& gui, const TrashFilter& filter, std::vector<TrashRow>& rows,
                           const std::function<bool(std::int64_t, std::int64_t)>& step) {
    const TrashWhere w = BuildTrashWhere(filter);
    std::int64_t count = 0;
    {
        Query q(gui, "QryBrowseTrash");
        q.SQL.Add("select Count(MessageRef) as RecCount from wgheaders ");
        q.SQL.Add("where IsDeleted=1 ");
        for (const auto& l : w.Lines)
            q.SQL.Add(l);
        Bind(q, w);
        q.Open();
        count = q.Fields(0).AsInteger();
        q.Close();
    }
    Query q(gui, "QryBrowseTrash");
    q.SQL.Add("select MessageRef, Subject, Sender, MsgDate,");
    q.SQL.Add("Complete, Retrieved, HowDeleted, DeleteID from wgheaders ");
    q.SQL.Add("where IsDeleted=1 ");
    for (const auto& l : w.Lines)
        q.SQL.Add(l);
    Bind(q, w);
    rows.reserve(rows.size() + static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::int64_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        TrashRow& r = rows.emplace_back();
        r.SetTexts(q.Fields(1).AsView(), q.Fields(0).AsView(), q.Fields(2).AsView());
        if (!q.Fields(3).IsNull()) {
            try {
                r.Date = q.Fields(3).AsDateTime();
                r.DateValid = true;
            } catch (const std::exception&) {
                r.DateValid = false;
            }
        }
        r.Complete = !q.Fields(4).IsNull() && q.Fields(4).AsInteger() == 1;
        r.Retrieved = !q.Fields(5).IsNull() && q.Fields(5).AsInteger() == 1;
        r.Code = HowDeletedCode(q.Fields(6).IsNull() ? std::string() : std::string(q.Fields(6).AsView().substr(0, 1)),
                                q.Fields(7).IsNull() ? 0 : q.Fields(7).AsInteger());
        ++n;
        if (step && !step(n, count))
            break;
    }
    q.Close();
    return count;
}

std::string GetSortString(const std::string& text) {
    std::string s = text;
    if (s.compare(0, 3, "re:") == 0 || s.compare(0, 3, "sv:") == 0)
        s = s.size() <= 3 ? std::string() : Trim(s.substr(3));
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '<' || c == '>')
            break;
    }
    return i >= s.size() ? std::string() : Trim(s.substr(i));
}

void SortTrashRows(std::vector<TrashRow>& rows, int section, bool descending, TDateTime now) {
    auto date = [now](const TrashRow& r) { return r.DateValid ? r.Date : now; };
    auto apply = [&](auto less) {
        if (descending)
            std::stable_sort(rows.begin(), rows.end(), [&](const TrashRow& a, const TrashRow& b) { return less(b, a); });
        else
            std::stable_sort(rows.begin(), rows.end(), less);
    };
    switch (section) {
    case 0: {
        // Keys computed once: a sort compares each row many times. The first
        // eight bytes of each key sit beside its index, so most comparisons
        // never leave that array; the full keys settle the rest.
        struct Entry {
            std::uint64_t Prefix;
            double Date;
            std::uint32_t Index;
        };
        std::vector<std::string> keys(rows.size());
        std::vector<Entry> order(rows.size());
        std::string lower;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            lower.assign(rows[i].Subject());
            for (char& c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            keys[i] = GetSortString(lower);
            std::uint64_t prefix = 0;
            for (std::size_t b = 0; b < 8; ++b)
                prefix = prefix << 8 | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
            order[i] = {prefix, date(rows[i]), static_cast<std::uint32_t>(i)};
        }
        // Equal rows keep their order in either direction.
        auto cmp = [&](const Entry& a, const Entry& b) {
            int c = a.Prefix < b.Prefix ? -1 : a.Prefix > b.Prefix ? 1 : 0;
            if (c == 0)
                c = keys[a.Index].compare(keys[b.Index]);
            if (c == 0)
                c = a.Date < b.Date ? -1 : a.Date > b.Date ? 1 : 0;
            if (c != 0)
                return descending ? c > 0 : c < 0;
            return a.Index < b.Index;
        };
        std::sort(order.begin(), order.end(), cmp);
        std::vector<TrashRow> sorted;
        sorted.reserve(rows.size());
        for (const Entry& e : order)
            sorted.push_back(std::move(rows[e.Index]));
        rows.swap(sorted);
        break;
    }
    case 3: apply([&](const TrashRow& a, const TrashRow& b) { return date(a) < date(b); }); break;
    case 4:
        apply([](const TrashRow& a, const TrashRow& b) {
            const std::string_view as = a.Sender(), bs = b.Sender();
            return std::lexicographical_compare(as.begin(), as.end(), bs.begin(), bs.end(),
                                                [](unsigned char x, unsigned char y) {
                                                    return std::tolower(x) < std::tolower(y);
                                                });
        });
        break;
    case 5:
        apply([](const TrashRow& a, const TrashRow& b) { return HowDeletedText(a.Code) < HowDeletedText(b.Code); });
        break;
    default: break;
    }
}

}  // namespace cvp
