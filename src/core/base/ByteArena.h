#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace cvp {

// Large blocks come straight from the kernel, asking for huge pages: a list
// of a million rows then costs a few hundred page faults instead of a
// hundred thousand. Small ones use the heap.
inline constexpr std::size_t kLargeAllocation = std::size_t(1) << 21;

inline void* AllocateLarge(std::size_t bytes) {
    if (bytes < kLargeAllocation)
        return ::operator new(bytes);
    const std::size_t size = (bytes + kLargeAllocation - 1) & ~(kLargeAllocation - 1);
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    madvise(p, size, MADV_HUGEPAGE);
    return p;
}

inline void FreeLarge(void* p, std::size_t bytes) noexcept {
    if (!p)
        return;
    if (bytes < kLargeAllocation) {
        ::operator delete(p);
        return;
    }
    munmap(p, (bytes + kLargeAllocation - 1) & ~(kLargeAllocation - 1));
}

template <class T>
struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U>
    LargeAllocator(const LargeAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) noexcept { FreeLarge(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

// The row arrays of the list and of the loader.
template <class T>
using RowVector = std::vector<T, LargeAllocator<T>>;

// Bytes of many short texts in blocks that never move once written, so
// that growing costs no copy. A text is addressed by one packed word:
// offset (40 bits) and length (24 bits); no text spans two blocks.
class ByteArena {
public:
    static constexpr std::size_t kBlockBytes = std::size_t(1) << 22;
    // Longer texts are cut to this many bytes.
    static constexpr std::size_t kMaxTextBytes = kBlockBytes;

    struct Ref {
        std::uint64_t packed = 0;
        std::uint64_t Offset() const { return packed >> 24; }
        std::uint32_t Length() const { return static_cast<std::uint32_t>(packed & 0xFFFFFF); }
        static Ref Make(std::uint64_t offset, std::uint32_t length) {
            return Ref{(offset << 24) | (length & 0xFFFFFF)};
        }
    };

    Ref Put(std::string_view bytes) {
        if (bytes.size() > kMaxTextBytes)
            bytes = bytes.substr(0, kMaxTextBytes);
        if (bytes.empty())
            return Ref{};
        if (blocks_.empty() || used_ + bytes.size() > kBlockBytes) {
            blocks_.push_back(Block(static_cast<char*>(AllocateLarge(kBlockBytes))));
            used_ = 0;
        }
        char* at = blocks_.back().get() + used_;
        std::copy(bytes.begin(), bytes.end(), at);
        const std::uint64_t offset = (blocks_.size() - 1) * kBlockBytes + used_;
        used_ += bytes.size();
        return Ref::Make(offset, static_cast<std::uint32_t>(bytes.size()));
    }
    std::string_view View(Ref r) const {
        if (r.Length() == 0)
            return {};
        const std::uint64_t o = r.Offset();
        return {blocks_[o / kBlockBytes].get() + o % kBlockBytes, r.Length()};
    }
    // Takes the blocks of another arena over, after this one's; the other's
    // texts are then found at their offsets plus the returned base.
    std::uint64_t TakeOver(ByteArena&& other) {
        const std::uint64_t base = blocks_.size() * kBlockBytes;
        if (other.blocks_.empty())
            return base;
        for (auto& b : other.blocks_)
            blocks_.push_back(std::move(b));
        used_ = other.used_;
        other.Clear();
        return base;
    }
    static Ref Rebased(Ref r, std::uint64_t base) {
        return r.Length() == 0 ? r : Ref::Make(r.Offset() + base, r.Length());
    }
    std::size_t MemoryBytes() const { return blocks_.size() * kBlockBytes; }
    void Clear() {
        blocks_.clear();
        used_ = 0;
    }

private:
    struct FreeBlock {
        void operator()(char* p) const noexcept { FreeLarge(p, kBlockBytes); }
    };
    using Block = std::unique_ptr<char[], FreeBlock>;
    std::vector<Block> blocks_;
    std::size_t used_ = 0;
};

}  // namespace cvp
