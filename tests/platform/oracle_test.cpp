// Every listed event of every folder encodes as perf would build it from
// the event file's fields: the oracle below reads the files itself, turns
// their keys into perf's terms (as perf's jevents does) and packs them with
// its own statement of the Linux PMU formats. It shares no code with the
// plug-in's reader or encoder, so that a wrong row on either side shows.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "folder_signatures.h"
#include "orzu_plugin.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

// Formats as sysfs shows them: "term=config:a-b,c" separated by spaces.
constexpr const char* kIntelCore =
    "event=config:0-7 umask=config:8-15 edge=config:18 pc=config:19 inv=config:23 cmask=config:24-31 "
    "offcore_rsp=config1:0-63 ldlat=config1:0-15 frontend=config1:0-23";
constexpr const char* kAmdCore =
    "event=config:0-7,32-35 umask=config:8-15 edge=config:18 inv=config:23 cmask=config:24-31";
constexpr const char* kCommon = "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kSnbCbox = "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 cmask=config:24-28";
constexpr const char* kAdlCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 threshold=config:24-29";
constexpr const char* kFree = "event=config:0-7 umask=config:8-15";
constexpr const char* kClock = "event=config:0-7";
constexpr const char* kAdlImc = "event=config:0-7 edge=config:18";
constexpr const char* kUbox5 = "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-28";
constexpr const char* kSnbepPcu =
    "event=config:0-7 occ_sel=config:14-15 edge=config:18 inv=config:23 thresh=config:24-28";
constexpr const char* kIvbepPcu = "event=config:0-7 occ_sel=config:14-15 edge=config:18 thresh=config:24-28";
constexpr const char* kSnbepQpi =
    "event=config:0-7,21 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kIvbepQpi = "event=config:0-7,21 umask=config:8-15 edge=config:18 thresh=config:24-31";
constexpr const char* kSnbepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-4 "
    "filter_nid=config1:10-17 filter_state=config1:18-22 filter_opc=config1:23-31";
constexpr const char* kIvbepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 thresh=config:24-31 filter_tid=config1:0-4 "
    "filter_state=config1:17-22 filter_nid=config1:32-47 filter_opc=config1:52-60 filter_nc=config1:62";
constexpr const char* kHswepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 thresh=config:24-31 filter_tid=config1:0-5 "
    "filter_state=config1:17-23 filter_nid=config1:32-47 filter_opc=config1:52-60 filter_nc=config1:62";
constexpr const char* kKnlCha =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-8 "
    "filter_state=config1:18-20 filter_opc=config1:41-60 filter_nc=config1:62";
constexpr const char* kKnlPcu =
    "event=config:0-6 occ_sel=config:14-15 edge=config:18 inv=config:23 thresh=config:24-29";
constexpr const char* kSkxCha =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-8 "
    "filter_state=config1:17-26 filter_nc=config1:62";
constexpr const char* kSkxIio =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-35 ch_mask=config:36-43 "
    "fc_mask=config:44-46";
constexpr const char* kIcxIio =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-35 ch_mask=config:36-47 "
    "fc_mask=config:48-50";
constexpr const char* kSkxUpi =
    "event=config:0-7 umask=config:8-15,32-43,45-55 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kIcxCha =
    "event=config:0-7 umask=config:8-15,32-57 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-9";
constexpr const char* kIcxM2m =
    "event=config:0-7 umask=config:8-15,32-39 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kSprRaw =
    "event=config:0-7 umask=config:8-15,32-55 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kSprCha =
    "event=config:0-7 umask=config:8-15,32-63 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-9";
constexpr const char* kL3F17 = "event=config:0-7 umask=config:8-15 threadmask=config:56-63";
constexpr const char* kL3F19 =
    "event=config:0-7 umask=config:8-15 enallslices=config:46 enallcores=config:47 sliceid=config:48-50 "
    "threadmask=config:56-57";
constexpr const char* kDfF17 = "event=config:0-7,32-35,59-60 umask=config:8-15";
constexpr const char* kDfV2 = "event=config:0-7,32-37 umask=config:8-15,24-27";
constexpr const char* kUmc = "event=config:0-7 rdwrmask=config:8-9";

struct FolderFormats {
    const char* folders;
    std::string core;  // with "any" and TSX where the core has them
    std::string atom;
    const char* other_units;  // the format of units not listed
    std::map<std::string, const char*> units;
};

