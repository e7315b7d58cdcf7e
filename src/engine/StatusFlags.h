#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cvp {

class Query;

// The nine status characters of a message-list row (`StatusFlags`), one per
// position. Writers outside the list rewrite single positions by index, so
// the layout never changes.
enum StatusFlagPos : int {
    sfAvailable = 0,   // '1' still on the servers
    sfComplete = 1,    // '1' every part present
    sfRetrieved = 2,   // '1' body fetched
    sfReadKeep = 3,    // Keep*2 + IsRead: '0' '1' '2' '3'
    sfAttachment = 4,  // '0' none, '1' attachment, '2' in a corrupt message
    sfSaved = 5,       // IsSaved: '0' '1' '2'
    sfQueued = 6,      // '1' in the download queue
    sfNew = 7,         // '1' new header, '2' new parts for a fetched incomplete message
    sfFileClass = 8,   // file class letter (P V M Z T E U *)
};

using StatusFlags = std::array<char, 9>;

// The text that container rows carry instead of flags.
inline constexpr std::string_view kDummyFlags = "DUMMY";

// The header columns the flags are made from, as read from wgheaders.
struct HeaderFlagColumns {
    std::int64_t IsAvailable = 0;
    std::int64_t Complete = 0;
    std::int64_t Retrieved = 0;
    std::int64_t IsRead = 0;
    std::int64_t Keep = 0;
    std::int64_t HasAttachment = 0;
    std::int64_t IsCorrupt = 0;
    std::int64_t IsSaved = 0;
    std::int64_t IsQueued = 0;
    std::int64_t IsNew = 0;
    std::string_view FileType;
};

// The flags of a header row (`MessageFlags`): a flag column gives '1' only
// when it holds exactly 1; sfReadKeep counts any Keep other than 0.
StatusFlags MessageFlags(const HeaderFlagColumns& h);
// The same from the current record of a query that selected the columns by
// their names (IsAvailable, Complete, Retrieved, IsRead, Keep, HasAttachment,
// IsCorrupt, IsSaved, IsQueued, IsNew, FileType); NULL counts as 0.
StatusFlags MessageFlags(const Query& q);

// The fields of a loaded article that its flags are made from
// (`ArticleFlags`); containers carry "DUMMY" instead.
struct ArticleFlagFields {
    bool IsAvailable = false;
    bool Complete = false;
    bool Retrieved = false;
    bool IsRead = false;
    bool Keep = false;
    bool HasAttachment = false;
    bool IsCorrupt = false;
    int IsSaved = 0;
    bool IsQueued = false;
    int IsNew = 0;
    std::string_view FileType;
};
StatusFlags ArticleFlags(const ArticleFlagFields& a);

// The class letter of a stored FileType ("FILE." + type through the
// attachment classes); cached per distinct type, safe from any thread.
char FileClassOf(std::string_view fileType);

// IsSaved as one character: '0'..'9' for small values, '0' otherwise.
char DigitChar(std::int64_t value);

inline bool IsReadChar(char c) { return c == '1' || c == '3'; }
inline bool IsKeepChar(char c) { return c == '2' || c == '3'; }
// The read/keep character with its read bit set or cleared.
inline char WithReadBit(char c, bool read) {
    bool keep = IsKeepChar(c);
    return static_cast<char>('0' + (keep ? 2 : 0) + (read ? 1 : 0));
}

// `UpdateMessageFlags`' rewrite of one row's flags by a state verb:
// "NOTAVAIL", "RETRIEVED", or a file type (an attachment was produced).
StatusFlags FlagsForState(StatusFlags flags, std::string_view state, bool saved);

inline std::string FlagsText(const StatusFlags& f) { return std::string(f.data(), f.size()); }
// Nine characters to flags; false (flags unchanged) for any other length.
bool ParseFlags(std::string_view text, StatusFlags& flags);

}  // namespace cvp
