#pragma once

// A message that a damaged package makes the updater show the user at once,
// in the order they are found: an entry of the payload that names another
// record of the table, then one without the entry magic. The extraction
// reports them; the front end shows them.
enum class PackageMessage {
  kWrongEntry,
  kBadMagic,
};
