/*
 * Builds XVMD model files and a few generated models. BuildXvmd writes a 128-byte header whose
 * fixed slots receive the positions of the sections appended after it. It gathers every group's
 * index and vertex data into two blocks, then splices those blocks into the table area ahead of an
 * optional tail. The builders fill XvmdModel with box geometry. AppendBoxFaces adds one textured
 * box to a group. SkeletonFigureModel turns a skeleton into one box per frame, each in its own
 * opaque draw list bound to that frame's bone.
 */
#include "tools/datagen/ModelWriter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/datagen/MotionWriter.h"

namespace datagen {

namespace {

// Aligns the next section to a 4-byte boundary by appending zero bytes.
void Pad4(Bytes& out) {
  while (out.size() % 4) out.push_back(0);
}

// Writes a table of u32 offsets, one per list and relative to the table start, followed by each
// list. The table's own position goes into header slot headerField. Entries are filled after the
// resize, so the first list's offset equals 4 * lists.size().
void AppendLists(Bytes& out, const std::vector<XvmdDrawList>& lists, DWORD headerField) {
  Pad4(out);
  const std::size_t table = out.size();
  PutU32(out, headerField, static_cast<DWORD>(table));
  out.resize(out.size() + 4 * lists.size());
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const XvmdDrawList& l = lists[i];
    PutU32(out, table + 4 * i, static_cast<DWORD>(out.size() - table));
    AppendU32(out, l.flags);
    AppendU16(out, 0);
    AppendU16(out, l.group);
    AppendU16(out, l.colour);
    out.push_back(l.srcBlend);
    out.push_back(l.dstBlend);
    AppendU16(out, l.stageCount);
    out.push_back(0);
    out.push_back(0);
    for (WORD m : l.materials) AppendU16(out, m);
    for (WORD b : l.bones) AppendU16(out, b);
    // Each draw is five u32 in aggregate order: type, minimum index, vertex count, start index and
    // primitive count.
    AppendU32(out, static_cast<DWORD>(l.draws.size()));
    for (const XvmdDraw& d : l.draws) {
      AppendU32(out, d.type), AppendU32(out, d.minIndex), AppendU32(out, d.vertexCount);
      AppendU32(out, d.startIndex), AppendU32(out, d.primitiveCount);
    }
  }
}

}  // namespace

// Each vertex is 8 floats (32 bytes): the corner picked from lo or hi, the face normal, then u = v
// & 1 and v = v >> 1. The four corners therefore get (0,0), (1,0), (0,1) and (1,1).
void AppendBoxFaces(XvmdGroup& group, const float lo[3], const float hi[3]) {
  // Six faces, four vertices each: position, normal, texture coordinates.
  static const int faces[6][4][3] = {
      {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}},
      {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}};
  static const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 3; ++k) AppendF32(group.vertices, faces[f][v][k] ? hi[k] : lo[k]);
      for (int k = 0; k < 3; ++k) AppendF32(group.vertices, normals[f][k]);
      AppendF32(group.vertices, static_cast<float>(v & 1));
      AppendF32(group.vertices, static_cast<float>(v >> 1));
    }
    // Indices add the group's existing vertex count, which is only raised after the loop, hence
    // the 4 * f term. They are 16-bit, so the group has to stay within 65536 vertices.
    const WORD base = static_cast<WORD>(group.vertexCount + 4 * f);
    // Each face is two triangles, over corners (0,2,1) and (1,2,3).
    for (WORD idx : {0, 2, 1, 1, 2, 3}) AppendU16(group.indices, static_cast<WORD>(base + idx));
  }
  group.vertexCount += 24;
  group.indexCount += 36;
}

