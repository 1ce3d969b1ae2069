// Helpers of the character and ship model tests: a model creator that reads
// and builds a model in one call on the calling thread (no device, no
// reader thread), and a datagen byte buffer as a string for the scripted
// files.
#pragma once

#include <string>

#include "core/DataBlock.h"
#include "render/ModelDataCreator.h"
#include "tools/datagen/PackWriter.h"

namespace gametest {

class CDevicelessModelCreator : public CModelDataCreator {
 public:
  C3DResource* LoadResource(IFile* file) override {
    CDataBlock block;
    if (!file || !ReadData(file, block)) return nullptr;
    C3DResource* resource = CreateResource(block);
    block.Release();
    return resource;
  }
};

inline std::string Text(const datagen::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace gametest
