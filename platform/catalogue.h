// The in-memory event catalogue of one processor, filled from its JSON event
// files and answered from by the plug-in entry points.
#ifndef ORZU_PLATFORM_CATALOGUE_H
#define ORZU_PLATFORM_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orzu::evdb {

// The device roles; each plug-in library serves one.
enum Role : uint8_t { kRoleCore = 0, kRoleAtom = 1, kRoleUncore = 2 };
constexpr int kRoleCount = 3;

// Help texts must fit the caller's buffer of ORZU_TEXT_CAPACITY UTF-16
// units with its NUL.
constexpr size_t kHelpCapacity = 511;

// Units that one catalogue can hold: an event names its unit in one byte.
constexpr size_t kMaxUnits = 256;

// Sample-after value of events whose source gives none.
constexpr uint32_t kDefaultSampleAfter = 2000003;

// Which fields the source named.
enum GivenBit : uint8_t { kGivenCode = 1, kGivenUmask = 2 };

enum EventFlag : uint8_t {
    kInvert = 1,
    kEdge = 2,
    kAnyThread = 4,
    kPrecise = 8,     // PEBS capable
    kOffcore = 16,    // needs an off-core response MSR value
    kPdir = 32,       // has a precise-distribution counter
};

struct Event {
    uint32_t name = 0;  // pool offsets; 0 is the empty string
    uint32_t brief = 0;
    uint32_t description = 0;
    uint32_t help = 0;       // set by commit_event: the longest description that fits kHelpCapacity
    uint32_t first_tag = 0;  // tags[first_tag, first_tag + tag_count)
    uint16_t tag_count = 0;
    uint16_t code = 0;       // event select, up to 12 bits
    uint32_t umask = 0;      // 8 bits; up to 32 in uncore units, bits 31:8 the extended mask
    uint8_t cmask = 0;
    uint8_t flags = 0;       // EventFlag
    uint8_t fixed = 0;       // fixed counter number + 1, or 0
    uint8_t role = kRoleCore;
    uint8_t unit = 0;        // index into Catalogue::units, of at most kMaxUnits
    uint8_t given = 0;       // kGiven* bits
    uint32_t umask_ext = 0;
    uint32_t sample_after = kDefaultSampleAfter;
    uint32_t msr_index = 0;
    uint64_t counters = 0;   // programmable counters that may count it, one bit each
    uint64_t msr_value = 0;  // off-core response value, or the unit's filter
};

// A text attribute of an event, named like the JSON field it came from.
struct Tag {
    uint16_t key;    // index into Catalogue::keys
    uint32_t value;  // pool offset
};

struct Unit {
    std::string name;     // "" for the core PMU, else e.g. "CHA"
    uint8_t role;
};

struct Counts {
    uint32_t general = 0;  // programmable counters per unit
    uint32_t fixed = 0;    // fixed-function counters
    uint32_t units = 0;    // instances (kinds) of the unit
};

class Catalogue {
public:
    Catalogue();

    // Building; a source calls these, then finish().
    void reserve_text(size_t bytes) { pool_.reserve(bytes); }
    uint32_t add_text(std::string_view text);
    uint16_t key(std::string_view name);
    std::optional<uint8_t> unit(std::string_view name, Role role);  // empty: no room for another unit
    void add_tag(std::string_view key_name, std::string_view value);  // to the event being built
    void add_tag_at(std::string_view key_name, uint32_t text_offset);  // a text added before
    void begin_event();
    Event& building() { return pending_; }
    bool has_event(Role role, std::string_view name) const { return find(role, name) != nullptr; }
    void commit_event();
    void set_counts(Role role, const Counts& counts) { counts_[role] = counts; }
    void finish();

    // Queries.
    const Event* find(Role role, std::string_view name) const;
    const char* text(uint32_t offset) const { return pool_.data() + offset; }
    const char* name(const Event& e) const { return text(e.name); }
    const char* tag(const Event& e, std::string_view key_name) const;  // null when absent
    const std::vector<uint32_t>& members(Role role) const { return members_[role]; }
    const Event& event(uint32_t index) const { return events_[index]; }
    size_t size() const { return events_.size(); }
    const Unit& unit_of(const Event& e) const { return units_[e.unit]; }
    const Counts& counts(Role role) const { return counts_[role]; }
    bool hybrid() const { return !members_[kRoleAtom].empty(); }
    size_t memory_bytes() const;

private:
    void index(Role role);
    void place(Role role, uint32_t event_index);

    std::vector<char> pool_;
    std::vector<Event> events_;
    std::vector<Tag> tags_;
    std::vector<std::string> keys_;
    std::vector<Unit> units_;
    std::vector<uint32_t> members_[kRoleCount];  // event indices in catalogue order
    // Open addressing: the name's hash in the high half, event index + 1 in
    // the low half, 0 empty; probes compare hashes before names.
    std::vector<uint64_t> slots_[kRoleCount];
    Counts counts_[kRoleCount];
    Event pending_;
    std::vector<Tag> pending_tags_;
};

uint32_t name_hash(std::string_view name);

// Which catalogue to serve, from the plug-in argument string.
struct Options {
    std::string catalogue_dir;  // root of event folders; empty: the installed default
    uint32_t cpu = 0;           // 0: the processor the code runs on
    std::vector<std::string> unknown;  // keys not understood
};
Options parse_options(std::string_view argument);

// Loads a catalogue; problems in the files go to `errors`, one line each,
// and the entries concerned are left out. Null when the source has nothing
// for the processor.
std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors);

// The steps of load_json: one file's text into a catalogue being built
// (`path` names it in the error lines), and the counter counts once all
// files are in. finish() follows.
void read_json_text(Catalogue& catalogue, const std::string& path, const std::string& text, std::string& errors);
void count_counters(Catalogue& catalogue);
// Why a catalogue entry cannot be encoded, or null when it can. The reader
// runs it before it keeps an event.
const char* check_event(const Event& e);

// Reads a number as the event files write it ("0x1A", "12"; in a list such
// as "0xB7,0xBB" the first). False when it is not one or exceeds `max`.
bool parse_number(std::string_view text, uint64_t max, uint64_t& out);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_CATALOGUE_H
