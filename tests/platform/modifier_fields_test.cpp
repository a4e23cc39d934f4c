// Every modifier that an event's list offers, given with a value, changes
// only the bits of the field that its row names, and leaves the off-core
// value that the event's file gives alone unless that value is its field:
// a row that the list offers too widely shows here as a changed bit or a
// lost off-core value.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "drv_event.h"
#include "model/catalogue.h"
#include "model/encode.h"
#include "platform_test_util.h"

namespace {

using namespace orzu::evdb;

// A record parsed from `specification`, encoded for `e`; the run info.
int32_t encoded(const Catalogue& c, const Event& e, const std::string& specification, ORZU_RAW_CONFIG& out) {
    DRV_EVENT record;
    std::memset(&record, 0, sizeof record);
    std::string text = specification;
    EXPECT_EQ(drv_event_parse(&record, text.data()), STATUS_OK);
    const int32_t run_info = encode(c, e, record, out);
    drv_event_release_strings(&record);
    return run_info;
}

uint64_t bits_of(const UnitFormat& format, Term t, int word) {
    uint64_t mask = 0;
    if (t == kTermCount) {
        return mask;
    }
    const Field& f = format.field(t);
    for (uint8_t i = 0; i < f.pieces; ++i) {
        const Piece& p = f.piece[i];
        if (p.word == word) {
            mask |= (p.width == 64 ? ~uint64_t{0} : (uint64_t{1} << p.width) - 1) << p.low;
        }
    }
    return mask;
}

// A value for `row`'s field that differs from `held`, as the keyword's rule
// writes it; false where the field cannot hold one that the parser takes.
bool value_for(const ModifierRow& row, uint64_t held, uint8_t width, std::string& text, uint64_t& value) {
    const orzu::Keyword& k = orzu::keyword(row.keyword);
    text = std::string(k.text);
    value = width == 1 ? held ^ 1 : held == 1 ? 2 : 1;
    switch (k.rule) {
        case orzu::Rule::kYesNo:
            value = held == 1 ? 0 : 1;
            text += value == 1 ? "yes" : "no";
            return true;
        case orzu::Rule::kFlag: value = 1; return true;
        case orzu::Rule::kDigit: text += std::to_string(value); return true;
        case orzu::Rule::kDecimal: text += std::to_string(value); return value != 0;
        default: text += "0x" + std::to_string(value); return value != 0;  // 1 or 2: one digit in either base
    }
}

class ModifierFields : public ::testing::TestWithParam<const char*> {};

TEST_P(ModifierFields, EachOfferedModifierChangesOnlyItsField) {
    std::string errors;
    const std::unique_ptr<Catalogue> c = load_json(platform_test::catalogue_root() + "/" + GetParam(), errors);
    ASSERT_NE(c, nullptr) << errors;
    size_t pairs = 0;
    for (int role = 0; role < kRoleCount; ++role) {
        for (const uint32_t index : c->members(static_cast<Role>(role))) {
            const Event& e = c->event(index);
            const UnitFormat& format = *c->unit_of(e).format;
            const std::string name = c->name(e);
            ORZU_RAW_CONFIG alone{};
            if (encoded(*c, e, name, alone) != EVDB_RUN_ENCODED) {
                continue;
            }
            const ConfigWords before = {alone.config, alone.config1, alone.config2};
            for (size_t i = 0; i < kModifierRowCount; ++i) {
                const ModifierRow& row = kModifierRows[i];
                if (!offers(*c, e, row)) {
                    continue;
                }
                const Term t = row.term == kTermEventMsr ? static_cast<Term>(e.msr_term) : row.term;
                const uint8_t width = t == kTermCount ? 64 : format.field(t).width;
                const uint64_t held = t == kTermCount ? 0 : format.extract(t, before);
                std::string modifier;
                uint64_t value = 0;
                if (!value_for(row, held, width, modifier, value)) {
                    continue;
                }
                const std::string specification = name + ":" + modifier;
                SCOPED_TRACE(specification + " (" + format.id + ")");
                ++pairs;
                ORZU_RAW_CONFIG with{};
                ASSERT_EQ(encoded(*c, e, specification, with), EVDB_RUN_ENCODED);
                const ConfigWords after = {with.config, with.config1, with.config2};
                for (int w = 0; w < kConfigWords; ++w) {
                    EXPECT_EQ((before[w] ^ after[w]) & ~bits_of(format, t, w), 0u) << "config word " << w;
                }
                if (t != kTermCount) {
                    EXPECT_EQ(format.extract(t, after), value);
                }
                if (e.msr_term != kTermCount && t != e.msr_term) {
                    const Term own = static_cast<Term>(e.msr_term);
                    EXPECT_EQ(format.extract(own, after), format.extract(own, before))
                        << "the event's " << format.field(own).name << " value";
                }
            }
        }
    }
    EXPECT_GT(pairs, 0u);
}

INSTANTIATE_TEST_SUITE_P(Folders, ModifierFields,
                         ::testing::Values("skylakex", "sapphirerapids", "alderlake", "amdzen4", "haswellx"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
