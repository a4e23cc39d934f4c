// The event tables built into libpfm4. They are read through libpfm4's
// public table interface irrespective of whether the PMU is present, so
// that any processor's catalogue can be served without forcing libpfm4 onto
// one PMU (LIBPFM_FORCE_PMU activates a single PMU and would hide the
// uncore units). Each unit mask becomes one event named "EVENT.UMASK"; an
// event without unit masks keeps its bare name.
//
// For an active PMU (the host's, or one that LIBPFM_FORCE_PMU activated)
// each event's codes are libpfm4's own encoding of it, and unit masks that
// libpfm4 does not encode alone are left out. For other PMUs the codes come
// from the tables, which do not tell how libpfm4 combines unit masks of one
// group or fills the extra register of off-core and front-end events: such
// events are then served with their table codes only.
//
// The tables give no sample-after values (kDefaultSampleAfter is served) and
// no per-event counter constraints (every programmable counter is listed).
#include <perfmon/pfmlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "catalogue.h"

namespace orzu::evdb {
namespace {

// Intel uncore PMU names begin with the core PMU's name without "_"
// followed by "_unc", except for these; AMD ones with the core PMU's name.
struct UncorePrefix {
    const char* core;
    const char* prefix;
};
constexpr UncorePrefix kUncorePrefixes[] = {
    {"bdw_ep", "bdx_unc_"},
    {"clx", "skx_unc_"},
};

std::string uncore_prefix(const std::string& core, bool amd) {
    if (amd) {
        return core + "_";  // amd64_fam19h_zen3_l3
    }
    for (const auto& p : kUncorePrefixes) {
        if (core == p.core) {
            return p.prefix;
        }
    }
    std::string prefix;
    for (char c : core) {
        if (c != '_') {
            prefix += c;
        }
    }
    return prefix + "_unc";
}

std::string hex(uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(v));
    return buffer;
}

// libpfm4's own encoding of "pmu::EVENT:UMASK" with the user and kernel
// levels. Only an active PMU encodes.
bool pfm_encode(const std::string& spec, uint64_t codes[2], int& count) {
    pfm_pmu_encode_arg_t arg;
    std::memset(&arg, 0, sizeof arg);
    arg.size = sizeof arg;
    if (pfm_get_os_event_encoding(spec.c_str(), PFM_PLM0 | PFM_PLM3, PFM_OS_NONE, &arg) != PFM_SUCCESS) {
        return false;
    }
    count = arg.count;
    for (int i = 0; i < 2; ++i) {
        codes[i] = i < arg.count ? arg.codes[i] : 0;
    }
    std::free(arg.codes);
    return count >= 1;
}

struct PmuReader {
    Catalogue& c;
    bool amd;
    Role role;
    uint8_t unit;
    std::string counters_text;
    uint64_t counters;
    std::string pmu_name;
    bool active;  // libpfm4 encodes for this PMU