Bytes BuildXvmd(const XvmdModel& model) {
  Bytes t(128, 0);
  std::memcpy(t.data(), "XVMD", 4);
  // Up to four version characters are copied and shorter versions are padded with '0', so "02"
  // becomes "0200".
  for (int i = 0; i < 4; ++i) t[4 + i] = i < static_cast<int>(model.version.size()) ? model.version[i] : '0';
  // Bounding box minimum goes at 20-31 and maximum at 32-43.
  for (int i = 0; i < 3; ++i) PutF32(t, 20 + 4 * i, model.boxMin[i]), PutF32(t, 32 + 4 * i, model.boxMax[i]);
  // Counts are u16 at 44 and 48 to 54; slot 46 stays zero.
  PutU16(t, 44, static_cast<WORD>(model.groups.size()));
  PutU16(t, 48, static_cast<WORD>(model.frames.size()));
  PutU16(t, 50, static_cast<WORD>(model.colours.size()));
  PutU16(t, 52, static_cast<WORD>(model.materials.size()));
  PutU16(t, 54, static_cast<WORD>(model.animations.size()));
  PutU32(t, 56, static_cast<DWORD>(model.opaque.size()));
  PutU32(t, 60, static_cast<DWORD>(model.translucent.size()));

  // Index and vertex blocks: every group's data back to back.
  Bytes indices, vertices;
  std::vector<DWORD> vertexOffsets, indexOffsets;
  for (const XvmdGroup& g : model.groups) {
    while (vertices.size() % 4) vertices.push_back(0);
    while (indices.size() % 4) indices.push_back(0);
    vertexOffsets.push_back(static_cast<DWORD>(vertices.size()));
    indexOffsets.push_back(static_cast<DWORD>(indices.size()));
    vertices.insert(vertices.end(), g.vertices.begin(), g.vertices.end());
    indices.insert(indices.end(), g.indices.begin(), g.indices.end());
  }
  PutU32(t, 64, static_cast<DWORD>(indices.size()));
  PutU32(t, 68, static_cast<DWORD>(vertices.size()));

  // Group records are 52 bytes (13 u32): fvf, stride, vertex count, vertex offset, 0, usage, 0,
  // index format, index count, index offset and three zeros.
  const DWORD groupAt = static_cast<DWORD>(t.size());
  PutU32(t, 76, groupAt);
  for (std::size_t g = 0; g < model.groups.size(); ++g) {
    const XvmdGroup& gr = model.groups[g];
    AppendU32(t, gr.fvf), AppendU32(t, gr.stride), AppendU32(t, gr.vertexCount);
    AppendU32(t, vertexOffsets[g]), AppendU32(t, 0), AppendU32(t, gr.usage), AppendU32(t, 0);
    AppendU32(t, gr.indexFormat), AppendU32(t, gr.indexCount), AppendU32(t, indexOffsets[g]);
    AppendU32(t, 0), AppendU32(t, 0), AppendU32(t, 0);
  }
  // Frame records are a u16 0 and the u16 parent, then the scale, rotation and translation floats.
  PutU32(t, 88, static_cast<DWORD>(t.size()));
  for (const XvmdFrame& f : model.frames) {
    AppendU16(t, 0), AppendU16(t, f.parent);
    for (float v : f.scale) AppendF32(t, v);
    for (float v : f.rotation) AppendF32(t, v);
    for (float v : f.translation) AppendF32(t, v);
  }
  // Bone records are 8 bytes: frame, bone frame, a zero u16, flags and a zero byte. Their matrices
  // follow as a separate array whose position goes to slot 80.
  PutU32(t, 84, static_cast<DWORD>(t.size()));
  for (const XvmdBone& b : model.bones) {
    AppendU16(t, b.frame), AppendU16(t, b.boneFrame), AppendU16(t, 0);
    t.push_back(b.flags), t.push_back(0);
  }
  PutU32(t, 80, static_cast<DWORD>(t.size()));
  for (const XvmdBone& b : model.bones)
    for (float v : b.matrix) AppendF32(t, v);
  // Names are written only when some are given. Frames beyond the name list get an empty name, and
  // the offsets are relative to the name table.
  if (!model.frameNames.empty()) {
    const std::size_t table = t.size();
    PutU32(t, 92, static_cast<DWORD>(table));
    t.resize(t.size() + 4 * model.frames.size());
    for (std::size_t f = 0; f < model.frames.size(); ++f) {
      PutU32(t, table + 4 * f, static_cast<DWORD>(t.size() - table));
      const std::string name = f < model.frameNames.size() ? model.frameNames[f] : std::string();
      t.insert(t.end(), name.begin(), name.end());
      t.push_back(0);
    }
    while (t.size() % 4) t.push_back(0);
  }
  // Links start with a u32 0, a u16 0 and the u16 link count. Each pair then follows as two u16
  // and a zero u32.
  if (model.hasLinks) {
    PutU32(t, 72, static_cast<DWORD>(t.size()));
    AppendU32(t, 0), AppendU16(t, 0), AppendU16(t, static_cast<WORD>(model.links.size()));
    for (const auto& link : model.links) AppendU16(t, link.first), AppendU16(t, link.second), AppendU32(t, 0);
  }
  // Colours use the same offset-table scheme: a u16 0, the u16 kind, then the colour's floats.
  if (!model.colours.empty()) {
    const std::size_t table = t.size();
    PutU32(t, 96, static_cast<DWORD>(table));
    t.resize(t.size() + 4 * model.colours.size());
    for (std::size_t c = 0; c < model.colours.size(); ++c) {
      PutU32(t, table + 4 * c, static_cast<DWORD>(t.size() - table));
      AppendU16(t, 0), AppendU16(t, model.colours[c].kind);
      for (float v : model.colours[c].f) AppendF32(t, v);
    }
  }
  // Materials have no offset table, and their position is written even when there are none.
  PutU32(t, 100, static_cast<DWORD>(t.size()));
  for (const XvmdMaterial& m : model.materials) {
    AppendU32(t, m.flags), AppendU16(t, m.image), AppendU16(t, m.animation);
    t.push_back(m.addressU), t.push_back(m.addressV);
    AppendU16(t, m.texCoordIndex), AppendU16(t, m.colorOp), AppendU16(t, m.alphaOp);
    AppendU16(t, m.colorArg1), AppendU16(t, m.alphaArg1), AppendU16(t, m.colorArg2), AppendU16(t, m.alphaArg2);
    AppendU16(t, m.colorArg0), AppendU16(t, m.alphaArg0), AppendU32(t, m.textureFactor);
  }
  if (!model.animations.empty()) {
    const std::size_t table = t.size();
    PutU32(t, 104, static_cast<DWORD>(table));
    t.resize(t.size() + 4 * model.animations.size());
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
      const XvmdAnimation& an = model.animations[a];
      PutU32(t, table + 4 * a, static_cast<DWORD>(t.size() - table));
      t.push_back(0), t.push_back(0), t.push_back(an.kind), t.push_back(an.flags);
      // Kind 0 stores two scroll speeds, kind 1 a grid of columns and rows with a rate, and any
      // other kind an image count with a rate.
      if (an.kind == 0) {
        AppendF32(t, an.uSpeed), AppendF32(t, an.vSpeed);
      } else if (an.kind == 1) {
        AppendU16(t, an.columns), AppendU16(t, an.rows), AppendF32(t, an.rate);
      } else {
        AppendU32(t, an.imageCount), AppendF32(t, an.rate);
      }
    }
  }
  AppendLists(t, model.opaque, 108);
  AppendLists(t, model.translucent, 112);
  Pad4(t);

  // File: the table area (less its tail), the index block, the vertex block,
  // then the tail.
  const DWORD tableSize = static_cast<DWORD>(t.size());
  // The clamp keeps the 128-byte header out of the tail.
  const DWORD tail = std::min(model.tailBytes, tableSize - 128);
  // Example: tableSize 1000 and tailBytes 200 give indexAt 800. With 360 index bytes, vertexAt is
  // 1160; with 768 vertex bytes the tail sits at 1928, and the file size is 2128.
  const DWORD indexAt = tableSize - tail, vertexAt = indexAt + static_cast<DWORD>(indices.size());
  PutU32(t, 116, indexAt);
  PutU32(t, 120, vertexAt);
  // Slot 124 is 0 when there is no tail.
  PutU32(t, 124, tail ? vertexAt + static_cast<DWORD>(vertices.size()) : 0);
  PutU32(t, 8, tableSize + static_cast<DWORD>(indices.size() + vertices.size()));
  if (model.version == "0200") {
    // This version stores group offsets relative to the group record.
    for (std::size_t g = 0; g < model.groups.size(); ++g) {
      // record + 12 and record + 36 are the vertex and index offset words of the 52-byte record.
      // Group 0 at 128, with vertexAt 1160 and offset 0, stores 1032.
      const DWORD record = groupAt + 52 * static_cast<DWORD>(g);
      PutU32(t, record + 12, vertexOffsets[g] + vertexAt - record);
      PutU32(t, record + 36, indexOffsets[g] + indexAt - record);
    }
  }
  // Assembles the table head, the index block, the vertex block, then the tail cut from the
  // table's end.
  Bytes out(t.begin(), t.begin() + (tableSize - tail));
  out.insert(out.end(), indices.begin(), indices.end());
  out.insert(out.end(), vertices.begin(), vertices.end());
  out.insert(out.end(), t.begin() + (tableSize - tail), t.end());
  return out;
}

