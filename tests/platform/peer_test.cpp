// Encodings of the event files checked against libpfm4's own: for every
// core event that libpfm4 knows by the same name, the configuration of the
// bare event and of the event with cmask=2:inv=yes:e=yes equals
// pfm_get_os_event_encoding's for the same event with c=2:i=1:e=1, and
// usr=yes alone equals libpfm4's :u. libpfm4 encodes only for active PMUs,
// so each case activates its PMU with LIBPFM_FORCE_PMU before
// pfm_initialize.
#include <gtest/gtest.h>

#include <perfmon/pfmlib.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "orzu_plugin.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

struct Peer {
    const char* pmu;
    uint32_t signature;
    const char* folder;   // event files to encode
    size_t min_compared;  // against a check that passes vacuously; libpfm4 names few AMD events as the files do
};
void PrintTo(const Peer& p, std::ostream* os) { *os << p.pmu << " " << p.folder; }

// Events on which the event files and libpfm4's tables disagree, each with
// the side judged right.
const std::set<std::string> kCataloguesDisagree = {
    // Files right: the files' unit mask 0x02 with cmask 16 is Skylake's
    // documented encoding; libpfm4 keeps an older 0x01 with cmask 10.
    "skx::UOPS_RETIRED:STALL_CYCLES",
    "skx::UOPS_RETIRED:TOTAL_CYCLES",
    "hsw::UOPS_RETIRED:TOTAL_CYCLES",
    // Files right: Haswell's L2_RQSTS unit masks 0xc4, 0xc1, 0xd0, 0x30,
    // 0xc2 follow the corrected event list; libpfm4's 0x44, 0x41, 0xd8, 0x38,
    // 0x42 predate the correction.
    "hsw::L2_RQSTS:CODE_RD_HIT",
    "hsw::L2_RQSTS:DEMAND_DATA_RD_HIT",
    "hsw::L2_RQSTS:L2_PF_HIT",
    "hsw::L2_RQSTS:L2_PF_MISS",
    "hsw::L2_RQSTS:RFO_HIT",
    // Files right: MEM_LOAD_MISC_RETIRED is event 0xd4; libpfm4 gives 0xc4.
    "icx::MEM_LOAD_MISC_RETIRED:UC",
    // Files right: the slot events count on a general counter with event
    // 0xa4; libpfm4 gives the perf-metrics pseudo-encoding 0x..00.
    "icx::TOPDOWN:BACKEND_BOUND_SLOTS",
    "spr::TOPDOWN:BACKEND_BOUND_SLOTS",
    "spr::TOPDOWN:BAD_SPEC_SLOTS",
    "spr::TOPDOWN:BR_MISPREDICT_SLOTS",
    "spr::TOPDOWN:MEMORY_BOUND_SLOTS",
    // Files right: the divider events count cycles, with counter mask 1;
    // libpfm4 leaves the mask out and counts divisions.
    "spr::ARITH:IDIV_ACTIVE",
    "spr::ARITH:INT_DIVIDER_ACTIVE",
    // perf right: INST_RETIRED.ANY is event 0xc0, which every constraint
    // table of the kernel puts on fixed counter 0; libpfm4's event 0,
    // umask 1 is known only to the Ice Lake, Golden Cove and Lion Cove
    // tables, and not with a counter mask.
    "icx::INST_RETIRED:ANY",
    // perf right, as above: libpfm4 gives INST_RETIRED:ANY as 0x01c0 and
    // CPU_CLK_UNHALTED:THREAD as 0x0200, which no constraint table knows
    // (a general counter with event 0 counts nothing); perf's 0xc0 and 0x3c
    // go to fixed counters 0 and 1.
    "spr::INST_RETIRED:ANY",
    "spr::CPU_CLK_UNHALTED:THREAD",
    // Files right: unit mask 0x40 with frontend value 7 in config1;
    // libpfm4 takes the frontend value 7 for the unit mask.
    "spr::INT_MISC:UNKNOWN_BRANCH_CYCLES",
    // Files right: STORE_SAMPLE is unit mask 0x02; libpfm4 gives 0x03.
    "spr::MEM_TRANS_RETIRED:STORE_SAMPLE",
    // Files right: UOPS_RETIRED.MS is unit mask 0x04 on Sapphire Rapids;
    // libpfm4 keeps Ice Lake's 0x08.
    "spr::UOPS_RETIRED:MS",
};

