// Writer of effect data blocks ("VSEF"): header, part offset table, then per
// part a container record followed by its element records (type, the
// 80-byte element base header, the element's own bytes).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct EffectTiming {
  std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float time = 0;
  float startDelay = 0;
  float duration = -1;
  DWORD flags = 3;  // active, started
};

struct EffectElementSpec {
  DWORD type = 1;
  EffectTiming base;
  Bytes data;  // the element's own bytes after the base header
};

struct EffectPartSpec {
  EffectTiming container;
  std::vector<EffectElementSpec> elements;
};

struct EffectSpec {
  std::string version = "0131";  // four characters
  std::vector<EffectPartSpec> parts;
};

// The block; totalSize is the block's length.
Bytes BuildVsef(const EffectSpec& spec);
// The 80-byte base header of the timing, and an element's bytes as its
// Load reads them (the base header, then its own bytes).
void AppendTiming(Bytes& out, const EffectTiming& t);
Bytes ElementBytes(const EffectElementSpec& element);
// Byte offset of part `index`'s container record in BuildVsef's output.
DWORD VsefPartOffset(const EffectSpec& spec, std::size_t index);

}  // namespace datagen
