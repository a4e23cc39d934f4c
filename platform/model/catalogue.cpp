/*
 * Keeps a processor's events, tags and texts in flat arrays and finds events by name through one
 * hash table per role. A build fills building() and calls commit_event() for each event, then
 * finish() once. Queries read through view_, which points either at the catalogue's own vectors,
 * renewed by sync() after they may have moved, or at an image handed to frozen(). Records of an
 * image are checked when first served, and a damaged one throws DamagedRecord. Texts travel as
 * offsets into one pool, where 0 is the empty text.
 */
#include "model/catalogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ascii.h"
#include "model/encode.h"

namespace orzu::evdb {

namespace {

// ASCII upper-case letters of eight bytes at once to lower case.
uint64_t fold_word(uint64_t w) {
    // With the high bits masked off, no sum below carries into the next byte: the largest is 0x7F
    // + 0x3F = 0xBE.
    const uint64_t low7 = w & 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t above_z = low7 + 0x2525252525252525u;  // high bit set from 'Z' + 1 on
    const uint64_t from_a = low7 + 0x3F3F3F3F3F3F3F3Fu;   // high bit set from 'A' on
    // 'A' (0x41) sets the high bit in from_a alone, '[' (0x5B) in both sums, so the XOR leaves
    // just the letters; ~w drops bytes of 0x80 and more, whose low bits may look like letters.
    const uint64_t upper = ~w & (from_a ^ above_z) & 0x8080808080808080u;
    // 0x80 shifted right by two is 0x20, the bit that turns 'A' (0x41) into 'a' (0x61).
    return w | upper >> 2;
}

// same_folded_text for a candidate at `offset` in `pool`, eight bytes a step
// where the pool holds the name's length and its terminator past the
// offset (names hold no NUL, so a shorter candidate differs at its own).
bool same_folded_at(const Span<char>& pool, uint32_t offset, std::string_view name) {
    if (offset >= pool.size() || pool.size() - offset <= name.size()) {
        return same_folded_text(pool.data + offset, name);
    }
    const char* candidate = pool.data + offset;
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, candidate + i, 8);
        std::memcpy(&b, name.data() + i, 8);
        if (fold_word(a) != fold_word(b)) {
            return false;
        }
    }
    // Both words start as zero, so the bytes beyond a tail of fewer than eight compare equal.
    uint64_t a = 0;
    uint64_t b = 0;
    std::memcpy(&a, candidate + i, name.size() - i);
    std::memcpy(&b, name.data() + i, name.size() - i);
    // The terminator must follow at once, or a name would match a longer candidate that begins
    // with it.
    return fold_word(a) == fold_word(b) && candidate[name.size()] == '\0';
}

}  // namespace

// Eight bytes a step: names are short, but a byte-serial hash costs a
// multiplication per character.
uint32_t name_hash(std::string_view name) {
    // An image stores these hashes in its slots and probe() compares them first, so a change to
    // this function makes names in existing images unfindable. The length goes into the seed
    // because the tail is padded with zeros.
    uint64_t h = 0x9E3779B97F4A7C15u ^ name.size();
    size_t i = 0;
    for (; i + 8 <= name.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, name.data() + i, 8);
        h = (h ^ fold_word(word)) * 0xFF51AFD7ED558CCDu;
        h ^= h >> 32;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, name.data() + i, name.size() - i);
    h = (h ^ fold_word(tail)) * 0xC4CEB9FE1A85EC53u;
    return static_cast<uint32_t>(h ^ (h >> 29));
}

// The pool starts with a NUL, so that offset 0 reads as the empty string and can stand for "no
// text" in every offset field.
Catalogue::Catalogue() : generation_(&generation_of("")) {
    pool_.push_back('\0');
    sync();
}

// The spans hold plain pointers into the vectors, so this must run after any step that may
// reallocate them and before the next query.
void Catalogue::sync() {
    view_.pool = pool_;
    view_.events = events_;
    view_.tags = tags_;
    for (int r = 0; r < kRoleCount; ++r) {
        view_.members[r] = members_[r];
        view_.slots[r] = slots_[r];
    }
}

