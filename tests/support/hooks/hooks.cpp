// The seven entry points of the test build of the utilities DLL: each one
// calls its installed hook, or else the real code, compiled into this DLL
// under the names vexlor_real_*.
#include "vexlor_test_hooks.h"

#include "log.h"

namespace {

VexlorTestHooks g_hooks = {};

template <typename Fn, typename... Args>
auto forward(Fn hook, Fn real, Args... args) {
    return (hook != nullptr ? hook : real)(args...);
}

}  // namespace

extern "C" {

void vexlor_test_install_hooks(const VexlorTestHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : VexlorTestHooks{};
}

void LOGIT_A(unsigned int mask, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (g_hooks.logit_a != nullptr) {
        g_hooks.logit_a(mask, format, args);
    } else {
        vexlor::log_va(mask, format, args);
    }
    va_end(args);
}

long long OSI_DLL_Open(const VEXLOR_WCHAR* path, int flags) {
    return forward(g_hooks.osi_dll_open, &vexlor_real_OSI_DLL_Open, path, flags);
}

void* OSI_DLL_Sym(long long module, const char* name) {
    return forward(g_hooks.osi_dll_sym, &vexlor_real_OSI_DLL_Sym, module, name);
}

void OSI_DLL_Close(long long module) { forward(g_hooks.osi_dll_close, &vexlor_real_OSI_DLL_Close, module); }

int utf8_to_wcs(const char* in, VEXLOR_WCHAR* out, unsigned int* capacity) {
    return forward(g_hooks.utf8_to_wcs, &vexlor_real_utf8_to_wcs, in, out, capacity);
}

int utf8_to_wcs_malloced(const char* in, VEXLOR_WCHAR** out) {
    return forward(g_hooks.utf8_to_wcs_malloced, &vexlor_real_utf8_to_wcs_malloced, in, out);
}

int wcs_to_utf8_malloced(const VEXLOR_WCHAR* in, char** out) {
    return forward(g_hooks.wcs_to_utf8_malloced, &vexlor_real_wcs_to_utf8_malloced, in, out);
}

}  // extern "C"
