#include "catalogue/evdb_catalogue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "catalogue/own_module.h"
#include "catalogue/processor_map.h"
#include "cpu_type_table.h"
#include "evdb_message.h"
#include "file_path.h"
#include "host_cpu.h"
#include "image/image.h"
#include "mapfile.h"
#include "model/formats.h"
#include "model/layouts.h"
#include "model/options.h"
#include "per_thread.h"
#include "reader/regular_file.h"
#include "sampling_utils.h"

namespace orzu::evdb {
namespace {

namespace fs = std::filesystem;

// The cache's bounds. Catalogues are kept for the life of the process, as
// the plug-ins hand out texts that point into them; past kMaxCatalogues
// folders, or kMaxRoots roots of event folders, another one is refused with
// a message. Past kMaxUses argument strings, or kMaxUseBytes of their
// texts, a new one is refused too (it gets no catalogue), with one message
// for all, so that no call resolves or reports a string more than once.
constexpr size_t kMaxCatalogues = 128;
constexpr size_t kMaxUses = 4096;
constexpr size_t kMaxUseBytes = size_t{4} << 20;
// The longest argument string that a use can keep, with the unit that leads its key.
constexpr size_t kMaxArgumentUnits = kMaxUseBytes / sizeof(ORZU_WCHAR) - 1;

// The folder of this library, resolved, with no final separator.
std::string own_folder() {
    const std::string path = module_path_of(reinterpret_cast<const void*>(&own_folder));
    if (path.empty()) {
        return {};
    }
    std::error_code ec;
    const std::string resolved = canonical_path(path, ec);
    return ec ? std::string{} : folder_of(resolved);
}

// A path resolved where it exists, else as given: one folder spelt many
// ways is one key.
std::string resolved(const std::string& path) {
    std::error_code ec;
    const std::string canonical = canonical_path(path, ec);
    return ec ? path : canonical;
}

bool has_mapfile(const std::string& root) {
    std::error_code ec;
    return !root.empty() && fs::is_regular_file(native_path(join_path(root, "mapfile.csv")), ec);
}

// A root without a map whose own files are event files is one processor's
// folder, served as it is to any processor.
bool is_processor_folder(const std::string& root) {
    EventFiles files;
    std::string error;
    return !root.empty() && !has_mapfile(root) && list_event_files(root, files, error) && !files.events.empty();
}

// The installed catalogue: beside the libraries' folder where an installed
// tree keeps it, else under this folder, where the build tree keeps it.
// Never the current folder, never an environment variable.
std::string find_default_root() {
    const std::string own = own_folder();
    if (own.empty()) {
        return {};
    }
    for (const char* relative : {ORZU_EVENTS_FROM_PLUGINS, ORZU_EVENTS_SUBDIR}) {
        const std::string candidate = join_path(own, relative);
        if (has_mapfile(candidate)) {
            return resolved(candidate);
        }
    }
    return {};
}

// An argument string with the processor it was resolved for: without
// "cpu=", the same string serves another processor after the next set-up.
using ArgumentText = std::basic_string<ORZU_WCHAR>;

struct UseKey {
    ArgumentText text;  // the argument, led by 1; or 0 for a null argument
    uint32_t picked;
    bool operator==(const UseKey& other) const { return picked == other.picked && text == other.text; }
};

struct UseKeyHash {
    size_t operator()(const UseKey& key) const {
        return std::hash<ArgumentText>()(key.text) ^ (size_t{key.picked} * 0x9E3779B97F4A7C15u);
    }
};

// A folder's catalogue, loaded once by the first call that needs it. The
// load runs outside the cache's lock, under this slot's own once-flag, so
// that it stalls only the calls that wait for this folder.
struct Slot {
    Loaded loaded;
    const Generation* generation = nullptr;  // the register formats its processors take
    RunOnce once;
};

struct Use {
    UseKey key;
    Slot* slot;
};

struct State {
    std::mutex mutex;                                               // guards the maps below, never held during a load
    ProcessorMaps processors;                                       // which folder and layouts a processor gets
    std::unordered_map<std::string, std::unique_ptr<Slot>> loaded;  // by resolved folder and generation
    std::unordered_map<UseKey, std::unique_ptr<Use>, UseKeyHash> uses;
    size_t use_bytes = 0;
    std::unordered_map<std::string, bool> processor_folders;  // by root: whether it is one processor's folder
    bool uses_full_reported = false;
    bool too_long_reported = false;
    std::atomic<uint32_t> picked{0};                    // the last set-up's processor, of any thread; 0: none yet
    std::atomic<const Loaded*> picked_loaded{nullptr};  // and its catalogue
    Slot nothing;
};

State& state() {
    // A failure while it is made leaves nothing behind, to be made again.
    static State* s = [] {
        auto made = std::make_unique<State>();
        made->processors.set_default_root(find_default_root());
        return made.release();
    }();
    return *s;
}

// This thread's last set-up and its last use: a collector with one handle
// per thread gets its own processor's answers whatever other threads set
// up, and repeated calls with one argument string cost a comparison.
struct ThreadChoice {
    uint32_t picked = 0;  // 0: no set-up in this thread yet
    const Loaded* picked_loaded = nullptr;
    const Use* last = nullptr;
};

ThreadChoice& thread_choice() {
    static PerThread<ThreadChoice>* choices = new PerThread<ThreadChoice>;
    return choices->get();
}

uint32_t effective_picked(const State& s) {
    const uint32_t mine = thread_choice().picked;
    return mine != 0 ? mine : s.picked.load(std::memory_order_acquire);
}

// The argument string in UTF-8; one that is not valid UTF-16 is reported
// and read as no options.
std::string argument_text(const ORZU_WCHAR* wide) {
    char* utf8 = nullptr;
    const int status = wcs_to_utf8_malloced(wide, &utf8);
    // Out of memory says nothing of the string: the call fails, and no
    // reading of the string as no options is kept.
    if (status == STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
    if (status != 0) {
        std::fputs(evdb_message("the plug-in argument is not valid UTF-16; it is ignored").c_str(), stderr);
        return {};
    }
    std::string text(utf8);
    std::free(utf8);
    return text;
}

// The slot of a folder for a generation, made empty on first sight; its
// load is the caller's.
Slot& slot_of(State& s, const std::string& folder, const Generation& generation, std::string& errors) {
    const std::string resolved_folder = resolved(folder);
    const std::string key = resolved_folder + '\n' + generation_name(generation);
    auto found = s.loaded.find(key);
    if (found != s.loaded.end()) {
        return *found->second;
    }
    if (s.loaded.size() >= kMaxCatalogues) {
        errors += evdb_message(std::to_string(kMaxCatalogues) + " event folders are loaded already; " +
                               resolved_folder + " is not read");
        return s.nothing;
    }
    auto slot = std::make_unique<Slot>();
    slot->loaded.folder = resolved_folder;
    slot->generation = &generation;
    return *s.loaded.emplace(key, std::move(slot)).first->second;
}

void flush(const std::string& errors) {
    if (!errors.empty()) {
        std::fputs(errors.c_str(), stderr);
        std::fflush(stderr);
    }
}

// The images of the installed root are mapped, as its libraries are; a
// folder that a caller names is read.
ImageAccess image_access(const Slot& slot) {
    const std::string& root = state().processors.default_root();
    const std::string& folder = slot.loaded.folder;
    const bool under =
        folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 && is_separator(folder[root.size()]);
    return !root.empty() && (under || folder == root) ? ImageAccess::kMapped : ImageAccess::kRead;
}

// The slot's catalogue, loaded by the first caller (from the folder's image
// when it is current); the others wait for this folder only. A load that
// throws leaves the slot to be loaded again by the next call.
const Loaded& ensure_loaded(Slot& slot) {
    if (&slot == &state().nothing) {
        return slot.loaded;
    }
    slot.once.run([&slot] {
        std::string errors;
        slot.loaded.catalogues =
            std::make_unique<FolderCatalogue>(slot.loaded.folder, *slot.generation, image_access(slot), errors);
        flush(errors);
    });
    return slot.loaded;
}

// The installed root's images load without a look at their files: whether
// the files are still those that an image was made from is checked once
// per process, by the second question that the folder's catalogue answers.
// The set-up and the first question are answered from the image as it was
// installed, as the libraries beside it serve as installed.
const Loaded& asked(const Loaded& loaded) {
    FolderCatalogue* catalogues = loaded.catalogues.get();
    if (catalogues != nullptr && catalogues->currency_due() && loaded.asked.exchange(true)) {
        std::string errors;
        catalogues->check_currency(errors);
        flush(errors);
    }
    return loaded;
}

// The target of an argument string's options: the
// processor ("cpu=", else the set-up's choice, else the host) and the root
// of event folders ("catalogue=", resolved so that its map is read once
// however it is spelt; else the installed root).
Target target_of(const State& s, const Options& options, uint32_t picked) {
    Target target;
    if (options.cpu != 0) {
        target.processor = {options.cpu, options.vendor};
    } else {
        const uint32_t signature = picked != 0 ? picked : host_signature();
        target.processor = {signature, vendor_of_signature(signature)};
    }
    target.root = options.catalogue_dir.empty() ? s.processors.default_root() : resolved(options.catalogue_dir);
    target.sysfs = options.sysfs_dir;
    return target;
}

// Whether a root is one processor's folder, listed once per root while
// kMaxRoots allow. The listing runs outside the lock.
bool processor_folder(State& s, const std::string& root) {
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto found = s.processor_folders.find(root);
        if (found != s.processor_folders.end()) {
            return found->second;
        }
    }
    const bool one = is_processor_folder(root);
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.processor_folders.size() < kMaxRoots) {
        s.processor_folders.emplace(root, one);
    }
    return one;
}

// What an argument string resolves to, worked out before the lock is
// taken: its options, its target and the file system's answers about it.
struct Resolution {
    Options options;
    Target target;
    bool processor_folder = false;
};

Resolution prepare(State& s, const ORZU_WCHAR* arg, uint32_t picked) {
    Resolution r;
    r.options = parse_options(arg == nullptr ? std::string{} : argument_text(arg));
    r.target = target_of(s, r.options, picked);
    r.processor_folder = processor_folder(s, r.target.root);
    return r;
}

// The slot of a prepared string, under the lock; the string's problems go
// to `errors`, once, as it is resolved once.
Slot& resolve(State& s, const Resolution& r, std::string& errors) {
    for (const auto& item : r.options.unknown) {
        errors += evdb_message("unknown option \"" + item + "\" ignored");
    }
    const Target& target = r.target;
    if (r.processor_folder) {
        return slot_of(s, target.root, s.processors.served_generation(target, target.root, errors), errors);
    }
    std::string why;
    const std::string name =
        target.root.empty() ? std::string{} : s.processors.folder_name(target.root, target.processor, errors, &why);
    if (name.empty()) {
        // The map that decided says why it serves nothing, once per string.
        if (!why.empty()) {
            errors += evdb_message("no event folder for processor " + processor_text(target.processor), why);
        }
        return s.nothing;
    }
    const std::string folder = join_path(target.root, name);
    return slot_of(s, folder, s.processors.served_generation(target, folder, errors), errors);
}

// The units of an argument string, counting as far as `bound` only.
size_t units_within(const ORZU_WCHAR* arg, size_t bound) {
    size_t n = 0;
    while (n <= bound && arg[n] != 0) {
        ++n;
    }
    return n;
}

// The slot that an argument string names for a processor, kept as a use
// while the bounds allow; past them, a new string gets no catalogue.
Slot& slot_for(State& s, const ORZU_WCHAR* arg, uint32_t picked, const Use*& use) {
    std::string errors;
    if (arg != nullptr && units_within(arg, kMaxArgumentUnits) > kMaxArgumentUnits) {
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!s.too_long_reported) {
                s.too_long_reported = true;
                errors += evdb_message("a plug-in argument string of more than " + std::to_string(kMaxArgumentUnits) +
                                       " units is refused, as are later ones");
            }
        }
        flush(errors);
        return s.nothing;
    }
    UseKey key{arg == nullptr ? ArgumentText(1, '0') : ArgumentText(1, '1') + arg, picked};
    const size_t bytes = key.text.size() * sizeof(ORZU_WCHAR);
    const auto full = [&s, bytes] { return s.uses.size() >= kMaxUses || s.use_bytes + bytes > kMaxUseBytes; };
    bool refused = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        const auto found = s.uses.find(key);
        if (found != s.uses.end()) {
            use = found->second.get();
            return *found->second->slot;
        }
        refused = full();
        if (refused && !s.uses_full_reported) {
            s.uses_full_reported = true;
            errors += evdb_message(std::to_string(s.uses.size()) +
                                   " plug-in argument strings are kept already; later ones are refused");
        }
    }
    if (refused) {
        flush(errors);
        return s.nothing;
    }
    const Resolution prepared = prepare(s, arg, picked);
    Slot* slot = &s.nothing;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Another thread may have resolved the same string meanwhile.
        const auto found = s.uses.find(key);
        if (found != s.uses.end()) {
            use = found->second.get();
            return *found->second->slot;
        }
        if (!full()) {
            slot = &resolve(s, prepared, errors);
            s.use_bytes += bytes;
            auto made = std::make_unique<Use>(Use{key, slot});
            use = made.get();
            s.uses.emplace(std::move(key), std::move(made));
        }
    }
    flush(errors);
    return *slot;
}

