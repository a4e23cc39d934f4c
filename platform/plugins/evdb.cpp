// The event-database plug-in. One source builds the libraries of every
// role: libevdb_core.so, libevdb_atom.so, libevdb_core2.so, ... for the
// core types, libevdb_uncore.so for the uncore; ORZU_EVDB_ROLE names the
// device role that each serves. Lists, existence, tags, help and counter
// counts answer for the module's own role only. The sample-after value,
// the modifier list and the register set-up, which the library asks of the
// first device alone, also find the platform's other events (own role
// first, then the core types in role order, then the uncore). What each entry point answers (the
// sets, the counter counts, the statuses) is documented once, in
// include/orzu_evdb.h.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/evdb_catalogue.h"
#include "model/catalogue.h"
#include "model/encode.h"
#include "model/schedule.h"
#include "orzu_evdb.h"
#include "orzu_plugin.h"
#include "per_thread.h"
#include "plugins/raw_terms.h"
#include "plugins/set_up_records.h"

namespace orzu::evdb {
namespace {

constexpr Role kRole = static_cast<Role>(ORZU_EVDB_ROLE);

// This plug-in's process-wide state: the counter cap that the library set
// last, in any thread.
struct PluginState {
    std::atomic<unsigned long long> gp_counters{0};
};

PluginState& plugin_state() {
    static PluginState s;
    return s;
}

// The event name without the modifiers that a caller's text may carry.
std::string_view bare_name(const char* text) {
    return std::string_view(text, std::strcspn(text, ORZU_SPECIFICATION_DELIMITERS));
}

const Event* find_any(const Catalogue& c, std::string_view name) {
    if (const Event* e = c.find(kRole, name)) {
        return e;
    }
    for (int r = 0; r < kRoleCount; ++r) {
        if (r != kRole) {
            if (const Event* e = c.find(static_cast<Role>(r), name)) {
                return e;
            }
        }
    }
    return nullptr;
}

// Whether a record as the parser fills it gives no modifier: its rebuilt
// specification is the name alone and every field from the event select on
// is zero.
bool asks_nothing(const DRV_EVENT& record) {
    static const DRV_EVENT kNothing{};
    constexpr size_t kFrom = offsetof(DRV_EVENT, event_select);
    return record.spec_string != nullptr &&
           std::strpbrk(record.spec_string, ORZU_SPECIFICATION_DELIMITERS) == nullptr &&
           std::memcmp(reinterpret_cast<const char*>(&record) + kFrom, reinterpret_cast<const char*>(&kNothing) + kFrom,
                       sizeof record - kFrom) == 0;
}

// `text` into a zero-filled field, cut to leave its NUL.
template <size_t N>
void copy_text(std::string_view text, char (&field)[N]) {
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The named sets, in the order of their announcements below.
constexpr const char* kSetTags[] = {"ALL", "DEFAULT", "CALIBRATION"};

// A tag's index in kSetTags; -1 for a tag that names no set.
int set_index(const char* tag) {
    for (size_t i = 0; i < std::size(kSetTags); ++i) {
        if (std::strcmp(tag, kSetTags[i]) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

Span<uint32_t> set_at(const Loaded& l, const Catalogue& c, int index) {
    if (index == 0) {
        return c.members(kRole);
    }
    return l.set(c, kRole, index == 1 ? kSetDefault : kSetCalibration);
}

// What this thread's last count announced of each set: the fill that
// follows it writes no more records than that, into the buffer sized from
// it, whatever catalogue it finds.
struct Announced {
    unsigned int count = 0;
    bool made = false;
};

// The counter cap of this thread's last set-up; a thread that made none
// takes the process's last.
struct Cap {
    unsigned long long value = 0;
    bool made = false;
};

// What each thread reads back is its own: its last set-up, which the
// inspection entry points answer for, and the buffers of the one before,
// kept for its next set-up to fill again, so that a set-up allocates
// nothing once they are large enough and takes no lock.
struct ThreadState {
    Announced announced[std::size(kSetTags)];
    Cap cap;
    SetUp last;
    SetUp spare;
};

ThreadState& thread_state() {
    static orzu::PerThread<ThreadState>* states = new orzu::PerThread<ThreadState>;
    return states->get();
}

// The calling thread's last set-up; null when the thread's state cannot be
// made (no memory), which leaves it nothing to inspect.
SetUp* last_set_up() noexcept {
    try {
        return &thread_state().last;
    } catch (...) {
        return nullptr;
    }
}

// The common start of the entry points about one event: the catalogue that
// `arg` names, and the event of that name that `find` finds in it.
template <typename Find, typename Body>
int about_event(const char* entry, const ORZU_WCHAR* arg, const char* event_name, Find find, Body&& body) {
    return guarded(entry, [&] {
        return serving(loaded_for(arg), [&](const Catalogue* c) {
            if (c == nullptr) {
                return EVDB_STATUS_NO_CATALOGUE;
            }
            const Event* e = find(*c, bare_name(event_name));
            if (e == nullptr) {
                return EVDB_STATUS_NO_SUCH_EVENT;
            }
            return body(*c, *e);
        });
    });
}

// The device's own events, or every event of the platform.
const Event* find_own(const Catalogue& c, std::string_view name) { return c.find(kRole, name); }

}  // namespace
}  // namespace orzu::evdb

using namespace orzu::evdb;

EVDB_EXPORT void DLL_Set_GP_Counters_ORZU(unsigned long long gp_counters) {
    plugin_state().gp_counters.store(gp_counters, std::memory_order_relaxed);
    guarded("DLL_Set_GP_Counters_ORZU", [&] {
        thread_state().cap = {gp_counters, true};
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Event_Exists(const ORZU_WCHAR* arg, const char* event_name) {
    if (event_name == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Event_Exists", arg, event_name, find_own,
                       [](const Catalogue&, const Event&) { return STATUS_OK; });
}

EVDB_EXPORT int DLL_Get_Str_Tag_Value(const ORZU_WCHAR* arg, const char* event_name, const char* tag_name,
                                      char** value) {
    if (event_name == nullptr || tag_name == nullptr || value == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Str_Tag_Value", arg, event_name, find_own, [&](const Catalogue& c, const Event& e) {
        const char* text = c.tag(e, tag_name);
        if (text == nullptr) {
            return EVDB_STATUS_NO_SUCH_TAG;
        }
        *value = const_cast<char*>(text);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Help_Info(const ORZU_WCHAR* arg, const char* event_name, char** help_text,
                                  unsigned int* help_value) {
    if (event_name == nullptr || help_text == nullptr || help_value == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Help_Info", arg, event_name, find_own, [&](const Catalogue& c, const Event& e) {
        *help_text = const_cast<char*>(c.text(e.help));
        *help_value = e.code | static_cast<uint32_t>(e.umask) << 8;  // the low 24 bits of the unit mask
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Sample_After_Value(const ORZU_WCHAR* arg, const char* event_name, unsigned int* sav) {
    if (event_name == nullptr || sav == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Sample_After_Value", arg, event_name, find_any, [&](const Catalogue&, const Event& e) {
        *sav = e.sample_after;
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Event_Modifier_List(const ORZU_WCHAR* arg, const char* event_name, unsigned int* count,
                                            void* buffer) {
    if (event_name == nullptr || count == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Event_Modifier_List", arg, event_name, find_any,
                       [&](const Catalogue& c, const Event& e) {
                           unsigned int needed = 0;
                           for (size_t i = 0; i < kModifierRowCount; ++i) {
                               needed += offers(c, e, kModifierRows[i]) ? 1 : 0;
                           }
                           if (buffer == nullptr) {
                               *count = needed;
                               return STATUS_OK;
                           }
                           if (*count < needed) {
                               *count = needed;
                               return STATUS_BUFFER_TOO_SMALL;
                           }
                           auto* out = static_cast<ORZU_MODIFIER*>(buffer);
                           for (size_t i = 0; i < kModifierRowCount; ++i) {
                               const ModifierRow& row = kModifierRows[i];
                               if (offers(c, e, row)) {
                                   const orzu::Keyword& k = orzu::keyword(row.keyword);
                                   std::memset(out, 0, sizeof *out);
                                   std::memcpy(out->name, k.text.data(), k.text.size());
                                   out->rule = orzu::list_kind(k.rule);
                                   ++out;
                               }
                           }
                           return STATUS_OK;
                       });
}

EVDB_EXPORT int DLL_Get_Num_Events_With_Option(const ORZU_WCHAR* arg, const char* tag_name, unsigned int* count) {
    if (tag_name == nullptr || count == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return guarded("DLL_Get_Num_Events_With_Option", [&] {
        const int index = set_index(tag_name);
        const Loaded& l = loaded_for(arg);
        return serving(l, [&](const Catalogue* c) {
            if (c == nullptr) {
                *count = 0;  // a device with nothing to serve lists nothing
            } else if (index < 0) {
                return EVDB_STATUS_NO_SUCH_TAG;
            } else {
                *count = static_cast<unsigned int>(set_at(l, *c, index).size());
            }
            if (index >= 0) {
                thread_state().announced[index] = {*count, true};
            }
            return STATUS_OK;
        });
    });
}

EVDB_EXPORT int DLL_Get_Events_With_Option(const ORZU_WCHAR* arg, const char* tag_name, unsigned int* position,
                                           PLUGIN_EVENT_ENTRY* events) {
    if (tag_name == nullptr || position == nullptr || events == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return guarded("DLL_Get_Events_With_Option", [&] {
        const Loaded& l = loaded_for(arg);
        const unsigned int first = *position;
        return serving(l, [&](const Catalogue* c) {
            *position = first;
            if (c == nullptr) {
                return STATUS_OK;
            }
            const int index = set_index(tag_name);
            if (index < 0) {
                return EVDB_STATUS_NO_SUCH_TAG;
            }
            const Span<uint32_t> set = set_at(l, *c, index);
            size_t n = set.size();
            const Announced& announced = thread_state().announced[index];
            if (announced.made) {
                n = std::min<size_t>(n, announced.count);
            }
            for (size_t i = 0; i < n; ++i) {
                const Event& e = c->event(set[i]);
                PLUGIN_EVENT_ENTRY& out = events[(*position)++];
                // The reader keeps only names that an entry carries whole.
                std::strncpy(out.name, c->listed_name(e), sizeof out.name - 1);
                out.name[sizeof out.name - 1] = '\0';
                out.value = e.sample_after;
            }
            return STATUS_OK;
        });
    });
}

EVDB_EXPORT void DLL_Get_Num_Counters(unsigned int* first, unsigned int* second, unsigned int* third) {
    Counts counts;
    unsigned long long cap = plugin_state().gp_counters.load(std::memory_order_relaxed);
    guarded("DLL_Get_Num_Counters", [&] {
        if (const Catalogue* c = picked_loaded().catalogue()) {
            counts = c->counts(kRole);
        }
        const Cap& mine = thread_state().cap;
        cap = mine.made ? mine.value : cap;
        return STATUS_OK;
    });
    if (kRole != kRoleUncore && cap != 0 && cap < counts.general) {
        counts.general = static_cast<uint32_t>(cap);
    }
    if (first != nullptr) {
        *first = counts.general;
    }
    if (second != nullptr) {
        *second = counts.fixed;
    }
    if (third != nullptr) {
        *third = counts.units;
    }
}

EVDB_EXPORT int DLL_Set_Up_Registers_ORZU(int mode, const ORZU_WCHAR* arg, DRV_EVENT* events, unsigned int count,
                                          int* setup_out) {
    (void)mode;
    if (events == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return guarded("DLL_Set_Up_Registers_ORZU", [&] {
        const Loaded& l = loaded_for(arg);
        ThreadState& mine = thread_state();
        SetUp& next = mine.spare;
        // Buffers much larger than this set-up needs are not kept for it.
        const size_t bound = 2 * size_t{count} + 64;
        if (next.raw.capacity() > bound) {
            next = {};
        }
        next.raw.resize(count);
        next.events.assign(count, nullptr);
        // Every record's event is found before any record is settled, so
        // that a damaged record of an image found on the way, which has
        // the image give way to its files, leaves no record half set up.
        const Catalogue* c = serving(l, [&](const Catalogue* in) {
            for (unsigned int i = 0; i < count; ++i) {
                const char* name = events[i].event_name;
                next.events[i] = in != nullptr && name != nullptr ? find_any(*in, name) : nullptr;
            }
            return in;
        });
        next.catalogue = c;
        KeptRecords& kept = next.kept;
        kept.clear();
        kept.records.reserve(count);
        kept.offsets.reserve(count);
        kept.text.reserve(size_t{count} * 64);
        int encoded = 0;
        std::string messages;
        for (unsigned int i = 0; i < count; ++i) {
            DRV_EVENT& record = events[i];
            ORZU_RAW_CONFIG& out = next.raw[i];
            std::memset(&out, 0, sizeof out);
            const Event* e = next.events[i];
            if (c == nullptr) {
                out.run_info = EVDB_RUN_NO_CATALOGUE;
            } else if (e == nullptr) {
                out.run_info = EVDB_RUN_UNKNOWN_EVENT;
            } else {
                settle_precise(*c, *e, record, messages);
                encode(*c, *e, record, out);
            }
            record.run_info = out.run_info;
            encoded += out.run_info == EVDB_RUN_ENCODED;
            kept.keep(record);
        }
        if (setup_out != nullptr) {
            *setup_out = encoded;
        }
        if (!messages.empty()) {
            std::fputs(messages.c_str(), stderr);
        }
        // The last set-up's buffers become the spares.
        std::swap(mine.last, mine.spare);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Schedule_Events_ORZU(const ORZU_WCHAR* arg, const DRV_EVENT* events, unsigned int count,
                                         const ORZU_SCHEDULE_ENVIRONMENT* environment, ORZU_SCHEDULE** plan) {
    if ((events == nullptr && count != 0) || environment == nullptr || plan == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return guarded("DLL_Schedule_Events_ORZU", [&] {
        // Each event found first, as a set-up finds them.
        std::vector<const Event*> found(count);
        const Catalogue* c = serving(loaded_for(arg), [&](const Catalogue* in) {
            for (unsigned int i = 0; i < count && in != nullptr; ++i) {
                found[i] = events[i].event_name != nullptr ? find_any(*in, events[i].event_name) : nullptr;
            }
            return in;
        });
        if (c == nullptr) {
            return EVDB_STATUS_NO_CATALOGUE;
        }
        ScheduleEnvironment env;
        env.gp_counters = environment->gp_counters;
        env.smt = (environment->flags & ORZU_SCHEDULE_SMT_OFF) == 0;
        env.nmi_watchdog = (environment->flags & ORZU_SCHEDULE_NMI_WATCHDOG) != 0;
        // One block for the caller, held here until it is handed out.
        std::unique_ptr<ORZU_SCHEDULE, decltype(&std::free)> block(
            static_cast<ORZU_SCHEDULE*>(
                std::calloc(1, sizeof(ORZU_SCHEDULE) + size_t{count} * sizeof(ORZU_SCHEDULED_EVENT))),
            &std::free);
        if (block == nullptr) {
            throw std::bad_alloc();
        }
        block->events = reinterpret_cast<ORZU_SCHEDULED_EVENT*>(block.get() + 1);
        std::vector<Demand> demands(count);
        // Each event as its set-up would program it: precise sampling
        // settled, its off-core value encoded with the record's modifiers.
        std::string ignored;
        for (unsigned int i = 0; i < count; ++i) {
            const DRV_EVENT& given = events[i];
            ScheduledEvent scheduled;
            scheduled.event = found[i];
            if (const Event* e = scheduled.event) {
                copy_text(c->unit_of(*e).pmu, block->events[i].pmu);
                ConfigWords words = {e->config[0], e->config[1], e->config[2]};
                // A record that gives no modifier encodes as its file says;
                // only perf's encodings, of fixed counters' events, can
                // refuse it.
                if (!asks_nothing(given) || e->fixed != 0) {
                    DRV_EVENT record = given;
                    record.spec_string = nullptr;  // the caller's text stays as it is
                    settle_precise(*c, *e, record, ignored);
                    record.spec_string = given.spec_string;
                    ORZU_RAW_CONFIG raw;
                    scheduled.refusal =
                        encode(*c, *e, record, raw) == EVDB_RUN_ENCODED ? Refusal::kNone : Refusal::kNotSetUp;
                    scheduled.pdir = record.pdir != 0;
                    words[0] = raw.config;
                    words[1] = raw.config1;
                    words[2] = raw.config2;
                }
                if (e->msr_term != kTermCount) {
                    scheduled.shared_value = c->unit_of(*e).format->extract(static_cast<Term>(e->msr_term), words);
                }
            }
            demands[i] = demand_of(*c, scheduled, env);
        }
        const SchedulePlan p = schedule(demands);
        block->count = count;
        block->groups = p.groups;
        block->fits = p.fits ? 1 : 0;
        for (unsigned int i = 0; i < count; ++i) {
            ORZU_SCHEDULED_EVENT& out = block->events[i];
            const Demand& d = demands[i];
            out.general = d.general;
            out.fixed = d.fixed;
            out.msr_value = d.value;
            for (int r = 0, n = 0; r < kMsrRegisters && n < 2; ++r) {
                if ((d.registers >> r & 1) != 0) {
                    out.msrs[n++] = msr_of_register(r);
                }
            }
            out.group = p.group[i] == kNoGroup ? ORZU_SCHEDULE_NO_GROUP : p.group[i];
            if (p.group[i] != kNoGroup) {
                out.counter = p.counter[i].index + (p.counter[i].fixed ? ORZU_SCHEDULE_FIXED : 0);
                out.msr = p.msr[i] >= 0 ? msr_of_register(p.msr[i]) : 0;
            }
            copy_text(refusal_text(p.refusal[i]), out.reason);
        }
        *plan = block.release();
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Raw_Config(unsigned int index, ORZU_RAW_CONFIG* out) {
    SetUp* s = last_set_up();
    if (out == nullptr || s == nullptr || index >= s->raw.size()) {
        return STATUS_INVALID_ARGUMENT;
    }
    *out = s->raw[index];
    return STATUS_OK;
}

EVDB_EXPORT int DLL_Get_Raw_Terms(unsigned int index, ORZU_RAW_TERM* terms, unsigned int* count) {
    return guarded("DLL_Get_Raw_Terms", [&] {
        const SetUp& s = thread_state().last;
        if (count == nullptr || index >= s.raw.size() || s.events[index] == nullptr ||
            s.raw[index].run_info != EVDB_RUN_ENCODED) {
            return STATUS_INVALID_ARGUMENT;
        }
        const std::vector<ORZU_RAW_TERM> all =
            raw_terms(*s.catalogue, *s.events[index], s.raw[index], s.kept.records[index].sample_after);
        if (terms == nullptr) {
            *count = static_cast<unsigned int>(all.size());
            return STATUS_OK;
        }
        const size_t n = std::min<size_t>(*count, all.size());
        std::copy(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), terms);
        *count = static_cast<unsigned int>(n);
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Last_Record(unsigned int index, DRV_EVENT* out) {
    SetUp* s = last_set_up();
    if (out == nullptr || s == nullptr || index >= s->kept.records.size()) {
        return STATUS_INVALID_ARGUMENT;
    }
    *out = s->kept.records[index];
    for (size_t i = 0; i < std::size(kRecordStrings); ++i) {
        const size_t at = s->kept.offsets[index][i];
        out->*kRecordStrings[i] = at == kNoString ? nullptr : s->kept.text.data() + at;
    }
    return STATUS_OK;
}

EVDB_EXPORT int DLL_Get_Description(const ORZU_WCHAR* arg, const char* event_name, char** text) {
    if (event_name == nullptr || text == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Description", arg, event_name, find_any, [&](const Catalogue& c, const Event& e) {
        const uint32_t offset = e.description != 0 ? e.description : e.brief;
        if (offset == 0) {
            return EVDB_STATUS_NO_SUCH_TAG;
        }
        // Catalogues, and so their texts, are kept for the life of the process.
        *text = const_cast<char*>(c.text(offset));
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Event_Facts(const ORZU_WCHAR* arg, const char* event_name, ORZU_EVENT_FACTS* out) {
    if (event_name == nullptr || out == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Event_Facts", arg, event_name, find_any, [&](const Catalogue& c, const Event& e) {
        std::memset(out, 0, sizeof *out);
        std::strncpy(out->topic, c.text(e.topic), sizeof out->topic - 1);
        std::strncpy(out->pmu, c.unit_of(e).pmu.c_str(), sizeof out->pmu - 1);
        out->umask = e.umask;
        out->code = e.code;
        out->deprecated = (e.flags & kDeprecated) != 0 ? 1 : 0;
        return STATUS_OK;
    });
}

EVDB_EXPORT int DLL_Get_Modifier_Terms(const ORZU_WCHAR* arg, const char* event_name, ORZU_MODIFIER_TERM* terms,
                                       unsigned int* count) {
    if (event_name == nullptr || count == nullptr) {
        return STATUS_INVALID_ARGUMENT;
    }
    return about_event("DLL_Get_Modifier_Terms", arg, event_name, find_any, [&](const Catalogue& c, const Event& e) {
        const UnitFormat& format = *c.unit_of(e).format;
        unsigned int written = 0;
        for (size_t i = 0; i < kModifierRowCount; ++i) {
            const ModifierRow& row = kModifierRows[i];
            if (!offers(c, e, row)) {
                continue;
            }
            if (terms != nullptr) {
                if (written == *count) {
                    break;
                }
                const orzu::KeywordRow& k = orzu::kKeywordRows[static_cast<size_t>(row.keyword)];
                ORZU_MODIFIER_TERM& t = terms[written];
                std::memset(&t, 0, sizeof t);
                std::memcpy(t.modifier, k.keyword.text.data(), k.keyword.text.size());
                std::strncpy(t.meaning, k.meaning, sizeof t.meaning - 1);
                t.rule = orzu::list_kind(k.keyword.rule);
                const Term term = term_of(e, row);
                if (term != kTermCount) {
                    std::strncpy(t.term, format.field(term).name, sizeof t.term - 1);
                    t.width = format.field(term).width;
                }
            }
            ++written;
        }
        *count = written;
        return STATUS_OK;
    });
}
