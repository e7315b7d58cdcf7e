#include "messages/ListSort.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/text/TextUtils.h"

namespace cvp {

int SortCode(int sortIndex, bool reverse) {
    if (sortIndex < 0 || sortIndex > 7)
        sortIndex = 0;
    if (!reverse)
        return sortIndex;
    return sortIndex == 0 ? 9 : sortIndex * 10 + 1;
}

void DecodeSortCode(int code, int& sortIndex, bool& reverse) {
    reverse = false;
    sortIndex = 0;
    if (code == 9) {
        reverse = true;
    } else if (code >= 11 && code <= 71 && code % 10 == 1) {
        reverse = true;
        sortIndex = code / 10;
    } else if (code >= 0 && code <= 7) {
        sortIndex = code;
    }
}

int SortIndexOfKey(std::string_view key) {
    for (int i = 0; i < 8; ++i)
        if (key == kSortKeys[i])
            return i;
    return -1;
}

int SectionOfKey(std::string_view key) {
    static constexpr int kSection[8] = {secThread, secSubject, secLines, secSize, secDate, secFrom, secExpires, secScore};
    int i = SortIndexOfKey(key);
    return i < 0 ? -1 : kSection[i];
}

int SortIndexOfSection(int section) {
    switch (section) {
        case secThread: return 0;
        case secSubject: return 1;
        case secLines: return 2;
        case secSize: return 3;
        case secDate: return 4;
        case secFrom: return 5;
        case secExpires: return 6;
        case secScore: return 7;
        default: return -1;
    }
}

namespace {
template <class T>
int Cmp(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

int CompareOrdinal(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool Retrieved(const MessageList& list, std::size_t i) {
    return !list.IsDummy(i) && list.Flags(i)[sfRetrieved] == '1';
}

double ExpiryDate(const MessageList& list, std::size_t i) { return list.Date(i) + list.Expiry(i); }

// The comparisons both orders share; section 6, 1 and 7 differ.
int CompareNumbers(const MessageList& list, int section, std::size_t a, std::size_t b) {
    switch (section) {
        case secThread:
        case secDate: return Cmp(list.Date(a), list.Date(b));
        case secParts: return Cmp(list.TotalParts(a), list.TotalParts(b));
        case secLines: return Cmp(list.Lines(a), list.Lines(b));
        case secSize: return Cmp(list.Size(a), list.Size(b));
        case secScore: return Cmp(list.Score(a), list.Score(b));
        default: return 0;
    }
}
}  // namespace

int CompareForSort(const MessageList& list, int section, std::size_t a, std::size_t b) {
    switch (section) {
        case secExpires: {
            const bool ra = Retrieved(list, a), rb = Retrieved(list, b);
            if (ra && rb)
                return 0;
            if (ra)
                return -1;
            if (rb)
                return 1;
            return Cmp(ExpiryDate(list, a), ExpiryDate(list, b));
        }
        case secFrom: {
            // The list's own text order: letters without regard to case.
            int c = CompareTextUpperAscii(list.Sender(a), list.Sender(b));
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        default: return CompareNumbers(list, section, a, b);
    }
}

int CompareItems(const MessageList& list, int section, std::size_t a, std::size_t b) {
    switch (section) {
        case secThread:
        case secMessageID: return 0;
        case secSubject: return CompareOrdinal(list.Subject(a), list.Subject(b));
        case secFrom: return CompareOrdinal(list.Sender(a), list.Sender(b));
        case secExpires: {
            const bool ra = Retrieved(list, a), rb = Retrieved(list, b);
            if (ra && rb)
                return 0;
            if (ra)
                return 1;
            if (rb)
                return -1;
            return Cmp(ExpiryDate(list, a), ExpiryDate(list, b));
        }
        default: return CompareNumbers(list, section, a, b);
    }
}

namespace {
// Order-preserving unsigned forms of the keys.
std::uint64_t KeyBits(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (1ull << 63); }
std::uint64_t KeyBits(double v) {
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b & (1ull << 63)) ? ~b : b | (1ull << 63);
}

// Sorts rows by a numeric key with a stable radix sort (16-bit digits,
// passes whose digit is the same for every row skipped): equal keys keep
// their order in either direction.
template <class KeyOf>
void SortByKey(std::vector<std::uint32_t>& roots, bool descending, KeyOf keyOf) {
    const std::size_t n = roots.size();
    std::vector<std::pair<std::uint64_t, std::uint32_t>> a(n), b(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t key = KeyBits(keyOf(roots[k]));
        a[k] = {descending ? ~key : key, roots[k]};
    }
    std::vector<std::size_t> count(65536);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(count.begin(), count.end(), 0);
        for (const auto& e : a)
            ++count[(e.first >> shift) & 0xFFFF];
        if (count[(a.empty() ? 0 : a[0].first >> shift) & 0xFFFF] == n)
            continue;  // one digit for all: this pass would change nothing
        std::size_t sum = 0;
        for (auto& c : count) {
            const std::size_t t = c;
            c = sum;
            sum += t;
        }
        for (const auto& e : a)
            b[count[(e.first >> shift) & 0xFFFF]++] = e;
        a.swap(b);
    }
    for (std::size_t k = 0; k < n; ++k)
        roots[k] = a[k].second;
}
}  // namespace

void SortTree(MessageList& list, int section, bool descending) {
    std::vector<std::uint32_t> roots = list.Roots();
    if (section == secThread)
        section = secDate;  // the top-level rows by their dates
    switch (section) {
        case secDate: SortByKey(roots, descending, [&](std::uint32_t r) { return list.Date(r); }); break;
        case secParts:
            SortByKey(roots, descending, [&](std::uint32_t r) { return static_cast<std::int64_t>(list.TotalParts(r)); });
            break;
        case secLines: SortByKey(roots, descending, [&](std::uint32_t r) { return list.Lines(r); }); break;
        case secSize: SortByKey(roots, descending, [&](std::uint32_t r) { return list.Size(r); }); break;
        case secScore: SortByKey(roots, descending, [&](std::uint32_t r) { return list.Score(r); }); break;
        case secExpires:
            // Retrieved messages first (ascending), all equal among themselves.
            SortByKey(roots, descending, [&](std::uint32_t r) {
                return Retrieved(list, r) ? -std::numeric_limits<double>::infinity() : ExpiryDate(list, r);
            });
            break;
        default:
            std::stable_sort(roots.begin(), roots.end(), [&](std::uint32_t a, std::uint32_t b) {
                return descending ? CompareForSort(list, section, b, a) < 0 : CompareForSort(list, section, a, b) < 0;
            });
            break;
    }
    list.ReorderRoots(roots);
}

bool AddSortSection(MessageList& list, int primarySection, bool primaryDescending, int section,
                    const std::function<bool(int)>& step) {
    if (section == primarySection)
        return false;
    const bool desc = primaryDescending;
    if ((primarySection == secThread || primarySection == secSubject) && section >= secParts) {
        SortTree(list, section, desc);
        return true;
    }
    if (primarySection == secThread || primarySection == secSubject || section == secThread)
        return false;
    std::vector<std::uint32_t> roots = list.Roots();
    if (roots.size() < 2)
        return false;
    // Within each run of rows equal in the primary section the rows take the
    // order of `section`, stably, as repeated exchanges of neighbours would.
    int shown = -1;
    bool stopped = false;
    for (std::size_t start = 0; start < roots.size() && !stopped;) {
        std::size_t end = start + 1;
        while (end < roots.size() && CompareItems(list, primarySection, roots[end - 1], roots[end]) == 0)
            ++end;
        if (end - start > 1)
            std::stable_sort(roots.begin() + static_cast<std::ptrdiff_t>(start),
                             roots.begin() + static_cast<std::ptrdiff_t>(end), [&](std::uint32_t a, std::uint32_t b) {
                                 return desc ? CompareItems(list, section, b, a) < 0
                                             : CompareItems(list, section, a, b) < 0;
                             });
        start = end;
        int pc = static_cast<int>(start * 100 / roots.size());
        if (step && pc > shown) {
            shown = pc;
            stopped = !step(pc);
        }
    }
    list.ReorderRoots(roots);
    return true;
}

}  // namespace cvp
