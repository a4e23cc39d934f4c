// orzu_image_gen ROOT: writes the catalogue image of every processor folder
// under ROOT (a folder of event files with one subfolder per processor),
// its events and its metrics, into that folder, as the plug-ins read it,
// replacing an image already there by a rename (see write_image). The build runs it on the event
// files that it extracts; the installed tree carries the images with the
// files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "file_path.h"
#include "image/image.h"
#include "metrics/metric_image.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orzu_image_gen ROOT\n");
        return 2;
    }
    std::error_code ec;
    // The argument is in the narrow code page, as the system passes it.
    const std::string root = orzu::canonical_path(fs::path(argv[1]).u8string(), ec);
    std::vector<orzu::FolderEntry> entries;
    if (ec || !orzu::list_folder(root, entries, ec)) {
        std::fprintf(stderr, "orzu_image_gen: %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    int failures = 0;
    for (const orzu::FolderEntry& entry : entries) {
        if (!entry.is_folder) {
            continue;
        }
        const std::string folder = orzu::join_path(root, entry.name);
        std::string messages;
        const auto catalogue = orzu::evdb::load_json(folder, messages);
        if (catalogue == nullptr) {
            continue;  // a folder without event files
        }
        std::string metric_messages;
        const auto metrics = orzu::metric::Metrics::load(folder, metric_messages);
        const std::string image = orzu::evdb::freeze(*catalogue, folder, messages,
                                                     orzu::metric::freeze_metrics(*metrics, folder, metric_messages));
        std::string problem = "its event files cannot be read";
        if (image.empty() ||
            !orzu::evdb::write_image(orzu::join_path(folder, orzu::evdb::kImageName), image, problem)) {
            std::fprintf(stderr, "orzu_image_gen: cannot write the image of %s: %s\n", folder.c_str(), problem.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
