#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db/Connection.h"

namespace cvp {

// The post-processing step library (ppscripts) and the profiles that chain
// its steps (ppsetprofiles). Nothing here runs a step: the rows are stored
// and shown, and a download request copies a profile into its own set.
// Texts are stored trimmed and cut to their columns' widths.

// ---------------------------------------------------------------------------
// Steps

inline constexpr const char* kPar2StepName = "~Internal PAR2 Verification~";
inline constexpr const char* kExtractStepName = "~Internal Extraction Processing~";
// What the built-in steps store as their program: PAR2 checking by the
// "par2" program found on the PATH; extraction by the program itself.
inline constexpr const char* kPar2StepProgram = "par2";
inline constexpr const char* kExtractStepProgram = "CVP";

inline constexpr std::size_t kStepDescriptionBytes = 50;
inline constexpr std::size_t kStepExecutableBytes = 254;
inline constexpr std::size_t kStepParametersBytes = 100;

struct PPStep {
    std::int64_t ScriptID = 0;
    std::string Description;
    std::string Executable;
    std::string Parameters;
    std::int64_t WaitOnTerminate = 0;
};

// A description that begins with "~" marks a built-in step.
bool IsBuiltInStep(const std::string& description);
// The "Wait" column: "Yes" for 1, "No" for any other value.
const char* WaitText(std::int64_t waitOnTerminate);

// Every step, by description.
std::vector<PPStep> LoadSteps(Connection& gui);
// Inserts a step (its ScriptID is ignored) and returns the new id.
std::int64_t AddStep(Connection& gui, const PPStep& step);
void UpdateStep(Connection& gui, const PPStep& step);
void DeleteStep(Connection& gui, std::int64_t scriptID);
enum class BuiltInStep { Par2, Extraction };
// Adds a built-in step row, also when one exists already.
std::int64_t AddBuiltInStep(Connection& gui, BuiltInStep which);

// The step editor's checks, in order; the first failure is reported.
enum class StepCheck { Ok, BlankDescription, BlankExecutable, MissingExecutable };
StepCheck CheckStep(const std::string& description, const std::string& executable,
                    const std::function<bool(const std::string&)>& fileExists);
// The description as stored: every "~" removed.
std::string CleanStepDescription(const std::string& description);

// ---------------------------------------------------------------------------
// Profiles

inline constexpr std::size_t kProfileNameBytes = 50;
inline constexpr std::size_t kFileSpecBytes = 50;
inline constexpr const char* kPar2FileSpec = "(Par2 Index Files)";
inline constexpr const char* kArchiveFileSpec = "(Archive Files)";

struct PPProfile {
    std::int64_t ProfileID = 0;
    std::string Description;
    std::array<std::int64_t, 5> Script{};
    std::int64_t UnRarToFolder = 1;
    std::int64_t Overwrite = 0;
    std::int64_t IgnoreDLErrors = 0;
    std::array<std::string, 5> File;
};

// One row of the profile list: the name and the five step columns (the
// step's description, " (Files: ", the slot's file pattern and ")"; empty when
// the slot names no existing step).
struct PPProfileRow {
    std::int64_t ProfileID = 0;
    std::string Description;
    std::array<std::string, 5> Steps;
};
std::vector<PPProfileRow> LoadProfileRows(Connection& gui);
std::optional<PPProfile> ReadProfile(Connection& gui, std::int64_t profileID);

// The choices of the queueing dialogs: "<No Post Processing>" (id 0), then
// every profile by name.
struct PPProfileChoice {
    std::int64_t ProfileID = 0;
    std::string Description;
};
std::vector<PPProfileChoice> LoadProfileChoices(Connection& gui);

// What a slot shows for the step chosen in it: the built-in steps fix the
// file pattern and lock the box; any other step leaves it empty and open.
struct SlotRule {
    std::string FileSpec;
    bool Enabled = true;
};
SlotRule SlotRuleFor(const std::string& stepDescription);

enum class ProfileCheck { Ok, BlankName, DuplicateName };
// Checks the name (blank, or taken by another profile) and stores the
// profile: a new row for ProfileID 0 (whose id is then set), else an update.
ProfileCheck SaveProfile(Connection& gui, PPProfile& profile);
void DeleteProfile(Connection& gui, std::int64_t profileID);

}  // namespace cvp
