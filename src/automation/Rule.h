#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/DateTime.h"

// An automation rule: the rule editor's controls as data, the coding of its
// criteria rows and the checks a save makes.

namespace cvp {

// One criterion row of a rule (`autofilterdtl`).
struct RuleCriterion {
    std::int64_t FilterID = 0;
    int Sequence = 0;
    std::string FilterJoin;   // "AND" / "OR"
    std::string FilterField;  // "Subject", "Author", "MessageID", ...
    std::string FilterOp;     // "=", "#", "RX", ">", "<"
    std::string FilterValue;
    bool operator==(const RuleCriterion&) const = default;
};

// Operator combo items both ways. Text fields: 0 "=", 1 "#", other "RX".
std::string TextOpCode(int item);
int TextOpItem(const std::string& code);
// Lines, Parts, Size: 1 "<", 2 "=", other ">".
std::string NumberOpCode(int item);
int NumberOpItem(const std::string& code);
// Score: 0 ">", 1 "<", other "=".
std::string ScoreOpCode(int item);
int ScoreOpItem(const std::string& code);
// Age: 1 "<" (is newer than), other ">" (is older than).
std::string AgeOpCode(int item);
int AgeOpItem(const std::string& code);
// Join: 1 "OR", other "AND"; back: "OR" (trimmed) 1, else 0.
std::string JoinCode(int item);
int JoinItem(const std::string& code);

// A text criterion term: operator code and the value as typed.
struct RuleTextTerm {
    std::string Op = "=";
    std::string Value;
    bool operator==(const RuleTextTerm&) const = default;
};

inline constexpr std::int64_t kRuleScoreLimit = 10'000'000;
inline constexpr std::size_t kRuleDescriptionMax = 50;
inline constexpr std::size_t kRuleCriterionMax = 200;

struct Rule {
    std::int64_t RecordID = 0;  // 0: not saved yet
    std::int64_t FilterID = 0;
    std::string Description;
    int WorkgroupID = 0;  // 0: every workgroup
    int NewsgroupID = 0;  // 0: any newsgroup of it

    // Criteria. A join of "" is the join list without a selection: no
    // second term.
    bool Subject = false;
    RuleTextTerm Subj1, Subj2;
    std::string SubjJoin;
    bool Author = false;
    RuleTextTerm Auth1, Auth2;
    std::string AuthJoin;
    bool MessageID = false;
    RuleTextTerm MsgID;
    bool Lines = false;
    std::string LinesOp = ">", LinesValue = "0";
    bool Parts = false;
    std::string PartsOp = ">", PartsValue = "0";
    bool Size = false;
    std::string SizeOp = ">", SizeValue = "0";
    bool Age = false;
    std::string AgeOp = ">", AgeValue = "0.00";
    bool Expired = false;
    bool Read = false;
    bool Score = false;
    std::string ScoreOp1 = ">", Score1 = "0";
    std::string ScoreJoin;           // "" none
    std::string ScoreOp2, Score2 = "0";  // ScoreOp2 "" none
    bool Binary = false;
    std::string BinaryList;

    // Actions.
    bool Move = false;
    int FolderID = 0;
    bool AutoQueue = false;
    int Priority = 5;  // 1 highest .. 9 lowest
    bool Delete = false;
    bool BodyOnly = false;
    bool IgnoreBranch = false;
    bool MarkInteresting = false;
    bool MarkKeep = false;
    bool MarkRead = false;
    std::string SaveDir;
    bool QueueAsHold = false;
    bool SetScore = false;
    std::int64_t ScoreValue = 0;

    // Expiry and the list's state.
    bool Expires = false;
    std::optional<TDateTime> ExpDate;  // the date at 00:00:00
    bool Disabled = false;
    std::optional<TDateTime> LastMatchDate;
    std::optional<std::int64_t> LastMatchCount;

    // `wgautomate.Trash`: 0 none, 1 delete, 2 body only.
    int Trash() const { return Delete ? (BodyOnly ? 2 : 1) : 0; }
    bool AnyCriterion() const {
        return Subject || Author || MessageID || Lines || Parts || Size || Age || Expired || Read || Score || Binary;
    }
    bool AnyAction() const {
        return Move || AutoQueue || Delete || MarkInteresting || MarkKeep || MarkRead || SetScore;
    }
    // Switched off, or past its "Disable after" date on `today`.
    bool Inactive(TDateTime now) const;
};

// The tidying a run and a save make before anything else: a blank first
// text term takes the second; blank text criteria are switched off; the
// binary list loses its blanks (or is switched off when blank); a second
// score term without its join or operator is cleared; a score criterion
// without its first operator is switched off.
void TidyRule(Rule& rule);

// The criteria rows of the rule in their fixed order, numbered from 1.
std::vector<RuleCriterion> RuleCriteria(const Rule& rule);
// The rule's criteria set from stored rows (join and operator trimmed);
// the boxes of fields without a row are left as they are.
void ApplyCriteria(Rule& rule, const std::vector<RuleCriterion>& rows);

// A refusal of a save: the dialog's instruction and content.
struct RuleRefusal {
    std::string Code;  // "M1" .. "M14"
    std::string Instruction;
    std::string Content;
    bool Error = false;  // error icon (else information)
};
// The checks of a save before anything is written, in order: M1 and M2,
// then the tidying (which stays done after a refusal), then M3 to M5, M14
// (below), M6, M7 and M9 to M11. Creating the save folder (M8) is the
// saver's.
std::optional<RuleRefusal> CheckRule(Rule& rule);
// M14: a ticked Lines, Parts, Size or Score criterion (a second score term
// with its join and operator) whose box holds no whole number; every run
// of the rule would fail on it.
std::optional<RuleRefusal> CheckRuleNumbers(const Rule& rule);
RuleRefusal RefusalM8(const std::string& path);
RuleRefusal RefusalM12();
RuleRefusal RefusalM13(const std::string& description);

}  // namespace cvp
