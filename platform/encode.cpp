#include "encode.h"

#include <cctype>
#include <cstring>

namespace orzu::evdb {
namespace {

uint64_t tri(uint8_t given, bool fallback) {
    if (given == DRV_TRI_YES) {
        return 1;
    }
    if (given == DRV_TRI_NO) {
        return 0;
    }
    return fallback ? 1 : 0;
}

void set_pmu(ORZU_RAW_CONFIG& out, const Catalogue& c, const Event& e) {
    std::string pmu;
    if (e.role == kRoleUncore) {
        pmu = "uncore_";
        for (char ch : c.unit_of(e).name) {
            pmu += ch == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    } else if (e.role == kRoleAtom) {
        pmu = "cpu_atom";
    } else {
        pmu = c.hybrid() ? "cpu_core" : "cpu";
    }
    std::memset(out.pmu, 0, sizeof out.pmu);
    std::strncpy(out.pmu, pmu.c_str(), sizeof out.pmu - 1);
}

}  // namespace

int32_t encode(const Catalogue& c, const Event& e, const DRV_EVENT& record, ORZU_RAW_CONFIG& out) {
    out.config = out.config1 = out.config2 = 0;
    out.msr_index = e.msr_index;
    set_pmu(out, c, e);

    uint64_t code = e.code;
    uint64_t umask = e.umask;
    // Fixed-counter events without a code take Linux's pseudo-encoding:
    // event 0, unit mask = fixed counter number + 1.
    if ((e.given & kGivenCode) == 0 && (e.given & kGivenUmask) == 0 && e.fixed != 0) {
        umask = e.fixed;
    }
    uint64_t cmask = e.cmask;
    if (record.event_select != 0) {
        code = record.event_select;
    }
    if (record.umask != 0) {
        umask = record.umask;
    }
    if (e.role == kRoleUncore && record.threshold != 0) {
        cmask = record.threshold;
    } else if (record.cmask != 0) {
        cmask = record.cmask;
    }
    if (code > 0xFFF || record.umask > 0xFF || cmask > 0xFF) {
        return out.run_info = EVDB_RUN_BAD_VALUE;
    }

    const uint64_t edge = tri(record.edge, e.flags & kEdge);
    const uint64_t inv = tri(record.inv, e.flags & kInvert);
    const uint64_t en = tri(record.enable, true);
    // Bits 31:8 of a wide uncore unit mask repeat its extended unit mask,
    // which starts at bit 32.
    uint64_t config = (code & 0xFF) | (umask & 0xFF) << 8 | edge << 18 | en << 22 | inv << 23 | cmask << 24 |
                      (code >> 8) << 32 | (umask >> 8) << 32 | uint64_t{e.umask_ext} << 32;
    if (e.role == kRoleUncore) {
        out.config1 = record.filter0 != 0 ? record.filter0 : e.msr_value;
        out.config2 = record.filter1;
    } else {
        config |= tri(record.usr, true) << 16 | tri(record.os, true) << 17 | tri(record.pc, false) << 19 |
                  tri(record.int_enable, true) << 20 | tri(record.anythr, e.flags & kAnyThread) << 21;
        out.config1 = record.ocr_msr_val != 0 ? record.ocr_msr_val : e.msr_value;
    }
    out.config = config;
    return out.run_info = EVDB_RUN_ENCODED;
}

}  // namespace orzu::evdb
