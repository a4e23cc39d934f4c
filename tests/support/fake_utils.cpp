#include "fake_utils.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "sampling_utils.h"

namespace fake {

Log& log() {
    static Log instance;
    return instance;
}

std::vector<std::string> Log::traces() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines) {
        if (line.mask == kTraceMask) out.push_back(line.text);
    }
    return out;
}

std::vector<std::string> Log::failures() const {
    std::vector<std::string> out;
    for (const LogLine& line : lines) {
        if (line.mask == kFailureMask) out.push_back(line.text);
    }
    return out;
}

std::vector<int> Log::failure_statuses() const {
    std::vector<int> out;
    for (const std::string& text : failures()) {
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
            out.push_back("FAIL " + line.text.substr(at + 7, line.text.size() - at - 8));
        } else {
            out.push_back(line.text);
        }
    }
    return out;
}

bool Injection::fails() {
    ++calls;
    if (status == 0) return false;
    if (skip > 0) {
        --skip;
        return false;
    }
    return true;
}

Conversions& conversions() {
    static Conversions instance;
    return instance;
}

Modules& modules() {
    static Modules instance;
    return instance;
}

long long Modules::add(const std::u16string& path, SymbolTable symbols) {
    auto it = by_path.find(path);
    if (it == by_path.end()) {
        const long long handle = 0x1000 + static_cast<long long>(by_path.size());
        it = by_path.emplace(path, Module{handle, {}}).first;
    }
    it->second.symbols = std::move(symbols);
    return it->second.handle;
}

long long Modules::handle_of(const std::u16string& path) const {
    auto it = by_path.find(path);
    return it == by_path.end() ? -1 : it->second.handle;
}

const SymbolTable* Modules::symbols_of(long long handle) const {
    for (const auto& entry : by_path) {
        if (entry.second.handle == handle) return &entry.second.symbols;
    }
    return nullptr;
}

void reset() {
    log() = Log{};
    conversions() = Conversions{};
    modules() = Modules{};
}

std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

namespace {

// The real utilities library's definition of an entry point that this
// executable overrides.
template <typename Fn>
Fn real(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace fake

extern "C" {

void LOGIT_A(unsigned int mask, const char* format, ...) {
    // The library's "%I64u" is the 64-bit unsigned conversion.
    std::string translated(format);
    for (size_t at = translated.find("%I64"); at != std::string::npos; at = translated.find("%I64", at)) {
        translated.replace(at, 4, "%ll");
    }
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, translated.c_str(), args);
    va_end(args);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::vsnprintf(&text[0], text.size() + 1, translated.c_str(), again);
    va_end(again);
    fake::log().lines.push_back({mask, text});
}

long long OSI_DLL_Open(const ORZU_WCHAR* path, int) {
    std::u16string name(path == nullptr ? u"" : path);
    fake::modules().opened.push_back(name);
    return fake::modules().handle_of(name);
}

void* OSI_DLL_Sym(long long module, const char* name) {
    fake::modules().looked_up.push_back(name);
    const fake::SymbolTable* table = fake::modules().symbols_of(module);
    if (table == nullptr) return nullptr;
    auto it = table->find(name);
    return it == table->end() ? nullptr : it->second;
}

void OSI_DLL_Close(long long module) { fake::modules().closed.push_back(module); }

int utf8_to_wcs(const char* in, ORZU_WCHAR* out, unsigned int* capacity) {
    if (fake::conversions().utf8_to_wcs.fails()) return fake::conversions().utf8_to_wcs.status;
    static const auto convert = fake::real<int (*)(const char*, ORZU_WCHAR*, unsigned int*)>("utf8_to_wcs");
    return convert(in, out, capacity);
}

int utf8_to_wcs_malloced(const char* in, ORZU_WCHAR** out) {
    if (fake::conversions().utf8_to_wcs_malloced.fails()) return fake::conversions().utf8_to_wcs_malloced.status;
    static const auto convert = fake::real<int (*)(const char*, ORZU_WCHAR**)>("utf8_to_wcs_malloced");
    return convert(in, out);
}

int wcs_to_utf8_malloced(const ORZU_WCHAR* in, char** out) {
    if (fake::conversions().wcs_to_utf8_malloced.fails()) return fake::conversions().wcs_to_utf8_malloced.status;
    static const auto convert = fake::real<int (*)(const ORZU_WCHAR*, char**)>("wcs_to_utf8_malloced");
    return convert(in, out);
}

}  // extern "C"
