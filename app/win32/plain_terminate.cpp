#include <cstdlib>
#include <exception>

// The C++ runtime ends a program whose exception escapes, or whose noexcept
// promise breaks, through its terminate handler. Its own handler writes the
// exception's type to the standard error stream, named through a demangler
// that made up a twentieth of this program; a window program has no stream
// to read it on. Defined here, in the program itself, this one is linked in
// place of the runtime's, which then brings no demangler: the program ends
// as abort() ends it, with the same exit as before.
void __gnu_cxx::__verbose_terminate_handler() {
  std::abort();
}
