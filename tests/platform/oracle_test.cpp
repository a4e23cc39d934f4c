// Every listed event of every folder encodes as perf would build it from
// the event file's fields: the oracle below reads the files itself, turns
// their keys into perf's terms (as perf's jevents does, with its own
// encodings of the fixed-counter events that it knows by name) and packs
// them with its own statement of the Linux PMU formats. It shares no code
// with the plug-in's reader or encoder, so that a wrong row on either side
// shows. The perf line that the tool prints for each configuration is read
// back the way perf reads it and must give the same configuration.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "fields.h"
#include "folder_signatures.h"
#include "orzu_plugin.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

// Formats as sysfs shows them: "term=config:a-b,c" separated by spaces.
// "config1" and "config2" stand for the raw words where the driver reads
// them: the core's off-core registers, the filters of the C-box, CHA, PCU
// and Haswell-EP U-box, and QPI's packet match and mask; AMD's uncore
// drivers read neither.
constexpr const char* kIntelCore =
    "event=config:0-7 umask=config:8-15 edge=config:18 pc=config:19 inv=config:23 cmask=config:24-31 "
    "offcore_rsp=config1:0-63 ldlat=config1:0-15 frontend=config1:0-23 config1=config1:0-63";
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
    "event=config:0-7 occ_sel=config:14-15 edge=config:18 inv=config:23 thresh=config:24-28 config1=config1:0-63";
constexpr const char* kIvbepPcu =
    "event=config:0-7 occ_sel=config:14-15 edge=config:18 thresh=config:24-28 config1=config1:0-63";
constexpr const char* kSnbepQpi =
    "event=config:0-7,21 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 config1=config1:0-63 "
    "config2=config2:0-63";
constexpr const char* kIvbepQpi =
    "event=config:0-7,21 umask=config:8-15 edge=config:18 thresh=config:24-31 config1=config1:0-63 "
    "config2=config2:0-63";
constexpr const char* kSnbepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-4 "
    "filter_nid=config1:10-17 filter_state=config1:18-22 filter_opc=config1:23-31 config1=config1:0-63";
constexpr const char* kIvbepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 thresh=config:24-31 filter_tid=config1:0-4 "
    "filter_state=config1:17-22 filter_nid=config1:32-47 filter_opc=config1:52-60 filter_nc=config1:62 "
    "config1=config1:0-63";
constexpr const char* kHswepCbox =
    "event=config:0-7 umask=config:8-15 edge=config:18 thresh=config:24-31 filter_tid=config1:0-5 "
    "filter_state=config1:17-23 filter_nid=config1:32-47 filter_opc=config1:52-60 filter_nc=config1:62 "
    "config1=config1:0-63";
constexpr const char* kKnlCha =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-8 "
    "filter_state=config1:18-20 filter_opc=config1:41-60 filter_nc=config1:62 config1=config1:0-63";
constexpr const char* kKnlPcu =
    "event=config:0-6 occ_sel=config:14-15 edge=config:18 inv=config:23 thresh=config:24-29";
constexpr const char* kSkxCha =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-8 "
    "filter_state=config1:17-26 filter_nc=config1:62 config1=config1:0-63";
constexpr const char* kSkxIio =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-35 ch_mask=config:36-43 "
    "fc_mask=config:44-46";
constexpr const char* kIcxIio =
    "event=config:0-7 umask=config:8-15 edge=config:18 inv=config:23 thresh=config:24-35 ch_mask=config:36-47 "
    "fc_mask=config:48-50";
constexpr const char* kSkxUpi =
    "event=config:0-7 umask=config:8-15,32-43,45-55 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kIcxCha =
    "event=config:0-7 umask=config:8-15,32-57 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-9 "
    "config1=config1:0-63";
constexpr const char* kIcxM2m =
    "event=config:0-7 umask=config:8-15,32-39 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kSprRaw =
    "event=config:0-7 umask=config:8-15,32-55 edge=config:18 inv=config:23 thresh=config:24-31";
