/*
 * Turns the name of an event folder, unit or PMU into the bit layout that a counter's
 * configuration is written with. Rows of layout text are parsed at compile time into fields, put
 * together into format groups, and tied to unit names and then to generations by pointers to the
 * static objects. Lookups go the same way back: generation_of picks the generation, and
 * unit_format picks the group for one of its units, trying layouts read at run time before the
 * tables. Several questions, such as is_amd and is_generic, are answered by comparing addresses,
 * so these objects are referred to and not copied. The remaining functions map field names, PMU
 * names and off-core MSRs to and from the terms.
 */
#include "model/formats.h"

#include "model/generation.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "ascii.h"

namespace orzu::evdb {
namespace {

// One field of a driver's format group, written as sysfs shows it.
struct TermText {
    // The index of the field in UnitFormat::fields, so one group holds one layout per term.
    Term term;
    // The spelling that UnitFormat::named compares with. One term may have several across groups:
    // kTermCmask is cmask, thresh or threshold.
    const char* name;
    const char* layout;  // e.g. "config:8-15,32-55"
};

// A view of one row array with its length, so that arrays of different sizes can stand in one
// initializer list. It owns nothing; the rows are static.
struct PartRef {
    const TermText* rows;
    size_t count;
};
template <size_t N>
constexpr PartRef part(const TermText (&rows)[N]) {
    return PartRef{rows, N};
}

// A text that is not a layout stops the build at the set that holds it:
// the throw is no constant expression.
constexpr Field parsed_field(const TermText& row) {
    Field f;
    f.name = row.name;
    // A range test over the enum: usr, os, int and en have to stay together in Term. Another term
    // placed between kTermUsr and kTermEn would become a control field, and named would no longer
    // find it.
    f.control = row.term >= kTermUsr && row.term <= kTermEn;
    // read_layout fills in the bit pieces of f and returns null when it accepts the text; any
    // other result stops the build.
    if (layout_text::read_layout(row.layout, f) != nullptr) {
        throw "formats.cpp: a layout is not written as sysfs shows it, e.g. config1:0-15";
    }
    return f;
}

// A format group made of parts, at compile time. Only the fields that
// event files or records set are listed; the drivers' other terms (tid_en,
// the match and band filters, ...) are never written here. config1 and
// config2 are listed, as raw words, where the driver reads them.
constexpr UnitFormat made(const char* id, std::initializer_list<PartRef> parts) {
    UnitFormat u;
    u.id = id;
    for (const PartRef& p : parts) {
        for (size_t i = 0; i < p.count; ++i) {
            // Fields are stored by term, so the order of the parts does not matter unless two of
            // them list the same term; then the later one replaces the earlier.
            u.fields[p.rows[i].term] = parsed_field(p.rows[i]);
        }
    }
    return u;
}

// Intel core PMU (arch/x86/events/intel/core.c). usr, os, int and en are the
// event-select control bits that perf fills from its modifiers and the
// kernel adds; they are placed like the fields so that one row states them.
// clang-format off
constexpr TermText kIntelCore[] = {
    {kTermEvent, "event", "config:0-7"},        {kTermUmask, "umask", "config:8-15"},
    {kTermUsr, "usr", "config:16"},             {kTermOs, "os", "config:17"},
    {kTermEdge, "edge", "config:18"},           {kTermPc, "pc", "config:19"},
    {kTermInt, "int", "config:20"},             {kTermEn, "en", "config:22"},
    {kTermInv, "inv", "config:23"},             {kTermCmask, "cmask", "config:24-31"},
    {kTermOffcoreRsp, "offcore_rsp", "config1:0-63"}, {kTermLdlat, "ldlat", "config1:0-15"},
    {kTermFrontend, "frontend", "config1:0-23"},
};
// clang-format on
constexpr TermText kIntelAny[] = {{kTermAny, "any", "config:21"}};  // before architectural version 5
// Haswell to Sapphire Rapids with TSX (the driver's hsw_format_attr; the
// hybrid parts that would have it never enumerate RTM).
constexpr TermText kIntelTsx[] = {{kTermInTx, "in_tx", "config:32"}, {kTermInTxCp, "in_tx_cp", "config:33"}};

// AMD core PMU (arch/x86/events/amd/core.c).
// clang-format off
constexpr TermText kAmdCore[] = {
    {kTermEvent, "event", "config:0-7,32-35"}, {kTermUmask, "umask", "config:8-15"},
    {kTermUsr, "usr", "config:16"},            {kTermOs, "os", "config:17"},
    {kTermEdge, "edge", "config:18"},          {kTermInt, "int", "config:20"},
    {kTermEn, "en", "config:22"},              {kTermInv, "inv", "config:23"},
    {kTermCmask, "cmask", "config:24-31"},
};
// clang-format on

// Intel uncore pieces (arch/x86/events/intel/uncore_snb.c, uncore_snbep.c,
// uncore_discovery.c).
constexpr TermText kEvent[] = {{kTermEvent, "event", "config:0-7"}};
constexpr TermText kUmask[] = {{kTermUmask, "umask", "config:8-15"}};
constexpr TermText kEdge[] = {{kTermEdge, "edge", "config:18"}};
constexpr TermText kEdgeInv[] = {{kTermEdge, "edge", "config:18"}, {kTermInv, "inv", "config:23"}};
// Five bits, so the largest threshold is 31; the six-bit forms below reach 63 and the eight-bit
// one 255.
constexpr TermText kCmask5[] = {{kTermCmask, "cmask", "config:24-28"}};
constexpr TermText kThresh5[] = {{kTermCmask, "thresh", "config:24-28"}};
// The same bits as kThresh6 under another name; the name decides which spelling the group's lookup
// accepts.
constexpr TermText kThreshold6[] = {{kTermCmask, "threshold", "config:24-29"}};
constexpr TermText kThresh6[] = {{kTermCmask, "thresh", "config:24-29"}};
constexpr TermText kThresh8[] = {{kTermCmask, "thresh", "config:24-31"}};
// Runs on into bits 32-35, which the extended unit masks below also use, so a group takes this
// part together with the plain eight-bit kUmask.
constexpr TermText kThresh12[] = {{kTermCmask, "thresh", "config:24-35"}};

// The filter fields lie in config1, the word that kConfig1 also lists whole, so filter_nid and a
// raw config1 value write to the same bits. Positions move between generations: filter_nid starts
// at bit 10 here and at bit 32 in the next two sets.
constexpr TermText kSnbepCboxFilters[] = {
    {kTermInv, "inv", "config:23"},  // the only C-box group with invert
    {kTermFilterTid, "filter_tid", "config1:0-4"},
    {kTermFilterNid, "filter_nid", "config1:10-17"},
    {kTermFilterState, "filter_state", "config1:18-22"},
    {kTermFilterOpc, "filter_opc", "config1:23-31"},
};
// clang-format off
constexpr TermText kIvbepCboxFilters[] = {
    {kTermFilterTid, "filter_tid", "config1:0-4"},    {kTermFilterState, "filter_state", "config1:17-22"},
    {kTermFilterNid, "filter_nid", "config1:32-47"},  {kTermFilterOpc, "filter_opc", "config1:52-60"},
    {kTermFilterNc, "filter_nc", "config1:62"},
};
// clang-format on
// clang-format off
constexpr TermText kHswepCboxFilters[] = {
    {kTermFilterTid, "filter_tid", "config1:0-5"},    {kTermFilterState, "filter_state", "config1:17-23"},
    {kTermFilterNid, "filter_nid", "config1:32-47"},  {kTermFilterOpc, "filter_opc", "config1:52-60"},
    {kTermFilterNc, "filter_nc", "config1:62"},
};
// clang-format on
constexpr TermText kHswepUboxFilters[] = {{kTermFilterTid, "filter_tid", "config1:0"}};
constexpr TermText kKnlChaFilters[] = {
    {kTermFilterTid, "filter_tid", "config1:0-8"},
    {kTermFilterState, "filter_state", "config1:18-20"},
    {kTermFilterOpc, "filter_opc", "config1:41-60"},
    {kTermFilterNc, "filter_nc", "config1:62"},
};
// There is no filter_nid or filter_opc here, so encode answers a nid= or opc= value on this unit
// with EVDB_RUN_NO_SUCH_FIELD.
constexpr TermText kSkxChaFilters[] = {
    {kTermFilterTid, "filter_tid", "config1:0-8"},
    {kTermFilterState, "filter_state", "config1:17-26"},
    {kTermFilterNc, "filter_nc", "config1:62"},
};
constexpr TermText kTid10[] = {{kTermFilterTid, "filter_tid", "config1:0-9"}};
// These two bits lie inside the usual umask byte, 8-15. The PCU groups that take this part
// therefore leave kUmask out.
constexpr TermText kOccSel[] = {{kTermOccSel, "occ_sel", "config:14-15"}};
// Brings its own seven-bit event field, up to 0x7f, so the group built from it does not add
// kEvent.
constexpr TermText kKnlPcu[] = {{kTermEvent, "event", "config:0-6"}, {kTermOccSel, "occ_sel", "config:14-15"}};
// A nine-bit event code in two pieces, low bits first: 0x102 puts 0x02 in bits 0-7 and its ninth
// bit in bit 21, which gives config 0x200002.
constexpr TermText kQpiEvent[] = {{kTermEvent, "event", "config:0-7,21"}};
// Starts at bit 36, directly above the twelve-bit threshold that ends at bit 35.
constexpr TermText kSkxIioMasks[] = {{kTermChMask, "ch_mask", "config:36-43"},
                                     {kTermFcMask, "fc_mask", "config:44-46"}};
// The IIO files of Sapphire Rapids and later give unit masks wider than the
// umask field, whose bits from 8 on, taken from config bit 32 on, repeat
// their PortMask and FCMask (ch_mask 36-47, fc_mask 48-50). Such a unit mask
// is read as the two fields it repeats (entry_reader.cpp says where it
// contradicts them).
constexpr TermText kIcxIioMasks[] = {{kTermChMask, "ch_mask", "config:36-47"},
                                     {kTermFcMask, "fc_mask", "config:48-50"},
                                     {kTermUmaskRepeat, "umask", "config:32-55"}};
// 31 bits in three pieces that skip config bit 44: unit mask bits 8-19 go to 32-43, and bit 20
// goes to 45.
constexpr TermText kUmaskSkxUpi[] = {{kTermUmask, "umask", "config:8-15,32-43,45-55"}};
// 34 bits: the low byte in its usual place and 26 more from config bit 32 on.
constexpr TermText kUmaskExt2[] = {{kTermUmask, "umask", "config:8-15,32-57"}};
constexpr TermText kUmaskExt3[] = {{kTermUmask, "umask", "config:8-15,32-39"}};
constexpr TermText kUmaskExt4[] = {{kTermUmask, "umask", "config:8-15,32-55"}};
// 40 bits, the widest unit mask here. For example, 0x1ff fills bits 8-15 and sets bit 32, which
// gives 0x10000ff00.
constexpr TermText kUmaskExt5[] = {{kTermUmask, "umask", "config:8-15,32-63"}};

// The raw words of the drivers that read them: the off-core and filter
// registers of the core PMU and of the C-box, CHA, PCU, U-box and QPI
// groups below; only QPI's packet mask reads config2. The AMD uncore
// drivers read neither.
constexpr TermText kConfig1[] = {{kTermConfig1, "config1", "config1:0-63"}};
constexpr TermText kConfig2[] = {{kTermConfig2, "config2", "config2:0-63"}};

// AMD uncore (arch/x86/events/amd/uncore.c).
// clang-format off
constexpr TermText kAmdL3F17[] = {
    {kTermEvent, "event", "config:0-7"}, {kTermUmask, "umask", "config:8-15"},
    {kTermThreadMask, "threadmask", "config:56-63"},
};
// clang-format on
// clang-format off
constexpr TermText kAmdL3F19[] = {
    {kTermEvent, "event", "config:0-7"},          {kTermUmask, "umask", "config:8-15"},
    {kTermEnAllSlices, "enallslices", "config:46"}, {kTermEnAllCores, "enallcores", "config:47"},
    {kTermSliceId, "sliceid", "config:48-50"},      {kTermThreadMask, "threadmask", "config:56-57"},
};
// clang-format on
constexpr TermText kAmdDfF17[] = {{kTermEvent, "event", "config:0-7,32-35,59-60"},
                                  {kTermUmask, "umask", "config:8-15"}};
// Event codes have 14 bits and unit masks 12. The top four unit mask bits sit at 24-27, where
// other groups keep the threshold, so this group has no threshold field.
constexpr TermText kAmdDfV2[] = {{kTermEvent, "event", "config:0-7,32-37"}, {kTermUmask, "umask", "config:8-15,24-27"}};
// The read/write mask takes the low two bits of the usual umask byte, and the group has no umask
// field.
constexpr TermText kAmdUmc[] = {{kTermEvent, "event", "config:0-7"}, {kTermRdWrMask, "rdwrmask", "config:8-9"}};

constexpr UnitFormat kIntelCoreV3 = made("intel_core_v3", {part(kIntelCore), part(kIntelAny), part(kConfig1)});
constexpr UnitFormat kIntelCoreTsx =
    made("intel_core_tsx", {part(kIntelCore), part(kIntelAny), part(kIntelTsx), part(kConfig1)});
// Has the TSX bits but not the any-thread bit, so anythr=yes is refused on generations that use
// it.
constexpr UnitFormat kIntelCoreV5 = made("intel_core_v5", {part(kIntelCore), part(kIntelTsx), part(kConfig1)});
// Holds the same fields as kIntelAtomV5 below; the two differ in their id and in their address.
constexpr UnitFormat kIntelHybridV5 = made("intel_hybrid_v5", {part(kIntelCore), part(kConfig1)});
constexpr UnitFormat kIntelAtomV5 = made("intel_atom_v5", {part(kIntelCore), part(kConfig1)});
// is_amd recognises the vendor by the address of this object, so an AMD generation has to name
// this very group as its core. It lists no config1 field, hence no off-core value.
constexpr UnitFormat kAmdCoreSet = made("amd_core", {part(kAmdCore)});

// The discovery tables' layout: the default for units without a group of
// their own.
constexpr UnitFormat kGeneric = made("generic", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh8)});
constexpr UnitFormat kClientCmask5 = made("snb_cbox", {part(kEvent), part(kUmask), part(kEdgeInv), part(kCmask5)});
constexpr UnitFormat kClientThreshold6 =
    made("adl_cbox", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThreshold6)});
