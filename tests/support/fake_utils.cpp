/*
 * Stands in for the sampling utilities' logging, module loading and string conversions. Calls
 * arrive through exported functions of the same names or, on Windows, through installed hooks, and
 * both routes lead to the same internal doubles. Log lines are formatted and stored, modules are
 * answered from a table the test fills, and conversions go on to the real code unless a failure is
 * injected. The log, conversion and module state are shared objects that the accessors return
 * without locking; the doubles take state_lock() around their use.
 */
#include "fake_utils.h"

#if defined(_WIN32)
#include "vexlor_test_hooks.h"
#else
#include <dlfcn.h>
#endif

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "log_format.h"
#include "sampling_utils.h"

namespace fake {

Log& log() {
    // Built on first use, so a call made during static initialisation already finds it ready.
    static Log instance;
    return instance;
}

std::vector<std::string> Log::traces() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines) {
        // The whole mask must match, so a line with any other combination of bits counts as
        // neither trace nor failure.
        if (line.mask == kTraceMask) {
            out.push_back(line.text);
        }
    }
    return out;
}

std::vector<std::string> Log::failures() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines) {
        if (line.mask == kFailureMask) {
            out.push_back(line.text);
        }
    }
    return out;
}

std::vector<int> Log::failure_statuses() const {
    std::vector<int> out;
    for (const std::string& text : failures()) {
        // Searches from the end, so an earlier "value: 0x" in the message is not mistaken for the
        // status. The prefix is 9 characters long, and strtoul stops at the first non-hex
        // character: "value: 0x1f]" gives 31. A line without the prefix gives -1 to keep the
        // positions aligned.
        const size_t at = text.rfind("value: 0x");
        out.push_back(at == std::string::npos ? -1
                                              : static_cast<int>(std::strtoul(text.c_str() + at + 9, nullptr, 16)));
    }
    return out;
}

std::vector<std::string> Log::summary() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines) {
        if (line.mask == kFailureMask) {
            const size_t at = line.text.rfind("value: ");
            // Skips the 7 characters of "value: " and drops the line's last character: in "x
            // [value: 0x1f]" the match is at 3 and the size is 15, so 4 characters from position
            // 10 give "FAIL 0x1f".
            out.push_back("FAIL " + line.text.substr(at + 7, line.text.size() - at - 8));
        } else {
            out.push_back(line.text);
        }
    }
    return out;
}

bool Injection::fails() {
    // Counted before any decision, so calls includes those that pass.
    ++calls;
    if (status == 0) {
        return false;
    }
    // Used up only while a status is set. With skip at 2, the first two calls pass and the third
    // and all later ones fail until the status is cleared.
    if (skip > 0) {
        --skip;
        return false;
    }
    return true;
}

// Not recursive, and not taken by log(), conversions() or modules(), so a double can hold it while
// using them.
std::mutex& state_lock() {
    static std::mutex instance;
    return instance;
}

Conversions& conversions() {
    static Conversions instance;
    return instance;
}

Modules& modules() {
    static Modules instance;
    return instance;
}

long long Modules::add(const WideString& path, SymbolTable symbols) {
    auto it = by_path.find(path);
    if (it == by_path.end()) {
        // Numbered by how many paths are registered: the first gets 0x1000, the second 0x1001. The
        // numbers stay distinct because add() only grows the map, and they start over after
        // reset().
        const long long handle = 0x1000 + static_cast<long long>(by_path.size());
        it = by_path.emplace(path, Module{handle, {}}).first;
    }
    it->second.symbols = std::move(symbols);
    return it->second.handle;
}

long long Modules::handle_of(const WideString& path) const {
    auto it = by_path.find(path);
    return it == by_path.end() ? -1 : it->second.handle;
}

const SymbolTable* Modules::symbols_of(long long handle) const {
    // The map is keyed by path, so a handle is found by scanning. The result points into the map
    // and does not outlive a reset().
    for (const auto& entry : by_path) {
        if (entry.second.handle == handle) {
            return &entry.second.symbols;
        }
    }
    return nullptr;
}

// Takes no lock and replaces the objects whole, so no other thread may be using the doubles, and
// pointers into the old state become invalid.
void reset() {
    log() = Log{};
    conversions() = Conversions{};
    modules() = Modules{};
}

// Widens each char by itself, which is right only for ASCII.
WideString u16(const std::string& ascii) { return WideString(ascii.begin(), ascii.end()); }

