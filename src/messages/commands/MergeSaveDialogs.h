#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cvp {

// The windows of the merge, join, save, launch, size and saved-file
// commands. The defaults answer Cancel and open nothing, so that tests and
// headless runs script them.
class MergeSaveDialogs {
public:
    virtual ~MergeSaveDialogs() = default;

    // "Merge order": the entries (subject and Message-ID) in the order the
    // user left them; nullopt on Cancel. Each entry keeps its Message-ID,
    // whatever its subject holds.
    struct OrderEntry {
        std::string Subject;
        std::string MessageRef;
    };
    virtual std::optional<std::vector<std::string>> MergeOrder(const std::vector<OrderEntry>& entries) {
        return std::nullopt;
    }

    // "Save Messages as Text": the chosen file and "First part".
    struct SaveMessagesChoice {
        std::string File;
        bool FirstPart = false;
    };
    virtual std::optional<SaveMessagesChoice> SaveMessages(const std::string& initialFolder) { return std::nullopt; }

    // "Save attachment(s) to...".
    struct SaveDestination {
        std::string SaveDir;  // trimmed
        bool Priority = false;
        bool AutoGenSubfolder = false;
        std::string SearchPattern{};
        std::string FormatPattern{};
        std::int64_t ProfileID = 0;
    };
    virtual std::optional<SaveDestination> SaveFileDirectory() { return std::nullopt; }

    // "Launch attachment": the name chosen of the list (the first one
    // preselected); nullopt on Cancel.
    virtual std::optional<std::string> ChooseAttachment(const std::vector<std::string>& names) { return std::nullopt; }
    // `LaunchAttachment` of one saved file (it asks before executables).
    virtual void Launch(const std::string& fileName, const std::string& messageRef, std::int64_t workgroupID,
                        bool quiet) {}
    // Opens a folder in the file manager.
    virtual void Explore(const std::string& folder) {}

    // "Selected Messages": `total(includeRetrieved, includeQueued)` runs on
    // every press of Total.
    virtual void MessageSize(const std::function<void(bool, bool)>& total) {}

    // "Multi-posted Messages": the comparisons besides the subject.
    struct DupeOptions {
        bool Date = false;
        bool Author = false;
        bool Lines = true;
    };
    virtual std::optional<DupeOptions> DupeParams() { return std::nullopt; }

    // "Attachments Not Deleted": the saved files that were not where they
    // were saved, and those left alone because they are no regular file
    // under a save folder; one path a line.
    virtual void LostAttachments(const std::vector<std::string>& lost, const std::vector<std::string>& refused) {}
};

}  // namespace cvp
