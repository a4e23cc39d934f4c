// Column 8 of the processor type table against the PMU names that the
// installed libpfm4 knows.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include <perfmon/pfmlib.h>

#include "cpu_type_table.h"

namespace {

// Every PMU model compiled into libpfm4, detected on this machine or not,
// with whether it is a core PMU.
std::map<std::string, bool> libpfm4_pmus() {
    std::map<std::string, bool> pmus;
    for (int pmu = PFM_PMU_NONE; pmu < PFM_PMU_MAX; ++pmu) {
        pfm_pmu_info_t info;
        std::memset(&info, 0, sizeof info);
        info.size = sizeof info;
        if (pfm_get_pmu_info(static_cast<pfm_pmu_t>(pmu), &info) == PFM_SUCCESS && info.name != nullptr) {
            pmus[info.name] = info.type == PFM_PMU_TYPE_CORE;
        }
    }
    return pmus;
}

TEST(CpuTypeTable, PmuNamesAreLibpfm4CorePmus) {
    ASSERT_EQ(pfm_initialize(), PFM_SUCCESS);
    const std::map<std::string, bool> pmus = libpfm4_pmus();
    ASSERT_FALSE(pmus.empty());
    for (const orzu::CpuTypeRow& row : orzu::kCpuTypes) {
        if (row.type_number == 0 || row.database_object[0] == '\0') {
            continue;
        }
        SCOPED_TRACE("row " + std::to_string(row.type_number) + " (" + row.code_name + ")");
        const auto found = pmus.find(row.database_object);
        ASSERT_TRUE(found != pmus.end()) << row.database_object << " is no libpfm4 PMU";
        EXPECT_TRUE(found->second) << row.database_object << " is not a core PMU";
    }
    pfm_terminate();
}

}  // namespace
