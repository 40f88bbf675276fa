#include "app/win32/elevation.h"

#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "app/windows_command_line.h"
#include "platform/os_error.h"
#include "platform/path.h"
#include "platform/resources.h"
#include "platform/win32/image_file.h"
#include "platform/win32/system_path.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace win {
namespace {

bool ProcessIsElevated() {
  platform::UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Receive()))
    return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size))
    return false;
  return elevation.TokenIsElevated != 0;
}

// Whether the folder's security lets this process create files and
// folders in it; nullopt when that cannot be told.
std::optional<bool> MayCreateIn(const std::string& folder) {
  const SECURITY_INFORMATION parts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  const std::wstring path = platform::SystemPath(folder);
  DWORD needed = 0;
  ::GetFileSecurityW(path.c_str(), parts, nullptr, 0, &needed);
  if (needed == 0)
    return std::nullopt;
  std::vector<BYTE> descriptor(needed);
  if (!::GetFileSecurityW(path.c_str(), parts, descriptor.data(), needed, &needed))
    return std::nullopt;

  // The access check wants an impersonation token of this process.
  platform::UniqueHandle token;
  platform::UniqueHandle impersonation;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, token.Receive()) ||
      !::DuplicateToken(token.Get(), SecurityImpersonation, impersonation.Receive())) {
    return std::nullopt;
  }
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  DWORD desired = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
  ::MapGenericMask(&desired, &mapping);
  PRIVILEGE_SET privileges{};
  DWORD privilegesSize = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  if (!::AccessCheck(descriptor.data(), impersonation.Get(), desired, &mapping, &privileges,
                     &privilegesSize, &granted, &allowed)) {
    return std::nullopt;
  }
  return allowed != FALSE;
}

// Waits for the copy to end. The dialog's window stays responsive to the
// system's messages meanwhile, hidden as it is.
void WaitForProcess(HANDLE process, bool pumpMessages) {
  if (!pumpMessages) {
    ::WaitForSingleObject(process, INFINITE);
    return;
  }
  for (;;) {
    DWORD woken = ::MsgWaitForMultipleObjects(1, &process, FALSE, INFINITE, QS_ALLINPUT);
    if (woken != WAIT_OBJECT_0 + 1)
      return;
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&message);
      ::DispatchMessageW(&message);
    }
  }
}

}  // namespace

bool FolderNeedsElevation(const std::string& folder) {
  if (std::getenv(kAssumeElevationNeeded) != nullptr)
    return true;
  if (ProcessIsElevated())
    return false;
  std::optional<bool> mayCreate = MayCreateIn(folder);
  return mayCreate.has_value() && !*mayCreate;
}

UpdateOutcome RunElevatedCopy(const ElevatedCopyRequest& request, UpdateEvents& events) {
  const std::string program = platform::ExecutablePath();
  std::vector<wchar_t> current(32768, L'\0');
  DWORD currentLength = ::GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  const std::wstring file = platform::Widen(program);
  const std::wstring parameters = platform::Widen(request.parameters);

  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // The process handle to wait on; no error box of the shell's own, since
  // the run reports a failure itself (and a silent one must show nothing).
  execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  execute.hwnd = request.owner;
  execute.lpVerb = L"runas";
  execute.lpFile = file.c_str();
  execute.lpParameters = parameters.c_str();
  execute.lpDirectory =
      currentLength > 0 && currentLength < current.size() ? current.data() : nullptr;
  execute.nShow = request.silent ? SW_HIDE : SW_SHOWNORMAL;

  // The elevated copy is started by the program's path, and whoever may
  // write the folder it lies in could rename it and put another program
  // there, which would then run with the rights the user grants. So its
  // file is held, shared with readers alone, until the copy has started,
  // once the system has said it is the very file this process runs.
  platform::UniqueHandle pinned(platform::OpenImageFile(
      program, reinterpret_cast<const unsigned char*>(::GetModuleHandleW(nullptr)),
      platform::ImageFileSharing::kReadersAlone));
  if (!pinned) {
    events.Failure(platform::MakeTextError("start the elevated copy", program,
                                           "the file is no longer the program that runs"));
    return UpdateOutcome::kFailed;
  }
  events.Note("Starting an elevated copy: " + program + " " + request.parameters);
  const bool started = ::ShellExecuteExW(&execute) != 0;
  const DWORD startError = ::GetLastError();
  pinned.Reset();
  ::SetLastError(startError);
  if (!started || execute.hProcess == nullptr) {
    int error = platform::LastOsError();
    if (error == ERROR_CANCELLED) {
      events.Note("The elevation was refused");
      return UpdateOutcome::kElevationRefused;
    }
    events.Failure(platform::MakeOsError("start the elevated copy", program, error));
    return UpdateOutcome::kFailed;
  }
  platform::UniqueHandle process(execute.hProcess);
  if (request.onStarted)
    request.onStarted();
  WaitForProcess(process.Get(), request.owner != nullptr);
  DWORD code = static_cast<DWORD>(UpdateOutcome::kFailed);
  if (!::GetExitCodeProcess(process.Get(), &code)) {
    events.Failure(platform::MakeOsError("read the exit code of the elevated copy", program));
    return UpdateOutcome::kFailed;
  }
  events.Note("The elevated copy ended with exit code " + std::to_string(code));
  // Passed on as it is, whatever it is: the copy's code is the run's.
  return static_cast<UpdateOutcome>(static_cast<int32_t>(code));
}

std::optional<UpdateOutcome> ElevationHandOver::operator()(const std::string& chosen) const {
  // The copy may start in another current folder: it gets the folder whole.
  const std::string folder = platform::AbsolutePath(chosen);
  if (!FolderNeedsElevation(folder))
    return std::nullopt;
  log.Note("The folder " + folder +
           " needs administrator rights: the update goes to a copy of the updater that has them");
  std::string logPath = log.IsOpen() ? log.Path() : std::string();
  if (logPath.empty() && !options.log.empty())
    logPath = platform::AbsolutePath(options.log);
  ElevatedCopyRequest request;
  request.parameters = ElevatedCopyParameters(options, logPath, folder);
  request.owner = owner;
  request.silent = options.silent;
  request.onStarted = onStarted;
  UpdateOutcome outcome = RunElevatedCopy(request, log);
  if (outcome == UpdateOutcome::kElevationRefused && tell) {
    tell("The folder " + folder +
         " can only be updated with administrator rights, and they were not given. Nothing was "
         "changed.");
  }
  return outcome;
}

}  // namespace win
