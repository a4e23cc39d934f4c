// orzu info: what the library and the plug-in tell of named events.
#include "commands.h"

#include <algorithm>

#include "commands_shared.h"

namespace orzu::tool {

InfoResult Commands::info(const std::vector<std::string>& names) {
    InfoResult out;
    if (!start(true, out)) {
        return out;
    }
    for (const std::string& name : names) {
        // "PREFIX.*": every event whose name begins with PREFIX, as an event
        // with all its unit masks.
        const size_t length = name.size();
        if (length > 2 && name.compare(length - 2, 2, ".*") == 0) {
            const std::string prefix = name.substr(0, length - 1);
            bool any = false;
            for (const std::string& known : all_event_names()) {
                if (known.size() >= prefix.size() && same_folded(known.substr(0, prefix.size()), prefix)) {
                    out.events.push_back(info_one(known, out));
                    any = true;
                }
            }
            if (any) {
                continue;
            }
        }
        out.events.push_back(info_one(name, out));
    }
    return out;
}

InfoItem Commands::info_one(const std::string& name, Outcome& out) {
    InfoItem item;
    item.name = name;
    const int exists = library_.event_exists(name);
    item.exists = exists == STATUS_OK;
    if (exists != STATUS_OK) {
        const Failure f{"ORZU_check_event_exists", exists};
        std::string suggestion;
        const std::string message =
            exists == EVDB_STATUS_NO_SUCH_EVENT ? not_found(name, describe(f), suggestion) : describe(f);
        out.fail(message);
        item.error = failure_error(f, message);
        item.error->suggestion = suggestion;
        return item;
    }

    // A text that does not fit the library's answer buffer is no failure of
    // the event: it is shown as missing, with the reason.
    for (const char* tag : kInfoTags) {
        std::string value;
        const auto f = library_.attribute(name, tag, value);
        if (!f && is_placeholder(value)) {
            item.placeholders.push_back(tag);
        } else if (!f) {
            item.tags.emplace_back(tag, value);
        } else if (f->status == STATUS_BUFFER_TOO_SMALL) {
            item.too_long.push_back(tag);
        }
    }

    std::string help;
    if (auto f = library_.help(name, help, item.help_value)) {
        if (f->status == STATUS_BUFFER_TOO_SMALL) {
            item.too_long.push_back("help");
        } else {
            out.fail(with_advice(*f, "no help text for " + name));
            item.error = failure_error(*f, describe(*f));
        }
    } else {
        item.help = is_placeholder(help) ? std::string{} : help;
    }
    // The whole description where the library's answer holds less of it.
    std::string whole;
    if (item.help && !item.help->empty() && !library_.description(name, whole) && whole != *item.help &&
        !is_placeholder(whole)) {
        item.help_cut = whole.compare(0, item.help->size(), *item.help) == 0
                            ? "the library answers its first " + std::to_string(item.help->size()) + " bytes"
                            : "the library answers the brief description in its place";
        item.help = whole;
    }

    unsigned int sav = 0;
    if (auto f = library_.sample_after(name, sav)) {
        out.fail(with_advice(*f, "no sample-after value for " + name));
        item.error = failure_error(*f, describe(*f));
    } else {
        item.sample_after = sav;
    }

    if (auto f = library_.modifiers(name, item.modifiers)) {
        out.fail(with_advice(*f, "no modifier list for " + name));
        item.error = failure_error(*f, describe(*f));
    }
    // What only the plug-in tells: where the event comes from, and the
    // fields that its modifiers set, also for the uncore events that the
    // library's list leaves out.
    ORZU_EVENT_FACTS facts{};
    if (!library_.facts(name, facts)) {
        std::replace(std::begin(facts.topic), std::end(facts.topic), '-', ' ');
        item.facts = facts;
    }
    library_.modifier_terms(name, item.terms);
    ScheduleQuery alone;
    alone.specifications = {name};
    ScheduleResult plan;
    if (this->plan(alone, plan) && !plan.groups.empty()) {
        item.counters = plan.groups[0][0].counters;
    }
    // PEBS: 1 precise sampling, 2 precise sampling only.
    const auto pebs = std::find_if(item.tags.begin(), item.tags.end(), [](const auto& t) { return t.first == "PEBS"; });
    item.precise = pebs == item.tags.end() || pebs->second == "0" ? "no" : pebs->second == "2" ? "only" : "yes";
    const bool pdir = std::any_of(item.terms.begin(), item.terms.end(),
                                  [](const ORZU_MODIFIER_TERM& t) { return std::string(t.modifier) == "pdir"; });
    item.precise += pdir ? ", pdir" : "";
    item.notes = notes_for(name, item.modifiers);
    item.warnings = named_warnings(library_.take_warnings(), name, item.modifiers);
    return item;
}

}  // namespace orzu::tool