// An event code and nothing else: a umask=, edge=yes or threshold on a clock unit finds no field.
constexpr UnitFormat kClientClock = made("icl_clock", {part(kEvent)});
constexpr UnitFormat kClientImc = made("adl_imc", {part(kEvent), part(kEdge)});
constexpr UnitFormat kFreeRunning = made("free_running", {part(kEvent), part(kUmask)});
constexpr UnitFormat kEpUbox = made("snbep_ubox", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh5)});
constexpr UnitFormat kHswepUbox = made("hswep_ubox", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh5),
                                                      part(kHswepUboxFilters), part(kConfig1)});
// Takes kEdge and not kEdgeInv because the invert bit already comes with this generation's filter
// part. The two later C-box groups also take kEdge, and so have no invert at all.
constexpr UnitFormat kSnbepCbox = made(
    "snbep_cbox", {part(kEvent), part(kUmask), part(kEdge), part(kThresh8), part(kSnbepCboxFilters), part(kConfig1)});
constexpr UnitFormat kIvbepCbox = made(
    "ivbep_cbox", {part(kEvent), part(kUmask), part(kEdge), part(kThresh8), part(kIvbepCboxFilters), part(kConfig1)});
constexpr UnitFormat kHswepCbox = made(
    "hswep_cbox", {part(kEvent), part(kUmask), part(kEdge), part(kThresh8), part(kHswepCboxFilters), part(kConfig1)});
