/* One start-up of a fresh process, for startup_bench: "empty" does nothing
 * (the cost of a process, which the benchmark subtracts); "orzu LIB [DIR]"
 * loads the library, opens a handle, sets up Skylake-SP (on the catalogue
 * folder DIR when given) and asks whether INST_RETIRED.ANY exists; "pfm LIB"
 * loads libpfm4, initialises it forced to Skylake-SP and finds the same
 * event (libpfm4 names it INST_RETIRED:ANY_P). Both libraries are loaded
 * at run time so that the empty child pays for neither, and bound lazily,
 * as a program's own libraries are. Exit status 0: the event was found.
 *
 * "orzu-loaded" and "pfm-loaded" (same arguments) load the library first
 * and time only what follows, up to the first answer (libpfm4:
 * pfm_initialize and the first pfm_find_event); "orzu-dlopen" and
 * "pfm-dlopen" time from just before the library's dlopen, which counts
 * what each library does while it is loaded (libpfm4 builds its tables
 * then). They write "MICROSECONDS MAXRSS_BEFORE_KB MAXRSS_AFTER_KB" on the
 * standard output, the peak resident sizes of the process when the clock
 * starts and after the first answer.
 *
 * "floor DIR COUNT [IMAGE]" is what no library of this design can go
 * below: it loads DIR/liborzu_floor_1.so to COUNT (empty shared objects),
 * and maps IMAGE and reads one byte of each of its pages, as the first
 * answer's section checks read the image. */
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef unsigned short wchar16;

typedef struct {
    unsigned int reserved0;
    unsigned int cpu_type_flag;
    unsigned long long cpu_version_info;
    unsigned long long reserved1;
    unsigned long long gp_counters;
} environment_t;

static void widen(const char* in, wchar16* out) {
    while ((*out++ = (unsigned char)*in++) != 0) {
    }
}

static double now_us(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static long maxrss_kb(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

/* Where the reporting modes start the clock: the time and peak size from
 * there on. */
enum clock_start { NOT_TIMED, AFTER_LOAD, BEFORE_LOAD };
static enum clock_start timed = NOT_TIMED;
static double started = 0;
static long rss_before = 0;

static void start_clock(enum clock_start here) {
    if (timed == here) {
        rss_before = maxrss_kb();
        started = now_us();
    }
}

static int stop_clock(int status) {
    if (timed != NOT_TIMED && status == 0) {
        const double elapsed = now_us() - started;
        printf("%.3f %ld %ld\n", elapsed, rss_before, maxrss_kb());
    }
    return status;
}

static int orzu(const char* lib, const char* dir) {
    start_clock(BEFORE_LOAD);
    void* m = dlopen(lib, RTLD_LAZY);
    if (m == NULL) {
        return 10;
    }
    /* Function pointers from dlsym as POSIX writes it. */
    int (*open_handle)(void**);
    int (*set_env)(void*, const environment_t*, const wchar16*);
    int (*exists)(void*, const wchar16*);
    *(void**)(&open_handle) = dlsym(m, "ORZU_open");
    *(void**)(&set_env) = dlsym(m, "ORZU_set_platform_environment");
    *(void**)(&exists) = dlsym(m, "ORZU_check_event_exists");
    if (open_handle == NULL || set_env == NULL || exists == NULL) {
        return 11;
    }
    static wchar16 argument[4096];
    static wchar16 name[64];
    if (dir != NULL) {
        static char text[4096] = "catalogue=";
        strncat(text, dir, sizeof text - 12);
        widen(text, argument);
    }
    widen("INST_RETIRED.ANY", name);
    start_clock(AFTER_LOAD);
    void* handle = NULL;
    environment_t env;
    memset(&env, 0, sizeof env);
    env.cpu_version_info = 0x50654;
    if (open_handle(&handle) != 0 || set_env(handle, &env, dir != NULL ? argument : NULL) != 0) {
        return 12;
    }
    return stop_clock(exists(handle, name) == 0 ? 0 : 13);
}

static int pfm(const char* lib) {
    start_clock(BEFORE_LOAD);
    void* m = dlopen(lib, RTLD_LAZY);
    if (m == NULL) {
        return 20;
    }
    int (*initialize)(void);
    int (*find)(const char*);
    *(void**)(&initialize) = dlsym(m, "pfm_initialize");
    *(void**)(&find) = dlsym(m, "pfm_find_event");
    if (initialize == NULL || find == NULL) {
        return 21;
    }
    setenv("LIBPFM_FORCE_PMU", "skx", 1);
    start_clock(AFTER_LOAD);
    if (initialize() != 0) {
        return 22;
    }
    return stop_clock(find("skx::INST_RETIRED:ANY_P") >= 0 ? 0 : 23);
}

static int floor_of(const char* dir, const char* count_text, const char* image) {
    const int count = atoi(count_text);
    for (int i = 1; i <= count; ++i) {
        char path[4096];
        snprintf(path, sizeof path, "%s/liborzu_floor_%d.so", dir, i);
        if (dlopen(path, RTLD_LAZY) == NULL) {
            return 30;
        }
    }
    if (image == NULL) {
        return 0;
    }
    const int fd = open(image, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
        return 31;
    }
    const size_t size = (size_t)st.st_size;
    const unsigned char* bytes = mmap(NULL, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (bytes == MAP_FAILED) {
        return 32;
    }
    unsigned sum = 0;
    for (size_t at = 0; at < size; at += 4096) {
        sum += bytes[at];
    }
    /* The sum is used, so that the reads are made. */
    return sum == 0xFFFFFFFFu ? 33 : 0;
}

/* The modes: a library's child and where its clock starts. */
static const struct {
    const char* name;
    int is_orzu;
    enum clock_start timed;
} modes[] = {
    {"orzu", 1, NOT_TIMED},        {"pfm", 0, NOT_TIMED},           {"orzu-loaded", 1, AFTER_LOAD},
    {"pfm-loaded", 0, AFTER_LOAD}, {"orzu-dlopen", 1, BEFORE_LOAD}, {"pfm-dlopen", 0, BEFORE_LOAD},
};

int main(int argc, char** argv) {
    for (size_t i = 0; argc >= 3 && i < sizeof modes / sizeof modes[0]; ++i) {
        if (strcmp(argv[1], modes[i].name) == 0) {
            timed = modes[i].timed;
            return modes[i].is_orzu ? orzu(argv[2], argc >= 4 ? argv[3] : NULL) : pfm(argv[2]);
        }
    }
    if (argc >= 4 && strcmp(argv[1], "floor") == 0) {
        return floor_of(argv[2], argv[3], argc >= 5 ? argv[4] : NULL);
    }
    return argc >= 2 && strcmp(argv[1], "empty") == 0 ? 0 : 2;
}
