// The in-memory event catalogue of one processor, filled from its JSON event
// files and answered from by the plug-in entry points.
#ifndef ORZU_PLATFORM_CATALOGUE_H
#define ORZU_PLATFORM_CATALOGUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/formats.h"

namespace orzu::evdb {

// The device roles; each plug-in library serves one. The core types come
// first, one role each (the build makes as many core libraries, and says
// how many in ORZU_CORE_TYPE_SLOTS): the files' cpu and cpu_core take the
// first, cpu_atom the second, and other core types (cpu_lowpower, ...) the
// next free ones in the order the files first name them. The uncore follows.
constexpr int kCoreTypeSlots = ORZU_CORE_TYPE_SLOTS;
static_assert(kCoreTypeSlots >= 2, "the core and atom roles keep their places");
enum Role : uint8_t { kRoleCore = 0, kRoleAtom = 1, kRoleUncore = kCoreTypeSlots };
constexpr int kRoleCount = kCoreTypeSlots + 1;

// Help texts must fit the caller's buffer of ORZU_TEXT_CAPACITY UTF-16
// units with its NUL.
constexpr size_t kHelpCapacity = 511;

// Units that one catalogue can hold: an event names its unit in one byte.
constexpr size_t kMaxUnits = 256;

// Keys that one catalogue can hold and tags that one event can carry: a tag
// names its key, and an event counts its tags, in 16 bits.
constexpr size_t kMaxKeys = 65536;
constexpr size_t kMaxTags = 65535;

// Sample-after value of events whose source gives none.
constexpr uint32_t kDefaultSampleAfter = 2000003;

enum EventFlag : uint8_t {
    kPrecise = 1,       // PEBS capable
    kOffcore = 2,       // takes an off-core MSR value (offcore_rsp, ldlat or frontend)
    kPdir = 4,          // has a precise-distribution counter
    kHasCode = 8,       // the file gives an event code
    kDeprecated = 16,   // the file marks it "Deprecated": "1"
    kPreciseOnly = 32,  // counts only precisely: "PEBS": "2"
    kPerfEncoded = 64,  // a core event that perf encodes its own way (perf_encoding, encode.h)
};

// The longest name that a list entry (PLUGIN_EVENT_ENTRY) carries whole.
constexpr size_t kMaxListedName = 511;

// Events, tags and counts are plain records: a catalogue image holds them
// as they lie in memory (image.h checks their layout).
struct Event {
    uint32_t name = 0;    // pool offsets; 0 is the empty string
    uint32_t listed = 0;  // the name as lists show it: "pmu/NAME" where an earlier unit has the name
    uint32_t brief = 0;
    uint32_t description = 0;
    uint32_t help = 0;       // set by commit_event: the longest description that fits kHelpCapacity
    uint32_t first_tag = 0;  // tags[first_tag, first_tag + tag_count)
    uint16_t tag_count = 0;
    uint16_t code = 0;  // the event code as the file gives it
    uint8_t flags = 0;  // EventFlag
    uint8_t fixed = 0;  // fixed counter number + 1, or 0
    uint8_t role = kRoleCore;
    uint8_t unit = 0;    // index into Catalogue::units, of at most kMaxUnits
    uint64_t umask = 0;  // the unit mask as the file gives it
    uint32_t sample_after = kDefaultSampleAfter;
    uint32_t msr_index = 0;
    uint64_t counters = 0;               // programmable counters that may count it, one bit each
    uint64_t config[kConfigWords] = {};  // the file's fields placed by the unit's format
    uint8_t msr_term = kTermCount;       // the Term that an off-core value feeds
    uint8_t reserved[3] = {};
    uint32_t topic = 0;  // pool offset: the name of the event's file without ".json", e.g. "cache"
};

// A text attribute of an event, named like the JSON field it came from.
struct Tag {
    uint16_t key;       // index into Catalogue::keys
    uint16_t reserved;  // 0
    uint32_t value;     // pool offset
};

struct Unit {
    std::string name;  // the JSON Unit, e.g. "CHA"; a core type's own ("cpu_atom"), "" for cpu and cpu_core
    uint8_t role;
    const UnitFormat* format;
    std::string pmu;  // Linux's name, e.g. "uncore_cha"; set by finish() for the core roles
};

// A core type that no role was left for, with the events left out for it.
struct LeftOut {
    std::string unit;
    size_t events;
};

// A read-only run of records: of the catalogue's own vectors, or of a
// mapped image.
template <typename T>
struct Span {
    const T* data = nullptr;
    size_t count = 0;

