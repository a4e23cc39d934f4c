#include "library.h"

#if defined(_WIN32)
// The library's status codes share names with the NT statuses.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "option_text.h"
#include "sampling_utils.h"
#include "text.h"

namespace orzu::tool {
namespace {

#if defined(_WIN32)
int dup(int fd) { return _dup(fd); }
int dup2(int from, int to) { return _dup2(from, to); }
int close(int fd) { return _close(fd); }

// A file in the user's temporary folder that goes when it is closed.
// (tmpfile would put it in the root of the drive, where a user may not write.)
std::FILE* temporary_file() {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"orz", 0, name) == 0) {
        return nullptr;
    }
    return _wfopen(name, L"w+bTD");
}
#else
std::FILE* temporary_file() { return std::tmpfile(); }
#endif

std::optional<Failure> check(const char* operation, int status) {
    if (status == STATUS_OK) {
        return std::nullopt;
    }
    return Failure{operation, status};
}

}  // namespace

// The standard error stream redirected into a temporary file while one
// call runs, so that what the library writes there can be shown beside
// that call's result. One file serves every call, read from where the last
// one stopped. A file rather than a pipe: a long stream of warnings cannot
// block the writer.
class StderrCapture {
public:
    StderrCapture() : file_(temporary_file()) {}
    ~StderrCapture() {
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    void begin() {
        std::fflush(stderr);
        saved_ = file_ != nullptr ? dup(STDERR_FILENO) : -1;
        if (saved_ >= 0 && dup2(fileno(file_), STDERR_FILENO) < 0) {
            close(saved_);
            saved_ = -1;
        }
    }

    std::string end() {
        std::string text;
        if (saved_ < 0) {
            return text;
        }
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
        std::fflush(file_);
        std::fseek(file_, read_, SEEK_SET);
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) {
            text.append(buffer, n);
        }
        read_ += static_cast<long>(text.size());
        std::fseek(file_, 0, SEEK_END);
        return text;
    }

private:
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    long read_ = 0;
};

namespace {

// Log lines (traces begin "<", failure lines with their fixed text) and the
// plug-ins' own notes (unless `notes` is false: dropped) belong on the real
// standard error stream; the rest is what the translation warned about.
std::string keep_warnings(const std::string& captured, bool notes = true) {
    std::string warnings;
    std::string passed;
    size_t start = 0;
    while (start < captured.size()) {
        size_t end = captured.find('\n', start);
        end = end == std::string::npos ? captured.size() : end + 1;
        const std::string line = captured.substr(start, end - start);
        const bool note = line.rfind(EVDB_MESSAGE_PREFIX, 0) == 0;
        const bool passes = line.rfind("<", 0) == 0 || line.rfind("Operation failed with error code ", 0) == 0;
        if (passes || (note && notes)) {
            passed += line;
        } else if (!note) {
            warnings += line;
        }
        start = end;
    }
    std::fputs(passed.c_str(), stderr);
    return warnings;
}

// A library opened through the utilities, closed with the object.
class Module {
public:
    Module() = default;
    explicit Module(long long handle) : handle_(handle) {}
    ~Module() { OSI_DLL_Close(handle_); }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;
    Module& operator=(Module&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }

    template <typename Entry>
    Entry entry(const char* name) const {
        return reinterpret_cast<Entry>(OSI_DLL_Sym(handle_, name));
    }

private:
    long long handle_ = OSI_DLL_INVALID;
};

// Entry point `name` of the picker, which also answers the questions that
// need no set-up (DLL_Describe_Processor, DLL_Check_Folder) for any
// processor.
template <typename Entry>
std::optional<Failure> picker_entry(Module& picker, const char* name, Entry& out) {
    picker = Module(OSI_DLL_Open(ORZU_PICKER_FILE_NAME, 0));
    out = picker.entry<Entry>(name);
    if (out == nullptr) {
        return Failure{name, STATUS_SYMBOL_NOT_FOUND};
    }
    return std::nullopt;
}

// The plug-in argument string of a catalogue folder and a cpuid string,
// either of which may be "".
std::string plugin_argument_of(const std::string& catalogue, const std::string& cpuid) {
    // Values quoted where the string would split them: a folder may have any name.
    std::string argument = catalogue.empty() ? std::string{} : orzu::option_text("catalogue", catalogue);
    if (!cpuid.empty()) {
        argument += (argument.empty() ? "" : ";") + orzu::option_text("cpu", cpuid);
    }
    return argument;
}

// Opens the plug-in of the first device that the picker lists for processor
// `cpu` (0: this machine's): the one whose inspection entry points answer
// for the library's set-ups. The picker records the processor it is asked
// about for the whole process, as the library's set-up does; asked about the
// processor that the tool set up, it changes nothing. Its lists stay valid
// for the life of the process, also once it is closed.
std::optional<Failure> open_first_plugin(uint32_t cpu, const std::string& argument, Module& plugin) {
    Module picker;
    DLL_Platform_Picker_With_Argument_fn pick = nullptr;
    if (auto f = picker_entry(picker, "DLL_Platform_Picker_With_Argument", pick)) {
        return f;
    }
    unsigned char record[PLATFORM_PICKER_RECORD_SIZE] = {};
    const WideString wide = to_wide(argument);
    const PLATFORM_DEVICE_LIST* devices = pick(cpu, record, 0, argument.empty() ? nullptr : wide.c_str());
    if (devices == nullptr || devices->count == 0 || devices->devices[0].plugin_path == nullptr) {
        return Failure{"DLL_Platform_Picker", STATUS_UNSUPPORTED_PLATFORM};
    }
    plugin = Module(OSI_DLL_Open(to_wide(devices->devices[0].plugin_path).c_str(), 0));
    return std::nullopt;
}

// The register set-up writes run_info values from -4 to 0; this one means
// the record array never reached the plug-in.
constexpr int32_t kNotTranslated = INT32_MIN;

}  // namespace

Library::Library() : capture_(std::make_unique<StderrCapture>()) {}

Library::~Library() {
    if (handle_ != nullptr) {
        ORZU_close(handle_);
    }
}

std::optional<Failure> Library::open() { return check("ORZU_open", ORZU_open(&handle_)); }

std::optional<Failure> Library::set_platform(uint32_t cpu, const std::string& catalogue, const std::string& cpuid) {
    cpu_ = cpu;
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = cpu;
    // The processor goes where a collector puts it, in the environment
    // record; the argument string names another folder of event files, and
    // the vendor of a processor given by its cpuid string.
    const std::string argument = plugin_argument_of(catalogue, cpuid);
    argument_ = argument;
    const WideString wide = to_wide(argument);
    const int status = ORZU_set_platform_environment(handle_, &environment, argument.empty() ? nullptr : wide.c_str());
    if (status == STATUS_OK) {
        // A lookup of a name that no catalogue has reaches every device and
        // tells whether the folder named has a catalogue for the processor.
        catalogue_status_ = ORZU_check_event_exists(handle_, to_wide("-").c_str());
    }
    return check("ORZU_set_platform_environment", status);
}

std::optional<Failure> Library::catalogue_missing() const {
    if (catalogue_status_ != EVDB_STATUS_NO_CATALOGUE) {
        return std::nullopt;
    }
    return Failure{"ORZU_check_event_exists", catalogue_status_};
}

std::optional<Failure> Library::pmus(std::vector<Pmu>& out) {
    unsigned int count = 0;
    int status = ORZU_get_pmu_list(handle_, nullptr, &count);
    if (status != STATUS_OK && status != STATUS_BUFFER_TOO_SMALL) {
        return check("ORZU_get_pmu_list", status);
    }
    std::vector<A_PMU> list(count, A_PMU{});
    if (count > 0) {
        status = ORZU_get_pmu_list(handle_, list.data(), &count);
    }
    for (const A_PMU& pmu : list) {
        if (pmu.name != nullptr) {
            out.push_back(Pmu{pmu.name, pmu.general_counters, pmu.fixed_counters, pmu.unit_count});
        }
    }
    ORZU_free_pmu_list(handle_, list.data(), &count);
    return check("ORZU_get_pmu_list", status);
}

