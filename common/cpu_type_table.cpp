// The processor type table as data, and the signature lookup.
//
// Row n describes processor type number n. Callers store these numbers, so
// a number once given to a processor never changes meaning: a new
// processor takes an unused row (kUnused), and no used row is moved, reused
// or deleted.
//
// Columns, in order:
//   0 type number: the row's own index; 0 in row 0 and in unused rows
//   1 display name
//   2 short name
//   3 event database file: the processor's folder in the event catalogue,
//     relative to the catalogue root, or "" when the catalogue has none
//   4 event object name: the catalogue folder's name, or "Unknown"; the
//     catalogue's map of family and model to folder decides it
//   5 family code: the CPUID family as displayed (the base family, plus the
//     extended family when the base is 0xF): 0x06 for Intel, 0x10 (K10),
//     0x15 (Bulldozer family), 0x17 (Zen to Zen 2), 0x19 (Zen 3 and Zen 4)
//     and 0x1A (Zen 5) for AMD
//   6 signature: CPUID leaf 1 EAX as read (stepping in bits 3:0, model 7:4,
//     family 11:8, extended model 19:16, extended family 27:20)
//   7 flag: 1 for hybrid processors with two core types, which get one core
//     device per core type; else 0
//   8 libpfm4 name of the core PMU, or "" where libpfm4 has none
//   9 code name
#include "cpu_type_table.h"

