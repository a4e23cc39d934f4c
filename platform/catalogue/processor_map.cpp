/*
 * Finds a processor's event folder and its register layouts from the roots' maps and the processor
 * type table. Folder lookup and generation lookup both reach the maps through one cache by root,
 * while the serving step starts from the generation and lays kernel and folder layouts over it.
 * Problems are appended to the caller's `errors` string, and some are remembered so that they are
 * told once. Nothing here locks, so calls on one object must be serialised by the caller. The
 * default root has to be set before its map is first asked for, since the cached result is not
 * revisited.
 */
#include "catalogue/processor_map.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "catalogue/installed_map.h"
#include "cpu_type_table.h"
#include "evdb_message.h"
#include "file_path.h"
#include "host_cpu.h"
#include "reader/regular_file.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

// Processors reported as without a generation, at most.
constexpr size_t kMaxReported = 4096;

// The type table may hold the text "Unknown" in place of a name; it counts as no name, like null
// or empty text.
bool named(const char* text) { return text != nullptr && *text != '\0' && std::strcmp(text, "Unknown") != 0; }

}  // namespace

std::string processor_text(const Processor& p) {
    return p.vendor.empty() ? "signature " + signature_text(p.signature) : cpuid_text(p.vendor, p.signature, true);
}

std::string vendor_of_signature(uint32_t signature) {
    return signature == host_signature() ? host_vendor() : std::string{};
}

const MapFile* ProcessorMaps::map_of(const std::string& root, std::string& errors) {
    auto found = maps_.find(root);
    if (found != maps_.end()) {
        return found->second.get();
    }
    // Only new roots are refused; known ones were answered above. With 128 known, the next new
    // root adds the message and later ones get null silently, as a refused root is not stored.
    if (maps_.size() >= kMaxRoots) {
        if (!roots_full_reported_) {
            roots_full_reported_ = true;
            errors += evdb_message(std::to_string(kMaxRoots) + " catalogue roots are known already; " + root +
                                   " and later ones are not read");
        }
        return nullptr;
    }
    // A root without a map is no problem (the default root's map or the
    // type table decides); one whose map cannot be read is reported.
    const std::string path = join_path(root, "mapfile.csv");
    std::unique_ptr<MapFile> map;
    std::error_code ec;
    std::optional<MapFile> built = root == default_root_ ? installed_map(path) : std::nullopt;
    if (built) {
        map = std::make_unique<MapFile>(std::move(*built));
    } else if (fs::exists(native_path(path), ec)) {
        std::string text;
        std::string problem;
        if (read_regular_file(path, kSmallFileLimit, text, problem)) {
            map = std::make_unique<MapFile>(MapFile::parse(text, errors));
        } else {
            errors += evdb_message(path, problem);
        }
    }
    // Null is stored too, so a missing or unreadable map is neither looked for nor reported again.
    // The returned pointer survives a rehash, because the map entry owns the MapFile through a
    // unique_ptr.
    return maps_.emplace(root, std::move(map)).first->second.get();
}

// The first map that exists decides, even when no row matches: the result is then empty, and
// neither the default root's map nor the type table is tried. When the type table is reached,
// `vendor` is left as the caller set it.
std::string ProcessorMaps::folder_name(const std::string& root, const Processor& p, std::string& errors,
                                       std::string* why, std::string* vendor) {
    // The cast gives both list elements the same pointer type, which the braced list needs. If
    // `root` is the default root and has no map, the second turn just finds the cached null.
    for (const std::string* map_root : {&root, static_cast<const std::string*>(&default_root_)}) {
        if (map_root->empty()) {
            continue;
        }
        if (const MapFile* map = map_of(*map_root, errors)) {
            const MapMatch found = map->match(p.signature, p.vendor);
            const std::string map_path = join_path(*map_root, "mapfile.csv");
            if (why != nullptr) {
                *why = found.row != nullptr
                           ? map_path + " line " + std::to_string(found.row->line) + ": " + found.row->pattern
                           : map_path + ": " + found.problem;
            }
            if (vendor != nullptr) {
                *vendor = found.vendor;
            }
            if (found.ambiguous) {
                errors += evdb_message(map_path, found.problem);
            }
            return found.row != nullptr ? found.row->folder : std::string{};
        }
    }
    const CpuTypeRow* row = cpu_type_by_signature(p.signature);
    if (row == nullptr || !named(row->event_object_name)) {
        return {};
    }
    if (why != nullptr) {
        *why = "processor type table row " + std::to_string(row->type_number);
    }
    return row->event_object_name;
}

const Generation& ProcessorMaps::processor_generation(const Processor& p, std::string& errors, bool* amd_out) {
    std::string installed;
    std::string vendor = p.vendor;
    if (!default_root_.empty()) {
        if (const MapFile* map = map_of(default_root_, errors)) {
            const MapMatch found = map->match(p.signature, p.vendor);
            if (found.row != nullptr) {
                installed = found.row->folder;
                vendor = found.vendor;
            }
        }
    }
    // Looked up even when the map gave a folder, because the vendor test below may need the row's
    // display name.
    const CpuTypeRow* row = cpu_type_by_signature(p.signature);
    // Unlike the folder lookup, a map without a matching row still falls through to the type table
    // here.
    if (installed.empty()) {
        installed = row != nullptr && named(row->event_object_name) ? row->event_object_name : "";
    }
    // A vendor that neither the caller nor a map row gave is the type
    // table's, whose display names begin with it.
    const bool amd =
        vendor.empty() ? row != nullptr && std::strncmp(row->display_name, "AMD ", 4) == 0 : vendor == "AuthenticAMD";
    if (amd_out != nullptr) {
        *amd_out = amd;
    }
    return generation_of_processor(installed, amd);
}

const Generation& ProcessorMaps::served_generation(const Target& target, const std::string& folder, std::string& errors,
                                                   bool report) {
    const Processor& p = target.processor;
    bool amd = false;
    const Generation* g = &processor_generation(p, errors, &amd);
    // A caller's vendor that differs from the host's rules the host out even when the signatures
    // are equal, so this kernel's layouts are not applied to it.
    const bool host = p.signature == host_signature() && (p.vendor.empty() || p.vendor == host_vendor());
    // For a processor other than the host and without "sysfs=", this binds to the empty string,
    // which skips the kernel step.
    const std::string& sysfs = !target.sysfs.empty() ? target.sysfs : host ? host_sysfs_ : target.sysfs;
    if (!sysfs.empty()) {
        g = &with_sysfs_layouts(*g, sysfs, errors);
    }
    if (!folder.empty()) {
        g = &with_folder_layouts(*g, folder, errors);
    }
    // Tested after both layout steps, since either may have supplied formats. The order of the
    // conditions matters: a call without `report` does not mark the signature, and a full set
    // stops growing, which also ends the messages.
    if (report && is_generic(*g) && without_generation_.size() < kMaxReported &&
        without_generation_.insert(p.signature).second) {
        errors += evdb_message("processor " + processor_text(p),
                               std::string("no register formats are known for its generation; its events get only the "
                                           "fields that every ") +
                                   (amd ? "AMD" : "Intel") + " generation programs");
    }
    return *g;
}

}  // namespace orzu::evdb