bool matches(const Use& use, const ORZU_WCHAR* arg, uint32_t picked) {
    if (use.key.picked != picked) {
        return false;
    }
    const ArgumentText& text = use.key.text;
    if (arg == nullptr) {
        return text.size() == 1 && text[0] == '0';
    }
    if (text[0] != '1') {
        return false;
    }
    size_t i = 1;
    for (; i < text.size(); ++i) {
        if (arg[i - 1] != text[i]) {
            return false;
        }
    }
    return arg[i - 1] == 0;
}

const Loaded& loaded_with(State& s, const ORZU_WCHAR* arg, uint32_t picked) {
    ThreadChoice& mine = thread_choice();
    const Use* last = mine.last;
    if (last != nullptr && matches(*last, arg, picked)) {
        return last->slot->loaded;  // loaded before it became this thread's last use
    }
    const Use* use = nullptr;
    const Loaded& l = ensure_loaded(slot_for(s, arg, picked, use));
    if (use != nullptr) {
        mine.last = use;
    }
    return l;
}

}  // namespace

const Loaded& loaded_for_here(const ORZU_WCHAR* arg) {
    State& s = state();
    return asked(loaded_with(s, arg, effective_picked(s)));
}

const Catalogue* give_way_here(const Loaded& loaded, const Catalogue* from) {
    if (loaded.catalogues == nullptr) {
        return nullptr;
    }
    std::string errors;
    const Catalogue* instead = loaded.catalogues->give_way(from, errors);
    flush(errors);
    return instead;
}

