// The tools' two questions about the catalogue, which need no set-up:
// which folder a processor resolves to, and what a load of a folder would
// leave out. The picker and every plug-in answer them alike, so that a tool
// can ask the picker, which it finds by its documented name, even for a
// processor that no plug-in serves.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "evdb_catalogue.h"
#include "orzu_evdb.h"

using namespace orzu::evdb;

EVDB_EXPORT int DLL_Describe_Processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO* out) {
    if (out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return guarded("DLL_Describe_Processor", [&] {
        describe_processor(arg, signature, *out);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Check_Folder(const char* folder, char** report, unsigned int* events) {
    if (folder == nullptr || report == nullptr || events == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *report = nullptr;
    *events = 0;
    return guarded("DLL_Check_Folder", [&] {
        std::string text;
        const std::unique_ptr<Catalogue> c = check_folder(folder, text);
        text += c != nullptr ? c->notes() : std::string{};
        *events = c != nullptr ? static_cast<unsigned int>(c->size()) : 0;
        *report = static_cast<char*>(std::malloc(text.size() + 1));
        if (*report == nullptr) {
            return STATUS_NO_MEMORY;
        }
        std::memcpy(*report, text.c_str(), text.size() + 1);
        return c != nullptr ? STATUS_OK : EVDB_STATUS_NO_CATALOGUE;
    });
}
