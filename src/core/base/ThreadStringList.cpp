/*
 * Keeps text lines behind one recursive mutex, which the operations take for themselves, so a
 * thread holding it through LockList can still call Add or Count. Saving keeps the lock for the
 * whole output, so other threads wait until the writing ends.
 */
#include "core/base/ThreadStringList.h"

#include <stdexcept>
#include <system_error>

#include "core/base/FileUtils.h"

namespace cvp {

TThreadStringList::~TThreadStringList() {
    // Waits for a thread still inside an operation; nobody may start a new
    // one once destruction has begun.
    std::lock_guard lock(mutex_);
    lines_.clear();
}

std::vector<std::string>& TThreadStringList::LockList() {
    mutex_.lock();
    // The reference outlives the lock, but using it after UnlockList would race with other
    // threads' changes.
    return lines_;
}

void TThreadStringList::UnlockList() { mutex_.unlock(); }

int TThreadStringList::Add(std::string s) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(s));
    // The first line gets 0. The index holds only until another thread clears or replaces the
    // lines.
    return static_cast<int>(lines_.size() - 1);
}

void TThreadStringList::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void TThreadStringList::SaveToFile(const std::filesystem::path& fileName) {
    std::lock_guard lock(mutex_);
    WholeFileError error;
    const bool ok = WriteWholeFile(
        fileName,
        [&](const WholeFilePut& put) {
            for (const auto& line : lines_)
                if (!put(line) || !put("\r\n"))
                    return;
        },
        &error);
    if (!ok)
        throw std::system_error(error.code, (error.created ? "cannot write " : "cannot create ") + fileName.string());
}

void TThreadStringList::SaveToStream(std::ostream& stream) {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        stream.write("\r\n", 2);
    }
}

void TThreadStringList::SetCapacity(int value) {
    std::lock_guard lock(mutex_);
    // Zero or less is ignored. Reserving allocates room only: Count stays the same, and a smaller
    // value does not shrink the list.
    if (value > 0)
        lines_.reserve(static_cast<std::size_t>(value));
}

int TThreadStringList::Count() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(lines_.size());
}

// Returns a copy, which stays valid when another thread changes the list afterwards.
std::string TThreadStringList::Get(int index) {
    std::lock_guard lock(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= lines_.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return lines_[static_cast<std::size_t>(index)];
}

void TThreadStringList::SetText(std::string_view value) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t start = i;
        while (i < value.size() && value[i] != '\r' && value[i] != '\n')
            ++i;
        lines.emplace_back(value.substr(start, i - start));
        // CR and then LF are passed over as one break, so "a\r\n\nb" gives "a", "" and "b".
        if (i < value.size() && value[i] == '\r')
            ++i;
        if (i < value.size() && value[i] == '\n')
            ++i;
    }
    // The text is split before locking, so other threads wait only for the replacement.
    std::lock_guard lock(mutex_);
    lines_ = std::move(lines);
}

}  // namespace cvp
