/*
 * Runs a program to its end and collects its standard output and error, mixed in one string, along
 * with its exit status. RunProcess finds the program, gives the child NUL as input and one pipe
 * for both outputs, then drains the pipe before it waits for the exit. The handles it opens itself
 * sit in UniqueHandle, so the early returns need no clean-up of them. EndProcessNow stands apart
 * and ends the running process itself.
 */
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/backend.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/win32/system_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace platform {
namespace {

// The program's full path. A bare name is looked up in the folders of the
// PATH only, not in the current folder, where CreateProcess would look first
// and where anyone could have left a program of that name.
bool FindProgram(const std::string& program, std::string* path) {
  // A name with a slash or colon is taken as it stands, without a look at the disk; if it leads
  // nowhere, CreateProcess fails later and `missing` stays false.
  if (program.find_first_of("\\/:") != std::string::npos) {
    *path = program;
    return true;
  }
  const wchar_t* folders = ::_wgetenv(L"PATH");
  std::string name = program;
  // "tool" becomes "tool.exe" and "TOOL.EXE" stays, but "tool.bat" becomes "tool.bat.exe". The
  // length test keeps the pointer from going before the start of a short name.
  if (name.size() < 4 || _stricmp(name.c_str() + name.size() - 4, ".exe") != 0)
    name += ".exe";
  std::string list = folders != nullptr ? Narrow(folders) : std::string();
  size_t start = 0;
  // For "C:\A;;D:\B" `start` is 0, 5 and 6, then 11, which is past the size of 10 and ends the
  // loop. The empty entry at 5 is skipped.
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos)
      end = list.size();
    std::string folder = list.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = Join(folder, name);
      DWORD attributes = ::GetFileAttributesW(SystemPath(candidate).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        *path = candidate;
        return true;
      }
    }
    start = end + 1;
  }
  ::SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace

bool RunProcess(const std::vector<std::string>& arguments, ProcessResult* result, OsError* error,
                bool* missing) {
  if (missing != nullptr)
    *missing = false;
  const std::string program = arguments.empty() ? std::string() : arguments[0];
  std::string path;
  if (arguments.empty() || !FindProgram(program, &path)) {
    if (arguments.empty())
      ::SetLastError(ERROR_INVALID_PARAMETER);
    else if (missing != nullptr)
      *missing = true;
    StoreError(error, MakeOsError("start", program));
    return false;
  }

  // Both pipe ends are created inheritable; the read end is then taken back, as only the write end
  // is meant for the child.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  UniqueHandle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0) ||
      !::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0)) {
    StoreError(error, MakeOsError("create a pipe for", program));
    return false;
  }
  UniqueHandle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input) {
    StoreError(error, MakeOsError("open NUL for", program));
    return false;
  }

  // Only these two handles are handed to the child, whatever else this
  // process holds open as inheritable at the time.
  HANDLE inherited[2] = {input.Get(), writeEnd.Get()};
  // The first call is expected to fail: it only reports how many bytes a list with one attribute
  // takes.
  SIZE_T attributesSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributesSize);
  std::vector<unsigned char> attributesBuffer(attributesSize);
  auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributesBuffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributesSize)) {
    StoreError(error, MakeOsError("start", program));
    return false;
  }
  // The list keeps a pointer to `inherited`, not a copy, so the array must live until the list is
  // deleted.
  bool listed = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            inherited, sizeof inherited, nullptr, nullptr);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.Get();
  startup.StartupInfo.hStdOutput = writeEnd.Get();
  startup.StartupInfo.hStdError = writeEnd.Get();
  startup.lpAttributeList = attributes;
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed. The path found goes in separately, which leaves the system nothing to search for.
  std::wstring commandLine = Widen(WindowsCommandLine(arguments));
  const std::wstring programPath = SystemPath(path);
  PROCESS_INFORMATION process = {};
  BOOL created = listed && ::CreateProcessW(programPath.c_str(), &commandLine[0], nullptr, nullptr,
                                            TRUE, EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW,
                                            nullptr, nullptr, &startup.StartupInfo, &process);
  // Taken before the attribute list is deleted, since that call could change the last error; it is
  // used only when the start failed.
  OsError failure = MakeOsError("start", program);
  ::DeleteProcThreadAttributeList(attributes);
  if (!created) {
    StoreError(error, failure);
    return false;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  // The child holds its own copy of the write end; ours must go, or reading
  // would never see the end of the output.
  writeEnd.Reset();
  input.Reset();

  result->output.clear();
  char buffer[4096];
  DWORD got = 0;
  // The read fails once the last write end is closed, which is the normal way out. Waiting for the
  // exit first could hang: a child that fills the pipe blocks until somebody reads.
  while (::ReadFile(readEnd.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0)
    result->output.append(buffer, got);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.hProcess, &code)) {
    StoreError(error, MakeOsError("wait for", program));
    return false;
  }
  // Codes above 2147483647 turn negative: 0xC0000005 becomes -1073741819.
  result->exitStatus = static_cast<int>(code);
  return true;
}

}  // namespace platform

// TerminateProcess runs no exit handlers or static destructors; _Exit skips them too and gives the
// same status should that call return.
void platform::backend::EndProcessNow() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);
}