// Occupancy select stands in for the unit mask, which would cover the same bits.
constexpr UnitFormat kSnbepPcu =
    made("snbep_pcu", {part(kEvent), part(kOccSel), part(kEdgeInv), part(kThresh5), part(kConfig1)});
constexpr UnitFormat kIvbepPcu =
    made("ivbep_pcu", {part(kEvent), part(kOccSel), part(kEdge), part(kThresh5), part(kConfig1)});
constexpr UnitFormat kSnbepQpi =
    made("snbep_qpi", {part(kQpiEvent), part(kUmask), part(kEdgeInv), part(kThresh8), part(kConfig1), part(kConfig2)});
constexpr UnitFormat kIvbepQpi =
    made("ivbep_qpi", {part(kQpiEvent), part(kUmask), part(kEdge), part(kThresh8), part(kConfig1), part(kConfig2)});
constexpr UnitFormat kKnlCha =
    made("knl_cha", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh8), part(kKnlChaFilters), part(kConfig1)});
constexpr UnitFormat kKnlPcuSet = made("knl_pcu", {part(kKnlPcu), part(kEdgeInv), part(kThresh6)});
constexpr UnitFormat kSkxCha =
    made("skx_cha", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh8), part(kSkxChaFilters), part(kConfig1)});
constexpr UnitFormat kSkxIio =
    made("skx_iio", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh12), part(kSkxIioMasks)});