// Appends a NUL-terminated copy and renews the pool's span at once, so text() works on the new
// offset before the event is committed. Equal texts are stored again, not shared.
uint32_t Catalogue::add_text(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto offset = static_cast<uint32_t>(pool_.size());
    pool_.insert(pool_.end(), text.begin(), text.end());
    pool_.push_back('\0');
    view_.pool = pool_;
    return offset;
}

std::optional<uint16_t> Catalogue::key(std::string_view name) {
    std::string text(name);
    const auto found = key_index_.find(text);
    if (found != key_index_.end()) {
        return found->second;
    }
    // A key already held is still found when the table is full; the last index given out is 65535,
    // the largest that a tag's 16 bits take.
    if (keys_.size() == kMaxKeys) {
        return std::nullopt;
    }
    const auto index = static_cast<uint16_t>(keys_.size());
    keys_.push_back(text);
    key_index_.emplace(std::move(text), index);
    return index;
}

// A unit is identified by name and role together, so one name under two roles makes two units.
std::optional<uint8_t> Catalogue::unit(std::string_view name, Role role) {
    for (size_t i = 0; i < units_.size(); ++i) {
        if (units_[i].name == name && units_[i].role == role) {
            return static_cast<uint8_t>(i);
        }
    }
    if (units_.size() == kMaxUnits) {
        return std::nullopt;
    }
    // A core unit's PMU name depends on whether the files turn out to be hybrid, so it stays empty
    // here until finish() sets it.
    const bool core = role != kRoleUncore;
    const UnitFormat& format = unit_format(*generation_, name, core);
    units_.push_back(Unit{std::string(name), role, &format, core ? std::string{} : pmu_name(name, false, false)});
    return static_cast<uint8_t>(units_.size() - 1);
}

// Reserves nothing: the role counts as taken only once unit() has added a unit with it. Asking for
// two new types before that would give both the same role.
std::optional<Role> Catalogue::core_role(std::string_view type) {
    if (type.empty()) {
        return kRoleCore;
    }
    if (type == "cpu_atom") {
        return kRoleAtom;
    }
    // With four core slots, the first other type gets role 2, the next role 3, and a third is left
    // out.
    int next = kRoleAtom + 1;
    for (const Unit& u : units_) {
        if (u.role < kCoreTypeSlots && u.name == type) {
            return static_cast<Role>(u.role);
        }
        if (u.role > kRoleAtom && u.role < kCoreTypeSlots) {
            next = std::max(next, u.role + 1);
        }
    }
    if (next < kCoreTypeSlots) {
        return static_cast<Role>(next);
    }
    // Each call for a type without a role counts one more event, so a caller should ask once per
    // event.
    const auto found =
        std::find_if(left_out_.begin(), left_out_.end(), [type](const LeftOut& l) { return l.unit == type; });
    if (found != left_out_.end()) {
        ++found->events;
    } else {
        left_out_.push_back(LeftOut{std::string(type), 1});
    }
    return std::nullopt;
}

// Looks only at the sizes of the member lists in the view, so it serves a built catalogue and an
// image alike and triggers no record check.
bool Catalogue::hybrid() const {
    for (int r = kRoleCore + 1; r < kCoreTypeSlots; ++r) {
        if (!view_.members[r].empty()) {
            return true;
        }
    }
    return false;
}

const Unit* Catalogue::core_unit(Role role) const {
    for (const Unit& u : units_) {
        if (u.role == role && role < kCoreTypeSlots) {
            return &u;
        }
    }
    return nullptr;
}

// While building, the core units have no PMU name yet, so this gives useful answers only after
// finish() or frozen().
Role Catalogue::core_role_of(std::string_view pmu) const {
    for (const Unit& u : units_) {
        if (u.role < kCoreTypeSlots && u.pmu == pmu) {
            return static_cast<Role>(u.role);
        }
    }
    return kRoleCore;
}

