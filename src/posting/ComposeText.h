#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The text rules of the compose window: reply subjects and References, the
// reply's charset, the attribution and quoting of a reply, the word wrap of
// the text to send and the numbering of an attachment's parts. Texts are
// UTF-8; lengths are counted in characters.

namespace cvp {

// True when the last counter of the subject that reads as a part number
// says the post has more than one part: "Pictures (3/7)", "x [03/12]",
// "x (2/5) (draft)"; not "x (1/1)", "x (0/7)", "Notes (draft)".
bool IsMultiPart(std::string_view subject);

// The first word of the text: trimmed (blanks and control characters),
// up to the first blank. Tabs do not end a word.
std::string GetNextWord(std::string_view text);
// The same as a view into `text`.
std::string_view NextWordView(std::string_view text);

// The subject of a reply: kept when it starts with "RE:" or "SV:" in any
// letter case, else "Re: " in front; " (1/1)" after a multi-part subject.
std::string ReplySubject(std::string_view subject);

// The References of a reply: the article's own References and its
// Message-ID, without the items beginning with "<~".
std::string ReplyReferences(std::string_view reference, std::string_view messageRef);
std::string DropTildeReferences(std::string_view references);

// The charset parameter of the Content-Type field among the header lines
// ("text/plain; charset=\"us-ascii\"; format=flowed" -> "us-ascii");
// "" when there is none.
std::string ContentTypeCharset(const std::vector<std::string>& headerLines);

// The stored text of the article replied to as UTF-8 lines, each read as
// the windows read the article's text by its header lines (StoredLineToUtf8).
std::vector<std::string> ReplyTextLines(const std::vector<std::string>& headerLines, std::string_view messageTxt);

// The attribution lines of a reply from the template (empty or blank: "On
// <Date>, <Name> wrote:"). <Date>, <Name>, <Sender>, <Subject> and <MsgID>
// are replaced in that order, any letter case; "<Break>" (exactly so)
// breaks the line. `sender` and `subject` are decoded texts.
struct AttributionValues {
    std::string DateText;
    std::string Sender;
    std::string Subject;
    std::string MessageRef;
};
std::vector<std::string> AttributionLines(std::string_view templ, const AttributionValues& values);
// "Jane Roe <jane@example.com>" -> "Jane Roe"; "" without a "<".
std::string SenderName(std::string_view sender);

// How a reply quotes the article.
struct QuoteOptions {
    std::string ReplyPrefix = ">";
    std::string QuoteChars = ">:|";
    bool LineWrapping = true;
    int WrapColumn = 76;
};
// The quoted lines of a reply. In whole-body mode quoting ends at the
// signature line "-- "; a viewer selection keeps it, quoted without
// re-wrapping. Short lines are joined to the end of a wrapped one.
std::vector<std::string> QuoteLines(const std::vector<std::string>& source, bool wholeBody,
                                    const QuoteOptions& options);

// The lines of the text to send, re-wrapped at `wrapColumn`: a paragraph of
// long lines is reflowed (a line may reach wrapColumn + 1 characters), a
// line starting with the prefix is left alone, and an empty prefix leaves
// every line alone.
std::vector<std::string> WrapBody(const std::vector<std::string>& lines, std::string_view replyPrefix,
                                  int wrapColumn);

// The body of a text article: the lines and, with a signature, an empty
// line, "-- " and the signature lines.
std::vector<std::string> WithSignature(std::vector<std::string> lines, const std::vector<std::string>& signature);
// The lines of a stored body without the signature block WithSignature
// added: from its last empty line followed by "-- " to the end, whatever
// signature lines follow (the profile's may have changed since the body
// was sent). A resend that is edited gets `signature` when it is sent, so
// the body keeps its own block when `signature` is empty.
std::vector<std::string> WithoutSignature(std::vector<std::string> lines, const std::vector<std::string>& signature);

// Characters of a UTF-8 text (bytes of invalid sequences count one each).
std::size_t CharCount(std::string_view text);

// Parts of an attachment: 5000 lines each.
inline constexpr std::size_t kPartLineLimit = 5000;
std::size_t PartCount(std::size_t lines);
// "01" of 12, "001" of 120, "1" of 5 or of 1000.
std::string PartNumberText(std::size_t part, std::size_t total);
// "subject (01/12)".
std::string PartSubject(std::string_view subject, std::size_t part, std::size_t total);

// The body bytes of lines, each ended by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace cvp
