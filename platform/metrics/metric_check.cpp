/*
 * Checks the metrics of an event folder against the known events and returns the findings as text.
 * Problems from loading come first, then each metric's unresolved names and evaluation error, and
 * last one note on perf's own events. The text stays empty when there is nothing to report.
 */
#include "metrics/metric_check.h"

#include <set>

#include "evdb_message.h"
#include "metrics/metric_catalogue.h"
#include "orzu_evdb.h"

namespace orzu::metric {

std::string check_metrics(const std::string& folder, const evdb::Catalogue* catalogue) {
    std::string out;
    const std::unique_ptr<Metrics> metrics = Metrics::load(folder, out);
    std::set<std::string> perf_events;
    for (const Metric& m : metrics->all()) {
        const std::string label = "metric " + (m.pmu.empty() ? m.name : m.pmu + "/" + m.name);
        // Fresh for each metric: a name used twice in one expression is reported once, but again
        // for the next metric.
        std::set<std::string> reported;
        for (const Expression::Name& n : m.parsed.names()) {
            // has_event() asks whether an event is there: its absence is an answer.
            if ((n.use != Expression::Use::kIdentifier && n.use != Expression::Use::kSourceCount) ||
                (n.use == Expression::Use::kIdentifier && metrics->find(n.text, &m.pmu) != nullptr)) {
                continue;
            }
            const NeededEvent e = Metrics::event_of(n.text, m, catalogue);
            if (e.source == NeededEvent::Source::kPerf) {
                // Shared by all metrics, so the closing note lists each specification once,
                // sorted; the name TSC gives "msr/tsc/".
                perf_events.insert(e.specification);
            } else if (e.source == NeededEvent::Source::kUnknown && reported.insert(n.text).second) {
                out += evdb_message(
                    folder, label + ": " + n.text + " is no metric, no event of the folder and none of perf's own");
            }
        }
        std::vector<NeededEvent> needed;
        std::string error;
        // Evaluated without counts or constants, only for errors such as circular references; the
        // events in `needed` are dropped.
        if (!metrics->needed_events(m, Inputs{}, catalogue, needed, error)) {
            out += evdb_message(folder, label + ": " + error);
        }
    }
    if (!perf_events.empty()) {
        std::string list;
        for (const std::string& e : perf_events) {
            list += (list.empty() ? "" : ", ") + e;
        }
        out += EVDB_CHECK_NOTE +
               evdb_message(folder, "metrics name perf's own events, which no event file lists: " + list);
    }
    return out;
}

}  // namespace orzu::metric
