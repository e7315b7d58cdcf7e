/*
 * Reads the deleted headers from wgheaders into rows for the Trash list and sorts them in memory.
 * A filter becomes SQL lines with named values, and the same lines go into a count query and then
 * a row query, so progress can be told against a total. Sorting works on the loaded rows alone,
 * without the database; long lists sorted by subject are shared between two threads. Small queries
 * beside these supply workgroup and newsgroup choices and the texts of a kill filter.
 */
#include "maintenance/TrashQuery.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "maintenance/DeletionModel.h"

namespace cvp {

// Index 0 and anything outside 1 to 7 give an empty code, which BuildTrashWhere takes as no
// condition; index 4 gives "I".
std::string HowDeletedFilterCode(int index) {
    static const char* codes[] = {"", "D", "E", "A", "I", "K", "M", "F"};
    return index > 0 && index < 8 ? codes[index] : "";
}

// Only the first character counts, in upper case; an empty or unknown code gives an empty text.
// SortTrashRows orders by these texts, so rewording one can move its rows.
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
// True for an empty string too, so an unfilled field and one holding only spaces or tabs both add
// no condition.
bool Blank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c == ' ' || c == '\t'; });
}
}  // namespace

// Makes the user's text match literally anywhere in the column: "50%_a!" becomes "%50!%!_a!!%".
// The escape character has to stay the one named in the ESCAPE clauses of BuildTrashWhere.
std::string ContainsPattern(const std::string& text) {
    std::string p = "%";
    for (char c : text) {
        if (c == '!' || c == '%' || c == '_')
            p.push_back('!');
        p.push_back(c);
    }
    return p + "%";
}

// Each line opens with "and" because both queries of LoadTrashRows already have a where clause
// before it. Values travel apart from the SQL, under the names of their placeholders, so a renamed
// placeholder needs the same change in Ints or Text.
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
// Called once the filter lines are in the SQL, since the names it looks up are the placeholders in
// those lines.
void Bind(Query& q, const TrashWhere& w) {
    for (const auto& [n, v] : w.Text)
        q.ParamByName(n).SetString(v);
    for (const auto& [n, v] : w.Ints)
        q.ParamByName(n).SetInt(v);
}
}  // namespace

// Appends to rows without clearing them. The return value is the total from the count query, even
// when step stops the load early, so it can differ from the number of rows added.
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
    // Room is made on top of the rows already there; the max keeps a negative count from turning
    // into a huge unsigned size.
    rows.reserve(rows.size() + static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
    std::int64_t n = 0;
    for (q.Open(); !q.Eof(); q.Next()) {
        TrashRow& r = rows.emplace_back();
        // Subject goes first and MessageRef second, the reverse of their order in the select.
        r.SetTexts(q.Fields(1).AsView(), q.Fields(0).AsView(), q.Fields(2).AsView());
        if (!q.Fields(3).IsNull()) {
            // A date that cannot be converted costs the row only its date: it stays in the list,
            // and SortTrashRows places it as if dated now.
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
        // Asked after the row is filled, so the row at which step returns false is kept.
        if (step && !step(n, count))
            break;
    }
    q.Close();
    return count;
}

std::int64_t TrashMessageCount(Connection& gui) {
    Query q(gui, "QryBrowseTrash");
    q.SQL.Add("select Count(MessageRef) as RecCount from wgheaders ");
    q.SQL.Add("where IsDeleted=1 ");
    q.Open();
    const std::int64_t count = q.Fields(0).AsInteger();
    q.Close();
    return count;
}

namespace {
// GetSortString without a copy: a view into `text`.
std::string_view SortKeyView(std::string_view s) {
    // The prefix test knows lower case only, and a single prefix is cut: "re: [12] foo" gives "12]
    // foo", while "re: re: x" gives "re: x". A text without an ASCII letter, digit, "<" or ">"
    // gives an empty key.
    if (s.compare(0, 3, "re:") == 0 || s.compare(0, 3, "sv:") == 0)
        s = s.size() <= 3 ? std::string_view() : TrimView(s.substr(3));
    std::size_t i = 0;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '<' || c == '>')
            break;
    }
    return i >= s.size() ? std::string_view() : TrimView(s.substr(i));
}

// Lists this long pay for a second thread.
constexpr std::size_t kWorthAThread = 20000;

