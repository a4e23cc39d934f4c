/*
 * The metrics of the Linux x86 event-database plug-ins (libevdb_core.so,
 * libevdb_atom.so, ..., libevdb_uncore.so): the objects with a "MetricName" in
 * the processor's JSON event files, read with perf's expression grammar,
 * for tools and collectors that compute them from counts.
 *
 * The processor and the folder: each entry point takes the plug-in argument
 * string `arg` (orzu_evdb.h: "catalogue=DIR;cpu=SIGNATURE", null for the
 * installed files and the processor of the calling thread's last set-up),
 * as DLL_Get_Description does. A folder's metrics are read on the first
 * call that needs them and kept for the life of the process; entries that
 * cannot be read are reported once on the standard error stream
 * (EVDB_MESSAGE_PREFIX) and left out. Every device's plug-in answers for
 * every metric of the folder.
 *
 * Names: found in any case. Where two metrics have one name (hybrid
 * folders give one per core type), a bare name finds the first in file
 * order and "PMU/NAME" ("cpu_atom/tma_retiring") the one of that Unit;
 * lists show the first under its bare name and the others as "PMU/NAME".
 *
 * Ownership: texts and records written through a `char**` or a pointer to
 * a pointer are malloc'ed and the caller frees each with free(); the
 * strings of ORZU_METRIC_INFO belong to the plug-in and stay valid for the
 * life of the process.
 *
 * Thread safety: every entry point may be called from any thread at any
 * time; none keeps state between calls.
 *
 * Statuses, besides 0 (success): STATUS_INVALID_ARGUMENT for a null
 * pointer, STATUS_NO_MEMORY when an allocation fails, EVDB_STATUS_NO_CATALOGUE
 * when no event folder serves the processor, and the codes below.
 */
#ifndef ORZU_METRICS_H
#define ORZU_METRICS_H

#include <stddef.h>
#include <stdint.h>

#include "orzu.h"

#define EVDB_STATUS_NO_SUCH_METRIC 210 /* no metric (or group, where one may be named) of that name */
#define EVDB_STATUS_MISSING_INPUT 211  /* the value needs counts or constants that were not given */
#define EVDB_STATUS_METRIC_FAILED 212  /* the value cannot be computed: a remainder by 0, a circle of metrics */

/* A metric's fields as the files write them; "" where a file gives none. */
typedef struct ORZU_METRIC_INFO {
    const char* name;        /* MetricName */
    const char* pmu;         /* Unit as perf names the PMU: "cpu_core", "cpu_atom", "uncore_imc" for "iMC";
                                "" for the core PMU */
    const char* expression;  /* MetricExpr */
    const char* groups;      /* MetricGroup: "TopdownL1;tma_L1_group" */
    const char* scale_unit;  /* ScaleUnit: "100%", "1GB/s" */
    const char* unit;        /* ScaleUnit's unit: "%", "GB/s" */
    const char* threshold;   /* MetricThreshold */
    const char* brief;       /* BriefDescription */
    const char* description; /* PublicDescription */
    const char* constraint;  /* MetricConstraint: "NO_GROUP_EVENTS", "NO_GROUP_EVENTS_NMI", ... */
    const char* no_group;    /* MetricgroupNoGroup: the groups asked for by which its events are not grouped */
    double scale;            /* ScaleUnit's number: 100 for "100%", 1 where none is written */
} ORZU_METRIC_INFO;

#ifdef __cplusplus
static_assert(offsetof(ORZU_METRIC_INFO, scale) == 11 * sizeof(void*), "ORZU_METRIC_INFO layout");
#endif

/* Where an event of an expansion is known. */
#define ORZU_METRIC_SOURCE_CATALOGUE 0 /* the folder's catalogue: `specification` programs it */
#define ORZU_METRIC_SOURCE_PERF 1      /* perf knows it without event files: duration_time, msr/tsc/, ... */
#define ORZU_METRIC_SOURCE_RAW 2       /* the identifier gives the PMU's raw terms: cha_0@event=0x0@ */
#define ORZU_METRIC_SOURCE_UNKNOWN 3   /* none of these */

