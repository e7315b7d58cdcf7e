#include "automation/Rule.h"

#include <cmath>

#include "attachments/QueueFolders.h"
#include "core/base/Ascii.h"
#include "core/text/TextUtils.h"

namespace cvp {

std::string TextOpCode(int item) { return item == 0 ? "=" : item == 1 ? "#" : "RX"; }
int TextOpItem(const std::string& code) {
    const std::string c = Trim(code);
    return c == "=" ? 0 : c == "#" ? 1 : 2;
}
std::string NumberOpCode(int item) { return item == 1 ? "<" : item == 2 ? "=" : ">"; }
int NumberOpItem(const std::string& code) {
    const std::string c = Trim(code);
    return c == "<" ? 1 : c == "=" ? 2 : 0;
}
std::string ScoreOpCode(int item) { return item == 0 ? ">" : item == 1 ? "<" : "="; }
int ScoreOpItem(const std::string& code) {
    const std::string c = Trim(code);
    return c == ">" ? 0 : c == "<" ? 1 : 2;
}
std::string AgeOpCode(int item) { return item == 1 ? "<" : ">"; }
int AgeOpItem(const std::string& code) { return Trim(code) == "<" ? 1 : 0; }
std::string JoinCode(int item) { return item == 1 ? "OR" : "AND"; }
int JoinItem(const std::string& code) { return Trim(code) == "OR" ? 1 : 0; }

bool Rule::Inactive(TDateTime now) const {
    if (Disabled)
        return true;
    // "Disable after" the date: the rule still runs on that day.
    return Expires && ExpDate && std::floor(now) > std::floor(*ExpDate);
}

namespace {

bool Blank(const std::string& s) { return TrimView(s).empty(); }

void TidyText(bool& on, RuleTextTerm& first, RuleTextTerm& second) {
    if (Blank(first.Value)) {
        first.Value = second.Value;
        second.Value.clear();
    }
    if (Blank(first.Value))
        on = false;
}

}  // namespace

void TidyRule(Rule& r) {
    TidyText(r.Subject, r.Subj1, r.Subj2);
    TidyText(r.Author, r.Auth1, r.Auth2);
    if (Blank(r.MsgID.Value))
        r.MessageID = false;
    if (!Blank(r.BinaryList)) {
        std::string out;
        for (char c : r.BinaryList)
            if (c != ' ')
                out += c;
        r.BinaryList = out;
    } else {
        r.Binary = false;
    }
    if (r.ScoreJoin.empty() || r.ScoreOp2.empty()) {
        r.ScoreJoin.clear();
        r.ScoreOp2.clear();
        r.Score2 = "0";
    }
    if (r.ScoreOp1.empty())
        r.Score = false;
}

std::vector<RuleCriterion> RuleCriteria(const Rule& r) {
    std::vector<RuleCriterion> rows;
    auto add = [&](const std::string& join, const char* field, const std::string& op, const std::string& value) {
        RuleCriterion c;
        c.FilterID = r.FilterID;
        c.Sequence = static_cast<int>(rows.size()) + 1;
        c.FilterJoin = join;
        c.FilterField = field;
        c.FilterOp = op;
        c.FilterValue = value;
        rows.push_back(std::move(c));
    };
    if (r.Subject) {
        add("AND", "Subject", r.Subj1.Op, r.Subj1.Value);
        if (!r.SubjJoin.empty() && !Blank(r.Subj2.Value))
            add(r.SubjJoin, "Subject", r.Subj2.Op, r.Subj2.Value);
    }
    if (r.Author) {
        add("AND", "Author", r.Auth1.Op, r.Auth1.Value);
        if (!r.AuthJoin.empty() && !Blank(r.Auth2.Value))
            add(r.AuthJoin, "Author", r.Auth2.Op, r.Auth2.Value);
    }
    if (r.MessageID)
        add("AND", "MessageID", r.MsgID.Op, r.MsgID.Value);
    if (r.Lines)
        add("AND", "Lines", r.LinesOp, r.LinesValue);
    if (r.Parts)
        add("AND", "Parts", r.PartsOp, r.PartsValue);
    if (r.Size)
        add("AND", "Size", r.SizeOp, r.SizeValue);
    if (r.Age)
        add("AND", "Age", r.AgeOp == "<" ? "<" : ">", r.AgeValue);
    if (r.Expired)
        add("AND", "Expired", "=", "1");
    if (r.Read)
        add("AND", "Read", "=", "1");
    if (r.Score) {
        add("AND", "Score", r.ScoreOp1, r.Score1);
        if (!r.ScoreJoin.empty())
            add(r.ScoreJoin, "Score", r.ScoreOp2.empty() ? "=" : r.ScoreOp2, r.Score2);
    }
    if (r.Binary)
        add("AND", "Binary", "=", r.BinaryList);
    return rows;
}

void ApplyCriteria(Rule& r, const std::vector<RuleCriterion>& rows) {
    int subj = 0, auth = 0, score = 0;
    for (const RuleCriterion& c : rows) {
        const std::string field = Trim(c.FilterField);
        const std::string join = JoinCode(JoinItem(c.FilterJoin));
        const std::string& v = c.FilterValue;
        if (field == "Subject" || field == "Author") {
            int& n = field == "Subject" ? subj : auth;
            bool& on = field == "Subject" ? r.Subject : r.Author;
            RuleTextTerm& t1 = field == "Subject" ? r.Subj1 : r.Auth1;
            RuleTextTerm& t2 = field == "Subject" ? r.Subj2 : r.Auth2;
            std::string& j = field == "Subject" ? r.SubjJoin : r.AuthJoin;
            on = true;
            RuleTextTerm& t = n == 0 ? t1 : t2;
            t.Op = TextOpCode(TextOpItem(c.FilterOp));
            t.Value = v;
            if (n > 0)
                j = join;
            ++n;
        } else if (field == "MessageID") {
            r.MessageID = true;
            r.MsgID = {TextOpCode(TextOpItem(c.FilterOp)), v};
        } else if (field == "Lines") {
            r.Lines = true;
            r.LinesOp = NumberOpCode(NumberOpItem(c.FilterOp));
            r.LinesValue = Trim(v);
        } else if (field == "Parts") {
            r.Parts = true;
            r.PartsOp = NumberOpCode(NumberOpItem(c.FilterOp));
            r.PartsValue = Trim(v);
        } else if (field == "Size") {
            r.Size = true;
            r.SizeOp = NumberOpCode(NumberOpItem(c.FilterOp));
            r.SizeValue = Trim(v);
        } else if (field == "Age") {
            r.Age = true;
            r.AgeOp = AgeOpCode(AgeOpItem(c.FilterOp));
            r.AgeValue = Trim(v);
        } else if (field == "Expired") {
            r.Expired = true;
        } else if (field == "Read") {
            r.Read = true;
        } else if (field == "Score") {
            r.Score = true;
            if (score == 0) {
                r.ScoreOp1 = ScoreOpCode(ScoreOpItem(c.FilterOp));
                r.Score1 = Trim(v);
            } else {
                r.ScoreJoin = join;
                r.ScoreOp2 = ScoreOpCode(ScoreOpItem(c.FilterOp));
                r.Score2 = Trim(v);
            }
            ++score;
        } else if (field == "Binary") {
            r.Binary = true;
            r.BinaryList = Trim(v);
        }
    }
}

RuleRefusal RefusalM8(const std::string& path) {
    return {"M8", "Unable to create auto-save folder",
            "The specified auto-save path of \"" + path +
                "\" could not be created. Make sure that Corvane Pro has sufficient rights to create folders in the "
                "target directory and that the path does not contain any invalid characters for folder names.",
            false};
}
RuleRefusal RefusalM12() {
    return {"M12", "Unable to update Automation Rule", "Please ensure that the rule description is unique.", true};
}
RuleRefusal RefusalM13(const std::string& description) {
    return {"M13", "Duplicate Automation Rule Description",
            "Corvane Pro has detected that an Automation Rule already exists with a description matching \"" +
                description + "\".",
            false};
}

std::optional<RuleRefusal> CheckRuleNumbers(const Rule& r) {
    const std::pair<bool, std::pair<const char*, const std::string*>> boxes[] = {
        {r.Lines, {"Lines", &r.LinesValue}},
        {r.Parts, {"Parts", &r.PartsValue}},
        {r.Size, {"Size", &r.SizeValue}},
        {r.Score, {"Score", &r.Score1}},
        {r.Score && !r.ScoreJoin.empty() && !r.ScoreOp2.empty(), {"Score", &r.Score2}}};
    for (const auto& [on, box] : boxes) {
        std::int64_t v = 0;
        if (!on || TryTextToInt64(Trim(*box.second), v))
            continue;
        const std::string field = box.first;
        return RuleRefusal{"M14", "Invalid criteria value",
                           Blank(*box.second)
                               ? "The " + field + " box is empty. Enter a whole number for this criterion."
                               : "\"" + *box.second + "\" in the " + field +
                                     " box is not a whole number. Enter a whole number for this criterion.",
                           false};
    }
    return std::nullopt;
}

std::optional<RuleRefusal> CheckRule(Rule& r) {
    if (!r.AnyCriterion())
        return RuleRefusal{"M1", "No filter criteria selected", "You have not selected any filter criteria.", false};
    if (Blank(r.Description))
        return RuleRefusal{"M2", "The \"Description\" cannot be blank",
                           "Please enter a brief description for this Automation Rule", false};
    TidyRule(r);
    if (!r.AnyAction())
        return RuleRefusal{"M3", "No actions have been selected",
                           "You have not selected any actions to be performed on messages that match your filter "
                           "criteria.",
                           false};
    if (r.Move && r.FolderID == 0)
        return RuleRefusal{"M4", "Missing destination folder for \"Move\" action",
                           "In order for Corvane Pro to move messages matching your filter criteria, you must select "
                           "which subfolder the messages should be moved to.",
                           false};
    if (!r.Move)
        r.FolderID = 0;
    if (r.SetScore && (r.ScoreValue < -kRuleScoreLimit || r.ScoreValue > kRuleScoreLimit))
        return RuleRefusal{"M5", "Score value out of range",
                           "Score values must be between -10,000,000 and 10,000,000.", false};
    if (auto refusal = CheckRuleNumbers(r))
        return refusal;
    if (!r.SaveDir.empty()) {
        if (FolderTooShort(r.SaveDir))
            return RuleRefusal{"M6", "Invalid auto-save path",
                               "The specified auto-save path of \"" + r.SaveDir +
                                   "\" is not a valid path. Auto-save paths must be more than 3 characters in length.",
                               false};
        if (r.SaveDir.size() > kMaxSaveDirBytes)
            return RuleRefusal{"M7", "Invalid auto-save path",
                               "The specified auto-save path of \"" + r.SaveDir +
                                   "\" is not a valid path. Auto-save paths must be less than 200 characters in "
                                   "length.",
                               false};
    }
    if (r.Description.size() > kRuleDescriptionMax)
        return RuleRefusal{"M9", "Description is too long",
                           "The specified Automation Rule description of \"" + r.Description +
                               "\" is too long. The description must be 50 characters or less.",
                           false};
    if (r.Subj1.Value.size() > kRuleCriterionMax || r.Subj2.Value.size() > kRuleCriterionMax)
        return RuleRefusal{"M10", "Subject criteria is too long",
                           "The subject criteria must be less than 200 characters in length.", false};
    if (r.Auth1.Value.size() > kRuleCriterionMax || r.Auth2.Value.size() > kRuleCriterionMax)
        return RuleRefusal{"M11", "Author criteria is too long",
                           "The author criteria must be less than 200 characters in length.", false};
    return std::nullopt;
}

}  // namespace cvp
