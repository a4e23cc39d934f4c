// orzu_image_gen ROOT: writes the catalogue image of every processor folder
// under ROOT (a folder of event files with one subfolder per processor)
// into that folder, as the plug-ins read it, replacing an image already
// there by a rename (see write_image). The build runs it on the event
// files that it extracts; the installed tree carries the images with the
// files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "image.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orzu_image_gen ROOT\n");
        return 2;
    }
    std::error_code ec;
    const fs::path root = fs::canonical(argv[1], ec);
    if (ec) {
        std::fprintf(stderr, "orzu_image_gen: %s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    int failures = 0;
    for (const auto& entry : fs::directory_iterator(root)) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string folder = entry.path().u8string();
        std::string messages;
        const auto catalogue = orzu::evdb::load_json(folder, messages);
        if (catalogue == nullptr) {
            continue;  // a folder without event files
        }
        const std::string image = orzu::evdb::freeze(*catalogue, folder, messages);
        std::string problem = "its event files cannot be read";
        if (image.empty() ||
            !orzu::evdb::write_image((entry.path() / orzu::evdb::kImageName).u8string(), image, problem)) {
            std::fprintf(stderr, "orzu_image_gen: cannot write the image of %s: %s\n", folder.c_str(), problem.c_str());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