std::optional<Failure> Library::events(const std::string& pmu, int option, std::vector<ListedEvent>& out) {
    // The first call may not pass a null list, so it offers one empty entry.
    std::vector<EVENT_LIST_ENTRY> list(1);
    unsigned int count = 0;
    int status = ORZU_get_events_with_option(handle_, option, &count, list.data(), pmu.c_str());
    if (status == STATUS_BUFFER_TOO_SMALL) {
        list.resize(count);
        status = ORZU_get_events_with_option(handle_, option, &count, list.data(), pmu.c_str());
    }
    if (status != STATUS_OK) {
        return check("ORZU_get_events_with_option", status);
    }
    for (unsigned int i = 0; i < count && i < list.size(); ++i) {
        list[i].name[ORZU_TEXT_CAPACITY - 1] = 0;
        out.push_back(ListedEvent{pmu, to_utf8(list[i].name), list[i].value, "", false});
    }
    return std::nullopt;
}

template <typename Call>
auto Library::quietly(Call call, bool notes) {
    if (capturing_) {
        return call();
    }
    capture_->begin();
    const auto result = call();
    keep_once(keep_warnings(capture_->end(), notes));
    return result;
}

void Library::in_one_capture(const std::function<void()>& calls) {
    if (capturing_) {
        calls();
        return;
    }
    capture_->begin();
    capturing_ = true;
    try {
        calls();
    } catch (...) {
        // The stream given back before the failure is reported on it.
        capturing_ = false;
        capture_->end();
        throw;
    }
    capturing_ = false;
    keep_once(keep_warnings(capture_->end()));
}

void Library::keep_once(const std::string& captured) {
    // Each call of an info reads the same specification: its warning once.
    size_t start = 0;
    while (start < captured.size()) {
        size_t end = captured.find('\n', start);
        end = end == std::string::npos ? captured.size() : end;
        const std::string line = captured.substr(start, end - start);
        if (!line.empty() && std::find(warnings_.begin(), warnings_.end(), line) == warnings_.end()) {
            warnings_.push_back(line);
        }
        start = end + 1;
    }
}

std::vector<std::string> Library::take_warnings() { return std::exchange(warnings_, {}); }

int Library::event_exists(const std::string& name) {
    return quietly([&] { return ORZU_check_event_exists(handle_, to_wide(name).c_str()); });
}

std::optional<Failure> Library::attribute(const std::string& name, const std::string& tag, std::string& out) {
    ORZU_WCHAR value[ORZU_TEXT_CAPACITY] = {};
    const int status = quietly([&] {
        return ORZU_get_event_attribute_value_string(handle_, to_wide(name).c_str(), to_wide(tag).c_str(), value);
    });
    if (status == STATUS_OK) {
        out = to_utf8(value);
    }
    return check("ORZU_get_event_attribute_value_string", status);
}

std::optional<Failure> Library::help(const std::string& name, std::string& text, unsigned int& value) {
    ORZU_WCHAR help[ORZU_TEXT_CAPACITY] = {};
    const int status = quietly([&] { return ORZU_get_help_info(handle_, to_wide(name).c_str(), help, &value); });
    if (status == STATUS_OK) {
        text = to_utf8(help);
    }
    return check("ORZU_get_help_info", status);
}

std::optional<Failure> Library::sample_after(const std::string& name, unsigned int& out) {
    return check("ORZU_get_sample_after_value",
                 quietly([&] { return ORZU_get_sample_after_value(handle_, to_wide(name).c_str(), &out); }));
}

