// The commands that list what the catalogue has: pmus and events.
#include "commands.h"

#include <algorithm>
#include <cstring>

#include "ascii.h"
#include "commands_shared.h"
#include "search.h"
#include "text.h"

namespace orzu::tool {
namespace {

// perf's heading of an event file's topic: "uncore-memory" as "uncore memory".
std::string topic_heading(std::string topic) {
    std::replace(topic.begin(), topic.end(), '-', ' ');
    return topic;
}

// sysfs numbers a PMU's instances: "uncore_imc_0" is one of uncore_imc.
std::string without_instance(const std::string& pmu) {
    const size_t digits = pmu.find_last_not_of("0123456789");
    return digits != std::string::npos && digits + 1 < pmu.size() && pmu[digits] == '_' ? pmu.substr(0, digits) : pmu;
}

std::string query_words(const EventQuery& query) {
    std::string words;
    for (const std::string& p : query.patterns) {
        words += " " + p;
    }
    for (const std::string& d : query.description) {
        words += " --desc \"" + d + "\"";
    }
    if (!query.pmu.empty()) {
        words += " on " + query.pmu;
    }
    return words;
}

}  // namespace

PmusResult Commands::pmus() {
    PmusResult out;
    if (!start(true, out)) {
        return out;
    }
    if (auto f = library_.pmus(out.pmus)) {
        out.pmus.clear();
        out.stop(failure_error(*f, describe(*f)));
    }
    return out;
}

EventsResult Commands::events(const EventQuery& query) {
    EventsResult out;
    out.set = query.set;
    out.long_form = query.long_form;
    if (!start(true, out)) {
        return out;
    }
    const int option = query.set == "default"       ? ORZU_OPTION_DEFAULT
                       : query.set == "calibration" ? ORZU_OPTION_CALIBRATION
                                                    : ORZU_OPTION_ALL;
    std::vector<Pmu> pmus;
    if (auto f = library_.pmus(pmus)) {
        out.stop(failure_error(*f, describe(*f)));
        return out;
    }
    std::vector<std::string> names;
    for (const Pmu& p : pmus) {
        if (query.pmu.empty() || same_folded(p.name, query.pmu)) {
            names.push_back(p.name);
        }
    }
    std::vector<ListedEvent> listed;
    if (names.empty()) {
        // perf's name of a unit's PMU ("uncore_cha"), or the unit ("cha").
        const std::vector<PerfPmu> units = perf_pmus(pmus);
        std::vector<ListedEvent> all;
        for (const PerfPmu& u : units) {
            if (same_folded(query.pmu, u.perf) || same_folded(query.pmu, u.unit) ||
                same_folded(without_instance(query.pmu), u.perf)) {
                library_.events(u.pmu, option, all);
                for (const ListedEvent& e : all) {
                    std::string unit;
                    if (!library_.attribute(e.name, "Unit", unit) ? same_folded(unit, u.unit) : u.unit.empty()) {
                        listed.push_back(e);
                    }
                }
                all.clear();
            }
        }
        library_.take_warnings();
        if (listed.empty()) {
            // The library's own answer, with the names it knows.
            names.push_back(query.pmu);
        }
    }
    for (const std::string& name : names) {
        if (auto f = library_.events(name, option, listed)) {
            const bool no_pmu = f->status == STATUS_NO_MATCHING_PMU;
            out.error = failure_error(*f, with_advice(*f, no_pmu ? pmu_advice(name) : catalogue_advice(f->status)));
            out.fail(out.error->message);
            // Another PMU's list is worth showing beside a PMU that failed,
            // but a list cut short for want of memory is not.
            if (f->status == STATUS_NO_MEMORY) {
                out.fatal = out.error;
                return out;
            }
        }
    }
    if (out.error && listed.empty()) {
        out.fatal = out.error;
        return out;
    }
    // Thousands of questions: what the library writes is captured once.
    std::optional<Failure> short_of_memory;
    library_.in_one_capture([&] {
        for (ListedEvent& e : listed) {
            ORZU_EVENT_FACTS facts{};
            const auto facts_failure = library_.facts(e.name, facts);
            if (facts_failure && facts_failure->status == STATUS_NO_MEMORY) {
                short_of_memory = facts_failure;
                return;
            }
            const bool known = !facts_failure;
            if (known) {
                e.topic = topic_heading(facts.topic);
                e.deprecated = facts.deprecated != 0;
            }
            // A pattern matches the name, or names the topic whole as perf heads
            // it or as its file is named ("uncore memory", "uncore-memory").
            if (!query.patterns.empty() &&
                std::none_of(query.patterns.begin(), query.patterns.end(), [&e](const std::string& p) {
                    return name_matches(e.name, p) || (!e.topic.empty() && same_folded(topic_heading(p), e.topic));
                })) {
                continue;
            }
            if (e.deprecated && !query.deprecated) {
                continue;
            }
            EventText text;
            if (!query.description.empty() || query.long_form) {
                text = description_of(e.name);
                if (!contains_every_word(text.brief + " " + text.detail, query.description)) {
                    continue;
                }
            }
            // The PMU as perf programs it, as info and encode name it; the
            // sample-after value only where the file gives one.
            if (known && facts.pmu[0] != '\0') {
                e.pmu.assign(facts.pmu, strnlen(facts.pmu, sizeof facts.pmu));
            }
            std::string sample_after;
            const auto sample_after_failure = library_.attribute(e.name, "SampleAfterValue", sample_after);
            if (sample_after_failure && sample_after_failure->status == STATUS_NO_MEMORY) {
                short_of_memory = sample_after_failure;
                return;
            }
            e.value_given = !sample_after_failure;
            out.events.push_back(e);
            out.descriptions.push_back(text.joined());
            out.texts.push_back(text);
        }
    });
    if (short_of_memory) {
        out.events.clear();
        out.stop(failure_error(*short_of_memory, describe(*short_of_memory)));
        return out;
    }
    // Grouped under their files' headings, as perf lists them; in the
    // library's order within a heading.
    std::vector<size_t> order(out.events.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&out](size_t a, size_t b) { return out.events[a].topic < out.events[b].topic; });
    auto permute = [&order](auto& items) {
        const auto before = items;
        for (size_t i = 0; i < order.size(); ++i) {
            items[i] = before[order[i]];
        }
    };
    permute(out.events);
    permute(out.descriptions);
    permute(out.texts);
    if (out.events.empty() && !out.error) {
        // A misspelt name gets the nearest; the hint keeps the processor and
        // the catalogue asked for.
        const std::string near =
            query.patterns.size() == 1 ? nearest(query.patterns[0], all_event_names()) : std::string();
        out.error =
            ErrorInfo{"", std::nullopt, std::nullopt,
                      "no event matches" + query_words(query) + (near.empty() ? "" : " (did you mean " + near + "?)") +
                          "; list them all with: " + list_command(),
                      near};
        out.fail(out.error->message);
    }
    return out;
}

