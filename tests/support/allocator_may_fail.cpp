// Linked into a test program that asks for allocations larger than any
// memory: under AddressSanitizer and ThreadSanitizer such a request then
// fails with null, as it does with the C runtime's allocator, instead of
// ending the program with a report. Without a sanitizer these hooks are
// never called.
#define ORZU_SANITIZER_HOOK extern "C" __attribute__((visibility("default"), used))

ORZU_SANITIZER_HOOK const char* __asan_default_options() { return "allocator_may_return_null=1"; }
ORZU_SANITIZER_HOOK const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