    void add(const pfm_event_info_t& event, const pfm_event_attr_info_t* umask) {
        std::string name = event.name;
        uint64_t ucode = 0;
        if (umask != nullptr) {
            name += '.';
            name += umask->name;
            ucode = umask->code;
        }
        if (c.has_event(role, name)) {
            return;  // another instance of the same unit
        }
        c.begin_event();
        Event& e = c.building();
        e.name = c.add_text(name);
        e.role = role;
        e.unit = unit;
        e.given = kGivenCode | (umask ? kGivenUmask : 0);
        e.counters = counters;
        uint64_t codes[2] = {0, 0};
        int count = 0;
        if (active) {
            // Unit masks that libpfm4 combines with others of their group, and
            // events with an extra register, are only known from its encoder.
            if (!pfm_encode(pmu_name + "::" + event.name + (umask ? std::string(":") + umask->name : ""), codes,
                            count)) {
                return;  // not usable alone
            }
            const uint64_t config = codes[0];
            e.code = static_cast<uint16_t>((config & 0xFF) | (amd ? ((config >> 32) & 0xF) << 8 : 0));
            e.umask = static_cast<uint8_t>((config >> 8) & 0xFF);
            e.flags |= (config >> 18) & 1 ? kEdge : 0;
            e.flags |= !amd && ((config >> 21) & 1) ? kAnyThread : 0;
            e.flags |= (config >> 23) & 1 ? kInvert : 0;
            e.cmask = static_cast<uint8_t>((config >> 24) & 0xFF);
            if (count > 1) {
                e.msr_value = codes[1];
                e.flags |= kOffcore;
            }
        } else if (amd) {
            e.umask = static_cast<uint8_t>(ucode & 0xFF);
            e.code = static_cast<uint16_t>(event.code & 0xFFF);
        } else {
            // Intel event codes carry a unit mask in bits 15:8 (the fixed
            // counters' pseudo-events), and unit-mask codes the event-select
            // bits above the unit mask shifted down by 8: edge 10,
            // any-thread 13, invert 15, cmask 23:16.
            e.code = static_cast<uint16_t>(event.code & 0xFF);
            e.umask = static_cast<uint8_t>((ucode & 0xFF) | ((event.code >> 8) & 0xFF));
            e.flags |= (ucode >> 10) & 1 ? kEdge : 0;
            e.flags |= (ucode >> 13) & 1 ? kAnyThread : 0;
            e.flags |= (ucode >> 15) & 1 ? kInvert : 0;
            e.cmask = static_cast<uint8_t>((ucode >> 16) & 0xFF);
        }
        if ((umask != nullptr && umask->is_precise) || event.is_precise) {
            e.flags |= kPrecise;
        }
        if (check_event(e) != nullptr) {
            return;
        }
        const char* brief = umask != nullptr && umask->desc != nullptr ? umask->desc : event.desc;
        e.brief = c.add_text(brief ? brief : "");
        e.description = c.add_text(event.desc ? event.desc : "");
        c.add_tag_at("EventName", e.name);
        c.add_tag("EventCode", hex(e.code));
        c.add_tag("UMask", hex(e.umask));
        if (e.cmask != 0) {
            c.add_tag("CounterMask", std::to_string(e.cmask));
        }
        if (e.flags & kInvert) {
            c.add_tag("Invert", "1");
        }
        if (e.flags & kEdge) {
            c.add_tag("EdgeDetect", "1");
        }
        if (e.flags & kAnyThread) {
            c.add_tag("AnyThread", "1");
        }
        c.add_tag("SampleAfterValue", std::to_string(kDefaultSampleAfter));
        c.add_tag("Counter", counters_text);
        if (role == kRoleUncore) {
            c.add_tag("Unit", c.unit_of(e).name);
        }
        c.add_tag_at("BriefDescription", e.brief);
        c.add_tag_at("PublicDescription", e.description);
        c.commit_event();
    }

    void read(const pfm_pmu_info_t& pmu) {
        for (int idx = pmu.first_event; idx != -1; idx = pfm_get_event_next(idx)) {
            pfm_event_info_t event;
            std::memset(&event, 0, sizeof event);
            event.size = sizeof event;
            if (pfm_get_event_info(idx, PFM_OS_NONE, &event) != PFM_SUCCESS) {
                continue;
            }
            bool any_umask = false;
            for (int a = 0; a < event.nattrs; ++a) {
                pfm_event_attr_info_t attr;
                std::memset(&attr, 0, sizeof attr);
                attr.size = sizeof attr;
                if (pfm_get_event_attr_info(idx, a, PFM_OS_NONE, &attr) == PFM_SUCCESS &&
                    attr.type == PFM_ATTR_UMASK) {
                    any_umask = true;
                    add(event, &attr);
                }
            }
            if (!any_umask) {
                add(event, nullptr);
            }
        }
    }
};

std::string counter_list(int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
        text += (i ? "," : "") + std::to_string(i);
    }
    return text;
}

uint64_t counter_bits(int n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

}  // namespace