// Name i labels frame i of the skeleton it is passed with, so this order differs from
// DemoSkeletonNames.
const std::vector<std::string>& CharacterSkeletonNames() {
  static const std::vector<std::string> names = {"hips",        "l_thigh",     "l_shin",    "r_thigh",    "l_foot",
                                                 "r_shin",      "spine",       "r_foot",    "chest",      "head",
                                                 "l_shoulder",  "l_upper_arm", "l_forearm", "r_shoulder", "l_hand",
                                                 "r_upper_arm", "r_forearm",   "head_top",  "back",       "r_hand"};
  return names;
}

const std::vector<std::string>& DemoSkeletonNames() {
  static const std::vector<std::string> names = {"hips",        "spine",       "chest",     "neck",    "head",
                                                 "l_shoulder",  "l_upper_arm", "l_forearm", "l_hand",  "r_shoulder",
                                                 "r_upper_arm", "r_forearm",   "r_hand",    "l_thigh", "l_shin",
                                                 "l_foot",      "r_thigh",     "r_shin",    "r_foot",  "head_top"};
  return names;
}

XvmdModel DemoFigureModel(float width) {
  return SkeletonFigureModel(DemoSkeleton(), DemoSkeletonNames(), width);
}

XvmdModel CharacterFigureModel(float width) {
  XvmdModel model = SkeletonFigureModel(CharacterSkeleton(), CharacterSkeletonNames(), width);
  // The head's rest rotation turns its x axis to the figure's front.
  const float* q = CharacterHeadRotation();
  // The rotation is replaced after building, so the boxes are still placed from translations
  // alone. Four floats are copied from the returned pointer.
  std::memcpy(model.frames[kCharacterHeadFrame].rotation, q, 4 * sizeof(float));
  return model;
}