constexpr UnitFormat kSkxUpi = made("skx_upi", {part(kEvent), part(kUmaskSkxUpi), part(kEdgeInv), part(kThresh8)});
constexpr UnitFormat kIcxCha =
    made("icx_cha", {part(kEvent), part(kUmaskExt2), part(kEdgeInv), part(kThresh8), part(kTid10), part(kConfig1)});
constexpr UnitFormat kIcxIio =
    made("icx_iio", {part(kEvent), part(kUmask), part(kEdgeInv), part(kThresh12), part(kIcxIioMasks)});
constexpr UnitFormat kIcxM2m = made("icx_m2m", {part(kEvent), part(kUmaskExt3), part(kEdgeInv), part(kThresh8)});
constexpr UnitFormat kIcxUpi = made("icx_upi", {part(kEvent), part(kUmaskExt4), part(kEdgeInv), part(kThresh8)});
constexpr UnitFormat kSprCha =
    made("spr_cha", {part(kEvent), part(kUmaskExt5), part(kEdgeInv), part(kThresh8), part(kTid10), part(kConfig1)});
// The default for uncore units of the generations that name it in their row. Its 32-bit unit mask
// is what sets it apart from kGeneric, whose mask has eight bits.
constexpr UnitFormat kSprRaw = made("spr_raw", {part(kEvent), part(kUmaskExt4), part(kEdgeInv), part(kThresh8)});
constexpr UnitFormat kAmdL3F17Set = made("amd_l3_f17h", {part(kAmdL3F17)});
constexpr UnitFormat kAmdL3F19Set = made("amd_l3_f19h", {part(kAmdL3F19)});
constexpr UnitFormat kAmdDfF17Set = made("amd_df_f17h", {part(kAmdDfF17)});
constexpr UnitFormat kAmdDfV2Set = made("amd_df_v2", {part(kAmdDfV2)});
constexpr UnitFormat kAmdUmcSet = made("amd_umc", {part(kAmdUmc)});

}  // namespace

