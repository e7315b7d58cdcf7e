#include "filters/FilterPass.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "core/base/Ascii.h"
#include "filters/QuickFilter.h"
#include "messages/HeaderDisplay.h"
#include "messages/ListOps.h"
#include "messages/MessageList.h"

namespace cvp {

namespace {

// Runs fn(first, end) over the rows, split into contiguous ranges on up to
// four threads for large lists. Each thread changes only the marks of its
// own rows.
template <class Fn>
void ForRowRanges(std::size_t n, int threads, Fn fn) {
    constexpr std::size_t kParallelFrom = 200'000;
    int t = threads;
    if (t <= 0) {
        const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
        t = n < kParallelFrom ? 1 : static_cast<int>(std::min(4u, hw));
    }
    if (t <= 1 || n < 2) {
        fn(std::size_t{0}, n);
        return;
    }
    const std::size_t chunk = (n + static_cast<std::size_t>(t) - 1) / static_cast<std::size_t>(t);
    // Every range runs on a thread of its own while this one only waits:
    // the ranges read what lies on this thread's stack (the filter, the
    // options), and a range run here would write its scratch beside them
    // row after row, the other threads' reads stalling on those lines.
    std::vector<std::thread> workers;
    for (int k = 0; k < t; ++k) {
        const std::size_t first = chunk * static_cast<std::size_t>(k);
        if (first >= n)
            break;
        workers.emplace_back([&fn, first, end = std::min(n, first + chunk)] { fn(first, end); });
    }
    for (auto& w : workers)
        w.join();
}

// The rows a pass visits from `first` on, for ForRowRanges: over the whole
// list (first 0) the ranges are of ids, so that the rows' texts are read in
// the order they are stored; over the rows appended behind the others they
// are of positions, since those rows are all new.
std::size_t RowsToVisit(const MessageList& rows, std::size_t first) {
    return first == 0 ? rows.IdCount() : rows.size() - first;
}
template <class Fn>
void VisitRange(const MessageList& rows, std::size_t first, std::size_t a, std::size_t b, Fn fn) {
    if (first != 0) {
        for (std::size_t k = a; k < b; ++k)
            fn(first + k);
        return;
    }
    for (std::size_t id = a; id < b; ++id) {
        const std::int64_t pos = rows.PositionOfId(id);
        if (pos >= 0)
            fn(static_cast<std::size_t>(pos));
    }
}

bool IsKept(const MessageList& rows, std::size_t i) {
    return !rows.IsDummy(i) && IsKeepChar(rows.Flags(i)[sfReadKeep]);
}

bool IsOwnOrInteresting(int tag) { return tag == kTagOwnPost || tag == kTagInteresting; }

void HideRow(MessageList& rows, std::size_t i) {
    rows.SetHidden(i, true);
    rows.SetSelected(i, false);
}

// A text of one row, shown form and folded form, in reusable buffers.
struct RowText {
    std::string decoded, folded;
    std::string_view text;
    // Plain ASCII texts (the usual case) are folded eight bytes at a time
    // in the pass that checks them; others are decoded first.
    void Take(std::string_view stored) {
        const std::size_t n = stored.size();
        bool plain = true;
        for (std::size_t p = 0; (p = stored.find('=', p)) != std::string_view::npos; ++p)
            if (p + 1 < n && stored[p + 1] == '?') {
                plain = false;
                break;
            }
        folded.resize(n);
        char* d = folded.data();
        const char* src = stored.data();
        std::size_t i = 0;
        constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
        for (; plain && i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, src + i, 8);
            if (w & kHigh) {
                plain = false;
                break;
            }
            const std::uint64_t geA = w + 0x3f3f3f3f3f3f3f3fULL;  // high bit: byte >= 'A'
            const std::uint64_t gtZ = w + 0x2525252525252525ULL;  // high bit: byte > 'Z'
            w |= ((geA ^ gtZ) & kHigh) >> 2;
            std::memcpy(d + i, &w, 8);
        }
        for (; plain && i < n; ++i) {
            const char c = src[i];
            if (static_cast<unsigned char>(c) >= 0x80)
                plain = false;
            else
                d[i] = LowerAscii(c);
        }
        if (!plain) {
            text = DisplayTextOf(stored, decoded);
            FoldAsciiInto(text, folded);
            return;
        }
        text = stored;
    }
};

struct Tester {
    const CriteriaSet& c;
    TDateTime now;
    RowText subject, author, ref;

