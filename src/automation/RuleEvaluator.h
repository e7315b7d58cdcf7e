#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Rule.h"
#include "core/base/DateTime.h"
#include "core/text/Regex.h"
#include "core/text/SearchExpression.h"
#include "filters/BinaryTypes.h"

namespace cvp {

// The columns of one candidate header that the criteria and the actions read.
struct RuleHeader {
    std::string_view MessageRef, Subject, Sender;
    std::int64_t TotalLines = 0, TotalParts = 0;
    std::string_view TotalBytes;
    TDateTime MsgDate = 0;
    int NewsgroupID = 0;
    bool Keep = false, Complete = false, IsRead = false, Retrieved = false, IsSaved = false;
    std::int64_t ScoreValue = 0;
};

// A rule's criteria compiled once per run: search expressions taken apart,
// patterns compiled (with match limits), numbers read. The criteria are
// tested in the fixed order Subject, Author, Message-ID, Lines, Parts, Size,
// Score, Age, Expired, Read, Binary, stopping at the first that fails.
class RuleEvaluator {
public:
    // Throws std::invalid_argument when a number criterion that is on does
    // not read as an integer.
    RuleEvaluator(const Rule& rule, bool caseless);

    // `expiryDays`: the expiry of the header's subscription in the rule's
    // workgroup (0 none).
    bool Matches(const RuleHeader& h, TDateTime now, double expiryDays) const;
    bool UsesExpiry() const { return expired_; }
    // The header fields the criteria read besides MessageRef and Subject:
    // a scan need not fetch the others before a header matches.
    struct FieldsRead {
        bool Sender = false, TotalLines = false, TotalBytes = false, TotalParts = false, MsgDate = false,
             NewsgroupID = false, IsRead = false, ScoreValue = false;
    };
    FieldsRead Reads() const {
        FieldsRead f;
        f.Sender = author_.On;
        f.TotalLines = lines_;
        f.TotalBytes = size_;
        f.TotalParts = parts_;
        f.MsgDate = age_ || expired_;
        f.NewsgroupID = expired_;
        f.IsRead = read_;
        f.ScoreValue = score_;
        return f;
    }

    struct TextTerm {
        char Op = '=';  // '=', '#', 'R'
        SearchExpression Expr;
        Regex Rx;
        bool Negate = false;
        bool Empty = false;
        bool Test(std::string_view text) const;
    };
    struct TextCriterion {
        bool On = false;
        TextTerm First, Second;
        bool HasSecond = false;
        bool Or = false;
        bool Test(std::string_view text) const;
    };
    struct NumberTerm {
        char Op = '>';
        std::int64_t Value = 0;
        bool Test(std::int64_t v) const { return Op == '>' ? v > Value : Op == '<' ? v < Value : v == Value; }
    };

private:
    TextCriterion subject_, author_, messageID_;
    bool lines_ = false, parts_ = false, size_ = false, score_ = false;
    NumberTerm linesT_, partsT_, sizeT_, score1_, score2_;
    bool scoreSecond_ = false, scoreOr_ = false;
    bool age_ = false;
    bool ageOlder_ = true;
    double ageDays_ = 0;
    bool expired_ = false, read_ = false, binary_ = false;
    BinaryTypes binaryTypes_;
};

}  // namespace cvp
