#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"

namespace cvp {

class Connection;
class MessageList;

// One row of the Properties window: the property, its value, and what the
// row is (kPropertyRow also for a missing part, kPartWithoutBody,
// kPartWithBody).
struct PropertyRow {
    std::string Name;
    std::string Value;
    int Tag = 0;
};
inline constexpr int kPropertyRow = 0;
inline constexpr int kPartWithoutBody = 1;
inline constexpr int kPartWithBody = 2;

inline constexpr const char* kMessageNotFound = "* Message not found in database *";

// `SelectedRefs`: one entry per selected row in list order, rows inside
// collapsed threads included: the Message-ID of a message, "GROUP" for an
// article-group row, "THREAD" for a thread container.
std::vector<std::string> SelectedRefs(const MessageList& rows);

// How values are written for the user.
struct PropertyFormat {
    // The locale's short date and long time.
    std::function<std::string(TDateTime)> DateText = [](TDateTime v) { return DateTimeToText(v); };
    char DecimalSeparator = '.';
};

// The values of the Properties window, read on the GUI connection (every
// Message-ID bound as a parameter). Missing data reads as a value, never
// as an error.
class MessageProperties {
public:
    MessageProperties(Connection& gui, PropertyFormat format = {}) : gui_(gui), format_(std::move(format)) {}

    // Values of one message.
    std::string GetSender(const std::string& ref);
    std::string GetSubject(const std::string& ref);
    std::string GetDate(const std::string& ref);
    std::string GetNewsgroup(const std::string& ref);
    std::string GetArticleIndex(const std::string& ref);
    // "Total Parts" and one row per part number, "[Missing]" for gaps.
    std::vector<PropertyRow> PartRows(const std::string& ref);

    // Values of a selection (entries "GROUP" and "THREAD" are passed over).
    std::string GetMultiNewsgroup(const std::vector<std::string>& refs);
    std::string GetMultiRange(const std::vector<std::string>& refs);
    std::string GetTotalParts(const std::vector<std::string>& refs);
    std::string GetAvailParts(const std::vector<std::string>& refs);
    std::string GetAvailSize(const std::vector<std::string>& refs);

    // The caption and rows for the entries; `step` moves the progress of a
    // summary (15, 30, 45, 60, 75, 100).
    struct View {
        std::string Caption;
        std::vector<PropertyRow> Rows;
    };
    View Build(const std::vector<std::string>& refs, const std::function<void(int)>& step = {});

private:
    struct Header {
        bool Found = false;
        std::int64_t WorkgroupID = 0, NewsgroupID = 0, TotalParts = 0, AvailParts = 0;
        std::string Sender, Subject, TotalBytes;
        TDateTime MsgDate = 0;
    };
    Header ReadHeader(const std::string& ref);
    // "Server: group", or "" when the newsgroup row is missing; the server
    // name stays empty when its row is missing.
    std::string ServerAndGroup(std::int64_t newsgroupID, bool* groupFound, bool* serverFound);
    // Widens [low, high] by the article numbers of the message's parts.
    void ArticleRange(std::int64_t workgroupID, const std::string& ref, bool& any, std::uint64_t& low,
                      std::uint64_t& high);
    // The common workgroup and newsgroup of the message entries; the value
    // itself when they differ, are imported, or have no newsgroup (then
    // `noNewsgroup`).
    std::optional<std::string> CommonGroup(const std::vector<std::string>& refs, std::int64_t& workgroupID,
                                           std::int64_t& newsgroupID, const char* noNewsgroup);

    Connection& gui_;
    PropertyFormat format_;
};

// A byte count as "n Bytes", "x.yK" or "x.yM".
std::string AvailSizeText(std::int64_t bytes, char decimalSeparator);

}  // namespace cvp