bool pfm_counts(const std::string& name, Counts& counts) {
    if (pfm_initialize() != PFM_SUCCESS) {
        return false;
    }
    for (int p = 0; p < PFM_PMU_MAX; ++p) {
        pfm_pmu_info_t pmu;
        std::memset(&pmu, 0, sizeof pmu);
        pmu.size = sizeof pmu;
        if (pfm_get_pmu_info(static_cast<pfm_pmu_t>(p), &pmu) == PFM_SUCCESS && pmu.name != nullptr &&
            name == pmu.name) {
            counts.general = static_cast<uint32_t>(pmu.num_cntrs);
            counts.fixed = static_cast<uint32_t>(pmu.num_fixed_cntrs);
            return true;
        }
    }
    return false;
}

std::unique_ptr<Catalogue> load_pfm(const std::string& core_pmu, std::string& errors) {
    const int status = pfm_initialize();
    if (status != PFM_SUCCESS) {
        errors += std::string("evdb: libpfm4 cannot start: ") + pfm_strerror(status) + "\n";
        return nullptr;
    }
    auto catalogue = std::make_unique<Catalogue>();
    Catalogue& c = *catalogue;
    const bool amd = core_pmu.rfind("amd64", 0) == 0;
    const std::string prefix = uncore_prefix(core_pmu, amd);
    bool found = false;
    Counts core_counts, uncore_counts;
    std::vector<std::string> unit_kinds;
    const uint8_t core_unit = *c.unit("", kRoleCore);  // the first unit of an empty catalogue always fits
    for (int p = 0; p < PFM_PMU_MAX; ++p) {
        pfm_pmu_info_t pmu;
        std::memset(&pmu, 0, sizeof pmu);
        pmu.size = sizeof pmu;
        if (pfm_get_pmu_info(static_cast<pfm_pmu_t>(p), &pmu) != PFM_SUCCESS || pmu.name == nullptr) {
            continue;
        }
        const std::string name = pmu.name;
        if (name == core_pmu) {
            found = true;
            PmuReader reader{c,    amd, kRoleCore, core_unit, counter_list(pmu.num_cntrs),
                             counter_bits(pmu.num_cntrs), name, pmu.is_present != 0};
            reader.read(pmu);
            core_counts = Counts{static_cast<uint32_t>(pmu.num_cntrs), static_cast<uint32_t>(pmu.num_fixed_cntrs), 1};
        } else if (pmu.type == PFM_PMU_TYPE_UNCORE && name.rfind(prefix, 0) == 0) {
            // "skx_unc_cha12" is instance 12 of the unit "cha".
            std::string kind = name.substr(prefix.size());
            if (!kind.empty() && kind.front() == '_') {
                kind.erase(0, 1);
            }
            while (!kind.empty() && std::isdigit(static_cast<unsigned char>(kind.back()))) {
                kind.pop_back();
            }
            if (kind.empty()) {
                kind = "unc";
            }
            const auto unit = c.unit(kind, kRoleUncore);
            if (!unit) {
                continue;  // beyond the units that a catalogue holds
            }
            if (std::find(unit_kinds.begin(), unit_kinds.end(), kind) == unit_kinds.end()) {
                unit_kinds.push_back(kind);
            }
            PmuReader reader{c,    amd, kRoleUncore, *unit, counter_list(pmu.num_cntrs),
                             counter_bits(pmu.num_cntrs), name, pmu.is_present != 0};
            reader.read(pmu);
            uncore_counts.general = std::max(uncore_counts.general, static_cast<uint32_t>(pmu.num_cntrs));
            uncore_counts.fixed = std::max(uncore_counts.fixed, static_cast<uint32_t>(pmu.num_fixed_cntrs));
        }
    }
    if (!found) {
        return nullptr;
    }
    uncore_counts.units = static_cast<uint32_t>(unit_kinds.size());
    c.set_counts(kRoleCore, core_counts);
    c.set_counts(kRoleUncore, uncore_counts);
    c.finish();
    return catalogue;
}

}  // namespace orzu::evdb