    Span() = default;
    Span(const T* d, size_t n) : data(d), count(n) {}
    Span(const std::vector<T>& v) : data(v.data()), count(v.size()) {}  // NOLINT: a view of the vector
    const T& operator[](size_t i) const { return data[i]; }
    const T* begin() const { return data; }
    const T* end() const { return data + count; }
    size_t size() const { return count; }
    bool empty() const { return count == 0; }
};

struct Counts {
    uint32_t general = 0;  // programmable counters per unit
    uint32_t fixed = 0;    // fixed-function counters
    uint32_t units = 0;    // instances (kinds) of the unit
};

// What a catalogue that answers from an image throws when a record of the
// image, checked as it is first served, does not hold: the image is
// damaged although its checksums hold. Whoever serves the catalogue has it
// give way to the folder's files and asks them instead (FolderCatalogue,
// image.h), so that no answer comes from the record.
struct DamagedRecord {};

class Catalogue {
public:
    Catalogue();

    // The formats that the files' units are read with; the generic
    // generation until a source sets it.
    void set_generation(const Generation& g) { generation_ = &g; }
    const Generation& generation() const { return *generation_; }

    // Building; a source calls these, then finish().
    void reserve_text(size_t bytes) {
        pool_.reserve(bytes);
        view_.pool = pool_;
    }
    uint32_t add_text(std::string_view text);
    // The index of a key, added if new; empty when kMaxKeys are held.
    std::optional<uint16_t> key(std::string_view name);
    std::optional<uint8_t> unit(std::string_view name, Role role);  // empty: no room for another unit
    // The role of a core type ("" for the files' cpu and cpu_core), given
    // it on first sight; empty, and its event counted as left out, when
    // every core role is taken.
    std::optional<Role> core_role(std::string_view type);
    const std::vector<LeftOut>& left_out() const { return left_out_; }
    // The uncore unit already known under another spelling of the same
    // Linux PMU, or null.
    const Unit* other_spelling(std::string_view name) const;
    // A tag of the event being built: a key(), and a text added before.
    void add_tag_at(uint16_t key_index, uint32_t text_offset) {
        pending_tags_.push_back(Tag{key_index, 0, text_offset});
    }
    // The tags of the event being built so far, and a new value of one.
    size_t pending_tag_count() const { return pending_tags_.size(); }
    void set_pending_tag(size_t index, uint32_t text_offset) { pending_tags_[index].value = text_offset; }
    void begin_event();
    Event& building() { return pending_; }
    // The event of that name (in any case) that `unit` already holds.
    const Event* find_in_unit(Role role, uint8_t unit, std::string_view name) const;
    void commit_event();
    void set_counts(Role role, const Counts& counts) { counts_[role] = counts; }
    // How the source read an entry otherwise than it is written, one line
    // each; nothing is left out for them.
    void add_note(const std::string& line) { notes_ += line; }
    const std::string& notes() const { return notes_; }
    void finish();

    // Queries. Names are found in any case; "pmu/NAME" (or perf's
    // "pmu/NAME/") finds the event of that Linux PMU, a bare name the first
    // in file order of the units that have it.
    const Event* find(Role role, std::string_view name) const;
    const char* text(uint32_t offset) const { return view_.pool.data + offset; }
    const char* name(const Event& e) const { return text(e.name); }
    const char* listed_name(const Event& e) const { return text(e.listed); }
    const char* tag(const Event& e, std::string_view key_name) const;  // null when absent
    // A role's events in catalogue order; of an image, each index is
    // checked on the role's first list.
    Span<uint32_t> members(Role role) const {
        if (checked_ != nullptr && !members_checked_[role].load(std::memory_order_acquire)) {
            check_members(role);
        }
        return view_.members[role];
    }
    size_t member_count(Role role) const { return view_.members[role].size(); }  // reads no member
    // An event by index (below size()); of an image, its record is checked
    // when it is first served.
    const Event& event(uint32_t index) const {
        served(index);
        return view_.events[index];
    }
    size_t size() const { return view_.events.size(); }
    const Unit& unit_of(const Event& e) const { return units_[e.unit]; }
    const Counts& counts(Role role) const { return counts_[role]; }
    // Whether the files split the core's events by core type.
    bool hybrid() const;
    // The unit of a core role, null where the files have none.
    const Unit* core_unit(Role role) const;
    // The role of the core type that Linux names `pmu` ("cpu_atom"), the
    // first where none is.
    Role core_role_of(std::string_view pmu) const;
    size_t memory_bytes() const;

    // What queries read: the built vectors once finish() has run, or a
    // catalogue image's sections, whose records are checked only as they
    // are served.
    struct View {
        Span<char> pool;
        Span<Event> events;
        Span<Tag> tags;
        Span<uint32_t> members[kRoleCount];
        Span<uint64_t> slots[kRoleCount];
    };
    const View& view() const { return view_; }
    bool mapped() const { return backing_ != nullptr; }  // answers from an image
    const std::vector<std::string>& keys() const { return keys_; }
    const std::vector<Unit>& units() const { return units_; }

