/*
 * Keeps a library of steps in ppscripts and profiles in ppsetprofiles, where a profile has five
 * slots that each hold a step's id and a file text. Every database function works through the
 * Connection it is given and keeps nothing between calls. Texts are trimmed and cut on the way in,
 * and NULL columns become empty or 0 on the way out. Profiles refer to steps by id only, so the
 * listing matches the two tables in memory. AddStep and UpdateStep write what they get without
 * calling CheckStep, while SaveProfile does its own name checks before it writes.
 */
#include "attachments/PostProcessing.h"

#include "core/base/Ascii.h"
#include "core/db/Query.h"
#include "core/text/TextUtils.h"

namespace cvp {

namespace {

// Texts are stored as the dialogs always stored them (trimmed) and within
// their columns, which the server would otherwise refuse.
std::string Stored(const std::string& text, std::size_t bytes) { return std::string(CutToBytes(Trim(text), bytes)); }

std::string Text(const Field& f) { return f.IsNull() ? std::string() : f.AsString(); }
// NULL reads as 0, the same value SaveProfile writes for a slot without a step.
std::int64_t Int(const Field& f) { return f.IsNull() ? 0 : f.AsInteger(); }

// Shared by the insert and the update, so both statements must use these four parameter names.
// UpdateStep binds ScriptID itself, because the insert has no such parameter. Only a
// WaitOnTerminate of exactly 1 is stored as 1; 2 or -1 becomes 0.
void BindStep(Query& q, const PPStep& step) {
    q.ParamByName("Description").SetString(Stored(step.Description, kStepDescriptionBytes));
    q.ParamByName("Executable").SetString(Stored(step.Executable, kStepExecutableBytes));
    q.ParamByName("Parameters").SetString(Stored(step.Parameters, kStepParametersBytes));
    q.ParamByName("WaitOnTerminate").SetInt(step.WaitOnTerminate == 1 ? 1 : 0);
}

}  // namespace

// The mark is a tilde as the very first character, so " ~Name" with a leading blank does not
// count. The empty check comes first because front() on an empty string is undefined.
bool IsBuiltInStep(const std::string& description) { return !description.empty() && description.front() == '~'; }

const char* WaitText(std::int64_t waitOnTerminate) { return waitOnTerminate == 1 ? "Yes" : "No"; }

std::vector<PPStep> LoadSteps(Connection& gui) {
    Query q(gui);
    q.SQL.Add("select ScriptID, Description, Executable, Parameters, WaitOnTerminate from ppscripts");
    q.SQL.Add("order by Description");
    std::vector<PPStep> steps;
    for (q.Open(); !q.Eof(); q.Next())
        steps.push_back({Int(q.FieldByName("ScriptID")), Text(q.FieldByName("Description")),
                         Text(q.FieldByName("Executable")), Text(q.FieldByName("Parameters")),
                         Int(q.FieldByName("WaitOnTerminate"))});
    q.Close();
    return steps;
}

// Returns the new row's id, which has to be read from the same query after ExecSQL. The ScriptID
// in `step` is ignored.
std::int64_t AddStep(Connection& gui, const PPStep& step) {
    Query q(gui);
    q.SQL.Add("insert into ppscripts (Description,Executable,Parameters,WaitOnTerminate)");
    q.SQL.Add("values (:Description,:Executable,:Parameters,:WaitOnTerminate)");
    BindStep(q, step);
    q.ExecSQL();
    return q.LastInsertId();
}

void UpdateStep(Connection& gui, const PPStep& step) {
    Query q(gui);
    q.SQL.Add("update ppscripts set Description=:Description, Executable=:Executable,");
    q.SQL.Add("WaitOnTerminate=:WaitOnTerminate, Parameters=:Parameters");
    q.SQL.Add("where ScriptID=:ScriptID");
    BindStep(q, step);
    q.ParamByName("ScriptID").SetInt(step.ScriptID);
    q.ExecSQL();
}

// Issues no statement on ppsetprofiles. A slot whose id finds no step is left blank by
// LoadProfileRows.
void DeleteStep(Connection& gui, std::int64_t scriptID) {
    Query q(gui);
    q.SQL.Add("delete from ppscripts where ScriptID=:ScriptID");
    q.ParamByName("ScriptID").SetInt(scriptID);
    q.ExecSQL();
}

// Goes straight to AddStep, so the executable is not looked up on disk here. Parameters keeps the
// default of PPStep.
std::int64_t AddBuiltInStep(Connection& gui, BuiltInStep which) {
    PPStep step;
    step.Description = which == BuiltInStep::Par2 ? kPar2StepName : kExtractStepName;
    step.Executable = which == BuiltInStep::Par2 ? kPar2StepProgram : kExtractStepProgram;
    step.WaitOnTerminate = 1;
    return AddStep(gui, step);
}

// Reports the first problem only, in the order description, executable, file. `fileExists` is
// therefore never called with a blank name.
StepCheck CheckStep(const std::string& description, const std::string& executable,
                    const std::function<bool(const std::string&)>& fileExists) {
    if (IsBlankText(description))
        return StepCheck::BlankDescription;
    if (IsBlankText(executable))
        return StepCheck::BlankExecutable;
    if (!fileExists(executable))
        return StepCheck::MissingExecutable;
    return StepCheck::Ok;
}

// Drops every tilde, not just a leading one: "~My~Step" becomes "MyStep". IsBuiltInStep is then
// false for whatever comes out.
std::string CleanStepDescription(const std::string& description) {
    std::string out;
    for (char c : description)
        if (c != '~')
            out += c;
    return out;
}

// ---------------------------------------------------------------------------

std::vector<PPProfileRow> LoadProfileRows(Connection& gui) {
    // The steps are few: one read of the library serves every slot.
    std::vector<PPStep> steps = LoadSteps(gui);
    // Returns a pointer into `steps`, valid only while that vector lives and is not changed. An id
    // without a step gives nullptr.
    auto stepName = [&](std::int64_t id) -> const std::string* {
        for (const PPStep& s : steps)
            if (s.ScriptID == id)
                return &s.Description;
        return nullptr;
    };
    Query q(gui);
    q.SQL.Add("select * from ppsetprofiles");
    q.SQL.Add("order by Description");
    std::vector<PPProfileRow> rows;
    for (q.Open(); !q.Eof(); q.Next()) {
        PPProfileRow row;
        row.ProfileID = Int(q.FieldByName("ProfileID"));
        row.Description = Text(q.FieldByName("Description"));
        // The columns count from 1 and the array from 0: k = 0 reads Script1 and File1 into
        // Steps[0].
        for (int k = 0; k < 5; ++k) {
            const std::string n = std::to_string(k + 1);
            const std::string* step = stepName(Int(q.FieldByName("Script" + n)));
            // A step "Unpack" with the file text "*.rar" shows as "Unpack (Files: *.rar)". Without
            // a step the slot's text is left as it was, even when its file column is filled.
            if (step)
                row.Steps[static_cast<std::size_t>(k)] =
                    Trim(*step) + " (Files: " + Trim(Text(q.FieldByName("File" + n))) + ")";
        }
        rows.push_back(std::move(row));
    }
    q.Close();
    return rows;
}

// Gives nullopt when no row has the id, which differs from a profile whose columns are all NULL.
std::optional<PPProfile> ReadProfile(Connection& gui, std::int64_t profileID) {
    Query q(gui);
    q.SQL.Add("select * from ppsetprofiles");
    q.SQL.Add("where ProfileID=:ProfileID");
    q.ParamByName("ProfileID").SetInt(profileID);
    q.Open();
    std::optional<PPProfile> p;
    if (!q.Eof()) {
        p.emplace();
        p->ProfileID = profileID;
        p->Description = Text(q.FieldByName("Description"));
        for (int k = 0; k < 5; ++k) {
            const std::string n = std::to_string(k + 1);
            p->Script[static_cast<std::size_t>(k)] = Int(q.FieldByName("Script" + n));
            p->File[static_cast<std::size_t>(k)] = Text(q.FieldByName("File" + n));
        }
        p->UnRarToFolder = Int(q.FieldByName("UnRarToFolder"));
        p->Overwrite = Int(q.FieldByName("Overwrite"));
        p->IgnoreDLErrors = Int(q.FieldByName("IgnoreDLErrors"));
    }
    q.Close();
    return p;
}

// The list starts with id 0 for no profile, so it is never empty. Fields are read by position and
// depend on the column order of the select.
std::vector<PPProfileChoice> LoadProfileChoices(Connection& gui) {
    std::vector<PPProfileChoice> out{{0, "<No Post Processing>"}};
    Query q(gui);
    q.SQL.Add("select ProfileID, Description from ppsetprofiles");
    q.SQL.Add("order by Description");
    for (q.Open(); !q.Eof(); q.Next())
        out.push_back({Int(q.Fields(0)), Text(q.Fields(1))});
    q.Close();
    return out;
}

// The match is exact, so a built-in step whose description was edited falls to the general rule at
// the end.
SlotRule SlotRuleFor(const std::string& stepDescription) {
    if (stepDescription == kPar2StepName)
        return {kPar2FileSpec, false};
    if (stepDescription == kExtractStepName)
        return {kArchiveFileSpec, false};
    return {"", true};
}

// Id 0 means a new profile, any other id an update. On success the caller's profile receives the
// stored name and, if new, its id; when a check fails it is left unchanged.
ProfileCheck SaveProfile(Connection& gui, PPProfile& profile) {
    // The name is brought to its stored form before the checks, so a name of blanks counts as
    // empty and the duplicate search compares the text that will be written.
    const std::string name = Stored(profile.Description, kProfileNameBytes);
    if (name.empty())
        return ProfileCheck::BlankName;
    Query find(gui);
    find.SQL.Add("select ProfileID from ppsetprofiles");
    // Leaving out the profile's own id lets it be saved again under its present name.
    find.SQL.Add("where Description=:Description and ProfileID<>:ProfileID");
    find.ParamByName("Description").SetString(name);
    find.ParamByName("ProfileID").SetInt(profile.ProfileID);
    find.Open();
    const bool taken = !find.Eof();
    find.Close();
    if (taken)
        return ProfileCheck::DuplicateName;

    Query q(gui);
    if (profile.ProfileID == 0) {
        q.SQL.Add("insert into ppsetprofiles (Description,Script1,Script2,Script3,Script4,Script5,");
        q.SQL.Add("UnRarToFolder,Overwrite,IgnoreDLErrors,File1,File2,File3,File4,File5) values");
        q.SQL.Add("(:Description,:Script1,:Script2,:Script3,:Script4,:Script5,");
        q.SQL.Add(":UnRarToFolder,:Overwrite,:IgnoreDLErrors,:File1,:File2,:File3,:File4,:File5)");
    } else {
        q.SQL.Add("update ppsetprofiles set Description=:Description,");
        q.SQL.Add("Script1=:Script1,Script2=:Script2,Script3=:Script3,Script4=:Script4,Script5=:Script5,");
        q.SQL.Add("UnRarToFolder=:UnRarToFolder,Overwrite=:Overwrite,IgnoreDLErrors=:IgnoreDLErrors,");
        q.SQL.Add("File1=:File1,File2=:File2,File3=:File3,File4=:File4,File5=:File5");
        q.SQL.Add("where ProfileID=:ProfileID");
        q.ParamByName("ProfileID").SetInt(profile.ProfileID);
    }
    q.ParamByName("Description").SetString(name);
    for (int k = 0; k < 5; ++k) {
        const std::string n = std::to_string(k + 1);
        const std::size_t i = static_cast<std::size_t>(k);
        // A negative id is stored as 0, like an empty slot.
        q.ParamByName("Script" + n).SetInt(profile.Script[i] > 0 ? profile.Script[i] : 0);
        q.ParamByName("File" + n).SetString(Stored(profile.File[i], kFileSpecBytes));
    }
    q.ParamByName("UnRarToFolder").SetInt(profile.UnRarToFolder == 1 ? 1 : 0);
    // Any positive value counts as set here, unlike the flags above and below: 2 is stored as 1
    // for Overwrite but as 0 for UnRarToFolder.
    q.ParamByName("Overwrite").SetInt(profile.Overwrite > 0 ? 1 : 0);
    q.ParamByName("IgnoreDLErrors").SetInt(profile.IgnoreDLErrors == 1 ? 1 : 0);
    q.ExecSQL();
    // With the id filled in, saving the same object again updates this row instead of inserting a
    // second one.
    if (profile.ProfileID == 0)
        profile.ProfileID = q.LastInsertId();
    profile.Description = name;
    return ProfileCheck::Ok;
}

void DeleteProfile(Connection& gui, std::int64_t profileID) {
    Query q(gui);
    q.SQL.Add("delete from ppsetprofiles where ProfileID=:ProfileID");
    q.ParamByName("ProfileID").SetInt(profileID);
    q.ExecSQL();
}

}  // namespace cvp
