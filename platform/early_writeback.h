#pragma once

#include <memory>
#include <string>

namespace platform {

// Writes what is being staged to the disk while it is still being staged
// and while the update is planned.
//
// An update becomes durable with one flush before its journal says that it
// is complete; that flush waits for every byte still only in memory, which
// for a large package is a good part of the whole update. While this
// object lives, a thread of its own keeps asking the system to write out
// the file system that holds `folder`, one round after another, so that
// the disk works beside the decompression and the final flush finds little
// left. It changes nothing about what is durable when: the final flush is
// still what the update relies on, and a round that fails is only a round
// that did not help.
//
// On Linux a round is syncfs(2). Windows has no call that writes out a
// volume without administrator rights, and its final flush goes file by
// file, so there the object does nothing.
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::string& folder);
  // Stops the rounds and waits for the one under way.
  ~EarlyWriteback();
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

  // Rounds completed so far.
  unsigned Rounds() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
