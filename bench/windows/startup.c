/* Start-up of a fresh Windows process to the library's first answer, beside
 * its floor. Each round spawns, one after the other: an empty process; the
 * first answer, a process that loads orzu.dll, opens a handle, sets up
 * Skylake-SP (0x50654) on the default catalogue with a null argument and
 * asks whether INST_RETIRED.ANY exists; and the floor, a process that loads
 * as many empty DLLs as the first answer loads of the project's and reads
 * the same catalogue image whole. For each kind the report gives the
 * minimum and the median over the rounds of the whole process, from its
 * creation to its end as this parent sees it, and of the time in it, from
 * its main function's start to the end of its work as it reports it; the
 * second leaves out the process's creation and exit, which under Wine vary
 * by milliseconds, more than the floor. The library's share is the first
 * answer's figure less the empty process's, the floor's share the floor's
 * less the same, and the ratios are those of the shares. (A difference
 * taken round by round would be mostly that noise.) Then each of the
 * first answer's DLLs loaded on its own, timed in a process that has loaded
 * its dependencies first, beside an empty DLL.
 *
 *   windows_startup_bench [--rounds N] [--folder DIR]
 *
 * DIR holds orzu.dll and the DLLs beside it: by default the build tree, the
 * parent of this program's folder; an installed tree's bin folder works as
 * well. The children are this program again, its first argument naming
 * what each does (the modes below). */
/* The library's status codes share names with the NT statuses. */
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
/* After windows.h, which it needs. */
#include <tlhelp32.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "orzu.h"

enum { kMaxModules = 64, kMaxLine = 32768, kOutput = 16384 };

static const wchar_t kImageOfSkylakeSP[] = L"skylakex\\catalogue.orzu-image";
/* Where the picker looks for the default catalogue, relative to its own
 * folder, in its order: an installed tree's, then the build tree's. */
static const wchar_t* const kEventRoots[] = {ORZU_EVENTS_FROM_PLUGINS, ORZU_EVENTS_SUBDIR};

static wchar_t self[MAX_PATH];

/* How a child fails: its exit status, and what the parent says of it. */
enum {
    kPathTooLong = 10,
    kLibraryNotLoaded,
    kOperationMissing,
    kSetUpFailed,
    kEventMissing,
    kNoModuleList,
    kNoModuleOfTheFolder,
    kDllNotLoaded,
    kImageNotOpened,
    kImageNotRead,
};

static const struct {
    long status;
    const char* text;
} kFailures[] = {
    {-1, "cannot be started"},
    {kPathTooLong, "was given a path too long"},
    {kLibraryNotLoaded, "cannot load orzu.dll there"},
    {kOperationMissing, "finds an operation missing from orzu.dll"},
    {kSetUpFailed, "cannot open a handle or set up Skylake-SP"},
    {kEventMissing, "does not find INST_RETIRED.ANY"},
    {kNoModuleList, "cannot list its modules"},
    {kNoModuleOfTheFolder, "loaded no DLL of the folder"},
    {kDllNotLoaded, "cannot load a DLL"},
    {kImageNotOpened, "cannot open the image"},
    {kImageNotRead, "cannot read the image"},
};

static double now_us(void) {
    static LARGE_INTEGER frequency;
    LARGE_INTEGER t;
    if (frequency.QuadPart == 0) {
        QueryPerformanceFrequency(&frequency);
    }
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart * 1e6 / (double)frequency.QuadPart;
}

