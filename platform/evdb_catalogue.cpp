#include "evdb_catalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "cpu_type_table.h"
#include "host_cpu.h"
#include "image.h"
#include "mapfile.h"
#include "options.h"
#include "own_module.h"
#include "sampling_utils.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

// The cache's bounds. Catalogues are kept for the life of the process, as
// the plug-ins hand out texts that point into them; past kMaxCatalogues
// folders, another folder is refused with a message. Past kMaxUses
// argument strings, a new one is resolved on every call instead of kept.
constexpr size_t kMaxCatalogues = 128;
constexpr size_t kMaxUses = 4096;

// Paths are UTF-8 strings here; the file system sees them as such (on
// Windows as wide paths), never in a narrow code page.
fs::path native(const std::string& utf8) { return fs::u8path(utf8); }

// The folder of this library, resolved, with no final separator.
std::string own_folder() {
    const std::string path = module_path_of(reinterpret_cast<const void*>(&own_folder));
    if (path.empty()) {
        return {};
    }
    std::error_code ec;
    const fs::path resolved = fs::canonical(native(path), ec);
    return ec ? std::string{} : resolved.parent_path().u8string();
}

// A path resolved where it exists, else as given: one folder spelt many
// ways is one key.
std::string resolved(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(native(path), ec);
    return ec ? path : canonical.u8string();
}

bool has_mapfile(const std::string& root) {
    std::error_code ec;
    return !root.empty() && fs::is_regular_file(native(root + "/mapfile.csv"), ec);
}

// The installed catalogue: beside the libraries' folder where an installed
// tree keeps it, else under this folder, where the build tree keeps it.
// Never the current folder, never an environment variable.
std::string find_default_root() {
    const std::string own = own_folder();
    if (own.empty()) {
        return {};
    }
    for (const char* relative : {ORZU_EVENTS_FROM_PLUGINS, ORZU_EVENTS_SUBDIR}) {
        const std::string candidate = own + "/" + relative;
        if (has_mapfile(candidate)) {
            return resolved(candidate);
        }
    }
    return {};
}

// A small file's bytes through stdio: the first stream of the C++ library
// in a process costs more than the read (its locale). A file that opens
// but cannot be read (a folder) gives what was read, as a stream would.
bool read_file(const std::string& path, std::string& text) {
#if defined(_WIN32)
    std::FILE* f = _wfopen(native(path).c_str(), L"rb");
#else
    std::FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (f == nullptr) {
        return false;
    }
    text.clear();
    char buffer[8192];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        text.append(buffer, n);
    }
    std::fclose(f);
    return true;
}

bool named(const char* text) { return text != nullptr && *text != '\0' && std::strcmp(text, "Unknown") != 0; }

// An argument string with the processor it was resolved for: without
// "cpu=", the same string serves another processor after the picker's next
// choice.
using ArgumentText = std::basic_string<ORZU_WCHAR>;

struct UseKey {
    ArgumentText text;  // the argument, led by 1; or 0 for a null argument
    uint32_t picked;
    bool operator==(const UseKey& other) const { return picked == other.picked && text == other.text; }
};

struct UseKeyHash {
    size_t operator()(const UseKey& key) const {
        return std::hash<ArgumentText>()(key.text) ^ (size_t{key.picked} * 0x9E3779B97F4A7C15u);
    }
};

struct Use {
    UseKey key;
    const Loaded* loaded;
};

struct State {
    std::mutex mutex;
    std::string default_root;
    std::unordered_map<std::string, std::string> mapfiles;  // root -> text, "" when none
    std::unordered_map<std::string, std::unique_ptr<MapFile>> maps;
    std::unordered_map<std::string, std::unique_ptr<Loaded>> loaded;  // by resolved folder
    std::unordered_map<UseKey, std::unique_ptr<Use>, UseKeyHash> uses;
    std::unordered_set<std::string> reported;  // argument strings whose unknown keys were reported
    std::atomic<const Use*> last{nullptr};
    std::atomic<uint32_t> picked{0};  // the picker's last choice; 0: none yet
    Loaded nothing;
};