const Loaded& set_picked_here(uint32_t signature, const ORZU_WCHAR* arg) {
    State& s = state();
    const uint32_t chosen = signature != 0 ? signature : host_signature();
    ThreadChoice& mine = thread_choice();
    mine.picked = chosen;
    s.picked.store(chosen, std::memory_order_release);
    const Loaded& loaded = loaded_with(s, arg, chosen);
    mine.picked_loaded = &loaded;
    s.picked_loaded.store(&loaded, std::memory_order_release);
    return loaded;
}

const Loaded& picked_loaded_here() {
    State& s = state();
    if (const Loaded* mine = thread_choice().picked_loaded) {
        return asked(*mine);
    }
    if (const Loaded* last = s.picked_loaded.load(std::memory_order_acquire)) {
        return asked(*last);
    }
    return asked(loaded_with(s, nullptr, host_signature()));
}

namespace {

void copy_text(const std::string& text, char* out, size_t capacity) {
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

void describe_processor_here(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out) {
    State& s = state();
    std::memset(&out, 0, sizeof out);
    const Options options = parse_options(arg == nullptr ? std::string{} : argument_text(arg));
    std::lock_guard<std::mutex> lock(s.mutex);
    Target target = target_of(s, options, effective_picked(s));
    if (signature != 0 && signature != target.processor.signature) {
        target.processor = {signature, vendor_of_signature(signature)};
    }
    const Processor& p = target.processor;
    out.signature = p.signature;
    const CpuTypeRow* row = cpu_type_by_signature(p.signature);
    out.cpu_type = row != nullptr ? static_cast<uint32_t>(row->type_number) : 0;
    copy_text(row != nullptr ? row->event_object_name : "Unknown", out.event_object_name, sizeof out.event_object_name);
    const std::string& root = target.root;
    std::string errors;
    std::string why;
    std::string vendor = p.vendor;
    const bool one_processor = is_processor_folder(root);
    const std::string name =
        root.empty() || one_processor ? std::string{} : s.processors.folder_name(root, p, errors, &why, &vendor);
    // The vendor that the map matched the signature as; a signature alone
    // that no row takes is written without one.
    copy_text(vendor.empty() ? processor_text(p) : cpuid_text(vendor, p.signature, true), out.cpuid, sizeof out.cpuid);
    if (one_processor) {
        copy_text(root, out.folder, sizeof out.folder);
        copy_text("the catalogue named is one processor's folder of event files", out.rule, sizeof out.rule);
    } else if (!name.empty()) {
        std::error_code ec;
        const std::string folder = join_path(root, name);
        const std::string resolved_folder = canonical_path(folder, ec);
        copy_text(ec ? folder : resolved_folder, out.folder, sizeof out.folder);
        copy_text(why, out.rule, sizeof out.rule);
    } else {
        copy_text(why, out.rule, sizeof out.rule);
    }
    target.processor.vendor = vendor;
    copy_text(generation_name(s.processors.served_generation(target, out.folder, errors, false)), out.generation,
              sizeof out.generation);
}

std::unique_ptr<Catalogue> check_folder_here(const std::string& folder, std::string& report) {
    std::error_code ec;
    std::unique_ptr<Catalogue> c =
        fs::is_regular_file(native_path(folder), ec) ? load_json_file(folder, report) : load_json(folder, report);
    // A folder is checked with the formats its name gives; a name that no
    // generation has is read with the fields every generation programs,
    // which a processor of a known generation would not be.
    if (c != nullptr && is_generic(c->generation())) {
        c->add_note(EVDB_CHECK_NOTE + orzu::evdb_message(folder,
                                                         "no processor generation has a folder of this name: read "
                                                         "with the fields that every generation programs; a "
                                                         "processor that mapfile.csv sends here is read with its "
                                                         "own generation's (orzu cpu-types --cpu shows which)"));
    }
    return c;
}

const Loaded* shared_loaded_for(const ORZU_WCHAR* arg, SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] { return &loaded_for_here(arg); });
}

const Catalogue* shared_give_way(const Loaded& loaded, const Catalogue* from, SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] { return give_way_here(loaded, from); });
}

const Loaded* shared_set_picked(uint32_t signature, const ORZU_WCHAR* arg, SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] { return &set_picked_here(signature, arg); });
}

const Loaded* shared_picked_loaded(SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] { return &picked_loaded_here(); });
}

bool shared_describe_processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out,
                               SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] {
        describe_processor_here(arg, signature, out);
        return true;
    });
}

Catalogue* shared_check_folder(const std::string& folder, std::string& report, SharedFailure& failure) noexcept {
    return caught_for_sharing(failure, [&] { return check_folder_here(folder, report).release(); });
}

}  // namespace orzu::evdb
