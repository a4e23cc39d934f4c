#include "state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "cpu_type_table.h"
#include "host_cpu.h"
#include "sampling_utils.h"

namespace orzu::evdb {
namespace {

constexpr const char* kCycleEvents[] = {
    "CPU_CLK_UNHALTED.THREAD", "CPU_CLK_UNHALTED.CORE", "CPU_CLK_UNHALTED.THREAD_P",
    "UNHALTED_CORE_CYCLES",    "ls_not_halted_cyc",     "CYCLES_NOT_IN_HALT",
};
constexpr const char* kInstructionEvents[] = {
    "INST_RETIRED.ANY", "INSTRUCTION_RETIRED", "ex_ret_instr", "RETIRED_INSTRUCTIONS",
};
constexpr const char* kOtherArchitecturalEvents[] = {
    "CPU_CLK_UNHALTED.REF_TSC",     "UNHALTED_REFERENCE_CYCLES",
    "BR_INST_RETIRED.ALL_BRANCHES", "BRANCH_INSTRUCTIONS_RETIRED", "ex_ret_brn", "RETIRED_BRANCH_INSTRUCTIONS",
    "BR_MISP_RETIRED.ALL_BRANCHES", "MISPREDICTED_BRANCH_RETIRED", "ex_ret_brn_misp",
    "RETIRED_MISPREDICTED_BRANCH_INSTRUCTIONS",
    "LONGEST_LAT_CACHE.REFERENCE",  "LLC_REFERENCES",
    "LONGEST_LAT_CACHE.MISS",       "LLC_MISSES",
};

template <size_t N>
bool listed(const char* name, const char* const (&names)[N]) {
    for (const char* n : names) {
        if (std::strcmp(n, name) == 0) {
            return true;
        }
    }
    return false;
}

// An argument string and the catalogue it names. Uses are kept, like the
// catalogues, for the life of the process, so that the last one can be read
// without the lock.
struct Use {
    bool is_null;
    std::u16string arg;
    const Loaded* loaded;
};

struct State {
    std::mutex mutex;
    std::vector<std::unique_ptr<Loaded>> loaded;
    std::vector<std::unique_ptr<Use>> uses;
    std::atomic<const Use*> last{nullptr};  // null: no call since the picker's choice
    std::atomic<uint32_t> picked{0};        // the picker's last choice; 0: no choice yet
    std::vector<std::string> reported;  // argument strings whose unknown keys were reported
};

State& state() {
    static State s;
    return s;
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

void build_sets(Loaded& l, const Catalogue& c, Role role) {
    for (uint32_t index : c.members(role)) {
        const char* name = c.name(c.event(index));
        bool in_default = false;
        bool in_calibration = false;
        if (role == kRoleUncore) {
            in_default = in_calibration = std::strstr(name, "CLOCKTICKS") != nullptr;
        } else {
            in_calibration = listed(name, kCycleEvents) || listed(name, kInstructionEvents);
            in_default = in_calibration || listed(name, kOtherArchitecturalEvents);
        }
        if (in_default) {
            l.sets[role][kSetDefault].push_back(index);
        }
        if (in_calibration) {
            l.sets[role][kSetCalibration].push_back(index);
        }
    }
}

void build_sets(Loaded& l) {
    const Catalogue& c = *l.catalogue;
    for (int role = 0; role < kRoleCount; ++role) {
        build_sets(l, c, static_cast<Role>(role));
    }
}

const Loaded* load(State& s, const std::string& argument) {
    const Options options = parse_options(argument);
    if (!options.unknown.empty() &&
        std::find(s.reported.begin(), s.reported.end(), argument) == s.reported.end()) {
        s.reported.push_back(argument);
        for (const auto& item : options.unknown) {
            std::fprintf(stderr, "evdb: unknown option \"%s\" ignored\n", item.c_str());
        }
    }
    const uint32_t signature = options.cpu != 0 ? options.cpu : host_signature();
    const CpuTypeRow* row = cpu_type_by_signature(signature);
    std::string key;
    if (row != nullptr) {
        if (!options.catalogue_dir.empty()) {
            const char* name = row->event_object_name;
            if (name != nullptr && *name != '\0' && std::strcmp(name, "Unknown") != 0) {
                key = "json:" + options.catalogue_dir + "/" + name;
            }
        } else if (row->database_object != nullptr && *row->database_object != '\0') {
            key = std::string("pfm:") + row->database_object;
        }
    }
    for (const auto& l : s.loaded) {
        if (l->key == key) {
            return l.get();
        }
    }
    auto l = std::make_unique<Loaded>();
    l->key = key;
    std::string errors;
    if (key.rfind("json:", 0) == 0) {
        l->catalogue = load_json(key.substr(5), errors);
        if (l->catalogue == nullptr) {
            errors += "evdb: no event files in " + key.substr(5) + "\n";
        } else if (l->catalogue->counts(kRoleCore).general == 0 && !l->catalogue->members(kRoleCore).empty()) {
            // Files that name no counters (AMD's): libpfm4 knows the core PMU's.
            Counts counts = l->catalogue->counts(kRoleCore);
            if (pfm_counts(row->database_object, counts)) {
                counts.units = 1;
                l->catalogue->set_counts(kRoleCore, counts);
            }
        }
    } else if (key.rfind("pfm:", 0) == 0) {
        l->catalogue = load_pfm(key.substr(4), errors);
    }
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
        std::fflush(stderr);
    }
    if (l->catalogue != nullptr) {
        build_sets(*l);
    }
    s.loaded.push_back(std::move(l));
    return s.loaded.back().get();
}

bool same_text(const std::u16string& kept, const ORZU_WCHAR* arg) {
    size_t i = 0;
    for (; i < kept.size(); ++i) {
        if (arg[i] != kept[i]) {
            return false;
        }
    }
    return arg[i] == 0;
}

bool matches(const Use& use, const ORZU_WCHAR* arg) {
    return arg == nullptr ? use.is_null : !use.is_null && same_text(use.arg, arg);
}

}  // namespace

// The last use is compared first, without the lock, so that repeated calls
// with one argument string cost a comparison.
const Loaded& loaded_for(const ORZU_WCHAR* arg) {
    State& s = state();
    const Use* last = s.last.load(std::memory_order_acquire);
    if (last != nullptr && matches(*last, arg)) {
        return *last->loaded;
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    const Use* use = nullptr;
    for (const auto& u : s.uses) {
        if (matches(*u, arg)) {
            use = u.get();
            break;
        }
    }
    if (use == nullptr) {
        const Loaded* loaded = load(s, arg == nullptr ? std::string{} : argument_text(arg));
        s.uses.push_back(std::make_unique<Use>(Use{arg == nullptr, arg == nullptr ? u"" : arg, loaded}));
        use = s.uses.back().get();
    }
    s.last.store(use, std::memory_order_release);
    return *use->loaded;
}

// Before any call about the picked processor, its catalogue is the one its
// signature alone names: the picker never sees the argument string.
const Loaded& last_loaded() {
    State& s = state();
    const Use* last = s.last.load(std::memory_order_acquire);
    if (last != nullptr) {
        return *last->loaded;
    }
    const uint32_t picked = s.picked.load(std::memory_order_acquire);
    if (picked == 0) {
        return loaded_for(nullptr);
    }
    char option[16];
    std::snprintf(option, sizeof option, "cpu=0x%X", static_cast<unsigned>(picked));
    const std::u16string arg(option, option + std::strlen(option));
    return loaded_for(arg.c_str());
}

// The last call was about the platform before; forgetting it makes the
// counts describe the new one.
void set_picked(uint32_t signature) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.picked.store(signature, std::memory_order_release);
    s.last.store(nullptr, std::memory_order_release);
}

}  // namespace orzu::evdb
