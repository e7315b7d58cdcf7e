#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cvp {

class MessageListController;

// Setting one score on the selected messages (`mnuSetScoreValueClick`,
// `ApplyScoreMenu`): every MessageSelectable row, and for a selected
// collapsed thread each of its descendants except containers and rows the
// filter hides. Containers show the score but are not stored. Runs in one
// transaction under the progress window "Updating messages..."; Cancel
// stops and keeps the rows done; a failure rolls back, leaves the list as
// it was and is thrown. Returns the number of rows written.
std::size_t SetScoreOnSelection(MessageListController& list, std::int64_t score);

// Scores of shortcuts lie in this range, both ends included.
inline constexpr std::int64_t kMaxShortcutScore = 10'000'000;
bool ShortcutScoreInRange(std::int64_t score);
// The caption a shortcut gets when its description is blank: "Score " + n.
std::string ShortcutCaption(const std::string& description, std::int64_t score);

// One scoring shortcut of `[ScoreMenus]`/`[ScoreMenuKeys]`.
struct ScoreShortcut {
    std::int64_t Score = 0;
    std::string Caption;
    int Key = 0;  // virtual-key code + 8192 Shift, 16384 Ctrl, 32768 Alt; 0 none
};

// The shortcuts of cvp.ini.
class ScoreShortcuts {
public:
    explicit ScoreShortcuts(std::filesystem::path iniFile) : ini_(std::move(iniFile)) {}
    // The key of a score in both sections (nine characters).
    static std::string KeyOf(std::int64_t score);
    // Ascending by score; keys that are not whole numbers are passed over
    // (and left in the file).
    std::vector<ScoreShortcut> Load() const;
    // Writes caption and key under the score's key (replacing a shortcut of
    // the same score).
    void Save(const ScoreShortcut& s) const;
    void Delete(std::int64_t score) const;
    // An edit: the old score's keys go when the score changed.
    void Replace(std::int64_t oldScore, const ScoreShortcut& s) const;

private:
    std::filesystem::path ini_;
};

}  // namespace cvp
