#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text/Regex.h"
#include "core/text/SearchExpression.h"
#include "filters/BinaryTypes.h"
#include "filters/FilterStore.h"

namespace cvp {

// One text slot (Subject, Author, MessageID): an operator and a value,
// lowered once into a search expression or a compiled pattern.
struct TextSlot {
    std::string Op = "=";
    std::string Value;
    std::string Join = "AND";  // second slots only
    // Compiled by Prepare.
    SearchExpression Expr;
    std::shared_ptr<Regex> Pattern;  // null when the pattern did not compile
    bool Negate = false;             // "RX" with a leading "!"
    // True when the slot tests anything (a value and a known operator).
    bool Active() const { return !Value.empty() && (Op == "=" || Op == "#" || Op == "RX"); }
    // The slot's test on a text (display form) and its ASCII-folded form.
    bool Holds(std::string_view text, std::string_view folded) const;
    // An "OR" slot passes a failed row again only when this holds: a bad
    // pattern adds nothing.
    bool Rescues(std::string_view text, std::string_view folded) const;
};

// A numeric slot: "<", ">", "="; an operand that is not a number tests nothing.
struct NumberSlot {
    std::string Op = ">";
    std::string Value = "0";
    std::string Join = "AND";
    std::optional<std::int64_t> Operand;
    // nullopt: no test (unknown operator or operand).
    std::optional<bool> Test(std::int64_t v) const;
};

// A Yes/No field: tested only when a row of it was read.
struct YesNoSlot {
    bool Read = false;
    bool Yes = true;
};

// Lines, Parts and Score operands are 32-bit, Size 64-bit (a post may be
// larger than 2 GiB): a decimal whole number in its field's range is the
// only operand the pass can test.
std::optional<std::int64_t> ReadNumberOperand(const std::string& field, const std::string& value);
// "Lines values must be whole numbers from -2,147,483,648 to
// 2,147,483,647.", for a refused operand.
std::string NumberOperandRangeText(const std::string& field);

// The criteria of one pass, filled from a filter's `filtersettings` rows
// by the reading rules of the list and compiled once (`Prepare`).
class CriteriaSet {
public:
    CriteriaSet() = default;
    explicit CriteriaSet(const std::vector<FilterCriterion>& rows) { Read(rows); }
    void Read(const std::vector<FilterCriterion>& rows);
    // Compiles expressions and patterns; caseless patterns when pcreCaseless.
    void Prepare(bool pcreCaseless);

    // After Prepare: the fields of criteria that are there but test nothing
    // because their number cannot be read ("Lines", "Score", ...), in
    // order; and whether any criterion tests anything at all.
    std::vector<std::string> UntestableNumbers() const;
    bool TestsAnything() const;

    bool HasSubject = false, HasAuthor = false, HasMessageID = false, HasDate = false, HasAge = false,
         HasLines = false, HasParts = false, HasSize = false, HasScore = false, HasScore2 = false, HasBinary = false;
    TextSlot Subject1, Subject2, Author1, Author2, MessageID;
    std::string DateOp = "=", DateValue;
    std::string AgeOp = ">", AgeValue = "0.00";
    NumberSlot Lines, Parts, Size, Score1, Score2;
    std::vector<std::string> BinaryList;
    YesNoSlot Complete, IsNew, IsTracked, IsQueued, Available, IsRead, Retrieved, IsSaved;
    YesNoSlot Grouped{false, false};

    // Compiled once by Prepare.
    double DateDay = 0, AgeDays = 0;
    BinaryTypes Binary;
};

}  // namespace cvp