State& state() {
    static State* s = [] {
        auto* made = new State;
        made->default_root = find_default_root();
        return made;
    }();
    return *s;
}

// The argument string in UTF-8; one that is not valid UTF-16 is reported
// and read as no options.
std::string argument_text(const ORZU_WCHAR* wide) {
    char* utf8 = nullptr;
    if (wcs_to_utf8_malloced(wide, &utf8) != 0) {
        std::fputs("evdb: the plug-in argument is not valid UTF-16; it is ignored\n", stderr);
        return {};
    }
    std::string text(utf8);
    std::free(utf8);
    return text;
}

const MapFile* map_of(State& s, const std::string& root, std::string& errors) {
    auto found = s.maps.find(root);
    if (found != s.maps.end()) {
        return found->second.get();
    }
    std::string text;
    std::unique_ptr<MapFile> map;
    if (read_file(root + "/mapfile.csv", text)) {
        map = std::make_unique<MapFile>(MapFile::parse(text, errors));
    }
    return s.maps.emplace(root, std::move(map)).first->second.get();
}

// The event folder for a processor under a root: the root's own map, else
// the default root's, else the processor type table. `why` receives the
// rule that gave it.
std::string folder_name(State& s, const std::string& root, uint32_t signature, std::string& errors,
                        std::string* why = nullptr) {
    for (const std::string* map_root : {&root, static_cast<const std::string*>(&s.default_root)}) {
        if (map_root->empty()) {
            continue;
        }
        if (const MapFile* map = map_of(s, *map_root, errors)) {
            const MapRow* row = map->match(signature);
            if (row != nullptr && why != nullptr) {
                *why = *map_root + "/mapfile.csv line " + std::to_string(row->line) + ": " + row->pattern;
            }
            return row != nullptr ? row->folder : std::string{};
        }
    }
    const CpuTypeRow* row = cpu_type_by_signature(signature);
    if (row == nullptr || !named(row->event_object_name)) {
        return {};
    }
    if (why != nullptr) {
        *why = "processor type table row " + std::to_string(row->type_number);
    }
    return row->event_object_name;
}

const Loaded& load_folder(State& s, const std::string& folder, std::string& errors) {
    const std::string key = resolved(folder);
    auto found = s.loaded.find(key);
    if (found != s.loaded.end()) {
        return *found->second;
    }
    if (s.loaded.size() >= kMaxCatalogues) {
        errors +=
            "evdb: " + std::to_string(kMaxCatalogues) + " event folders are loaded already; " + key + " is not read\n";
        return s.nothing;
    }
    auto l = std::make_unique<Loaded>();
    l->folder = key;
    l->catalogue = load_catalogue(key, errors);  // the folder's image when it is current
    return *s.loaded.emplace(key, std::move(l)).first->second;
}

void flush(const std::string& errors) {
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
        std::fflush(stderr);
    }
}

// What an argument string's options make a catalogue call about: the
// processor ("cpu=", else the picker's choice, else the host) and the root
// of event folders ("catalogue=", resolved so that its map is read once
// however it is spelt; else the installed root).
struct Target {
    uint32_t signature;
    std::string root;
};

Target target_of(const State& s, const Options& options, uint32_t picked) {
    return {options.cpu != 0 ? options.cpu
            : picked != 0    ? picked
                             : host_signature(),
            options.catalogue_dir.empty() ? s.default_root : resolved(options.catalogue_dir)};
}

const Loaded& resolve(State& s, const std::string& argument, uint32_t picked) {
    const Options options = parse_options(argument);
    std::string errors;
    const bool first_time =
        s.reported.size() < kMaxUses ? s.reported.insert(argument).second : s.reported.count(argument) == 0;
    if (!options.unknown.empty() && first_time) {
        for (const auto& item : options.unknown) {
            errors += "evdb: unknown option \"" + item + "\" ignored\n";
        }
    }
    const Target target = target_of(s, options, picked);
    const std::string name =
        target.root.empty() ? std::string{} : folder_name(s, target.root, target.signature, errors);
    const Loaded* l = &s.nothing;
    if (!name.empty()) {
        l = &load_folder(s, target.root + "/" + name, errors);
    }
    flush(errors);
    return *l;
}