const std::string kAny = " any=config:21";
const std::string kTsx = " in_tx=config:32 in_tx_cp=config:33";
const std::map<std::string, const char*> kClientUnits = {
    {"CBOX", kSnbCbox}, {"ARB", kSnbCbox}, {"cbox_0", kSnbCbox}, {"CLOCK", kClock}};
const std::map<std::string, const char*> kIclUnits = {{"CBOX", kSnbCbox},
                                                      {"ARB", kSnbCbox},
                                                      {"CLOCK", kClock},
                                                      {"imc_free_running_0", kFree},
                                                      {"imc_free_running_1", kFree}};
const std::map<std::string, const char*> kAdlUnits = {
    {"CBOX", kAdlCbox},           {"ARB", kSnbCbox}, {"CLOCK", kClock}, {"iMC", kAdlImc}, {"imc_free_running_0", kFree},
    {"imc_free_running_1", kFree}};
const std::map<std::string, const char*> kGnrUnits = {{"CHA", kSprCha},   {"IIO", kIcxIio},   {"PCU", kCommon},
                                                      {"UBOX", kCommon},  {"B2HOT", kCommon}, {"MDF", kCommon},
                                                      {"CHACMS", kCommon}};

const std::vector<FolderFormats>& folder_formats() {
    static const std::vector<FolderFormats> rows = {
        {"nehalemep nehalemex westmereep-dp westmereep-sp westmereex bonnell silvermont goldmont goldmontplus",
         kIntelCore + kAny,
         kIntelCore + kAny,
         kCommon,
         {}},
        {"sandybridge ivybridge", kIntelCore + kAny, kIntelCore + kAny, kCommon, kClientUnits},
        {"haswell broadwell skylake", kIntelCore + kAny + kTsx, "", kCommon, kClientUnits},
        {"icelake tigerlake rocketlake", kIntelCore + kTsx, "", kCommon, kIclUnits},
        {"alderlake", kIntelCore + kTsx, kIntelCore, kCommon, kAdlUnits},
        {"alderlaken", kIntelCore, "", kCommon, kAdlUnits},
        {"meteorlake lunarlake",
         kIntelCore + kTsx,
         kIntelCore,
         kCommon,
         {{"CBOX", kAdlCbox},
          {"ARB", kAdlCbox},
          {"HAC_ARB", kAdlCbox},
          {"HAC_CBO", kAdlCbox},
          {"CLOCK", kClock},
          {"iMC", kAdlImc},
          {"imc_free_running_0", kFree},
          {"imc_free_running_1", kFree}}},
        {"jaketown",
         kIntelCore + kAny,
         "",
         kCommon,
         {{"CBOX", kSnbepCbox}, {"PCU", kSnbepPcu}, {"QPI", kSnbepQpi}, {"UBOX", kUbox5}}},
        {"ivytown",
         kIntelCore + kAny,
         "",
         kCommon,
         {{"CBOX", kIvbepCbox}, {"PCU", kIvbepPcu}, {"QPI", kIvbepQpi}, {"UBOX", kUbox5}}},
        {"haswellx",
         kIntelCore + kAny + kTsx,
         "",
         kCommon,
         {{"CBOX", kHswepCbox},
          {"PCU", kSnbepPcu},
          {"QPI", kSnbepQpi},
          {"UBOX",
           "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-28 "
           "filter_tid=config1:0"}}},
        {"broadwellx broadwellde",
         kIntelCore + kAny + kTsx,
         "",
         kCommon,
         {{"CBOX", kHswepCbox}, {"PCU", kSnbepPcu}, {"QPI", kSnbepQpi}, {"UBOX", kUbox5}}},
        {"knightslanding", kIntelCore + kAny, "", kCommon, {{"CHA", kKnlCha}, {"PCU", kKnlPcu}, {"UBOX", kUbox5}}},
        {"skylakex cascadelakex",
         kIntelCore + kAny + kTsx,
         "",
         kCommon,
         {{"CHA", kSkxCha}, {"IIO", kSkxIio}, {"UPI", kSkxUpi}, {"UBOX", kUbox5}, {"iio_free_running", kFree}}},
        {"snowridgex",
         kIntelCore,
         "",
         kCommon,
         {{"CHA", kIcxCha},
          {"IIO", kIcxIio},
          {"M2M", kIcxM2m},
          {"iio_free_running", kFree},
          {"imc_free_running", kFree}}},
        {"elkhartlake", kIntelCore, "", kCommon, {}},
        {"icelakex",
         kIntelCore + kTsx,
         "",
         kCommon,
         {{"CHA", kIcxCha},
          {"IIO", kIcxIio},
          {"M2M", kIcxM2m},
          {"UPI", kSprRaw},
          {"iio_free_running", kFree},
          {"imc_free_running", kFree}}},
        {"sapphirerapids emeraldrapids",
         kIntelCore + kTsx,
         "",
         kSprRaw,
         {{"CHA", kSprCha}, {"IIO", kIcxIio}, {"PCU", kCommon}, {"iio_free_running", kFree}}},
        {"graniterapids", kIntelCore + kTsx, "", kSprRaw, kGnrUnits},
        {"sierraforest grandridge", kIntelCore, "", kSprRaw, kGnrUnits},
        {"amdzen1 amdzen2", kAmdCore, "", kCommon, {{"L3PMC", kL3F17}, {"DFPMC", kDfF17}}},
        {"amdzen3", kAmdCore, "", kCommon, {{"L3PMC", kL3F19}, {"DFPMC", kDfF17}}},
        {"amdzen4 amdzen5", kAmdCore, "", kCommon, {{"L3PMC", kL3F19}, {"DFPMC", kDfV2}, {"UMCPMC", kUmc}}},
    };
    return rows;
}