static HMODULE load(const wchar_t* path) {
    /* Its imports are looked up beside it first, as in a collector's
     * folder that holds them. */
    return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

static const wchar_t* base_name(const wchar_t* path) {
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash != NULL ? slash + 1 : path;
}

static int in_folder(const wchar_t* path, const wchar_t* folder) {
    const size_t n = wcslen(folder);
    return _wcsnicmp(path, folder, n) == 0 && path[n] == L'\\' && wcschr(path + n + 1, L'\\') == NULL;
}

/* ---- The children ---- */

/* The first answer from the library in `folder`; 0 when the event exists. */
static int answer(const wchar_t* folder) {
    wchar_t path[MAX_PATH];
    if (_snwprintf(path, MAX_PATH, L"%ls\\orzu.dll", folder) < 0) {
        return kPathTooLong;
    }
    HMODULE m = load(path);
    if (m == NULL) {
        return kLibraryNotLoaded;
    }
    /* Through the generic function type, which converts to any other. */
    typedef int (*OpenFn)(void**);
    typedef int (*SetEnvironmentFn)(void*, const PLATFORM_ENVIRONMENT*, const ORZU_WCHAR*);
    typedef int (*ExistsFn)(void*, const ORZU_WCHAR*);
    const OpenFn open_handle = (OpenFn)(void (*)(void))GetProcAddress(m, "ORZU_open");
    const SetEnvironmentFn set_environment =
        (SetEnvironmentFn)(void (*)(void))GetProcAddress(m, "ORZU_set_platform_environment");
    const ExistsFn exists = (ExistsFn)(void (*)(void))GetProcAddress(m, "ORZU_check_event_exists");
    if (open_handle == NULL || set_environment == NULL || exists == NULL) {
        return kOperationMissing;
    }
    PLATFORM_ENVIRONMENT environment;
    memset(&environment, 0, sizeof environment);
    environment.cpu_version_info = 0x50654;
    void* handle = NULL;
    if (open_handle(&handle) != 0 || set_environment(handle, &environment, NULL) != 0) {
        return kSetUpFailed;
    }
    return exists(handle, L"INST_RETIRED.ANY") == 0 ? 0 : kEventMissing;
}

static int empty_mode(int argc, wchar_t** argv) {
    (void)argc;
    (void)argv;
    return 0;
}

/* answer FOLDER */
static int answer_mode(int argc, wchar_t** argv) {
    (void)argc;
    return answer(argv[0]);
}

/* The loaded modules of one folder. */
typedef struct {
    HMODULE module[kMaxModules];
    wchar_t path[kMaxModules][MAX_PATH];
    int printed[kMaxModules];
    int count;
} Modules;

static int index_of_import(const Modules* ours, const char* name) {
    wchar_t wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) == 0) {
        return -1;
    }
    for (int i = 0; i < ours->count; ++i) {
        if (_wcsicmp(base_name(ours->path[i]), wide) == 0) {
            return i;
        }
    }
    return -1;
}

/* Prints module `i` after those of the folder that it imports, which its
 * loaded image's import directory names. */
static void print_dependencies_first(Modules* ours, int i) {
    if (ours->printed[i]) {
        return;
    }
    ours->printed[i] = 1;
    const unsigned char* base = (const unsigned char*)ours->module[i];
    const IMAGE_NT_HEADERS* nt = (const IMAGE_NT_HEADERS*)(base + ((const IMAGE_DOS_HEADER*)base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY* imports = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports->Size != 0) {
        for (const IMAGE_IMPORT_DESCRIPTOR* d = (const IMAGE_IMPORT_DESCRIPTOR*)(base + imports->VirtualAddress);
             d->Name != 0; ++d) {
            const int j = index_of_import(ours, (const char*)(base + d->Name));
            if (j >= 0) {
                print_dependencies_first(ours, j);
            }
        }
    }
    printf("%ls\n", ours->path[i]);
}

/* modules FOLDER: the first answer, then the DLLs of the folder that it
 * loaded, one path a line, each after those that it imports. */
static int modules_mode(int argc, wchar_t** argv) {
    (void)argc;
    const wchar_t* folder = argv[0];
    const int status = answer(folder);
    if (status != 0) {
        return status;
    }
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return kNoModuleList;
    }
    static Modules ours;
    MODULEENTRY32W entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && ours.count < kMaxModules;
         more = Module32NextW(snapshot, &entry)) {
        if (in_folder(entry.szExePath, folder)) {
            ours.module[ours.count] = entry.hModule;
            wcsncpy(ours.path[ours.count], entry.szExePath, MAX_PATH - 1);
            ++ours.count;
        }
    }
    CloseHandle(snapshot);
    for (int i = 0; i < ours.count; ++i) {
        print_dependencies_first(&ours, i);
    }
    return ours.count > 0 ? 0 : kNoModuleOfTheFolder;
}

/* floor IMAGE DLL...: the DLLs, then the image read whole into memory of
 * its own, as the library reads images on Windows. */
