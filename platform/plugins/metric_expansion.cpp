// The one block in which a metric expansion is handed over.
#include "plugins/metric_expansion.h"

#include <cstdlib>
#include <cstring>

namespace orzu::evdb {
namespace {

using metric::NeededEvent;

// kUnknown shares the final return with any value outside the enumerators, so the caller always
// gets a defined code.
uint32_t source_code(NeededEvent::Source s) {
    switch (s) {
        case NeededEvent::Source::kCatalogue: return ORZU_METRIC_SOURCE_CATALOGUE;
        case NeededEvent::Source::kPerf: return ORZU_METRIC_SOURCE_PERF;
        case NeededEvent::Source::kRaw: return ORZU_METRIC_SOURCE_RAW;
        case NeededEvent::Source::kUnknown: break;
    }
    return ORZU_METRIC_SOURCE_UNKNOWN;
}

}  // namespace

// Works in two passes over the same lists: the first counts names, indices and characters, the
// second fills the block through cursors that never check a bound. A string or array added to one
// pass must be added to the other, or the writes run past the block. Returns null when the
// allocation fails.
ORZU_METRIC_EXPANSION* lay_out(const std::vector<ExpandedEvent>& events, const std::vector<ExpandedGroup>& groups,
                               const std::vector<metric::CounterGroup>& counter_groups) {
    size_t names = 0;
    size_t indices = 0;
    size_t chars = 0;
    for (const metric::CounterGroup& g : counter_groups) {
        indices += g.events.size();
        chars += g.pmu.size() + 1;
    }
    for (const ExpandedEvent& e : events) {
        // The 4 is one terminator for each string, so an empty one still takes a byte: lengths 2,
        // 3, 0 and 1 need 6 + 4 = 10 bytes.
        chars += e.needed.identifier.size() + e.needed.pmu.size() + e.specification.size() +
                 e.needed.specification.size() + 4;
    }
    for (const ExpandedGroup& g : groups) {
        names += g.metrics.size();
        indices += g.events.size();
        chars += g.metric.size() + 1;
        for (const std::string& n : g.metrics) {
            chars += n.size() + 1;
        }
    }
    // The sections follow one another without padding. That holds because alignment never rises
    // along the way: structures with pointers first, then bare pointers, then 32-bit indices, then
    // characters.
    const size_t events_at = sizeof(ORZU_METRIC_EXPANSION);
    const size_t groups_at = events_at + events.size() * sizeof(ORZU_METRIC_EVENT);
    const size_t counter_groups_at = groups_at + groups.size() * sizeof(ORZU_METRIC_GROUP);
    const size_t names_at = counter_groups_at + counter_groups.size() * sizeof(ORZU_METRIC_COUNTER_GROUP);
    const size_t indices_at = names_at + names * sizeof(const char*);
    const size_t chars_at = indices_at + indices * sizeof(uint32_t);
    auto* block = static_cast<char*>(std::calloc(1, chars_at + chars));
    if (block == nullptr) {
        return nullptr;
    }
    auto* x = reinterpret_cast<ORZU_METRIC_EXPANSION*>(block);
    auto* out_events = reinterpret_cast<ORZU_METRIC_EVENT*>(block + events_at);
    auto* out_groups = reinterpret_cast<ORZU_METRIC_GROUP*>(block + groups_at);
    auto* out_counter_groups = reinterpret_cast<ORZU_METRIC_COUNTER_GROUP*>(block + counter_groups_at);
    auto* out_names = reinterpret_cast<const char**>(block + names_at);
    auto* out_indices = reinterpret_cast<uint32_t*>(block + indices_at);
    char* text = block + chars_at;
    // Copies the string with its terminator to the text cursor, moves the cursor past it and
    // returns where the copy starts.
    auto put = [&text](const std::string& s) {
        char* at = text;
        std::memcpy(at, s.c_str(), s.size() + 1);
        text += s.size() + 1;
        return at;
    };
    // The array starts are stored before the loops below, which advance these same pointers.
    x->events = out_events;
    x->groups = out_groups;
    x->event_count = static_cast<uint32_t>(events.size());
    x->group_count = static_cast<uint32_t>(groups.size());
    x->counter_groups = out_counter_groups;
    x->counter_group_count = static_cast<uint32_t>(counter_groups.size());
    for (const ExpandedEvent& e : events) {
        out_events->identifier = put(e.needed.identifier);
        out_events->pmu = put(e.needed.pmu);
        out_events->specification = put(e.specification);
        out_events->perf = put(e.needed.specification);
        out_events->source = source_code(e.needed.source);
        ++out_events;
    }
    for (const ExpandedGroup& g : groups) {
        out_groups->metric = put(g.metric);
        // Each group's slice starts where the last one ended: with 2 and then 3 events, the slices
        // start at indices 0 and 2. A group without events still gets a non-null pointer, so
        // readers must go by the count.
        out_groups->events = out_indices;
        out_groups->event_count = static_cast<uint32_t>(g.events.size());
        for (uint32_t index : g.events) {
            *out_indices++ = index;
        }
        out_groups->metrics = out_names;
        out_groups->metric_count = static_cast<uint32_t>(g.metrics.size());
        for (const std::string& n : g.metrics) {
            *out_names++ = put(n);
        }
        out_groups->grouped = g.grouped ? 1 : 0;
        ++out_groups;
    }
    // Counter groups go on from the index and text cursors that the metric groups left, which is
    // why the first pass adds both kinds into one total.
    for (const metric::CounterGroup& g : counter_groups) {
        out_counter_groups->pmu = put(g.pmu);
        out_counter_groups->events = out_indices;
        out_counter_groups->event_count = static_cast<uint32_t>(g.events.size());
        for (uint32_t index : g.events) {
            *out_indices++ = index;
        }
        out_counter_groups->grouped = g.grouped ? 1 : 0;
        ++out_counter_groups;
    }
    // The expansion sits at the start of the block, so this is also the pointer that frees
    // everything in it.
    return x;
}

}  // namespace orzu::evdb
