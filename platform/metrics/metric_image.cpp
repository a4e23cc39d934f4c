/*
 * Turns loaded metrics into one block of bytes and back, so that a later process can skip the
 * files they came from. Freezing appends fixed-size records to one string and their texts to
 * another, then joins head, records and texts. Thawing walks the same order and refuses the block
 * at the first disagreement in counts, offsets or file states, so a change to that order has to be
 * made in both directions. Loading tries the image in the folder and falls back to the files
 * wherever that yields no metrics.
 */
#include "metrics/metric_image.h"

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "evdb_message.h"
#include "file_path.h"
#include "image/image.h"

namespace orzu::metric {

// The records lie in the section as in memory: their layout is the format.
#define ORZU_METRIC_LAYOUT(record, ...) \
    static_assert(__VA_ARGS__,          \
                  "layout of " #record ": the image holds it as in memory; change kImageVersion (image.h) with it")
ORZU_METRIC_LAYOUT(MetricSectionHead,
                   std::is_trivially_copyable_v<MetricSectionHead> && sizeof(MetricSectionHead) == 24 &&
                       offsetof(MetricSectionHead, groups) == 4 && offsetof(MetricSectionHead, sources) == 8 &&
                       offsetof(MetricSectionHead, messages) == 12 && offsetof(MetricSectionHead, text_bytes) == 16);
ORZU_METRIC_LAYOUT(MetricRecord, std::is_trivially_copyable_v<MetricRecord> && sizeof(MetricRecord) == 40 &&
                                     offsetof(MetricRecord, expression) == 8 &&
                                     offsetof(MetricRecord, no_group_text) == 36);
ORZU_METRIC_LAYOUT(MetricGroupRecord, sizeof(MetricGroupRecord) == 8 && offsetof(MetricGroupRecord, description) == 4);
// `reserved` fills the four bytes after `name` that would otherwise be padding before the 8-byte
// fields, so that put writes no bytes of unset value.
ORZU_METRIC_LAYOUT(MetricSourceRecord, sizeof(MetricSourceRecord) == 24 && offsetof(MetricSourceRecord, bytes) == 8 &&
                                           offsetof(MetricSourceRecord, mtime) == 16);
#undef ORZU_METRIC_LAYOUT

namespace {

namespace fs = std::filesystem;

struct FileState {
    std::string name;
    uint64_t bytes = 0;
    int64_t mtime = 0;
};

// False when the size or the time cannot be read, with `out` then partly filled. The name is kept
// without its folder, so that a folder moved with its files' times intact still matches.
bool file_state(const std::string& path, FileState& out) {
    const fs::path p = native_path(path);
    std::error_code ec;
    out.name = p.filename().u8string();
    out.bytes = fs::file_size(p, ec);
    if (ec) {
        return false;
    }
    // The count has the file clock's own unit and epoch, so it serves for an equality test against
    // another count of that clock, not as a date.
    out.mtime = static_cast<int64_t>(fs::last_write_time(p, ec).time_since_epoch().count());
    return !ec;
}

template <typename T>
void put(std::string& out, const T& record) {
    out.append(reinterpret_cast<const char*>(&record), sizeof record);
}

// Texts joined NUL-terminated; false once one holds a NUL of its own.
class Texts {
public:
    // The first byte is the NUL at offset 0, which empty texts share. Adding "ipc" then returns 1
    // and leaves 5 bytes, so the next text starts at 5.
    Texts() : bytes_(1, '\0') {}
    uint32_t add(const std::string& text) {
        if (text.empty()) {
            return 0;
        }
        // Offsets carry no length, so a text with a NUL inside would be read back cut short. Once
        // false, ok_ stays false.
        ok_ = ok_ && text.find('\0') == std::string::npos;
        const auto at = static_cast<uint32_t>(bytes_.size());
        bytes_.append(text).push_back('\0');
        return at;
    }
    // Offsets are narrowed to 32 bits as add hands them out; a total too large for that is caught
    // here, so ask after the last add.
    bool ok() const { return ok_ && bytes_.size() <= UINT32_MAX; }
    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
    bool ok_ = true;
};

// Replaces each occurrence of the folder with the one-character mark, so that the messages name
// whatever folder they are thawed in. An empty folder would match at each position without moving
// `i` on, hence the check for it.
std::string marked(const std::string& messages, const std::string& folder) {
    std::string out;
    for (size_t i = 0; i < messages.size();) {
        if (!folder.empty() && messages.compare(i, folder.size(), folder) == 0) {
            out += evdb::kFolderMark;
            i += folder.size();
        } else {
            out += messages[i++];
        }
    }
    return out;
}

// Reads records from a section nobody vouches for: each read is checked
// against its size, and copied, as the section keeps no alignment.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool take(T& out) {
        // `at_` does not pass the size, so the subtraction cannot wrap. On false, `out` and the
        // position are unchanged.
        if (bytes_.size() - at_ < sizeof(T)) {
            return false;
        }
        std::memcpy(&out, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }
    std::string_view rest() const { return bytes_.substr(at_); }

private:
    std::string_view bytes_;
    size_t at_ = 0;
};

}  // namespace

std::string freeze_metrics(const Metrics& metrics, const std::string& folder, const std::string& messages) {
    std::vector<std::string> files;
    std::string error;
    if (!Metrics::files(folder, files, error)) {
        return {};
    }
    Texts texts;
    std::string records;
    for (const Metric& m : metrics.all()) {
        const MetricRecord r{texts.add(m.name),         texts.add(m.pmu),         texts.add(m.expression),
                             texts.add(m.brief),        texts.add(m.description), texts.add(m.scale_unit),
                             texts.add(m.threshold),    texts.add(m.constraint),  texts.add(m.group_text),
                             texts.add(m.no_group_text)};
        put(records, r);
    }
    for (const auto& [name, description] : metrics.groups()) {
        put(records, MetricGroupRecord{texts.add(name), texts.add(description)});
    }
    for (const std::string& path : files) {
        FileState state;
        if (!file_state(path, state)) {
            return {};
        }
        put(records, MetricSourceRecord{texts.add(state.name), 0, state.bytes, state.mtime});
    }
    MetricSectionHead head{};
    head.metrics = static_cast<uint32_t>(metrics.all().size());
    head.groups = static_cast<uint32_t>(metrics.groups().size());
    head.sources = static_cast<uint32_t>(files.size());
    // The messages have to be added before ok() is asked and text_bytes is taken, or neither would
    // cover them.
    head.messages = texts.add(marked(messages, folder));
    if (!texts.ok()) {
        return {};
    }
    head.text_bytes = static_cast<uint32_t>(texts.bytes().size());
    std::string out;
    put(out, head);
    return out + records + texts.bytes();
}

std::unique_ptr<Metrics> thaw_metrics(std::string_view section, const std::string& folder, std::string& messages,
                                      std::string& problem) {
    // The default reason, set first so that each plain `return nullptr` below reports it; changed
    // files overwrite it and success clears it.
    problem = "its metrics do not agree with each other";
    Reader reader(section);
    MetricSectionHead head{};
    if (!reader.take(head)) {
        return nullptr;
    }
    // The counts are bounded by what the section could hold before memory is set aside. In 1000
    // bytes at most 25 metric records of 40 bytes fit: a count of 26 gives an empty vector, and
    // the comparison below refuses it.
    std::vector<MetricRecord> metric_records(head.metrics <= section.size() / sizeof(MetricRecord) ? head.metrics : 0);
    std::vector<MetricGroupRecord> group_records(head.groups <= section.size() / sizeof(MetricGroupRecord) ? head.groups
                                                                                                           : 0);
    std::vector<MetricSourceRecord> source_records(
        head.sources <= section.size() / sizeof(MetricSourceRecord) ? head.sources : 0);
    if (metric_records.size() != head.metrics || group_records.size() != head.groups ||
        source_records.size() != head.sources) {
        return nullptr;
    }
    for (MetricRecord& r : metric_records) {
        if (!reader.take(r)) {
            return nullptr;
        }
    }
    for (MetricGroupRecord& r : group_records) {
        if (!reader.take(r)) {
            return nullptr;
        }
    }
    for (MetricSourceRecord& r : source_records) {
        if (!reader.take(r)) {
            return nullptr;
        }
    }
    const std::string_view texts = reader.rest();
    // The closing NUL lets `text` build a string from a bare pointer: from any offset in range, a
    // terminator comes before the view ends.
    if (texts.size() != head.text_bytes || texts.empty() || texts.front() != '\0' || texts.back() != '\0') {
        return nullptr;
    }
    // Set by an offset out of range and then left set, so that a run of `text` calls can be
    // checked once, after the last.
    bool bad = false;
    auto text = [&texts, &bad](uint32_t offset) -> std::string {
        if (offset >= texts.size()) {
            bad = true;
            return {};
        }
        return std::string(texts.data() + offset);
    };
    std::vector<std::string> files;
    std::string error;
    // Files and records are paired by position, so this relies on Metrics::files listing an
    // unchanged folder in the same order as when the section was made.
    if (!Metrics::files(folder, files, error) || files.size() != source_records.size()) {
        problem = "the metric files have changed since it was made";
        return nullptr;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        FileState state;
        const MetricSourceRecord& r = source_records[i];
        const std::string name = text(r.name);
        // Checked before the comparison, so that a wrong offset is not reported as a changed file.
        if (bad) {
            return nullptr;
        }
        if (!file_state(files[i], state) || state.name != name || state.bytes != r.bytes || state.mtime != r.mtime) {
            problem = "the metric files have changed since it was made";
            return nullptr;
        }
    }
    std::vector<Metric> list(metric_records.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const MetricRecord& r = metric_records[i];
        Metric& m = list[i];
        m.name = text(r.name);
        m.pmu = text(r.pmu);
        m.expression = text(r.expression);
        m.brief = text(r.brief);
        m.description = text(r.description);
        m.scale_unit = text(r.scale_unit);
        m.threshold = text(r.threshold);
        m.constraint = text(r.constraint);
        m.group_text = text(r.group_text);
        m.no_group_text = text(r.no_group_text);
    }
    std::map<std::string, std::string> groups;
    for (const MetricGroupRecord& r : group_records) {
        std::string name = text(r.name);
        groups[std::move(name)] = text(r.description);
    }
    const std::string stored = text(head.messages);
    if (bad) {
        return nullptr;
    }
    std::unique_ptr<Metrics> out = Metrics::of_fields(std::move(list), std::move(groups));
    if (out == nullptr) {
        return nullptr;
    }
    // The refusals are all behind this point: `messages` is left alone by a failed thaw, and a
    // caller that then reads the files does not report twice.
    problem.clear();
    for (const char ch : stored) {
        if (ch == evdb::kFolderMark) {
            messages += folder;
        } else {
            messages += ch;
        }
    }
    return out;
}

std::unique_ptr<Metrics> load_metrics(const std::string& folder, std::string& errors) {
    const std::string path = join_path(folder, evdb::kImageName);
    std::error_code ec;
    if (!fs::exists(native_path(path), ec)) {
        return Metrics::load(folder, errors);
    }
    size_t size = 0;
    std::string problem;
    const std::shared_ptr<const void> bytes = evdb::read_image(path, size, problem);
    std::string_view section;
    // An image that cannot be used at all is the catalogue's load to report.
    const evdb::SectionTaken taken =
        bytes != nullptr ? evdb::image_section(bytes.get(), size, evdb::kSectionMetrics, section, problem)
                         : evdb::SectionTaken::kImageRefused;
    if (taken == evdb::SectionTaken::kImageRefused) {
        return Metrics::load(folder, errors);
    }
    if (taken == evdb::SectionTaken::kSectionRefused) {
        errors += evdb_message(path, problem, "the metric files are read instead");
        return Metrics::load(folder, errors);
    }
    if (section.empty()) {
        return Metrics::load(folder, errors);  // an image made without its metrics
    }
    std::string messages;
    if (std::unique_ptr<Metrics> thawed = thaw_metrics(section, folder, messages, problem)) {
        errors += messages;
        return thawed;
    }
    errors += evdb_message(path, problem, "the metric files are read instead");
    return Metrics::load(folder, errors);
}

}  // namespace orzu::metric