namespace orzu {

namespace {

// Maps a CPUID leaf 1 signature to a row of constant processor descriptions. The table is indexed
// by type number and filled up with a shared placeholder, so that each slot has texts. The lookup
// walks the table from the front, ignores placeholder rows, returns at once on an exact signature
// and otherwise falls back to another stepping of the same family and model. Two masks split the
// signature for that comparison. No state changes between calls, so they need no order.
constexpr CpuTypeRow kUnused = {0, "Unknown", "Unknown", "Unknown", "Unknown", 0, 0, 0, "", "Unknown"};

}  // namespace

// clang-format off
constexpr CpuTypeRow kCpuTypes[kCpuTypeCount] = {
    //    display name                                     short      database file         event object     fam   signature   hybrid   libpfm4 PMU                code name
    {0,  "Unknown",                                       "Unknown", "",                   "Unknown",        0x00, 0x00000000, 0,      "",                        "Unknown"},
    {1,  "Intel Core i7-900 (Nehalem)",                   "NHM",     "x86/nehalemep",      "nehalemep",      0x06, 0x000106A5, 0,      "nhm",                     "Bloomfield"},
    {2,  "Intel Atom N270/330 (Bonnell)",                 "BNL",     "x86/bonnell",        "bonnell",        0x06, 0x000106C2, 0,      "atom",                    "Diamondville"},
    {3,  "AMD Opteron 2300/8300 (K10)",                   "K10",     "",                   "Unknown",        0x10, 0x00100F42, 0,      "amd64_fam10h_shanghai",   "Shanghai"},
    {4,  "Intel Core i5/i7-800 (Nehalem)",                "NHM",     "x86/nehalemep",      "nehalemep",      0x06, 0x000106E5, 0,      "nhm",                     "Lynnfield"},
    {5,  "AMD Opteron 2400/8400 (K10)",                   "K10",     "",                   "Unknown",        0x10, 0x00100F80, 0,      "amd64_fam10h_istanbul",   "Istanbul"},
    {6,  "Intel Core i3/i5 (Westmere)",                   "WSM",     "x86/westmereep-sp",  "westmereep-sp",  0x06, 0x00020655, 0,      "wsm",                     "Clarkdale"},
    {7,  "Intel Xeon 5600 (Westmere-EP)",                 "WSM-EP",  "x86/westmereep-dp",  "westmereep-dp",  0x06, 0x000206C2, 0,      "wsm_dp",                  "Gulftown"},
    {8,  "Intel Xeon 7500 (Nehalem-EX)",                  "NHM-EX",  "x86/nehalemex",      "nehalemex",      0x06, 0x000206E6, 0,      "nhm_ex",                  "Beckton"},
    {9,  "Intel Core 2nd gen (Sandy Bridge)",             "SNB",     "x86/sandybridge",    "sandybridge",    0x06, 0x000206A7, 0,      "snb",                     "Sandy Bridge"},
    {10, "Intel Atom D2000/N2000 (Saltwell)",             "SLW",     "x86/bonnell",        "bonnell",        0x06, 0x00030661, 0,      "atom",                    "Cedarview"},
    {11, "Intel Xeon E7-8800 (Westmere-EX)",              "WSM-EX",  "x86/westmereex",     "westmereex",     0x06, 0x000206F2, 0,      "wsm_dp",                  "Westmere-EX"},
    {12, "AMD FX/Opteron 6200 (Bulldozer)",               "BD",      "",                   "Unknown",        0x15, 0x00600F12, 0,      "amd64_fam15h_interlagos", "Zambezi"},
    {13, "Intel Xeon E5 (Sandy Bridge-EP)",               "SNB-EP",  "x86/jaketown",       "jaketown",       0x06, 0x000206D7, 0,      "snb_ep",                  "Jaketown"},
    {14, "AMD FX/Opteron 6300 (Piledriver)",              "PD",      "",                   "Unknown",        0x15, 0x00600F20, 0,      "amd64_fam15h_interlagos", "Vishera"},
    {15, "Intel Core 3rd gen (Ivy Bridge)",               "IVB",     "x86/ivybridge",      "ivybridge",      0x06, 0x000306A9, 0,      "ivb",                     "Ivy Bridge"},
    {16, "Intel Atom Z3000 (Silvermont)",                 "SLM",     "x86/silvermont",     "silvermont",     0x06, 0x00030678, 0,      "slm",                     "Bay Trail"},
    {17, "Intel Atom C2000 (Silvermont)",                 "SLM",     "x86/silvermont",     "silvermont",     0x06, 0x000406D8, 0,      "slm",                     "Avoton"},
    {18, "Intel Core 4th gen (Haswell)",                  "HSW",     "x86/haswell",        "haswell",        0x06, 0x000306C3, 0,      "hsw",                     "Haswell"},
    {19, "Intel Xeon E5 v2 (Ivy Bridge-EP)",              "IVB-EP",  "x86/ivytown",        "ivytown",        0x06, 0x000306E4, 0,      "ivb_ep",                  "Ivytown"},
    {20, "Intel Core 4th gen U/Y (Haswell)",              "HSW",     "x86/haswell",        "haswell",        0x06, 0x00040651, 0,      "hsw",                     "Haswell-ULT"},
    {21, "Intel Core 4th gen Iris Pro (Haswell)",         "HSW",     "x86/haswell",        "haswell",        0x06, 0x00040661, 0,      "hsw",                     "Crystal Well"},
    {22, "AMD A-series 7000 (Steamroller)",               "SR",      "",                   "Unknown",        0x15, 0x00630F01, 0,      "amd64_fam15h_interlagos", "Kaveri"},
    {23, "Intel Xeon E5 v3 (Haswell-EP)",                 "HSX",     "x86/haswellx",       "haswellx",       0x06, 0x000306F2, 0,      "hsw_ep",                  "Haswell-EP"},
    {24, "Intel Core 5th gen (Broadwell)",                "BDW",     "x86/broadwell",      "broadwell",      0x06, 0x000306D4, 0,      "bdw",                     "Broadwell"},
    {25, "Intel Core 5th gen Iris Pro (Broadwell)",       "BDW",     "x86/broadwell",      "broadwell",      0x06, 0x00040671, 0,      "bdw",                     "Broadwell-H"},
    {26, "Intel Atom x5/x7 (Airmont)",                    "AMT",     "x86/silvermont",     "silvermont",     0x06, 0x000406C4, 0,      "slm",                     "Cherry Trail"},
    {27, "Intel Xeon D-1500 (Broadwell-DE)",              "BDW-DE",  "x86/broadwellde",    "broadwellde",    0x06, 0x00050663, 0,      "bdw_ep",                  "Broadwell-DE"},
    {28, "Intel Core 6th gen desktop (Skylake)",          "SKL",     "x86/skylake",        "skylake",        0x06, 0x000506E3, 0,      "skl",                     "Skylake-S"},
    {29, "Intel Core 6th gen mobile (Skylake)",           "SKL",     "x86/skylake",        "skylake",        0x06, 0x000406E3, 0,      "skl",                     "Skylake-U"},
    {30, "AMD A-series 8000 (Excavator)",                 "XV",      "",                   "Unknown",        0x15, 0x00660F01, 0,      "amd64_fam15h_interlagos", "Carrizo"},
    {31, "Intel Xeon E5 v4 (Broadwell-EP)",               "BDX",     "x86/broadwellx",     "broadwellx",     0x06, 0x000406F1, 0,      "bdw_ep",                  "Broadwell-EP"},
    {32, "Intel Xeon Phi x200 (Knights Landing)",         "KNL",     "x86/knightslanding", "knightslanding", 0x06, 0x00050671, 0,      "knl",                     "Knights Landing"},
    {33, "Intel Atom E3900 (Goldmont)",                   "GLM",     "x86/goldmont",       "goldmont",       0x06, 0x000506C9, 0,      "glm",                     "Apollo Lake"},
    {34, "Intel Core 7th gen mobile (Kaby Lake)",         "KBL",     "x86/skylake",        "skylake",        0x06, 0x000806E9, 0,      "skl",                     "Kaby Lake-U"},
    {35, "Intel Core 7th gen desktop (Kaby Lake)",        "KBL",     "x86/skylake",        "skylake",        0x06, 0x000906E9, 0,      "skl",                     "Kaby Lake-S"},
    {36, "AMD EPYC 7001/Ryzen 1000 (Zen)",                "ZEN",     "x86/amdzen1",        "amdzen1",        0x17, 0x00800F11, 0,      "amd64_fam17h_zen1",       "Naples"},
    {37, "Intel Xeon Scalable (Skylake-SP)",              "SKX",     "x86/skylakex",       "skylakex",       0x06, 0x00050654, 0,      "skx",                     "Skylake-SP"},
    {38, "Intel Atom C3000 (Goldmont)",                   "GLM",     "x86/goldmont",       "goldmont",       0x06, 0x000506F1, 0,      "glm",                     "Denverton"},
    {39, "Intel Core 8th gen desktop (Coffee Lake)",      "CFL",     "x86/skylake",        "skylake",        0x06, 0x000906EA, 0,      "skl",                     "Coffee Lake-S"},
    {40, "Intel Pentium Silver (Goldmont Plus)",          "GLP",     "x86/goldmontplus",   "goldmontplus",   0x06, 0x000706A1, 0,      "",                        "Gemini Lake"},
    {41, "AMD Ryzen 2000 mobile (Zen)",                   "ZEN",     "x86/amdzen1",        "amdzen1",        0x17, 0x00810F10, 0,      "amd64_fam17h_zen1",       "Raven Ridge"},
    {42, "Intel Xeon Phi 7295 (Knights Mill)",            "KNM",     "x86/knightslanding", "knightslanding", 0x06, 0x00080650, 0,      "knm",                     "Knights Mill"},
    {43, "AMD Ryzen 2000 (Zen+)",                         "ZEN+",    "x86/amdzen1",        "amdzen1",        0x17, 0x00800F82, 0,      "amd64_fam17h_zen1",       "Pinnacle Ridge"},
    {44, "Intel Core 8th gen mobile (Whiskey Lake)",      "WHL",     "x86/skylake",        "skylake",        0x06, 0x000806EB, 0,      "skl",                     "Whiskey Lake"},
    {45, "Intel Core 9th gen (Coffee Lake)",              "CFL",     "x86/skylake",        "skylake",        0x06, 0x000906ED, 0,      "skl",                     "Coffee Lake-R"},
    {46, "Intel Xeon Scalable 2nd gen (Cascade Lake)",    "CLX",     "x86/cascadelakex",   "cascadelakex",   0x06, 0x00050657, 0,      "clx",                     "Cascade Lake-SP"},
    {47, "Intel Core 10th gen mobile (Ice Lake)",         "ICL",     "x86/icelake",        "icelake",        0x06, 0x000706E5, 0,      "icl",                     "Ice Lake-U"},
    {48, "AMD Ryzen 3000 mobile (Zen+)",                  "ZEN+",    "x86/amdzen1",        "amdzen1",        0x17, 0x00810F81, 0,      "amd64_fam17h_zen1",       "Picasso"},
    {49, "Intel Atom P5900 (Tremont)",                    "TNT",     "x86/snowridgex",     "snowridgex",     0x06, 0x00080664, 0,      "tmt",                     "Snow Ridge"},
    {50, "AMD EPYC 7002 (Zen 2)",                         "ZEN2",    "x86/amdzen2",        "amdzen2",        0x17, 0x00830F10, 0,      "amd64_fam17h_zen2",       "Rome"},
    {51, "AMD Ryzen 3000 (Zen 2)",                        "ZEN2",    "x86/amdzen2",        "amdzen2",        0x17, 0x00870F10, 0,      "amd64_fam17h_zen2",       "Matisse"},
    {52, "Intel Core 10th gen mobile (Comet Lake)",       "CML",     "x86/skylake",        "skylake",        0x06, 0x000806EC, 0,      "skl",                     "Comet Lake-U"},
    {53, "Intel Core 10th gen desktop (Comet Lake)",      "CML",     "x86/skylake",        "skylake",        0x06, 0x000A0655, 0,      "skl",                     "Comet Lake-S"},
    {54, "Intel Core 10th gen U62 (Comet Lake)",          "CML",     "x86/skylake",        "skylake",        0x06, 0x000A0660, 0,      "skl",                     "Comet Lake-U62"},
    {55, "Intel Xeon Scalable 3rd gen (Cooper Lake)",     "CPX",     "x86/cascadelakex",   "cascadelakex",   0x06, 0x0005065B, 0,      "clx",                     "Cooper Lake"},
    {56, "AMD Ryzen 4000 mobile (Zen 2)",                 "ZEN2",    "x86/amdzen2",        "amdzen2",        0x17, 0x00860F01, 0,      "amd64_fam17h_zen2",       "Renoir"},
    {57, "Intel Core 11th gen mobile (Tiger Lake)",       "TGL",     "x86/tigerlake",      "tigerlake",      0x06, 0x000806C1, 0,      "icl",                     "Tiger Lake-UP3"},
    {58, "Intel Celeron N4500 (Tremont)",                 "TNT",     "x86/elkhartlake",    "elkhartlake",    0x06, 0x000906C0, 0,      "tmt",                     "Jasper Lake"},
    {59, "Intel Atom x6000E (Tremont)",                   "TNT",     "x86/elkhartlake",    "elkhartlake",    0x06, 0x00090661, 0,      "tmt",                     "Elkhart Lake"},
    {60, "AMD Ryzen 5000 (Zen 3)",                        "ZEN3",    "x86/amdzen3",        "amdzen3",        0x19, 0x00A20F10, 0,      "amd64_fam19h_zen3",       "Vermeer"},
    {61, "AMD EPYC 7003 (Zen 3)",                         "ZEN3",    "x86/amdzen3",        "amdzen3",        0x19, 0x00A00F11, 0,      "amd64_fam19h_zen3",       "Milan"},
    {62, "Intel Xeon Scalable 3rd gen (Ice Lake-SP)",     "ICX",     "x86/icelakex",       "icelakex",       0x06, 0x000606A6, 0,      "icx",                     "Ice Lake-SP"},
    {63, "Intel Core 11th gen desktop (Rocket Lake)",     "RKL",     "x86/rocketlake",     "rocketlake",     0x06, 0x000A0671, 0,      "icl",                     "Rocket Lake-S"},
    {64, "Intel Core 11th gen H (Tiger Lake)",            "TGL",     "x86/tigerlake",      "tigerlake",      0x06, 0x000806D1, 0,      "icl",                     "Tiger Lake-H"},
    {65, "AMD Ryzen 5000 mobile (Zen 3)",                 "ZEN3",    "x86/amdzen3",        "amdzen3",        0x19, 0x00A50F00, 0,      "amd64_fam19h_zen3",       "Cezanne"},
    {66, "Intel Xeon D-2700 (Ice Lake-D)",                "ICX",     "x86/icelakex",       "icelakex",       0x06, 0x000606C1, 0,      "icx",                     "Ice Lake-D"},
    {67, "Intel Core 12th gen desktop (Alder Lake)",      "ADL",     "x86/alderlake",      "alderlake",      0x06, 0x00090672, 1,      "",                        "Alder Lake-S"},
    {68, "Intel Core 12th gen mobile (Alder Lake)",       "ADL",     "x86/alderlake",      "alderlake",      0x06, 0x000906A3, 1,      "",                        "Alder Lake-P"},
    {69, "AMD Ryzen 6000 mobile (Zen 3+)",                "ZEN3+",   "x86/amdzen3",        "amdzen3",        0x19, 0x00A40F41, 0,      "amd64_fam19h_zen3",       "Rembrandt"},
    {70, "Intel Core 13th gen desktop (Raptor Lake)",     "RPL",     "x86/alderlake",      "alderlake",      0x06, 0x000B0671, 1,      "",                        "Raptor Lake-S"},
    {71, "AMD Ryzen 7000 (Zen 4)",                        "ZEN4",    "x86/amdzen4",        "amdzen4",        0x19, 0x00A60F12, 0,      "amd64_fam19h_zen4",       "Raphael"},
    {72, "AMD EPYC 9004 (Zen 4)",                         "ZEN4",    "x86/amdzen4",        "amdzen4",        0x19, 0x00A10F11, 0,      "amd64_fam19h_zen4",       "Genoa"},
    {73, "Intel Xeon Scalable 4th gen (Sapphire Rapids)", "SPR",     "x86/sapphirerapids", "sapphirerapids", 0x06, 0x000806F8, 0,      "spr",                     "Sapphire Rapids"},
    {74, "Intel Processor N100 (Gracemont)",              "GRT",     "x86/alderlaken",     "alderlaken",     0x06, 0x000B06E0, 0,      "",                        "Alder Lake-N"},
    {75, "Intel Core 13th gen mobile (Raptor Lake)",      "RPL",     "x86/alderlake",      "alderlake",      0x06, 0x000B06A2, 1,      "",                        "Raptor Lake-P"},
    {76, "AMD Ryzen 7040 mobile (Zen 4)",                 "ZEN4",    "x86/amdzen4",        "amdzen4",        0x19, 0x00A70F41, 0,      "amd64_fam19h_zen4",       "Phoenix"},
    {77, "Intel Core Ultra 100 (Meteor Lake)",            "MTL",     "x86/meteorlake",     "meteorlake",     0x06, 0x000A06A4, 1,      "",                        "Meteor Lake"},
    {78, "Intel Xeon Scalable 5th gen (Emerald Rapids)",  "EMR",     "x86/emeraldrapids",  "emeraldrapids",  0x06, 0x000C06F2, 0,      "",                        "Emerald Rapids"},
    {79, "Intel Xeon 6 E-core (Sierra Forest)",           "SRF",     "x86/sierraforest",   "sierraforest",   0x06, 0x000A06F3, 0,      "",                        "Sierra Forest"},
    {80, "Intel Xeon 6 P-core (Granite Rapids)",          "GNR",     "x86/graniterapids",  "graniterapids",  0x06, 0x000A06D1, 0,      "",                        "Granite Rapids"},
    {81, "AMD EPYC 9005 (Zen 5)",                         "ZEN5",    "x86/amdzen5",        "amdzen5",        0x1A, 0x00B00F21, 0,      "",                        "Turin"},
    {82, "AMD Ryzen 9000 (Zen 5)",                        "ZEN5",    "x86/amdzen5",        "amdzen5",        0x1A, 0x00B40F40, 0,      "",                        "Granite Ridge"},
    {83, "Intel Core Ultra 200S (Arrow Lake)",            "ARL",     "",                   "Unknown",        0x06, 0x000C0662, 1,      "",                        "Arrow Lake-S"},
    {84, "Intel Core Ultra 200V (Lunar Lake)",            "LNL",     "x86/lunarlake",      "lunarlake",      0x06, 0x000B06D1, 1,      "",                        "Lunar Lake"},
    {85, "AMD EPYC 97x4 (Zen 4c)",                        "ZEN4C",   "x86/amdzen4",        "amdzen4",        0x19, 0x00AA0F02, 0,      "amd64_fam19h_zen4",       "Bergamo"},
    {86, "AMD Ryzen AI 300 (Zen 5)",                      "ZEN5",    "x86/amdzen5",        "amdzen5",        0x1A, 0x00B20F40, 0,      "",                        "Strix Point"},
    kUnused,  // 87
    kUnused,  // 88
    kUnused,  // 89
    kUnused,  // 90
    kUnused,  // 91
    kUnused,  // 92
    kUnused,  // 93
    kUnused,  // 94
    kUnused,  // 95
    kUnused,  // 96
    kUnused,  // 97
    kUnused,  // 98
    kUnused,  // 99
    kUnused,  // 100
    kUnused,  // 101
    kUnused,  // 102
    kUnused,  // 103
    kUnused,  // 104
    kUnused,  // 105
    kUnused,  // 106
    kUnused,  // 107
    kUnused,  // 108
    kUnused,  // 109
    kUnused,  // 110
    kUnused,  // 111
    kUnused,  // 112
    kUnused,  // 113
    kUnused,  // 114
    kUnused,  // 115
    kUnused,  // 116
    kUnused,  // 117
    kUnused,  // 118
    kUnused,  // 119
    kUnused,  // 120
    kUnused,  // 121
    kUnused,  // 122
    kUnused,  // 123
    kUnused,  // 124
    kUnused,  // 125
    kUnused,  // 126
    kUnused,  // 127
    kUnused,  // 128
};
// clang-format on
// A short initialiser list would leave trailing rows with null texts.
static_assert(kCpuTypes[kCpuTypeCount - 1].display_name != nullptr,
              "kCpuTypes: the last rows have no texts; spell out every row up to kCpuTypeCount (kUnused for a "
              "number that no processor has)");

namespace {

// Keeps bits 27:16 (extended family and extended model) and 11:4 (base family and model). The
// stepping in 3:0, the processor type in 13:12 and the reserved bits drop out, so none of them can
// make two signatures count as different models. For example, 0x000906E9, 0x000906EA and
// 0x000906ED all become 0x000906E0, which makes rows 35, 39 and 45 one group.
constexpr uint32_t kFamilyModelMask = 0x0FFF0FF0u;
// Four bits give steppings from 0 to 15 that compare as plain numbers. The mask must share no bit
// with kFamilyModelMask: a shared bit would make steppings of one model look like different
// models, and the fallback would miss their rows.
constexpr uint32_t kSteppingMask = 0x0000000Fu;

}  // namespace

// Answers in three grades: the row with exactly this signature, else the row of the same family
// and model with the greatest stepping not above the given one, else that model's lowest listed
// stepping. The result is null when no used row has the family and model, so callers must check
// it. The pointer leads into the constant table, which the caller must not release. The argument
// has to be the raw EAX value, since the rows hold that layout and not the displayed family and
// model.
const CpuTypeRow* cpu_type_by_signature(uint32_t signature) {
    // The extended model has to take part. Rows 18 and 26 hold 0x000306C3 and 0x000406C4, whose
    // low halves both reduce to 0x06C0, and only bits 19:16 tell Haswell from Airmont.
    const uint32_t family_model = signature & kFamilyModelMask;
    // Held apart from the model because it ranks rows instead of selecting them: 0x00050656 splits
    // into model bits 0x00050650 and stepping 6.
    const uint32_t stepping = signature & kSteppingMask;
    // Tracking the greatest stepping explicitly lets the rows of one model stand anywhere in the
    // table. Their positions are fixed by type number, so the loop must not count on finding them
    // in stepping order.
    const CpuTypeRow* below = nullptr;   // greatest stepping not above the given one
    // Covers a part whose stepping is smaller than any listed for its model, which would otherwise
    // get no row although the model is known. For 0x000806C0 the only row of the model is row 57
    // with 0x000806C1; stepping 1 is above 0, so the other pointer stays null and this one
    // supplies row 57.
    const CpuTypeRow* lowest = nullptr;  // lowest stepping of the family and model
    // The row is taken by reference because its address is kept and returned; a copy would end
    // with each pass of the loop. The walk covers the unused slots too and tells them apart by
    // content, not by position, so a newly filled slot is found without a change here.
    for (const CpuTypeRow& row : kCpuTypes) {
        // Row 0 and the unused rows carry signature 0, which would match an input of 0 and yield
        // an "Unknown" row where the caller should get null. The type number test rules them out
        // first. It also means that a new row stays invisible to the lookup until its own number
        // is filled in, even if its signature is right.
        if (row.type_number == 0 || (row.signature & kFamilyModelMask) != family_model) {
            continue;
        }
        // This compares all 32 bits, so it is stricter than the group test above, and no later row
        // could be a better answer. An input with a bit outside both masks does not stop here:
        // 0x000216A7 differs from row 9's 0x000206A7 in bit 12, goes on as stepping 7 of the same
        // model and still gets row 9 through the fallback.
        if (row.signature == signature) {
            return &row;
        }
        // The mask leaves a value from 0 to 15, so the wider type changes nothing; the comparisons
        // below are all between unsigned numbers.
        const uint64_t row_stepping = row.signature & kSteppingMask;
        // For 0x000906EB the stepping is 11. Row 35 with stepping 9 is taken first, row 39 with 10
        // replaces it, and row 45 with 13 is refused as too high, so row 39 is the answer. The
        // null test must stay in front, as it guards the read through the pointer. With the strict
        // comparison, the earlier of two rows with equal steppings is kept.
        if (row_stepping <= stepping && (below == nullptr || row_stepping > (below->signature & kSteppingMask))) {
            below = &row;
        }
        // This runs for each row of the model that was not an exact match, including one just
        // taken above, so the result does not hang on the order of the rows. For 0x000806E8, rows
        // 34, 44 and 52 have steppings 9, 11 and 12, all above 8; row 34 is taken first and
        // neither later row replaces it.
        if (lowest == nullptr || row_stepping < (lowest->signature & kSteppingMask)) {
            lowest = &row;
        }
    }
    // A lower stepping wins even when a higher one is closer: 0x00050656 gets row 37 with stepping
    // 4, not row 46 with stepping 7, and is therefore described as Skylake-SP and not as Cascade
    // Lake-SP. A new row thus changes the answer for its own stepping and for the higher ones up
    // to the next listed row, and, if it becomes the model's lowest, for those beneath it as well.
    // Both pointers are null when no used row shares the family and model, and null is then
    // returned.
    return below != nullptr ? below : lowest;
}

}  // namespace orzu