/* One event that a metric needs counted. */
typedef struct ORZU_METRIC_EVENT {
    const char* identifier;    /* the key of its count: the expression's identifier, escapes removed */
    const char* pmu;           /* Linux PMU: "cpu", "cpu_core", "uncore_cha", "msr", "tool" */
    const char* specification; /* the orzu specification that DLL_Set_Up_Registers_ORZU takes,
                                  e.g. "DTLB_LOAD_MISSES.STLB_HIT:cmask=1"; "" where orzu has none */
    const char* perf;          /* the event as perf would be given it: "cpu/DTLB_LOAD_MISSES.STLB_HIT,cmask=1/" */
    uint32_t source;           /* ORZU_METRIC_SOURCE_* */
    uint32_t reserved;         /* 0 */
} ORZU_METRIC_EVENT;

/* The events of one metric asked for (with those of the metrics it names),
   and whether a collector programs them as one group. */
typedef struct ORZU_METRIC_GROUP {
    const char* metric;         /* the metric's name, "PMU/NAME" where the bare name finds another */
    const uint32_t* events;     /* indices into the expansion's events */
    const char* const* metrics; /* the metrics it names, directly or not, each once */
    uint32_t event_count;
    uint32_t metric_count;
    uint32_t grouped;  /* 1: one group; 0: each event on its own */
    uint32_t reserved; /* 0 */
} ORZU_METRIC_GROUP;

/* A set of the expansion's events that perf programs together: the
   events of a grouped metric on one PMU, in perf's order within the group
   (TOPDOWN.SLOTS first, then the topdown-* events), never more than the
   PMU's general-purpose counters can hold at once; or one event counted
   on its own (an ungrouped metric's, or perf's tool events, which stay
   outside every group). */
typedef struct ORZU_METRIC_COUNTER_GROUP {
    const char* pmu;        /* the Linux PMU of its events */
    const uint32_t* events; /* indices into the expansion's events */
    uint32_t event_count;
    uint32_t grouped; /* 1: one group ("{...}" to perf); 0: one event on its own */
} ORZU_METRIC_COUNTER_GROUP;

/* What a collector programs for a metric or a group of metrics: each event
   once, one ORZU_METRIC_GROUP per metric, and the counter groups in which
   perf programs them all, in perf's order: the ungrouped metrics' events,
   the groups (the metrics with most events first; a metric whose events an
   earlier group holds adds none), then the tool events. */
typedef struct ORZU_METRIC_EXPANSION {
    const ORZU_METRIC_EVENT* events;
    const ORZU_METRIC_GROUP* groups;
    uint32_t event_count;
    uint32_t group_count;
    const ORZU_METRIC_COUNTER_GROUP* counter_groups;
    uint32_t counter_group_count;
    uint32_t reserved; /* 0 */
} ORZU_METRIC_EXPANSION;

/* The machine states on which perf's grouping depends (DLL_Metric_Expand). */
#define ORZU_METRIC_NMI_WATCHDOG 1u /* the NMI watchdog holds a counter */
#define ORZU_METRIC_SMT_ON 2u       /* SMT is on; also the expressions' #smt_on */
#define ORZU_METRIC_ANY_SMT 4u      /* #smt_on left open: the events of either state (grouping as SMT_ON says) */
#define ORZU_METRIC_THRESHOLDS 8u   /* the events of each metric's MetricThreshold too, as perf counts them */

/* A value against its metric's threshold (DLL_Metric_Thresholds). */
#define ORZU_METRIC_UNDER 0      /* the threshold's expression gives 0 */
#define ORZU_METRIC_OVER 1       /* it gives another number: the value deserves attention */
#define ORZU_METRIC_NO_VERDICT 2 /* it gives NaN, or the metric has no threshold */

