#include "platform/directory_search.h"

#include "platform/backend.h"
#include "platform/faults.h"

namespace platform {

// The fault injector is asked here, once for both systems; the rest of the
// search is the system's own (posix/, win32/).
bool DirectorySearch::Start(const std::string& pattern) {
  Close();
  if (faults::Inject(faults::Op::kListFolder))
    return false;
  return Begin(pattern);
}

Lookup LookUpEntry(const std::string& folder, const std::string& name, DirEntry* entry) {
  if (faults::Inject(faults::Op::kLookUp))
    return Lookup::kFailed;
  return backend::LookUpEntry(folder, name, entry);
}

}  // namespace platform