// A format: term -> the bits that its value fills, low bits first, as
// (word, bit) pairs.
using Bits = std::vector<std::pair<int, int>>;
using Format = std::map<std::string, Bits>;

Format parse_format(const std::string& text) {
    Format f;
    std::istringstream in(text);
    std::string item;
    while (in >> item) {
        const size_t eq = item.find('=');
        const size_t colon = item.find(':');
        const std::string word = item.substr(eq + 1, colon - eq - 1);
        const int w = word == "config" ? 0 : word == "config1" ? 1 : 2;
        Bits bits;
        std::istringstream ranges(item.substr(colon + 1));
        std::string range;
        while (std::getline(ranges, range, ',')) {
            const size_t dash = range.find('-');
            const int low = std::stoi(range.substr(0, dash));
            const int high = dash == std::string::npos ? low : std::stoi(range.substr(dash + 1));
            for (int b = low; b <= high; ++b) {
                bits.emplace_back(w, b);
            }
        }
        f[item.substr(0, eq)] = bits;
    }
    for (int w = 1; w <= 2; ++w) {  // perf's raw words, on every PMU
        Bits bits;
        for (int b = 0; b < 64; ++b) {
            bits.emplace_back(w, b);
        }
        f[w == 1 ? "config1" : "config2"] = bits;
    }
    return f;
}

bool contains(const std::string& list, const std::string& word) {
    std::istringstream in(list);
    std::string w;
    while (in >> w) {
        if (w == word) {
            return true;
        }
    }
    return false;
}

bool is_core_unit(const std::string& unit) {
    return unit.empty() || unit == "cpu" || unit == "cpu_core" || unit == "cpu_atom";
}

Format format_for(const std::string& folder, const std::string& unit) {
    for (const auto& row : folder_formats()) {
        if (!contains(row.folders, folder)) {
            continue;
        }
        if (is_core_unit(unit)) {
            return parse_format(unit == "cpu_atom" && !row.atom.empty() ? row.atom : row.core);
        }
        const auto found = row.units.find(unit);
        return parse_format(found != row.units.end() ? found->second : row.other_units);
    }
    ADD_FAILURE() << "no formats for " << folder;
    return {};
}