namespace {

// Unit names are compared exactly, case included, which is why CBOX and cbox_0 each have a row. A
// unit without a row gets the generation's uncore default.
constexpr UnitText kClientUnits[] = {
    {"CBOX", &kClientCmask5}, {"ARB", &kClientCmask5}, {"cbox_0", &kClientCmask5}, {"CLOCK", &kClientClock}};
constexpr UnitText kIclUnits[] = {{"CBOX", &kClientCmask5},
                                  {"ARB", &kClientCmask5},
                                  {"CLOCK", &kClientClock},
                                  {"imc_free_running_0", &kFreeRunning},
                                  {"imc_free_running_1", &kFreeRunning}};
// The C-box threshold has six bits here while ARB keeps five: 40 can be held by the first and not
// by the second.
constexpr UnitText kAdlUnits[] = {{"CBOX", &kClientThreshold6},
                                  {"ARB", &kClientCmask5},
                                  {"CLOCK", &kClientClock},
                                  {"iMC", &kClientImc},
                                  {"imc_free_running_0", &kFreeRunning},
                                  {"imc_free_running_1", &kFreeRunning}};
constexpr UnitText kMtlUnits[] = {{"CBOX", &kClientThreshold6},
                                  {"ARB", &kClientThreshold6},
                                  {"HAC_ARB", &kClientThreshold6},
                                  {"HAC_CBO", &kClientThreshold6},
                                  {"CLOCK", &kClientClock},
                                  {"iMC", &kClientImc},
                                  {"imc_free_running_0", &kFreeRunning},
                                  {"imc_free_running_1", &kFreeRunning}};
constexpr UnitText kJktUnits[] = {{"CBOX", &kSnbepCbox}, {"PCU", &kSnbepPcu}, {"QPI", &kSnbepQpi}, {"UBOX", &kEpUbox}};
constexpr UnitText kIvtUnits[] = {{"CBOX", &kIvbepCbox}, {"PCU", &kIvbepPcu}, {"QPI", &kIvbepQpi}, {"UBOX", &kEpUbox}};
// The U-box of this set has a thread filter and a raw config1; the other server tables that list
// UBOX use groups without them.
constexpr UnitText kHsxUnits[] = {
    {"CBOX", &kHswepCbox}, {"PCU", &kSnbepPcu}, {"QPI", &kSnbepQpi}, {"UBOX", &kHswepUbox}};
constexpr UnitText kBdxUnits[] = {{"CBOX", &kHswepCbox}, {"PCU", &kSnbepPcu}, {"QPI", &kSnbepQpi}, {"UBOX", &kEpUbox}};
constexpr UnitText kKnlUnits[] = {{"CHA", &kKnlCha}, {"PCU", &kKnlPcuSet}, {"UBOX", &kEpUbox}};
// clang-format off
constexpr UnitText kSkxUnits[] = {
    {"CHA", &kSkxCha}, {"IIO", &kSkxIio}, {"UPI", &kSkxUpi}, {"UBOX", &kEpUbox}, {"iio_free_running", &kFreeRunning}};
constexpr UnitText kSnrUnits[] = {{"CHA", &kIcxCha}, {"IIO", &kIcxIio}, {"M2M", &kIcxM2m},
                                  {"iio_free_running", &kFreeRunning}, {"imc_free_running", &kFreeRunning}};
constexpr UnitText kIcxUnits[] = {{"CHA", &kIcxCha}, {"IIO", &kIcxIio}, {"M2M", &kIcxM2m}, {"UPI", &kIcxUpi},
                                  {"iio_free_running", &kFreeRunning}, {"imc_free_running", &kFreeRunning}};
// PCU is listed although its layout is the generic one: the default of this generation is kSprRaw,
// so without the row the PCU would be given a 32-bit unit mask.
constexpr UnitText kSprUnits[] = {
    {"CHA", &kSprCha}, {"IIO", &kIcxIio}, {"PCU", &kGeneric}, {"iio_free_running", &kFreeRunning}};
// Serves two generations, both with kSprRaw as default; the kGeneric rows keep these units on the
// eight-bit unit mask.
constexpr UnitText kGnrUnits[] = {{"CHA", &kSprCha},    {"IIO", &kIcxIio},   {"PCU", &kGeneric},
                                  {"UBOX", &kGeneric},  {"B2HOT", &kGeneric}, {"MDF", &kGeneric},
                                  {"CHACMS", &kGeneric}};
constexpr UnitText kZen1Units[] = {{"L3PMC", &kAmdL3F17Set}, {"DFPMC", &kAmdDfF17Set}};
// Only the L3 layout changes from the table above; the data fabric keeps the earlier one.
constexpr UnitText kZen3Units[] = {{"L3PMC", &kAmdL3F19Set}, {"DFPMC", &kAmdDfF17Set}};
constexpr UnitText kZen4Units[] = {{"L3PMC", &kAmdL3F19Set}, {"DFPMC", &kAmdDfV2Set}, {"UMCPMC", &kAmdUmcSet}};

// The length is deduced from the array, so the unit count cannot disagree with the table.
template <size_t N>
constexpr Generation generation(const char* name, const char* folders, const UnitFormat* core, const UnitFormat* atom,
                                const UnitFormat* uncore, const UnitText (&units)[N]) {
    return Generation{name, folders, core, atom, uncore, units, N};
}
// For generations without a unit table: the count of 0 keeps the loops over units from touching
// the null pointer, and every uncore unit gets kGeneric.
constexpr Generation generation(const char* name, const char* folders, const UnitFormat* core,
                                const UnitFormat* atom) {
    return Generation{name, folders, core, atom, &kGeneric, nullptr, 0};
}

// The first name in a row is also the key of the rows in counter_rules.cpp. Renaming skylakex here
// alone would send it to the generic Intel row there, and it would lose its PDIR counter. Folders
// are separated by single spaces, also across the pieces of a split string. A row without a
// separate small core repeats a usable format in the atom column, so that cpu_atom has a layout in
// every row.
const Generation kGenerations[] = {
    generation("nehalem", "nehalemep nehalemex westmereep-dp westmereep-sp westmereex bonnell silvermont goldmont "
                          "goldmontplus",
               &kIntelCoreV3, &kIntelCoreV3),
    generation("sandybridge", "sandybridge ivybridge", &kIntelCoreV3, &kIntelCoreV3, &kGeneric, kClientUnits),
    generation("haswell", "haswell broadwell skylake", &kIntelCoreTsx, &kIntelCoreTsx, &kGeneric, kClientUnits),
    generation("icelake", "icelake tigerlake rocketlake", &kIntelCoreV5, &kIntelAtomV5, &kGeneric, kIclUnits),
    generation("alderlake", "alderlake", &kIntelHybridV5, &kIntelAtomV5, &kGeneric, kAdlUnits),
    generation("alderlaken", "alderlaken", &kIntelAtomV5, &kIntelAtomV5, &kGeneric, kAdlUnits),
    generation("meteorlake", "meteorlake lunarlake", &kIntelHybridV5, &kIntelAtomV5, &kGeneric, kMtlUnits),
    generation("jaketown", "jaketown", &kIntelCoreV3, &kIntelCoreV3, &kGeneric, kJktUnits),
    generation("ivytown", "ivytown", &kIntelCoreV3, &kIntelCoreV3, &kGeneric, kIvtUnits),
    generation("haswellx", "haswellx", &kIntelCoreTsx, &kIntelCoreTsx, &kGeneric, kHsxUnits),
    generation("broadwellx", "broadwellx broadwellde", &kIntelCoreTsx, &kIntelCoreTsx, &kGeneric, kBdxUnits),
    generation("knightslanding", "knightslanding", &kIntelCoreV3, &kIntelCoreV3, &kGeneric, kKnlUnits),
    generation("skylakex", "skylakex cascadelakex", &kIntelCoreTsx, &kIntelCoreTsx, &kGeneric, kSkxUnits),
    generation("snowridgex", "snowridgex", &kIntelAtomV5, &kIntelAtomV5, &kGeneric, kSnrUnits),
    generation("elkhartlake", "elkhartlake", &kIntelAtomV5, &kIntelAtomV5),
    generation("icelakex", "icelakex", &kIntelCoreV5, &kIntelAtomV5, &kGeneric, kIcxUnits),
    generation("sapphirerapids", "sapphirerapids emeraldrapids", &kIntelCoreV5, &kIntelAtomV5, &kSprRaw, kSprUnits),
    generation("graniterapids", "graniterapids", &kIntelCoreV5, &kIntelAtomV5, &kSprRaw, kGnrUnits),
    generation("sierraforest", "sierraforest grandridge", &kIntelAtomV5, &kIntelAtomV5, &kSprRaw, kGnrUnits),
    generation("zen1", "amdzen1 amdzen2", &kAmdCoreSet, &kAmdCoreSet, &kGeneric, kZen1Units),
    generation("zen3", "amdzen3", &kAmdCoreSet, &kAmdCoreSet, &kGeneric, kZen3Units),
    generation("zen4", "amdzen4 amdzen5", &kAmdCoreSet, &kAmdCoreSet, &kGeneric, kZen4Units),
};
// clang-format on
// Folders and processors that the table does not name: the fields that
// every generation of the vendor programs, without the any-thread and TSX
// bits that only some do.
const Generation kGenericGeneration = generation("generic", "", &kIntelHybridV5, &kIntelHybridV5);
// Both generic generations carry the same name and an empty folder list. No folder leads here by
// name; generation_of_processor chooses this one from the vendor.
const Generation kGenericAmdGeneration = generation("generic", "", &kAmdCoreSet, &kAmdCoreSet);

// Matches whole words: haswell is not found in a list that holds just haswellx. An empty folder
// name matches nothing, as the lists have no empty words.
bool listed_in(std::string_view folder, std::string_view folders) {
    while (!folders.empty()) {
        const size_t space = folders.find(' ');
        if (folders.substr(0, space) == folder) {
            return true;
        }
        // The last word has no space after it. Without this case, npos + 1 would wrap to 0 and the
        // loop would start again on the same word for ever.
        folders = space == std::string_view::npos ? std::string_view{} : folders.substr(space + 1);
    }
    return false;
}

// perf's names for units that do not follow "uncore_" + lower case.
struct PmuName {
    // Compared exactly, with the case and spaces shown.
    const char* unit;
    // Also used by serves_pmu as a prefix, so that numbered instances are recognised.
    const char* pmu;
};
// clang-format off
constexpr PmuName kPmuNames[] = {
    {"CBO", "uncore_cbox"}, {"QPI LL", "uncore_qpi"}, {"SBO", "uncore_sbox"}, {"iMPH-U", "uncore_arb"},
    {"UPI LL", "uncore_upi"}, {"L3PMC", "amd_l3"},    {"DFPMC", "amd_df"},    {"UMCPMC", "amd_umc"},
};
// clang-format on

// Off-core MSRs and the term that carries their value (perf's jevents).
struct MsrTerm {
    uint32_t msr;
    Term term;
};
// The position of a row is the register number that msr_register gives out and msr_of_register
// takes back, so reordering rows renumbers the registers. The array's size is kMsrRegisters; with
// fewer rows the rest would be zero-filled and would match an MSR index of 0.
constexpr MsrTerm kMsrTerms[kMsrRegisters] = {
    {0x1A6, kTermOffcoreRsp}, {0x1A7, kTermOffcoreRsp}, {0x3F6, kTermLdlat}, {0x3F7, kTermFrontend}};

}  // namespace

