// The catalogues of the process, kept by the picker (libplatform_picker.so,
// which the plug-ins of every device role link): each is loaded once, on
// the first call that names it, and kept while the process lives.
//
// Which catalogue a call serves: the processor is the argument string's
// "cpu=", else the calling thread's last set-up (the picker's choice made
// in that thread), else the process's last, else the host; the folder of event
// files is the one that the catalogue root's mapfile.csv gives that
// processor (else the processor type table's event object name), under the
// argument string's "catalogue=" root, else under the installed default
// root, which lies at a fixed place relative to this library.
#ifndef ORZU_PLATFORM_EVDB_CATALOGUE_H
#define ORZU_PLATFORM_EVDB_CATALOGUE_H

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "image/image.h"
#include "model/catalogue.h"
#include "model/sets.h"
#include "orzu.h"
#include "orzu_evdb.h"
#include "run_once.h"

// EVDB_SHARED: what the catalogue library offers the picker and the
// plug-ins. EVDB_ENTRY_POINT: what the picker and the plug-ins export, and
// EVDB_EXPORT the same with C linkage, as their entry points are found. On
// Linux the version scripts keep everything else local; on Windows only
// what is marked is exported.
#if defined(_WIN32)
#if defined(ORZU_BUILDING_EVDB_CATALOGUE)
#define EVDB_SHARED __declspec(dllexport)
#else
#define EVDB_SHARED __declspec(dllimport)
#endif
#define EVDB_ENTRY_POINT __declspec(dllexport)
#else
#define EVDB_SHARED __attribute__((visibility("default")))
#define EVDB_ENTRY_POINT __attribute__((visibility("default")))
#endif
#define EVDB_EXPORT extern "C" EVDB_ENTRY_POINT

namespace orzu::metric {
class Metrics;
}

namespace orzu::evdb {

// Runs the body of a C entry point so that no exception leaves it: an
// allocation failure becomes STATUS_NO_MEMORY, anything else
// EVDB_STATUS_NO_CATALOGUE, each with one message that needs no allocation.
template <typename Body>
int guarded(const char* entry, Body&& body) noexcept {
    const char* what = "unexpected failure";
    int status = EVDB_STATUS_NO_CATALOGUE;
    try {
        return body();
    } catch (const std::bad_alloc&) {
        what = "out of memory";
        status = STATUS_NO_MEMORY;
    } catch (const std::length_error&) {
        what = "out of memory";
        status = STATUS_NO_MEMORY;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, EVDB_MESSAGE_PREFIX "%s: %s\n", entry, what);  // allocates nothing
    std::fflush(stderr);
    return status;
}

struct Loaded {
    std::string folder;                           // the folder served, resolved; empty when none was found
    std::unique_ptr<FolderCatalogue> catalogues;  // null: nothing for this processor

    // The catalogue that answers now (null: nothing for this processor);
    // an image's until it gives way to its files (serving).
    const Catalogue* catalogue() const { return catalogues != nullptr ? catalogues->current() : nullptr; }

    // A role's set (not ALL) of `c`, a catalogue that catalogue() gave,
    // made on first use: a start-up that asks for no set does not read
    // every name for it.
    const std::vector<uint32_t>& set(const Catalogue& c, Role role, Set which) const {
        Sets& sets = sets_[&c == catalogues->first() ? 0 : 1];
        sets.made.run([&c, &sets] {
            for (int r = 0; r < kRoleCount; ++r) {
                // A try that ran out of memory, or found a damaged record,
                // may have left a part.
                for (std::vector<uint32_t>& set : sets.of[r]) {
                    set.clear();
                }
                build_sets(c, static_cast<Role>(r), sets.of[r]);
            }
        });
        return sets.of[role][which];
    }

    // The folder's metrics, read on first use by the plug-ins that serve
    // them (evdb_metrics.cpp), so that each folder's are read once.
    mutable RunOnce metrics_read;
    mutable std::shared_ptr<const metric::Metrics> metrics;

