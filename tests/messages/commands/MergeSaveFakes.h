// Scripted windows of the merge, save, launch, size and saved-file commands.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "messages/commands/MergeSaveDialogs.h"

namespace cvp::test {

// Stands in for the command windows: a test fills in the answers beforehand, the command calls the
// methods, and the test then reads what was recorded. An optional answer left unset comes back as
// nullopt. Since order starts as an empty vector, the merge order is accepted as shown unless the
// test changes it.
class ScriptedMergeSave : public MergeSaveDialogs {
public:
    // Merge order: the entries shown, and the order answered (indexes into
    // them; empty: as shown; nullopt reply: Cancel).
    std::vector<OrderEntry> orderShown;
    std::optional<std::vector<int>> order = std::vector<int>{};
    std::optional<SaveMessagesChoice> saveMessages;
    std::optional<SaveDestination> destination;
    std::vector<std::string> chooseShown;
    // Index into the names offered, which must be within their range.
    std::optional<int> choose;
    std::vector<std::string> launched;  // "name|ref|wg|quiet"
    std::vector<std::string> explored;
    std::vector<std::pair<bool, bool>> sizePresses;
    std::optional<DupeOptions> dupe;
    std::vector<std::string> lost, refused;
    int lostShown = 0;

    // With entries a, b, c and order {2, 0} the reply is c, a: entries can be rearranged or left
    // out. For an empty order the first loop copies all refs and the second adds none.
    std::optional<std::vector<std::string>> MergeOrder(const std::vector<OrderEntry>& entries) override {
        orderShown = entries;
        if (!order)
            return std::nullopt;
        std::vector<std::string> refs;
        if (order->empty())
            for (const auto& e : entries)
                refs.push_back(e.MessageRef);
        for (int k : *order)
            refs.push_back(entries[static_cast<std::size_t>(k)].MessageRef);
        return refs;
    }
    std::optional<SaveMessagesChoice> SaveMessages(const std::string&) override { return saveMessages; }
    std::optional<SaveDestination> SaveFileDirectory() override { return destination; }
    std::optional<std::string> ChooseAttachment(const std::vector<std::string>& names) override {
        chooseShown = names;
        if (!choose)
            return std::nullopt;
        return names[static_cast<std::size_t>(*choose)];
    }
    void Launch(const std::string& name, const std::string& ref, std::int64_t wg, bool quiet) override {
        launched.push_back(name + "|" + ref + "|" + std::to_string(wg) + "|" + (quiet ? "quiet" : "shown"));
    }
    void Explore(const std::string& folder) override { explored.push_back(folder); }
    // Calls total once per scripted pair, in order, before returning, so its results can be
    // checked straight after the command.
    void MessageSize(const std::function<void(bool, bool)>& total) override {
        for (const auto& [r, q] : sizePresses)
            total(r, q);
    }
    std::optional<DupeOptions> DupeParams() override { return dupe; }
    void LostAttachments(const std::vector<std::string>& l, const std::vector<std::string>& r) override {
        // A later call replaces both lists; only lostShown tells how often the window came up.
        lost = l;
        refused = r;
        ++lostShown;
    }
};

}  // namespace cvp::test
