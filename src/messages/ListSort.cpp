#include "messages/ListSort.h"

#include <algorithm>
#include <bit>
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

constexpr int kDigitBits = 11;
constexpr std::size_t kBuckets = std::size_t(1) << kDigitBits;

// Grows a working array to n elements; its old contents do not matter.
template <class V>
void Room(V& v, std::size_t n) {
    if (v.size() < n)
        v.resize(n);
}

// A stable least-significant-digit radix sort over the low `bits` of the
// keys; with places, each place travels with its key. The sorted keys (and
// places) end up in `keys` (and `places`).
void RadixSort(std::uint64_t*& keys, std::uint64_t*& keysOut, std::uint32_t*& places, std::uint32_t*& placesOut,
               std::size_t n, int bits, int keyShift) {
    const int passes = (bits + kDigitBits - 1) / kDigitBits;
    std::vector<std::size_t> count(static_cast<std::size_t>(passes) * kBuckets, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint64_t v = keys[k] >> keyShift;
        for (int p = 0; p < passes; ++p)
            ++count[static_cast<std::size_t>(p) * kBuckets + ((v >> (p * kDigitBits)) & (kBuckets - 1))];
    }
    for (int p = 0; p < passes; ++p) {
        std::size_t* c = count.data() + static_cast<std::size_t>(p) * kBuckets;
        const int shift = keyShift + p * kDigitBits;
        if (c[(keys[0] >> shift) & (kBuckets - 1)] == n)
            continue;  // one digit for all: this pass would change nothing
        std::size_t sum = 0;
        for (std::size_t b = 0; b < kBuckets; ++b) {
            const std::size_t t = c[b];
            c[b] = sum;
            sum += t;
        }
        if (places) {
            for (std::size_t k = 0; k < n; ++k) {
                const std::size_t at = c[(keys[k] >> shift) & (kBuckets - 1)]++;
                keysOut[at] = keys[k];
                placesOut[at] = places[k];
            }
            std::swap(places, placesOut);
        } else {
            for (std::size_t k = 0; k < n; ++k)
                keysOut[c[(keys[k] >> shift) & (kBuckets - 1)]++] = keys[k];
        }
        std::swap(keys, keysOut);
    }
}

// Sorts the top-level rows in `roots` by a numeric key, stably in either
// direction (equal keys keep their order). The keys are read once; the
// sort moves one word per row when the spread of the keys and the place
// of the row fit in 64 bits together.
template <class KeyOf>
void SortByKey(MessageList::SortScratch& s, std::vector<std::uint32_t>& roots, bool descending, KeyOf keyOf) {
    const std::size_t n = roots.size();
    if (n < 2)
        return;
    Room(s.keys, n);
    Room(s.keysOut, n);
    std::uint64_t lo = ~0ull, hi = 0;
    for (std::size_t k = 0; k < n; ++k) {
        std::uint64_t key = KeyBits(keyOf(roots[k]));
        if (descending)
            key = ~key;
        s.keys[k] = key;
        lo = std::min(lo, key);
        hi = std::max(hi, key);
    }
    if (lo == hi)
        return;
    const int bits = 64 - std::countl_zero(hi - lo);
    const int placeBits = 64 - std::countl_zero(static_cast<std::uint64_t>(n - 1));
    std::uint64_t* keys = s.keys.data();
    std::uint64_t* keysOut = s.keysOut.data();
    std::uint32_t* places = nullptr;
    std::uint32_t* placesOut = nullptr;
    int keyShift = 0;
    if (bits + placeBits <= 64) {
        // The key above the place, in one word.
        for (std::size_t k = 0; k < n; ++k)
            keys[k] = ((keys[k] - lo) << placeBits) | k;
        keyShift = placeBits;
    } else {
        Room(s.places, n);
        Room(s.placesOut, n);
        places = s.places.data();
        placesOut = s.placesOut.data();
        for (std::size_t k = 0; k < n; ++k) {
            keys[k] -= lo;
            places[k] = static_cast<std::uint32_t>(k);
        }
    }
    RadixSort(keys, keysOut, places, placesOut, n, bits, keyShift);
    s.sorted.resize(n);
    const std::uint64_t placeMask = (std::uint64_t(1) << placeBits) - 1;
    for (std::size_t k = 0; k < n; ++k)
        s.sorted[k] = roots[places ? places[k] : static_cast<std::size_t>(keys[k] & placeMask)];
    roots.swap(s.sorted);
}
}  // namespace

void SortTree(MessageList& list, int section, bool descending) {
    MessageList::SortScratch& s = list.Scratch();
    std::vector<std::uint32_t>& roots = s.roots;
    list.Roots(roots);
    if (section == secThread)
        section = secDate;  // the top-level rows by their dates
    switch (section) {
        case secDate: SortByKey(s, roots, descending, [&](std::uint32_t r) { return list.Date(r); }); break;
        case secParts:
            SortByKey(s, roots, descending, [&](std::uint32_t r) { return static_cast<std::int64_t>(list.TotalParts(r)); });
            break;
        case secLines: SortByKey(s, roots, descending, [&](std::uint32_t r) { return list.Lines(r); }); break;
        case secSize: SortByKey(s, roots, descending, [&](std::uint32_t r) { return list.Size(r); }); break;
        case secScore: SortByKey(s, roots, descending, [&](std::uint32_t r) { return list.Score(r); }); break;
        case secExpires:
            // Retrieved messages first (ascending), all equal among themselves.
            SortByKey(s, roots, descending, [&](std::uint32_t r) {
                return Retrieved(list, r) ? -std::numeric_limits<double>::infinity() : ExpiryDate(list, r);
            });
            break;
        case secSubject:
            // Loads order subjects themselves; rows no load can read again
            // (a search's) by the subject as stored, letters without regard
            // to case, then by date.
            std::stable_sort(roots.begin(), roots.end(), [&](std::uint32_t a, std::uint32_t b) {
                if (descending)
                    std::swap(a, b);
                const int c = CompareTextUpperAscii(list.Subject(a), list.Subject(b));
                return c != 0 ? c < 0 : list.Date(a) < list.Date(b);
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
