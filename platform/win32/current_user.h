#pragma once

#include <vector>

namespace platform {

// The security identifier of this process's user, copied into `sid`. False
// (and GetLastError) if the token cannot be read.
bool CurrentUser(std::vector<unsigned char>* sid);

}  // namespace platform