// The event's brief and public descriptions, each left out where the other
// holds it; empty where the catalogue has none or only a placeholder.
EventText Commands::description_of(const std::string& name) {
    std::string brief;
    std::string full;
    if (library_.attribute(name, "BriefDescription", brief) || is_placeholder(brief)) {
        brief.clear();
    }
    // The whole text from the plug-in; else the library's answer, or a mark
    // where the answer would not hold it.
    if (library_.description(name, full)) {
        const auto f = library_.attribute(name, "PublicDescription", full);
        if (f && f->status == STATUS_BUFFER_TOO_SMALL) {
            full = kTooLong;
        } else if (f) {
            full.clear();
        }
    }
    if (is_placeholder(full)) {
        full.clear();
    }
    return event_text(brief, full);
}

std::string Commands::pmu_advice(const std::string& name) {
    std::vector<Pmu> list;
    library_.pmus(list);
    std::vector<std::string> names;
    std::vector<std::string> perf;
    for (const Pmu& p : list) {
        names.push_back(p.name);
    }
    const std::vector<std::string> known = names;
    for (const PerfPmu& u : perf_pmus(list)) {
        if (std::find(names.begin(), names.end(), u.perf) == names.end()) {
            names.push_back(u.perf);
            perf.push_back(u.perf);
        }
        if (!u.unit.empty()) {
            names.push_back(ascii_lowered(u.unit));
        }
    }
    const std::string near = nearest(name, names);
    return "no PMU named " + name + (near.empty() ? "" : " (did you mean " + near + "?)") + "; the PMUs are " +
           join(known, ", ") + (perf.empty() ? "" : ", or as perf names them " + join(perf, ", "));
}

// Each unit of each PMU (as the events' Unit tags name them; "" for a PMU
// whose events name none) with the PMU that perf programs it through, as
// the plug-in encodes the unit's first event.
std::vector<Commands::PerfPmu> Commands::perf_pmus(const std::vector<Pmu>& pmus) {
    if (perf_pmus_loaded_) {
        return perf_pmus_;
    }
    perf_pmus_loaded_ = true;
    for (const Pmu& p : pmus) {
        std::vector<ListedEvent> events;
        library_.events(p.name, ORZU_OPTION_ALL, events);
        std::vector<std::string> units;
        for (const ListedEvent& e : events) {
            std::string unit;
            library_.attribute(e.name, "Unit", unit);
            if (std::find(units.begin(), units.end(), unit) != units.end()) {
                continue;
            }
            units.push_back(unit);
            Encoding encoding;
            if (!library_.encode(e.name, encoding) && encoding.raw) {
                const ORZU_RAW_CONFIG& raw = *encoding.raw;
                perf_pmus_.push_back(PerfPmu{p.name, unit, std::string(raw.pmu, strnlen(raw.pmu, sizeof raw.pmu))});
            }
        }
    }
    library_.take_warnings();
    return perf_pmus_;
}

}  // namespace orzu::tool