// Compares the Linux names that two spellings lead to, and skips the unit of exactly this name.
// The pointer lasts until unit() adds another unit, which may move the vector.
const Unit* Catalogue::other_spelling(std::string_view name) const {
    const std::string pmu = pmu_name(name, false, false);
    for (const Unit& u : units_) {
        if (u.role == kRoleUncore && u.name != name && u.pmu == pmu) {
            return &u;
        }
    }
    return nullptr;
}

// commit_event() calls this at its end, so the next event starts from defaults; calling it earlier
// drops the event being built.
void Catalogue::begin_event() {
    pending_ = Event{};
    pending_tags_.clear();
}

namespace {

// The bytes of the longest prefix of a UTF-8 text that takes at most
// `units` UTF-16 units, cut before a whole character.
size_t fitting_bytes(const char* text, size_t units) {
    size_t used = 0;
    size_t i = 0;
    while (text[i] != '\0') {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the character's length; a stray continuation byte (0x80 to 0xBF)
        // counts as a character of one byte.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // Only four-byte characters need a surrogate pair. With 511 units allowed and 510 used,
        // such a character no longer fits and the cut falls before it.
        const size_t needed = length == 4 ? 2 : 1;
        if (used + needed > units) {
            break;
        }
        used += needed;
        // Stops at the NUL as well, so a text that ends inside a character is not read past its
        // end.
        for (size_t k = 0; k < length && text[i] != '\0'; ++k) {
            ++i;
        }
    }
    return i;
}

}  // namespace

// A text of at most kHelpCapacity bytes fits: no character takes more
// UTF-16 units than bytes.
bool fits_help(const char* text) {
    // The search covers 512 bytes and settles short texts without decoding. A longer text may
    // still fit: 600 bytes of two-byte characters take just 300 units.
    return std::memchr(text, '\0', kHelpCapacity + 1) != nullptr || text[fitting_bytes(text, kHelpCapacity)] == '\0';
}

void Catalogue::commit_event() {
    // The long description where it fits the caller's buffer, else the
    // brief one, else the long one cut to fit.
    auto fits = [this](uint32_t offset) { return offset != 0 && fits_help(text(offset)); };
    if (fits(pending_.description)) {
        pending_.help = pending_.description;
    } else if (fits(pending_.brief)) {
        pending_.help = pending_.brief;
    } else {
        const char* t = text(pending_.description != 0 ? pending_.description : pending_.brief);
        pending_.help = add_text(std::string_view(t, fitting_bytes(t, kHelpCapacity)));
    }
    // The pending tags are appended in one run, which is why an event can name them by a start and
    // a count. The count is narrowed to 16 bits here, so the source has to keep to kMaxTags
    // beforehand.
    pending_.first_tag = static_cast<uint32_t>(tags_.size());
    pending_.tag_count = static_cast<uint16_t>(pending_tags_.size());
    tags_.insert(tags_.end(), pending_tags_.begin(), pending_tags_.end());
    if (pending_.listed == 0) {
        pending_.listed = pending_.name;
    }
    // Found once here, so that a set-up does not compare the name with
    // perf's on every encoding.
    if (pending_.role != kRoleUncore && perf_encoding_named(text(pending_.name)) != nullptr) {
        pending_.flags |= kPerfEncoded;
    }
    const auto added = static_cast<uint32_t>(events_.size());
    events_.push_back(pending_);
    members_[pending_.role].push_back(added);
    // Keeps the index usable while the source is still adding, so that it
    // can refuse duplicates; finish() rebuilds it at its final size.
    if (slots_[pending_.role].size() < 2 * members_[pending_.role].size()) {
        index(static_cast<Role>(pending_.role));
    } else {
        place(static_cast<Role>(pending_.role), added);
    }
    // The appends may have moved the vectors, and find_in_unit() must see this event when the next
    // one is checked for a duplicate.
    sync();
    begin_event();
}