// Runs work(from, to) over [0, count): in two halves side by side (split at
// count / 2) from kWorthAThread on.
template <typename Work>
void InTwoHalves(std::size_t count, Work work) {
    // Both halves may run at the same time, so work must write only to elements of its own range.
    // It must not throw either, since an exception leaving a thread's function ends the program.
    if (count < kWorthAThread) {
        work(std::size_t{0}, count);
        return;
    }
    const std::size_t mid = count / 2;
    std::thread other;
    try {
        other = std::thread([&] { work(std::size_t{0}, mid); });
    } catch (const std::system_error&) {
        // No thread could be started, so this one does the first half as well; other stays
        // unjoinable and the join below is skipped.
        work(std::size_t{0}, mid);
    }
    work(mid, count);
    if (other.joinable())
        other.join();
}
}  // namespace

namespace {
// The rows of a query of (name, id).
std::vector<TrashChoice> ChoicesOf(Query& q) {
    // Relies on the column order of its callers' queries: the text first, the id second.
    std::vector<TrashChoice> out;
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({q.Fields(0).AsString(), q.Fields(1).AsInteger()});
    q.Close();
    return out;
}
}  // namespace

std::vector<TrashChoice> TrashWorkgroupChoices(Connection& gui) {
    Query q(gui);
    q.SQL.Add("select Description, WorkgroupID from workgroups ");
    q.SQL.Add("where IsFolder=0 ");
    q.SQL.Add("order by Description");
    return ChoicesOf(q);
}

std::vector<TrashChoice> TrashNewsgroupChoices(Connection& gui, std::int64_t workgroupID) {
    Query q(gui);
    q.SQL.Add("select Groupname, newsgroups.NewsgroupID from newsgroups ");
    // The join limits the list to newsgroups with a workgrpdtl row for this workgroup; NewsgroupID
    // carries its table name because both tables have that column.
    q.SQL.Add("inner join workgrpdtl on workgrpdtl.NewsgroupID=newsgroups.NewsgroupID ");
    q.SQL.Add("where workgrpdtl.WorkgroupID=:WGID ");
    q.SQL.Add("order by Groupname");
    q.ParamByName("WGID").SetInt(workgroupID);
    return ChoicesOf(q);
}

bool KillFilterTexts(Connection& gui, std::int64_t filterID, std::string& author, std::string& subject) {
    Query q(gui);
    q.SQL.Add("select Author, Subject from killfilter ");
    q.SQL.Add("where FilterID=:ID");
    q.ParamByName("ID").SetInt(filterID);
    q.Open();
    // Without such a filter, author and subject keep what the caller had in them.
    if (q.Eof())
        return false;
    author = q.Fields(0).AsString();
    subject = q.Fields(1).AsString();
    q.Close();
    return true;
}

// Passes the text on as it is, so "Re: x" keeps its prefix; the subject sort lowers the case first
// and loses it.
std::string GetSortString(const std::string& text) { return std::string(SortKeyView(text)); }