namespace {

// The real utilities' conversions, which the doubles pass calls on to.
struct RealConversions {
    decltype(&::utf8_to_wcs) utf8_to_wcs;
    decltype(&::utf8_to_wcs_malloced) utf8_to_wcs_malloced;
    decltype(&::wcs_to_utf8_malloced) wcs_to_utf8_malloced;
};

#if defined(_WIN32)
const RealConversions& real() {
    static const RealConversions conversions = {&vexlor_real_utf8_to_wcs, &vexlor_real_utf8_to_wcs_malloced,
                                                &vexlor_real_wcs_to_utf8_malloced};
    return conversions;
}
#else
// The utilities library's definition of an entry point that this executable
// overrides.
template <typename Fn>
Fn next_definition(const char* name) {
    // RTLD_NEXT searches the objects after this executable. A plain call by name would reach the
    // override below, which would call the double again without end.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

const RealConversions& real() {
    // Looked up once, on the first conversion that is passed on; initialisation of a local static
    // is thread-safe.
    static const RealConversions conversions = {
        next_definition<decltype(&::utf8_to_wcs)>("utf8_to_wcs"),
        next_definition<decltype(&::utf8_to_wcs_malloced)>("utf8_to_wcs_malloced"),
        next_definition<decltype(&::wcs_to_utf8_malloced)>("wcs_to_utf8_malloced")};
    return conversions;
}
#endif

void log_line(unsigned int mask, const char* format, va_list args) {
    // The utilities' own rewrite of the 64-bit length "I64"; the line is kept
    // as written, without the newline that the utilities add.
    const std::string translated = vexlor::translate_format(format);
    va_list again;
    // Formatting takes two passes, one to measure and one to write, and the first uses up args, so
    // the copy must be made before it.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, translated.c_str(), args);
    // A negative length means a formatting error and is recorded as an empty line.
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    // The length leaves out the terminator, hence the extra 1; it lands on the string's own
    // closing zero.
    std::vsnprintf(&text[0], text.size() + 1, translated.c_str(), again);
    va_end(again);
    // Taken only for the append, so threads do not wait for each other's formatting.
    std::lock_guard<std::mutex> hold(state_lock());
    log().lines.push_back({mask, text});
}

long long dll_open(const ORZU_WCHAR* path, int) {
    // A null path is recorded as an empty one, since a string cannot be built from null.
    WideString name(path == nullptr ? ORZU_T("") : path);
    std::lock_guard<std::mutex> hold(state_lock());
    modules().opened.push_back(name);
    return modules().handle_of(name);
}

void* dll_sym(long long module, const char* name) {
    std::lock_guard<std::mutex> hold(state_lock());
    // Recorded before the module is checked, so failed lookups are seen too.
    modules().looked_up.push_back(name);
    const SymbolTable* table = modules().symbols_of(module);
    if (table == nullptr) {
        return nullptr;
    }
    auto it = table->find(name);
    return it == table->end() ? nullptr : it->second;
}

void dll_close(long long module) {
    std::lock_guard<std::mutex> hold(state_lock());
    // Only noted: the module stays registered, and opening its path again gives the same handle.
    modules().closed.push_back(module);
}

// Counts a call of one conversion; its injected status, or 0 to pass it on.
int injected(Injection Conversions::*which) {
    // Covers both the count and the status read, and is released before the real conversion runs.
    std::lock_guard<std::mutex> hold(state_lock());
    Injection& injection = conversions().*which;
    return injection.fails() ? injection.status : 0;
}

int to_wcs(const char* in, ORZU_WCHAR* out, unsigned int* capacity) {
    // An injected failure returns before the real code is called, so the outputs are left
    // untouched.
    if (const int status = injected(&Conversions::utf8_to_wcs)) {
        return status;
    }
    return real().utf8_to_wcs(in, out, capacity);
}

int to_wcs_malloced(const char* in, ORZU_WCHAR** out) {
    if (const int status = injected(&Conversions::utf8_to_wcs_malloced)) {
        return status;
    }
    return real().utf8_to_wcs_malloced(in, out);
}

int to_utf8_malloced(const ORZU_WCHAR* in, char** out) {
    if (const int status = injected(&Conversions::wcs_to_utf8_malloced)) {
        return status;
    }
    return real().wcs_to_utf8_malloced(in, out);
}

#if defined(_WIN32)
// Installed before main, so that the library's first call already reaches
// the doubles.
const bool g_hooks_installed = [] {
    const VexlorTestHooks hooks = {&log_line, &dll_open,        &dll_sym,         &dll_close,
                                   &to_wcs,   &to_wcs_malloced, &to_utf8_malloced};
    vexlor_test_install_hooks(&hooks);
    return true;
}();
#endif

}  // namespace
}  // namespace fake

#if !defined(_WIN32)
extern "C" {

// Variable arguments cannot be handed on to another variadic function, so they travel as a
// va_list.
void LOGIT_A(unsigned int mask, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fake::log_line(mask, format, args);
    va_end(args);
}

// The C linkage and exact names of these functions are what let the dynamic linker choose them
// over the library's own.
long long OSI_DLL_Open(const ORZU_WCHAR* path, int flags) { return fake::dll_open(path, flags); }

void* OSI_DLL_Sym(long long module, const char* name) { return fake::dll_sym(module, name); }

void OSI_DLL_Close(long long module) { fake::dll_close(module); }

int utf8_to_wcs(const char* in, ORZU_WCHAR* out, unsigned int* capacity) { return fake::to_wcs(in, out, capacity); }

int utf8_to_wcs_malloced(const char* in, ORZU_WCHAR** out) { return fake::to_wcs_malloced(in, out); }

int wcs_to_utf8_malloced(const ORZU_WCHAR* in, char** out) { return fake::to_utf8_malloced(in, out); }

}  // extern "C"
#endif
