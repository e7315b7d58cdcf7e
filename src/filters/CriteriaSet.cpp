#include "filters/CriteriaSet.h"

#include <cmath>
#include <limits>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {
// A strict decimal integer in the range of the operand's column.
std::optional<std::int64_t> ReadOperand(const std::string& value, bool wide) {
    std::int64_t v = 0;
    if (!TryTextToInt64(Trim(value), v))
        return std::nullopt;
    if (!wide && (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return v;
}

void PrepareText(TextSlot& s, const RegexOptions& ro) {
    s.Negate = false;
    s.Pattern.reset();
    if (s.Op == "RX") {
        std::string_view pat = s.Value;
        if (!pat.empty() && pat[0] == '!') {
            s.Negate = true;
            pat.remove_prefix(1);
        }
        auto rx = std::make_shared<Regex>(pat, ro);
        if (rx->Valid())
            s.Pattern = std::move(rx);
    } else {
        s.Expr = SearchExpression(s.Value);
    }
}
}  // namespace

bool TextSlot::Holds(std::string_view text, std::string_view folded) const {
    // A blank text matches no expression that has a value.
    if (Op == "=")
        return !IsBlankText(text) && Expr.MatchesFolded(folded);
    if (Op == "#")
        return IsBlankText(text) || !Expr.MatchesFolded(folded);
    if (Op == "RX") {
        if (!Pattern)
            return false;  // a pattern that does not compile fails, in both forms
        return Pattern->Matches(text) != Negate;
    }
    return true;
}

bool TextSlot::Rescues(std::string_view text, std::string_view folded) const {
    if (Op == "RX" && !Pattern)
        return false;
    if (Op != "=" && Op != "#" && Op != "RX")
        return false;
    return Holds(text, folded);
}

std::optional<bool> NumberSlot::Test(std::int64_t v) const {
    if (!Operand)
        return std::nullopt;
    if (Op == "=")
        return v == *Operand;
    if (Op == "<")
        return v < *Operand;
    if (Op == ">")
        return v > *Operand;
    return std::nullopt;
}

void CriteriaSet::Read(const std::vector<FilterCriterion>& rows) {
    auto yesNo = [](YesNoSlot& s, const FilterCriterion& c) {
        s.Read = true;
        s.Yes = Trim(c.FilterValue) == "Yes";
    };
    for (const auto& c : rows) {
        const std::string& f = c.FilterField;
        if (f == "Subject" || f == "Author") {
            bool& has = f == "Subject" ? HasSubject : HasAuthor;
            TextSlot& first = f == "Subject" ? Subject1 : Author1;
            TextSlot& second = f == "Subject" ? Subject2 : Author2;
            has = true;
            if (first.Value.empty()) {
                first.Op = Trim(c.FilterOp);
                first.Value = Trim(c.FilterValue);
            } else {
                second.Join = Trim(c.FilterJoin);
                second.Op = Trim(c.FilterOp);
                second.Value = Trim(c.FilterValue);
            }
        } else if (f == "MessageID") {
            HasMessageID = true;
            MessageID.Op = Trim(c.FilterOp);
            MessageID.Value = c.FilterValue;
        } else if (f == "Score") {
            if (!HasScore) {
                HasScore = true;
                Score1.Op = Trim(c.FilterOp);
                Score1.Value = c.FilterValue;
            } else {
                HasScore2 = true;
                Score2.Join = Trim(c.FilterJoin);
                Score2.Op = Trim(c.FilterOp);
                Score2.Value = c.FilterValue;
            }
        } else if (f == "Binary") {
            HasBinary = true;
            BinaryList = CommaTextToList(c.FilterValue);
        } else if (f == "Date") {
            HasDate = true;
            DateOp = Trim(c.FilterOp);
            DateValue = c.FilterValue;
        } else if (f == "Age") {
            HasAge = true;
            AgeOp = Trim(c.FilterOp);
            AgeValue = c.FilterValue;
        } else if (f == "Lines" || f == "Parts" || f == "Size") {
            bool& has = f == "Lines" ? HasLines : f == "Parts" ? HasParts : HasSize;
            NumberSlot& s = f == "Lines" ? Lines : f == "Parts" ? Parts : Size;
            has = true;
            s.Op = Trim(c.FilterOp);
            s.Value = c.FilterValue;
        } else if (f == "Complete") {
            yesNo(Complete, c);
        } else if (f == "IsNew") {
            yesNo(IsNew, c);
        } else if (f == "IsTracked") {
            yesNo(IsTracked, c);
        } else if (f == "IsQueued") {
            yesNo(IsQueued, c);
        } else if (f == "Available") {
            yesNo(Available, c);
        } else if (f == "IsRead") {
            yesNo(IsRead, c);
        } else if (f == "Retrieved") {
            yesNo(Retrieved, c);
        } else if (f == "IsSaved") {
            yesNo(IsSaved, c);
        } else if (f == "Grouped") {
            yesNo(Grouped, c);
        }
    }
}

void CriteriaSet::Prepare(bool pcreCaseless) {
    RegexOptions ro;
    ro.Caseless = pcreCaseless;
    ro.DotAll = true;
    for (TextSlot* s : {&Subject1, &Subject2, &Author1, &Author2, &MessageID})
        PrepareText(*s, ro);
    // Lines, Parts and Score read 32-bit operands; Size is 64-bit (a post
    // may be larger than 2 GiB).
    Lines.Operand = ReadOperand(Lines.Value, false);
    Parts.Operand = ReadOperand(Parts.Value, false);
    Size.Operand = ReadOperand(Size.Value, true);
    Score1.Operand = ReadOperand(Score1.Value, false);
    Score2.Operand = ReadOperand(Score2.Value, false);
    DateDay = StrToFloatSafe(DateValue);
    AgeDays = StrToFloatSafe(AgeValue);
    BinaryLower.clear();
    for (const auto& e : BinaryList)
        BinaryLower.push_back(LowerCaseAscii(e));
    RegexOptions fixed;
    fixed.Caseless = true;
    fixed.DotAll = true;
    RarPattern = std::make_shared<Regex>("(\\.rar)|(\\.r[0-9][0-9])", fixed);
    ParPattern = std::make_shared<Regex>("(\\.par)|(\\.p[0-9][0-9])|(\\.par2)", fixed);
}

}  // namespace cvp
