// The modules that a collector's first answers load: the JSON reader's
// module, and the parser it brings, only once a catalogue is read from its
// JSON files, never for the installed catalogue's image.
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <filesystem>

#include "orzu.h"
#include "platform_test_util.h"

using namespace platform_test;

namespace {

bool loaded(const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            s->found = s->found || (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, s->name) != nullptr);
            return 0;
        },
        &search);
    return search.found;
}

// A collector's first answer on Skylake-SP: set-up and one existence check.
int first_answer(const ORZU_WCHAR* arg) {
    void* handle = nullptr;
    if (ORZU_open(&handle) != STATUS_OK) {
        return -1;
    }
    PLATFORM_ENVIRONMENT environment{};
    environment.cpu_version_info = 0x50654;
    const auto name = wide("INST_RETIRED.ANY_P");
    int status = ORZU_set_platform_environment(handle, &environment, arg);
    if (status == STATUS_OK) {
        status = ORZU_check_event_exists(handle, name.c_str());
    }
    ORZU_close(handle);
    return status;
}

}  // namespace

TEST(JsonModule, IsLoadedOnlyOnceACatalogueIsReadFromItsJsonFiles) {
    ASSERT_EQ(first_answer(nullptr), STATUS_OK);
    EXPECT_FALSE(loaded("evdb_json")) << "the installed catalogue's image needs no JSON reader";
    EXPECT_FALSE(loaded("simdjson"));

    TempDir root;
    namespace fs = std::filesystem;
    fs::create_directory(fs::u8path(root.file("skylakex")));
    for (const auto& entry : fs::directory_iterator(fs::u8path(catalogue_root()) / "skylakex")) {
        if (entry.path().extension() == ".json") {
            fs::copy_file(entry.path(), fs::u8path(root.file("skylakex")) / entry.path().filename());
        }
    }
    fs::copy_file(fs::u8path(catalogue_root()) / "mapfile.csv", fs::u8path(root.file("mapfile.csv")));
    const auto arg = wide("catalogue=" + root.path());
    ASSERT_EQ(first_answer(arg.c_str()), STATUS_OK);
    EXPECT_TRUE(loaded("evdb_json"));
}