// Gathers a field's value from its pieces, the first piece giving the lowest bits. With
// config:8-15,32-39 and config 0x1200003400, the pieces read 0x34 and 0x12 and the result is
// 0x1234. A field with no pieces reads 0.
uint64_t UnitFormat::extract(Term t, const ConfigWords& words) const {
    const Field& f = fields[t];
    uint64_t value = 0;
    unsigned shift = 0;
    for (uint8_t i = 0; i < f.pieces; ++i) {
        const Piece& p = f.piece[i];
        // A shift of a 64-bit value by 64 is undefined, so a field that fills the whole word gets
        // its mask separately.
        const uint64_t mask = p.width == 64 ? ~uint64_t{0} : (uint64_t{1} << p.width) - 1;
        // The shift binds tighter than the mask: the piece is first moved down to bit 0 and then
        // cut to its width.
        value |= (words[p.word] >> p.low & mask) << shift;
        shift += p.width;
    }
    return value;
}

// Finds a field by its exact name, or returns kTermCount. The control bits are passed over, so usr
// or en is not taken for an event field. Where two terms share a name, as umask does in icx_iio,
// the one that comes first in Term wins.
Term UnitFormat::named(std::string_view name) const {
    for (int t = 0; t < kTermCount; ++t) {
        if (fields[t].name != nullptr && !fields[t].control && name == fields[t].name) {
            return static_cast<Term>(t);
        }
    }
    return kTermCount;
}

