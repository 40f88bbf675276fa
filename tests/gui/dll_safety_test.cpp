#include "app/win32/dll_safety.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

// Two copies of a harmless DLL lie beside this test program, as a planted DLL
// would lie beside an updater in a downloads folder. Two names, because a DLL
// that is loaded once stays found.
constexpr char kPlantedBefore[] = "quill_planted_a.dll";
constexpr char kPlantedAfter[] = "quill_planted_b.dll";

TEST(DllSafety, ADllBesideTheProgramIsNotLoadedOnceTheSearchIsRestricted) {
  // Without the restriction the program's own folder is searched first, so
  // the check after it can fail.
  HMODULE before = ::LoadLibraryA(kPlantedBefore);
  ASSERT_NE(before, nullptr) << "the planted DLL should be found before the restriction";
  ::FreeLibrary(before);

  ASSERT_TRUE(win::RestrictDllSearchToSystem());

  HMODULE after = ::LoadLibraryA(kPlantedAfter);
  EXPECT_EQ(after, nullptr) << "a DLL beside the program was loaded after the restriction";
  if (after != nullptr)
    ::FreeLibrary(after);

  // The system's own DLLs still load by name.
  HMODULE system = ::LoadLibraryA("version.dll");
  EXPECT_NE(system, nullptr);
  if (system != nullptr)
    ::FreeLibrary(system);
}

}  // namespace
