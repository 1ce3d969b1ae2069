/*
 * Serialises the land field's sections and assembles the land field file. BuildLandFieldFile
 * builds each present section in a fixed order and appends it to a body through `place`, which
 * records the section's file offset in an SLandFieldHeader. It then writes the header fields ahead
 * of the body. The Make* helpers build a collision tree from the primitives before moving them
 * into the result. The tree builders wrap BuildBoxTree and narrow its child indices to 16 bits.
 * The occluder and guide-area section builders also return their trees, so the caller can record
 * the node counts.
 */
#include "tools/datagen/LandWriter.h"

#include <cstring>

#include "tools/datagen/BoxTreeBuilder.h"

namespace datagen {

namespace {

// Each navigation box node is 20 bytes: four floats and two u16 children.
void AppendNavNode(Bytes& out, const SNavBoxNode& n) {
  AppendF32(out, n.minU);
  AppendF32(out, n.minV);
  AppendF32(out, n.maxU);
  AppendF32(out, n.maxV);
  AppendU16(out, n.first);
  AppendU16(out, n.second);
}

// Each vertex is 12 bytes because w is dropped. Each node is 32 bytes: six floats and two u32
// children.
void AppendCollisionArrays(Bytes& out, const std::vector<D3DXVECTOR4>& vertices,
                           const std::vector<SCollisionNode>& nodes) {
  for (const D3DXVECTOR4& v : vertices) {
    AppendF32(out, v.x);
    AppendF32(out, v.y);
    AppendF32(out, v.z);
  }
  for (const SCollisionNode& n : nodes) {
    for (float f : {n.minX, n.minY, n.minZ, n.maxX, n.maxY, n.maxZ}) AppendF32(out, f);
    AppendU32(out, n.first);
    AppendU32(out, n.second);
  }
}

}  // namespace

// Each count is narrowed to 16 bits, so every array must hold at most 65535 entries for its count
// to match the data that follows.
Bytes BuildNavMeshBlock(const NavMeshData& m) {
  Bytes out;
  for (std::size_t count : {m.vertices.size(), m.walls.size(), m.wallTree.size(), m.triangles.size(),
                            m.triangleTree.size(), m.pathNodes.size()})
    AppendU16(out, static_cast<WORD>(count));
  for (const CPosition2D& p : m.vertices) {
    AppendF32(out, p.u);
    AppendF32(out, p.v);
  }
  for (const SNavWall& w : m.walls) {
    AppendU32(out, w.a);
    AppendU32(out, w.b);
  }
  for (const SNavBoxNode& n : m.wallTree) AppendNavNode(out, n);
  // Each triangle's vertex indices are written first, then its node indices, all as u16.
  for (const SNavTriangle& t : m.triangles) {
    for (WORD v : t.vertex) AppendU16(out, v);
    for (WORD n : t.node) AppendU16(out, n);
  }
  for (const SNavBoxNode& n : m.triangleTree) AppendNavNode(out, n);
  for (const SNavPathNode& n : m.pathNodes) {
    AppendU16(out, n.vertex);
    for (WORD l : n.link) AppendU16(out, l);
    AppendU16(out, n.triangleA);
    AppendU16(out, n.triangleB);
  }
  return out;
}

Bytes BuildCollisionBlock(const std::vector<D3DXVECTOR4>& vertices, const std::vector<SCollisionNode>& nodes) {
  Bytes out;
  AppendCollisionArrays(out, vertices, nodes);
  return out;
}

Bytes BuildFloorBlock(const FloorData& floor) {
  Bytes out = BuildCollisionBlock(floor.vertices, floor.nodes);
  // The number of info entries is not written anywhere. The header records only the vertex and
  // node counts, so info needs one entry per triangle. Each attribute is narrowed to one byte.
  for (const SFloorTriangleInfo& i : floor.info) {
    out.push_back(static_cast<BYTE>(i.attribute));
    out.push_back(i.blendBits);
  }
  return out;
}

// A 16-byte head is followed by the heights and the flags, with no array lengths. A 2 x 3 grid
// therefore needs 12 heights and 6 flag bytes.
Bytes BuildGroundGridBlock(const GroundGridData& grid) {
  Bytes out;
  AppendU32(out, grid.columns);
  AppendU32(out, grid.rows);
  AppendF32(out, grid.cellSizeX);
  AppendF32(out, grid.cellSizeZ);
  for (float h : grid.heights) AppendF32(out, h);
  out.insert(out.end(), grid.cellFlags.begin(), grid.cellFlags.end());
  return out;
}

FloorData MakeFloor(std::vector<D3DXVECTOR4> triangles, std::vector<SFloorTriangleInfo> info) {
  FloorData floor;
  // The tree must be built before `triangles` is moved out; in the other order it would be built
  // over an empty vector.
  floor.nodes = BuildTriangleCollisionTree(triangles);
  floor.vertices = std::move(triangles);
  floor.info = std::move(info);
  return floor;
}

CollisionData MakeWalls(std::vector<D3DXVECTOR4> parallelograms) {
  CollisionData walls;
  walls.nodes = BuildParallelogramCollisionTree(parallelograms);
  walls.vertices = std::move(parallelograms);
  return walls;
}

CollisionData MakeModelCollision(std::vector<D3DXVECTOR4> triangles) {
  CollisionData model;
  model.nodes = BuildTriangleCollisionTree(triangles);
  model.vertices = std::move(triangles);
  return model;
}

// Copies each built node's box and narrows its child indices to WORD, which needs fewer than 65536
// nodes.
std::vector<SGroundTreeNode> BuildGroundTree(const std::vector<BuiltBox>& boxes) {
  std::vector<SGroundTreeNode> out;
  for (const BuiltBoxNode& n : BuildBoxTree(boxes)) {
    out.push_back({n.box.min[0], n.box.min[1], n.box.min[2], n.box.max[0], n.box.max[1], n.box.max[2],
                   static_cast<WORD>(n.first), static_cast<WORD>(n.second)});
  }
  return out;
}

// Each area becomes a flat box (y = 0) padded by 80 in x and z around point a, and also around b
// when the type is nonzero. For example, a at x = 100, z = 200 with type 0 gives x 20..180 and z
// 120..280.
std::vector<SGuideAreaNode> BuildGuideAreaTree(const std::vector<SGuideArea>& areas) {
  std::vector<BuiltBox> boxes;
  for (const SGuideArea& a : areas) {
    BuiltBox box;
    box.Expand(a.a.x - 80.0f, 0.0f, a.a.z - 80.0f);
    box.Expand(a.a.x + 80.0f, 0.0f, a.a.z + 80.0f);
    if (a.type != 0) {
      box.Expand(a.b.x - 80.0f, 0.0f, a.b.z - 80.0f);
      box.Expand(a.b.x + 80.0f, 0.0f, a.b.z + 80.0f);
    }
    boxes.push_back(box);
  }
  std::vector<SGuideAreaNode> out;
  for (const BuiltBoxNode& n : BuildBoxTree(boxes)) {
    // Nodes keep z before x: min z, min x, max z, max x.
    out.push_back({n.box.min[2], n.box.min[0], n.box.max[2], n.box.max[0], static_cast<WORD>(n.first),
                   static_cast<WORD>(n.second)});
  }
  return out;
}

// Each node is 28 bytes: six floats and two u16 children.
void AppendGroundTreeNodes(Bytes& out, const std::vector<SGroundTreeNode>& nodes) {
  for (const SGroundTreeNode& n : nodes) {
    for (float f : {n.minX, n.minY, n.minZ, n.maxX, n.maxY, n.maxZ}) AppendF32(out, f);
    AppendU16(out, n.first);
    AppendU16(out, n.second);
  }
}

// Each quad writes a, b and c, which is 36 bytes.
Bytes BuildOccluderSection(const std::vector<OccluderQuad>& quads, std::vector<SGroundTreeNode>& tree) {
  Bytes out;
  std::vector<BuiltBox> boxes;
  for (const OccluderQuad& q : quads) {
    BuiltBox box;
    for (const D3DXVECTOR4* p : {&q.a, &q.b, &q.c}) {
      AppendF32(out, p->x);
      AppendF32(out, p->y);
      AppendF32(out, p->z);
      box.Expand(p->x, p->y, p->z);
    }
    // Adds the implied fourth corner, which sits below C at B's height, so the box covers the
    // whole quad and not just the triangle a-b-c.
    box.Expand(q.c.x, q.b.y, q.c.z);
    boxes.push_back(box);
  }
  tree = BuildGroundTree(boxes);
  AppendGroundTreeNodes(out, tree);
  return out;
}

// Each area is 36 bytes (type and eight floats). The 20-byte tree nodes follow the last area.
Bytes BuildGuideAreaSection(const std::vector<SGuideArea>& areas, std::vector<SGuideAreaNode>& tree) {
  Bytes out;
  for (const SGuideArea& a : areas) {
    AppendU32(out, static_cast<DWORD>(a.type));
    for (float f : {a.a.x, a.a.y, a.a.z, a.a.w, a.b.x, a.b.y, a.b.z, a.b.w}) AppendF32(out, f);
  }
  tree = BuildGuideAreaTree(areas);
  for (const SGuideAreaNode& n : tree) {
    for (float f : {n.minZ, n.minX, n.maxZ, n.maxX}) AppendF32(out, f);
    AppendU16(out, n.first);
    AppendU16(out, n.second);
  }
  return out;
}

namespace {
void AppendFloats(Bytes& out, const float* values, int count) {
  for (int i = 0; i < count; ++i) AppendF32(out, values[i]);
}
}  // namespace

// The fog record is 28 bytes: mode, start, end and RGBA.
Bytes BuildLandFogRecord(const LandFogData& fog) {
  Bytes out;
  AppendU32(out, static_cast<DWORD>(fog.mode));
  AppendF32(out, fog.start);
  AppendF32(out, fog.end);
  AppendFloats(out, fog.color, 4);
  return out;
}

// Each light is 48 bytes (colour, ambient, direction and a zero float). Three lights take 144
// bytes. The zero word, shadow direction and shadow colour bring the total to 176. The resize then
// pads 12 zero bytes to reach 188.
Bytes BuildLandLightBlock(const LandLightData& light) {
  Bytes out;
  for (const LandLightRecord& l : light.lights) {
    AppendFloats(out, l.color, 4);
    AppendFloats(out, l.ambient, 4);
    AppendFloats(out, l.direction, 3);
    AppendF32(out, 0.0f);
  }
  AppendU32(out, 0);
  AppendFloats(out, light.shadowDirection, 3);
  AppendFloats(out, light.shadowColor, 4);
  out.resize(188, 0);
  return out;
}

// The three colour and direction vectors fill bytes 0..47 and the three ints 48..59. Fog start and
// end take 60..67, and the fog colour 68..83. That puts windZ at 84 and windX at 88, with
// lightFactor ending at 112. The far-cloud fields make the total 128.
Bytes BuildLandCloudRecord(const LandCloudData& c, float windZ, float windX) {
  Bytes out;
  for (float v : c.lightColor) AppendF32(out, v);
  for (float v : c.baseColor) AppendF32(out, v);
  for (float v : c.lightDirection) AppendF32(out, v);
  AppendU32(out, static_cast<DWORD>(c.pieceCount));
  AppendU32(out, static_cast<DWORD>(c.planeWanted));
  AppendU32(out, static_cast<DWORD>(c.fogMode));
  AppendF32(out, c.fogStart);
  AppendF32(out, c.fogEnd);
  for (float v : c.fogColor) AppendF32(out, v);
  AppendF32(out, windZ);
  AppendF32(out, windX);
  AppendU32(out, static_cast<DWORD>(c.windSpeed));
  AppendU32(out, static_cast<DWORD>(c.sheetEntry));
  AppendU32(out, 0);
  AppendF32(out, c.asymmetry);
  AppendF32(out, c.lightFactor);
  AppendU32(out, static_cast<DWORD>(c.farPieceCount));
  AppendU32(out, static_cast<DWORD>(c.farSheetEntry));
  AppendF32(out, c.farAlpha);
  AppendF32(out, c.farLightAmount);
  return out;
}

// One flag word, four RGBA colours and a float give 72 bytes.
Bytes BuildLandOceanRecord(const LandOceanData& ocean) {
  Bytes out;
  AppendU32(out, ocean.water ? 1u : 0u);
  AppendFloats(out, ocean.waterColor, 4);
  AppendFloats(out, ocean.deepWaterColor, 4);
  AppendFloats(out, ocean.sunColor, 4);
  AppendFloats(out, ocean.sunAmbient, 4);
  AppendF32(out, ocean.detailDistance);
  return out;
}

Bytes BuildLandFieldFile(const LandFieldContent& content) {
  SLandFieldHeader header;
  header.fieldNumber = content.landNumber;
  Bytes body;
  // The offset is taken before the insert. The first section lands at kLandFieldHeaderSize, and a
  // second placed after a 28-byte fog record lands 28 bytes later.
  auto place = [&body](const Bytes& section) {
    const std::int32_t offset = static_cast<std::int32_t>(kLandFieldHeaderSize + body.size());
    body.insert(body.end(), section.begin(), section.end());
    return offset;
  };
  if (content.landFog) header.landFogOffset = place(BuildLandFogRecord(*content.landFog));
  if (content.waterFog) header.waterFogOffset = place(BuildLandFogRecord(*content.waterFog));
  if (content.light) header.lightOffset = place(BuildLandLightBlock(*content.light));
  if (content.ocean) header.oceanOffset = place(BuildLandOceanRecord(*content.ocean));
  if (!content.loopSounds.empty()) {
    Bytes sounds;
    // Each loop sound is 16 bytes: code, x, y, z.
    for (const LandSoundPoint& p : content.loopSounds) {
      AppendU32(sounds, p.code);
      AppendF32(sounds, p.x);
      AppendF32(sounds, p.y);
      AppendF32(sounds, p.z);
    }
    header.loopSoundOffset = place(sounds);
    header.loopSoundCount = static_cast<std::int32_t>(content.loopSounds.size());
  }
  if (!content.placedEffects.empty()) {
    Bytes effects;
    AppendPlacedEffectBlock(effects, content.placedEffects);
    // The placed effects' offset and count go into the header's lifeSound fields.
    header.lifeSoundOffset = place(effects);
    header.lifeSoundCount = static_cast<std::int32_t>(content.placedEffects.size());
  }
  if (content.outdoor) {
    static_assert(kLandSkyRecordSize == kSkyParamsSize);
    SkyParams sky;
    if (content.sky) WriteSkyParams(*content.sky, sky);
    header.skyOffset = place(Bytes(sky.bytes, sky.bytes + kSkyParamsSize));
    // Without cloud data the record is kLandCloudRecordSize zero bytes. Only the wind pair is
    // copied in, at bytes 84 and 88, the same place BuildLandCloudRecord writes it.
    Bytes cloud(kLandCloudRecordSize, 0);
    if (content.clouds) {
      cloud = BuildLandCloudRecord(*content.clouds, content.windZ, content.windX);
    } else {
      Bytes wind;
      AppendF32(wind, content.windZ);
      AppendF32(wind, content.windX);
      std::copy(wind.begin(), wind.end(), cloud.begin() + 84);
    }
    header.cloudOffset = place(cloud);
  }
  // This tests whether the optional holds a value, so an amount of 0.0 is still placed.
  if (content.swayAmount) {
    Bytes sway;
    AppendF32(sway, *content.swayAmount);
    header.swayOffset = place(sway);
  }
  if (content.floor) {
    header.floorOffset = place(BuildFloorBlock(*content.floor));
    header.floorVertexCount = static_cast<std::int32_t>(content.floor->vertices.size());
    header.floorNodeCount = static_cast<std::int32_t>(content.floor->nodes.size());
  }
  if (content.navMesh) header.navMeshOffset = place(BuildNavMeshBlock(*content.navMesh));
  if (content.walls) {
    header.wallOffset = place(BuildCollisionBlock(content.walls->vertices, content.walls->nodes));
    header.wallVertexCount = static_cast<std::int32_t>(content.walls->vertices.size());
    header.wallNodeCount = static_cast<std::int32_t>(content.walls->nodes.size());
  }
  if (!content.occluders.empty()) {
    std::vector<SGroundTreeNode> tree;
    // The section builder fills `tree`, which is why the node count is read only after this call.
    header.occluderOffset = place(BuildOccluderSection(content.occluders, tree));
    header.occluderCount = static_cast<std::int32_t>(content.occluders.size());
    header.occluderNodeCount = static_cast<std::int32_t>(tree.size());
  }
  if (!content.guideAreas.empty()) {
    std::vector<SGuideAreaNode> tree;
    header.guideAreaOffset = place(BuildGuideAreaSection(content.guideAreas, tree));
    header.guideAreaCount = static_cast<std::int32_t>(content.guideAreas.size());
    header.guideAreaNodeCount = static_cast<std::int32_t>(tree.size());
  }
  if (content.grid) header.groundGridOffset = place(BuildGroundGridBlock(*content.grid));
  // Blend and attribute maps are placed as raw bytes, with no length written.
  if (!content.blend.empty()) header.blendOffset = place(content.blend);
  if (!content.attribute.empty()) header.attributeOffset = place(content.attribute);

  std::int32_t fields[kLandFieldHeaderFields];
  LandFieldHeaderToFields(header, fields);
  Bytes out;
  // Offsets assume the header is kLandFieldHeaderSize bytes, so kLandFieldHeaderFields x 4 must
  // equal it.
  for (std::int32_t f : fields) AppendU32(out, static_cast<DWORD>(f));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace datagen
