#include "update/package_match.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "package/file_tree.h"
#include "package/package_resources.h"
#include "package/payload_format.h"
#include "package/resource_gzip.h"
#include "package/resource_payload.h"
#include "package/table_proof.h"
#include "platform/file_stream.h"
#include "platform/path.h"

namespace {

bool IsFileEntry(const FileNode* node) {
  return node->name != "." && node->name != ".." && node->isDirectory == 0;
}

bool ReadTree(FileTree* tree) {
  platform::ResourceRef ref;
  platform::OsError error;
  if (LocatePackageResource(kFileStructureResourceId, kFileStructureResourceType, &ref, &error) !=
      PackageRead::kGood) {
    return false;
  }
  FileTableReader reader(tree, ProgressCallback());
  const PackageRead read = DecodeResource(
      ref, ResourceName(kFileStructureResourceId, kFileStructureResourceType),
      [&reader](const unsigned char* data, size_t size) { return reader.Take(data, size); },
      &error);
  if (read != PackageRead::kGood)
    return false;
  reader.Finish();
  return ProveFileTree(*tree, kDeepestFolder, &error);
}

// Compares the next `size` bytes of the payload with the file at `path`,
// which must hold exactly those.
bool SameContent(PayloadSource& payload, uint64_t size, const std::string& path) {
  platform::FileStream file;
  if (!file.Open(path, "rb"))
    return false;
  std::vector<unsigned char> held;
  while (size > 0) {
    PayloadSource::Piece piece =
        payload.Next(static_cast<size_t>(std::min<uint64_t>(size, 256 * 1024)));
    if (piece.size == 0)
      return false;
    held.resize(piece.size);
    if (file.Read(held.data(), piece.size) != piece.size ||
        std::memcmp(held.data(), piece.data, piece.size) != 0) {
      return false;
    }
    size -= piece.size;
  }
  unsigned char extra;
  return file.Read(&extra, 1) == 0;
}

}  // namespace

bool HoldsPackageFiles(const std::string& installPath) {
  FileTree tree;
  if (!ReadTree(&tree))
    return false;
  platform::ResourceRef ref;
  platform::OsError error;
  if (LocatePackageResource(kPayloadResourceId, kPayloadResourceType, &ref, &error) !=
      PackageRead::kGood) {
    return false;
  }
  ResourcePayload payload(ref, ResourceName(kPayloadResourceId, kPayloadResourceType), 0,
                          ProgressCallback());
  // Table order, which is the payload's, as the extraction walks it.
  std::vector<const FileNode*> pending;
  if (tree.First() != nullptr)
    pending.push_back(tree.First());
  while (!pending.empty()) {
    const FileNode* node = pending.back();
    pending.pop_back();
    if (IsFileEntry(node)) {
      unsigned char bytes[kPayloadEntryHeaderSize];
      for (size_t got = 0; got < sizeof bytes;) {
        PayloadSource::Piece piece = payload.Next(sizeof bytes - got);
        if (piece.size == 0)
          return false;
        std::memcpy(bytes + got, piece.data, piece.size);
        got += piece.size;
      }
      const PayloadEntryHeader header = DecodePayloadEntryHeader(bytes);
      if (!PayloadEntryMismatch(header, node->id, node->size).empty())
        return false;
      if (!SameContent(payload, header.size, platform::Join(installPath, NodeRelativePath(node)))) {
        return false;
      }
    }
    if (node->nextSibling != nullptr)
      pending.push_back(node->nextSibling);
    if (node->firstChild != nullptr)
      pending.push_back(node->firstChild);
  }
  // The payload must end here, whole, for its files to be this update's.
  if (payload.Next(1).size != 0)
    return false;
  return payload.End(&error) == PackageRead::kGood;
}
