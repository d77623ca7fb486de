// Go to entry point: the file offset of a PE image's or DOS program's entry point, or the message
// that says why there is none.
#pragma once

#include <cstdint>

#include "elf/elf.h"
#include "pe/image_view.h"

namespace x86dasm {

inline constexpr char kEpLockErrorMessage[] = "Unable to lock file memory!";
inline constexpr char kEpLockErrorTitle[] = "TDWin::CmGotoEP() : Memory error";
inline constexpr char kInvalidPeMessage[] = "Invalid PE-format!";
inline constexpr char kInvalidPeTitle[] = "TDWin::CmGotoEP() : PE check error";
inline constexpr char kEpNotInFileMessage[] = "Entry point is not in file!??";
inline constexpr char kEpNotInFileTitle[] = "TDWin::CmGotoEP() : EP error";
inline constexpr char kInvalidMzMessage[] = "Invalid MZ-format!";
inline constexpr char kInvalidMzTitle[] = "TDWin::CmGotoEP() : MZ check error";

struct EntryPoint {
  enum class Status {
    Found,     // go to offset (the go-to operation still refuses an offset outside the file)
    Message,   // show message titled title
    Nothing,   // the checks pass but there is nothing to do
    Disabled,  // neither a PE image nor a DOS program with program offsets: the command is greyed
  };
  Status status = Status::Disabled;
  uint32_t offset = 0;
  const char* message = nullptr;
  const char* title = nullptr;
};

// The command is enabled exactly for a PE image or a DOS program with program offsets available.
inline bool EntryPointEnabled(bool isPe, bool programOffsetsAvailable) {
  return isPe || programOffsetsAvailable;
}

EntryPoint FindEntryPoint(ImageView image, bool isPe, bool programOffsetsAvailable);

// An ELF file's entry point: e_entry through the program headers. Nothing for a file without one
// (e_entry 0: objects, most shared objects), kEpNotInFileMessage for one outside the file's data.
EntryPoint FindElfEntryPoint(const ElfFile& elf);

}  // namespace x86dasm
