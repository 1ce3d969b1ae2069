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

// The draw header of a cloth or ponytail block: vertex buffers whose
// vertices take position and normal from simulation vertices (node map) and
// carry static data of their own, material records, texture entries and
// subsets (the opaque ones first).
struct ClothMaterialDesc {
  WORD kind = 2;  // the model data's colour record kinds 0..3
  std::array<float, 11> values = {0.6f, 0.6f, 0.6f, 1, 1, 1, 1, 0, 0, 0, 0};
};

struct ClothVertexBufferDesc {
  DWORD fvf = 0x100;  // static data only: D3DFVF_TEX1
  DWORD stride = 8;
  std::vector<BYTE> staticData;  // stride bytes per vertex
  std::vector<WORD> nodeMap;     // simulation vertex of every vertex
  std::vector<WORD> indices;
};

struct ClothSubsetDesc {
  DWORD flags = 0x08;  // 0x08 header material, 0x10 model material, 0x4000 untextured
  WORD primitive = 4;  // D3DPT_TRIANGLELIST
  WORD buffer = 0;
  WORD material = 0;
  WORD texture = 0;
  WORD minIndex = 0;
  WORD vertexCount = 0;
  WORD firstIndex = 0;
  WORD primitiveCount = 0;
};

struct ClothDrawDesc {
  std::vector<ClothMaterialDesc> materials;
  std::vector<ClothVertexBufferDesc> buffers;
  std::vector<WORD> textureImages;
  std::vector<ClothSubsetDesc> subsets;
  WORD opaqueCount = 0;  // the first subsets; the rest are translucent
};

// Appends the draw header and its areas at the end of `block` (16-byte
// aligned) and answers its byte offset.
std::size_t AppendDrawHeader(Bytes* block, const ClothDrawDesc& draw);
// One buffer drawing a rows x columns grid of simulation vertices (vertex
// r * columns + c takes simulation vertex map(r, c)) as triangles with
// texture coordinates over the grid; one opaque subset with header
// material 0 and texture entry 0 (image `image`).
ClothDrawDesc GridDrawDesc(UINT rows, UINT columns, const std::vector<WORD>& nodeOfVertex, WORD image = 0);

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
  // Draws the grid's simulated and attached nodes (no draw data: an empty
  // draw header).
  bool drawMesh = false;
  // With drawMesh: the grid's buffer this many times over, each copy with
  // an opaque subset of its own (a draw header of several buffers).
  UINT drawBuffers = 1;
  // With drawBuffers: copy k (from 1) draws with copyMaterials[k - 1] when
  // there is one (a material of its own), else with the grid's material.
  std::vector<ClothMaterialDesc> copyMaterials;
  // With drawMesh and not 0: every vertex carries this diffuse colour
  // (D3DCOLOR) before its texture coordinates (static format DIFFUSE |
  // TEX1); a material of kind 0 then takes it.
  DWORD vertexColour = 0;
  WORD textureImage = 0;
  ClothMaterialDesc material;
};

// The block, or an empty one when a bone name is not in the skeleton or the
// grid has fewer than two rows or columns.
Bytes BuildClothBlock(const ClothGridDesc& grid);
Bytes BuildCollisionBlock(const std::vector<ClothShapeDesc>& shapes);

// ---- "HIMO" ponytail blocks ----------------------------------------------

struct PonytailParamsDesc {
  float gravityScale = 1.0f;
  float drag = 0.02f;
  float rootSpring = 0.0f;
  float twist = 0.5f;
  float bend1 = 1.0f;
  float bend2 = 1.0f;
  float maxStretch = 1.1f;
  float friction = 0.5f;
  float stepRate = 60.0f;
  WORD subSteps = 2;
  BYTE keepRelative = 1;  // read only without the "0100" tag
  BYTE collisionMode = 2;
  BYTE rootSides = 0;
  float preRollTime = 0.0f;
  float preRollStep = 0.0f;
  std::array<char, 4> tag = {'0', '1', '2', '0'};
};

// A chain of equal segments from `root` along `direction`, drawn as a
// ribbon of two vertices per joint across the segments' first side axis.
// A nonzero `turn` (a rotation vector in radians, in the anchor's axes) turns
// each segment's rest frame against the one before, bending the chain.
struct PonytailChainDesc {
  std::array<float, 3> root = {0, 0, 0};
  std::array<float, 3> direction = {0, -1, 0};
  std::array<float, 3> turn = {0, 0, 0};
  UINT segments = 5;
  float segmentLength = 6.0f;
  float halfWidth = 2.0f;
  float halfDepth = 2.0f;
  bool endHeld = false;
  WORD rootNode = 0;
  WORD endNode = 0;
};

struct PonytailDesc {
  WORD anchorNode = 0;
  std::vector<PonytailChainDesc> chains;
  float ribbonHalfWidth = 1.5f;
  // Two more vertices held by the anchor node (a node-bound group).
  bool tieGroup = false;
  std::vector<ClothShapeDesc> shapes;
  PonytailParamsDesc params;
  bool drawMesh = true;
  WORD textureImage = 0;
  ClothMaterialDesc material;
};

// The block, or an empty one for a desc without chains or with a chain
// without segments.
Bytes BuildPonytailBlock(const PonytailDesc& desc);

}  // namespace datagen