std::optional<Failure> Library::modifiers(const std::string& name, std::vector<Modifier>& out) {
    const WideString wide = to_wide(name);
    // As for the event list, the size query offers one element, not null.
    std::vector<ORZU_MODIFIER> buffer(1);
    unsigned int count = 0;
    int status = quietly([&] { return ORZU_get_event_modifiers(handle_, wide.c_str(), &count, buffer.data()); });
    if (status == STATUS_BUFFER_TOO_SMALL) {
        buffer.assign(count, ORZU_MODIFIER{});
        status = quietly([&] { return ORZU_get_event_modifiers(handle_, wide.c_str(), &count, buffer.data()); });
    }
    if (status != STATUS_OK) {
        return check("ORZU_get_event_modifiers", status);
    }
    for (unsigned int i = 0; i < count && i < buffer.size(); ++i) {
        buffer[i].name[ORZU_MODIFIER_NAME_CAPACITY - 1] = '\0';
        out.push_back(Modifier{buffer[i].name, buffer[i].rule});
    }
    return std::nullopt;
}

std::optional<Failure> Library::encode(const std::string& specification, Encoding& out) {
    EVENT_RUN_ENTRY entry{};
    const WideString wide = to_wide(specification);
    if (wide.size() >= sizeof entry.specification / sizeof entry.specification[0]) {
        return Failure{"ORZU_get_run_info_for_events", STATUS_INVALID_ARGUMENT};
    }
    std::memcpy(entry.specification, wide.c_str(), (wide.size() + 1) * sizeof(ORZU_WCHAR));
    entry.run_info = kNotTranslated;
    int setup = 0;

    capture_->begin();
    const int status = ORZU_get_run_info_for_events(handle_, 1, &entry, &setup);
    out.warnings = keep_warnings(capture_->end());
    if (status != STATUS_OK) {
        return check("ORZU_get_run_info_for_events", status);
    }
    out.run_info = entry.run_info;
    out.translated = entry.run_info != kNotTranslated;
    if (!out.translated) {
        return std::nullopt;
    }

    Module plugin;
    if (open_first_plugin(cpu_, argument_, plugin)) {
        return std::nullopt;
    }
    if (auto get_raw = plugin.entry<DLL_Get_Raw_Config_fn>("DLL_Get_Raw_Config")) {
        ORZU_RAW_CONFIG raw{};
        if (get_raw(0, &raw) == STATUS_OK) {
            out.raw = raw;
        }
    }
    if (auto get_record = plugin.entry<DLL_Get_Last_Record_fn>("DLL_Get_Last_Record")) {
        DRV_EVENT record{};
        if (get_record(0, &record) == STATUS_OK) {
            out.record = record;
        }
    }
    // The plug-in takes the configuration apart with the format table that
    // it encoded it with.
    if (auto get_terms = plugin.entry<DLL_Get_Raw_Terms_fn>("DLL_Get_Raw_Terms")) {
        unsigned int count = 0;
        if (get_terms(0, nullptr, &count) == STATUS_OK) {
            out.terms.resize(count);
            if (get_terms(0, out.terms.data(), &count) == STATUS_OK) {
                out.terms.resize(count);
            } else {
                out.terms.clear();
            }
        }
    }
    return std::nullopt;
}

std::optional<Failure> Library::inspection() {
    if (!inspection_looked_up_) {
        inspection_looked_up_ = true;
        Module plugin;
        inspection_failure_ = open_first_plugin(cpu_, argument_, plugin);
        // The entry points outlive this reference to their module: the
        // platform environment keeps the plug-in loaded while the handle is open.
        description_ = plugin.entry<DLL_Get_Description_fn>("DLL_Get_Description");
        facts_ = plugin.entry<DLL_Get_Event_Facts_fn>("DLL_Get_Event_Facts");
        modifier_terms_ = plugin.entry<DLL_Get_Modifier_Terms_fn>("DLL_Get_Modifier_Terms");
    }
    return inspection_failure_;
}

