#pragma once

#include <string>

namespace win {

// Writes `text` where the person or tool that started this GUI program can
// read it: the standard output it was handed (a file or a pipe, as a
// deployment tool or "prog.exe > out.txt" gives), else the console of the
// parent process (a command prompt). False when there is neither; then
// nobody can be told on a console.
bool WriteToConsole(const std::string& text);

}  // namespace win