    // Whether the catalogue has answered a question (the picker's set-up
    // is none): the installed root's currency check waits for the second.
    mutable std::atomic<bool> asked{false};

private:
    struct Sets {
        RunOnce made;
        std::vector<uint32_t> of[kRoleCount][kSetCount];
    };
    // Of the catalogue loaded first, and of the files' once an image has
    // given way to them.
    mutable Sets sets_[2];
};

// The picker and the plug-ins each carry their own C++ runtime, so no
// exception may pass between them: an unwinder of one runtime cannot pass
// the frames of the other. The picker's side of each call below catches
// what it throws and hands back its status and text (SharedFailure); the
// plug-in's side throws it again in its own runtime. The objects that cross
// by reference (Loaded, Catalogue, std::string) are safe to share: both
// sides are built from the same headers by one compiler in one build, with
// the C++11 string (no runtime-owned empty string), and every allocation
// of either runtime is the process's malloc, freed by free.
struct SharedFailure {
    int status = 0;  // 0, STATUS_NO_MEMORY or EVDB_STATUS_NO_CATALOGUE
    char what[256] = {};
};

template <typename Body>
auto caught_for_sharing(SharedFailure& failure, Body&& body) noexcept -> decltype(body()) {
    const char* what = "unexpected failure";
    failure.status = EVDB_STATUS_NO_CATALOGUE;
    try {
        auto result = body();
        failure.status = 0;
        return result;
    } catch (const std::bad_alloc&) {
        what = "out of memory";
        failure.status = STATUS_NO_MEMORY;
    } catch (const std::length_error&) {
        what = "out of memory";
        failure.status = STATUS_NO_MEMORY;
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    std::snprintf(failure.what, sizeof failure.what, "%s", what);
    return {};
}

inline void throw_shared(const SharedFailure& failure) {
    if (failure.status == STATUS_NO_MEMORY) {
        throw std::bad_alloc();
    }
    if (failure.status != 0) {
        throw std::runtime_error(failure.what);
    }
}

// The picker's side, exported to the plug-ins.
EVDB_SHARED const Loaded* shared_loaded_for(const ORZU_WCHAR* arg, SharedFailure& failure) noexcept;
EVDB_SHARED const Catalogue* shared_give_way(const Loaded& loaded, const Catalogue* from,
                                             SharedFailure& failure) noexcept;
EVDB_SHARED const Loaded* shared_set_picked(uint32_t signature, const ORZU_WCHAR* arg, SharedFailure& failure) noexcept;
EVDB_SHARED const Loaded* shared_picked_loaded(SharedFailure& failure) noexcept;
EVDB_SHARED bool shared_describe_processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out,
                                           SharedFailure& failure) noexcept;
EVDB_SHARED Catalogue* shared_check_folder(const std::string& folder, std::string& report,
                                           SharedFailure& failure) noexcept;

// The same inside the picker, where they may throw.
const Loaded& loaded_for_here(const ORZU_WCHAR* arg);
const Catalogue* give_way_here(const Loaded& loaded, const Catalogue* from);
const Loaded& set_picked_here(uint32_t signature, const ORZU_WCHAR* arg);
const Loaded& picked_loaded_here();
void describe_processor_here(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out);
std::unique_ptr<Catalogue> check_folder_here(const std::string& folder, std::string& report);

// One of the picker's shared_* calls, its failure thrown again here.
template <typename Call, typename... Args>
auto rethrown(Call call, Args&&... args) {
    SharedFailure failure;
    auto result = call(std::forward<Args>(args)..., failure);
    throw_shared(failure);
    return result;
}

// What answers instead of `from`, a catalogue of `loaded` that has thrown
// DamagedRecord: the files' catalogue (null: they serve nothing), read once
// with one message about the image.
inline const Catalogue* give_way(const Loaded& loaded, const Catalogue* from) {
    return rethrown(shared_give_way, loaded, from);
}

// Runs `body` on the catalogue that `loaded` serves (null: none). When a
// record of an image does not hold as `body` reads it, the image gives way
// to its folder's files and `body` runs again on their catalogue, so that
// no answer comes from the damaged record. `body` therefore leaves nothing
// of a try behind that its next try does not write again.
template <typename Body>
auto serving(const Loaded& loaded, Body&& body) {
    const Catalogue* c = loaded.catalogue();
    for (;;) {
        try {
            return body(c);
        } catch (const DamagedRecord&) {
            c = give_way(loaded, c);
        }
    }
}

// The catalogue that a plug-in argument string names.
inline const Loaded& loaded_for(const ORZU_WCHAR* arg) { return *rethrown(shared_loaded_for, arg); }

// Records the picker's choice (a CPUID leaf-1 signature, 0 for the host) as
// the calling thread's and the process's last set-up, and returns that
// processor's catalogue as the set-up's argument string names it (null: in
// the default root): the catalogue that decides the platform's devices and
// its counter counts.
inline const Loaded& set_picked(uint32_t signature, const ORZU_WCHAR* arg = nullptr) {
    return *rethrown(shared_set_picked, signature, arg);
}

// The catalogue of the calling thread's last set-up; in a thread that made
// none, of the process's last (the host's in the default root before any).
inline const Loaded& picked_loaded() { return *rethrown(shared_picked_loaded); }

// For tools: the folder that `arg` would serve for a processor (0: the one
// the catalogue calls would take), and why.
inline void describe_processor(const ORZU_WCHAR* arg, uint32_t signature, ORZU_PROCESSOR_INFO& out) {
    rethrown(shared_describe_processor, arg, signature, out);
}

// For tools: a fresh read of a folder's event files, outside the cache;
// `report` receives what the read leaves out, one line each.
inline std::unique_ptr<Catalogue> check_folder(const std::string& folder, std::string& report) {
    // Null where the call failed, so nothing is left unowned by the throw.
    return std::unique_ptr<Catalogue>(rethrown(shared_check_folder, folder, report));
}

}  // namespace orzu::evdb

#endif  // ORZU_PLATFORM_EVDB_CATALOGUE_H