const Loaded& loaded_locked(State& s, const ORZU_WCHAR* arg, uint32_t picked) {
    UseKey key{arg == nullptr ? ArgumentText(1, '0') : ArgumentText(1, '1') + arg, picked};
    auto found = s.uses.find(key);
    if (found == s.uses.end()) {
        const Loaded& l = resolve(s, arg == nullptr ? std::string{} : argument_text(arg), picked);
        if (s.uses.size() >= kMaxUses) {
            return l;
        }
        auto use = std::make_unique<Use>(Use{key, &l});
        found = s.uses.emplace(std::move(key), std::move(use)).first;
    }
    s.last.store(found->second.get(), std::memory_order_release);
    return *found->second->loaded;
}

bool matches(const Use& use, const ORZU_WCHAR* arg, uint32_t picked) {
    if (use.key.picked != picked) {
        return false;
    }
    const ArgumentText& text = use.key.text;
    if (arg == nullptr) {
        return text.size() == 1 && text[0] == '0';
    }
    if (text[0] != '1') {
        return false;
    }
    size_t i = 1;
    for (; i < text.size(); ++i) {
        if (arg[i - 1] != text[i]) {
            return false;
        }
    }
    return arg[i - 1] == 0;
}

}  // namespace

// Repeated calls with one argument string cost a comparison: the last use
// is compared first, without the lock.
const Loaded& loaded_for(const ORZU_WCHAR* arg) {
    State& s = state();
    const uint32_t picked = s.picked.load(std::memory_order_acquire);
    const Use* last = s.last.load(std::memory_order_acquire);
    if (last != nullptr && matches(*last, arg, picked)) {
        return *last->loaded;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    return loaded_locked(s, arg, picked);
}

const Loaded& set_picked(uint32_t signature) {
    State& s = state();
    const uint32_t chosen = signature != 0 ? signature : host_signature();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.picked.store(chosen, std::memory_order_release);
    return loaded_locked(s, nullptr, chosen);
}

const Loaded& picked_loaded() {
    State& s = state();
    const uint32_t picked = s.picked.load(std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(s.mutex);
    return loaded_locked(s, nullptr, picked != 0 ? picked : host_signature());
}

namespace {

void copy_text(const std::string& text, char* out, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

void describe_processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out) {
    State& s = state();
    std::memset(&out, 0, sizeof out);
    const Options options = parse_options(arg == nullptr ? std::string{} : argument_text(arg));
    std::lock_guard<std::mutex> lock(s.mutex);
    Target target = target_of(s, options, s.picked.load(std::memory_order_acquire));
    if (signature != 0) {
        target.signature = signature;
    }
    signature = target.signature;
    out.signature = signature;
    const CpuTypeRow* row = cpu_type_by_signature(signature);
    out.cpu_type = row != nullptr ? static_cast<uint32_t>(row->type_number) : 0;
    copy_text(row != nullptr ? row->event_object_name : "Unknown", out.event_object_name, sizeof out.event_object_name);
    copy_text(cpuid_text(signature, true), out.cpuid, sizeof out.cpuid);
    const std::string& root = target.root;
    std::string errors;
    std::string why;
    const std::string name = root.empty() ? std::string{} : folder_name(s, root, signature, errors, &why);
    if (!name.empty()) {
        std::error_code ec;
        const fs::path resolved = fs::weakly_canonical(native(root + "/" + name), ec);
        copy_text(ec ? root + "/" + name : resolved.u8string(), out.folder, sizeof out.folder);
        copy_text(why, out.rule, sizeof out.rule);
    }
}

std::unique_ptr<Catalogue> check_folder(const std::string& folder, std::string& report) {
    return load_json(folder, report);
}

}  // namespace orzu::evdb
