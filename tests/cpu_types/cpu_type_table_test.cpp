// The processor type table's invariants, its agreement with the map of the event
// files that the build extracted, and the signature lookup.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <regex.h>

#include "cpu_type_table.h"

namespace {

using orzu::CpuTypeRow;
using orzu::kCpuTypeCount;
using orzu::kCpuTypes;

namespace fs = std::filesystem;

// Set by the build. The tests use its x86 folder, which holds mapfile.csv and the event folders
// that the map names.
const fs::path kCatalogue = ORZU_CATALOGUE_DIR;

// Type number 0 marks a row without a processor, row 0 included.
bool is_used(const CpuTypeRow& row) { return row.type_number != 0; }

// The pointers lead into kCpuTypes itself, so tests can compare them with what the lookup returns.
std::vector<const CpuTypeRow*> used_rows() {
    std::vector<const CpuTypeRow*> rows;
    for (const CpuTypeRow& row : kCpuTypes) {
        if (is_used(row)) {
            rows.push_back(&row);
        }
    }
    return rows;
}

// The index comes from pointer subtraction, so the row must be an element of kCpuTypes and not a
// copy. A null code name is replaced, because this builds failure messages.
std::string row_name(const CpuTypeRow& row) {
    return "row " + std::to_string(&row - kCpuTypes) + " (" + (row.code_name ? row.code_name : "null") + ")";
}

// The fields of a CPUID leaf-1 signature as they are displayed.
struct Cpuid {
    unsigned family;
    unsigned model;
    unsigned stepping;
};

// Splits a signature into its bit fields. 0x00050657 has base family 6, base model 5, extended
// model 5 and stepping 7: family 6, model 0x55, stepping 7.
Cpuid decode(uint64_t signature) {
    const unsigned base_family = (signature >> 8) & 0xF;
    const unsigned extended_family = (signature >> 20) & 0xFF;
    const unsigned base_model = (signature >> 4) & 0xF;
    const unsigned extended_model = (signature >> 16) & 0xF;
    Cpuid id;
    // The extended family counts only with base family 0xF: 0x00800F12 gives 0xF + 8 = 23. The
    // extended model is used with base family 6 as well.
    id.family = base_family == 0xF ? base_family + extended_family : base_family;
    id.model = (base_family == 0x6 || base_family == 0xF) ? (extended_model << 4) | base_model : base_model;
    id.stepping = signature & 0xF;
    return id;
}

// Row 0 has a test of its own because its database_file is empty, where later unused rows hold
// "Unknown".
TEST(CpuTypeTable, RowZeroIsTheUnknownProcessor) {
    const CpuTypeRow& row = kCpuTypes[0];
    EXPECT_EQ(row.type_number, 0u);
    EXPECT_STREQ(row.display_name, "Unknown");
    EXPECT_STREQ(row.short_name, "Unknown");
    EXPECT_STREQ(row.database_file, "");
    EXPECT_STREQ(row.event_object_name, "Unknown");
    EXPECT_EQ(row.family_code, 0u);
    EXPECT_EQ(row.signature, 0u);
    EXPECT_EQ(row.flag, 0u);
    EXPECT_STREQ(row.database_object, "");
    EXPECT_STREQ(row.code_name, "Unknown");
}

// A used row's type number is its index in the table, so numbers cannot repeat. The strings must
// not be null even in unused rows, since the other tests compare them without a check.
TEST(CpuTypeTable, EveryRowIsNumberedAndComplete) {
    for (size_t i = 0; i < kCpuTypeCount; ++i) {
        const CpuTypeRow& row = kCpuTypes[i];
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_TRUE(row.type_number == i || row.type_number == 0) << row.type_number;
        for (const char* text : {row.display_name, row.short_name, row.database_file, row.event_object_name,
                                 row.database_object, row.code_name}) {
            EXPECT_NE(text, nullptr);
        }
        EXPECT_LE(row.flag, 1u);
    }
}

// Starts at 1, as row 0 follows a slightly different pattern.
TEST(CpuTypeTable, UnusedRowsNameNoProcessor) {
    for (size_t i = 1; i < kCpuTypeCount; ++i) {
        const CpuTypeRow& row = kCpuTypes[i];
        if (is_used(row)) {
            continue;
        }
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_STREQ(row.display_name, "Unknown");
        EXPECT_STREQ(row.short_name, "Unknown");
        EXPECT_STREQ(row.database_file, "Unknown");
        EXPECT_STREQ(row.event_object_name, "Unknown");
        EXPECT_EQ(row.family_code, 0u);
        EXPECT_EQ(row.signature, 0u);
        EXPECT_EQ(row.flag, 0u);
        EXPECT_STREQ(row.database_object, "");
        EXPECT_STREQ(row.code_name, "Unknown");
    }
}

TEST(CpuTypeTable, UsedRowsDescribeOneProcessorEach) {
    std::map<uint64_t, const CpuTypeRow*> by_signature;
    for (const CpuTypeRow* row : used_rows()) {
        SCOPED_TRACE(row_name(*row));
        EXPECT_STRNE(row->display_name, "Unknown");
        EXPECT_STRNE(row->display_name, "");
        EXPECT_STRNE(row->short_name, "");
        EXPECT_STRNE(row->code_name, "");
        EXPECT_NE(row->signature, 0u);
        // The mask leaves out bits 14, 15 and 28 to 31, which no CPUID signature field uses. It
        // also shows that the 64-bit value fits the 32-bit lookup argument.
        EXPECT_EQ(row->signature & ~uint64_t{0x0FFF3FFF}, 0u) << "reserved signature bits set";
        EXPECT_EQ(decode(row->signature).family, row->family_code) << std::hex << row->signature;
        // emplace keeps the earlier row when the signature is already there, so the message can
        // name both rows of a clash.
        const auto inserted = by_signature.emplace(row->signature, row);
        EXPECT_TRUE(inserted.second) << "signature 0x" << std::hex << row->signature << " also in "
                                     << row_name(*inserted.first->second);
    }
}

// Compares addresses: the lookup has to return the table's own row. This relies on no two used
// rows sharing a signature.
TEST(CpuTypeTable, SignatureLookupFindsEveryUsedRow) {
    for (const CpuTypeRow* row : used_rows()) {
        SCOPED_TRACE(row_name(*row));
        EXPECT_EQ(orzu::cpu_type_by_signature(static_cast<uint32_t>(row->signature)), row);
    }
}

TEST(CpuTypeTable, CatalogueNamesAreFoldersOfTheCatalogue) {
    // Stops here when the catalogue was not extracted, instead of failing once for every row.
    ASSERT_TRUE(fs::is_directory(kCatalogue / "x86")) << kCatalogue;
    for (const CpuTypeRow& row : kCpuTypes) {
        if (!is_used(row)) {
            continue;
        }
        SCOPED_TRACE(row_name(row));
        const std::string object = row.event_object_name;
        // A used row may have no event folder; it then says "Unknown" and its database_file is
        // empty.
        if (object == "Unknown") {
            EXPECT_STREQ(row.database_file, "");
            continue;
        }
        EXPECT_TRUE(fs::is_directory(kCatalogue / "x86" / object)) << object;
        EXPECT_EQ(row.database_file, "x86/" + object);
    }
}

// A line of the catalogue's map: an extended regular expression over
// "vendor-family-model" or "vendor-family-model-stepping" and the folder
// that it selects.
class MapEntry {
public:
    // A constructor cannot return a failure, so the result of regcomp is kept for the test to
    // check through compiled().
    MapEntry(const std::string& pattern, std::string folder) : folder_(std::move(folder)) {
        compiled_ = regcomp(&regex_, pattern.c_str(), REG_EXTENDED) == 0;
    }
    ~MapEntry() {
        if (compiled_) {
            regfree(&regex_);
        }
    }
    // A compiled regex_t owns memory that regfree releases; a copy would release it twice. Entries
    // are therefore held by unique_ptr.
    MapEntry(const MapEntry&) = delete;
    MapEntry& operator=(const MapEntry&) = delete;