// An unknown or empty folder gives the generic Intel generation, so there is always a result. It
// is a reference to a static object, whose address callers may compare.
const Generation& generation_of(std::string_view folder) {
    for (const Generation& g : kGenerations) {
        if (listed_in(folder, g.folders)) {
            return g;
        }
    }
    return kGenericGeneration;
}

const Generation& generation_of_processor(std::string_view folder, bool amd) {
    const Generation& g = generation_of(folder);
    // Compares addresses, since the name would not tell the two generic generations apart. The
    // vendor counts only for a folder that no row lists.
    return &g != &kGenericGeneration ? g : amd ? kGenericAmdGeneration : kGenericGeneration;
}

namespace {

// Looks for a layout read at run time, or returns null. All exact names are tried before any
// numbered one, so uncore_imc wins over uncore_imc_0 wherever it stands in the list.
const PmuFormat* read_format(const Generation& g, std::string_view pmu) {
    for (size_t i = 0; i < g.read_count; ++i) {
        if (g.read[i].pmu == pmu) {
            return &g.read[i];
        }
    }
    // sysfs numbers the boxes of a unit: uncore_cha_0, uncore_cha_1, ...
    for (size_t i = 0; i < g.read_count; ++i) {
        const std::string_view name = g.read[i].pmu;
        const size_t cut = name.find_last_not_of("0123456789");
        // For uncore_cha_12, cut is 10, the last underscore, and the ten characters before it are
        // compared with pmu. The other tests keep out names made only of digits, names that do not
        // end in a digit, and names such as amd_l3 whose digits do not follow an underscore. The
        // first box that matches speaks for its whole unit.
        if (cut != std::string_view::npos && cut + 1 < name.size() && name[cut] == '_' && name.substr(0, cut) == pmu) {
            return &g.read[i];
        }
    }
    return nullptr;
}

}  // namespace

// The length test asks for at least one character after the underscore: cpu_atom is a core unit,
// and a bare cpu_ is not.
bool is_core_unit(std::string_view unit) { return unit == "cpu" || (unit.size() > 4 && unit.substr(0, 4) == "cpu_"); }

// Whether nothing specific is known of the core's layout. A generation with layouts read at run
// time is judged by them first and then by its base, which has to point at the table's own object
// for the address test to hold.
bool is_generic(const Generation& g) {
    if (g.base != nullptr) {
        // Generic still, unless the layouts read describe a core PMU.
        for (size_t i = 0; i < g.read_count; ++i) {
            if (is_core_unit(g.read[i].pmu)) {
                return false;
            }
        }
        return is_generic(*g.base);
    }
    return &g == &kGenericGeneration || &g == &kGenericAmdGeneration;
}

