/*
 * Seeds a 64-bit generator once from two random_device draws; each suffix then takes eight steps
 * of it, changing the object's state.
 */
#include "platform/unguessable_names.h"

#include <cstdint>

namespace platform {

UnguessableNames::UnguessableNames() {
  std::random_device device;
  random_.seed((uint64_t{device()} << 32) ^ device());
}

std::string UnguessableNames::Next() {
  static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string suffix;
  for (int i = 0; i < 8; ++i)
    suffix += kDigits[random_() % 36];
  return suffix;
}

}  // namespace platform
