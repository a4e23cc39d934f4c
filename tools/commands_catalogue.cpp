// The commands about processors and their event folders: version,
// cpu-types and processor, and how --cpu names a processor.
#include "commands.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_path.h"

#include "commands_shared.h"
#include "processors.h"
#include "text.h"

namespace orzu::tool {
namespace {

// The map that decided says why it gives no folder; without one, the type table did.
std::string no_folder_message(const ORZU_PROCESSOR_INFO& info) {
    if (info.rule[0] != '\0') {
        return std::string("no event folder for ") + info.cpuid + ": " + info.rule;
    }
    return std::string("no event folder for ") + info.cpuid + " (" + hex(info.signature) +
           "): neither the map of the event files nor the processor type table names one";
}

std::string folder_name(const char* folder) {
    return folder[0] == '\0' ? std::string{} : std::filesystem::u8path(folder).filename().u8string();
}

std::string read_text(const std::string& path) {
    std::ifstream in(orzu::native_path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The mapfile.csv that the picker reads: the catalogue's, else the one
// beside the installed folder of this machine's processor (or of any
// processor the installed files have).
std::string mapfile_of(const std::string& catalogue) {
    if (!catalogue.empty()) {
        return orzu::join_path(catalogue, "mapfile.csv");
    }
    for (const uint32_t cpu : {0u, 0x50654u}) {
        ORZU_PROCESSOR_INFO info{};
        if (!describe_processor(cpu, "", info) && info.folder[0] != '\0') {
            return orzu::join_path(std::filesystem::u8path(info.folder).parent_path().u8string(), "mapfile.csv");
        }
    }
    return {};
}

}  // namespace

std::vector<FolderSignature> folder_signatures(const std::string& catalogue) {
    const std::vector<MapRow> rows = read_mapfile(read_text(mapfile_of(catalogue)));
    std::vector<FolderSignature> out;
    for (size_t row = 0; row < rows.size(); ++row) {
        const bool listed =
            std::any_of(out.begin(), out.end(), [&](const FolderSignature& f) { return f.folder == rows[row].folder; });
        if (listed) {
            continue;
        }
        // The picker has the last word on which folder a signature selects.
        for (const std::string& cpuid : cpuids_of_row(rows, row, 4)) {
            uint32_t signature = 0;
            ORZU_PROCESSOR_INFO info{};
            if (signature_of_cpuid(cpuid, signature) && !describe_processor(signature, catalogue, info) &&
                folder_name(info.folder) == rows[row].folder) {
                out.push_back(FolderSignature{rows[row].folder, signature, info.cpuid});
                break;
            }
        }
    }
    return out;
}

CpuChoice choose_cpu(const std::string& text, const std::string& catalogue) {
    CpuChoice choice;
    bool bare = false;
    if (text.empty() || same_folded(text, "host")) {
        return choice;
    }
    if (read_signature(text, choice.signature, bare)) {
        if (bare) {
            choice.note = "--cpu " + text + " is read as " + hex(choice.signature) +
                          ": digits alone are hexadecimal, as signatures are written";
        }
        return choice;
    }
    if (text.find('-') != std::string::npos) {
        // The string goes to the library as it is: it names the vendor,
        // which the signature alone does not.
        if (signature_of_cpuid(text, choice.signature)) {
            choice.cpuid = text;
        } else {
            choice.error = "not a cpuid string: " + text + " (e.g. GenuineIntel-6-55-4)";
        }
        return choice;
    }
    const std::vector<FolderSignature> folders = folder_signatures(catalogue);
    std::vector<std::string> names;
    for (const FolderSignature& f : folders) {
        if (same_folded(f.folder, text)) {
            choice.signature = f.signature;
            return choice;
        }
        names.push_back(f.folder);
    }
    // A short name ("zen4") is near the folder whose name holds it ("amdzen4").
    std::string near = nearest(text, names);
    for (size_t i = 0; near.empty() && i < names.size(); ++i) {
        if (text.size() >= 3 && contains_folded(names[i], text)) {
            near = names[i];
        }
    }
    choice.error = "not a signature, cpuid string or event folder: " + text +
                   (near.empty() ? "" : " (did you mean " + near + "?)") + "; e.g. " + kExampleCpu +
                   ", GenuineIntel-6-55-4, skylakex or host (the folders: orzu cpu-types)";
    return choice;
}

VersionResult Commands::version() {
    VersionResult out;
    if (auto f = library_version(out.major, out.minor)) {
        out.stop(failure_error(*f, describe(*f)));
    }
    return out;
}

ProcessorResult Commands::processor(uint32_t cpu) {
    ProcessorResult out;
    if (auto f = describe_processor(cpu, settings_.catalogue, out.info, settings_.cpuid)) {
        out.stop(failure_error(*f, with_advice(*f, plugin_advice(f->status, cpu))));
        return out;
    }
    if (out.info.folder[0] == '\0') {
        out.missing = ErrorInfo{"", std::nullopt, std::nullopt, no_folder_message(out.info), ""};
        out.fail(out.missing->message);
    }
    return out;
}

CpuTypesResult Commands::cpu_types(bool all) {
    CpuTypesResult out;
    if (!start(false, out)) {
        return out;
    }
    for (unsigned int type = 0; type < kCpuTypes; ++type) {
        CpuTypeEntry entry{type, "", 0};
        if (auto f = library_.event_object_name(type, entry.event_object_name)) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        if (auto f = library_.groups(type, entry.groups)) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        if (all || entry.event_object_name != "Unknown" || entry.groups != 1) {
            out.types.push_back(std::move(entry));
        }
    }
    out.folders = folder_signatures(settings_.catalogue);
    return out;
}

}  // namespace orzu::tool
