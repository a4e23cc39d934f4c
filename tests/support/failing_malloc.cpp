// malloc, calloc and realloc of the program, counted and failed with the
// failing allocator's operator new; the C library allocates through them
// too, as glibc lets a program replace them. The memory itself comes from
// glibc's own allocator, so that free() needs no replacement.
//
// The dynamic loader's own allocations (inside dlopen) are not counted:
// glibc's loader does not recover from a failure there (the module stays
// half made, or its own assertions end the process), which no caller can
// mend.
#include <link.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "failing_allocator.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
}

namespace {

struct Range {
    uintptr_t begin = 0;
    uintptr_t end = 0;
};

// The dynamic loader's mapped segments, found once.
const Range& loader_range() {
    static const Range range = [] {
        Range r;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                if (info->dlpi_name == nullptr || std::strstr(info->dlpi_name, "ld-linux") == nullptr) {
                    return 0;
                }
                auto* out = static_cast<Range*>(data);
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type == PT_LOAD) {
                        const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                        const uintptr_t end = begin + segment.p_memsz;
                        out->begin = out->begin == 0 || begin < out->begin ? begin : out->begin;
                        out->end = end > out->end ? end : out->end;
                    }
                }
                return 1;
            },
            &r);
        return r;
    }();
    return range;
}

bool fail_this_one(const void* caller) {
    const Range& loader = loader_range();
    const auto at = reinterpret_cast<uintptr_t>(caller);
    if (at >= loader.begin && at < loader.end) {
        return false;
    }
    if (failing_allocator::detail::counts_c_allocation() && failing_allocator::detail::failing_now()) {
        errno = ENOMEM;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {
void* malloc(size_t size) { return fail_this_one(__builtin_return_address(0)) ? nullptr : __libc_malloc(size); }
void* calloc(size_t count, size_t size) {
    return fail_this_one(__builtin_return_address(0)) ? nullptr : __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    return fail_this_one(__builtin_return_address(0)) ? nullptr : __libc_realloc(p, size);
}
}
