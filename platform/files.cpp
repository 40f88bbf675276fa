#include "platform/files.h"

#include "platform/backend.h"
#include "platform/faults.h"

// The operations that tests can make fail ask the fault injector here, once
// for both systems, before the system's own call.
namespace platform {

bool CreateFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kCreateFolder))
    return false;
  return backend::CreateFolder(path);
}

bool RemoveFolder(const std::string& path) {
  if (faults::Inject(faults::Op::kRemoveFolder))
    return false;
  return backend::RemoveFolder(path);
}

bool RemoveFile(const std::string& path) {
  if (faults::Inject(faults::Op::kRemoveFile))
    return false;
  return backend::RemoveFile(path);
}

bool CopyFileTo(const std::string& source, const std::string& target, bool failIfExists) {
  if (faults::Inject(faults::Op::kCopyFile))
    return false;
  return backend::CopyFileTo(source, target, failIfExists);
}

bool MoveFileOver(const std::string& source, const std::string& target) {
  if (faults::Inject(faults::Op::kMoveFile))
    return false;
  return backend::MoveFileOver(source, target);
}

}  // namespace platform
