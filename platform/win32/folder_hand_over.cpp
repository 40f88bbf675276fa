#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/folder_hand_over.h"
#include "platform/win32/image_file.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The file of the program that runs: the image the system loaded for this
// process, not a path that anyone handed in.
bool RunningProgram(std::wstring* program) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0)
      return false;
    if (length < path.size()) {
      path.resize(length);
      *program = path;
      return true;
    }
    path.resize(path.size() * 2);
  }
}

// A copy of `handle` that a new process may inherit; the original stays as
// it is, so that nothing else this process starts receives it.
HANDLE InheritableCopy(intptr_t handle) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), reinterpret_cast<HANDLE>(handle),
                         ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

// A handle value as the command line carries it, and back. Only decimal
// digits are read, and no more than a handle value can hold.
std::wstring HandleText(HANDLE handle) {
  return std::to_wstring(reinterpret_cast<uintptr_t>(handle));
}

bool ReadHandle(const std::wstring& text, HANDLE* handle) {
  if (text.empty() || text.size() > 19)
    return false;
  uintptr_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9')
      return false;
    value = value * 10 + static_cast<uintptr_t>(c - L'0');
  }
  *handle = reinterpret_cast<HANDLE>(value);
  return value != 0;
}

// The words of this process's command line after the program's name. The
// hand-over writes them without quotes (a retired name and two numbers), so
// anything quoted or otherwise unusual is simply not taken.
std::vector<std::wstring> CommandWords() {
  const wchar_t* line = ::GetCommandLineW();
  std::vector<std::wstring> words;
  bool quoted = false;
  // The program's name: a quote opens or closes, a blank outside quotes ends it.
  while (*line != L'\0' && (quoted || (*line != L' ' && *line != L'\t'))) {
    if (*line == L'"')
      quoted = !quoted;
    ++line;
  }
  std::wstring word;
  for (; *line != L'\0'; ++line) {
    if (*line == L' ' || *line == L'\t') {
      if (!word.empty())
        words.push_back(word);
      word.clear();
    } else {
      word += *line;
    }
  }
  if (!word.empty())
    words.push_back(word);
  return words;
}

// The path of the folder open as `handle`, for messages and for the calls
// that FolderHandle makes below it while it holds the folder: the name the
// system gives the open folder itself, not one that anyone passed in.
bool FolderPath(HANDLE handle, std::string* path) {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        handle, &name[0], static_cast<DWORD>(name.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0)
      return false;
    if (length < name.size()) {
      name.resize(length);
      break;
    }
    name.resize(length + 1);
  }
  // The long-path prefix goes; the calls add it again where a path needs it.
  if (name.compare(0, 8, L"\\\\?\\UNC\\") == 0)
    name = L"\\\\" + name.substr(8);
  else if (name.compare(0, 4, L"\\\\?\\") == 0)
    name = name.substr(4);
  *path = Narrow(name);
  return true;
}

// True if `handle` is an open folder on a disk, held as itself (not a
// junction or other link): what the hand-over gives and nothing else, which
// is then kept from anything this process starts.
bool IsHandedFolder(HANDLE handle) {
  if (::GetFileType(handle) != FILE_TYPE_DISK)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info))
    return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

// The new process inherits exactly the two folders (a list of the handles
// it may inherit, not every inheritable handle of this process), has no
// console and no window, and starts in the system folder, so that it holds
// no folder of the user's as its current one. Nobody waits for it.
bool FolderHandOver::Start(const FolderHandle& parent, const FolderHandle& folder,
                           const std::string& argument, OsError* error) {
  std::wstring program;
  if (!RunningProgram(&program)) {
    StoreError(error, MakeOsError("find the running program", "the clean-up process"));
    return false;
  }
  const std::string programPath = Narrow(program);
  // The program is started again by its path, and whoever may write the
  // folder it lies in could rename it and put another program there, which
  // would then run with this process's rights. So its file is held, shared
  // with readers alone, until the new process has started, once the system
  // has said it is the very file this process runs.
  UniqueHandle pinned(OpenImageFile(
      programPath, reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr)),
      ImageFileSharing::kReadersAlone));
  if (!pinned) {
    StoreError(error,
               MakeTextError("start", programPath, "the file is no longer the program that runs"));
    return false;
  }
  UniqueHandle parentCopy(InheritableCopy(parent.handle_));
  UniqueHandle folderCopy(parentCopy ? InheritableCopy(folder.handle_) : nullptr);
  if (!folderCopy) {
    StoreError(error, MakeOsError("hand over", folder.Path()));
    return false;
  }
  HANDLE inherited[] = {parentCopy.Get(), folderCopy.Get()};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  if (size == 0 || !::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
    StoreError(error, MakeOsError("start", programPath));
    return false;
  }
  bool started = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                             sizeof inherited, nullptr, nullptr) != 0;
  wchar_t systemFolder[MAX_PATH];
  const UINT systemLength = ::GetSystemDirectoryW(systemFolder, MAX_PATH);
  std::wstring line = L"\"" + program + L"\" " + Widen(kArgument) + L" " + Widen(argument) + L" " +
                      HandleText(parentCopy.Get()) + L" " + HandleText(folderCopy.Get());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.lpAttributeList = list;
  PROCESS_INFORMATION process{};
  if (started) {
    started = ::CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                               EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS, nullptr,
                               systemLength > 0 && systemLength < MAX_PATH ? systemFolder : nullptr,
                               &startup.StartupInfo, &process) != 0;
  }
  const DWORD code = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  if (!started) {
    StoreError(error, MakeOsError("start", programPath, code));
    return false;
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return true;
}

// The command line names the handles, and anyone may start the program with
// any numbers: each must be an open folder on a disk in this process, and
// the freeing that follows checks that the folder is a retired staging
// folder of the updater's own before it removes anything.
bool FolderHandOver::Take(FolderHandle* parent, FolderHandle* folder) {
  parent->Close();
  folder->Close();
  const std::vector<std::wstring> words = CommandWords();
  HANDLE parentHandle = nullptr;
  HANDLE folderHandle = nullptr;
  if (words.size() != 4 || words[0] != Widen(kArgument) || !ReadHandle(words[2], &parentHandle) ||
      !ReadHandle(words[3], &folderHandle) || parentHandle == folderHandle ||
      !IsHandedFolder(parentHandle) || !IsHandedFolder(folderHandle)) {
    return false;
  }
  std::string parentPath;
  std::string folderPath;
  if (!FolderPath(parentHandle, &parentPath) || !FolderPath(folderHandle, &folderPath))
    return false;
  parent->handle_ = reinterpret_cast<intptr_t>(parentHandle);
  parent->path_ = parentPath;
  folder->handle_ = reinterpret_cast<intptr_t>(folderHandle);
  folder->path_ = folderPath;
  return true;
}

}  // namespace platform
