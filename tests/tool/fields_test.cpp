// The modifier fields of a record as the tool shows them: every field that
// holds a value, in record order, under its member name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fields.h"

namespace orzu::tool {
namespace {

using Shown = std::pair<std::string, std::string>;

// Flattens the fields to pairs of name and text, which gmock can compare and print, and keeps
// their order.
std::vector<Shown> shown(const DRV_EVENT& record) {
    std::vector<Shown> out;
    for (const FieldValue& f : record_fields(record)) {
        out.emplace_back(f.name, f.text);
    }
    return out;
}

TEST(RecordFields, EveryModifierFieldInRecordOrder) {
    DRV_EVENT record{};
    // Bytes that no modifier owns, and the fields shown apart, are never listed.
    std::memset(&record, 0x5A, sizeof record);
    char name[] = "INST_RETIRED.ANY_P";
    char rebuilt[] = "INST_RETIRED.ANY_P:cmask=2";
    char request[] = "DEMAND_DATA_RD";
    record.event_name = name;
    record.spec_string = rebuilt;
    // The fill above left a nonzero byte everywhere, so the fields meant to be empty must be
    // cleared one by one, as here and for response, cmask, in_transaction, filter1 and rx_mask.
    record.run_info = 0;
    record.event_select = 1;
    record.sample_after = 100003;
    record.request = request;
    record.response = nullptr;
    record.threshold = 3;
    record.precise = DRV_TRI_YES;
    record.pdir = 1;
    record.umask = 65;
    record.usr = DRV_TRI_NO;
    record.os = DRV_TRI_YES;
    record.edge = DRV_TRI_YES;
    // Must be missing from the list, unlike usr and int_enable, whose explicit "no" is a value and
    // is shown.
    record.pc = DRV_TRI_NOT_GIVEN;
    record.int_enable = DRV_TRI_NO;
    record.enable = 7;  // neither yes nor no
    record.inv = DRV_TRI_YES;
    record.cmask = 0;
    record.anythr = DRV_TRI_YES;
    record.qpi_port = 2;
    record.in_checkpoint = 1;
    record.in_transaction = 0;
    // Minus one counts as a value for occ_e and nc and is shown with its sign.
    record.occ_e = -1;
    record.occ_inv = 1;
    record.state = 4;
    record.link = 5;
    record.opc = 6;
    record.nid = 7;
    record.tid = 8;
    record.nc = -1;
    record.filter0 = 0x10;
    record.filter1 = 0;
    record.freq = 0x20;
    // Needs 33 bits, so a conversion through 32 bits would turn it into 0 and drop the field.
    record.tx_mask = 0x100000000ull;
    record.tx_match = 1;
    record.rx_mask = 0;
    record.rx_match = 2;
    record.perf_metrics = 1;
    record.ocr_msr_val = 0x10001;

    // ElementsAre compares order and length too, so a field that ought to be hidden fails the test
    // as surely as a missing one. The small numbers here appear in decimal alone, larger ones with
    // their hexadecimal form as well: 8 stays "8", while 65 is 4 * 16 + 1 and becomes "65 (0x41)".
    EXPECT_THAT(shown(record),
                testing::ElementsAre(
                    Shown{"event_select", "1"}, Shown{"sample_after", "100003 (0x186a3)"},
                    Shown{"request", "DEMAND_DATA_RD"}, Shown{"threshold", "3"}, Shown{"precise", "yes"},
                    Shown{"pdir", "1"}, Shown{"umask", "65 (0x41)"}, Shown{"usr", "no"}, Shown{"os", "yes"},
                    Shown{"edge", "yes"}, Shown{"int_enable", "no"}, Shown{"enable", "0x7"}, Shown{"inv", "yes"},
                    Shown{"anythr", "yes"}, Shown{"qpi_port", "2"}, Shown{"in_checkpoint", "1"}, Shown{"occ_e", "-1"},
                    Shown{"occ_inv", "1"}, Shown{"state", "4"}, Shown{"link", "5"}, Shown{"opc", "6"},
                    Shown{"nid", "7"}, Shown{"tid", "8"}, Shown{"nc", "-1"}, Shown{"filter0", "16 (0x10)"},
                    Shown{"freq", "32 (0x20)"}, Shown{"tx_mask", "4294967296 (0x100000000)"}, Shown{"tx_match", "1"},
                    Shown{"rx_match", "2"}, Shown{"perf_metrics", "1"}, Shown{"ocr_msr_val", "65537 (0x10001)"}));
}

// Zero in a yes-or-no field therefore means that nothing was given, not "no", which the test above
// expects to see.
TEST(RecordFields, ZeroFilledRecordShowsNothing) { EXPECT_TRUE(record_fields(DRV_EVENT{}).empty()); }

// The term starts zero-filled and at most one byte less than the name's array is copied, so the
// name stays terminated; a longer one is cut.
ORZU_RAW_TERM term(const char* name, uint64_t value, uint32_t kind, uint32_t width) {
    ORZU_RAW_TERM t{};
    std::strncpy(t.name, name, sizeof t.name - 1);
    t.value = value;
    t.kind = kind;
    t.width = width;
    return t;
}

// A core configuration's terms: event 0xc0 and the four control bits.
std::vector<ORZU_RAW_TERM> core_terms(uint64_t usr, uint64_t os, uint64_t interrupt, uint64_t enable) {
    return {term("event", 0xc0, ORZU_TERM_FIELD, 8),  term("usr", usr, ORZU_TERM_CONTROL, 1),
            term("os", os, ORZU_TERM_CONTROL, 1),     term("int", interrupt, ORZU_TERM_CONTROL, 1),
            term("en", enable, ORZU_TERM_CONTROL, 1), term("period", 100003, ORZU_TERM_PERIOD, 64)};
}

// The control terms do not appear between the slashes; they decide the letters after them. The
// record adds the precision, and its settings carry over from one expectation to the next, so the
// order of these lines matters.
TEST(PerfEvent, PrivilegeAndPrecisionAreModifiersAfterTheTerms) {
    ORZU_RAW_CONFIG raw{};
    std::strcpy(raw.pmu, "cpu");
    DRV_EVENT record{};
    // Counting in both modes is the default and needs no letter; with usr at 0 and os at 1, "k"
    // follows.
    EXPECT_EQ(perf_event(raw, core_terms(1, 1, 1, 1), &record).text, "cpu/event=0xc0,period=100003/");
    EXPECT_EQ(perf_event(raw, core_terms(0, 1, 1, 1), &record).text, "cpu/event=0xc0,period=100003/k");
    record.precise = DRV_TRI_YES;
    // User mode alone gives "u" and precise gives "pp", together "upp". With pdir set as well, the
    // precision grows to "ppp", and both modes again add no letter.
    EXPECT_EQ(perf_event(raw, core_terms(1, 0, 1, 1), &record).text, "cpu/event=0xc0,period=100003/upp");
    record.pdir = 1;
    EXPECT_EQ(perf_event(raw, core_terms(1, 1, 1, 1), &record).text, "cpu/event=0xc0,period=100003/ppp");
    record.precise = DRV_TRI_NO;
    record.pdir = 0;
    EXPECT_EQ(perf_event(raw, core_terms(1, 1, 1, 1), &record).text, "cpu/event=0xc0,period=100003/");
}

// Each case departs from the ordinary bits in one way: both modes off, interrupt off, or enable
// off. The line must then be empty and the note must give the reason, so that a caller never
// prints a line that would count something else.
TEST(PerfEvent, WhatPerfCannotAskForIsANoteInsteadOfALine) {
    ORZU_RAW_CONFIG raw{};
    std::strcpy(raw.pmu, "cpu");
    const struct {
        std::vector<ORZU_RAW_TERM> terms;
        const char* note;
    } cases[] = {
        {core_terms(0, 0, 1, 1), "counts in neither user nor kernel mode, which perf cannot ask for"},
        {core_terms(1, 1, 0, 1), "has the interrupt bit clear, which the kernel always sets"},
        {core_terms(1, 1, 1, 0), "has the enable bit clear, which the kernel sets to count"},
    };
    for (const auto& c : cases) {
        // No record is passed: the terms alone settle these cases.
        const PerfLine line = perf_event(raw, c.terms, nullptr);
        EXPECT_EQ(line.text, "");
        EXPECT_EQ(line.note, c.note);
    }
}

}  // namespace
}  // namespace orzu::tool