XvmdModel SkeletonFigureModel(const std::vector<SkeletonFrame>& skeleton, const std::vector<std::string>& names,
                              float width) {
  XvmdModel model;
  model.frameNames = names;
  const std::size_t n = skeleton.size();
  // Bind-pose positions (no rest rotations).
  std::vector<std::array<float, 3>> pos(n);
  for (std::size_t i = 0; i < n; ++i) {
    pos[i] = {skeleton[i].translation[0], skeleton[i].translation[1], skeleton[i].translation[2]};
    // 0xFFFF marks a root. Positions add the parent's position, which must come earlier in the
    // list because pos[parent] is read as already computed.
    if (skeleton[i].parent != 0xFFFF)
      for (int k = 0; k < 3; ++k) pos[i][k] += pos[skeleton[i].parent][k];
    XvmdFrame f;
    f.parent = skeleton[i].parent;
    std::memcpy(f.translation, skeleton[i].translation, sizeof(f.translation));
    model.frames.push_back(f);
    XvmdBone b;
    b.frame = static_cast<WORD>(i);
    b.boneFrame = static_cast<WORD>(i);
    // Entries 12 to 14 of the bone matrix get the negated bind position; the other entries keep
    // XvmdBone's defaults.
    b.matrix[12] = -pos[i][0], b.matrix[13] = -pos[i][1], b.matrix[14] = -pos[i][2];
    model.bones.push_back(b);
  }
  XvmdGroup group;
  // Bounds start inverted so the first box sets them; an empty skeleton leaves them at plus and
  // minus 1e9.
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (std::size_t i = 0; i < n; ++i) {
    // The box runs from the frame to its first child (or a small cube).
    std::array<float, 3> a = pos[i], b = pos[i];
    // Only the first later frame with this parent is used. A frame with no child gives a
    // zero-length span, which becomes a cube of side 2h.
    for (std::size_t c = i + 1; c < n; ++c) {
      if (skeleton[c].parent == i) {
        b = pos[c];
        break;
      }
    }
    float bmin[3], bmax[3];
    // Frames 0 and 2 get the full width and the others 0.35 of it, so width 10 gives half-sizes 10
    // and 3.5.
    const float h = width * (i == 0 || i == 2 ? 1.0f : 0.35f);
    for (int k = 0; k < 3; ++k) bmin[k] = std::min(a[k], b[k]) - h, bmax[k] = std::max(a[k], b[k]) + h;
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], bmin[k]), hi[k] = std::max(hi[k], bmax[k]);
    const DWORD first = group.vertexCount;
    const DWORD firstIndex = group.indexCount;
    AppendBoxFaces(group, bmin, bmax);
    XvmdDrawList list;
    list.bones[0] = static_cast<WORD>(i);
    // 24 vertices and 12 primitives, one per three of the box's 36 indices, starting at this box's
    // first vertex and index.
    list.draws.push_back({4, first, 24, firstIndex, 12});
    model.opaque.push_back(list);
  }
  model.groups.push_back(group);
  model.materials.push_back(XvmdMaterial{});
  model.colours.push_back(XvmdColour{});
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k], model.boxMax[k] = hi[k];
  return model;
}

