// The tools' two questions about the catalogue, which need no set-up:
// which folder a processor resolves to, and what a load of a folder would
// leave out. The picker and every plug-in answer them alike, so that a tool
// can ask the picker, which it finds by its documented name, even for a
// processor that no plug-in serves. A folder's check covers its metrics.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <filesystem>

#include "catalogue/evdb_catalogue.h"
#include "evdb_message.h"
#include "file_path.h"
#include "mapfile.h"
#include "metrics/metric_check.h"
#include "orzu_evdb.h"
#include "reader/regular_file.h"

using namespace orzu::evdb;

namespace {

// A report for the caller, who frees it: false when it cannot be allocated.
bool handed_over(const std::string& text, char** report) {
    *report = static_cast<char*>(std::malloc(text.size() + 1));
    if (*report == nullptr) {
        return false;
    }
    std::memcpy(*report, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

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
        std::error_code ec;
        if (std::filesystem::is_directory(orzu::native_path(folder), ec)) {
            text += orzu::metric::check_metrics(folder, c.get());
        }
        *events = c != nullptr ? static_cast<unsigned int>(c->size()) : 0;
        return handed_over(text, report) ? (c != nullptr ? STATUS_OK : EVDB_STATUS_NO_CATALOGUE) : STATUS_NO_MEMORY;
    });
}

EVDB_EXPORT int DLL_Check_Map(const char* root, char** report, unsigned int* rows) {
    if (root == nullptr || report == nullptr || rows == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    *report = nullptr;
    *rows = 0;
    return guarded("DLL_Check_Map", [&] {
        const std::string path = orzu::join_path(root, "mapfile.csv");
        std::string text;
        std::string problem;
        std::string lines;
        int status = STATUS_OK;
        if (!read_regular_file(path, kSmallFileLimit, text, problem)) {
            lines = orzu::evdb_message(path, problem);
            status = EVDB_STATUS_NO_CATALOGUE;
        } else {
            const orzu::MapFile map = orzu::MapFile::parse(text, lines);
            *rows = static_cast<unsigned int>(map.rows().size());
            // A row whose folder is not there names a processor that no
            // catalogue call could serve.
            for (const orzu::MapRow& row : map.rows()) {
                std::error_code ec;
                if (!std::filesystem::is_directory(orzu::native_path(orzu::join_path(root, row.folder)), ec)) {
                    lines += orzu::evdb_message("mapfile.csv line " + std::to_string(row.line),
                                                "no folder " + row.folder + " for " + row.pattern);
                }
            }
        }
        return handed_over(lines, report) ? status : STATUS_NO_MEMORY;
    });
}
