#include "platform/early_writeback.h"

namespace platform {

// Nothing to keep: Windows writes a volume out only for an administrator,
// and the final flush of an update goes file by file.
struct EarlyWriteback::Impl {};

EarlyWriteback::EarlyWriteback(const std::string&) {}

EarlyWriteback::~EarlyWriteback() = default;

unsigned EarlyWriteback::Rounds() const {
  return 0;
}

}  // namespace platform
