// Texts shared by the PE dialogs (captions, messages and titles), used by the GUI and the printer.
#pragma once

#include <cstdint>
#include <string>

namespace x86dasm {

// Captions a dialog shows when it cannot set itself up.
inline constexpr char kCaptionLockError[] = "Error: Unable to lock memory!!!";
inline constexpr char kCaptionNotPe[] = "Not a portable executable!";
inline constexpr char kCaptionWrongDirectory[] = "Wrong directory entry!";

// The message of the PE commands for a file that is not a PE image, with each command's title.
inline constexpr char kNoPeMessage[] = "The viewed file is no portable executable!";
inline constexpr char kNoImagePropsTitle[] = "There are no image properties!";
inline constexpr char kCantShowImportsTitle[] = "Can't show imported functions!";
inline constexpr char kCantShowExportsTitle[] = "Can't show exported function!";

// A name whose RVA lies in no section.
inline constexpr char kAddressError[] = "<Address error!>";

inline constexpr char kLockErrorMessage[] = "Unable to lock memory!";

// An allocation failed while a dialog's data or the printer's items were read.
inline constexpr char kNotEnoughMemoryMessage[] = "Not enough memory!";
inline constexpr char kNotEnoughMemoryTitle[] = "Memory error";

// Names of the dialogs' lists and the printer's items are cut at this many characters.
inline constexpr uint32_t kMaxListNameLength = 1024;

// "%.8lX": eight upper-case hexadecimal digits.
std::string FormatOffset(uint32_t value);

}  // namespace x86dasm
