/*
 * Asks the process token for its user in two calls, the first only to learn the size needed, and
 * copies the identifier out.
 */
#include "platform/win32/current_user.h"

#include <windows.h>

namespace platform {

bool CurrentUser(std::vector<unsigned char>* sid) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
    return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool read = size > 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  // Saved before CloseHandle, which may change the last error.
  const DWORD error = ::GetLastError();
  ::CloseHandle(token);
  if (!read) {
    ::SetLastError(error);
    return false;
  }
  // The Sid pointer points into the buffer, so the bytes are copied before it goes.
  const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  sid->assign(static_cast<unsigned char*>(user),
              static_cast<unsigned char*>(user) + ::GetLengthSid(user));
  return true;
}

}  // namespace platform