/* One count or constant given to DLL_Metric_Compute, or a constant to
   DLL_Metric_Expand_Given. A constant "has_event(ID)" says whether event
   ID exists (0: absent) for the expressions' has_event(); otherwise an
   event that the catalogue or perf knows exists. */
typedef struct ORZU_METRIC_INPUT {
    const char* name; /* a count's identifier as ORZU_METRIC_EVENT names it, or a constant: "#smt_on" */
    double value;
} ORZU_METRIC_INPUT;

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The names of the folder's metrics, or with a non-null `group` of the
 * metrics of that group (any case), in file order: *text receives a
 * malloc'ed text of one name per line, each ending in '\n' ("" when there
 * are none), which the caller frees:
 *
 *     char* names = NULL;
 *     if (DLL_Metric_Names(NULL, "TopdownL1", &names) == 0) { puts(names); free(names); }
 *
 * 0 on success; EVDB_STATUS_NO_SUCH_METRIC for a group that no metric or
 * metricgroups.json names.
 */
int DLL_Metric_Names(const ORZU_WCHAR* arg, const char* group, char** text);
typedef int (*DLL_Metric_Names_fn)(const ORZU_WCHAR* arg, const char* group, char** text); /* "DLL_Metric_Names" */

/*
 * The folder's metric groups (those that metrics name and those of
 * metricgroups.json), sorted by name: *text receives a malloc'ed text of
 * one line per group, "NAME\tDESCRIPTION\n" (the description may be ""),
 * which the caller frees, as for DLL_Metric_Names.
 */
int DLL_Metric_Groups(const ORZU_WCHAR* arg, char** text);
typedef int (*DLL_Metric_Groups_fn)(const ORZU_WCHAR* arg, char** text); /* "DLL_Metric_Groups" */

/*
 * The fields of metric `metric` into *out (strings owned by the plug-in):
 *
 *     ORZU_METRIC_INFO info;
 *     if (DLL_Metric_Info(NULL, "IPC", &info) == 0) printf("%s = %s\n", info.name, info.expression);
 *
 * 0 on success; EVDB_STATUS_NO_SUCH_METRIC.
 */
int DLL_Metric_Info(const ORZU_WCHAR* arg, const char* metric, ORZU_METRIC_INFO* out);
typedef int (*DLL_Metric_Info_fn)(const ORZU_WCHAR* arg, const char* metric,
                                  ORZU_METRIC_INFO* out); /* "DLL_Metric_Info" */

/*
 * What `name` needs counted: the metric of that name, else every metric of
 * the group of that name, else for "all" every metric; `flags` are
 * ORZU_METRIC_* machine states, which decide perf's grouping (one group per
 * metric unless its MetricConstraint or the group asked for says
 * otherwise) and the value of #smt_on. *out receives one malloc'ed block
 * holding the expansion and everything it points to; the caller frees it
 * with one free():
 *
 *     ORZU_METRIC_EXPANSION* x = NULL;
 *     if (DLL_Metric_Expand(NULL, "TopdownL1", ORZU_METRIC_SMT_ON, &x) == 0) {
 *         for (uint32_t i = 0; i < x->event_count; ++i) puts(x->events[i].specification);
 *         free(x);
 *     }
 *
 * 0 on success; EVDB_STATUS_NO_SUCH_METRIC; EVDB_STATUS_METRIC_FAILED for a
 * metric whose references form a circle.
 */
int DLL_Metric_Expand(const ORZU_WCHAR* arg, const char* name, unsigned int flags, ORZU_METRIC_EXPANSION** out);
typedef int (*DLL_Metric_Expand_fn)(const ORZU_WCHAR* arg, const char* name, unsigned int flags,
                                    ORZU_METRIC_EXPANSION** out); /* "DLL_Metric_Expand" */

