#include "filters/CriteriaSet.h"

#include <cmath>
#include <limits>

#include "core/base/Ascii.h"
#include "core/base/IniFile.h"
#include "core/db/SqlText.h"
#include "core/text/TextUtils.h"

namespace cvp {

std::optional<std::int64_t> ReadNumberOperand(const std::string& field, const std::string& value) {
    std::int64_t v = 0;
    if (!TryTextToInt64(Trim(value), v))
        return std::nullopt;
    if (field != "Size" &&
        (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return v;
}

std::string NumberOperandRangeText(const std::string& field) {
    return field + (field == "Size" ? " values must be whole numbers from -9,223,372,036,854,775,808 to "
                                      "9,223,372,036,854,775,807."
                                    : " values must be whole numbers from -2,147,483,648 to 2,147,483,647.");
}

namespace {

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
    if (Op == "RX")
        return Pattern && Pattern->Holds(text, Negate);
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
    Lines.Operand = ReadNumberOperand("Lines", Lines.Value);
    Parts.Operand = ReadNumberOperand("Parts", Parts.Value);
    Size.Operand = ReadNumberOperand("Size", Size.Value);
    Score1.Operand = ReadNumberOperand("Score", Score1.Value);
    Score2.Operand = ReadNumberOperand("Score", Score2.Value);
    DateDay = StrToFloatSafe(DateValue);
    AgeDays = StrToFloatSafe(AgeValue);
    Binary = BinaryTypes(BinaryList);
}

std::vector<std::string> CriteriaSet::UntestableNumbers() const {
    std::vector<std::string> out;
    const std::pair<bool, const NumberSlot*> slots[] = {
        {HasLines, &Lines}, {HasParts, &Parts}, {HasSize, &Size}, {HasScore, &Score1}, {HasScore2, &Score2}};
    const char* const names[] = {"Lines", "Parts", "Size", "Score", "Score"};
    for (std::size_t k = 0; k < std::size(slots); ++k)
        if (slots[k].first && !slots[k].second->Operand && (out.empty() || out.back() != names[k]))
            out.push_back(names[k]);
    return out;
}

bool CriteriaSet::TestsAnything() const {
    auto known = [](const std::string& op, std::initializer_list<const char*> ops) {
        for (const char* o : ops)
            if (op == o)
                return true;
        return false;
    };
    auto number = [](bool has, const NumberSlot& s) {
        return has && s.Operand && (s.Op == "<" || s.Op == ">" || s.Op == "=");
    };
    if ((HasSubject && (Subject1.Active() || Subject2.Active())) ||
        (HasAuthor && (Author1.Active() || Author2.Active())) || (HasMessageID && MessageID.Active()))
        return true;
    if ((HasDate && known(DateOp, {"=", "<", ">", "<=", ">=", "#"})) || (HasAge && known(AgeOp, {"<", ">"})))
        return true;
    if (number(HasLines, Lines) || number(HasParts, Parts) || number(HasSize, Size) || number(HasScore, Score1) ||
        number(HasScore2, Score2))
        return true;
    if (HasBinary && Binary.Any())
        return true;
    for (const YesNoSlot* s :
         {&Complete, &IsNew, &IsTracked, &IsQueued, &Available, &IsRead, &Retrieved, &IsSaved, &Grouped})
        if (s->Read)
            return true;
    return false;
}

}  // namespace cvp