static int floor_mode(int argc, wchar_t** argv) {
    for (int i = 1; i < argc; ++i) {
        if (load(argv[i]) == NULL) {
            return kDllNotLoaded;
        }
    }
    HANDLE file = CreateFileW(argv[0], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    LARGE_INTEGER size;
    if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
        return kImageNotOpened;
    }
    char* bytes = malloc((size_t)size.QuadPart + 1);
    DWORD got = 0;
    const BOOL read = bytes != NULL && ReadFile(file, bytes, (DWORD)size.QuadPart + 1, &got, NULL);
    CloseHandle(file);
    free(bytes);
    return read && got == (DWORD)size.QuadPart ? 0 : kImageNotRead;
}

/* each DLL...: the DLLs loaded in turn, each one's microseconds on a line. */
static int each_mode(int argc, wchar_t** argv) {
    for (int i = 0; i < argc; ++i) {
        const double start = now_us();
        if (load(argv[i]) == NULL) {
            return kDllNotLoaded;
        }
        printf("%.1f\n", now_us() - start);
    }
    return 0;
}

/* ---- The parent ---- */

/* Appends `arg` to the command line so that the C runtime splits it back
 * out whole. */
static int append_argument(wchar_t* line, size_t* used, const wchar_t* arg) {
    size_t n = *used;
    if (n + 2 * wcslen(arg) + 4 >= kMaxLine) {
        return 0;
    }
    if (n > 0) {
        line[n++] = L' ';
    }
    line[n++] = L'"';
    for (const wchar_t* c = arg;; ++c) {
        size_t slashes = 0;
        for (; *c == L'\\'; ++c) {
            ++slashes;
        }
        /* Backslashes before a quote, the closing one too, are doubled. */
        const size_t copies = *c == L'"' || *c == 0 ? 2 * slashes : slashes;
        for (size_t k = 0; k < copies; ++k) {
            line[n++] = L'\\';
        }
        if (*c == 0) {
            break;
        }
        if (*c == L'"') {
            line[n++] = L'\\';
        }
        line[n++] = *c;
    }
    line[n++] = L'"';
    line[n] = 0;
    *used = n;
    return 1;
}

/* Runs this program with `args` (NULL-terminated) and waits for it: its
 * exit status, or -1 when it could not be started; `us`, the microseconds
 * from its start to its end; `output`, a buffer of kOutput bytes, what it
 * wrote on its standard output. */
