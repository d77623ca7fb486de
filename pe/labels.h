// Operand labels: imports, pointer chains, quoted text and the data mark.
#pragma once

#include <cstdint>

namespace x86dasm {

// The byte class shared by the labels and the automatic string search.
bool IsTextByte(uint8_t byte);

// Labels of an address (immediate or bare memory operand) and of a branch target. image and
// imageSize describe the bytes from the decoder's origin to the end of the file's data; nothing
// outside them is read.
void MakeOperandLabel(uint32_t address, char* out, int32_t outSize, const uint8_t* image,
                      uint32_t imageSize);
void MakeBranchLabel(int32_t target, char* out, int32_t outSize, const uint8_t* image,
                     uint32_t imageSize);

// Installs the two operations into the decoder's label seam.
void InstallLabelFunctions();

}  // namespace x86dasm
