// What an ELF file needs and offers at run time: its needed libraries with the undefined dynamic
// symbols bound to each by their version requirements, and its defined dynamic symbols with their
// versions. The data of --info and of the imports and exports dialogs. Texts point into the
// file image: they are valid while it is locked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "elf/elf_index.h"

namespace x86dasm {

// The heading of the undefined symbols that no version requirement binds to a library.
inline constexpr char kElfUnboundImports[] = "(no version requirement)";

struct ElfImport {
  std::string_view name;
  std::string_view version;  // empty: none
};
struct ElfLibrary {
  std::string_view name;  // a DT_NEEDED entry, or the file of a version requirement
  std::vector<ElfImport> imports;
};
struct ElfExport {
  std::string_view name;
  std::string_view version;  // empty: none
  uint64_t address = 0;
  uint64_t fileOffset = 0;
  bool inFile = false;  // the address lies in the file's data (Go there!)
};

struct ElfDynamicInfo {
  std::string_view soname;
  // The needed libraries in DT_NEEDED order, then the files named only by version requirements,
  // then the unbound imports under kElfUnboundImports (when there are any).
  std::vector<ElfLibrary> libraries;
  std::vector<ElfExport> exports;  // in .dynsym order
  bool noDynamicEnd = false;       // the dynamic section has no DT_NULL
};

ElfDynamicInfo ReadElfDynamicInfo(const ElfIndex& index);

// The lists of the imports and exports dialogs, their texts copied ("name@version"), so that they
// outlive the lock they were read under.
struct ElfNameLists {
  std::vector<std::string> libraries;
  std::vector<std::vector<std::string>> imports;  // a list a library
  std::vector<std::string> exports;
  std::vector<uint64_t> exportOffsets;  // file offsets; kNotInFile for an address in none
  static constexpr uint64_t kNotInFile = UINT64_MAX;
};
ElfNameLists ReadElfNameLists(const ElfIndex& index);

}  // namespace x86dasm