// Needs a table whose size is a power of two, for the mask, and which has an empty slot, or the
// loop would not end; index() and commit_event() see to both.
void Catalogue::place(Role role, uint32_t event_index) {
    auto& slots = slots_[role];
    const size_t mask = slots.size() - 1;
    const uint32_t hash = name_hash(text(events_[event_index].name));
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
        if (slots[s] == 0) {
            // The index is stored plus one because 0 marks an empty slot: event 4 with hash
            // 0x12345678 becomes 0x1234567800000005.
            slots[s] = uint64_t{hash} << 32 | (event_index + 1);
            return;
        }
    }
}

// Takes the smallest power of two, from 16 up, that holds twice the members: 8 members give 16
// slots, 9 give 32. Members go in by catalogue order, which keeps the earlier of two equal names
// first on the probe sequence.
void Catalogue::index(Role role) {
    size_t capacity = 16;
    while (capacity < 2 * members_[role].size()) {
        capacity *= 2;
    }
    slots_[role].assign(capacity, 0);
    for (uint32_t member : members_[role]) {
        place(role, member);
    }
}

void Catalogue::finish() {
    // Whether the core is split is known only now that every event is in, and the names set here
    // are needed for the qualified names below.
    const bool split = hybrid();
    for (Unit& u : units_) {
        if (u.role != kRoleUncore) {
            u.pmu = pmu_name(u.name, true, split);
        }
    }
    // The first device finds a name of several core types as the first
    // role's that has it: lists name the later ones' events "PMU/NAME"
    // ("cpu_atom/NAME"), which finds them everywhere.
    for (int r = kRoleCore + 1; r < kCoreTypeSlots; ++r) {
        for (uint32_t member : members_[r]) {
            Event& e = events_[member];
            bool shadowed = false;
            for (int earlier = kRoleCore; earlier < r && !shadowed; ++earlier) {
                shadowed =
                    probe(static_cast<Role>(earlier), text(e.name), [](const Event&) { return true; }) != nullptr;
            }
            // A listed name that the source chose itself is left alone. The reference to the event
            // stays valid through add_text(), which grows the pool and not the events.
            if (e.listed == e.name && shadowed) {
                const std::string qualified = units_[e.unit].pmu + "/" + text(e.name);
                // A qualified name over kMaxListedName bytes is not cut; the event keeps its bare
                // one.
                e.listed = qualified.size() <= kMaxListedName ? add_text(qualified) : e.listed;
            }
        }
    }
    pool_.shrink_to_fit();
    events_.shrink_to_fit();
    tags_.shrink_to_fit();
    sync();  // index() reads the texts through the view
    for (int r = 0; r < kRoleCount; ++r) {
        members_[r].shrink_to_fit();
        index(static_cast<Role>(r));
        slots_[r].shrink_to_fit();
    }
    pending_tags_ = {};
    // index() and the shrinking may have moved the slots after the last sync().
    sync();
}

// The view is taken as it is and backing is held so that its memory outlives the catalogue.
// Building calls must not follow: sync() would turn the view back to the catalogue's own, nearly
// empty vectors.
std::unique_ptr<Catalogue> Catalogue::frozen(const Generation& g, const View& view, std::shared_ptr<const void> backing,
                                             std::vector<std::string> keys,
                                             const std::vector<std::pair<std::string, Role>>& units,
                                             const Counts (&counts)[kRoleCount]) {
    auto c = std::make_unique<Catalogue>();
    c->generation_ = &g;
    c->view_ = view;
    c->backing_ = std::move(backing);
    c->keys_ = std::move(keys);
    for (int r = 0; r < kRoleCount; ++r) {
        c->counts_[r] = counts[r];
        c->backing_bytes_ += view.members[r].size() * sizeof(uint32_t) + view.slots[r].size() * sizeof(uint64_t);
    }
    c->backing_bytes_ += view.pool.size() + view.events.size() * sizeof(Event) + view.tags.size() * sizeof(Tag);
    // Reads the member lists through the view, so the view has to be in place before this line.
    const bool split = c->hybrid();
    for (const auto& [name, role] : units) {
        const bool core = role != kRoleUncore;
        c->units_.push_back(Unit{name, role, &unit_format(g, name, core), pmu_name(name, core, split)});
    }
    // One zeroed bit per event, rounded up to whole words: 100 events take two. That this pointer
    // is set is also what switches on the checks in served() and members().
    c->checked_ = std::make_unique<std::atomic<uint64_t>[]>((view.events.size() + 63) / 64);
    return c;
}

