#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/os_error.h"

// Removes the items of the package's removal list from the installation.
//
// A list without ":" is one item, joined to the installation folder with a
// separator ("C:\Q" and "a\*" give "C:\Q\a\*"). A list with ":" holds several
// items, each appended to the installation folder as it stands, so each
// carries its own leading separator ("\a\*:\b.dll" gives "C:\Q\a\*" and
// "C:\Q\b.dll"). An item ending in separator + "*" is a folder with all its
// content, any other item one file.
//
// The list is taken apart in `removalList` itself: after each item it holds
// the rest, and at the end the last item. Items that would reach outside the
// installation (a ".." level, or in a list of several an item without its
// leading separator, which names something beside the installation) and items
// that name the staging folder are refused. A drive or stream name cannot
// reach an item, since ":" separates the items. An item that names the whole
// installation removes everything in it but the staging folder. Empty items
// remove nothing. Every item refused or not removed completely adds its
// failures to `failures`; the result is the number of such items.
size_t ApplyRemovalList(std::string& removalList, const std::string& installPath,
                        std::vector<platform::OsError>* failures);
