// orzu encode: the records and register set-ups of specifications.
#include "commands.h"

#include "commands_shared.h"
#include "fields.h"
#include "text.h"

namespace orzu::tool {
namespace {

// The library's fixed array also holds the terminating null, hence the minus one: an array of 256
// units would admit 255. The unit is ORZU_WCHAR, not bytes.
constexpr size_t kSpecificationLength = sizeof(EVENT_RUN_ENTRY::specification) / sizeof(ORZU_WCHAR) - 1;

constexpr const char* kRunInfoOperation = "ORZU_get_run_info_for_events";

// The register set-up answers through run information: the operation
// itself returned STATUS_OK.
ErrorInfo run_info_error(int run_info, const std::string& message) {
    return ErrorInfo{kRunInfoOperation, STATUS_OK, run_info, message, ""};
}

// A deprecated event's note, with the event that its description names in
// its place ("This event is deprecated. Refer to new event UNC_CHA_CLOCKTICKS").
std::string deprecation_note(const std::string& event, const std::string& brief) {
    constexpr const char* kNamed = "new event ";
    const size_t at = brief.find(kNamed);
    std::string replacement;
    if (at != std::string::npos) {
        const size_t start = at + std::char_traits<char>::length(kNamed);
        // The name ends at a space, comma or semicolon, or at the end of the text, where substr
        // clamps the oversized count. A full stop cannot end it, since event names hold dots: "new
        // event INST_RETIRED.ANY." yields "INST_RETIRED.ANY." and the loop below trims the last
        // dot.
        replacement = brief.substr(start, brief.find_first_of(" ,;", start) - start);
        while (!replacement.empty() && replacement.back() == '.') {
            replacement.pop_back();
        }
    }
    return event + " is deprecated" +
           (replacement.empty() ? std::string() : "; the event files name " + replacement + " in its place");
}

}  // namespace

// Gives one item per specification, in the order asked, also for those that fail: a bad one does
// not keep the rest from being encoded.
EncodeResult Commands::encode(const std::vector<std::string>& specifications) {
    EncodeResult out;
    if (!start(true, out)) {
        return out;
    }
    bool encoded = true;
    for (const std::string& specification : specifications) {
        out.specifications.push_back(encode_one(specification, out));
        // Looks at the run information only, so a specification that merely has warnings still
        // takes part in the joint plan below.
        encoded = encoded && out.specifications.back().run_info == EVDB_RUN_ENCODED;
    }
    // Specifications that are counted together must fit the counters at once.
    ScheduleQuery together;
    together.specifications = specifications;
    ScheduleResult plan;
    // The order of the tests matters: plan runs only for two or more specifications that all
    // encoded. Where plan itself returns false, nothing is reported here.
    if (specifications.size() > 1 && encoded && this->plan(together, plan) && !plan.fits) {
        out.fail("the specifications do not fit the counters at once: they take " + std::to_string(plan.groups.size()) +
                 " groups; orzu schedule shows them");
    }
    return out;
}

// Works through checks that each return early: length, event name, translation, then run
// information. Errors go both into the item and into out, so the item explains itself while out
// carries the overall failure.
EncodeItem Commands::encode_one(const std::string& specification, Outcome& out) {
    EncodeItem item;
    item.specification = specification;
    // Counted after the conversion to wide characters, because the limit is in those units; the
    // byte length of the text can differ.
    const size_t length = to_wide(specification).size();
    if (length > kSpecificationLength) {
        const std::string message = "specification too long: " + std::to_string(length) +
                                    " characters, the library takes at most " + std::to_string(kSpecificationLength);
        out.fail(message);
        item.error = ErrorInfo{"", std::nullopt, std::nullopt, message, ""};
        return item;
    }
    const std::string event = specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
    if (event.empty()) {
        // An empty event name means the text is empty or starts with a delimiter. That first
        // character is dropped so the remainder can be hung on the example name: a delimiter
        // followed by "u" suggests INST_RETIRED.ANY_P:u.
        const std::string rest = specification.empty() ? std::string{} : specification.substr(1);
        const std::string message = "bad specification \"" + specification +
                                    "\": there is no event name; a specification begins with it" +
                                    (rest.empty() ? ", e.g. INST_RETIRED.ANY_P" : ", e.g. INST_RETIRED.ANY_P:" + rest);
        out.fail(message);
        item.translated = false;
        item.error = ErrorInfo{"", std::nullopt, std::nullopt, message, ""};
        return item;
    }
    Encoding e;
    // The failure is kept until the warnings have been gathered, since the message below quotes
    // the first of them as the likely reason.
    const auto failure = library_.encode(specification, e);
    std::vector<Modifier> accepted;
    library_.modifiers(event, accepted);
    // The return value is dropped on purpose: this item's warnings are taken from e.warnings,
    // which belongs to the encode call alone.
    library_.take_warnings();
    item.warnings = named_warnings(lines_of(e.warnings), specification, accepted);
    item.notes = notes_for(specification, accepted);
    std::string deprecated;
    // attribute returns a failure or nothing, so the negation means that the tag was read. If the
    // brief description cannot be read, the note simply names no replacement.
    if (!library_.attribute(event, "Deprecated", deprecated) && deprecated == "1") {
        std::string brief;
        library_.attribute(event, "BriefDescription", brief);
        item.notes.push_back(deprecation_note(event, brief));
    }
    if (failure) {
        const std::string message = "bad specification \"" + specification + "\": the library could not translate it" +
                                    (item.warnings.empty() ? "" : " (" + item.warnings.front() + ")") + "; " +
                                    describe(*failure);
        out.fail(message);
        item.translated = false;
        item.error = failure_error(*failure, message);
        return item;
    }
    item.translated = e.translated;
    // Here the call succeeded but produced no translation, so the error carries STATUS_OK and no
    // run information value.
    if (!e.translated) {
        const std::string message = "bad specification \"" + specification + "\": the library could not translate it" +
                                    (item.warnings.empty() ? "" : " (" + item.warnings.front() + ")") + "; " +
                                    kRunInfoOperation + " left its run information unset";
        item.error = ErrorInfo{kRunInfoOperation, STATUS_OK, std::nullopt, message, ""};
        out.fail(message);
        return item;
    }
    item.run_info = e.run_info;
    if (e.record) {
        // Either pointer may be null, and a std::string must not be built from a null pointer.
        item.event_name = e.record->event_name != nullptr ? e.record->event_name : "";
        item.rebuilt = e.record->spec_string != nullptr ? e.record->spec_string : "";
        item.fields = record_fields(*e.record);
        item.has_fields = true;
    }
    // A raw configuration is shown only for an event that encoded; with other run information,
    // item.raw stays unset.
    if (e.raw && e.run_info == EVDB_RUN_ENCODED) {
        PerfLine perf = perf_event(*e.raw, e.terms, e.record ? &*e.record : nullptr);
        item.raw = RawView{*e.raw, config_fields(*e.raw, e.terms), std::move(perf.text), std::move(perf.note)};
    }
    if (e.run_info == EVDB_RUN_UNKNOWN_EVENT) {
        std::string suggestion;
        // The record's own event name is preferred; without it, the text before the first
        // delimiter serves.
        const std::string name =
            e.record && e.record->event_name != nullptr
                ? e.record->event_name
                : specification.substr(0, specification.find_first_of(ORZU_SPECIFICATION_DELIMITERS));
        const std::string message =
            not_found(name, std::string(kRunInfoOperation) + " gave run information -2 (unknown event)", suggestion);
        item.error = run_info_error(e.run_info, message);
        item.error->suggestion = suggestion;
        out.fail(message);
    } else if (e.run_info != EVDB_RUN_ENCODED) {
        const std::string message = "cannot encode \"" + specification + "\": " + kRunInfoOperation +
                                    " gave run information " + std::to_string(e.run_info) + ", " +
                                    run_info_meaning(e.run_info);
        item.error = run_info_error(e.run_info, message);
        out.fail(message);
    } else if (!item.warnings.empty() || (settings_.strict && !item.notes.empty())) {
        // The event did encode, so item.error stays unset and only out fails. Notes count only
        // under strict: one warning and two notes make 1 normally and 3 under strict, while two
        // notes alone pass unless strict is set.
        const size_t n = item.warnings.size() + (settings_.strict ? item.notes.size() : 0);
        out.fail("\"" + specification + "\" has " + std::to_string(n) + (n == 1 ? " warning" : " warnings") +
                 (item.warnings.empty() ? "" : ": the library left out what it could not read") +
                 "; see the warnings above");
    }
    return item;
}

}  // namespace orzu::tool
