/*
 * Serializes effect specs into a VSEF block: a 16-byte header (magic, four version characters,
 * total length, part count), a table with one offset per part, then the parts back to back. Each
 * part is its container timing, an element count, and per element its type, timing and own bytes;
 * ElementBytes gives the same element bytes without the type word.
 */
#include "tools/datagen/EffectWriter.h"

#include <cstring>

namespace datagen {

// Sixteen matrix floats plus four words make the 80-byte base header.
void AppendTiming(Bytes& out, const EffectTiming& t) {
  for (float f : t.matrix) AppendF32(out, f);
  AppendF32(out, t.time);
  AppendF32(out, t.startDelay);
  AppendF32(out, t.duration);
  AppendU32(out, t.flags);
}

Bytes ElementBytes(const EffectElementSpec& element) {
  Bytes out;
  AppendTiming(out, element.base);
  out.insert(out.end(), element.data.begin(), element.data.end());
  return out;
}

namespace {

Bytes BuildPart(const EffectPartSpec& part) {
  Bytes out;
  AppendTiming(out, part.container);
  AppendU32(out, static_cast<DWORD>(part.elements.size()));
  for (const auto& element : part.elements) {
    AppendU32(out, element.type);
    AppendTiming(out, element.base);
    out.insert(out.end(), element.data.begin(), element.data.end());
  }
  return out;
}

}  // namespace

// Rebuilds every earlier part just to measure it; with two parts, part 1 starts at 24 plus part
// 0's size. An index past the end gives the block's total length.
DWORD VsefPartOffset(const EffectSpec& spec, std::size_t index) {
  std::size_t offset = 16 + 4 * spec.parts.size();
  for (std::size_t i = 0; i < index && i < spec.parts.size(); ++i) offset += BuildPart(spec.parts[i]).size();
  return static_cast<DWORD>(offset);
}

Bytes BuildVsef(const EffectSpec& spec) {
  Bytes parts;
  std::vector<DWORD> offsets;
  const std::size_t tableEnd = 16 + 4 * spec.parts.size();
  for (const auto& part : spec.parts) {
    offsets.push_back(static_cast<DWORD>(tableEnd + parts.size()));
    const Bytes bytes = BuildPart(part);
    parts.insert(parts.end(), bytes.begin(), bytes.end());
  }
  Bytes out = {'V', 'S', 'E', 'F'};
  // A shorter version string is padded with '0'; characters past the fourth are dropped.
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < spec.version.size() ? spec.version[i] : '0');
  AppendU32(out, static_cast<DWORD>(tableEnd + parts.size()));
  AppendU32(out, static_cast<DWORD>(spec.parts.size()));
  for (DWORD offset : offsets) AppendU32(out, offset);
  out.insert(out.end(), parts.begin(), parts.end());
  return out;
}

}  // namespace datagen
