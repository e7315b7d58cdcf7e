#include "core/text/Subject.h"
#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

#include <climits>
#include <vector>

namespace cvp {

namespace {


inline bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A signed 32-bit decimal number; -1 for anything else.
int ReadNumber(std::string_view s) {
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size())
        return -1;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigitAscii(s[i]))
            return -1;
        v = v * 10 + (s[i] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1)
            return -1;
    }
    if (negative)
        v = -v;
    if (v > INT_MAX || v < INT_MIN)
        return -1;
    return static_cast<int>(v);
}

// The bracket group rule shared by StripPartCounters and ParseSubject.
void StripGroups(std::string_view s, std::string& out) {
    out.clear();
    out.reserve(s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        char close;
        if (c == '(')
            close = ')';
        else if (c == '[')
            close = ']';
        else if (c == '<')
            close = '>';
        else {
            out.push_back(c);
            ++i;
            continue;
        }
        std::size_t end = s.find(close, i + 1);
        end = end == std::string_view::npos ? n : end + 1;  // one past the group
        std::string_view group = s.substr(i, end - i);
        bool counter = group.size() > 1 && IsDigitAscii(group[1]) && group.find('/') != std::string_view::npos;
        if (!counter)
            out.append(group);
        i = end;
    }
}

void CollapseInto(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i == 0 || !(text[i] == ' ' && text[i - 1] == ' '))
            out.push_back(text[i]);
}

}  // namespace

std::string CollapseBlanks(std::string_view text) {
    std::string out;
    CollapseInto(text, out);
    return out;
}

std::string StripPartCounters(std::string_view subject) {
    std::string stripped;
    StripGroups(subject, stripped);
    return CollapseBlanks(stripped);
}

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// A bracket group [Open, Close] taken out of the subject.
struct Group {
    std::size_t Open, Close;
};

// The groups taken out so far, outermost only, by falling Open (the last
// one is the leftmost). Groups come out right to left, so a group taken
// out now lies left of all earlier ones or holds some of them.
class RemovedGroups {
public:
    void Add(Group g) {
        while (!list_.empty() && list_.back().Open > g.Open && list_.back().Close < g.Close) list_.pop_back();
        list_.push_back(g);
    }
    // Calls f(i, t[i]) for every byte of t[from, to) outside the groups
    // taken out, and f(Open, ' ') once for each of those groups; stops when f
    // returns false.
    template <typename F>
    void ForEachLive(std::string_view t, std::size_t from, std::size_t to, F f) const {
        std::size_t k = list_.size();
        while (k > 0 && list_[k - 1].Open < from) --k;
        for (std::size_t p = from; p < to;) {
            if (k > 0 && list_[k - 1].Open == p) {
                p = list_[k - 1].Close + 1;
                --k;
                if (!f(list_[k].Open, ' ')) return;
            } else {
                ++p;
                if (!f(p - 1, t[p - 1])) return;
            }
        }
    }
    // t without the groups: each one leaves a blank, and the blanks before
    // it go.
    std::string Join(std::string_view t) const {
        std::string out;
        out.reserve(t.size());
        std::size_t p = 0;
        for (std::size_t k = list_.size(); k-- > 0;) {
            out.append(t.substr(p, list_[k].Open - p));
            while (!out.empty() && IsBlank(out.back())) out.pop_back();
            out.push_back(' ');
            p = list_[k].Close + 1;
        }
        out.append(t.substr(p));
        return out;
    }

private:
    std::vector<Group> list_;
};

// The number before the "/" of a group's inner text (blanks around it
// allowed), -1 when the text up to the first "/" is no number; *slash: the
// position of that "/".
int CounterNumber(std::string_view t, Group g, const RemovedGroups& removed, std::size_t* slash) {
    enum { Lead, Digits, Trail } state = Lead;
    std::size_t numStart = 0, numEnd = 0;
    int result = -1;
    removed.ForEachLive(t, g.Open + 1, g.Close, [&](std::size_t here, char c) {
        const bool blank = IsBlank(c);
        switch (state) {
        case Lead:
            if (blank) return true;
            if (c == '+' || c == '-' || IsDigitAscii(c)) {
                numStart = here;
                state = Digits;
                return true;
            }
            return false;
        case Digits:
            if (IsDigitAscii(c)) return true;
            numEnd = here;
            if (blank) {
                state = Trail;
                return true;
            }
            break;
        case Trail:
            if (blank) return true;
            break;
        }
        if (c == '/') {
            *slash = here;
            result = ReadNumber(t.substr(numStart, numEnd - numStart));
        }
        return false;
    });
    return result;
}

// The part counter search over a trimmed subject: the last bracket group,
// moving left past groups whose inner text is not a number before the "/"
// (they are taken out). One walk from the right: the closing brackets met
// wait on a stack for their opening ones, and a group taken out is never
// read again.
struct CounterFound {
    RemovedGroups Removed;  // the groups passed on the way
    Group Counter{};
    int Number = -1, Total = -1;
    bool Found() const { return Number > 0 && Total != -1; }
};

