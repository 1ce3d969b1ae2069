// Helpers shared by the libFuzzer targets of the file readers: the input as
// a scratch file (for readers that open a path), as a data block, and a
// device wrapper over a recording device (for readers that build device
// objects), all made once per process and reused for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/DataBlock.h"

class CDX3DDevice;

namespace qsbfuzz {

// Writes the input to a file of this process's scratch folder (made on first
// use, removed at exit) and answers its path. `name` tells files apart when
// a target needs more than one.
std::string WriteInputFile(const std::uint8_t* data, std::size_t size, const char* name = "input.bin");

// The scratch folder (no trailing separator).
const std::string& ScratchFolder();

// A new data block holding a copy of the input (an empty block for no bytes).
CDataBlock ToBlock(const std::uint8_t* data, std::size_t size);

// Caps the input size: libFuzzer's default of 4 KB is too small for most of
// the data set's files, and the readers' own bounds are what is under test,
// so the targets accept up to this many bytes, the largest seed the corpus
// writer keeps (scripts/run-fuzzers passes each target's largest seed as
// -max_len).
inline constexpr std::size_t kMaxInput = 4u << 20;

}  // namespace qsbfuzz