constexpr const char* kSprCha =
    "event=config:0-7 umask=config:8-15,32-63 edge=config:18 inv=config:23 thresh=config:24-31 filter_tid=config1:0-9 "
    "config1=config1:0-63";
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
// Haswell to Sapphire Rapids, which have TSX; the hybrid parts do not.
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
        {"alderlake", kIntelCore, kIntelCore, kCommon, kAdlUnits},
        {"alderlaken", kIntelCore, "", kCommon, kAdlUnits},
        {"meteorlake lunarlake",
         kIntelCore,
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
           "filter_tid=config1:0 config1=config1:0-63"}}},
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
    ADD_FAILURE() << "no formats for " << folder
                  << ": add its folder to a row of folder_formats() in tests/platform/oracle_test.cpp";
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
    // ch_mask (36-47) and fc_mask (48-50). Only the low byte is the umask;
    // where the high bits contradict a PortMask and FCMask that the entry
    // gives, those two hold (later files drop the high bits).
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
    const bool masks_given = e.fields.count("PortMask") && e.fields.count("FCMask");
    if (repeated && *repeated != (words.w[0] >> 32 & 0xFFFFFF) && !masks_given) {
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

// perf's jevents (real_event) replaces the fields of these events, in any
// case, with encodings that Linux schedules on the fixed counters.
struct PerfName {
    const char* name;
    const char* terms;
};
constexpr PerfName kPerfNames[] = {
    {"inst_retired.any", "event=0xc0"},
    {"inst_retired.any_p", "event=0xc0"},
    {"cpu_clk_unhalted.ref", "event=0x0,umask=0x03"},
    {"cpu_clk_unhalted.thread", "event=0x3c"},
    {"cpu_clk_unhalted.core", "event=0x3c"},
    {"cpu_clk_unhalted.thread_any", "event=0x3c,any=1"},
};
constexpr uint64_t kPerfNamePeriod = 2000003;  // what jevents gives each of them

const PerfName* perf_name(const std::string& folded_name) {
    for (const PerfName& p : kPerfNames) {
        if (folded_name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

// The words of perf's terms "a=1,b,c=0x2" packed with a format; nothing
// where a term is not in it.
std::optional<Words> from_terms(const std::string& terms, const Format& f) {
    Words words;
    std::istringstream in(terms);
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        const auto v = eq == std::string::npos ? std::optional<uint64_t>(1) : number(item.substr(eq + 1));
        if (!v || !pack(f, item.substr(0, eq), *v, words)) {
            return std::nullopt;
        }
    }
    return words;
}

// The record modifiers that each event is encoded with besides bare, and
// what perf would build for them.
struct ModifierSet {
    const char* label;
    const char* written;  // the modifiers as the rebuilt specification keeps them; null: a record built by hand
    void (*set)(DRV_EVENT& r);
    // the run information expected, and the words where it is encoded
    int32_t (*apply)(const Format& f, bool core, Words& w);
};

constexpr int kUsr = 16, kOs = 17, kInt = 20, kEn = 22;

void core_defaults(bool core, Words& w) {
    if (core) {
        w.w[0] |= uint64_t{1} << kUsr | uint64_t{1} << kOs | uint64_t{1} << kInt | uint64_t{1} << kEn;
    }
}

// A modifier's value written into its term: the plug-in refuses a term that
// the unit lacks with EVDB_RUN_NO_SUCH_FIELD.
int32_t put(const Format& f, const std::string& term, uint64_t value, Words& w) {
    if (!f.count(term)) {
        return EVDB_RUN_NO_SUCH_FIELD;
    }
    return pack(f, term, value, w) ? EVDB_RUN_ENCODED : EVDB_RUN_BAD_VALUE;
}

// The first failure of a chain of puts.
int32_t all(std::initializer_list<int32_t> results) {
    for (const int32_t r : results) {
        if (r != EVDB_RUN_ENCODED) {
            return r;
        }
    }
    return EVDB_RUN_ENCODED;
}

const ModifierSet kModifierSets[] = {
    {"bare", nullptr, [](DRV_EVENT&) {},
     [](const Format&, bool core, Words& w) {
         core_defaults(core, w);
         return EVDB_RUN_ENCODED;
     }},
    {"cmask=2:inv=yes:e=yes / t=1:e=yes", nullptr,
     [](DRV_EVENT& r) {
         r.cmask = 2;
         r.threshold = 1;
         r.inv = DRV_TRI_YES;
         r.edge = DRV_TRI_YES;
     },
     [](const Format& f, bool core, Words& w) {
         // An uncore record's t= takes the place of its cmask=; the uncore
         // rows place the threshold before edge and invert.
         core_defaults(core, w);
         const std::string thresh = threshold_term(f);
         return core ? all({put(f, thresh, 2, w), put(f, "inv", 1, w), put(f, "edge", 1, w)})
                     : all({put(f, thresh, 2, w), put(f, thresh, 1, w), put(f, "edge", 1, w), put(f, "inv", 1, w)});
     }},
    {"usr=yes / filter0=0x5", nullptr,
     [](DRV_EVENT& r) {
         r.usr = DRV_TRI_YES;
         r.filter0 = 5;
     },
     [](const Format& f, bool core, Words& w) {
         core_defaults(core, w);
         w.w[0] &= core ? ~(uint64_t{1} << kOs) : ~uint64_t{0};
         return core ? EVDB_RUN_ENCODED : put(f, "config1", 5, w);
     }},
    {"os=yes:umask=2", nullptr,
     [](DRV_EVENT& r) {
         r.os = DRV_TRI_YES;
         r.umask = 2;
     },
     [](const Format& f, bool core, Words& w) {
         core_defaults(core, w);
         w.w[0] &= core ? ~(uint64_t{1} << kUsr) : ~uint64_t{0};
         return put(f, "umask", 2, w);
     }},
    // Values given as 0 replace the files' values.
    {"umask=0:cmask=0:t=0", ":umask=0:cmask=0:t=0", [](DRV_EVENT&) {},
     [](const Format& f, bool core, Words& w) {
         core_defaults(core, w);
         return all({put(f, "umask", 0, w), put(f, threshold_term(f), 0, w)});
     }},
};

// perf's reading of an event "pmu/terms/modifiers" with the PMU's format:
// the raw words (config, config1, config2) first, then the format's terms
// over them, as perf's parser applies them; a core PMU then takes privilege
// from the modifiers "u" and "k" (both levels without either), and the
// kernel sets interrupt and enable.
struct PerfReading {
    std::string pmu;
    Words words;
    std::optional<uint64_t> period;
    int precise = 0;  // the number of "p" modifiers
};

std::optional<PerfReading> read_perf_line(const std::string& line, const Format& f, bool core) {
    const size_t open = line.find('/');
    const size_t close = line.rfind('/');
    if (open == std::string::npos || close == open) {
        return std::nullopt;
    }
    PerfReading r;
    r.pmu = line.substr(0, open);
    std::vector<std::pair<std::string, uint64_t>> terms;
    std::istringstream in(line.substr(open + 1, close - open - 1));
    std::string item;
    while (std::getline(in, item, ',')) {
        const size_t eq = item.find('=');
        const auto v = eq == std::string::npos ? std::optional<uint64_t>(1) : number(item.substr(eq + 1));
        if (!v) {
            return std::nullopt;
        }
        terms.emplace_back(item.substr(0, eq), *v);
    }
    for (const auto& [name, value] : terms) {
        if (name == "config" || name == "config1" || name == "config2") {
            r.words.w[name == "config" ? 0 : name == "config1" ? 1 : 2] = value;
        } else if (name == "period") {
            r.period = value;
        }
    }
    for (const auto& [name, value] : terms) {
        if (name != "config" && name != "config1" && name != "config2" && name != "period" &&
            !pack(f, name, value, r.words)) {
            return std::nullopt;
        }
    }
    const std::string modifiers = line.substr(close + 1);
    bool u = false, k = false;
    for (const char ch : modifiers) {
        if (ch == 'u') {
            u = true;
        } else if (ch == 'k') {
            k = true;
        } else if (ch == 'p') {
            ++r.precise;
        } else {
            return std::nullopt;
        }
    }
    if (core) {
        r.words.w[0] |= uint64_t{u || !k} << kUsr | uint64_t{k || !u} << kOs | uint64_t{1} << kInt | uint64_t{1} << kEn;
    }
    return r;
}

std::string folded(std::string s) {
    for (char& ch : s) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return s;
}

class EveryFolder : public WithPlugins<std::string> {};

TEST_P(EveryFolder, EveryListedEventEncodesAsItsFieldsSay) {
    const std::string folder = GetParam();
    const uint32_t signature = signature_of(folder);
    ASSERT_NE(signature, 0u) << no_signature(folder);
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
        std::optional<uint64_t> period;  // what perf samples it at
    };
    std::map<std::string, Expected> expected[3];  // by listed name
    std::set<std::string> names_seen[3];          // folded bare names, for "pmu/NAME"
    std::set<std::string> seen_in_unit;           // folded unit + name
    // The first device finds a name of both core types as the core's: the
    // atom's is listed as "cpu_atom/NAME".
    std::set<std::string> core_names;
    for (const auto& e : events) {
        if (e.role == 0) {
            core_names.insert(folded(e.name));
        }
    }
    for (const auto& e : events) {
        const std::string unit = e.fields.count("Unit") ? e.fields.at("Unit") : "";
        if (!seen_in_unit.insert(folded(unit + "\n" + e.name)).second) {
            continue;  // a second entry in one unit: not served
        }
        Format f = format_for(folder, unit);
        const auto words = from_fields(e, f);
        const bool first =
            names_seen[e.role].insert(folded(e.name)).second && !(e.role == 1 && core_names.count(folded(e.name)));
        const std::string listed = first ? e.name : pmu_of(unit, hybrid) + "/" + e.name;
        // Every event of the files is served.
        EXPECT_TRUE(words) << folder << ": " << e.name << " cannot be placed";
        if (!words || listed.size() > 511) {
            continue;
        }
        const bool core = e.role != 2;
        Expected x{&e, std::move(f), *words, core, std::nullopt};
        const PerfName* renamed = core ? perf_name(folded(e.name)) : nullptr;
        if (renamed != nullptr) {
            const auto replaced = from_terms(renamed->terms, x.format);
            ASSERT_TRUE(replaced) << folder << ": " << e.name << ": " << renamed->terms;
            x.words = *replaced;
            x.period = kPerfNamePeriod;
        } else if (core && e.fields.count("SampleAfterValue")) {
            const auto sav = number(e.fields.at("SampleAfterValue"));
            if (sav && *sav != 0) {
                x.period = *sav;
            }
        }
        expected[e.role][listed] = std::move(x);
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
        std::vector<std::string> rebuilt;
        for (const auto& name : listed) {
            if (!expected[role].count(name)) {
                continue;
            }
            for (const auto& m : kModifierSets) {
                if (m.written != nullptr) {
                    rebuilt.push_back(name + m.written);
                }
            }
        }
        size_t next_rebuilt = 0;
        for (const auto& name : listed) {
            if (!expected[role].count(name)) {
                continue;
            }
            for (const auto& m : kModifierSets) {
                DRV_EVENT r;
                std::memset(&r, 0, sizeof r);
                r.run_info = -1;
                r.event_name = const_cast<char*>(name.c_str());
                if (m.written != nullptr) {
                    r.spec_string = rebuilt[next_rebuilt++].data();
                }
                m.set(r);
                records.push_back(r);
                names.push_back(&name);
            }
        }
        if (records.empty()) {
            continue;
        }
        // Each role's own plug-in, which finds its own events first where
        // the two core types share a name; the first device's finds the
        // atom's under its listed name too.
        const Plugin& plugin = (*plugins_)[role == 1 ? 0 : role];
        ASSERT_EQ(plugin.set_up(2, arg.c_str(), records.data(), static_cast<unsigned>(records.size()), nullptr), 0);
        for (size_t i = 0; i < records.size(); ++i) {
            const Expected& x = expected[role].at(*names[i]);
            const ModifierSet& m = kModifierSets[i % std::size(kModifierSets)];
            Words want = x.words;
            const int32_t run_info = m.apply(x.format, x.core, want);
            ORZU_RAW_CONFIG raw;
            ASSERT_EQ(plugin.raw(static_cast<unsigned>(i), &raw), 0);
            const std::string unit = x.file->fields.count("Unit") ? x.file->fields.at("Unit") : "";
            SCOPED_TRACE(folder + ": " + *names[i] + " with " + m.label);
            ASSERT_EQ(raw.run_info, run_info);
            if (run_info != EVDB_RUN_ENCODED) {
                continue;
            }
            EXPECT_STREQ(raw.pmu, pmu_of(unit, hybrid).c_str());
            const Words got{{raw.config, raw.config1, raw.config2}};
            EXPECT_TRUE(got == want) << std::hex << "got 0x" << raw.config << " 0x" << raw.config1 << " 0x"
                                     << raw.config2 << ", want 0x" << want.w[0] << " 0x" << want.w[1] << " 0x"
                                     << want.w[2];

            // The perf line, read back, is the same configuration.
            unsigned int count = 0;
            ASSERT_EQ(plugin.raw_terms(static_cast<unsigned>(i), nullptr, &count), 0);
            std::vector<ORZU_RAW_TERM> terms(count);
            ASSERT_EQ(plugin.raw_terms(static_cast<unsigned>(i), terms.data(), &count), 0);
            const orzu::tool::PerfLine line = orzu::tool::perf_event(raw, terms, &records[i]);
            ASSERT_EQ(line.note, "");
            const auto reading = read_perf_line(line.text, x.format, x.core);
            ASSERT_TRUE(reading) << line.text;
            EXPECT_EQ(reading->pmu, raw.pmu) << line.text;
            EXPECT_TRUE(reading->words == got) << line.text << std::hex << " reads 0x" << reading->words.w[0] << " 0x"
                                               << reading->words.w[1] << " 0x" << reading->words.w[2];
            EXPECT_EQ(reading->period, x.period) << line.text;
            // An event that counts only precisely is sampled precisely.
            const auto pebs = x.file->fields.find("PEBS");
            const bool precise_only = pebs != x.file->fields.end() && pebs->second == "2";
            EXPECT_EQ(reading->precise, precise_only ? 2 : 0) << line.text;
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
