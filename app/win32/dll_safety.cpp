#include "app/win32/dll_safety.h"

#include <windows.h>

namespace win {

bool RestrictDllSearchToSystem() {
  // Looked up rather than imported: systems that lack the call would
  // otherwise refuse to start the program at all. kernel32 is always loaded
  // from the system folder, so asking it is safe.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  auto setDefault = kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
                                 ::GetProcAddress(kernel, "SetDefaultDllDirectories")))
                           : nullptr;
  if (setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32))
    return true;
  // Without it, at least take the current folder out of the search.
  ::SetDllDirectoryA("");
  return false;
}

}  // namespace win
