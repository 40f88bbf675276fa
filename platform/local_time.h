#pragma once

#include <ctime>

namespace platform {

// `seconds` as the local date and time. Unlike std::localtime, it shares no
// buffer with other threads.
inline std::tm LocalTime(std::time_t seconds) {
  std::tm local{};
#ifdef _WIN32
  ::localtime_s(&local, &seconds);
#else
  ::localtime_r(&seconds, &local);
#endif
  return local;
}

}  // namespace platform
