/* A probe that takes its answer from a library in its own folder, which is
 * found only if the loader looks there for a library's dependencies. */
__declspec(dllimport) const char* orzu_windows_dependency_origin(void);
__declspec(dllexport) const char* orzu_utils_probe_origin(void);

const char* orzu_utils_probe_origin(void) { return orzu_windows_dependency_origin(); }
