/* A small Windows program that stands in for the updater when stamping is
   tested. Run, it looks up resources the way the updater does and prints
   one line for each: the label, then the size and an FNV-1a hash of the
   bytes, or "missing". */
#include <stdio.h>
#include <windows.h>

static void Report(const char* label, LPCSTR type, int id) {
  HRSRC found = FindResourceA(NULL, MAKEINTRESOURCEA(id), type);
  if (found == NULL) {
    printf("%s missing\n", label);
    return;
  }
  DWORD size = SizeofResource(NULL, found);
  HGLOBAL loaded = LoadResource(NULL, found);
  const unsigned char* bytes = (const unsigned char*)LockResource(loaded);
  unsigned long hash = 2166136261UL;
  for (DWORD i = 0; bytes != NULL && i < size; ++i) {
    hash = ((hash ^ bytes[i]) * 16777619UL) & 0xFFFFFFFFUL;
  }
  printf("%s %lu %08lx\n", label, (unsigned long)size, hash);
}

int main(void) {
  Report("settings", "SETTINGS", 132);
  Report("filestructure", "filestructure", 131);
  Report("compressedbinary", "compressedbinary", 130);
  Report("dialog", MAKEINTRESOURCEA(5), 102);
  Report("icon", MAKEINTRESOURCEA(14), 1);
  Report("version", MAKEINTRESOURCEA(16), 1);
  Report("manifest", MAKEINTRESOURCEA(24), 1);
  Report("notes", "NOTES", 5);
  return 0;
}
