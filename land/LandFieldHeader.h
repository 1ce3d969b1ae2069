// SLandFieldHeader: the 120-byte header at the start of a land field file
// (data file 13, numbered 65536 + the field's land number): 30 little-endian
// int32 fields; an offset is a byte position from the file start, -1 marks a
// section that is absent.
#pragma once

#include <cstdint>

#include "core/File.h"

struct SLandFieldHeader {
  std::int32_t reserved0 = 0;
  std::int32_t reserved4 = 0;
  std::int32_t fieldNumber = -1;
  std::int32_t landFogOffset = -1;
  std::int32_t waterFogOffset = -1;
  std::int32_t lightOffset = -1;
  // -1 marks an interior field (building ground info).
  std::int32_t skyOffset = -1;
  std::int32_t cloudOffset = -1;
  std::int32_t oceanOffset = -1;
  std::int32_t swayOffset = -1;
  std::int32_t floorOffset = -1;
  std::int32_t floorVertexCount = 0;
  std::int32_t floorNodeCount = 0;
  std::int32_t navMeshOffset = -1;
  std::int32_t wallOffset = -1;
  std::int32_t wallVertexCount = 0;
  std::int32_t wallNodeCount = 0;
  std::int32_t occluderOffset = -1;
  std::int32_t occluderCount = 0;
  std::int32_t occluderNodeCount = 0;
  std::int32_t guideAreaOffset = -1;
  std::int32_t guideAreaCount = 0;
  std::int32_t guideAreaNodeCount = 0;
  std::int32_t groundGridOffset = -1;
  std::int32_t blendOffset = -1;
  std::int32_t attributeOffset = -1;
  std::int32_t loopSoundOffset = -1;
  std::int32_t loopSoundCount = 0;
  std::int32_t lifeSoundOffset = -1;
  std::int32_t lifeSoundCount = 0;
};
inline constexpr int kLandFieldHeaderFields = 30;
inline constexpr DWORD kLandFieldHeaderSize = 4 * kLandFieldHeaderFields;
static_assert(sizeof(SLandFieldHeader) == kLandFieldHeaderSize);
// The land field file of land number n is data file 13 numbered this plus n.
inline constexpr int kLandFieldFileBase = 65536;
// The number of data file 13 for land number n over a base. The map stores
// land numbers as DWORDs, taken as ints: the sum wraps in 32 bits as they do.
inline int LandDataFileNumber(int base, int n) {
  return static_cast<int>(static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(n));
}
// Sizes of the sky parameter record and of the cloud record with the 16-byte
// record after it.
inline constexpr DWORD kLandSkyRecordSize = 68;
inline constexpr DWORD kLandCloudRecordSize = 112 + 16;

// Reads the header from the start of the file (little-endian). FALSE when the
// file is shorter.
BOOL ReadLandFieldHeader(IFile& file, SLandFieldHeader& out);
// The header's 30 fields in file order.
void LandFieldHeaderToFields(const SLandFieldHeader& header, std::int32_t (&fields)[kLandFieldHeaderFields]);
void LandFieldHeaderFromFields(const std::int32_t (&fields)[kLandFieldHeaderFields], SLandFieldHeader& header);
// Seeks to a section offset: FALSE for -1 (absent) or an offset past the end.
BOOL SeekLandSection(IFile& file, std::int32_t offset);