CounterFound SearchCounter(std::string_view t) {
    CounterFound r;
    RemovedGroups& removed = r.Removed;
    std::vector<std::size_t> closers;
    std::size_t pos = t.size();
    int n = -1;
    Group counter{};
    std::size_t slash = 0;
    while (n == -1) {
        if (closers.empty()) {
            std::size_t j = pos;
            while (j > 0 && t[j - 1] != ')' && t[j - 1] != ']') --j;
            if (j == 0) break;
            pos = j - 1;
            closers.push_back(pos);
        }
        char openCh = t[closers.back()] == ')' ? '(' : '[';
        std::size_t open = std::string_view::npos;
        for (std::size_t j = pos; j-- > 0;) {
            const char c = t[j];
            if (c == ')' || c == ']') {
                closers.push_back(j);
                openCh = c == ')' ? '(' : '[';
            } else if (c == openCh) {
                open = j;
                break;
            }
        }
        if (open == std::string_view::npos) break;
        const Group g{open, closers.back()};
        closers.pop_back();
        n = CounterNumber(t, g, removed, &slash);
        if (n == -1) {
            removed.Add(g);
            pos = open;
        } else {
            counter = g;
        }
    }
    if (n > 0) {
        // The total: the text after the "/" up to the closing bracket, or,
        // when no digit follows the group, up to the group's last digit.
        bool digitAfter = false;
        removed.ForEachLive(t, counter.Close + 1, t.size(), [&](std::size_t, char c) {
            digitAfter = IsDigitAscii(c);
            return !digitAfter;
        });
        std::string total;
        removed.ForEachLive(t, slash + 1, counter.Close, [&](std::size_t, char c) {
            total.push_back(c);
            return true;
        });
        if (!digitAfter) {
            while (!total.empty() && !IsDigitAscii(total.back())) total.pop_back();
        }
        r.Total = ReadNumber(TrimView(total));
    }
    r.Number = n;
    r.Counter = counter;
    return r;
}

}  // namespace

SubjectCounter FindPartCounter(std::string_view subject) {
    const std::string_view t = TrimView(subject);
    const CounterFound found = SearchCounter(t);
    SubjectCounter c;
    if (!found.Found())
        return c;
    const std::size_t offset = static_cast<std::size_t>(t.data() - subject.data());
    c.Found = true;
    c.Open = found.Counter.Open + offset;
    c.Close = found.Counter.Close + offset;
    c.Number = found.Number;
    c.Total = found.Total;
    return c;
}

void ParseSubject(std::string_view subject, std::string& baseSubject, std::string& normSubject, int& partTotal,
                  int& partNumber) {
    partNumber = 1;
    partTotal = 1;
    const std::string_view t = TrimView(subject);
    std::string base(t);
    std::string norm(t);

    CounterFound found = SearchCounter(t);
    if (found.Found()) {
        partNumber = found.Number;
        partTotal = found.Total;
        found.Removed.Add(found.Counter);
        base.assign(TrimView(found.Removed.Join(t)));
        norm = base;
    }

    // One reply prefix.
    if (base.size() >= 3) {
        char a = base[0], b = base[1];
        if (a >= 'a' && a <= 'z')
            a = static_cast<char>(a - 32);
        if (b >= 'a' && b <= 'z')
            b = static_cast<char>(b - 32);
        if (((a == 'R' && b == 'E') || (a == 'S' && b == 'V')) && base[2] == ':') {
            base.assign(TrimView(std::string_view(base).substr(3)));
            norm = base.empty() ? std::string("Re: <no subject>") : "Re: " + base;
        }
    }

    std::string stripped;
    StripGroups(base, stripped);
    std::size_t letter = 0;
    while (letter < stripped.size() && !IsLetter(stripped[letter]))
        ++letter;
    CollapseInto(TrimView(std::string_view(stripped).substr(letter)), baseSubject);
    CollapseInto(norm, normSubject);
}

namespace {

void SplitWords(std::string_view text, std::vector<std::string>& words) {
    words.clear();
    std::string w, d;
    for (char c : text) {
        switch (c) {
            case '#':
            case '(':
            case '[':
                continue;
            case ' ':
            case '"':
            case ')':
            case '-':
            case '.':
            case '/':
            case ']':
            case '_':
                if (c == '/') {
                    w.clear();
                    d.clear();
                }
                if (w.empty()) {
                    if (d.size() > 4 && words.size() < 3)
                        w = d;
                    d.clear();
                }
                if (!w.empty()) {
                    if (w.size() >= 2 && w.find('@') == std::string::npos) {
                        for (char& x : w)
                            if (x >= 'A' && x <= 'Z')
                                x = static_cast<char>(x + 32);
                        words.push_back(w);
                    }
                    w.clear();
                    d.clear();
                }
                continue;
            default:
                if (!w.empty())
                    w.push_back(c);
                else if (IsDigitAscii(c))
                    d.push_back(c);
                else
                    w.assign(1, c);
        }
    }
    // A word still pending at the end is not taken: SubjectB may have been
    // cut in the middle of one.
}

}  // namespace

int SubjectSimilarity(std::string_view subjectA, std::string_view subjectB, int mode, int charCount) {
    if (mode == 2) {
        std::string a = StripPartCounters(subjectA);
        std::string b = StripPartCounters(subjectB);
        if (a.size() < b.size())
            b.resize(a.size());
        long long count = static_cast<long long>(a.size()) < charCount ? static_cast<long long>(a.size()) : charCount;
        if (count < 1)
            return 0;
        int equal = 0;
        for (long long i = 0; i < count; ++i)
            if (static_cast<std::size_t>(i) < b.size() && a[i] == b[i])
                ++equal;
        return static_cast<int>(equal * 100 / count);
    }
    if (subjectA.size() < subjectB.size())
        subjectB = subjectB.substr(0, subjectA.size());
    std::vector<std::string> wa, wb;
    SplitWords(subjectA, wa);
    SplitWords(subjectB, wb);
    static constexpr int kWeights[] = {1000, 500, 250, 125, 70, 35};
    long long total = 0, matched = 0;
    for (std::size_t i = 0; i < wa.size() && i < wb.size(); ++i) {
        int weight = i < 6 ? kWeights[i] : 1;
        total += weight;
        if (wa[i] == wb[i])
            matched += weight;
    }
    return total == 0 ? 0 : static_cast<int>(matched * 100 / total);
}

}  // namespace cvp
