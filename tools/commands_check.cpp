// orzu check: what a folder of event files (or a catalogue of them,
// with its mapfile.csv) would lose.
#include "commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "file_path.h"

#include "commands_shared.h"

namespace orzu::tool {

// With a mapfile.csv in dir, the map is checked first and then each direct subfolder; without one,
// dir itself is the single folder checked. Both stages feed lost, which decides the final failure.
// A fatal library error returns at once, with the folders checked so far still in the result.
CheckResult Commands::check(const std::string& dir) {
    CheckResult out;
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    std::error_code ec;
    bool lost = false;
    const std::string mapfile = orzu::join_path(dir, "mapfile.csv");
    if (fs::exists(orzu::native_path(mapfile), ec)) {
        MapCheck map{mapfile, 0, {}};
        std::string report;
        const auto f = check_map(dir, report, map.rows);
        // EVDB_STATUS_NO_CATALOGUE does not end the check: its report is read as after a success,
        // and the lines become problems.
        if (f && f->status != EVDB_STATUS_NO_CATALOGUE) {
            out.stop(failure_error(*f, describe(*f)));
            return out;
        }
        map.problems = lines_of(report);
        lost = !map.problems.empty();
        out.map = std::move(map);
        std::vector<orzu::FolderEntry> entries;
        orzu::list_folder(dir, entries, ec);
        for (const orzu::FolderEntry& entry : entries) {
            if (entry.is_folder) {
                folders.push_back(orzu::join_path(dir, entry.name));
            }
        }
        // Directory listings come in no promised order; sorting keeps the output the same from run
        // to run.
        std::sort(folders.begin(), folders.end());
    } else {
        folders.push_back(dir);
    }
    for (const std::string& folder : folders) {
        std::string report;
        FolderCheck checked{folder, 0, {}, {}};
        const auto f = check_folder(folder, report, checked.events);
        if (f && f->status != EVDB_STATUS_NO_CATALOGUE) {
            // Any plug-in checks a folder, so any processor with event files will do.
            std::string advice = plugin_advice(f->status, settings_.cpu);
            if (f->status == STATUS_UNSUPPORTED_PLATFORM) {
                advice += std::string("; name one with --cpu, e.g. --cpu ") + kExampleCpu;
            }
            out.stop(failure_error(*f, with_advice(*f, advice)));
            return out;
        }
        for (std::string& line : lines_of(report)) {
            // rfind from position 0 matches only a prefix, so a marker further along the line
            // leaves it a problem. The marker is cut from notes.
            const bool note = line.rfind(EVDB_CHECK_NOTE, 0) == 0;
            (note ? checked.notes : checked.problems)
                .push_back(note ? line.substr(std::strlen(EVDB_CHECK_NOTE)) : line);
        }
        // Notes do not count as a loss. The failure waits until after the loop, so one bad folder
        // does not hide the others.
        lost = lost || !checked.problems.empty();
        out.folders.push_back(std::move(checked));
    }
    if (lost) {
        out.fail("some processors, event files or events would be left out; see the problems above");
    }
    return out;
}

}  // namespace orzu::tool
