/* An empty DLL, built with the project's flags: the floor of windows_startup_bench loads as many
 * of them as the library's first answer loads DLLs of the project's. */
__declspec(dllexport) int orzu_empty_dll(void);

int orzu_empty_dll(void) { return 0; }
