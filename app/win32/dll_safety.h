#pragma once

namespace win {

// Makes every later DLL load search the system folder only, so that a DLL
// left beside the program (a downloads folder is a common place to run an
// updater from) is never loaded in its place. Call it before anything else.
// True if the restriction is in force.
bool RestrictDllSearchToSystem();

}  // namespace win
