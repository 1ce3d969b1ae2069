/*
 * Serialises ground objects into the land's ground object file. BuildGroundObjectEntry starts each
 * object as a zeroed fixed-size header and appends its sections one after another, patching the
 * header with each section's offset as it goes, so every offset inside an entry counts from the
 * entry's first byte. BuildGroundObjectFile works the same way one level up: it appends the
 * entries, their placement table, the tree over their world boxes, the texture pack and the
 * buffers, and patches the file header with each section's offset and count.
 */
#include "tools/datagen/GroundObjectWriter.h"

#include <cstring>

#include "land/GroundObjectManager.h"

namespace datagen {

namespace {

// Stores the float's bit pattern as a u32, so header floats share PutU32's byte order.
void PutF(Bytes& out, std::size_t at, float v) {
  DWORD d;
  std::memcpy(&d, &v, 4);
  PutU32(out, at, d);
}

}  // namespace

Bytes BuildGroundObjectEntry(const GroundObjectDesc& o) {
  Bytes out(kGroundRecordHeaderSize, 0);
  out[2] = o.objectClass;
  out[3] = o.controllerKind;
  out[4] = o.flags;
  out[5] = BYTE(o.nodes.size());
  // The range ends are running totals of draw records, in the order the records are appended
  // below. With range sizes 2, 0 and 3 and the rest empty, bytes 10, 12 and 14 get 2, 2 and 5, and
  // every later end, including the one at 8, gets 5.
  WORD end = 0;
  // e10, e12, e14, e16, e18, e20 at 10..20, e8 at 8.
  for (int i = 0; i < 6; ++i) {
    end = WORD(end + o.ranges[i].size());
    PutU16(out, 10 + 2 * i, end);
  }
  end = WORD(end + o.ranges[6].size());
  PutU16(out, 8, end);
  for (int i = 0; i < 3; ++i) {
    PutF(out, 24 + 4 * i, o.localMin[i]);
    PutF(out, 36 + 4 * i, o.localMax[i]);
    PutF(out, 48 + 4 * i, o.worldMin[i]);
    PutF(out, 60 + 4 * i, o.worldMax[i]);
  }
  // Only class 2 objects carry the four plane floats, placed straight after the header, which
  // moves the node table 16 bytes further on.
  if (o.objectClass == 2) {
    for (float f : {o.plane.x, o.plane.y, o.plane.z, o.plane.w}) AppendF32(out, f);
  }
  PutU32(out, 72, DWORD(out.size()));
  for (const GroundObjectNode& n : o.nodes) {
    out.push_back(n.parent);
    out.push_back(n.matrix);
  }
  while (out.size() % 4) out.push_back(0);
  // Nodes take two bytes each, so the table is padded to a 4-byte boundary before the matrix
  // offset is taken.
  PutU32(out, 76, DWORD(out.size()));
  std::vector<D3DXMATRIX> matrices = o.matrices;
  // An object without matrices still gets one identity matrix, so every entry holds at least one.
  // Each matrix is written as 16 floats, row by row.
  if (matrices.empty()) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    matrices.push_back(m);
  }
  for (const D3DXMATRIX& m : matrices)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) AppendF32(out, m.m[r][c]);
  PutU32(out, 80, DWORD(out.size()));
  for (const SGroundTexAnim& a : o.texAnims) {
    AppendU16(out, a.columns);
    AppendU16(out, a.rows);
    AppendF32(out, a.framesPerSecond);
  }
  PutU32(out, 84, DWORD(out.size()));
  // Each draw record takes 24 bytes: two u16, eight single bytes, a u32 base vertex and four u16.
  // The ranges follow in index order, which matches the running totals at 8..20.
  for (const auto& range : o.ranges) {
    for (const SGroundDrawRecord& r : range) {
      AppendU16(out, r.material);
      AppendU16(out, r.texture);
      out.insert(out.end(), {r.addressing, r.texAnim, r.vertexBuffer, r.indexBuffer, r.node, r.unused9, r.blendNode,
                             r.secondMatrix});
      AppendU32(out, DWORD(r.baseVertex));
      AppendU16(out, r.minIndex);
      AppendU16(out, r.vertexCount);
      AppendU16(out, r.startIndex);
      AppendU16(out, r.triangleCount);
    }
  }
  // Without collision data the offset at 88 stays 0. With it, the vertex and node counts come
  // before the block.
  if (o.collision) {
    PutU32(out, 88, DWORD(out.size()));
    AppendU32(out, DWORD(o.collision->vertices.size()));
    AppendU32(out, DWORD(o.collision->nodes.size()));
    const Bytes block = BuildCollisionBlock(o.collision->vertices, o.collision->nodes);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

Bytes BuildGroundObjectFile(const GroundObjectFileContent& content) {
  Bytes out(kGroundObjectFileHeaderSize, 0);
  PutU32(out, 4, content.version);
  PutU32(out, 8, DWORD(content.landNumber));
  // Entries first, then the table that places them.
  std::vector<std::pair<DWORD, DWORD>> places;
  std::vector<BuiltBox> boxes;
  for (const GroundObjectDesc& o : content.objects) {
    const Bytes entry = BuildGroundObjectEntry(o);
    while (out.size() % 16) out.push_back(0);
    places.emplace_back(DWORD(out.size()), DWORD(entry.size()));
    out.insert(out.end(), entry.begin(), entry.end());
    BuiltBox box;
    box.Expand(o.worldMin[0], o.worldMin[1], o.worldMin[2]);
    box.Expand(o.worldMax[0], o.worldMax[1], o.worldMax[2]);
    boxes.push_back(box);
  }
  PutU32(out, 12, DWORD(out.size()));
  PutU32(out, 16, DWORD(places.size()));
  for (const auto& [offset, length] : places) {
    AppendU32(out, offset);
    AppendU32(out, length);
  }
  const std::vector<SGroundTreeNode> tree = BuildGroundTree(boxes);
  PutU32(out, 20, DWORD(out.size()));
  PutU32(out, 24, DWORD(tree.size()));
  AppendGroundTreeNodes(out, tree);
  while (out.size() % 4) out.push_back(0);
  PutU32(out, 28, DWORD(out.size()));
  PutU32(out, 32, DWORD(content.texturePack.size()));
  out.insert(out.end(), content.texturePack.begin(), content.texturePack.end());
  // Buffer bytes, then the two tables.
  std::vector<DWORD> vertexOffsets, indexOffsets;
  // Vertex and index buffers each start 4-byte aligned. Their offsets are collected first because
  // the tables are written after all the buffer bytes.
  for (const GroundVertexBufferDesc& v : content.vertexBuffers) {
    while (out.size() % 4) out.push_back(0);
    vertexOffsets.push_back(DWORD(out.size()));
    out.insert(out.end(), v.bytes.begin(), v.bytes.end());
  }
  for (const Bytes& b : content.indexBuffers) {
    while (out.size() % 4) out.push_back(0);
    indexOffsets.push_back(DWORD(out.size()));
    out.insert(out.end(), b.begin(), b.end());
  }
  while (out.size() % 4) out.push_back(0);
  // Vertex table entries take 16 bytes (offset, size, FVF, stride). Index table entries take 8
  // bytes (offset, size).
  PutU32(out, 36, DWORD(out.size()));
  PutU32(out, 40, DWORD(content.vertexBuffers.size()));
  for (std::size_t i = 0; i < content.vertexBuffers.size(); ++i) {
    AppendU32(out, vertexOffsets[i]);
    AppendU32(out, DWORD(content.vertexBuffers[i].bytes.size()));
    AppendU32(out, content.vertexBuffers[i].fvf);
    AppendU32(out, content.vertexBuffers[i].stride);
  }
  PutU32(out, 44, DWORD(out.size()));
  PutU32(out, 48, DWORD(content.indexBuffers.size()));
  for (std::size_t i = 0; i < content.indexBuffers.size(); ++i) {
    AppendU32(out, indexOffsets[i]);
    AppendU32(out, DWORD(content.indexBuffers[i].size()));
  }
  return out;
}

}  // namespace datagen
