// The JSON parser's module loaded on the first parse, from the folder of
// the module that asks (the picker's and the plug-ins' folder), never
// through a search path; it stays loaded while the process lives.
#include <stdexcept>
#include <string>

#include "catalogue/own_module.h"
#include "file_path.h"
#include "reader/json_module.h"
#include "run_once.h"

namespace orzu::evdb {
namespace {

using Module = void*;

#if defined(_WIN32)
Module load(const std::string& path) {
    // With the full path given, this flag makes Windows look for the DLL's own dependencies from
    // the DLL's folder instead of the program's.
    return LoadLibraryExW(native_path(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}
void* symbol(Module module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
std::string load_error() { return "error " + std::to_string(GetLastError()); }
#else
// RTLD_NOW binds every symbol at load, so a module with an unresolved one fails here with a
// message and not in the middle of a parse. RTLD_LOCAL keeps its symbols out of the lookup of
// libraries loaded later.
Module load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbol(Module module, const char* name) { return dlsym(module, name); }
std::string load_error() {
    // dlerror returns null when no error is pending, and a std::string must not be built from
    // null.
    const char* why = dlerror();
    return why != nullptr ? why : "unknown error";
}
#endif

}  // namespace

const EVDB_JSON_API& json_api() {
    static RunOnce loaded;
    static EVDB_JSON_API api{};
    loaded.run([] {
        // The function's own address tells which module this code was linked into, which need not
        // be the program.
        const std::string folder = folder_of(module_path_of(reinterpret_cast<const void*>(&json_api)));
        if (folder.empty()) {
            throw std::runtime_error("cannot tell the folder of the JSON reader " ORZU_JSON_MODULE);
        }
        const std::string path = join_path(folder, ORZU_JSON_MODULE);
        const Module module = load(path);
        if (module == nullptr) {
            throw std::runtime_error("cannot load the JSON reader " + path + ": " + load_error());
        }
        // Filled apart from `api`, which is assigned only once each entry point has resolved: a
        // throw on the way leaves no half-filled table behind.
        EVDB_JSON_API found{};
#define EVDB_JSON_RESOLVE(type, member, name)                                           \
    if ((found.member = reinterpret_cast<type>(symbol(module, name))) == nullptr) {     \
        throw std::runtime_error(path + " lacks the entry point " + std::string(name)); \
    }
        EVDB_JSON_ENTRY_POINTS(EVDB_JSON_RESOLVE)
#undef EVDB_JSON_RESOLVE
        api = found;
    });
    return api;
}

}  // namespace orzu::evdb
