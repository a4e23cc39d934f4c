// The utilities DLL stays loaded once loaded, as -z nodelete makes it on
// Linux: the log sink is set up once per process and must not be lost when
// a caller unloads the library that brought this one in.
#define WIN32_NO_STATUS
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(module), &pinned);
    }
    return TRUE;
}
