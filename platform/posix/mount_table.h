#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "platform/drives.h"

// The Linux mount table and which of its file systems count as drives. Kept
// apart from the reading of /proc so that tests can give it any table.
namespace platform::mount_table {

struct Mount {
  std::string point;   // unescaped
  std::string device;  // major:minor
  std::string type;
  std::string source;
};

// Parses the lines of /proc/self/mountinfo; lines it cannot read are skipped.
std::vector<Mount> Parse(std::istream& in);

// What the system asks about a mount while classifying it.
struct Probe {
  std::function<bool(const std::string& point)> isFolder;
  std::function<bool(const std::string& source)> isRemovable;
};

// The drives among `mounts`: the root file system first, always, as "" and
// kFixed; then the others in table order, a disk file system mounted at
// several places only once, pseudo file systems and mounts of single files
// left out.
std::vector<Drive> DrivesOf(const std::vector<Mount>& mounts, const Probe& probe);

// Probes of the running system.
Probe SystemProbe();

}  // namespace platform::mount_table
