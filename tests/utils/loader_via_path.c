/* Loads the utilities library from the path given (not linked to it), then
 * opens a bare name through it and prints what the probe says of itself:
 *   loader_via_path UTILS_PATH NAME */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

typedef long long (*open_fn)(const unsigned short* path, int flags);
typedef void* (*sym_fn)(long long module, const char* name);
typedef const char* (*origin_fn)(void);

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: loader_via_path UTILS_PATH NAME\n");
        return 2;
    }
    void* utils = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (utils == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    /* Object pointers become function pointers by their bytes, as POSIX
     * has dlsym's results used. */
    void* found_open = dlsym(utils, "OSI_DLL_Open");
    void* found_sym = dlsym(utils, "OSI_DLL_Sym");
    open_fn open_module = NULL;
    sym_fn symbol = NULL;
    memcpy(&open_module, &found_open, sizeof open_module);
    memcpy(&symbol, &found_sym, sizeof symbol);
    if (open_module == NULL || symbol == NULL) {
        return 1;
    }
    unsigned short wide[256];
    size_t n = strlen(argv[2]);
    if (n >= sizeof wide / sizeof wide[0]) {
        return 1;
    }
    for (size_t i = 0; i <= n; ++i) {
        wide[i] = (unsigned char)argv[2][i];
    }
    long long module = open_module(wide, 0);
    if (module == -1) {
        puts("-1");
        return 0;
    }
    void* found_origin = symbol(module, "orzu_utils_probe_origin");
    origin_fn origin = NULL;
    memcpy(&origin, &found_origin, sizeof origin);
    puts(origin != NULL ? origin() : "no symbol");
    return 0;
}
