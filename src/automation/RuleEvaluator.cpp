/*
 * Turns a rule's criteria into ready-made tests and runs them against one header at a time. The
 * constructor does the parsing: it builds text terms, patterns and numbers for the criteria that
 * are switched on and leaves the rest at their defaults. Matches then only reads that state, so
 * one evaluator can serve many headers, and it joins the criteria with AND. The current time and
 * the expiry come from the caller.
 */
#include "automation/RuleEvaluator.h"

#include <stdexcept>

#include "core/base/Ascii.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

RegexOptions Options(bool caseless) {
    RegexOptions o;
    o.Caseless = caseless;
    o.DotAll = true;
    return o;
}

// Any Op other than "=" and "#" is taken as a pattern, where a leading '!' asks for the opposite:
// "!foo" compiles "foo" and sets Negate.
RuleEvaluator::TextTerm MakeTerm(const RuleTextTerm& t, bool caseless) {
    RuleEvaluator::TextTerm out;
    out.Empty = t.Value.empty();
    if (t.Op == "=" || t.Op == "#") {
        out.Op = t.Op[0];
        out.Expr = SearchExpression(t.Value);
    } else {
        out.Op = 'R';
        std::string_view pattern = t.Value;
        if (!pattern.empty() && pattern.front() == '!') {
            out.Negate = true;
            pattern.remove_prefix(1);
        }
        out.Rx = Regex(pattern, Options(caseless));
    }
    return out;
}

RuleEvaluator::TextCriterion MakeText(bool on, const RuleTextTerm& first, const std::string& join,
                                      const RuleTextTerm& second, bool caseless) {
    RuleEvaluator::TextCriterion c;
    c.On = on;
    if (!on)
        return c;
    c.First = MakeTerm(first, caseless);
    // The second term counts only with both a join and a value that is not blank; any join but
    // "OR" means AND.
    if (!join.empty() && !TrimView(second.Value).empty()) {
        c.HasSecond = true;
        c.Or = join == "OR";
        c.Second = MakeTerm(second, caseless);
    }
    return c;
}

std::int64_t ReadInt(const std::string& text, const char* field) {
    std::int64_t v = 0;
    if (!TryTextToInt64(text, v))
        throw std::invalid_argument(std::string("'") + text + "' is not a valid integer value (" + field + ")");
    return v;
}

// Any operator but "<" and "=" becomes '>'.
RuleEvaluator::NumberTerm MakeNumber(const std::string& op, const std::string& value, const char* field) {
    RuleEvaluator::NumberTerm t;
    t.Op = op == "<" ? '<' : op == "=" ? '=' : '>';
    t.Value = ReadInt(value, field);
    return t;
}

}  // namespace

bool RuleEvaluator::TextTerm::Test(std::string_view text) const {
    switch (Op) {
        case '=': return Expr.Matches(text);
        case '#': return !Expr.Matches(text);
        default: return Rx.Holds(text, Negate);
    }
}

bool RuleEvaluator::TextCriterion::Test(std::string_view text) const {
    // An empty first term counts as fulfilled, so under AND the second alone decides and under OR
    // the criterion holds for any text.
    const bool first = First.Empty || First.Test(text);
    if (!HasSecond)
        return first;
    if (Or)
        return first || Second.Test(text);
    return first && Second.Test(text);
}

RuleEvaluator::RuleEvaluator(const Rule& r, bool caseless) {
    subject_ = MakeText(r.Subject, r.Subj1, r.SubjJoin, r.Subj2, caseless);
    author_ = MakeText(r.Author, r.Auth1, r.AuthJoin, r.Auth2, caseless);
    messageID_ = MakeText(r.MessageID, r.MsgID, "", {}, caseless);
    // A value is read only if its criterion is on, so a bad number in one that is off does not
    // throw.
    if ((lines_ = r.Lines))
        linesT_ = MakeNumber(r.LinesOp, r.LinesValue, "Lines");
    if ((parts_ = r.Parts))
        partsT_ = MakeNumber(r.PartsOp, r.PartsValue, "Parts");
    if ((size_ = r.Size))
        sizeT_ = MakeNumber(r.SizeOp, r.SizeValue, "Size");
    if ((score_ = r.Score)) {
        // An unknown first operator falls back to "=" here, not to MakeNumber's '>'.
        score1_ = MakeNumber(r.ScoreOp1 == "<" ? "<" : r.ScoreOp1 == ">" ? ">" : "=", r.Score1, "Score");
        if (!r.ScoreJoin.empty() && !r.ScoreOp2.empty()) {
            scoreSecond_ = true;
            scoreOr_ = r.ScoreJoin == "OR";
            score2_ = MakeNumber(r.ScoreOp2, r.Score2, "Score");
        }
    }
    if ((age_ = r.Age)) {
        ageOlder_ = r.AgeOp != "<";
        ageDays_ = StrToFloatSafe(r.AgeValue);
    }
    expired_ = r.Expired;
    read_ = r.Read;
    if ((binary_ = r.Binary)) {
        // Splits at commas and keeps empty pieces: "a,,b" gives "a", "" and "b".
        std::vector<std::string> items(1);
        for (char c : r.BinaryList) {
            if (c == ',')
                items.emplace_back();
            else
                items.back() += c;
        }
        binaryTypes_ = BinaryTypes(items);
    }
}

bool RuleEvaluator::Matches(const RuleHeader& h, TDateTime now, double expiryDays) const {
    if (subject_.On && !subject_.Test(h.Subject))
        return false;
    if (author_.On && !author_.Test(h.Sender))
        return false;
    if (messageID_.On && !messageID_.Test(h.MessageRef))
        return false;
    if (lines_ && !linesT_.Test(h.TotalLines))
        return false;
    if (parts_ && !partsT_.Test(h.TotalParts))
        return false;
    if (size_) {
        std::int64_t bytes = 0;
        // A size that does not read as an integer counts as 0 bytes.
        if (!TryTextToInt64(TrimView(h.TotalBytes), bytes))
            bytes = 0;
        if (!sizeT_.Test(bytes))
            return false;
    }
    if (score_) {
        const bool first = score1_.Test(h.ScoreValue);
        const bool ok = !scoreSecond_ ? first
                        : scoreOr_    ? first || score2_.Test(h.ScoreValue)
                                      : first && score2_.Test(h.ScoreValue);
        if (!ok)
            return false;
    }
    if (age_) {
        // With now at 100.5 and 10 days the limit is 90.5: a header dated 80 is older, one dated
        // 95 newer, and one dated exactly 90.5 fails both ways.
        const TDateTime t = now - ageDays_;
        if (ageOlder_ ? !(h.MsgDate < t) : !(h.MsgDate > t))
            return false;
    }
    if (expired_) {
        // Headers without a newsgroup or an expiry never count as expired.
        if (h.NewsgroupID == 0 || expiryDays <= 0 || !(now - expiryDays > h.MsgDate))
            return false;
    }
    if (read_ && !h.IsRead)
        return false;
    if (binary_ && !binaryTypes_.MatchesLower(LowerCaseAscii(h.Subject)))
        return false;
    return true;
}

}  // namespace cvp
