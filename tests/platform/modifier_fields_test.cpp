// Every modifier that an event's list offers, given with a value, changes
// only the bits of the field that it is known to set, and leaves the
// off-core value that the event's file gives alone unless that value is its
// field: a row that the list offers too widely, or that sets another field,
// shows here as a changed bit or a lost off-core value. The fields are
// stated below as the drivers' format files name them, apart from the
// encoder's rows, so that a wrong row cannot agree with itself.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "drv_event.h"
#include "model/catalogue.h"
#include "model/encode.h"
#include "platform_test_util.h"

namespace {

using namespace orzu::evdb;

constexpr bool kCore = false;
constexpr bool kUncore = true;

// What each keyword sets on each kind of unit: the field's names in the
// units' format files, separated by spaces ("" for a keyword that sets no
// field of the configuration).
struct Expected {
    std::string_view keyword;
    bool uncore;
    std::string_view fields;
};
// clang-format off
constexpr Expected kExpected[] = {
    {"umask=", kCore, "umask"},         {"cmask=", kCore, "cmask"},
    {"inv=", kCore, "inv"},             {"e=", kCore, "edge"},
    {"usr=", kCore, "usr"},             {"os=", kCore, "os"},
    {"int=", kCore, "int"},             {"en=", kCore, "en"},
    {"pc=", kCore, "pc"},               {"anythr=", kCore, "any"},
    {"event_select=", kCore, "event"},  {"sa=", kCore, ""},
    {"tx", kCore, "in_tx"},             {"cp", kCore, "in_tx_cp"},
    {"precise=", kCore, ""},            {"pdir", kCore, ""},
    {"ocr_msr_val=", kCore, "offcore_rsp ldlat frontend"},
    {"umask=", kUncore, "umask"},       {"cmask=", kUncore, "cmask thresh threshold"},
    {"t=", kUncore, "cmask thresh threshold"},
    {"e=", kUncore, "edge"},            {"inv=", kUncore, "inv"},
    {"filter0=", kUncore, "config1"},   {"filter1=", kUncore, "config2"},
    {"tid=", kUncore, "filter_tid"},    {"nid=", kUncore, "filter_nid"},
    {"opc=", kUncore, "filter_opc"},    {"state=", kUncore, "filter_state"},
    {"nc=", kUncore, "filter_nc"},      {"event_select=", kUncore, "event"},
};
// clang-format on

const Expected* expected_for(const ModifierRow& row) {
    for (const Expected& x : kExpected) {
        if (x.keyword == orzu::keyword(row.keyword).text && x.uncore == row.uncore) {
            return &x;
        }
    }
    return nullptr;
}

bool names_one_of(std::string_view names, std::string_view name) {
    while (!names.empty()) {
        const size_t space = names.find(' ');
        if (names.substr(0, space) == name) {
            return true;
        }
        names = space == std::string_view::npos ? std::string_view() : names.substr(space + 1);
    }
    return false;
}

// The field of `format` that `x` names, or kTermCount; the first in term
// order, where two fields share a name.
Term field_named(const UnitFormat& format, const Expected& x) {
    for (int t = 0; t < kTermCount; ++t) {
        const Field& f = format.field(static_cast<Term>(t));
        if (f.pieces != 0 && names_one_of(x.fields, f.name)) {
            return static_cast<Term>(t);
        }
    }
    return kTermCount;
}

TEST(ModifierRows, EachRowIsStatedAndEachStatementHasItsRow) {
    std::set<std::pair<std::string_view, bool>> rows;
    for (size_t i = 0; i < kModifierRowCount; ++i) {
        const ModifierRow& row = kModifierRows[i];
        SCOPED_TRACE(std::string(orzu::keyword(row.keyword).text) + (row.uncore ? " (uncore)" : " (core)"));
        EXPECT_NE(expected_for(row), nullptr);
        EXPECT_TRUE(rows.emplace(orzu::keyword(row.keyword).text, row.uncore).second) << "a second row";
    }
    for (const Expected& x : kExpected) {
        EXPECT_EQ(rows.count({x.keyword, x.uncore}), 1u) << x.keyword << (x.uncore ? " (uncore)" : " (core)");
    }
}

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
                const Expected* x = expected_for(row);
                ASSERT_NE(x, nullptr) << orzu::keyword(row.keyword).text;
                // The off-core value sets whichever of its fields the event's file feeds.
                const Term t = x->keyword == "ocr_msr_val=" ? static_cast<Term>(e.msr_term) : field_named(format, *x);
                ASSERT_EQ(t == kTermCount, x->fields.empty())
                    << name << ": the unit has no field " << x->fields << " that its list offers";
                if (t != kTermCount) {
                    ASSERT_TRUE(names_one_of(x->fields, format.field(t).name)) << format.field(t).name;
                }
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
