// Which event folder a processor is served from and with which register
// layouts: the vendor matched against the rows of the catalogue roots'
// maps (mapfile.csv, read once per root), the processor type table where
// no map decides, and the layouts of the kernel and of the folder laid over
// the table's generation. The catalogue cache (evdb_catalogue.cpp) asks it
// under its lock.
#ifndef ORZU_PLATFORM_PROCESSOR_MAP_H
#define ORZU_PLATFORM_PROCESSOR_MAP_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "mapfile.h"
#include "model/formats.h"
#include "model/layouts.h"

namespace orzu::evdb {

// Past this many roots of event folders, another one is refused with a
// message.
constexpr size_t kMaxRoots = 128;

// A processor as a catalogue call knows it: its signature, and its vendor
// where that is known ("" for a signature alone, which the map's rows
// decide).
struct Processor {
    uint32_t signature;
    std::string vendor;
};

// How messages name a processor.
std::string processor_text(const Processor& p);

// The vendor of a signature that no option spelt: the host's for the
// host's own signature, else none, for the map's rows to decide.
std::string vendor_of_signature(uint32_t signature);

// What an argument string's options make a catalogue call about: the
// processor ("cpu=", else the set-up's choice, else the host), the root of
// event folders ("catalogue=", resolved so that its map is read once however
// it is spelt; else the installed root) and the kernel's PMU devices
// ("sysfs=").
struct Target {
    Processor processor;
    std::string root;
    std::string sysfs;  // "sysfs=": PMU devices whose layouts the processor takes
};

class ProcessorMaps {
public:
    void set_default_root(std::string root) { default_root_ = std::move(root); }
    const std::string& default_root() const { return default_root_; }

    // The event folder for a processor under a root: the root's own map,
    // else the default root's, else the processor type table. `why`
    // receives the rule that gave it, or why the map that decided gave
    // none; `vendor` the vendor that the map matched.
    std::string folder_name(const std::string& root, const Processor& p, std::string& errors,
                            std::string* why = nullptr, std::string* vendor = nullptr);

    // The register formats of a processor in the table: the generation of
    // the folder that the installed files give it (the installed map, else
    // the type table), whatever folder its events are read from, so that a
    // vendor's new drop under another name is encoded as the processor is.
    // `amd_out` receives whether the processor is AMD's.
    const Generation& processor_generation(const Processor& p, std::string& errors, bool* amd_out = nullptr);

    // The processor's generation with the layouts read for it: the
    // kernel's (the named sysfs tree, else the host's own for the host's
    // processor), then its folder's own, which are authoritative for the
    // PMUs they name. A processor that neither these nor the table cover
    // is reported once, when `report` asks.
    const Generation& served_generation(const Target& target, const std::string& folder, std::string& errors,
                                        bool report = true);

private:
    // A root's processor map, read once; null when the root has none, or
    // when kMaxRoots roots are known already.
    const MapFile* map_of(const std::string& root, std::string& errors);

    std::string default_root_;
    std::string host_sysfs_ = default_sysfs_devices();                // the host kernel's PMU devices
    std::unordered_map<std::string, std::unique_ptr<MapFile>> maps_;  // by root; null when it has none
    std::unordered_set<uint32_t> without_generation_;                 // processors reported as such
    bool roots_full_reported_ = false;
};

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_PROCESSOR_MAP_H
