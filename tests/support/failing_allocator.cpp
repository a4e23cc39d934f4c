/*
 * Replaces the global operator new so that a chosen allocation of a thread can fail or first call
 * a hook. The forms of new go through allocate, which asks failing_now about each request before
 * taking memory from the C allocator. Arming resets the thread's count, and the count advances
 * only while counting is switched on.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

// Per thread, so that the threads a test does not arm allocate as usual.
thread_local size_t t_fail_at = 0;  // 0: no failure armed
thread_local size_t t_pause_at = 0;
thread_local void (*t_hook)() = nullptr;
thread_local size_t t_count = 0;
thread_local bool t_failed = false;
thread_local bool t_counting = false;
thread_local bool t_in_operator_new = false;  // its malloc is not counted again

}  // namespace

namespace failing_allocator::detail {

// Counts one allocation and tells whether it must fail. Arming either action clears the other, so
// a hook and a failure do not meet.
bool failing_now() {
    if (!t_counting) {
        return false;
    }
    ++t_count;
    if (t_hook != nullptr && t_count == t_pause_at) {
        void (*hook)() = t_hook;
        // Cleared before the call, so the hook runs once for each arming.
        t_hook = nullptr;
        t_counting = false;  // what the hook allocates is its own
        hook();
        t_counting = true;
    }
    // Only the exact position fails: with n = 2 the first passes, the second fails and the third
    // passes again, so cleanup code can allocate.
    if (t_fail_at == 0 || t_count != t_fail_at) {
        return false;
    }
    t_failed = true;
    return true;
}

bool counts_c_allocation() { return !t_in_operator_new; }

}  // namespace failing_allocator::detail

namespace {

using failing_allocator::detail::failing_now;

void* allocate(size_t size, std::align_val_t align, bool nothrow) {
    void* p = nullptr;
    if (!failing_now()) {
        const size_t alignment = static_cast<size_t>(align);
        t_in_operator_new = true;
        if (alignment <= alignof(std::max_align_t)) {
            // malloc(0) may return null, which would look like a failure here.
            p = std::malloc(size == 0 ? 1 : size);
        } else {
            // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become (100 + 63) /
            // 64 * 64 = 128.
            p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
        }
        t_in_operator_new = false;
    }
    // An armed failure and a truly exhausted heap both arrive here as null.
    if (p == nullptr && !nothrow) {
        throw std::bad_alloc();
    }
    return p;
}

constexpr std::align_val_t kPlain{alignof(std::max_align_t)};

}  // namespace

namespace failing_allocator {

void fail_allocation(size_t n) {
    // Comes first, since it would clear the new setting; it also restarts the count.
    disarm();
    t_fail_at = n;
}

void pause_at_allocation(size_t n, void (*hook)()) {
    disarm();
    t_pause_at = n;
    t_hook = hook;
}

bool failed() { return t_failed; }

bool disarm() {
    // Read before the reset below clears it.
    const bool was = t_failed;
    t_fail_at = 0;
    t_pause_at = 0;
    t_hook = nullptr;
    t_count = 0;
    t_failed = false;
    return was;
}

size_t allocations() { return t_count; }

// Leaves the count alone, so several counted stretches add up.
void set_counting(bool on) { t_counting = on; }

}  // namespace failing_allocator

void* operator new(size_t size) { return allocate(size, kPlain, false); }
void* operator new[](size_t size) { return allocate(size, kPlain, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return allocate(size, kPlain, true); }
void* operator new(size_t size, std::align_val_t align) { return allocate(size, align, false); }
void* operator new[](size_t size, std::align_val_t align) { return allocate(size, align, false); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align, true);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return allocate(size, align, true);
}
// Memory from malloc and from aligned_alloc is both released by free, so the deletes can ignore
// size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
