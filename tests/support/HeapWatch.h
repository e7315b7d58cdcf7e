#pragma once
// The bytes a test program holds on the C++ heap, and their peak since the
// last reset, so that a test can bound what a piece of work allocates (a
// list of every line of a large part shows as hundreds of MiB). It replaces
// the global operator new and delete: include it in exactly one source
// file of a test program, never in a threaded (*_mt_test) one.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace cvp::test::heapwatch {
inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

inline void* Take(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    const std::size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
inline void Give(void* p) {
    if (!p)
        return;
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace cvp::test::heapwatch

namespace cvp::test {
// Starts a new peak; returns what is held now, the base of HeapPeakAbove.
inline std::size_t ResetHeapPeak() {
    const std::size_t now = heapwatch::live.load();
    heapwatch::peak.store(now);
    return now;
}
// The most held since the reset, above `base`.
inline std::size_t HeapPeakAbove(std::size_t base) { return heapwatch::peak.load() - base; }
}  // namespace cvp::test

void* operator new(std::size_t n) { return cvp::test::heapwatch::Take(n); }
void* operator new[](std::size_t n) { return cvp::test::heapwatch::Take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return cvp::test::heapwatch::Take(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return cvp::test::heapwatch::Take(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { cvp::test::heapwatch::Give(p); }
void operator delete[](void* p) noexcept { cvp::test::heapwatch::Give(p); }
void operator delete(void* p, std::size_t) noexcept { cvp::test::heapwatch::Give(p); }
void operator delete[](void* p, std::size_t) noexcept { cvp::test::heapwatch::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { cvp::test::heapwatch::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { cvp::test::heapwatch::Give(p); }
