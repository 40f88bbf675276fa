// windows.h first: the Restart Manager's header relies on its types.
#include <windows.h>

#include <restartmanager.h>

#include <vector>

#include "platform/win32/restart_manager.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {

// The Restart Manager is loaded from the system folder when it
// is needed, never found beside the updater, where a planted copy could be
// waiting.
std::map<DWORD, std::string> ProcessesHoldingFile(const std::string& path) {
  // This stays empty both when nobody holds the file and when a step below fails, so an empty map
  // does not prove that the file is free.
  std::map<DWORD, std::string> holders;
  using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
  using RegisterResources =
      DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
  using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, DWORD*);
  using EndSession = DWORD(WINAPI*)(DWORD);
  HMODULE library = ::LoadLibraryExW(L"rstrtmgr.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr)
    return holders;
  auto start = reinterpret_cast<StartSession>(::GetProcAddress(library, "RmStartSession"));
  auto add = reinterpret_cast<RegisterResources>(::GetProcAddress(library, "RmRegisterResources"));
  auto list = reinterpret_cast<GetList>(::GetProcAddress(library, "RmGetList"));
  auto end = reinterpret_cast<EndSession>(::GetProcAddress(library, "RmEndSession"));
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  // All four functions must be there before a session starts, so that a session once started can
  // also be ended.
  if (start != nullptr && add != nullptr && list != nullptr && end != nullptr &&
      start(&session, 0, key) == ERROR_SUCCESS) {
    const std::wstring wide = SystemPath(path);
    LPCWSTR files[] = {wide.c_str()};
    if (!wide.empty() && add(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
      // Eight entries are a first guess. With 11 holders the first call gives ERROR_MORE_DATA and
      // sets `needed` to 11, and the second call has room for them. If still more turn up in
      // between, that call fails too and the map stays empty.
      std::vector<RM_PROCESS_INFO> found(8);
      UINT needed = 0;
      UINT count = static_cast<UINT>(found.size());
      DWORD reasons = 0;
      DWORD result = list(session, &needed, &count, found.data(), &reasons);
      if (result == ERROR_MORE_DATA) {
        found.resize(needed);
        count = needed;
        result = list(session, &needed, &count, found.data(), &reasons);
      }
      if (result == ERROR_SUCCESS) {
        // `count` now says how many entries were filled in, which may be fewer than `found` has
        // room for.
        for (UINT i = 0; i < count; ++i)
          holders[found[i].Process.dwProcessId] = Narrow(found[i].strAppName);
      }
    }
    // The session is ended whether or not the list was read, and before FreeLibrary, as `end`
    // points into the library.
    end(session);
  }
  ::FreeLibrary(library);
  return holders;
}

}  // namespace platform