// Sections 0, 3, 4 and 5 sort by subject, date, sender and deletion reason; any other leaves the
// rows as they are. Rows without a valid date all take the one value now, so comparisons stay
// consistent during the sort.
void SortTrashRows(std::vector<TrashRow>& rows, int section, bool descending, TDateTime now) {
    auto date = [now](const TrashRow& r) { return r.DateValid ? r.Date : now; };
    // Descending swaps the arguments instead of reversing the result, so stable_sort keeps equal
    // rows in their earlier order both ways.
    auto apply = [&](auto less) {
        if (descending)
            std::stable_sort(rows.begin(), rows.end(), [&](const TrashRow& a, const TrashRow& b) { return less(b, a); });
        else
            std::stable_sort(rows.begin(), rows.end(), less);
    };
    switch (section) {
    case 0: {
        // Keys computed once, into one buffer: a sort compares each row many
        // times. The first eight bytes of each key sit beside its index, so
        // most comparisons never leave that array; the full keys settle the
        // rest. Keys and sort run in two halves side by side, then merge.
        struct Entry {
            std::uint64_t Prefix;
            double Date;
            std::uint32_t Index;
        };
        const std::size_t n = rows.size();
        unsigned char lowerOf[256];
        for (int c = 0; c < 256; ++c)
            lowerOf[c] = static_cast<unsigned char>(std::tolower(c));
        // Offsets of each subject in the shared buffer: lengths 5, 0 and 3 give 0, 5, 5 and 8.
        // Every row thus has its own stretch, and both threads can write without a lock.
        std::vector<std::size_t> start(n + 1, 0);
        for (std::size_t i = 0; i < n; ++i)
            start[i + 1] = start[i] + rows[i].Subject().size();
        // Sized once and not resized afterwards, because the views in keys point into it.
        std::string lowered(start[n], '\0');
        std::vector<std::string_view> keys(n);
        std::vector<Entry> order(n);
        InTwoHalves(n, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const std::string_view subject = rows[i].Subject();
                char* out = lowered.data() + start[i];
                for (std::size_t k = 0; k < subject.size(); ++k)
                    out[k] = static_cast<char>(lowerOf[static_cast<unsigned char>(subject[k])]);
                keys[i] = SortKeyView(std::string_view(out, subject.size()));
                // The first byte lands in the highest position, so comparing the numbers orders
                // like comparing the bytes. Short keys are filled with zeros: "ab" gives
                // 0x6162000000000000.
                std::uint64_t prefix = 0;
                for (std::size_t b = 0; b < 8; ++b)
                    prefix = prefix << 8 | (b < keys[i].size() ? static_cast<unsigned char>(keys[i][b]) : 0u);
                order[i] = {prefix, date(rows[i]), static_cast<std::uint32_t>(i)};
            }
        });
        // Equal rows keep their order in either direction; the index makes
        // the order total, so the halves merge to what one sort gives.
        auto cmp = [&](const Entry& a, const Entry& b) {
            int c = a.Prefix < b.Prefix ? -1 : a.Prefix > b.Prefix ? 1 : 0;
            if (c == 0)
                c = keys[a.Index].compare(keys[b.Index]);
            if (c == 0)
                c = a.Date < b.Date ? -1 : a.Date > b.Date ? 1 : 0;
            // Descending turns key and date round together, so messages with equal keys run newest
            // first; only the index test below stays ascending.
            if (c != 0)
                return descending ? c > 0 : c < 0;
            return a.Index < b.Index;
        };
        // These two lines must match InTwoHalves, its split at count / 2 and its threshold;
        // otherwise the merge would start from ranges that were not sorted as such.
        const std::size_t halves = n / 2;
        const bool split = n >= kWorthAThread;
        InTwoHalves(n, [&](std::size_t from, std::size_t to) {
            std::sort(order.begin() + static_cast<std::ptrdiff_t>(from), order.begin() + static_cast<std::ptrdiff_t>(to), cmp);
        });
        std::vector<TrashRow> sorted;
        sorted.reserve(n);
        // Moves the row out of rows. Each index stands in order exactly once, so no row is taken
        // twice.
        auto take = [&](const Entry& e) { sorted.push_back(std::move(rows[e.Index])); };
        if (split) {
            // Merged straight into the rows' new order.
            auto l = order.begin(), lEnd = order.begin() + static_cast<std::ptrdiff_t>(halves);
            auto r = lEnd, rEnd = order.end();
            while (l != lEnd && r != rEnd)
                take(cmp(*r, *l) ? *r++ : *l++);
            for (; l != lEnd; ++l)
                take(*l);
            for (; r != rEnd; ++r)
                take(*r);
        } else {
            for (const Entry& e : order)
                take(e);
        }
        rows.swap(sorted);
        break;
    }
    case 3: apply([&](const TrashRow& a, const TrashRow& b) { return date(a) < date(b); }); break;
    case 4:
        // Compares sender names byte by byte without regard to case and without building lowered
        // copies. The unsigned char parameters matter, as std::tolower is undefined for negative
        // values other than EOF.
        apply([](const TrashRow& a, const TrashRow& b) {
            const std::string_view as = a.Sender(), bs = b.Sender();
            return std::lexicographical_compare(as.begin(), as.end(), bs.begin(), bs.end(),
                                                [](unsigned char x, unsigned char y) {
                                                    return std::tolower(x) < std::tolower(y);
                                                });
        });
        break;
    case 5:
        // Orders by the text shown, not by the code: "D" (Auto-Delete after Attachment Processing)
        // comes before "A" (Automation Rule), because "-" sorts before "m".
        apply([](const TrashRow& a, const TrashRow& b) { return HowDeletedText(a.Code) < HowDeletedText(b.Code); });
        break;
    default: break;
    }
}

}  // namespace cvp
