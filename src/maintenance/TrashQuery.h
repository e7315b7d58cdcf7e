#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/DateTime.h"
#include "core/db/Connection.h"

// The Trash window's list: the filters as a statement with bound values,
// the rows in a compact store, and their sort keys. GUI connection.

namespace cvp {

// The stored code each item of the "How Deleted" filter selects (index 0
// and -1: no filter).
std::string HowDeletedFilterCode(int index);
// The long text of a reason letter ("" for an unknown one).
std::string HowDeletedText(const std::string& code);

struct TrashFilter {
    std::int64_t WorkgroupID = 0;
    bool ByWorkgroup = false;  // also for "Imported Messages (NZB)" (id 0)
    std::int64_t NewsgroupID = 0;
    bool ByNewsgroup = false;
    std::string Subject;  // "contains", as typed; blank: no filter
    std::string Author;
    std::string HowDeleted;  // a stored code; empty: no filter
    bool OnlyComplete = false;
    bool OnlyRetrieved = false;
};

// The filter lines after "where IsDeleted=1", in their fixed order, and the
// values to bind in order of their names.
struct TrashWhere {
    std::vector<std::string> Lines;
    std::vector<std::pair<std::string, std::string>> Text;  // name, value
    std::vector<std::pair<std::string, std::int64_t>> Ints;
};
TrashWhere BuildTrashWhere(const TrashFilter& filter);
// "%" + text + "%" with the LIKE wildcards of the text matching themselves
// (escape character "!").
std::string ContainsPattern(const std::string& text);

// One row of the list. Its three texts share one allocation: a Trash of a
// few hundred thousand rows loads with a third of the allocations.
struct TrashRow {
    std::string_view Subject() const { return std::string_view(text_).substr(0, subject_); }
    std::string_view MessageRef() const { return std::string_view(text_).substr(subject_, ref_); }
    std::string_view Sender() const { return std::string_view(text_).substr(subject_ + ref_); }
    void SetTexts(std::string_view subject, std::string_view messageRef, std::string_view sender) {
        text_.clear();
        text_.reserve(subject.size() + messageRef.size() + sender.size());
        text_.append(subject).append(messageRef).append(sender);
        subject_ = static_cast<std::uint32_t>(subject.size());
        ref_ = static_cast<std::uint32_t>(messageRef.size());
    }

    double Date = 0;
    bool DateValid = false;
    bool Complete = false;
    bool Retrieved = false;
    std::string Code;  // "D", "K:7", ...

private:
    std::string text_;
    std::uint32_t subject_ = 0, ref_ = 0;
};

// Counts, then reads the rows; `step`(n, count) after each row, false stops
// (the rows read stay). Returns the count.
std::int64_t LoadTrashRows(Connection& gui, const TrashFilter& filter, std::vector<TrashRow>& rows,
                           const std::function<bool(std::int64_t n, std::int64_t count)>& step = {});

// How many messages the Trash holds, whatever the filters.
std::int64_t TrashMessageCount(Connection& gui);

// An entry of the window's workgroup or newsgroup filter.
struct TrashChoice {
    std::string Name;
    std::int64_t ID = 0;
};
// The workgroups that are not Saved Items folders, by description.
std::vector<TrashChoice> TrashWorkgroupChoices(Connection& gui);
// The subscriptions of a workgroup, by name.
std::vector<TrashChoice> TrashNewsgroupChoices(Connection& gui, std::int64_t workgroupID);
// The author and subject texts of a kill filter; false when it is gone.
bool KillFilterTexts(Connection& gui, std::int64_t filterID, std::string& author, std::string& subject);

// The subject's sort key: one leading "re:" or "sv:" dropped (the text is
// lower-cased by the caller), then everything before the first digit,
// ASCII letter, "<" or ">", trimmed.
std::string GetSortString(const std::string& lowerText);

// Sections: 0 subject, 3 date, 4 author, 5 how deleted (1 and 2 keep the
// order). A date that cannot be read counts as `now`.
void SortTrashRows(std::vector<TrashRow>& rows, int section, bool descending, TDateTime now);

}  // namespace cvp