// A box model from lo to hi: six faces, one opaque draw list.
XvmdModel BoxModel(const float lo[3], const float hi[3]) {
  XvmdModel model;
  model.frames.push_back(XvmdFrame{});
  model.bones.push_back(XvmdBone{});
  XvmdGroup group;
  static const int faces[6][4][3] = {
      {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}},
      {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}};
  static const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 3; ++k) AppendF32(group.vertices, faces[f][v][k] ? hi[k] : lo[k]);
      for (int k = 0; k < 3; ++k) AppendF32(group.vertices, normals[f][k]);
      AppendF32(group.vertices, static_cast<float>(v & 1));
      AppendF32(group.vertices, static_cast<float>(v >> 1));
    }
    for (WORD idx : {0, 2, 1, 1, 2, 3}) AppendU16(group.indices, static_cast<WORD>(4 * f + idx));
  }
  group.vertexCount = 24;
  group.indexCount = 36;
  model.groups.push_back(group);
  XvmdDrawList list;
  list.bones[0] = 0;
  list.draws.push_back({4, 0, 24, 0, 12});
  model.opaque.push_back(list);
  model.materials.push_back(XvmdMaterial{});
  model.colours.push_back(XvmdColour{});
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k], model.boxMax[k] = hi[k];
  return model;
}

}  // namespace datagen