// Not unique: both vendors' generic generations answer generic, and is_amd tells them apart.
const char* generation_name(const Generation& g) { return g.name; }

// Looks at the generation's own core pointer and does not follow base.
bool is_amd(const Generation& g) { return g.core == &kAmdCoreSet; }

// Falls through from the most specific source to the least: layouts read at run time, then the
// core formats or the unit table, then the uncore default. The result may refer to g's read
// layouts, so it must not be kept longer than they are.
const UnitFormat& unit_format(const Generation& g, std::string_view unit, bool core) {
    if (g.read_count != 0) {
        const PmuFormat* read = nullptr;
        if (!core) {
            // The layouts read are filed under PMU names, so CHA is first turned into uncore_cha,
            // which also finds uncore_cha_0. The temporary string lives until the call returns,
            // which is as long as read_format needs it.
            read = read_format(g, pmu_name(unit, false, false));
        } else if (!unit.empty()) {
            read = read_format(g, unit);
        } else {
            // An event without a unit belongs to the big core: cpu_core on a hybrid processor, cpu
            // elsewhere.
            read = read_format(g, "cpu_core");
            read = read != nullptr ? read : read_format(g, "cpu");
        }
        if (read != nullptr) {
            return read->format;
        }
    }
    if (core) {
        // Every core unit other than cpu_atom, the empty one included, takes the big core's
        // format.
        return unit == "cpu_atom" ? *g.atom : *g.core;
    }
    for (size_t i = 0; i < g.unit_count; ++i) {
        if (unit == g.units[i].unit) {
            return *g.units[i].format;
        }
    }
    return *g.uncore;
}

// A core unit is already a PMU name and is returned unchanged; an empty one depends on hybrid,
// which has no effect on uncore units. For those the table of exceptions goes first, so QPI LL
// becomes uncore_qpi, while iMC is just lowered to uncore_imc.
std::string pmu_name(std::string_view unit, bool core, bool hybrid) {
    if (core) {
        return !unit.empty() ? std::string(unit) : hybrid ? "cpu_core" : "cpu";
    }
    for (const PmuName& row : kPmuNames) {
        if (unit == row.unit) {
            return row.pmu;
        }
    }
    return "uncore_" + ascii_lowered(unit);
}

// Whether some format knows a field of this name, and which term it is. On success spelt, if
// given, receives the table's own string, which lasts as long as the program; on failure it is
// left untouched.
Term term_named(std::string_view name, const char** spelt) {
    const auto found = [&](const UnitFormat& f) {
        const Term t = f.named(name);
        if (t != kTermCount && spelt != nullptr) {
            *spelt = f.field(t).name;
        }
        return t;
    };
    // The generic generations are not part of kGenerations and need their own pass. Going first,
    // they also settle umask as kTermUmask before icx_iio, where a second term has that name, is
    // reached.
    for (const Generation* g : {&kGenericGeneration, &kGenericAmdGeneration}) {
        for (const UnitFormat* f : {g->core, g->atom, g->uncore}) {
            if (const Term t = found(*f); t != kTermCount) {
                return t;
            }
        }
    }
    for (const Generation& g : kGenerations) {
        for (const UnitFormat* f : {g.core, g.atom, g.uncore}) {
            if (const Term t = found(*f); t != kTermCount) {
                return t;
            }
        }
        // Names such as ch_mask, filter_tid and rdwrmask occur in unit groups alone, so the
        // formats tried above do not find them.
        for (size_t i = 0; i < g.unit_count; ++i) {
            if (const Term t = found(*g.units[i].format); t != kTermCount) {
                return t;
            }
        }
    }
    return kTermCount;
}

// Both off-core response MSRs, 0x1A6 and 0x1A7, give the same term; msr_register keeps them apart.
// Any other index that the table lacks gives kTermCount.
Term msr_term(uint32_t msr_index) {
    for (const MsrTerm& row : kMsrTerms) {
        if (row.msr == msr_index) {
            return row.term;
        }
    }
    return kTermCount;
}

// The position of the MSR in kMsrTerms, for example 1 for 0x1A7 and 3 for 0x3F7, or -1 for an MSR
// that is not there.
int msr_register(uint32_t msr_index) {
    for (size_t i = 0; i < std::size(kMsrTerms); ++i) {
        if (kMsrTerms[i].msr == msr_index) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// The inverse of msr_register. The index has to be a position in the table, so a caller rules out
// -1 first.
uint32_t msr_of_register(int index) { return kMsrTerms[index].msr; }

bool serves_pmu(std::string_view pmu) {
    // substr stops at the end of a shorter name, so a PMU name of fewer than seven characters
    // simply compares unequal.
    if (is_core_unit(pmu) || pmu.substr(0, 7) == "uncore_") {
        return true;
    }
    // A prefix match, so amd_umc_3 is served through the amd_umc row.
    return std::any_of(std::begin(kPmuNames), std::end(kPmuNames),
                       [&](const PmuName& row) { return pmu.substr(0, std::strlen(row.pmu)) == row.pmu; });
}

}  // namespace orzu::evdb