namespace {

[[noreturn]] void refuse_record() { throw DamagedRecord{}; }

}  // namespace

void Catalogue::check_record(uint32_t index) const {
    // Reads the view directly, since event() would come back here for a record not yet checked.
    const Event& e = view_.events[index];
    const uint64_t pool = view_.pool.size();
    // One comparison of the largest offset covers all six texts.
    const uint32_t largest =
        std::max(std::max(std::max(e.name, e.listed), std::max(e.brief, e.description)), std::max(e.help, e.topic));
    // The pool ends with a NUL (checked at load), so every text that starts
    // inside it ends inside it.
    if (largest >= pool || uint64_t{e.first_tag} + e.tag_count > view_.tags.size() || e.unit >= units_.size() ||
        e.role != units_[e.unit].role || e.msr_term > kTermCount || check_event(e) != nullptr ||
        !fits_help(text(e.help))) {
        refuse_record();
    }
    for (uint32_t t = e.first_tag; t < e.first_tag + uint32_t{e.tag_count}; ++t) {
        if (view_.tags[t].key >= keys_.size() || view_.tags[t].value >= pool) {
            refuse_record();
        }
    }
    // Set only after every test has passed, so a damaged record throws again each time it is asked
    // for.
    checked_[index / 64].fetch_or(uint64_t{1} << (index % 64), std::memory_order_relaxed);
}

// Checks just that each index exists and its event has this role; the rest of a record waits until
// event() serves it. The release store pairs with the acquire load in members().
void Catalogue::check_members(Role role) const {
    for (const uint32_t m : view_.members[role]) {
        if (m >= view_.events.size() || view_.events[m].role != role) {
            refuse_record();
        }
    }
    members_checked_[role].store(true, std::memory_order_release);
}

// Walks the slots from the name's hash until an empty one and returns the first event whose name
// and match() both agree. An event that match() turns down does not end the walk, so a later one
// of the same name can still be found.
template <typename Match>
const Event* Catalogue::probe(Role role, std::string_view name, Match match) const {
    const Span<uint64_t>& slots = view_.slots[role];
    if (slots.empty()) {
        return nullptr;
    }
    const size_t mask = slots.size() - 1;
    const uint32_t hash = name_hash(name);
    // A table is made with an empty slot, where every probe ends; one that
    // has none, or a slot of another role's event or of none, is damaged.
    size_t steps = 0;
    for (size_t s = hash & mask; slots[s] != 0; s = (s + 1) & mask) {
        // More steps than slots means a full round without meeting an empty one.
        if (++steps > mask + 1) {
            refuse_record();
        }
        if (static_cast<uint32_t>(slots[s] >> 32) != hash) {
            continue;
        }
        // A used slot whose low half is 0 becomes 0xFFFFFFFF here and fails the bound check.
        const uint32_t index = static_cast<uint32_t>(slots[s]) - 1;
        if (index >= view_.events.size()) {
            refuse_record();
        }
        // event() checks an image's record first, so the name offset used below is known to lie in
        // the pool.
        const Event& e = event(index);
        if (e.role != role) {
            refuse_record();
        }
        if (same_folded_at(view_.pool, e.name, name) && match(e)) {
            return &e;
        }
    }
    return nullptr;
}