    bool compiled() const { return compiled_; }
    const std::string& folder() const { return folder_; }
    // regexec accepts a match anywhere in the text, so the match must also start at 0 and end at
    // the last character. The pattern "GenuineIntel-6-5" matches only 16 of the 17 characters of
    // "GenuineIntel-6-55" and is refused.
    bool matches_whole(const std::string& id) const {
        regmatch_t match;
        return compiled_ && regexec(&regex_, id.c_str(), 1, &match, 0) == 0 && match.rm_so == 0 &&
               static_cast<size_t>(match.rm_eo) == id.size();
    }

private:
    regex_t regex_;
    bool compiled_;
    std::string folder_;
};

// A file that cannot be opened gives an empty list, which the caller has to check for.
std::vector<std::unique_ptr<MapEntry>> read_mapfile() {
    std::vector<std::unique_ptr<MapEntry>> entries;
    std::ifstream in(kCatalogue / "x86" / "mapfile.csv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        const size_t first = line.find(',');
        const size_t second = line.find(',', first + 1);
        const size_t third = line.find(',', second + 1);
        // All three positions are checked: after a failed find, npos + 1 wraps to 0 and the next
        // search starts over from the line's beginning, where it may find a comma again.
        if (first == std::string::npos || second == std::string::npos || third == std::string::npos) {
            continue;
        }
        // Takes the first and third columns. In "a,b,c,d" the commas are at 1, 3 and 5, which
        // gives "a" and, from position 4 with length 1, "c".
        entries.push_back(
            std::make_unique<MapEntry>(line.substr(0, first), line.substr(second + 1, third - second - 1)));
    }
    return entries;
}

// The folder that the catalogue's map gives a signature (the first matching
// line, as the map is read), or "Unknown".
std::string mapped_folder(const std::vector<std::unique_ptr<MapEntry>>& map, uint64_t signature, uint64_t family_code) {
    const Cpuid id = decode(signature);
    // The signature itself does not tell the vendor, so family code 6 is taken as Intel and every
    // other one as AMD.
    const char* vendor = family_code == 6 ? "GenuineIntel" : "AuthenticAMD";
    char with_stepping[64];
    char without_stepping[64];
    // The family is written in decimal, model and stepping in upper-case hexadecimal without
    // leading zeros: 0x00050657 becomes "GenuineIntel-6-55-7", and "GenuineIntel-6-55" without the
    // stepping.
    std::snprintf(with_stepping, sizeof with_stepping, "%s-%u-%X-%X", vendor, id.family, id.model, id.stepping);
    std::snprintf(without_stepping, sizeof without_stepping, "%s-%u-%X", vendor, id.family, id.model);
    for (const auto& entry : map) {
        // Both forms are tried on one line before the next, so an earlier line without a stepping
        // wins over a later one with it.
        if (entry->matches_whole(with_stepping) || entry->matches_whole(without_stepping)) {
            return entry->folder();
        }
    }
    return "Unknown";
}

TEST(CpuTypeTable, EventObjectNamesFollowTheCataloguesMap) {
    const auto map = read_mapfile();
    ASSERT_FALSE(map.empty());
    for (const auto& entry : map) {
        // A pattern that did not compile matches nothing, and its processors would silently fall
        // through to a later line or to "Unknown".
        ASSERT_TRUE(entry->compiled()) << entry->folder();
    }
    for (const CpuTypeRow* row : used_rows()) {
        SCOPED_TRACE(row_name(*row));
        // Works in both directions: a row that says "Unknown" fails as soon as the map has a
        // folder for its signature.
        EXPECT_EQ(row->event_object_name, mapped_folder(map, row->signature, row->family_code))
            << "signature 0x" << std::hex << row->signature;
    }
}

struct LookupCase {
    const char* what;
    uint32_t signature;
    uint64_t expected;  // type number; 0 for none
};

// GoogleTest finds this by argument type and prints the description instead of the bytes of the
// struct.
void PrintTo(const LookupCase& c, std::ostream* out) { *out << c.what; }

class SignatureLookup : public ::testing::TestWithParam<LookupCase> {};

// The expected row has the highest listed stepping not above the one asked for, or the lowest one
// when all are above. For model 0x55, stepping 5 falls back to 4 (37), 0xF to 0xB (55), and 0 goes
// up to 4 (37).
TEST_P(SignatureLookup, FindsTheNearestStepping) {
    const LookupCase& c = GetParam();
    const CpuTypeRow* row = orzu::cpu_type_by_signature(c.signature);
    if (c.expected == 0) {
        // The message is built only when the check fails, and then row is not null.
        EXPECT_EQ(row, nullptr) << row_name(*row);
    } else {
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->type_number, c.expected) << row_name(*row);
    }
}