/*
 * What each of several names needs counted, as DLL_Metric_Expand gives it
 * with the same `flags`, the metrics that they name evaluated once for all
 * of them: what a tool calls to show many metrics. For each i below
 * name_count, statuses[i] receives what DLL_Metric_Expand would return for
 * names[i], and expansions[i] its malloc'ed block where that is 0, else
 * null; the caller frees each with free():
 *
 *     const char* names[] = {"IPC", "TopdownL1"};
 *     ORZU_METRIC_EXPANSION* x[2];
 *     int st[2];
 *     if (DLL_Metric_Expand_Many(NULL, names, 2, ORZU_METRIC_SMT_ON, x, st) == 0)
 *         for (int i = 0; i < 2; ++i) { if (st[i] == 0) printf("%u events\n", x[i]->event_count); free(x[i]); }
 *
 * 0 when every name's status is set (each may be nonzero);
 * STATUS_INVALID_ARGUMENT for a null pointer where name_count is not 0 or a
 * null name; EVDB_STATUS_NO_CATALOGUE, with every expansions[i] null.
 */
int DLL_Metric_Expand_Many(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count, unsigned int flags,
                           ORZU_METRIC_EXPANSION** expansions, int* statuses);
typedef int (*DLL_Metric_Expand_Many_fn)(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count,
                                         unsigned int flags, ORZU_METRIC_EXPANSION** expansions,
                                         int* statuses); /* "DLL_Metric_Expand_Many" */

/*
 * What each of several names needs counted, as DLL_Metric_Expand_Many
 * gives it, with constants that the expressions test: "#core_wide" (1 when
 * every thread of each core counted is counted, as with perf's
 * --all-cpus; 0 per thread), "#num_cpus_online", "#smt_on" (which takes the
 * place of the flags' value). The events of the branches that they rule
 * out are not needed, as perf leaves them out; a constant not given leaves
 * the events of every branch:
 *
 *     const ORZU_METRIC_INPUT given[] = {{"#core_wide", 1}};
 *     const char* names[] = {"tma_bad_speculation"};
 *     ORZU_METRIC_EXPANSION* x[1];
 *     int st[1];
 *     DLL_Metric_Expand_Given(NULL, names, 1, ORZU_METRIC_SMT_ON, given, 1, x, st);
 *
 * Returns as DLL_Metric_Expand_Many; STATUS_INVALID_ARGUMENT also for a
 * constant without a name.
 */
int DLL_Metric_Expand_Given(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count,
                            unsigned int flags, const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                            ORZU_METRIC_EXPANSION** expansions, int* statuses);
typedef int (*DLL_Metric_Expand_Given_fn)(const ORZU_WCHAR* arg, const char* const* names, unsigned int name_count,
                                          unsigned int flags, const ORZU_METRIC_INPUT* constants,
                                          unsigned int constant_count, ORZU_METRIC_EXPANSION** expansions,
                                          int* statuses); /* "DLL_Metric_Expand_Given" */

/*
 * The value of metric `metric` from the counts and constants given (the
 * metrics it names are computed too; a name given twice takes its last
 * value; counts may be null where count_count is 0, constants likewise).
 * *value receives the value before ScaleUnit's scale (NaN for a division by
 * 0, as perf gives). *message receives null on success, else a malloc'ed
 * line saying why, which the caller frees:
 *
 *     ORZU_METRIC_INPUT counts[] = {{"INST_RETIRED.ANY", 2e9}, {"CPU_CLK_UNHALTED.THREAD", 1e9}};
 *     double ipc = 0;
 *     char* why = NULL;
 *     if (DLL_Metric_Compute(NULL, "IPC", counts, 2, NULL, 0, &ipc, &why) != 0) { puts(why); free(why); }
 *
 * 0 on success; EVDB_STATUS_MISSING_INPUT, with a message naming each
 * count and constant that the value waits for ("IPC needs
 * INST_RETIRED.ANY, #smt_on"); EVDB_STATUS_METRIC_FAILED; EVDB_STATUS_NO_SUCH_METRIC;
 * STATUS_INVALID_ARGUMENT also for an input without a name.
 */
