// Writers of the land field's geometry blocks and of the land field file
// (data file 13, numbered 65536 + the land number): the navigation block, the
// floor, wall and model collision blocks, the ground height grid with its
// blend and attribute maps, and the 120-byte header that places them.
#pragma once

#include <optional>
#include <vector>

#include "land/CollisionNode.h"
#include "land/FloorCollision.h"
#include "land/GroundTree.h"
#include "land/GuideArea.h"
#include "land/LandFieldHeader.h"
#include "land/NavMesh.h"
#include "sky/SkyState.h"
#include "tools/datagen/BoxTreeBuilder.h"
#include "tools/datagen/PackWriter.h"
#include "tools/datagen/SceneObjectWriter.h"

namespace datagen {

// The arrays of a navigation mesh as the navigation block stores them.
struct NavMeshData {
  std::vector<CPosition2D> vertices;
  std::vector<SNavWall> walls;
  std::vector<SNavBoxNode> wallTree;
  std::vector<SNavTriangle> triangles;
  std::vector<SNavBoxNode> triangleTree;
  std::vector<SNavPathNode> pathNodes;
};

// Triangles (three vertices each, w ignored) with their tree, and per
// triangle the attribute and blend corner bits.
struct FloorData {
  std::vector<D3DXVECTOR4> vertices;
  std::vector<SCollisionNode> nodes;
  std::vector<SFloorTriangleInfo> info;
};
// Parallelograms (corner, two neighbours) or model triangles with their tree.
struct CollisionData {
  std::vector<D3DXVECTOR4> vertices;
  std::vector<SCollisionNode> nodes;
};

struct GroundGridData {
  DWORD columns = 0;
  DWORD rows = 0;
  float cellSizeX = 400.0f;
  float cellSizeZ = 400.0f;
  std::vector<float> heights;   // (columns + 1) (rows + 1), vertex (c, r) at c + r (columns + 1)
  std::vector<BYTE> cellFlags;  // columns x rows
};

// The navigation block: six u16 counts, then the six arrays.
Bytes BuildNavMeshBlock(const NavMeshData& mesh);
// Vertices (12 bytes) then nodes (32 bytes): the wall and model blocks.
Bytes BuildCollisionBlock(const std::vector<D3DXVECTOR4>& vertices, const std::vector<SCollisionNode>& nodes);
// The collision block followed by two bytes per triangle.
Bytes BuildFloorBlock(const FloorData& floor);
// Columns, rows, cell sizes, heights, cell flags.
Bytes BuildGroundGridBlock(const GroundGridData& grid);

// Floors and walls with their trees built.
FloorData MakeFloor(std::vector<D3DXVECTOR4> triangles, std::vector<SFloorTriangleInfo> info);
CollisionData MakeWalls(std::vector<D3DXVECTOR4> parallelograms);
CollisionData MakeModelCollision(std::vector<D3DXVECTOR4> triangles);

// An occluder quad: A and C its upper corners, B below A.
struct OccluderQuad {
  D3DXVECTOR4 a, b, c;
};
// The 28-byte ground tree (ground objects, occluders) over primitive boxes,
// and the 20-byte guide-area tree (x, z boxes of the areas).
std::vector<SGroundTreeNode> BuildGroundTree(const std::vector<BuiltBox>& boxes);
std::vector<SGuideAreaNode> BuildGuideAreaTree(const std::vector<SGuideArea>& areas);
void AppendGroundTreeNodes(Bytes& out, const std::vector<SGroundTreeNode>& nodes);
// Occluder records (three points of three floats) then their tree.
Bytes BuildOccluderSection(const std::vector<OccluderQuad>& quads, std::vector<SGroundTreeNode>& tree);
// Area records (36 bytes) then their tree.
Bytes BuildGuideAreaSection(const std::vector<SGuideArea>& areas, std::vector<SGuideAreaNode>& tree);

// A fog record: Direct3D fog mode, start, end, RGBA.
struct LandFogData {
  int mode = 3;  // linear
  float start = 0.0f, end = 0.0f;
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
// A light of the light block: colour, ambient, direction.
struct LandLightRecord {
  float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float ambient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float direction[3] = {0.0f, -1.0f, 0.0f};
};
// The 188-byte light block: three lights, the shadow direction and colour.
struct LandLightData {
  LandLightRecord lights[3];
  float shadowDirection[3] = {0.0f, -1.0f, 0.0f};
  float shadowColor[4] = {0.0f, 0.0f, 0.0f, 0.5f};
};
// The 72-byte ocean record.
struct LandOceanData {
  bool water = false;
  float waterColor[4] = {};
  float deepWaterColor[4] = {};
  float sunColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  float sunAmbient[4] = {};
  float detailDistance = 0.0f;
};
// The land sky's cloud record (112 bytes; the wind words at 84 and 88 come
// from LandFieldContent::windZ and windX) and the far-cloud record (16
// bytes) written right after it.
struct LandCloudData {
  float lightColor[4] = {};
  float baseColor[4] = {};
  float lightDirection[4] = {0.0f, -1.0f, 0.0f, 0.0f};
  std::int32_t pieceCount = 0;   // pieces of the cloud operator (0: none)
  std::int32_t planeWanted = 0;  // a cloud plane (0: none)
  std::int32_t fogMode = 0;
  float fogStart = 0.0f;
  float fogEnd = 0.0f;
  float fogColor[4] = {};
  std::int32_t windSpeed = 0;
  std::int32_t sheetEntry = 0;  // entry of the pieces' sheet in data file 33
  float asymmetry = 0.0f;
  float lightFactor = 0.1f;
  // The far clouds: pieces (0: none), entry in data file 37, alpha, light.
  std::int32_t farPieceCount = 0;
  std::int32_t farSheetEntry = 0;
  float farAlpha = 0.5f;
  float farLightAmount = 0.1f;
};
// Both records, 128 bytes.
Bytes BuildLandCloudRecord(const LandCloudData& clouds, float windZ, float windX);

// A loop-sound record: a loop index 0..5, or 0x8000 | one-shot index.
struct LandSoundPoint {
  DWORD code = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
Bytes BuildLandFogRecord(const LandFogData& fog);
Bytes BuildLandLightBlock(const LandLightData& light);
Bytes BuildLandOceanRecord(const LandOceanData& ocean);

// What a land field file holds. Absent parts get -1 offsets (and 0 counts).
struct LandFieldContent {
  int landNumber = 0;
  // Outdoor fields carry a sky record (the sky dome's parameter record;
  // zeroed when `sky` is unset) and a cloud record, so header 24 is not -1.
  bool outdoor = true;
  std::optional<SSkyParamValues> sky;
  std::optional<NavMeshData> navMesh;
  std::optional<FloorData> floor;
  std::optional<CollisionData> walls;
  std::optional<GroundGridData> grid;
  std::vector<BYTE> blend;      // empty = absent
  std::vector<BYTE> attribute;  // empty = absent
  std::vector<OccluderQuad> occluders;
  std::vector<SGuideArea> guideAreas;
  // The sway amount (a float section); absent when unset. The wind
  // direction goes into the cloud record's bytes 84 (z) and 88 (x).
  std::optional<float> swayAmount;
  float windZ = 0.0f;
  float windX = 0.0f;
  // The rest of the cloud record and the far-cloud record; zero when unset.
  std::optional<LandCloudData> clouds;
  // The scene sections; absent when unset.
  std::optional<LandFogData> landFog;
  std::optional<LandFogData> waterFog;
  std::optional<LandLightData> light;
  std::optional<LandOceanData> ocean;
  // Loop-sound records (16 bytes: code, x, y, z); none = absent.
  std::vector<LandSoundPoint> loopSounds;
  // Placed effects (effect codes 0..20 with their matrices); none = absent.
  std::vector<SPlacedEffect> placedEffects;
};

// The whole file: header, then the sections in header order.
Bytes BuildLandFieldFile(const LandFieldContent& content);
// The file's number in data file 13's name.
inline int LandFieldFileNumber(int landNumber) {
  return kLandFieldFileBase + landNumber;
}

}  // namespace datagen