// Events of one name lie on one probe sequence in the order they were
// added, so the first found is the first in file order.
const Event* Catalogue::find(Role role, std::string_view name) const {
    // Only the first slash splits: "uncore_cha/NAME/" gives the PMU "uncore_cha" and the name
    // "NAME".
    const size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        return probe(role, name, [](const Event&) { return true; });
    }
    const std::string_view pmu = name.substr(0, slash);
    std::string_view bare = name.substr(slash + 1);
    // The size test keeps a lone "/" from becoming an empty name.
    if (bare.size() > 1 && bare.back() == '/') {
        bare.remove_suffix(1);  // perf's spelling, "pmu/NAME/"
    }
    const Event* qualified = probe(role, bare, [this, pmu](const Event& e) {
        const std::string& own = units_[e.unit].pmu;
        return same_folded(own, pmu);
    });
    // A name of the files may hold a slash itself.
    return qualified != nullptr ? qualified : probe(role, name, [](const Event&) { return true; });
}

// Sees committed events only, not the one in building(), so a source can ask for a duplicate
// before it commits.
const Event* Catalogue::find_in_unit(Role role, uint8_t unit, std::string_view name) const {
    return probe(role, name, [unit](const Event& e) { return e.unit == unit; });
}

// Keys are compared exactly, unlike event names, and the first tag with the key wins. Indices are
// used unchecked, so pass an event that this catalogue served.
const char* Catalogue::tag(const Event& e, std::string_view key_name) const {
    for (uint32_t i = e.first_tag; i < e.first_tag + e.tag_count; ++i) {
        if (keys_[view_.tags[i].key] == key_name) {
            return text(view_.tags[i].value);
        }
    }
    return nullptr;
}

size_t Catalogue::memory_bytes() const {
    // backing_bytes_ is 0 for a built catalogue; for an image it stands for the mapped sections,
    // as the catalogue's own vectors are then almost empty.
    size_t bytes = sizeof(*this) + backing_bytes_ + pool_.capacity() + events_.capacity() * sizeof(Event) +
                   tags_.capacity() * sizeof(Tag);
    for (int r = 0; r < kRoleCount; ++r) {
        bytes += members_[r].capacity() * sizeof(uint32_t) + slots_[r].capacity() * sizeof(uint64_t);
    }
    bytes += notes_.capacity();
    if (checked_ != nullptr) {
        bytes += (view_.events.size() + 63) / 64 * sizeof(uint64_t);
    }
    for (const auto& k : keys_) {
        bytes += sizeof(k) + k.capacity();
    }
    for (const auto& u : units_) {
        bytes += sizeof(u) + u.name.capacity();
    }
    return bytes;
}

const char* check_event(const Event& e) {
    if (e.name == 0) {
        return "no event name";
    }
    // A code of 0 can be a real one, so the flag tells whether the file gave any. A fixed counter
    // needs no code, and uncore events pass without one.
    if (e.role != kRoleUncore && (e.flags & kHasCode) == 0 && e.fixed == 0) {
        return "missing event code";
    }
    return nullptr;
}

bool parse_number(std::string_view text, uint64_t max, uint64_t& out) {
    const size_t comma = text.find(',');
    if (comma != std::string_view::npos) {
        text = text.substr(0, comma);
    }
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    // strtoull would accept a sign and turn "-1" into the largest 64-bit value, so signs are
    // refused first. The limit of 24 characters keeps the copy and its NUL inside the buffer.
    if (text.empty() || text.size() > 24 || text.front() == '-' || text.front() == '+') {
        return false;
    }
    char buffer[32];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an old ERANGE would fail a good
    // number.
    errno = 0;
    // Base 0 goes by the prefix: "0x1A" is 26, "12" is 12, and a leading zero means octal, so
    // "010" is 8.
    const unsigned long long value = std::strtoull(buffer, &end, 0);
    // Text left over, as in "12ab", is refused. ERANGE needs its own test because an overflow
    // returns the largest value, which a `max` of all ones would let through. `out` is untouched
    // on failure.
    if (end != buffer + text.size() || errno == ERANGE || value > max) {
        return false;
    }
    out = value;
    return true;
}

}  // namespace orzu::evdb
