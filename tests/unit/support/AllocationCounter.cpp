/*
 * Replaces the global allocation operators so that requested bytes are added to the counter active
 * on the calling thread. Constructing an AllocationCounter points the thread-local pointer at its
 * own total, and destroying it restores the previous one. Memory comes from malloc or
 * aligned_alloc, which is why each delete can simply call free.
 */
#include "AllocationCounter.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t* tCounter = nullptr;

void* allocate(std::size_t n) {
    if (tCounter) *tCounter += n;
    // A zero-byte request must still yield a unique non-null pointer, so one byte is taken.
    return std::malloc(n ? n : 1);
}

void* allocateAligned(std::size_t n, std::align_val_t alignment) {
    if (tCounter) *tCounter += n;
    const auto a = static_cast<std::size_t>(alignment);
    // The size is rounded up to a multiple of the alignment: 100 bytes at 64 become 128, though
    // 100 are counted.
    return std::aligned_alloc(a, (n + a - 1) / a * a);
}
}  // namespace

namespace ltn::test {
// Counters nest, and the inner one alone receives the bytes while it lives; they must end in
// reverse order.
AllocationCounter::AllocationCounter() : previous_(tCounter) { tCounter = &bytes_; }
AllocationCounter::~AllocationCounter() { tCounter = previous_; }
}  // namespace ltn::test

void* operator new(std::size_t n) {
    if (void* p = allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    if (void* p = allocateAligned(n, a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
