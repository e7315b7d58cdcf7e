#include "core/text/Subject.h"
#include "core/text/TextUtils.h"

#include <climits>
#include <vector>

namespace cvp {

namespace {


inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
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
        if (!IsDigit(s[i]))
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
        bool counter = group.size() > 1 && IsDigit(group[1]) && group.find('/') != std::string_view::npos;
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

void ParseSubject(std::string_view subject, std::string& baseSubject, std::string& normSubject, int& partTotal,
                  int& partNumber) {
    partNumber = 1;
    partTotal = 1;
    const std::string_view trimmed = TrimView(subject);
    std::string base(trimmed);
    std::string norm(trimmed);

    // Counter search: the last bracket group, moving left past groups whose
    // inner text is not a number before the "/".
    std::string s(trimmed);
    int n = -1, m = -1;
    while (n == -1) {
        std::size_t close = s.find_last_of(")]");
        if (close == std::string::npos)
            break;
        char closeCh = s[close];
        char openCh = closeCh == ')' ? '(' : '[';
        std::size_t open = std::string::npos;
        for (std::size_t j = close; j-- > 0;) {
            char c = s[j];
            if (c == ')' || c == ']') {
                close = j;
                closeCh = c;
                openCh = c == ')' ? '(' : '[';
            } else if (c == openCh) {
                open = j;
                break;
            }
        }
        if (open == std::string::npos)
            break;
        std::string_view sv(s);
        std::string_view inner = TrimView(sv.substr(open + 1));
        std::size_t slash = inner.find('/');
        std::string_view r;
        if (slash == std::string_view::npos) {
            n = -1;
        } else {
            n = ReadNumber(TrimView(inner.substr(0, slash)));
            r = TrimView(inner.substr(slash + 1));
        }
        while (!r.empty() && !IsDigit(r.back()))
            r.remove_suffix(1);
        std::size_t cut = r.find(closeCh);
        m = ReadNumber(TrimView(r.substr(0, cut)));
        std::string next(TrimView(sv.substr(0, open)));
        next.push_back(' ');
        next.append(sv.substr(close + 1));
        s.swap(next);
    }
    if (n > 0 && m != -1) {
        partNumber = n;
        partTotal = m;
        base.assign(TrimView(s));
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
                else if (IsDigit(c))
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