// perf's PMU of a JSON unit (jevents' table).
std::string pmu_of(const std::string& unit, bool hybrid) {
    static const std::map<std::string, std::string> named = {
        {"CBO", "uncore_cbox"},   {"QPI LL", "uncore_qpi"}, {"SBO", "uncore_sbox"}, {"iMPH-U", "uncore_arb"},
        {"UPI LL", "uncore_upi"}, {"L3PMC", "amd_l3"},      {"DFPMC", "amd_df"},    {"UMCPMC", "amd_umc"}};
    if (unit == "cpu_atom" || unit == "cpu_core") {
        return unit;
    }
    if (unit.empty() || unit == "cpu") {
        return hybrid ? "cpu_core" : "cpu";
    }
    const auto found = named.find(unit);
    if (found != named.end()) {
        return found->second;
    }
    std::string pmu = "uncore_";
    for (char ch : unit) {
        pmu += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return pmu;
}

// A number of the files as jevents reads one: the first item of a
// comma-separated list, blanks around it ignored, then "0x" or "0X" and
// hexadecimal digits, or decimal digits with no leading zero; 64 bits at
// most. Written from those rules alone, apart from the reader's parsing.
std::optional<uint64_t> number(std::string_view text) {
    text = text.substr(0, text.find(','));
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    text = text.substr(first, text.find_last_not_of(" \t") + 1 - first);
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        return std::nullopt;
    }
    uint64_t value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (error != std::errc() || stop != end) {
        return std::nullopt;  // a sign, another character or more than 64 bits
    }
    return value;
}

struct Words {
    uint64_t w[3] = {0, 0, 0};
    bool operator==(const Words& o) const { return w[0] == o.w[0] && w[1] == o.w[1] && w[2] == o.w[2]; }
};

// Writes `value` into a term's bits; false when the term is absent or the
// value has more bits than it.
bool pack(const Format& f, const std::string& term, uint64_t value, Words& words) {
    const auto found = f.find(term);
    if (found == f.end()) {
        return false;
    }
    const Bits& bits = found->second;
    if (bits.size() < 64 && (value >> bits.size()) != 0) {
        return false;
    }
    for (size_t i = 0; i < bits.size(); ++i) {
        const uint64_t bit = uint64_t{1} << bits[i].second;
        words.w[bits[i].first] = (value >> i & 1) ? words.w[bits[i].first] | bit : words.w[bits[i].first] & ~bit;
    }
    return true;
}

// The threshold of a unit under the name its format gives it.
std::string threshold_term(const Format& f) {
    for (const char* name : {"cmask", "thresh", "threshold"}) {
        if (f.count(name)) {
            return name;
        }
    }
    return "cmask";
}

// What perf builds from an event's fields (its jevents and parser), or
// nothing where a field has no place in the unit's format.
std::optional<Words> from_fields(const FileEvent& e, const Format& f) {
    Words words;
    auto field = [&e](const char* key) -> std::optional<uint64_t> {
        const auto found = e.fields.find(key);
        if (found == e.fields.end()) {
            return uint64_t{0};
        }
        return number(found->second);
    };
    const std::pair<const char*, std::string> terms[] = {
        {"UMask", "umask"},
        {"CounterMask", threshold_term(f)},
        {"Invert", "inv"},
        {"EdgeDetect", "edge"},
        {"AnyThread", "any"},
        {"PortMask", "ch_mask"},
        {"FCMask", "fc_mask"},
        {"EnAllCores", "enallcores"},
        {"EnAllSlices", "enallslices"},
        {"SliceId", "sliceid"},
        {"ThreadMask", "threadmask"},
        {"RdWrMask", "rdwrmask"},
    };
    auto code = field("EventCode");
    auto ext = field("ExtSel");
    if (!code || !ext || !(*code == 0 && *ext == 0 ? true : pack(f, "event", *code | *ext << 8, words))) {
        return std::nullopt;
    }
    // The IIO files of Sapphire Rapids on write the unit mask as the
    // hardware's extended mask: bits 8 and up, at config bit 32 on, repeat
    // ch_mask (36-47) and fc_mask (48-50). Only the low byte is the umask.
    std::optional<uint64_t> repeated;
    auto umask = field("UMask");
    const bool iio = f.count("ch_mask") && f.at("ch_mask").front().second == 36 && f.at("ch_mask").size() == 12;
    if (umask && iio && f.at("umask").size() == 8 && (*umask >> 8) != 0) {
        repeated = *umask >> 8;
        *umask &= 0xFF;
    }
    for (const auto& [key, term] : terms) {
        auto v = std::string(key) == "UMask" ? umask : field(key);
        if (!v || (*v != 0 && !pack(f, term, *v, words))) {
            return std::nullopt;
        }
    }
    if (repeated && *repeated != (words.w[0] >> 32 & 0xFFFFFF)) {
        return std::nullopt;
    }
    // Fixed-counter events without codes: event 0, umask = counter + 1.
    const auto counter = e.fields.find("Counter");
    if (!e.fields.count("EventCode") && !e.fields.count("UMask") && counter != e.fields.end() &&
        counter->second.rfind("Fixed counter ", 0) == 0) {
        pack(f, "umask", std::stoull(counter->second.substr(14)) + 1, words);
    }
    if (e.fields.count("MSRIndex")) {
        auto index = field("MSRIndex");
        auto value = field("MSRValue");
        const std::map<uint64_t, std::string> msr_terms = {
            {0x1a6, "offcore_rsp"}, {0x1a7, "offcore_rsp"}, {0x3f6, "ldlat"}, {0x3f7, "frontend"}};
        if (!index || !value || !msr_terms.count(*index) ||
            (*value != 0 && !pack(f, msr_terms.at(*index), *value, words))) {
            return std::nullopt;
        }
    }
    const auto filter = e.fields.find("Filter");
    if (filter != e.fields.end()) {
        std::istringstream in(filter->second);
        std::string item;
        while (std::getline(in, item, ',')) {
            const size_t eq = item.find('=');
            auto v = eq == std::string::npos ? std::nullopt : number(item.substr(eq + 1));
            if (!v || !pack(f, item.substr(0, eq), *v, words)) {
                return std::nullopt;
            }
        }
    }
    return words;
}

