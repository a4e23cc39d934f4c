// Every keyword of the filter and core handlers with good and bad values,
// parsed as "EV:<modifier>" into scratch storage so that a field left
// unchanged is told apart from one set to 0; and the handlers' flag protocol
// when called on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drv_event.h"
#include "drv_event_internal.h"
#include "orzu.h"
#include "parse_check.h"
#include "stderr_capture.h"

using drv_test::check_parse;
using drv_test::kPattern32;
using drv_test::kPattern64;
using drv_test::Storage;

namespace {

// Feeds one modifier at a time through the whole parser and checks the stored field, the rebuilt
// specification and the exact text on stderr. Two tables hold the cases, one for each handler, and
// run() turns a row into a parse of event EV. The later tests call the handlers directly on a
// record filled with a known pattern, to check what the parser would hide: how the unhandled and
// drop flags are read and written, which name a warning uses, and how far the rebuilt text may
// reach into its buffer.
const std::string kYesNo = "Expecting YES/NO - discarding this attribute\n";
// This text and those below contain "EV" because run() parses that event name. They are compared
// exactly, so any change of wording in a handler has to be repeated here.
const std::string kThreshold =
    "Warning: EV includes an incorrect threshold modifier value. Discarding threshold modifier.\n";
const std::string kLink = "Warning: EV includes an incorrect link modifier value. Discarding link modifier.\n";
const std::string kFilter0 = "Warning: EV includes an incorrect filter0 modifier value. Discarding filter0 modifier.\n";
const std::string kFilter1 = "Warning: EV includes an incorrect filter1 modifier value. Discarding filter1 modifier.\n";
const std::string kNid = "Warning: EV includes an incorrect nid modifier value. Discarding nid modifier.\n";
const std::string kOpc = "Warning: EV includes an incorrect opc modifier value. Discarding opc modifier.\n";
const std::string kState = "Warning: EV includes an incorrect state modifier value. Discarding state modifier.\n";
const std::string kTid = "Warning: EV includes an incorrect tid modifier value. Discarding tid modifier.\n";
// Shared by rx_match and tx_match; the warning leaves the direction out. The mask text below is
// shared in the same way.
const std::string kMatch = "Warning: EV includes an incorrect match modifier value. Discarding match modifier.\n";
const std::string kMask = "Warning: EV includes an incorrect mask modifier value. Discarding mask modifier.\n";
// Differs from the others in two ways: it names offcore_msr_value although the keyword is
// ocr_msr_val, and it ends with "the modifier" instead of a name.
const std::string kOffcore = "Warning: EV includes an incorrect offcore_msr_value modifier. Discarding the modifier.\n";

// The attribute is the whole token with its value, for example "umask=abc", not just the keyword.
std::string invalid(const std::string& attribute) {
    return "Warning: Discarding invalid attribute \"" + attribute + "\" for event EV\n";
}

// Tells whether the token stays in the rebuilt specification. Dropped does not mean rejected:
// "sa=10000" stores its value and is still removed.
enum Rebuilt { kKept, kDropped };

struct ModifierCase {
    const char* modifier;
    // nullptr marks a token that must leave the record's fields unchanged.
    drv_test::Fields fields;
    Rebuilt rebuilt;
    std::string err;
};

void run(const ModifierCase& c) {
    const std::string spec = std::string("EV:") + c.modifier;
    SCOPED_TRACE("specification \"" + spec + "\"");
    // EV carries a single modifier, so dropping it leaves the bare name. A kept token appears
    // exactly as given, including its case, as with "PERF_METRICS".
    const std::string spec_string = c.rebuilt == kKept ? spec : "EV";
    // The expected status is STATUS_OK for bad modifiers too: a rejected one costs a warning or
    // its place in the text, not the parse. Request and response are nullptr because neither table
    // contains those keywords.
    check_parse(spec, Storage::kScratch, {STATUS_OK, 0, c.fields, spec_string.c_str(), nullptr, nullptr, c.err});
}

// Expected both for -1 and for hexadecimal values too large for 32 bits.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint64_t kMax64 = ~uint64_t{0};

// Yes/no values match by their beginning, so "yesterday" stores 1 and "nothing" stores 0xFF; other
// text stores 0 with a warning, yet the token is usually kept. The number rule picks its base from
// the text: "t=10" is decimal 10, but "t=1e" contains a hex letter and gives 30. A leading zero
// without hex letters or "0x" gives 0, so "t=012" stores 0. "t=x1a" takes the hex path because of
// its "a", converts to 0 at the "x", stores that and is then dropped with a warning, while "t=zz"
// stores nothing.
const ModifierCase kCoreCases[] = {
    {"anythr=yes", FIELDS(r.anythr = 1), kKept, ""},
    {"anythr=no", FIELDS(r.anythr = 0xFF), kKept, ""},
    {"anythr=z", FIELDS(r.anythr = 0), kKept, kYesNo},
    // Decimal rule: a leading zero stores 0, a zero result is an invalid attribute.
    {"umask=0", FIELDS(r.umask = 0), kKept, ""},
    {"umask=0x41", FIELDS(r.umask = 0), kKept, ""},
    {"umask=012", FIELDS(r.umask = 0), kKept, ""},
    {"umask=65", FIELDS(r.umask = 65), kKept, ""},
    {"umask=-1", FIELDS(r.umask = kMax32), kKept, ""},
    {"umask=99999999999", FIELDS(r.umask = 0x7FFFFFFF), kKept, ""},
    {"umask=-99999999999", FIELDS(r.umask = 0x80000000u), kKept, ""},
    {"umask=abc", nullptr, kDropped, invalid("umask=abc")},
    {"umask=", nullptr, kDropped, invalid("umask=")},
    {"umask=-0", nullptr, kDropped, invalid("umask=-0")},
    {"umask", nullptr, kDropped, invalid("umask")},
    {"cmask=2", FIELDS(r.cmask = 2), kKept, ""},
    {"cmask=x", nullptr, kDropped, invalid("cmask=x")},
    {"cmask", nullptr, kDropped, invalid("cmask")},
    {"cp", FIELDS(r.in_checkpoint = 1), kKept, ""},
    {"cpx", nullptr, kDropped, invalid("cpx")},
    {"e=yes", FIELDS(r.edge = 1), kKept, ""},
    {"e=yesterday", FIELDS(r.edge = 1), kKept, ""},
    {"e=nothing", FIELDS(r.edge = 0xFF), kKept, ""},
    {"e=maybe", FIELDS(r.edge = 0), kKept, kYesNo},
    {"e=", FIELDS(r.edge = 0), kKept, kYesNo},
    {"en=no", FIELDS(r.enable = 0xFF), kKept, ""},
    {"en=x", FIELDS(r.enable = 0), kKept, kYesNo},
    {"event_select=60", FIELDS(r.event_select = 60), kKept, ""},
    {"event_select=0x3c", FIELDS(r.event_select = 0), kKept, ""},
    {"event_select=zz", nullptr, kDropped, invalid("event_select=zz")},
    // Base 16 without any check.
    {"freq=10", FIELDS(r.freq = 16), kKept, ""},
    {"freq=0x10", FIELDS(r.freq = 16), kKept, ""},
    {"freq=zz", FIELDS(r.freq = 0), kKept, ""},
    {"freq=-1", FIELDS(r.freq = kMax32), kKept, ""},
    {"freq=123456789", FIELDS(r.freq = kMax32), kKept, ""},
    {"int=yes", FIELDS(r.int_enable = 1), kKept, ""},
    {"int=bad", FIELDS(r.int_enable = 0), kKept, kYesNo},
    {"inv=yes", FIELDS(r.inv = 1), kKept, ""},
    {"inv=no", FIELDS(r.inv = 0xFF), kKept, ""},
    {"inv=q", FIELDS(r.inv = 0), kKept, kYesNo},
    // Number rule with the link warning.
    {"link=0x10", FIELDS(r.link = 16), kKept, ""},
    {"link=abc", FIELDS(r.link = 0xABC), kKept, ""},
    {"link=7", FIELDS(r.link = 7), kKept, ""},
    {"link=0", FIELDS(r.link = 0), kKept, ""},
    {"link=zz", nullptr, kDropped, kLink},
    {"link=x1a", FIELDS(r.link = 0), kDropped, kLink},
    {"occ_inv=1", FIELDS(r.occ_inv = 1), kKept, ""},
    {"occ_inv=x", FIELDS(r.occ_inv = -1), kKept, ""},
    {"occ_e=1", FIELDS(r.occ_e = 1), kKept, ""},
    {"occ_e=0", FIELDS(r.occ_e = 0), kKept, ""},
    {"occ_e=x", FIELDS(r.occ_e = -1), kKept, ""},
    {"occ_e=", FIELDS(r.occ_e = -1), kKept, ""},
    {"pc=yes", FIELDS(r.pc = 1), kKept, ""},
    {"pc=maybe", FIELDS(r.pc = 0), kKept, kYesNo},
    {"precise=yes", FIELDS(r.precise = 1), kDropped, ""},
    {"precise=no", FIELDS(r.precise = 0xFF), kDropped, ""},
    {"precise=maybe", FIELDS(r.precise = 0), kDropped, kYesNo},
    {"port=qpi1", FIELDS(r.qpi_port = 1), kKept, ""},
    {"port=qpi0", FIELDS(r.qpi_port = 0), kKept, ""},
    {"port=qpi", nullptr, kDropped, invalid("port=qpi")},
    {"port=qpi=1", nullptr, kDropped, invalid("port=qpi=1")},
    {"pdir", FIELDS(r.pdir = 1), kKept, ""},
    {"pdir=1", nullptr, kDropped, invalid("pdir=1")},
    {"sa=10000", FIELDS(r.sample_after = 10000), kDropped, ""},
    {"sa=0", FIELDS(r.sample_after = 0), kDropped, ""},
    {"sa=x", nullptr, kDropped, invalid("sa=x")},
    {"tx", FIELDS(r.in_transaction = 1), kKept, ""},
    {"txn", nullptr, kDropped, invalid("txn")},
    // Number rule with the threshold warning.
    {"t=0x0", FIELDS(r.threshold = 0), kKept, ""},
    {"t=0x", FIELDS(r.threshold = 0), kKept, ""},
    {"t=0xzz", FIELDS(r.threshold = 0), kKept, ""},
    {"t=0", FIELDS(r.threshold = 0), kKept, ""},
    {"t=012", FIELDS(r.threshold = 0), kKept, ""},
    {"t=ff", FIELDS(r.threshold = 255), kKept, ""},
    {"t=1e", FIELDS(r.threshold = 30), kKept, ""},
    {"t=0f", FIELDS(r.threshold = 15), kKept, ""},
    {"t=10", FIELDS(r.threshold = 10), kKept, ""},
    {"t=-1", FIELDS(r.threshold = kMax32), kKept, ""},
    {"t=zz", nullptr, kDropped, kThreshold},
    {"t=", nullptr, kDropped, kThreshold},
    {"t=-0", nullptr, kDropped, kThreshold},
    {"t=x1a", FIELDS(r.threshold = 0), kDropped, kThreshold},
    // First characters without keywords.
    {"b=1", nullptr, kDropped, invalid("b=1")},
    {"9", nullptr, kDropped, invalid("9")},
    {"_x", nullptr, kDropped, invalid("_x")},
    {"zz=1", nullptr, kDropped, invalid("zz=1")},
};

// Whole-word keywords fail with anything added: "cpx", "txn" and "pdir=1" become invalid
// attributes. The occ_ keywords have no warning and store -1 for text they cannot use.
TEST(DrvEventCoreModifier, EveryKeywordWithGoodAndBadValues) {
    for (const ModifierCase& c : kCoreCases) {
        run(c);
    }
}

// The same number rule applies here with one warning text per keyword. "filter0=31" is decimal 31
// and "filter0=1f" is 0x1F. The 32-bit fields saturate, so "filter1=0x123456789" stores
// 0xFFFFFFFF, but the eight zeros in "0x000000001" do no harm. The tid keyword is decimal and
// signed, so 2147483648 is clamped to 0x7FFFFFFF, whereas the match and mask fields take the full
// 64 bits. For "0x 5", filter0 converts " 5" and stores 5, while state converts the whole text,
// stops after the zero and stores 0.
const ModifierCase kFilterCases[] = {
    {"filter0=0x1f", FIELDS(r.filter0 = 0x1F), kKept, ""},
    {"filter0=1f", FIELDS(r.filter0 = 0x1F), kKept, ""},
    {"filter0=31", FIELDS(r.filter0 = 31), kKept, ""},
    {"filter0=0f", FIELDS(r.filter0 = 15), kKept, ""},
    {"filter0=012", FIELDS(r.filter0 = 0), kKept, ""},
    {"filter0=0", FIELDS(r.filter0 = 0), kKept, ""},
    {"filter0=0xzz", FIELDS(r.filter0 = 0), kKept, ""},
    {"filter0=0x", FIELDS(r.filter0 = 0), kKept, ""},
    {"filter0=zz", nullptr, kDropped, kFilter0},
    {"filter0=", nullptr, kDropped, kFilter0},
    {"filter0=-0", nullptr, kDropped, kFilter0},
    {"filter0=x1a", FIELDS(r.filter0 = 0), kDropped, kFilter0},
    // The hex form converts the text after "0x" on its own ...
    {"filter0=0x 5", FIELDS(r.filter0 = 5), kKept, ""},
    {"filter0=0x-5", FIELDS(r.filter0 = 0xFFFFFFFBu), kKept, ""},
    {"filter0=0x0x5", FIELDS(r.filter0 = 5), kKept, ""},
    // ... except for state=, whose "0x" stays part of the converted text.
    {"state=0x10", FIELDS(r.state = 16), kKept, ""},
    {"state=0x", FIELDS(r.state = 0), kKept, ""},
    {"state=0x 5", FIELDS(r.state = 0), kKept, ""},
    {"state=0x-5", FIELDS(r.state = 0), kKept, ""},
    {"state=0x0x5", FIELDS(r.state = 0), kKept, ""},
    {"state=12", FIELDS(r.state = 12), kKept, ""},
    {"state=zz", nullptr, kDropped, kState},
    {"filter1=0x12345678", FIELDS(r.filter1 = 0x12345678), kKept, ""},
    {"filter1=0x123456789", FIELDS(r.filter1 = kMax32), kKept, ""},
    {"filter1=0x000000001", FIELDS(r.filter1 = 1), kKept, ""},
    {"filter1=zz", nullptr, kDropped, kFilter1},
    {"nid=5", FIELDS(r.nid = 5), kKept, ""},
    {"nid=q", nullptr, kDropped, kNid},
    {"nc=1", FIELDS(r.nc = 1), kKept, ""},
    {"nc=0", FIELDS(r.nc = 0), kKept, ""},
    {"nc=x", FIELDS(r.nc = -1), kKept, ""},
    {"nc=", FIELDS(r.nc = -1), kKept, ""},
    {"os=yes", FIELDS(r.os = 1), kDropped, ""},
    {"os=no", FIELDS(r.os = 0xFF), kDropped, ""},
    {"os=maybe", FIELDS(r.os = 0), kDropped, kYesNo},
    {"opc=0x1a", FIELDS(r.opc = 0x1A), kKept, ""},
    {"opc=zz", nullptr, kDropped, kOpc},
    // The off-core value: no check after the hex-letters step, 64 bits.
    {"ocr_msr_val=0x3f", FIELDS(r.ocr_msr_val = 0x3F), kKept, ""},
    {"ocr_msr_val=3f", FIELDS(r.ocr_msr_val = 0x3F), kKept, ""},
    {"ocr_msr_val=63", FIELDS(r.ocr_msr_val = 63), kKept, ""},
    {"ocr_msr_val=0", FIELDS(r.ocr_msr_val = 0), kKept, ""},
    {"ocr_msr_val=xyzabc", FIELDS(r.ocr_msr_val = 0), kKept, ""},
    {"ocr_msr_val=0xffffffffff", FIELDS(r.ocr_msr_val = 0xFFFFFFFFFFull), kKept, ""},
    {"ocr_msr_val=-1", FIELDS(r.ocr_msr_val = kMax64), kKept, ""},
    {"ocr_msr_val=zz", nullptr, kDropped, kOffcore},
    {"ocr_msr_val=", nullptr, kDropped, kOffcore},
    {"perf_metrics", FIELDS(r.perf_metrics = 1), kKept, ""},
    {"PERF_METRICS", FIELDS(r.perf_metrics = 1), kKept, ""},
    {"perf_metrics=1", nullptr, kDropped, invalid("perf_metrics=1")},
    {"rx_match=-1", FIELDS(r.rx_match = kMax64), kKept, ""},
    {"rx_match=0x1", FIELDS(r.rx_match = 1), kKept, ""},
    {"rx_match=zz", nullptr, kDropped, kMatch},
    {"rx_mask=0xffffffffffffffff", FIELDS(r.rx_mask = kMax64), kKept, ""},
    {"rx_mask=x1a", FIELDS(r.rx_mask = 0), kDropped, kMask},
    {"rx_mask=zz", nullptr, kDropped, kMask},
    {"tid=3", FIELDS(r.tid = 3), kKept, ""},
    {"tid=-1", FIELDS(r.tid = kMax32), kKept, ""},
    {"tid=012", FIELDS(r.tid = 0), kKept, ""},
    {"tid=2147483648", FIELDS(r.tid = 0x7FFFFFFF), kKept, ""},
    {"tid=-2147483649", FIELDS(r.tid = 0x80000000u), kKept, ""},
    {"tid=q", nullptr, kDropped, kTid},
    {"tx_match=0x123456789abcdef0", FIELDS(r.tx_match = 0x123456789ABCDEF0ull), kKept, ""},
    {"tx_match=zz", nullptr, kDropped, kMatch},
    // Sixteen hex digits are stored whole, a seventeenth saturates.
    {"tx_mask=0xfedcba9876543210", FIELDS(r.tx_mask = 0xFEDCBA9876543210ull), kKept, ""},
    {"tx_mask=0x1fedcba9876543210", FIELDS(r.tx_mask = kMax64), kKept, ""},
    {"tx_mask=18446744073709551615", FIELDS(r.tx_mask = kMax64), kKept, ""},
    {"tx_mask=18446744073709551616", FIELDS(r.tx_mask = kMax64), kKept, ""},
    {"tx_mask=-2", FIELDS(r.tx_mask = kMax64 - 1), kKept, ""},
    {"tx_mask=zz", nullptr, kDropped, kMask},
    {"usr=yes", FIELDS(r.usr = 1), kDropped, ""},
    {"USR=NO", FIELDS(r.usr = 0xFF), kDropped, ""},
    {"usr=maybe", FIELDS(r.usr = 0), kDropped, kYesNo},
};

// The os and usr keywords are dropped with good values as well as bad ones, so their rows expect
// kDropped even without a warning. Upper-case tokens are included to show that keywords and yes/no
// values match in any case.
TEST(DrvEventFilterModifier, EveryKeywordWithGoodAndBadValues) {
    for (const ModifierCase& c : kFilterCases) {
        run(c);
    }
}

// Calls a handler directly on scratch storage with chosen entry flags.
class HandlerTest : public ::testing::Test {
protected:
    DRV_EVENT record = drv_test::initial_record(Storage::kScratch);
    // Declared after record because members are initialized in order and this copies it.
    const DRV_EVENT initial = record;
    char name[3] = "EV";
    // The state a token starts in: not yet taken by a handler, and not to be dropped. Tests set
    // the flags again before a further call that depends on them.
    int unhandled = 1;
    int drop = 0;