std::optional<Failure> Library::schedule(const std::vector<std::string>& specifications,
                                         const ORZU_SCHEDULE_ENVIRONMENT& environment, ORZU_SCHEDULE*& out) {
    out = nullptr;
    std::vector<EVENT_RUN_ENTRY> entries(specifications.size());
    for (size_t i = 0; i < specifications.size(); ++i) {
        const WideString wide = to_wide(specifications[i]);
        if (wide.size() >= sizeof entries[i].specification / sizeof entries[i].specification[0]) {
            return Failure{"ORZU_get_run_info_for_events", STATUS_INVALID_ARGUMENT};
        }
        std::memcpy(entries[i].specification, wide.c_str(), (wide.size() + 1) * sizeof(ORZU_WCHAR));
    }
    Module plugin;
    if (auto f = open_first_plugin(cpu_, argument_, plugin)) {
        return f;
    }
    const auto get_record = plugin.entry<DLL_Get_Last_Record_fn>("DLL_Get_Last_Record");
    const auto schedule = plugin.entry<DLL_Schedule_Events_ORZU_fn>("DLL_Schedule_Events_ORZU");
    if (get_record == nullptr || schedule == nullptr) {
        return Failure{get_record == nullptr ? "DLL_Get_Last_Record" : "DLL_Schedule_Events_ORZU",
                       STATUS_SYMBOL_NOT_FOUND};
    }
    // The records are the set-up's: the library translates the
    // specifications for the first device's plug-in, which keeps them for
    // this thread. The set-up's notes on precise sampling are the encoding's
    // business, not the plan's.
    const unsigned int count = static_cast<unsigned int>(entries.size());
    int setup = 0;
    const int status = quietly(
        [&] { return count == 0 ? STATUS_OK : ORZU_get_run_info_for_events(handle_, count, entries.data(), &setup); },
        false);
    if (status != STATUS_OK) {
        return check("ORZU_get_run_info_for_events", status);
    }
    std::vector<DRV_EVENT> records(count);
    for (unsigned int i = 0; i < count; ++i) {
        if (const int read = get_record(i, &records[i]); read != STATUS_OK) {
            return check("DLL_Get_Last_Record", read);
        }
    }
    const WideString argument = to_wide(argument_);
    return check("DLL_Schedule_Events_ORZU",
                 schedule(argument_.empty() ? nullptr : argument.c_str(), records.data(), count, &environment, &out));
}

std::optional<Failure> Library::description(const std::string& name, std::string& out) {
    if (auto f = inspection()) {
        return f;
    }
    if (description_ == nullptr) {
        return Failure{"DLL_Get_Description", STATUS_SYMBOL_NOT_FOUND};
    }
    char* text = nullptr;
    const WideString argument = to_wide(argument_);
    const int status = description_(argument_.empty() ? nullptr : argument.c_str(), name.c_str(), &text);
    if (status == STATUS_OK && text != nullptr) {
        out = text;
    }
    return check("DLL_Get_Description", status);
}

void* Library::plugin_entry(const char* name) {
    Module plugin;
    if (open_first_plugin(cpu_, argument_, plugin)) {
        return nullptr;
    }
    // As for DLL_Get_Description: the platform environment keeps the plug-in loaded.
    return plugin.entry<void*>(name);
}

std::optional<Failure> Library::facts(const std::string& name, ORZU_EVENT_FACTS& out) {
    if (auto f = inspection()) {
        return f;
    }
    if (facts_ == nullptr) {
        return Failure{"DLL_Get_Event_Facts", STATUS_SYMBOL_NOT_FOUND};
    }
    const WideString argument = to_wide(argument_);
    return check("DLL_Get_Event_Facts", facts_(argument_.empty() ? nullptr : argument.c_str(), name.c_str(), &out));
}