// The record modifiers that each event is encoded with besides bare, and
// what perf would build for them.
struct ModifierSet {
    const char* label;
    void (*set)(DRV_EVENT& r);
    // false when the unit's format cannot take them
    bool (*apply)(const Format& f, bool core, Words& w);
};

constexpr int kUsr = 16, kOs = 17, kInt = 20, kEn = 22;

bool core_defaults(bool core, Words& w) {
    if (core) {
        w.w[0] |= uint64_t{1} << kUsr | uint64_t{1} << kOs | uint64_t{1} << kInt | uint64_t{1} << kEn;
    }
    return true;
}

const ModifierSet kModifierSets[] = {
    {"bare", [](DRV_EVENT&) {}, [](const Format&, bool core, Words& w) { return core_defaults(core, w); }},
    {"cmask=2:inv=yes:e=yes / t=1:e=yes",
     [](DRV_EVENT& r) {
         r.cmask = 2;
         r.threshold = 1;
         r.inv = DRV_TRI_YES;
         r.edge = DRV_TRI_YES;
     },
     [](const Format& f, bool core, Words& w) {
         // An uncore record's t= takes the place of its cmask=.
         return core_defaults(core, w) && pack(f, threshold_term(f), core ? 2 : 1, w) && pack(f, "inv", 1, w) &&
                pack(f, "edge", 1, w);
     }},
    {"usr=yes / filter0=0x5",
     [](DRV_EVENT& r) {
         r.usr = DRV_TRI_YES;
         r.filter0 = 5;
     },
     [](const Format& f, bool core, Words& w) {
         core_defaults(core, w);
         w.w[0] &= core ? ~(uint64_t{1} << kOs) : ~uint64_t{0};
         return core || pack(f, "config1", 5, w);
     }},
    {"os=yes:umask=2",
     [](DRV_EVENT& r) {
         r.os = DRV_TRI_YES;
         r.umask = 2;
     },
     [](const Format& f, bool core, Words& w) {
         core_defaults(core, w);
         w.w[0] &= core ? ~(uint64_t{1} << kUsr) : ~uint64_t{0};
         return pack(f, "umask", 2, w);
     }},
};

std::string folded(std::string s) {
    for (char& ch : s) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return s;
}

class EveryFolder : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { plugins_ = new_plugins_of_every_role(); }
    static void TearDownTestSuite() {
        delete plugins_;
        plugins_ = nullptr;
    }
    static std::vector<Plugin>* plugins_;
};
std::vector<Plugin>* EveryFolder::plugins_ = nullptr;

