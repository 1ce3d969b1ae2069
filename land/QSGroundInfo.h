// The ground height provider of a land field: the terrain height grid
// (CGroundCollision) with two coarse byte maps, a blend value and a ground
// attribute per position. CLandGroundInfo serves outdoor fields (blend per
// grid vertex, attributes per 400-unit block), CBuildingGroundInfo interiors
// (both per 20-unit block).
#pragma once

#include <vector>

#include "core/File.h"
#include "land/GroundCollision.h"
#include "land/LandFieldHeader.h"

// The ground under a point, as the land scene's ground query fills it.
struct SGroundInfo {
  float z = 0.0f;
  float x = 0.0f;
  float height = 0.0f;
  D3DXVECTOR4 normal{0.0f, 1.0f, 0.0f, 0.0f};
  int attribute = 0;
  float blend = 0.0f;
  int groundFlag = 0;
};

// Size of the grid block's fixed part: columns, rows, cellSizeX, cellSizeZ.
inline constexpr DWORD kGroundGridHeaderSize = 16;
// Cell flag bits.
inline constexpr BYTE kCellDiagonal = 1;
inline constexpr BYTE kCellGroundFlag = 2;
// Block sizes of the attribute and blend maps.
inline constexpr int kLandAttributeBlock = 400;
inline constexpr int kBuildingBlock = 20;

class CQSGroundInfo : public CGroundCollision {
 public:
  CQSGroundInfo() = default;
  ~CQSGroundInfo() override;

  virtual float GetBlend(float x, float z) const = 0;
  virtual int GetAttribute(float x, float z) const = 0;
  // Reads the grid block at the header's grid offset, then the subclass's
  // blocks. Every size is checked against the file; FALSE (and an empty
  // provider) on any failure.
  virtual BOOL Load(const SLandFieldHeader& header, IFile& file);

  // Height, normal, attribute, blend and ground flag at (x, z); out.z and out.x
  // are left alone. Always 1.
  BOOL GetGroundInfo(float x, float z, SGroundInfo& out) const;

  const std::vector<BYTE>& GetBlendBytes() const { return m_blendBytes; }
  const std::vector<BYTE>& GetAttributeBytes() const { return m_attributeBytes; }
  int GetBlendStride() const { return m_blendStride; }
  int GetAttributeStride() const { return m_attributeStride; }

 protected:
  void ClearAll();
  // Reads `size` bytes at `offset` into out; false when they do not fit.
  static bool ReadBlock(IFile& file, std::int64_t offset, std::uint64_t size, std::vector<BYTE>& out);
  // (int)(cellSize x count) / block, in range: false when it overflows.
  static bool BlockCount(float cellSize, DWORD count, int block, int& out);

  std::vector<BYTE> m_blendBytes;
  std::vector<BYTE> m_attributeBytes;
  int m_blendStride = 0;
  int m_attributeStride = 0;
};

class CLandGroundInfo : public CQSGroundInfo {
 public:
  // 1.0 without blend bytes or outside the grid; otherwise the weights of the
  // cell triangle's corners whose blend byte is 0.
  float GetBlend(float x, float z) const override;
  // 0 outside the grid or past the stored bytes; otherwise the byte of the
  // cell (index column + row x columns).
  int GetAttribute(float x, float z) const override;
  BOOL Load(const SLandFieldHeader& header, IFile& file) override;
};

class CBuildingGroundInfo : public CQSGroundInfo {
 public:
  // 0.0 outside the blend blocks; else 1.0 when the block's byte is not 0.
  float GetBlend(float x, float z) const override;
  // 10 outside the attribute blocks; else the block's byte.
  int GetAttribute(float x, float z) const override;
  BOOL Load(const SLandFieldHeader& header, IFile& file) override;
};
