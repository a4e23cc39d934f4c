// Test doubles for the sampling utilities. A test executable that links
// orzu_test_support defines the seven entry points itself; being exported
// from the executable, they take precedence over the utilities library's.
// On Windows they are installed instead, before main, as the hooks of the
// test build of the utilities DLL (hooks/vexlor_test_hooks.h). They capture
// log lines, serve fake modules and inject failures; the conversions forward
// to the real utilities code. They may be called from several threads.
#ifndef ORZU_TESTS_FAKE_UTILS_H
#define ORZU_TESTS_FAKE_UTILS_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "wide.h"

namespace fake {

constexpr unsigned kTraceMask = 0x10080000u;
constexpr unsigned kFailureMask = 0x82000000u;

struct LogLine {
    unsigned mask;
    std::string text;
};

struct Log {
    std::vector<LogLine> lines;

    std::vector<std::string> traces() const;
    std::vector<std::string> failures() const;
    // The status printed in each failure line, in order.
    std::vector<int> failure_statuses() const;
    // Every line's text in order, failure lines shown as "FAIL 0x<status>".
    std::vector<std::string> summary() const;
};
Log& log();

// Makes calls of one conversion fail with `status` after `skip` calls that
// succeed; status 0 lets every call through.
struct Injection {
    int status = 0;
    int skip = 0;
    int calls = 0;
    // Counts a call; true when this one must fail.
    bool fails();
};

struct Conversions {
    Injection utf8_to_wcs;
    Injection utf8_to_wcs_malloced;
    Injection wcs_to_utf8_malloced;
};
Conversions& conversions();

// Fake modules served by OSI_DLL_Open / OSI_DLL_Sym by path.
using SymbolTable = std::map<std::string, void*>;

struct Module {
    long long handle;
    SymbolTable symbols;
};

struct Modules {
    std::map<WideString, Module> by_path;
    std::vector<WideString> opened;      // every path asked for, loadable or not
    std::vector<long long> closed;       // every module closed, in order
    std::vector<std::string> looked_up;  // every entry-point name asked for

    // Registers a loadable path (again: new symbols, same handle); yields
    // the handle that OSI_DLL_Open gives.
    long long add(const WideString& path, SymbolTable symbols);
    // The handle for a registered path, -1 for any other.
    long long handle_of(const WideString& path) const;
    const SymbolTable* symbols_of(long long handle) const;
};
Modules& modules();

// Clears the log, the injections and the modules.
void reset();

// Held by every double while it reads or records shared state, so that
// handles may be used from several threads at once. Tests read what was
// recorded after their threads have ended; programmed answers are set up
// before the threads start.
std::mutex& state_lock();

WideString u16(const std::string& ascii);

}  // namespace fake

#endif  // ORZU_TESTS_FAKE_UTILS_H
