// Writers of the cloth simulation blocks: "NUNO" (a cloth grid) and "COLL"
// (collision shapes). The grid hangs from a fixed top row; rows run down
// (-y, the along direction) and columns across (+x), one node every
// `spacing` units, all in the anchor's frame.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/datagen/PackWriter.h"

namespace datagen {

struct ClothShapeDesc {
  DWORD node = 0;
  DWORD kind = 0;  // 0 sphere, 1 cylinder, 3 half-space
  DWORD key = 0xFFFFFFFF;
  std::array<float, 3> scale = {1, 1, 1};
  std::array<float, 16> matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ClothParamsDesc {
  float gravityScale = 1.0f;
  float normalDrag = 0.2f;
  float tangentDrag = 0.02f;
  float acrossStiffness = 0.1f;
  float alongStiffness = 0.1f;
  float shearStiffness = 0.05f;
  float maxStretch = 1.1f;
  float contactFriction = 0.8f;
  float stepRate = 60.0f;
  short subSteps = 2;
  BYTE collisionEnabled = 1;
  BYTE rootAngles = 0;
  float preRollTime = 0.0f;
  float preRollStep = 0.0f;
};

struct ClothGridDesc {
  UINT columns = 4;  // nodes across
  UINT rows = 5;     // nodes along; row 0 is fixed
  float spacing = 10.0f;
  std::array<float, 3> origin = {0, 0, 0};  // node (0, 0)
  WORD anchorNode = 0;
  // The last row becomes attached extra nodes (skinned like the top row).
  bool attachBottomRow = false;
  // Skin records: the fixed and attached nodes of column c follow bone
  // boneNames[c % size], looked up by name in `skeleton`, weight 1, with
  // the identity as offset matrix. No names: no skin records.
  std::vector<std::string> skeleton;
  std::vector<std::string> boneNames;
  // Interpolated nodes, one per grid cell at its centre: 0 none, 1 the
  // 144-byte form, 2 the 272-byte form.
  int interpolation = 0;
  float interpolationOffset = 0.0f;
  bool hasParams = true;
  ClothParamsDesc params;
  std::vector<ClothShapeDesc> shapes;
};

// The block, or an empty one when a bone name is not in the skeleton or the
// grid has fewer than two rows or columns.
Bytes BuildClothBlock(const ClothGridDesc& grid);
Bytes BuildCollisionBlock(const std::vector<ClothShapeDesc>& shapes);

}  // namespace datagen