    static bool TextGroup(const TextSlot& first, const TextSlot& second, const RowText& t, bool withSecond) {
        bool pass = true;
        if (first.Active())
            pass = first.Holds(t.text, t.folded);
        if (withSecond && second.Active()) {
            if (second.Join == "AND") {
                if (pass)
                    pass = second.Holds(t.text, t.folded);
            } else if (!pass) {
                pass = second.Rescues(t.text, t.folded);
            }
        }
        return pass;
    }

    static bool Number(const NumberSlot& s, std::int64_t v) {
        auto r = s.Test(v);
        return !r || *r;
    }

    bool YesNo(const YesNoSlot& s, bool yesState) const { return !s.Read || s.Yes == yesState; }

    bool Passes(const MessageList& rows, std::size_t i) {
        if (c.HasSubject) {
            subject.Take(rows.Subject(i));
            if (!TextGroup(c.Subject1, c.Subject2, subject, true))
                return false;
        }
        if (c.HasAuthor) {
            author.Take(rows.Sender(i));
            if (!TextGroup(c.Author1, c.Author2, author, true))
                return false;
        }
        if (c.HasMessageID) {
            ref.Take(rows.MessageRef(i));
            if (!TextGroup(c.MessageID, c.MessageID, ref, false))
                return false;
        }
        if (c.HasDate) {
            const double day = std::floor(rows.Date(i));
            const double v = c.DateDay;
            const std::string& op = c.DateOp;
            bool ok = true;
            if (op == "=")
                ok = day == v;
            else if (op == "<")
                ok = day < v;
            else if (op == ">")
                ok = day > v;
            else if (op == "<=")
                ok = day <= v;
            else if (op == ">=")
                ok = day >= v;
            else if (op == "#")
                ok = day != v;
            if (!ok)
                return false;
        }
        if (c.HasAge) {
            const double cutoff = now - c.AgeDays;
            if (c.AgeOp == ">" && !(rows.Date(i) < cutoff))
                return false;
            if (c.AgeOp == "<" && !(rows.Date(i) > cutoff))
                return false;
        }
        if (c.HasLines && !Number(c.Lines, rows.Lines(i)))
            return false;
        if (c.HasParts && !Number(c.Parts, rows.TotalParts(i)))
            return false;
        if (c.HasSize && !Number(c.Size, rows.Size(i)))
            return false;
        if (c.HasScore) {
            bool pass = Number(c.Score1, rows.Score(i));
            if (c.HasScore2) {
                auto r = c.Score2.Test(rows.Score(i));
                if (c.Score2.Join == "AND") {
                    if (pass && r && !*r)
                        pass = false;
                } else if (!pass && r && *r) {
                    pass = true;
                }
            }
            if (!pass)
                return false;
        }
        const StatusFlags& f = rows.Flags(i);
        if (c.HasBinary && !Binary(rows, i, f))
            return false;
        return YesNo(c.Complete, f[sfComplete] == '1') && YesNo(c.IsNew, f[sfNew] != '0') &&
               YesNo(c.IsTracked, IsTrackedTag(rows.Tag(i))) && YesNo(c.IsQueued, f[sfQueued] == '1') &&
               YesNo(c.Available, f[sfAvailable] == '1') && YesNo(c.IsRead, IsReadChar(f[sfReadKeep])) &&
               YesNo(c.Retrieved, f[sfRetrieved] == '1') && YesNo(c.IsSaved, f[sfSaved] == '1' || f[sfSaved] == '2');
    }

    static bool IsTrackedTag(int tag) { return tag == 1 || tag == 3 || tag == 11 || tag == 13; }

