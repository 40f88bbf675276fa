/*
 * Resolves the given path to a real folder first and only then asks whether that folder is a file
 * system root. Each refusal fills `refusal` and returns before `resolved` is written, so
 * `resolved` holds a result only after kGood.
 */
#include "update/installation_path.h"

#include "platform/real_folder.h"

namespace {

constexpr const char kOperation[] = "open installation";

}  // namespace

PathProof ProveInstallationPath(const std::string& path, std::string* resolved,
                                platform::OsError* refusal) {
  if (path.empty()) {
    platform::StoreError(refusal, platform::MakeTextError(kOperation, path, "no folder was given"));
    return PathProof::kNoFolder;
  }
  std::string real;
  if (!platform::ResolveRealFolder(path, &real)) {
    platform::StoreError(refusal, platform::MakeOsError(kOperation, path));
    return PathProof::kNoFolder;
  }
  // A root that cannot be told from a folder is taken for a root.
  bool root = true;
  if (!platform::IsFileSystemRoot(real, &root)) {
    platform::StoreError(refusal, platform::MakeOsError(kOperation, real));
    return PathProof::kFileSystemRoot;
  }
  if (root) {
    // Names the path as the caller wrote it: for "/tmp/.." the message shows that text, not the
    // "/" it resolved to.
    platform::StoreError(refusal, platform::MakeTextError(kOperation, path,
                                                          "the folder is the root of a file "
                                                          "system, which no update may work in"));
    return PathProof::kFileSystemRoot;
  }
  *resolved = real;
  return PathProof::kGood;
}
