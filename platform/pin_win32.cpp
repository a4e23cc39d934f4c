// The picker, the plug-ins and the catalogue library stay loaded once
// loaded, as -z nodelete makes them on Linux: the library keeps the
// picker's device lists after it unloads the picker, and the catalogues
// (with the picker's choice of processor) must outlive the moment between
// the picker's unloading and the plug-ins' loading.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        HMODULE pinned = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(module), &pinned);
    }
    return TRUE;
}