    bool Binary(const MessageList& rows, std::size_t i, const StatusFlags& f) {
        // A downloaded message counts as binary when it has an attachment.
        if (f[sfRetrieved] == '1')
            return f[sfAttachment] != '0';
        subject.Take(rows.Subject(i));
        return c.Binary.MatchesLower(subject.folded);
    }
};

// Grouped: hides the top-level rows that are (Yes: not; No: are) article
// groups, with the rows below them, sparing kept and own/interesting rows
// as the Always Show options ask.
void GroupedStep(MessageList& rows, std::size_t first, bool wantGroups, bool showKept, bool showInteresting) {
    const std::size_t n = rows.size();
    for (std::size_t i = first; i < n;) {
        const std::size_t end = i + 1 + rows.Descendants(i);
        if (rows.IsArticleGroup(i) != wantGroups) {
            HideRow(rows, i);
            const bool spareAll = showInteresting && IsOwnOrInteresting(rows.Tag(i));
            if (!spareAll)
                for (std::size_t k = i + 1; k < end; ++k)
                    if (!(showKept && IsKept(rows, k)))
                        HideRow(rows, k);
        }
        i = end;
    }
}

bool AnyHiddenIn(const MessageList& rows, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k)
        if (rows.Hidden(k))
            return true;
    return false;
}

bool AnyVisibleIn(const MessageList& rows, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k)
        if (!rows.Hidden(k))
            return true;
    return false;
}

void AncestorStep(MessageList& rows, std::size_t first) {
    for (std::size_t i = rows.size(); i-- > first;) {
        if (rows.Hidden(i))
            continue;
        const std::int64_t p = rows.Parent(i);
        if (p >= 0)
            rows.SetHidden(static_cast<std::size_t>(p), false);
    }
}

// Containers without a visible child are hidden (the placeholder stays);
// inner containers first, so that an emptied one empties its parent too.
void ContainerStep(MessageList& rows, std::size_t first) {
    for (std::size_t i = rows.size(); i-- > first;) {
        if (!rows.IsDummy(i) || rows.Tag(i) == kTagPlaceholder || rows.Hidden(i))
            continue;
        bool visibleChild = false;
        const std::size_t end = i + 1 + rows.Descendants(i);
        for (std::size_t k = i + 1; k < end; k += 1 + rows.Descendants(k))
            if (!rows.Hidden(k)) {
                visibleChild = true;
                break;
            }
        if (!visibleChild)
            HideRow(rows, i);
    }
}

bool QuickStep(MessageList& rows, std::size_t first, const FilterPassOptions& o, FilterPassResult& r) {
    QuickFilter qf(o.QuickText, o.QuickStyle, o.PcreCaseless);
    if (qf.Status() == QuickFilter::State::Blank)
        return false;
    if (qf.Status() == QuickFilter::State::BadPattern) {
        r.QuickBadPattern = true;
        r.BadPattern = qf.Pattern();
        return false;
    }
    ForRowRanges(RowsToVisit(rows, first), o.Threads, [&](std::size_t a, std::size_t b) {
        RowText t;
        VisitRange(rows, first, a, b, [&](std::size_t i) {
            if (rows.Tag(i) == kTagPlaceholder)
                return;
            t.Take(o.QuickOnSubject ? rows.Subject(i) : rows.Sender(i));
            if (!qf.Passes(t.text, t.folded))
                HideRow(rows, i);
        });
    });
    r.QuickApplied = true;
    return true;
}

bool RowInView(const MessageList& rows, std::size_t i) {
    if (rows.Hidden(i))
        return false;
    for (std::int64_t p = rows.Parent(i); p >= 0; p = rows.Parent(static_cast<std::size_t>(p)))
        if (rows.Hidden(static_cast<std::size_t>(p)) || !rows.Expanded(static_cast<std::size_t>(p)))
            return false;
    return true;
}

bool AnyRowVisible(const MessageList& rows, std::size_t first) {
    for (std::size_t i = first; i < rows.size(); ++i)
        if (!rows.Hidden(i) && rows.Tag(i) != kTagPlaceholder)
            return true;
    return false;
}

