// Every modifier that the plug-ins list, written as its listed kind says,
// is taken by the parser into the one record field that the encoder reads
// for it: no other keyword of the parser's walk takes the token first, and
// the kind describes the value rule that the parser applies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drv_event.h"
#include "model/encode.h"
#include "orzu.h"

namespace {

using namespace orzu::evdb;

struct Value {
    uint32_t kind;  // ORZU_MODIFIER_*
    const char* text;
    uint64_t stored;
    bool one_bit = false;  // a value that a one-bit decimal field (nc=) takes too
};

const Value kValues[] = {
    {ORZU_MODIFIER_YES_NO, "yes", DRV_TRI_YES},
    {ORZU_MODIFIER_YES_NO, "no", DRV_TRI_NO},
    {ORZU_MODIFIER_DECIMAL, "12", 12},
    {ORZU_MODIFIER_DECIMAL, "1", 1, true},
    {ORZU_MODIFIER_DECIMAL, "0", 0, true},
    {ORZU_MODIFIER_NUMBER, "12", 12},
    {ORZU_MODIFIER_NUMBER, "0x1f", 0x1f},
    {ORZU_MODIFIER_NUMBER, "1f", 0x1f},
    {ORZU_MODIFIER_FLAG, "", 1},
};

std::vector<unsigned char> parsed(const std::string& specification) {
    DRV_EVENT record;
    std::memset(&record, 0, sizeof record);
    std::string text = specification;
    EXPECT_EQ(drv_event_parse(&record, text.data()), STATUS_OK);
    drv_event_release_strings(&record);
    record.event_name = nullptr;  // pointed into `text`
    std::vector<unsigned char> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

uint64_t field_value(const std::vector<unsigned char>& bytes, orzu::RecordField field) {
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + field.offset, field.width);  // little-endian, as the plug-ins run
    return value;
}

TEST(ModifierList, EveryListedKeywordParsesIntoTheFieldTheEncoderReads) {
    const std::vector<unsigned char> bare = parsed("EV");
    for (size_t i = 0; i < kModifierRowCount; ++i) {
        const orzu::Keyword& k = orzu::keyword(kModifierRows[i].keyword);
        const uint32_t kind = orzu::list_kind(k.rule);
        size_t tried = 0;
        for (const Value& v : kValues) {
            if (v.kind != kind || (k.rule == orzu::Rule::kDigit && !v.one_bit)) {
                continue;
            }
            ++tried;
            const std::string specification = "EV:" + std::string(k.text) + v.text;
            SCOPED_TRACE("specification \"" + specification + "\"");
            const std::vector<unsigned char> bytes = parsed(specification);
            EXPECT_EQ(field_value(bytes, k.field), v.stored);
            for (size_t b = 0; b < bytes.size(); ++b) {
                if (b < k.field.offset || b >= size_t{k.field.offset} + k.field.width) {
                    EXPECT_EQ(bytes[b], bare[b]) << "byte " << b << " outside the listed field";
                }
            }
        }
        EXPECT_GT(tried, 0u) << "\"" << k.text << "\" is listed under kind " << kind;
    }
}

}  // namespace
