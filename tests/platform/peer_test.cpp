// Encodings checked against libpfm4's own: for every core event that
// libpfm4 knows by the same name, the configuration of the bare event and
// of the event with cmask=2:inv=yes:e=yes equals pfm_get_os_event_encoding's
// for the same event with c=2:i=1:e=1. The event files are an independent
// catalogue; the libpfm4 source shares libpfm4's codes, so there the check
// is on how the record's modifiers are laid over them. libpfm4 encodes only
// for active PMUs, so each case activates its PMU with LIBPFM_FORCE_PMU
// before pfm_initialize.
#include <gtest/gtest.h>

#include <perfmon/pfmlib.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "drv_event_record.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

struct Peer {
    const char* pmu;
    uint32_t signature;
    const char* folder;  // event files to encode, or null for the libpfm4 source
};
void PrintTo(const Peer& p, std::ostream* os) { *os << p.pmu << (p.folder ? " files" : " libpfm4"); }

// Events on which the event files and libpfm4's tables disagree.
const std::set<std::string> kCataloguesDisagree = {
    "skx::UOPS_RETIRED:STALL_CYCLES",  // the files count on unit mask 0x02, libpfm4 on 0x01
    "skx::UOPS_RETIRED:TOTAL_CYCLES",  // and with cmask 16 against 10
    "hsw::UOPS_RETIRED:TOTAL_CYCLES",
    "hsw::L2_RQSTS:CODE_RD_HIT",  // the files' unit masks 0xc4, 0xc1, 0xd0, 0x30, 0xc2
    "hsw::L2_RQSTS:DEMAND_DATA_RD_HIT",  // against libpfm4's 0x44, 0x41, 0xd8, 0x38, 0x42
    "hsw::L2_RQSTS:L2_PF_HIT",
    "hsw::L2_RQSTS:L2_PF_MISS",
    "hsw::L2_RQSTS:RFO_HIT",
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
    const std::u16string arg = wide(GetParam().folder ? "catalogue=" + catalogue_root() + ";" + cpu : cpu);
    const auto names = core_.list(arg.c_str(), "ALL");
    ASSERT_FALSE(names.empty());
    // Records 2i and 2i+1: the bare event, and the event with modifiers.
    std::vector<DRV_EVENT> records(2 * names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        for (int modified = 0; modified < 2; ++modified) {
            DRV_EVENT& r = records[2 * i + modified];
            std::memset(&r, 0, sizeof r);
            r.event_name = const_cast<char*>(names[i].c_str());
            if (modified) {
                r.cmask = 2;
                r.inv = DRV_TRI_YES;
                r.edge = DRV_TRI_YES;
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
        if (GetParam().folder != nullptr && kCataloguesDisagree.count(spec)) {
            continue;
        }
        // libpfm4 ORs a given counter mask into one built into the unit mask,
        // where the record's replaces it.
        char* builtin_cmask = nullptr;
        const bool merges = core_.tag(arg.c_str(), names[i].c_str(), "CounterMask", &builtin_cmask) == 0 &&
                            std::strtoul(builtin_cmask, nullptr, 0) != 0;
        for (int modified = 0; modified < (merges ? 1 : 2); ++modified) {
            const std::string peer_spec = modified ? spec + ":c=2:i=1:e=1" : spec;
            uint64_t expected = 0;
            if (!pfm_config(peer_spec, expected)) {
                continue;  // libpfm4 refuses it alone, e.g. a unit mask that needs a partner
            }
            ORZU_RAW_CONFIG raw;
            ASSERT_EQ(core_.raw(static_cast<unsigned>(2 * i + modified), &raw), 0);
            EXPECT_EQ(raw.run_info, EVDB_RUN_ENCODED) << peer_spec;
            EXPECT_EQ(raw.config, expected) << peer_spec << std::hex << ": 0x" << raw.config << " vs 0x" << expected;
            ++compared;
        }
    }
    // Most events are encodable alone; the check must not pass vacuously.
    EXPECT_GT(compared, names.size());
    std::printf("%s: %zu encodings compared for %zu events\n", GetParam().pmu, compared, names.size());
}

INSTANTIATE_TEST_SUITE_P(Peers, AgainstLibpfm,
                         ::testing::Values(Peer{"skx", 0x50654, nullptr}, Peer{"hsw", 0x306C3, nullptr},
                                           Peer{"amd64_fam19h_zen3", 0xA00F11, nullptr},
                                           Peer{"skx", 0x50654, "skylakex"}, Peer{"hsw", 0x306C3, "haswell"}),
                         [](const auto& info) {
                             return std::string(info.param.pmu) + (info.param.folder ? "_files" : "_libpfm4");
                         });

}  // namespace
