#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace cvp {

// Splits the part counter of a binary post, n/m in round or square brackets
// (the last such group), off a subject. `baseSubject` is the subject without
// reply prefix, counters and leading non-letters; `normSubject` the subject
// without its part counter and with a reply prefix written "Re: ". Both part
// values are 1 when no counter is found.
void ParseSubject(std::string_view subject, std::string& baseSubject, std::string& normSubject, int& partTotal,
                  int& partNumber);

// The part counter ParseSubject splits off, and where it stands: the first
// and last byte of its bracket group in `subject` as given. Found is false
// when ParseSubject finds none.
struct SubjectCounter {
    bool Found = false;
    std::size_t Open = 0, Close = 0;
    int Number = 1, Total = 1;
};
SubjectCounter FindPartCounter(std::string_view subject);

// Similarity of two subjects from 0 to 100: mode 2 compares the leading
// `charCount` characters, every other mode the words at equal positions.
int SubjectSimilarity(std::string_view subjectA, std::string_view subjectB, int mode, int charCount);

// Removes every bracketed group ((), [], <>) whose first inner character is a
// digit and which holds a "/", then collapses blanks.
std::string StripPartCounters(std::string_view subject);

// Every run of blanks becomes one blank; the text is not trimmed.
std::string CollapseBlanks(std::string_view text);

}  // namespace cvp