static long run_child(const wchar_t* const* args, double* us, char* output) {
    static wchar_t line[kMaxLine];
    size_t used = 0;
    if (!append_argument(line, &used, self)) {
        return -1;
    }
    for (; *args != NULL; ++args) {
        if (!append_argument(line, &used, *args)) {
            return -1;
        }
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
    HANDLE reader = NULL;
    HANDLE writer = NULL;
    if (!CreatePipe(&reader, &writer, &inherited, 0)) {
        return -1;
    }
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writer;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process;
    const double start = now_us();
    const BOOL started = CreateProcessW(self, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process);
    CloseHandle(writer);
    size_t got = 0;
    DWORD n = 0;
    while (started && got + 1 < kOutput && ReadFile(reader, output + got, (DWORD)(kOutput - 1 - got), &n, NULL) &&
           n > 0) {
        got += n;
    }
    output[got] = 0;
    CloseHandle(reader);
    if (!started) {
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    *us = now_us() - start;
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return (long)status;
}

static int child_failed(const wchar_t* mode, long status) {
    const char* text = "failed";
    for (size_t i = 0; i < sizeof kFailures / sizeof kFailures[0]; ++i) {
        text = kFailures[i].status == status ? kFailures[i].text : text;
    }
    fprintf(stderr, "windows_startup_bench: the %ls child %s (exit status %ld)\n", mode, text, status);
    return 1;
}

/* One kind of time over the rounds, in microseconds. */
typedef struct {
    double* us;
    int count;
} Samples;

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a;
    const double y = *(const double*)b;
    return (x > y) - (x < y);
}

/* Both sort the samples: the minimum is the first, the median the middle. */
static double minimum(Samples* s) {
    qsort(s->us, (size_t)s->count, sizeof(double), by_value);
    return s->us[0];
}

static double median(Samples* s) {
    qsort(s->us, (size_t)s->count, sizeof(double), by_value);
    return s->us[s->count / 2];
}

/* The lines of `text` as wide strings into `out`; their number, or -1. */
static int split_lines(char* text, wchar_t out[][MAX_PATH], int capacity) {
    int n = 0;
    for (char* line = strtok(text, "\r\n"); line != NULL; line = strtok(NULL, "\r\n")) {
        if (n == capacity || MultiByteToWideChar(CP_ACP, 0, line, -1, out[n], MAX_PATH) == 0) {
            return -1;
        }
        ++n;
    }
    return n;
}

/* Runs a child whose standard output is `count` numbers, one a line: the
 * next sample of each of `out`. `whole`, when given, gets the process's
 * time from its start to its end. */
static int sample_child(const wchar_t* const* args, int count, Samples* out, Samples* whole) {
    static char text[kOutput];
    double us = 0;
    const long status = run_child(args, &us, text);
    if (status != 0) {
        return child_failed(args[0], status);
    }
    const char* line = text;
    for (int i = 0; i < count; ++i) {
        char* end = NULL;
        out[i].us[out[i].count++] = strtod(line, &end);
        if (end == line) {
            return child_failed(args[0], status);
        }
        line = end;
    }
    if (whole != NULL) {
        whole->us[whole->count++] = us;
    }
    return 0;
}

static int usage(void) {
    fprintf(stderr, "usage: windows_startup_bench [--rounds N] [--folder DIR]\n");
    return 2;
}

static int bench(int argc, wchar_t** argv) {
    int rounds = 40;
    static wchar_t folder[MAX_PATH];
    for (int i = 0; i < argc; i += 2) {
        if (i + 1 == argc) {
            return usage();
        } else if (wcscmp(argv[i], L"--rounds") == 0) {
            rounds = _wtoi(argv[i + 1]);
        } else if (wcscmp(argv[i], L"--folder") != 0 || GetFullPathNameW(argv[i + 1], MAX_PATH, folder, NULL) == 0) {
            return usage();
        }
    }
    if (rounds <= 0) {
        return usage();
    }
    static wchar_t here[MAX_PATH];
    wcscpy(here, self);
    here[base_name(here) - here] = 0;
    if (folder[0] == 0) {
        wchar_t parent[MAX_PATH];
        _snwprintf(parent, MAX_PATH, L"%ls..", here);
        GetFullPathNameW(parent, MAX_PATH, folder, NULL);
    }
    const size_t length = wcslen(folder);
    if (length > 0 && folder[length - 1] == L'\\') {
        folder[length - 1] = 0;
    }

    static char text[kOutput];
    static wchar_t ours[kMaxModules][MAX_PATH];
    double us = 0;
    const wchar_t* modules_args[] = {L"modules", folder, NULL};
    const long status = run_child(modules_args, &us, text);
    if (status != 0) {
        return child_failed(L"modules", status);
    }
    const int count = split_lines(text, ours, kMaxModules);
    if (count <= 0 || count > ORZU_BENCH_EMPTY_DLLS) {
        fprintf(stderr,
                "windows_startup_bench: the first answer loads %d DLLs of %ls, of which %d empty ones are built\n",
                count, folder, ORZU_BENCH_EMPTY_DLLS);
        return 1;
    }
    static wchar_t image[MAX_PATH];
    for (size_t i = 0; i < sizeof kEventRoots / sizeof kEventRoots[0] && image[0] == 0; ++i) {
        wchar_t candidate[MAX_PATH];
        _snwprintf(candidate, MAX_PATH, L"%ls\\%ls\\%ls", folder, kEventRoots[i], kImageOfSkylakeSP);
        if (GetFileAttributesW(candidate) != INVALID_FILE_ATTRIBUTES) {
            GetFullPathNameW(candidate, MAX_PATH, image, NULL);
        }
    }
    if (image[0] == 0) {
        fprintf(stderr, "windows_startup_bench: no Skylake-SP catalogue image for %ls\n", folder);
        return 1;
    }
    static wchar_t empties[kMaxModules][MAX_PATH];
    const wchar_t* floor_args[kMaxModules + 3] = {L"floor", image};
    const wchar_t* each_args[kMaxModules + 2] = {L"each"};
    const wchar_t* each_empty_args[] = {L"each", empties[0], NULL};
    for (int i = 0; i < count; ++i) {
        _snwprintf(empties[i], MAX_PATH, L"%lsorzu_empty_%d.dll", here, i + 1);
        floor_args[2 + i] = empties[i];
        each_args[1 + i] = ours[i];
    }
    const wchar_t* empty_args[] = {L"empty", NULL};
    const wchar_t* answer_args[] = {L"answer", folder, NULL};

    /* The samples: of each process of a round in its order, the whole
     * process and the time in it; then each of our DLLs' load and an
     * empty one's. */
    enum { kEmpty, kAnswer, kFloor, kProcesses };
    const wchar_t* const* round[kProcesses] = {empty_args, answer_args, floor_args};
    const int kinds = 2 * kProcesses + count + 1;
    double* pool = malloc(sizeof(double) * (size_t)kinds * (size_t)rounds);
    Samples* whole = calloc((size_t)kinds, sizeof(Samples));
    if (pool == NULL || whole == NULL) {
        return 1;
    }
    for (int k = 0; k < kinds; ++k) {
        whole[k].us = pool + (size_t)k * (size_t)rounds;
    }
    Samples* inside = whole + kProcesses;
    Samples* each = inside + kProcesses;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < kProcesses; ++k) {
            if (sample_child(round[k], 1, &inside[k], &whole[k]) != 0) {
                return 1;
            }
        }
        if (sample_child(each_args, count, each, NULL) != 0 ||
            sample_child(each_empty_args, 1, each + count, NULL) != 0) {
            return 1;
        }
    }

    printf("windows_startup_bench: %d rounds, the library in %ls\n", rounds, folder);
    printf("the image: %ls\n", image);
    char floor_name[64];
    snprintf(floor_name, sizeof floor_name, "the floor: %d empty DLLs and the image, less empty", count);
    const char* const names[kProcesses] = {"empty process", "the library's share: first answer less empty", floor_name};
    printf("  %-52s %19s %19s\n", "", "whole process, ms", "in the process, ms");
    printf("  %-52s %9s %9s %9s %9s\n", "", "min", "median", "min", "median");
    /* [process][whole, inside][min, median], less the empty process's */
    double value[kProcesses][2][2];
    for (int k = 0; k < kProcesses; ++k) {
        for (int w = 0; w < 2; ++w) {
            Samples* s = (w == 0 ? whole : inside) + k;
            Samples* empty = (w == 0 ? whole : inside) + kEmpty;
            const int less = k != kEmpty;
            value[k][w][0] = minimum(s) - (less ? minimum(empty) : 0);
            value[k][w][1] = median(s) - (less ? median(empty) : 0);
        }
        printf("  %-52s %9.3f %9.3f %9.3f %9.3f\n", names[k], value[k][0][0] / 1e3, value[k][0][1] / 1e3,
               value[k][1][0] / 1e3, value[k][1][1] / 1e3);
    }
    printf("  %-52s", "the library's share / the floor");
    for (int w = 0; w < 2; ++w) {
        for (int m = 0; m < 2; ++m) {
            printf(" %8.2fx", value[kAnswer][w][m] / value[kFloor][w][m]);
        }
    }
    printf("\n");
    printf("  %-52s %9s %9s\n", "each DLL's load, its dependencies loaded, ms", "min", "median");
    for (int i = 0; i <= count; ++i) {
        printf("  %-52ls %9.3f %9.3f\n", base_name(i < count ? ours[i] : empties[0]), minimum(&each[i]) / 1e3,
               median(&each[i]) / 1e3);
    }
    free(whole);
    free(pool);
    return 0;
}

/* The modes of the children, by their first argument; without one of
 * these, the program is the benchmark. A timed mode writes the
 * microseconds from the start of its main function to the end of its work. */
static const struct {
    const wchar_t* name;
    int arguments; /* the fewest after the name */
    int timed;
    int (*run)(int argc, wchar_t** argv);
} kModes[] = {
    {L"empty", 0, 1, empty_mode},     {L"answer", 1, 1, answer_mode}, {L"floor", 1, 1, floor_mode},
    {L"modules", 1, 0, modules_mode}, {L"each", 0, 0, each_mode},
};

int wmain(int argc, wchar_t** argv) {
    const double start = now_us();
    if (GetModuleFileNameW(NULL, self, MAX_PATH) == 0) {
        return 1;
    }
    for (size_t i = 0; argc >= 2 && i < sizeof kModes / sizeof kModes[0]; ++i) {
        if (wcscmp(argv[1], kModes[i].name) == 0 && argc - 2 >= kModes[i].arguments) {
            const int status = kModes[i].run(argc - 2, argv + 2);
            if (status == 0 && kModes[i].timed) {
                printf("%.1f\n", now_us() - start);
            }
            return status;
        }
    }
    return bench(argc - 1, argv + 1);
}