    // A catalogue that answers from `view`, whose memory `backing` keeps;
    // `keys` and `units` (name, role) come with it, and the formats and
    // PMU names of the units are found again, as finish() finds them. The
    // view's bounds and sizes are the caller's to check; each record is
    // checked as it is first served, and one that does not hold throws
    // DamagedRecord.
    static std::unique_ptr<Catalogue> frozen(const Generation& g, const View& view, std::shared_ptr<const void> backing,
                                             std::vector<std::string> keys,
                                             const std::vector<std::pair<std::string, Role>>& units,
                                             const Counts (&counts)[kRoleCount]);

private:
    // Throws DamagedRecord unless event `index` holds: its texts and tags
    // inside the image, its unit and role agreeing, an event that the
    // reader would have kept. Each record is checked once.
    void served(uint32_t index) const {
        if (checked_ != nullptr && (checked_[index / 64].load(std::memory_order_relaxed) >> (index % 64) & 1) == 0) {
            check_record(index);
        }
    }
    void check_record(uint32_t index) const;
    void check_members(Role role) const;
    void sync();
    void index(Role role);
    void place(Role role, uint32_t event_index);
    template <typename Match>
    const Event* probe(Role role, std::string_view name, Match match) const;

    std::vector<char> pool_;
    std::vector<Event> events_;
    std::vector<Tag> tags_;
    std::vector<std::string> keys_;
    std::unordered_map<std::string, uint16_t> key_index_;  // of keys_, while building
    std::vector<Unit> units_;
    std::vector<uint32_t> members_[kRoleCount];  // event indices in catalogue order
    // Open addressing: the name's hash in the high half, event index + 1 in
    // the low half, 0 empty; probes compare hashes before names.
    std::vector<uint64_t> slots_[kRoleCount];
    Counts counts_[kRoleCount];
    View view_;
    std::shared_ptr<const void> backing_;
    size_t backing_bytes_ = 0;
    // Of an image: one bit per event whose record has been checked, and
    // whether each role's member list has been; null for a built catalogue.
    // A thread that misses another's bit checks the record again.
    std::unique_ptr<std::atomic<uint64_t>[]> checked_;
    mutable std::atomic<bool> members_checked_[kRoleCount] = {};
    const Generation* generation_;
    Event pending_;
    std::vector<Tag> pending_tags_;
    std::string notes_;
    std::vector<LeftOut> left_out_;
};

// The hash of a name folded to lower case.
uint32_t name_hash(std::string_view name);

// The files of an event folder that load_json reads: the event files in
// name order, and counter.json if the folder has it. False, with the
// message in `error`, when the folder cannot be read.
struct EventFiles {
    std::vector<std::string> events;
    std::string counter;  // empty when there is none
    // Entries named like these that are not regular files (FIFOs, devices,
    // folders, dangling links), in name order: not read, but reported.
    std::vector<std::string> not_regular;
};
bool list_event_files(const std::string& folder, EventFiles& files, std::string& error);
// Whether list_event_files takes a file of this name: a ".json" file that
// is neither a metric file ("...metrics.json") nor metricgroups.json. The
// event read reports what is wrong with such a file; other reads of it
// leave that to it, so that each problem is reported once.
bool read_by_event_load(std::string_view name);

// Loads a catalogue; problems in the files go to `errors`, one line each,
// and the entries concerned are left out. Null when the source has nothing
// for the processor.
std::unique_ptr<Catalogue> load_json(const std::string& folder, std::string& errors);
// The same with the register formats of a processor's generation, for a
// folder served to a processor whatever the folder's name.
std::unique_ptr<Catalogue> load_json(const std::string& folder, const Generation& generation, std::string& errors);
// One event file alone, with the register formats that its folder's name
// gives.
std::unique_ptr<Catalogue> load_json_file(const std::string& path, std::string& errors);

// The steps of load_json: one file's text into a catalogue being built
// (`path` names it in the error lines), and the counter counts once all
// files are in. finish() follows. A text is parsed whole when it is small,
// as files are, or always entry by entry, as big files are; both give the
// same catalogue and messages.
enum class TextReading { kWholeWhenSmall, kEntryByEntry };
void read_json_text(Catalogue& catalogue, const std::string& path, const std::string& text, std::string& errors,
                    TextReading reading = TextReading::kWholeWhenSmall);
void count_counters(Catalogue& catalogue);
// The general counters of a unit whose files name none (AMD's; "" for the
// core), as Linux programs them; 0 for other units.
uint32_t unnamed_counters(std::string_view unit);
// What a key of the event files is: a field of the counter's configuration,
// a description (texts, scheduling, routing), or a key the reader does not
// know, which it keeps as a tag.
enum class KeyKind : uint8_t { kCounter, kDescriptive, kUnknown };
KeyKind key_kind(std::string_view key);

// Why a catalogue entry cannot be served, or null when it can. The reader
// runs it before it keeps an event.
const char* check_event(const Event& e);

// Whether a text takes at most kHelpCapacity UTF-16 units, as an event's
// help must.
bool fits_help(const char* text);

// Reads a number as the event files write it ("0x1A", "12"; in a list such
// as "0xB7,0xBB" the first). False when it is not one, exceeds 64 bits or
// exceeds `max`.
bool parse_number(std::string_view text, uint64_t max, uint64_t& out);

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_CATALOGUE_H