// The pass over the rows from `first` on: every row when first is 0, else
// only the whole threads appended behind the others (the rows before keep
// their marks).
FilterPassResult PassFrom(MessageList& rows, std::size_t first, const FilterPassOptions& o) {
    FilterPassResult r;
    r.Focused = o.Focused;
    const std::size_t n = rows.size();
    for (std::size_t i = first; i < n; ++i)
        rows.SetHidden(i, false);

    if (!o.SavedFilter) {
        if (!IsBlankText(o.QuickText)) {
            QuickStep(rows, first, o, r);
            AncestorStep(rows, first);
            ContainerStep(rows, first);
            r.HideMode = true;
            r.AnyVisible = AnyRowVisible(rows, first);
        }
        return r;
    }
    if (first >= n)
        return r;

    static const CriteriaSet kNone;
    const CriteriaSet& c = o.Criteria ? *o.Criteria : kNone;
    if (c.Grouped.Read)
        GroupedStep(rows, first, c.Grouped.Yes, o.ShowKept, o.ShowInteresting);

    ForRowRanges(RowsToVisit(rows, first), o.Threads, [&](std::size_t a, std::size_t b) {
        Tester tester{c, o.Now, {}, {}, {}};
        VisitRange(rows, first, a, b, [&](std::size_t i) {
            if (rows.Hidden(i) || rows.IsDummy(i))
                return;
            if (o.ShowKept && IsKept(rows, i))
                return;
            if (o.ShowInteresting && IsOwnOrInteresting(rows.Tag(i)))
                return;
            if (!tester.Passes(rows, i))
                HideRow(rows, i);
        });
    });

    if (o.Invert)
        for (std::size_t i = first; i < n; ++i) {
            if (rows.Hidden(i))
                rows.SetHidden(i, false);
            else if (rows.Tag(i) != kTagPlaceholder)
                HideRow(rows, i);
        }

    if (!o.QuickText.empty())
        QuickStep(rows, first, o, r);
    AncestorStep(rows, first);
    r.HideMode = true;

    if (o.HideGroups == 1) {
        for (std::size_t i = first; i < n;) {
            const std::size_t end = i + 1 + rows.Descendants(i);
            if (rows.IsDummy(i) && !rows.Hidden(i) && end > i + 1 && AnyHiddenIn(rows, i + 1, end)) {
                for (std::size_t k = i; k < end; ++k)
                    HideRow(rows, k);
                i = end;
            } else {
                ++i;
            }
        }
    } else if (o.HideGroups == 2) {
        for (std::size_t i = first; i < n;) {
            const std::size_t end = i + 1 + rows.Descendants(i);
            if (rows.IsDummy(i) && !rows.Hidden(i) && end > i + 1 && AnyVisibleIn(rows, i + 1, end)) {
                for (std::size_t k = i + 1; k < end; ++k)
                    rows.SetHidden(k, false);
                i = end;
            } else {
                ++i;
            }
        }
    }
    ContainerStep(rows, first);
    r.AnyVisible = AnyRowVisible(rows, first);
    return r;
}

}  // namespace

FilterPassResult RunFilterPass(MessageList& rows, const FilterPassOptions& o) {
    FilterPassResult r = PassFrom(rows, 0, o);
    if (!o.SavedFilter || rows.empty())
        return r;
    // Focus: the focused row when it is in view, else the first row in view.
    const std::size_t n = rows.size();
    if (!(o.Focused >= 0 && static_cast<std::size_t>(o.Focused) < n &&
          RowInView(rows, static_cast<std::size_t>(o.Focused)))) {
        r.Focused = -1;
        for (std::size_t i = 0; i < n; i += rows.Expanded(i) && !rows.Hidden(i) ? 1 : 1 + rows.Descendants(i))
            if (!rows.Hidden(i)) {
                r.Focused = static_cast<std::int64_t>(i);
                break;
            }
    }
    return r;
}

FilterPassResult FilterAppendedRows(MessageList& rows, std::size_t first, const FilterPassOptions& o) {
    return PassFrom(rows, std::min(first, rows.size()), o);
}

}  // namespace cvp