std::optional<Failure> Library::modifier_terms(const std::string& name, std::vector<ORZU_MODIFIER_TERM>& out) {
    out.clear();
    if (auto f = inspection()) {
        return f;
    }
    if (modifier_terms_ == nullptr) {
        return Failure{"DLL_Get_Modifier_Terms", STATUS_SYMBOL_NOT_FOUND};
    }
    const WideString argument = to_wide(argument_);
    const ORZU_WCHAR* arg = argument_.empty() ? nullptr : argument.c_str();
    unsigned int count = 0;
    int status = modifier_terms_(arg, name.c_str(), nullptr, &count);
    if (status == STATUS_OK) {
        out.resize(count);
        status = modifier_terms_(arg, name.c_str(), out.data(), &count);
        out.resize(status == STATUS_OK ? count : 0);
    }
    return check("DLL_Get_Modifier_Terms", status);
}

std::optional<Failure> Library::event_object_name(unsigned int cpu_type, std::string& out) {
    ORZU_WCHAR name[ORZU_TEXT_CAPACITY] = {};
    const int status = ORZU_get_processor_event_object_name_using_cpu_type(handle_, cpu_type, name);
    if (status == STATUS_OK) {
        out = to_utf8(name);
    }
    return check("ORZU_get_processor_event_object_name_using_cpu_type", status);
}

std::optional<Failure> Library::groups(unsigned int cpu_type, unsigned int& out) {
    return check("ORZU_get_em_max_groups_number", ORZU_get_em_max_groups_number(handle_, cpu_type, &out));
}

std::optional<Failure> library_version(unsigned int& major, unsigned int& minor) {
    return check("ORZU_get_version", ORZU_get_version(&major, &minor));
}

std::optional<Failure> describe_processor(uint32_t cpu, const std::string& catalogue, ORZU_PROCESSOR_INFO& out,
                                          const std::string& cpuid) {
    Module picker;
    DLL_Describe_Processor_fn describe = nullptr;
    if (auto f = picker_entry(picker, "DLL_Describe_Processor", describe)) {
        return f;
    }
    const std::string argument = plugin_argument_of(catalogue, cpuid);
    const WideString wide = to_wide(argument);
    return check("DLL_Describe_Processor", describe(argument.empty() ? nullptr : wide.c_str(), cpu, &out));
}

namespace {

// A picker question about a path whose answer is a malloc'ed report and a
// count (DLL_Check_Folder and DLL_Check_Map share the shape).
std::optional<Failure> picker_report(const char* entry, const std::string& path, std::string& report,
                                     unsigned int& count) {
    Module picker;
    DLL_Check_Folder_fn ask = nullptr;
    if (auto f = picker_entry(picker, entry, ask)) {
        return f;
    }
    char* text = nullptr;
    const int status = ask(path.c_str(), &text, &count);
    if (text != nullptr) {
        report = text;
        std::free(text);
    }
    return check(entry, status);
}

}  // namespace

std::optional<Failure> check_folder(const std::string& folder, std::string& report, unsigned int& events) {
    return picker_report("DLL_Check_Folder", folder, report, events);
}

std::optional<Failure> check_map(const std::string& root, std::string& report, unsigned int& rows) {
    static_assert(std::is_same_v<DLL_Check_Map_fn, DLL_Check_Folder_fn>, "the two checks answer alike");
    return picker_report("DLL_Check_Map", root, report, rows);
}

uint32_t host_signature() {
    Module picker;
    DLL_Describe_Processor_fn describe = nullptr;
    ORZU_PROCESSOR_INFO info{};
    // Signature 0 asks about the processor that the picker chose last, this
    // machine's when it chose none or was asked about 0.
    if (picker_entry(picker, "DLL_Describe_Processor", describe) || describe(nullptr, 0, &info) != STATUS_OK) {
        return 0;
    }
    return info.signature;
}

std::string picker_file() { return to_utf8(ORZU_PICKER_FILE_NAME); }

#if defined(_WIN32)
const char* const kUtilsFile = "vexlor_sampling_utils_2.1.dll";

void set_environment(const char* name, const char* value) { _putenv_s(name, value); }
#else
const char* const kUtilsFile = "libvexlor_sampling_utils.so";

void set_environment(const char* name, const char* value) { setenv(name, value, 1); }
#endif

}  // namespace orzu::tool
