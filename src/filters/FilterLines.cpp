#include "filters/FilterLines.h"

#include "core/db/SqlText.h"

namespace cvp {

std::string CriterionLineText(const FilterCriterion& c, bool firstOfFilter,
                              const std::function<std::string(double)>& formatDate) {
    return (firstOfFilter ? std::string() : c.FilterJoin + " ") +
           CriterionWords(c.FilterField, c.FilterOp, c.FilterValue, formatDate);
}

std::string CriterionWords(const std::string& f, const std::string& op, const std::string& v,
                           const std::function<std::string(double)>& formatDate) {
    std::string out;
    auto termWord = [&] { return op == "=" ? "contains " : op == "#" ? "does not contain " : "Regexp "; };
    auto numberWords = [&](const char* gt, const char* lt, const char* eq) -> std::string {
        return op == ">" ? gt : op == "<" ? lt : op == "=" ? eq : "";
    };
    const bool yes = v == "Yes";
    if (f == "Subject")
        out += std::string("Subject ") + termWord() + "\"" + v + "\"";
    else if (f == "Author")
        out += std::string("Author ") + termWord() + "\"" + v + "\"";
    else if (f == "MessageID")
        out += std::string("Message-ID ") + termWord() + "\"" + v + "\"";
    else if (f == "Date") {
        out += op == "="    ? "Date is on "
               : op == "<"  ? "Date is before "
               : op == ">"  ? "Date is after "
               : op == "<=" ? "Date is on or before "
               : op == ">=" ? "Date is on or after "
               : op == "#"  ? "Date is not on "
                            : "";
        if (formatDate)
            out += formatDate(StrToFloatSafe(v));
    } else if (f == "Age") {
        out += op == ">" ? "Age is older than " : op == "<" ? "Age is newer than " : "";
        out += v + " days";
    } else if (f == "Lines")
        out += numberWords("Lines are greater than ", "Lines are less than ", "Lines are equal to ") + v;
    else if (f == "Parts")
        out += numberWords("Parts are greater than ", "Parts are less than ", "Parts are equal to ") + v;
    else if (f == "Size")
        out += numberWords("Size is greater than ", "Size is less than ", "Size is equal to ") + v;
    else if (f == "Score")
        out += numberWords("Score is greater than ", "Score is less than ", "Score is equal to ") + v;
    else if (f == "Binary")
        out += "is a binary message of type: " + v;
    else if (f == "Complete")
        out += yes ? "is Complete" : "is Incomplete";
    else if (f == "Available")
        out += yes ? "is Available" : "is Expired";
    else if (f == "Retrieved")
        out += yes ? "is Retrieved" : "is not Retrieved";
    else if (f == "IsRead")
        out += yes ? "is Read" : "is not Read";
    else if (f == "IsSaved")
        out += yes ? "contains saved attachments" : "contains unsaved attachments";
    else if (f == "Grouped")
        out += yes ? "is grouped" : "is not grouped";
    else if (f == "IsQueued")
        out += yes ? "is in the queue" : "is not in the queue";
    else if (f == "IsTracked")
        out += yes ? "is a tracked message" : "is not a tracked message";
    else if (f == "IsNew")
        out += yes ? "is a new message" : "is not a new message";
    return out;
}

}  // namespace cvp