// Model 0x55 has rows for steppings 4 (37), 7 (46) and 0xB (55); model 0x9E
// for steppings 9 (35), 0xA (39) and 0xD (45).
INSTANTIATE_TEST_SUITE_P(CpuTypeTable, SignatureLookup,
                         ::testing::Values(LookupCase{"exact stepping", 0x00050657, 46},
                                           LookupCase{"stepping between two rows", 0x00050655, 37},
                                           LookupCase{"stepping above the last row of its group", 0x00050658, 46},
                                           LookupCase{"stepping above every row", 0x0005065F, 55},
                                           LookupCase{"stepping below every row", 0x00050650, 37},
                                           LookupCase{"stepping between client rows", 0x000906EC, 39},
                                           LookupCase{"client stepping below every row", 0x000906E0, 35},
                                           LookupCase{"extended family and unlisted stepping", 0x00800F12, 36},
                                           LookupCase{"processor type bits are not part of the model", 0x00051657, 46},
                                           LookupCase{"model with no row", 0x00060663, 0},
                                           LookupCase{"same model bits in another extended family", 0x00000F42, 0},
                                           LookupCase{"signature 0 matches no unused row", 0x00000000, 0}),
                         [](const ::testing::TestParamInfo<LookupCase>& info) {
                             // Test names may hold only letters, digits and underscores, so "exact
                             // stepping" becomes "exact_stepping". Descriptions must still differ
                             // after this, because names within a suite have to be unique.
                             std::string name = info.param.what;
                             for (char& c : name) {
                                 // The cast is needed because isalnum is undefined for negative
                                 // char values.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return name;
                         });

}  // namespace