TEST_P(EveryFolder, EveryListedEventEncodesAsItsFieldsSay) {
    const std::string folder = GetParam();
    const uint32_t signature = signature_of(folder);
    ASSERT_NE(signature, 0u) << folder;
    char cpu[32];
    std::snprintf(cpu, sizeof cpu, "0x%X", signature);
    const auto arg = wide("catalogue=" + catalogue_root() + ";cpu=" + cpu);
    for (const Plugin& p : *plugins_) {
        ASSERT_NE(p.module, nullptr) << test_module::error();
    }

    // What the oracle expects listed, by role, with its configuration.
    const auto events = read_folder(catalogue_root() + "/" + folder);
    bool hybrid = false;
    for (const auto& e : events) {
        hybrid = hybrid || e.role == 1;
    }
    struct Expected {
        const FileEvent* file;
        Format format;
        Words words;
        bool core;
    };
    std::map<std::string, Expected> expected[3];  // by listed name
    std::set<std::string> names_seen[3];          // folded bare names, for "pmu/NAME"
    std::set<std::string> seen_in_unit;           // folded unit + name
    for (const auto& e : events) {
        const std::string unit = e.fields.count("Unit") ? e.fields.at("Unit") : "";
        if (!seen_in_unit.insert(folded(unit + "\n" + e.name)).second) {
            continue;  // a second entry in one unit: not served
        }
        Format f = format_for(folder, unit);
        const auto words = from_fields(e, f);
        const bool first = names_seen[e.role].insert(folded(e.name)).second;
        const std::string listed = first ? e.name : pmu_of(unit, hybrid) + "/" + e.name;
        if (!words || listed.size() > 511) {
            continue;
        }
        expected[e.role][listed] = Expected{&e, std::move(f), *words, e.role != 2};
    }

    size_t checked = 0;
    for (int role = 0; role < 3; ++role) {
        const auto listed = (*plugins_)[role].list(arg.c_str(), "ALL");
        std::set<std::string> listed_set(listed.begin(), listed.end());
        for (const auto& [name, x] : expected[role]) {
            EXPECT_TRUE(listed_set.count(name)) << folder << ": " << name << " is not listed";
        }
        for (const auto& name : listed) {
            EXPECT_TRUE(expected[role].count(name)) << folder << ": " << name << " is listed but cannot be placed";
        }
        std::vector<DRV_EVENT> records;
        std::vector<const std::string*> names;
        for (const auto& name : listed) {
            if (!expected[role].count(name)) {
                continue;
            }
            for (const auto& m : kModifierSets) {
                DRV_EVENT r;
                std::memset(&r, 0, sizeof r);
                r.run_info = -1;
                r.event_name = const_cast<char*>(name.c_str());
                m.set(r);
                records.push_back(r);
                names.push_back(&name);
            }
        }
        if (records.empty()) {
            continue;
        }
        // Each role's own plug-in, which finds its own events first where
        // the two core types share a name.
        const Plugin& plugin = (*plugins_)[role];
        ASSERT_EQ(plugin.set_up(2, arg.c_str(), records.data(), static_cast<unsigned>(records.size()), nullptr), 0);
        for (size_t i = 0; i < records.size(); ++i) {
            const Expected& x = expected[role].at(*names[i]);
            const ModifierSet& m = kModifierSets[i % std::size(kModifierSets)];
            Words want = x.words;
            const bool fits = m.apply(x.format, x.core, want);
            ORZU_RAW_CONFIG raw;
            ASSERT_EQ(plugin.raw(static_cast<unsigned>(i), &raw), 0);
            const std::string unit = x.file->fields.count("Unit") ? x.file->fields.at("Unit") : "";
            SCOPED_TRACE(folder + ": " + *names[i] + " with " + m.label);
            if (!fits) {
                EXPECT_EQ(raw.run_info, EVDB_RUN_BAD_VALUE);
                continue;
            }
            ASSERT_EQ(raw.run_info, EVDB_RUN_ENCODED);
            EXPECT_STREQ(raw.pmu, pmu_of(unit, hybrid).c_str());
            const Words got{{raw.config, raw.config1, raw.config2}};
            EXPECT_TRUE(got == want) << std::hex << "got 0x" << raw.config << " 0x" << raw.config1 << " 0x"
                                     << raw.config2 << ", want 0x" << want.w[0] << " 0x" << want.w[1] << " 0x"
                                     << want.w[2];
            checked += i % std::size(kModifierSets) == 0;
        }
    }
    std::printf("%s: %zu events encoded and checked, %zu modifier sets each\n", folder.c_str(), checked,
                std::size(kModifierSets));
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryFolder, ::testing::ValuesIn(processor_folders()), [](const auto& info) {
    std::string name = info.param;
    for (char& ch : name) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    }
    return name;
});

}  // namespace
