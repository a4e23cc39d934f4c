// A replacement of the global operator new for test programs that acts on
// chosen allocations of the calling thread, counted only inside counted():
// after fail_allocation(n) the n-th one throws std::bad_alloc (or gives
// null where nothrow is asked), as an exhausted heap would; after
// pause_at_allocation(n, hook) the n-th one first calls the hook, which
// may block to hold the caller inside what it is doing. The program must
// export its symbols (-rdynamic), so that the libraries it loads allocate
// through it too. A program that also links failing_malloc.cpp has malloc,
// calloc and realloc counted and failed the same way (null, errno ENOMEM),
// also where the C library allocates inside its own calls (fopen, opendir,
// dlopen, ...).
#ifndef ORZU_TESTS_SUPPORT_FAILING_ALLOCATOR_H
#define ORZU_TESTS_SUPPORT_FAILING_ALLOCATOR_H

#include <cstddef>

namespace failing_allocator {

// Arms the failure of the n-th counted allocation from now (n from 1).
void fail_allocation(size_t n);

// Arms a call of `hook` at the n-th counted allocation from now.
void pause_at_allocation(size_t n, void (*hook)());

// Whether the armed failure has happened.
bool failed();

// Whether the armed failure has happened; disarms the failure and the hook.
bool disarm();

// The counted allocations since the last fail_allocation, pause or disarm.
size_t allocations();

void set_counting(bool on);

// Calls `f` with its allocations counted, so that the test's own
// allocations around it are never acted on.
template <typename F>
auto counted(F&& f) {
    set_counting(true);
    auto result = f();
    set_counting(false);
    return result;
}

// What failing_malloc.cpp shares: the count of one more allocation (true
// when it is to fail), and whether a C allocation is one of its own rather
// than operator new's, which is counted already.
namespace detail {
bool failing_now();
bool counts_c_allocation();
}  // namespace detail

}  // namespace failing_allocator

#endif  // ORZU_TESTS_SUPPORT_FAILING_ALLOCATOR_H
