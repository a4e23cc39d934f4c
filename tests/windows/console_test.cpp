// What orzu.exe does to the process and console it runs in: its manifest
// makes it long-path aware, and the console's output code page, which it
// sets to UTF-8 while it writes, is the caller's again once it has exited.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace {

TEST(ToolManifest, DeclaresLongPathAwareness) {
    HMODULE tool = LoadLibraryExA(ORZU_TOOL_PATH, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(tool, nullptr);
    HRSRC found = FindResourceA(tool, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));  // RT_MANIFEST
    ASSERT_NE(found, nullptr);
    const char* bytes = static_cast<const char*>(LockResource(LoadResource(tool, found)));
    ASSERT_NE(bytes, nullptr);
    const std::string manifest(bytes, SizeofResource(tool, found));
    FreeLibrary(tool);
    EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
}

TEST(ToolConsole, GetsItsCodePageBackAfterEachExit) {
    if (GetConsoleOutputCP() == 0) {
        FreeConsole();
        AllocConsole();
    }
    const UINT before = GetConsoleOutputCP();
    const UINT caller = before == 850 ? 437 : 850;
    if (!SetConsoleOutputCP(caller)) {
        // Wine without a display gives a console whose code page stays 0.
        GTEST_SKIP() << "this console takes no code page";
    }
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        bool succeeds;
    };
    const Case cases[] = {
        {"a command that succeeds", {"version"}, true},
        {"a usage error", {"no-such-command"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildRun run = run_child(ORZU_TOOL_PATH, c.arguments);
        EXPECT_EQ(run.exit_code == 0, c.succeeds) << run.err;
        EXPECT_EQ(GetConsoleOutputCP(), caller);
    }
    SetConsoleOutputCP(before);
}

}  // namespace
