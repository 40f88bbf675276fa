// The note that marks the Linux updater as one (package/updater_mark.h). It
// lives in a section of its own whose name begins with ".note", which the
// assembler makes a note section and the linker puts into the note segment;
// stripping keeps it because it is loaded. Nothing refers to it, so it is
// kept from the linker's garbage collection explicitly.
#include <cstddef>
#include <cstdint>

#include "package/updater_mark.h"

namespace {

struct UpdaterNote {
  uint32_t ownerSize;
  uint32_t textSize;
  uint32_t type;
  // Owner and text, each padded to a multiple of four bytes.
  char owner[(sizeof kUpdaterNoteOwner + 3) / 4 * 4];
  char text[(sizeof kUpdaterNoteText + 3) / 4 * 4];
};

constexpr UpdaterNote MakeNote() {
  UpdaterNote note{sizeof kUpdaterNoteOwner, sizeof kUpdaterNoteText, kUpdaterNoteType, {}, {}};
  for (std::size_t i = 0; i < sizeof kUpdaterNoteOwner; ++i)
    note.owner[i] = kUpdaterNoteOwner[i];
  for (std::size_t i = 0; i < sizeof kUpdaterNoteText; ++i)
    note.text[i] = kUpdaterNoteText[i];
  return note;
}

[[gnu::used, gnu::retain, gnu::aligned(4),
  gnu::section(".note.quillmar.updater")]] const UpdaterNote kUpdaterNote = MakeNote();

}  // namespace
