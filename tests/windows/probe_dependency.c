/* The library that probe_dependent.c needs. */
__declspec(dllexport) const char* orzu_windows_dependency_origin(void);

const char* orzu_windows_dependency_origin(void) { return "beside its dependent"; }