int DLL_Metric_Compute(const ORZU_WCHAR* arg, const char* metric, const ORZU_METRIC_INPUT* counts,
                       unsigned int count_count, const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                       double* value, char** message);
typedef int (*DLL_Metric_Compute_fn)(const ORZU_WCHAR* arg, const char* metric, const ORZU_METRIC_INPUT* counts,
                                     unsigned int count_count, const ORZU_METRIC_INPUT* constants,
                                     unsigned int constant_count, double* value,
                                     char** message); /* "DLL_Metric_Compute" */

/*
 * The values of several metrics from one set of counts and constants, as
 * DLL_Metric_Compute gives each, the inputs read once for all of them and
 * the metrics that they name computed once: what a collector calls to
 * compute every metric of an interval. For each i below metric_count,
 * values[i] receives the value of metrics[i] (0 where it has none),
 * statuses[i] what DLL_Metric_Compute would return for it, and messages[i]
 * null or the malloc'ed line that DLL_Metric_Compute would give, which the
 * caller frees:
 *
 *     const char* names[] = {"IPC", "CPI"};
 *     double v[2];
 *     int st[2];
 *     char* why[2];
 *     if (DLL_Metric_Compute_Many(NULL, names, 2, counts, 2, NULL, 0, v, st, why) == 0)
 *         for (int i = 0; i < 2; ++i) { if (st[i] != 0) puts(why[i]); free(why[i]); }
 *
 * 0 when every metric's status is set (each may be nonzero);
 * STATUS_INVALID_ARGUMENT for a null pointer where metric_count is not 0,
 * a null metric name or an input without a name; STATUS_NO_MEMORY and
 * EVDB_STATUS_NO_CATALOGUE, with every messages[i] null.
 */
int DLL_Metric_Compute_Many(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                            const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                            const ORZU_METRIC_INPUT* constants, unsigned int constant_count, double* values,
                            int* statuses, char** messages);
typedef int (*DLL_Metric_Compute_Many_fn)(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                                          const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                                          const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                                          double* values, int* statuses,
                                          char** messages); /* "DLL_Metric_Compute_Many" */

/*
 * The verdicts of several metrics' thresholds (MetricThreshold) on one set
 * of counts and constants, as perf colours a value: for each i below
 * metric_count, verdicts[i] receives ORZU_METRIC_UNDER, ORZU_METRIC_OVER or
 * ORZU_METRIC_NO_VERDICT, statuses[i] and messages[i] what
 * DLL_Metric_Compute_Many would give for the threshold's expression
 * (EVDB_STATUS_MISSING_INPUT naming the counts it waits for):
 *
 *     const char* names[] = {"tma_retiring"};
 *     unsigned int verdict;
 *     int st;
 *     char* why;
 *     if (DLL_Metric_Thresholds(NULL, names, 1, counts, n, NULL, 0, &verdict, &st, &why) == 0 && st == 0 &&
 *         verdict == ORZU_METRIC_OVER) puts("over");
 *     free(why);
 *
 * Returns as DLL_Metric_Compute_Many.
 */
int DLL_Metric_Thresholds(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                          const ORZU_METRIC_INPUT* counts, unsigned int count_count, const ORZU_METRIC_INPUT* constants,
                          unsigned int constant_count, unsigned int* verdicts, int* statuses, char** messages);
typedef int (*DLL_Metric_Thresholds_fn)(const ORZU_WCHAR* arg, const char* const* metrics, unsigned int metric_count,
                                        const ORZU_METRIC_INPUT* counts, unsigned int count_count,
                                        const ORZU_METRIC_INPUT* constants, unsigned int constant_count,
                                        unsigned int* verdicts, int* statuses,
                                        char** messages); /* "DLL_Metric_Thresholds" */

#ifdef __cplusplus
}
#endif

#endif /* ORZU_METRICS_H */