    void SetUp() override { record.event_name = name; }
    // The starting copy is passed along so that strings stored by a handler can be told from those
    // the record began with.
    void TearDown() override { drv_test::release_changed_strings(&record, initial); }
    bool record_unchanged() const {
        DRV_EVENT expected = initial;
        // SetUp points event_name at the fixture's buffer after the copy was taken, so this one
        // difference has to be evened out before comparing.
        expected.event_name = record.event_name;
        // Strings are compared as pointers, so replacing one with an equal copy would also count
        // as a change.
        return std::memcmp(&record, &expected, sizeof record) == 0;
    }
};

// Tokens the filter handler does not know pass through with both flags and
// the record untouched, whatever the flags held.
TEST_F(HandlerTest, FilterLeavesOtherTokensAlone) {
    // Besides keywords of the core handler, the list holds near misses: "perf_metricsx" has one
    // letter too many, "state" and "usr" lack the "=", and the last token is empty.
    for (const char* token : {"freq=1", "t=3", "pc=yes", "sa=1000", "occ_e=1", "tx", "umask=1", "9", "filter2=1",
                              "perf_metricsx", "state", "usr", ""}) {
        SCOPED_TRACE(token);
        // 7 and 5 are not values the handlers use for these flags, so finding them afterwards
        // shows that neither flag was written. A 0 or 1 could not show that.
        unhandled = 7;
        drop = 5;
        char rebuilt[16] = "EV:x";
        StderrCapture capture;
        drv_event_filter_modifier(&record, name, token, &unhandled, &drop, rebuilt, sizeof rebuilt);
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(unhandled, 7);
        EXPECT_EQ(drop, 5);
        EXPECT_STREQ(rebuilt, "EV:x");
        EXPECT_TRUE(record_unchanged());
    }
}

TEST_F(HandlerTest, PerfMetricsAndPdirWriteDropZero) {
    // Starts at 1 so that the 0 expected below has to come from the handler.
    drop = 1;
    drv_event_filter_modifier(&record, name, "perf_metrics", &unhandled, &drop, nullptr, 0);
    EXPECT_EQ(unhandled, 0);
    EXPECT_EQ(drop, 0);
    EXPECT_EQ(record.perf_metrics, 1);
    // The first call cleared both flags, so both are set again to give the core handler the same
    // starting state.
    unhandled = 1;
    drop = 1;
    drv_event_core_modifier(&record, name, "pdir", &unhandled, &drop);
    EXPECT_EQ(unhandled, 0);
    EXPECT_EQ(drop, 0);
    EXPECT_EQ(record.pdir, 1);
}

// The invalid-attribute step runs only while unhandled is exactly 1.
TEST_F(HandlerTest, CoreWarnsOnlyWhenUnhandledIsOne) {
    StderrCapture capture;
    // Any value other than 1 makes the core handler pass over an unknown token in silence, leaving
    // both flags as they were.
    unhandled = 2;
    drv_event_core_modifier(&record, name, "bogus", &unhandled, &drop);
    EXPECT_EQ(capture.text(), "");
    EXPECT_EQ(unhandled, 2);
    EXPECT_EQ(drop, 0);
    unhandled = 1;
    drv_event_core_modifier(&record, name, "bogus", &unhandled, &drop);
    EXPECT_EQ(capture.text(), invalid("bogus"));
    // The warning leaves unhandled at 1. What removes the token is drop, which changes to 1.
    EXPECT_EQ(unhandled, 1);
    EXPECT_EQ(drop, 1);
    EXPECT_TRUE(record_unchanged());
}

// Number warnings name `specification`, the invalid-attribute warning names
// the record's event_name.
TEST_F(HandlerTest, WarningsNameTheirOwnEventText) {
    StderrCapture capture;
    // "SPEC" differs from the record's event_name "EV", so the captured text shows which of the
    // two each warning used.
    drv_event_core_modifier(&record, "SPEC", "link=zz", &unhandled, &drop);
    drv_event_filter_modifier(&record, "SPEC", "nid=zz", &unhandled, &drop, nullptr, 0);
    // The invalid-attribute step needs exactly 1 here, whatever the two number warnings left in
    // the flag.
    unhandled = 1;
    drv_event_core_modifier(&record, "SPEC", "x", &unhandled, &drop);
    EXPECT_EQ(capture.text(),
              "Warning: SPEC includes an incorrect link modifier value. Discarding link modifier.\n"
              "Warning: SPEC includes an incorrect nid modifier value. Discarding nid modifier.\n" +
                  invalid("x"));
}

TEST_F(HandlerTest, RequestRewriteIsBoundedByTheBuffer) {
    char buffer[12];
    // Fills all twelve bytes, so the four after the size passed to the handler reveal any write
    // past it.
    std::memset(buffer, '#', sizeof buffer);
    std::strcpy(buffer, "EV:tid=");
    // Room for 7 characters and the NUL; the rest of the buffer is a guard.
    drv_event_filter_modifier(&record, name, "request=abcdef", &unhandled, &drop, buffer, 8);
    // A request restarts the text after the event name, so "tid=" is gone. "EV:" takes three of
    // the seven characters, which leaves room for "requ" and then the NUL.
    EXPECT_STREQ(buffer, "EV:requ");
    EXPECT_EQ(std::string(buffer + 8, 4), "####");
    // The cut affects the rebuilt text alone; the record gets the full value, converted to upper
    // case.
    EXPECT_STREQ(record.request, "ABCDEF");
    EXPECT_EQ(unhandled, 0);
    // The handler has written the token into the rebuilt text itself, so it asks for the original
    // to be dropped although the value was stored.
    EXPECT_EQ(drop, 1);

    unhandled = 1;
    drop = 0;
    drv_event_filter_modifier(&record, name, "response=x", &unhandled, &drop, buffer, 8);
    // A response is added behind the existing text, which already fills its seven characters, so
    // nothing changes. The value is stored all the same.
    EXPECT_STREQ(buffer, "EV:requ");
    EXPECT_STREQ(record.response, "X");
}

TEST_F(HandlerTest, RequestWithoutBufferStillStoresTheValue) {
    // With a null buffer of size 0 there is no text to rewrite, but storing the value does not
    // depend on it. The underscore, hyphen and digit show that upper-casing touches letters alone.
    drv_event_filter_modifier(&record, name, "request=a_b-c9", &unhandled, &drop, nullptr, 0);
    EXPECT_STREQ(record.request, "A_B-C9");
    EXPECT_EQ(drop, 1);
}

}  // namespace
