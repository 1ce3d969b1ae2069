// Shared helpers of the render tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/DataBlock.h"
#include "tools/datagen/PackWriter.h"

namespace rendertest {

inline CDataBlock ToBlock(const datagen::Bytes& bytes) {
  CDataBlock block;
  EXPECT_TRUE(block.Allocate(static_cast<DWORD>(bytes.size())));
  if (!bytes.empty()) std::memcpy(block.GetData(), bytes.data(), bytes.size());
  return block;
}

inline void PutU16(datagen::Bytes& b, std::size_t at, WORD v) {
  b[at] = static_cast<BYTE>(v);
  b[at + 1] = static_cast<BYTE>(v >> 8);
}
inline void PutU32(datagen::Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

}  // namespace rendertest
