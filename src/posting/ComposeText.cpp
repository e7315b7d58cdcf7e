/*
 * Turns an article being answered, and the text typed by the user, into the subject, References,
 * quoted lines and body lines of a post. The functions keep no state between calls; they pass
 * strings and vectors of lines, so a caller can chain them. Quoting and body wrapping share the
 * same word splitter and character counter, but each carries its own unfinished remainder from one
 * source line to the next. Signature blocks are added and removed by the same pair of marker
 * lines, and JoinCrLf gives the final bytes once the lines are settled.
 */
#include "posting/ComposeText.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

#include "core/base/Ascii.h"
#include "core/text/ArticleText.h"
#include "core/text/CodePages.h"
#include "core/text/HeaderWords.h"
#include "core/text/LineSplit.h"

namespace cvp {

namespace {

// A whole number as the platform reads one (an optional sign, digits);
// -1 otherwise.
long WholeNumber(std::string_view text) {
    // The result -1 stands for "no number", which IsMultiPart relies on to keep searching. A text
    // of "-1" gives the same result.
    text = TrimView(text);
    // std::from_chars takes a minus sign but rejects a plus sign, so the plus is removed first.
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    if (text.empty())
        return -1;
    long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses trailing text such as "3a" or "7)"; a number too large for long
    // arrives as an error code and is refused too.
    if (ec != std::errc() || p != text.data() + text.size())
        return -1;
    return v;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    // An empty prefix matches nothing here; WrapBody tests for that case itself.
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

// Replaces every occurrence of `name`, ignoring ASCII letter case.
std::string ReplaceAnyCase(std::string_view text, std::string_view name, std::string_view value) {
    // Positions found in the lower-case copy are used to cut the original text, so the conversion
    // must keep every byte at its place.
    const std::string lower = LowerCaseAscii(text);
    const std::string key = LowerCaseAscii(name);
    std::string out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = lower.find(key, from);
        if (at == std::string::npos)
            break;
        out.append(text.substr(from, at - from));
        out.append(value);
        // The search goes on behind the name in the source text, so an inserted value is not
        // searched again in this call. `name` must not be empty, since its length is what moves
        // the search forward.
        from = at + key.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

// Works from the end of the subject backwards: each round cuts one bracket pair out of `s` and
// tries to read it as "part/total". "x (2/5) (draft)" first yields "draft", which is no number,
// and leaves "x (2/5)"; the second round reads part 2 and total 5, so the result is true. Every
// round removes a pair, so the loop ends.
bool IsMultiPart(std::string_view subject) {
    std::string s = Trim(subject);
    long part = -1;
    long total = -1;
    while (part == -1) {
        std::size_t close = s.find_last_of(")]");
        if (close == std::string::npos)
            return false;
        char open = s[close] == ')' ? '(' : '[';
        std::size_t at = close;
        bool found = false;
        while (at > 0) {
            --at;
            const char c = s[at];
            // Another closing bracket on the way back starts an inner pair, so the search switches
            // to that one and its kind of opener. In "x (a (b))" the pair "(b)" is taken first.
            if (c == ')' || c == ']') {
                close = at;
                open = c == ')' ? '(' : '[';
                continue;
            }
            if (c == open) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
        std::string inner = Trim(std::string_view(s).substr(at + 1));
        // Text behind the pair is kept, so an enclosing pair still has its closing bracket in the
        // next round.
        const std::string after = s.substr(close + 1);
        s = Trim(std::string_view(s).substr(0, at)) + " " + after;
        const std::size_t slash = inner.find('/');
        // `inner` runs to the end of the subject, closing bracket included. Without a slash the
        // bracket stays in the text, so "(3)" is read as "3)" and does not count as a part number.
        part = WholeNumber(std::string_view(inner).substr(0, slash));
        inner = slash == std::string::npos ? std::string() : Trim(std::string_view(inner).substr(slash + 1));
        // Trailing non-digits go first, then the text is cut at the first closing bracket: "7) foo
        // 2" ends in a digit and needs the second step to become "7".
        while (!inner.empty() && !IsDigitAscii(inner.back()))
            inner.pop_back();
        const std::size_t end = inner.find_first_of(")]");
        total = WholeNumber(std::string_view(inner).substr(0, end));
    }
    // Part 0 ends the loop as a valid number but fails here, as does a total of 1.
    return part > 0 && total != -1 && total > 1;
}

// The result points into `text` and lives only as long as that does. It is empty only when nothing
// is left after trimming, so the wrapping loops move forward with each word they take.
std::string_view NextWordView(std::string_view text) {
    const std::string_view t = TrimView(text);
    const std::size_t blank = t.find(' ');
    return blank == std::string_view::npos ? t : t.substr(0, blank);
}

std::string GetNextWord(std::string_view text) { return std::string(NextWordView(text)); }

std::string ReplySubject(std::string_view subject) {
    const std::string head = UpperCaseAscii(subject.substr(0, 3));
    std::string out = head == "RE:" || head == "SV:" ? std::string(subject) : "Re: " + std::string(subject);
    // The added counter becomes the last one in the subject. "Pictures (3/7)" gives "Re: Pictures
    // (3/7) (1/1)", and a reply to that is left as it is because IsMultiPart now reads a total of
    // 1.
    if (IsMultiPart(out))
        out += " (1/1)";
    return out;
}

std::string DropTildeReferences(std::string_view references) {
    // Without such an item the text is returned with its spacing untouched; otherwise it is
    // rebuilt with single blanks between the items.
    if (references.find("<~") == std::string_view::npos)
        return std::string(references);
    std::string out;
    std::size_t i = 0;
    while (i < references.size()) {
        while (i < references.size() && references[i] == ' ')
            ++i;
        const std::size_t b = i;
        while (i < references.size() && references[i] != ' ')
            ++i;
        const std::string_view item = references.substr(b, i - b);
        // The item is empty when the text ends in blanks.
        if (item.empty() || item.substr(0, 2) == "<~")
            continue;
        if (!out.empty())
            out += ' ';
        out.append(item);
    }
    return out;
}

std::string ReplyReferences(std::string_view reference, std::string_view messageRef) {
    // The outer Trim removes the leading blank left by an empty `reference`. The filter sees the
    // joined text, so the article's own Message-ID is dropped too when it begins with "<~".
    return DropTildeReferences(Trim(Trim(reference) + " " + std::string(messageRef)));
}

std::string ContentTypeCharset(const std::vector<std::string>& headerLines) {
    return HeaderMimeFields(headerLines).Charset;
}

std::vector<std::string> ReplyTextLines(const std::vector<std::string>& headerLines, std::string_view messageTxt) {
    // The charset and the part flag come from the header once and apply to every line of the body.
    const MimeFields fields = HeaderMimeFields(headerLines);
    const bool fromParts = TextFromParts(fields);
    std::vector<std::string> lines = ArticleLinesOf(messageTxt);
    for (std::string& line : lines)
        line = StoredLineToUtf8(line, fields.Charset, fromParts);
    return lines;
}

std::string SenderName(std::string_view sender) {
    const std::size_t lt = sender.find('<');
    if (lt == std::string_view::npos || lt == 0)
        return {};
    return std::string(sender.substr(0, lt - 1));
}

std::vector<std::string> AttributionLines(std::string_view templ, const AttributionValues& v) {
    std::string text = IsBlankText(templ) ? std::string("On <Date>, <Name> wrote:") : std::string(templ);
    // Each replacement works on the result of the one before, so changing the order can change the
    // text.
    text = ReplaceAnyCase(text, "<Date>", v.DateText);
    text = ReplaceAnyCase(text, "<Name>", SenderName(v.Sender));
    text = ReplaceAnyCase(text, "<Sender>", v.Sender);
    text = ReplaceAnyCase(text, "<Subject>", v.Subject);
    text = ReplaceAnyCase(text, "<MsgID>", v.MessageRef);
    std::vector<std::string> lines;
    // The split comes after the replacements; 7 is the length of "<Break>". The rest is added even
    // when it is empty, so there is at least one line.
    for (std::size_t at; (at = text.find("<Break>")) != std::string::npos;) {
        lines.push_back(text.substr(0, at));
        text.erase(0, at + 7);
    }
    lines.push_back(text);
    return lines;
}

std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
    // as one.
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80)
            ++n;
    return n;
}

std::vector<std::string> QuoteLines(const std::vector<std::string>& source, bool wholeBody, const QuoteOptions& o) {
    std::vector<std::string> out;
    out.reserve(source.size());
    // Holds the unfinished last output line of a wrapped paragraph, prefix included. It must be
    // flushed before any line that may not be joined to it.
    std::string pending;
    bool inSignature = false;
    // A negative column would become a huge width in the cast; as 0 it puts each word on its own
    // line.
    const std::size_t width = o.WrapColumn < 0 ? 0 : static_cast<std::size_t>(o.WrapColumn);
    auto flush = [&] {
        if (!pending.empty()) {
            out.push_back(std::move(pending));
            pending.clear();
        }
    };
    for (const auto& line : source) {
        // Only the first three characters are compared, so "-- Jane" starts a signature as well.
        const bool signature = line.compare(0, 3, "-- ") == 0;
        if (wholeBody && signature)
            break;
        if (signature) {
            flush();
            inSignature = true;
        }
        const std::string_view t = TrimView(line);
        // A new line made of a head and the trimmed text, in one allocation.
        auto joined = [&](std::string_view head) {
            std::string s;
            s.reserve(head.size() + t.size());
            s.append(head);
            s.append(t);
            return s;
        };
        // Without a prefix the lines are indented by five blanks and not wrapped, so `pending`
        // stays empty in this mode.
        if (o.ReplyPrefix.empty()) {
            out.push_back(joined("     "));
            continue;
        }
        // A line that is already quoted gets the prefix without a blank and keeps its own line: ">
        // hi" becomes ">> hi".
        if (!line.empty() && o.QuoteChars.find(line[0]) != std::string::npos) {
            flush();
            out.push_back(joined(o.ReplyPrefix));
            continue;
        }
        if (t.empty()) {
            flush();
            out.push_back(o.ReplyPrefix + " ");
            continue;
        }
        if (!o.LineWrapping || inSignature) {
            out.push_back(joined(o.ReplyPrefix + " "));
            continue;
        }
        // With prefix ">" and width 76, a line of up to 73 characters goes out whole when nothing
        // is pending. A pending remainder takes the line at its end and is finished by it.
        if (CharCount(o.ReplyPrefix) + 1 + CharCount(pending) + 1 + CharCount(t) <= width) {
            out.push_back(joined(pending.empty() ? o.ReplyPrefix + " " : pending + " "));
            pending.clear();
            continue;
        }
        std::string_view tv = t;
        std::size_t pendingChars = CharCount(pending);
        const std::size_t prefixChars = CharCount(o.ReplyPrefix);
        // Short lines that do not fit behind the remainder also come here. The words fill up
        // `pending`, and its last piece stays there for the next source line.
        while (!tv.empty()) {
            const std::string_view word = NextWordView(tv);
            const std::size_t wordChars = CharCount(word);
            // After the flush the same word is tried again with `pending` empty. This test then
            // fails, so a word wider than the column gets a line of its own instead of looping
            // forever.
            if (!pending.empty() && pendingChars + 1 + wordChars > width) {
                flush();
                pendingChars = 0;
                continue;
            }
            if (pending.empty()) {
                pending = o.ReplyPrefix;
                pendingChars = prefixChars;
            }
            pending += ' ';
            pending.append(word);
            pendingChars += 1 + wordChars;
            tv = TrimView(tv.substr(word.size()));
        }
    }
    flush();
    return out;
}

std::vector<std::string> WrapBody(const std::vector<std::string>& lines, std::string_view replyPrefix,
                                  int wrapColumn) {
    const std::size_t width = wrapColumn < 0 ? 0 : static_cast<std::size_t>(wrapColumn);
    std::vector<std::string> out;
    out.reserve(lines.size());
    // `output` is the line being filled, `held` the short tail of a long line waiting for the next
    // source line. When a tail is held, `output` is empty.
    std::string output;
    std::string held;
    bool hasHeld = false;
    std::string joinedRest;
    for (const auto& line : lines) {
        // The line, or the held remainder and the line: copied only when it
        // goes out as it is.
        std::string_view rest = line;
        if (hasHeld) {
            // A blank line ends the paragraph, so the tail goes out alone and the blank line is
            // kept.
            if (IsBlankText(line)) {
                out.push_back(std::move(held));
                out.emplace_back();
                held.clear();
                hasHeld = false;
                continue;
            }
            joinedRest.assign(held);
            joinedRest += ' ';
            joinedRest += line;
            rest = joinedRest;
        }
        held.clear();
        hasHeld = false;
        const bool quoted = replyPrefix.empty() || StartsWith(rest, replyPrefix);
        if (quoted || CharCount(rest) <= width) {
            // Words left from the previous long line must go out before this line to keep the
            // order.
            if (!output.empty()) {
                out.push_back(std::move(output));
                output.clear();
            }
            out.emplace_back(rest);
            continue;
        }
        std::string_view rv = TrimView(rest);
        std::size_t outputChars = CharCount(output);
        while (!rv.empty()) {
            const std::string_view word = NextWordView(rv);
            const std::size_t wordChars = CharCount(word);
            // The joining blank is not counted, which is why 70 characters and a word of 6 at
            // width 76 still share a line of 77.
            if (outputChars + wordChars > width) {
                if (!output.empty())
                    out.push_back(output);
                // With width 10, "aaaa bbbb cccc" sends out "aaaa bbbb" and holds "cccc"; a
                // following "dd" then makes "cccc dd".
                if (CharCount(rv) <= width) {
                    held.assign(rv);
                    hasHeld = true;
                    output.clear();
                    break;
                }
                output.assign(word);
                outputChars = wordChars;
            } else {
                if (!output.empty()) {
                    output += ' ';
                    ++outputChars;
                }
                output.append(word);
                outputChars += wordChars;
            }
            rv = TrimView(rv.substr(word.size()));
        }
    }
    if (!output.empty())
        out.push_back(std::move(output));
    if (hasHeld)
        out.push_back(std::move(held));
    return out;
}

std::vector<std::string> WithSignature(std::vector<std::string> lines, const std::vector<std::string>& signature) {
    if (signature.empty())
        return lines;
    lines.emplace_back();
    lines.emplace_back("-- ");
    lines.insert(lines.end(), signature.begin(), signature.end());
    return lines;
}

std::vector<std::string> WithoutSignature(std::vector<std::string> lines, const std::vector<std::string>& signature) {
    if (signature.empty())
        return lines;
    // The block begins at the last separator: the signature the body was
    // sent with may differ from the profile's by now.
    for (std::size_t i = lines.size(); i >= 2; --i) {
        if (lines[i - 1] == "-- " && lines[i - 2].empty()) {
            lines.resize(i - 2);
            break;
        }
    }
    return lines;
}

// Rounds up: 5000 lines make 1 part, 5001 make 2, and 0 lines make 0.
std::size_t PartCount(std::size_t lines) { return (lines + kPartLineLimit - 1) / kPartLineLimit; }

std::string PartNumberText(std::size_t part, std::size_t total) {
    const std::string digits = std::to_string(total);
    std::string text = std::to_string(part);
    // The length comparison also keeps the unsigned subtraction below from wrapping around.
    if ((digits.size() == 2 || digits.size() == 3) && text.size() < digits.size())
        text.insert(0, digits.size() - text.size(), '0');
    return text;
}

std::string PartSubject(std::string_view subject, std::size_t part, std::size_t total) {
    return std::string(subject) + " (" + PartNumberText(part, total) + "/" + std::to_string(total) + ")";
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
    // The exact size is reserved up front, 2 bytes per line for CR LF. The last line gets its
    // ending too, and an empty list gives an empty text.
    std::size_t n = 0;
    for (const auto& l : lines)
        n += l.size() + 2;
    std::string out;
    out.reserve(n);
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace cvp
