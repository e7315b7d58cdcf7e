#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cvp {

// Decoders for single lines of encoded article data. Lines carry no line-end
// characters unless stated; the results are byte strings. None of them keeps
// state, and none fails: malformed input gives a best-effort result.

// One line of uuencoded data (kind "UUE") or of Base64 data (kind "B64").
// Any other kind gives an empty result.
std::string DecodeEncodedLine(std::string_view line, std::string_view kind);

// Appending forms for callers that assemble many lines into one buffer.
void AppendUULine(std::string_view line, std::string& out);
void AppendBase64Line(std::string_view line, std::string& out);
void AppendYEncLine(std::string_view line, std::string& out);

// One line of yEnc data; CR and LF are skipped.
std::string DecodeYEncLine(std::string_view line);

// One line of quoted-printable text, links included: only text declared
// quoted-printable comes here, and its encoder wrote every "=" of a link as
// "=3D" and may have broken the link with a soft line break. Decoded by
// DecodeQPBytes after its trailing blanks and tabs are removed (line breaks
// among them stay at its end); a line of nothing but "=" stays "=".
std::string DecodeQPLine(std::string_view line);

// Quoted-printable bytes as RFC 2045 and Python's binascii read them: "="
// and two hexadecimal digits (either case) is a byte; an "=" at the end, or
// before a line break (CR LF, CR or LF, which goes with it), is a soft line
// break; "==" is one "="; any other "=" is text. Writes to `out`, which has
// room for in.size() bytes, and gives the number written; `soft` tells
// whether `in` ended in a soft line break. Blanks are kept as they are.
std::size_t DecodeQPBytes(std::string_view in, char* out, bool& soft);

// True for the 64 characters of the Base64 alphabet (not the "=" padding).
bool IsBase64Char(char c);

// A Base64 text of any length; characters outside the alphabet (padding
// and line breaks included) are skipped.
std::string DecodeBase64Text(std::string_view text);

}  // namespace cvp
