// windows.h first: the other two rely on its types.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/file_use.h"
#include "platform/win32/file_information.h"
#include "platform/win32/restart_manager.h"
#include "platform/win32/system_path.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

constexpr DWORD kFirstPauseMs = 50;

// What tells one file from every other: its volume and its index there.
struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

bool IdentityOf(const std::string& path, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!ReadFileInformation(path, true, &info))
    return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::string Holder(const std::string& name, DWORD process) {
  return name + " (process " + std::to_string(process) + ")";
}

// The Restart Manager's answer.
void AskRestartManager(const std::string& path, std::map<DWORD, std::string>* holders) {
  for (const auto& [process, name] : ProcessesHoldingFile(path))
    (*holders)[process] = Holder(name, process);
}

// The processes that have the file loaded as a module (a DLL, or the
// program's own file).
void LookAmongModules(const std::string& path, std::map<DWORD, std::string>* holders) {
  FileIdentity wanted;
  if (!IdentityOf(path, &wanted))
    return;
  HANDLE processes = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (processes == INVALID_HANDLE_VALUE)
    return;
  // Many processes load the same system modules; each is looked at once.
  std::map<std::string, bool> known;
  PROCESSENTRY32W process;
  process.dwSize = sizeof process;
  for (BOOL more = ::Process32FirstW(processes, &process); more;
       more = ::Process32NextW(processes, &process)) {
    if (holders->count(process.th32ProcessID) != 0)
      continue;
    HANDLE modules =
        ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, process.th32ProcessID);
    if (modules == INVALID_HANDLE_VALUE)
      continue;
    MODULEENTRY32W module;
    module.dwSize = sizeof module;
    for (BOOL next = ::Module32FirstW(modules, &module); next;
         next = ::Module32NextW(modules, &module)) {
      const std::string modulePath = Narrow(module.szExePath);
      auto seen = known.find(modulePath);
      if (seen == known.end()) {
        FileIdentity identity;
        seen = known.emplace(modulePath, IdentityOf(modulePath, &identity) && identity == wanted)
                   .first;
      }
      if (seen->second) {
        (*holders)[process.th32ProcessID] =
            Holder(Narrow(process.szExeFile), process.th32ProcessID);
        break;
      }
    }
    ::CloseHandle(modules);
  }
  ::CloseHandle(processes);
}

// Opens the entry at `path` for `access`, shared as `share` says, and
// closes it again: a sharing violation, tried again `retries` times with a
// growing pause, says that another program holds it.
FileUse ProbeOpen(const std::string& path, DWORD access, DWORD share, DWORD flags, int retries) {
  DWORD pause = kFirstPauseMs;
  for (int attempt = 0;; ++attempt) {
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                                  flags, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      ::CloseHandle(handle);
      return FileUse::kFree;
    }
    DWORD error = ::GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
      return FileUse::kFailed;
    if (attempt >= retries) {
      ::SetLastError(error);
      return FileUse::kInUse;
    }
    ::Sleep(pause);
    pause *= 2;
  }
}

}  // namespace

FileUse ProbeFileUse(const std::string& path, int retries) {
  return ProbeOpen(path, GENERIC_WRITE, 0, FILE_FLAG_OPEN_REPARSE_POINT, retries);
}

FileUse ProbeFolderMove(const std::string& path, int retries) {
  // A program that shares the folder for deletion (one that watches it for
  // changes, say) does not stand in the way of the rename; one that does not
  // share it so (a program working in it) does.
  return ProbeOpen(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, retries);
}

std::vector<std::string> ProgramsHolding(const std::string& path) {
  std::map<DWORD, std::string> holders;
  AskRestartManager(path, &holders);
  LookAmongModules(path, &holders);
  holders.erase(::GetCurrentProcessId());
  std::vector<std::string> names;
  for (const auto& [process, name] : holders)
    names.push_back(name);
  return names;
}

bool CanWriteInFolder(const std::string& folder) {
  HANDLE handle = ::CreateFileW(SystemPath(folder).c_str(),
                                FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  ::CloseHandle(handle);
  return true;
}

}  // namespace platform