bool pfm_config(const std::string& spec, uint64_t& config) {
    pfm_pmu_encode_arg_t arg;
    std::memset(&arg, 0, sizeof arg);
    arg.size = sizeof arg;
    if (pfm_get_os_event_encoding(spec.c_str(), PFM_PLM0 | PFM_PLM3, PFM_OS_NONE, &arg) != PFM_SUCCESS) {
        return false;
    }
    const bool ok = arg.count >= 1;
    if (ok) {
        config = arg.codes[0];
    }
    std::free(arg.codes);
    return ok;
}

class AgainstLibpfm : public ::testing::TestWithParam<Peer> {
protected:
    void SetUp() override {
        ASSERT_NE(core_.module, nullptr) << dlerror();
        pfm_terminate();
        setenv("LIBPFM_FORCE_PMU", GetParam().pmu, 1);
        ASSERT_EQ(pfm_initialize(), PFM_SUCCESS);
    }
    void TearDown() override {
        unsetenv("LIBPFM_FORCE_PMU");
        pfm_terminate();
    }
    Plugin core_{"libevdb_core.so"};
};

TEST_P(AgainstLibpfm, CoreEventsEncodeAsLibpfmEncodesThem) {
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "cpu=0x%X", GetParam().signature);
    const std::u16string arg = wide("catalogue=" + catalogue_root() + ";" + cpu);
    const auto names = core_.list(arg.c_str(), "ALL");
    ASSERT_FALSE(names.empty());
    // Records 3i to 3i+2: the bare event, the event with counter modifiers,
    // and the event for user mode alone.
    constexpr int kVariants = 3;
    const char* const peer_modifiers[kVariants] = {"", ":c=2:i=1:e=1", ":u"};
    std::vector<DRV_EVENT> records(kVariants * names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        for (int variant = 0; variant < kVariants; ++variant) {
            DRV_EVENT& r = records[kVariants * i + variant];
            std::memset(&r, 0, sizeof r);
            r.event_name = const_cast<char*>(names[i].c_str());
            if (variant == 1) {
                r.cmask = 2;
                r.inv = DRV_TRI_YES;
                r.edge = DRV_TRI_YES;
            } else if (variant == 2) {
                r.usr = DRV_TRI_YES;
            }
        }
    }
    ASSERT_EQ(core_.set_up(2, arg.c_str(), records.data(), static_cast<unsigned>(records.size()), nullptr), 0);
    size_t compared = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string spec = std::string(GetParam().pmu) + "::" + names[i];
        const size_t dot = spec.find('.');
        if (dot != std::string::npos) {
            spec[dot] = ':';
        }
        if (kCataloguesDisagree.count(spec)) {
            continue;
        }
        // libpfm4 ORs a given counter mask into one built into the unit mask,
        // where the record's replaces it.
        char* builtin_cmask = nullptr;
        const bool merges = core_.tag(arg.c_str(), names[i].c_str(), "CounterMask", &builtin_cmask) == 0 &&
                            std::strtoul(builtin_cmask, nullptr, 0) != 0;
        for (int variant = 0; variant < kVariants; ++variant) {
            if (variant == 1 && merges) {
                continue;
            }
            const std::string peer_spec = spec + peer_modifiers[variant];
            uint64_t expected = 0;
            if (!pfm_config(peer_spec, expected)) {
                continue;  // libpfm4 refuses it alone, e.g. a unit mask that needs a partner
            }
            ORZU_RAW_CONFIG raw;
            ASSERT_EQ(core_.raw(static_cast<unsigned>(kVariants * i + variant), &raw), 0);
            EXPECT_EQ(raw.run_info, EVDB_RUN_ENCODED) << peer_spec;
            EXPECT_EQ(raw.config, expected) << peer_spec << std::hex << ": 0x" << raw.config << " vs 0x" << expected;
            ++compared;
        }
    }
    EXPECT_GE(compared, GetParam().min_compared);
    std::printf("%s: %zu encodings compared for %zu events\n", GetParam().pmu, compared, names.size());
}

INSTANTIATE_TEST_SUITE_P(Peers, AgainstLibpfm,
                         ::testing::Values(Peer{"skx", 0x50654, "skylakex", 600}, Peer{"hsw", 0x306C3, "haswell", 600},
                                           Peer{"icx", 0x606A6, "icelakex", 500},
                                           Peer{"spr", 0x806F8, "sapphirerapids", 600},
                                           Peer{"amd64_fam19h_zen3", 0xA00F11, "amdzen3", 6}),
                         [](const auto& info) { return std::string(info.param.pmu) + "_files"; });

}  // namespace
