#pragma once

#include <vector>

// The bytes of the package's settings resource ("SETTINGS", id 132) in the
// running executable, at most one record's worth (7700 bytes). Empty when the
// executable has no such resource or it is empty. If the resource cannot be
// read to its end, the bytes read so far are returned.
std::vector<unsigned char> ReadSettingsResource();
