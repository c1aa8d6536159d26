// The shared library's own entry point. Only Windows has one: there the
// library turns off thread attach and detach notifications, since host
// threads come and go without needing the library.
#if defined(_WIN32)
#include <windows.h>

BOOL APIENTRY DllMain(HMODULE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
  return TRUE;
}
#endif
