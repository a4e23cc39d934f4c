// A folder's metrics in the catalogue image (image.h, kSectionMetrics), so
// that a process that asks about metrics reads no JSON while the image is
// current. The section: a MetricSectionHead, the metrics, the groups and
// the metric files (names, sizes and modification times) as records, then
// their texts, NUL-terminated, offset 0 being "". The messages that reading
// the files gave are kept among the texts, the folder written as
// evdb::kFolderMark.
#ifndef ORZU_PLATFORM_METRIC_IMAGE_H
#define ORZU_PLATFORM_METRIC_IMAGE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "metrics/metric_catalogue.h"

namespace orzu::metric {

struct MetricSectionHead {
    uint32_t metrics;     // MetricRecord count
    uint32_t groups;      // MetricGroupRecord count
    uint32_t sources;     // MetricSourceRecord count
    uint32_t messages;    // text offset of the reader's messages
    uint32_t text_bytes;  // the texts that follow the records
    uint32_t reserved;
};

// Text offsets of a metric's fields as the files write them.
struct MetricRecord {
    uint32_t name, pmu, expression, brief, description, scale_unit, threshold, constraint, group_text, no_group_text;
};

struct MetricGroupRecord {
    uint32_t name, description;
};

struct MetricSourceRecord {
    uint32_t name;  // text offset of the file's name within the folder
    uint32_t reserved;
    uint64_t bytes;
    int64_t mtime;  // the file clock's count
};

// The section's bytes for the metrics that Metrics::load read from
// `folder`, with the messages that it gave; empty when a text cannot be
// kept (one holding a NUL) or the files cannot be listed.
std::string freeze_metrics(const Metrics& metrics, const std::string& folder, const std::string& messages);

// The metrics of a section's bytes, when the folder's metric files are
// still those recorded; null with `problem` set otherwise. `messages` gets
// the stored messages.
std::unique_ptr<Metrics> thaw_metrics(std::string_view section, const std::string& folder, std::string& messages,
                                      std::string& problem);

// A folder's metrics: from its image when that holds them and is current,
// else from the files. One message when the image's metrics cannot be
// used; an image that cannot be used at all is left for load_catalogue,
// which reports it, so that a process says so once.
std::unique_ptr<Metrics> load_metrics(const std::string& folder, std::string& errors);

}  // namespace orzu::metric

#endif  // ORZU_PLATFORM_METRIC_IMAGE_H
