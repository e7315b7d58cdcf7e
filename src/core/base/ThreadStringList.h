#pragma once
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace cvp {

// A list of text lines shared by two threads (a worker fills it with what it
// fetches; the scheduler reads, saves and clears it). Every operation holds
// the list's lock for its own work only; the lock is re-entrant for the
// thread that holds it through LockList.
class TThreadStringList {
public:
    TThreadStringList() = default;
    ~TThreadStringList();
    TThreadStringList(const TThreadStringList&) = delete;
    TThreadStringList& operator=(const TThreadStringList&) = delete;

    // Locks and returns the inner list; the caller must call UnlockList
    // (or use Locked below).
    std::vector<std::string>& LockList();
    void UnlockList();

    // Holds the lock for a scope.
    class Locked {
    public:
        explicit Locked(TThreadStringList& list) : list_(list), lines_(list.LockList()) {}
        ~Locked() { list_.UnlockList(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        std::vector<std::string>& Lines() { return lines_; }

    private:
        TThreadStringList& list_;
        std::vector<std::string>& lines_;
    };

    int Add(std::string s);  // returns the new line's index
    void Clear();
    // Writes the lines, each ended by CR LF, replacing the file whole
    // (WriteWholeFile). SaveToFile throws std::system_error when the file
    // cannot be written, the old file then left as it was.
    void SaveToFile(const std::filesystem::path& fileName);
    void SaveToStream(std::ostream& stream);
    void SetCapacity(int value);
    int Count();
    // Throws std::out_of_range for an index outside 0..Count()-1.
    std::string Get(int index);
    // Replaces the lines by those of value, split at CR LF, LF or CR; a final
    // line break adds no empty line.
    void SetText(std::string_view value);

private:
    std::recursive_mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace cvp
