#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/file_stream.h"

// Opens the marker file `names` inside the installation folder `folder` for
// reading ("rb"). `names` holds one name per level, the file's name last.
//
// A marker counts only when it can be read: a folder that happens to carry a
// marker's name is no marker, even where the system lets it be opened.
//
// Where file names distinguish case, a level that is missing under its exact
// name is looked up again without regard to case, because installations
// copied from Windows keep Windows' mixed case ("System\System.Configuration").
bool OpenMarker(const std::string& folder, std::initializer_list<std::string_view> names,
                platform::FileStream* stream);
