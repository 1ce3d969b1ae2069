#include "tools/datagen/ShipModelWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace datagen {

namespace {

void AppendFloatValue(Bytes& out, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, 4);
  AppendU32(out, bits);
}

}  // namespace

XvmdModel BuildShipPartModel(const std::vector<ShipModelPart>& parts, int colourCount, WORD image) {
  XvmdModel model;
  XvmdGroup group;
  std::vector<std::array<float, 3>> pos(parts.size());
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ShipModelPart& p = parts[i];
    for (int k = 0; k < 3; ++k)
      pos[i][k] = p.translation[k] + (p.parent != 0xFFFF && p.parent < i ? pos[p.parent][k] : 0.0f);
    XvmdFrame frame;
    frame.parent = p.parent < i ? p.parent : static_cast<WORD>(0xFFFF);
    std::memcpy(frame.translation, p.translation, sizeof(frame.translation));
    model.frames.push_back(frame);
    model.frameNames.push_back(p.name);
    XvmdBone bone;
    bone.frame = static_cast<WORD>(i);
    bone.boneFrame = static_cast<WORD>(i);
    bone.matrix[12] = -pos[i][0], bone.matrix[13] = -pos[i][1], bone.matrix[14] = -pos[i][2];
    model.bones.push_back(bone);
    if (!p.drawn) continue;
    float bmin[3], bmax[3];
    for (int k = 0; k < 3; ++k) {
      bmin[k] = pos[i][k] + p.min[k], bmax[k] = pos[i][k] + p.max[k];
      lo[k] = std::min(lo[k], bmin[k]), hi[k] = std::max(hi[k], bmax[k]);
    }
    any = true;
    const DWORD first = group.vertexCount, firstIndex = group.indexCount;
    static const int faces[6][4][3] = {
        {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, 1, 1}}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 1}, {1, 1, 0}},
        {{0, 1, 1}, {1, 1, 1}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}};
    static const float normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (int f = 0; f < 6; ++f) {
      for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 3; ++k) AppendFloatValue(group.vertices, faces[f][v][k] ? bmax[k] : bmin[k]);
        for (int k = 0; k < 3; ++k) AppendFloatValue(group.vertices, normals[f][k]);
        AppendFloatValue(group.vertices, static_cast<float>(v & 1));
        AppendFloatValue(group.vertices, static_cast<float>(v >> 1));
      }
      const WORD base = static_cast<WORD>(group.vertexCount + 4 * f);
      for (WORD idx : {0, 2, 1, 1, 2, 3}) AppendU16(group.indices, static_cast<WORD>(base + idx));
    }
    group.vertexCount += 24;
    group.indexCount += 36;
    XvmdDrawList list;
    list.bones[0] = static_cast<WORD>(i);
    list.colour = p.colour;
    list.draws.push_back({4, first, 24, firstIndex, 12});
    (p.translucent ? model.translucent : model.opaque).push_back(list);
  }
  if (group.vertexCount) model.groups.push_back(group);
  XvmdMaterial material;
  material.image = image;
  model.materials.push_back(material);
  for (int c = 0; c < std::max(colourCount, 1); ++c) model.colours.push_back(XvmdColour{});
  if (!any) std::fill(lo, lo + 3, 0.0f), std::fill(hi, hi + 3, 0.0f);
  for (int k = 0; k < 3; ++k) model.boxMin[k] = lo[k], model.boxMax[k] = hi[k];
  return model;
}

XvmdModel DemoShipHull(float length, float beam, float draught, float freeboard) {
  const float hb = beam / 2, hl = length / 2;
  std::vector<ShipModelPart> parts(5);
  parts[0] = {"HULL", 0xFFFF, {0, 0, 0}, true, {-hb, -draught, -hl}, {hb, freeboard, hl}, 0, false};
  parts[1] = {"HULLfoam", 0, {0, -draught * 0.5f, hl * 0.8f}, false, {}, {}, 0, false};
  // Trim along the gunwale, a stripe at the water line, the deck house.
  parts[2] = {"TRIM", 0, {0, freeboard, 0}, true, {-hb, 0, -hl}, {hb, freeboard * 0.1f, hl}, 1, false};
  parts[3] = {
      "STRIPE", 0,    {0, 0, 0}, true, {-hb * 1.02f, 0, -hl * 0.95f}, {hb * 1.02f, freeboard * 0.2f, hl * 0.95f},
      2,        false};
  parts[4] = {"DECK",
              0,
              {0, freeboard, -hl * 0.6f},
              true,
              {-hb * 0.6f, 0, -hl * 0.3f},
              {hb * 0.6f, freeboard * 0.5f, hl * 0.3f},
              3,
              false};
  datagen::XvmdModel model = BuildShipPartModel(parts, 4, 0);
  model.colours[3].kind = 3;  // the deck shines: colour record with specular
  return model;
}

XvmdModel DemoShipWaterMask(float length, float beam) {
  std::vector<ShipModelPart> parts(1);
  parts[0] = {"MASK", 0xFFFF, {0, 0, 0}, true, {-beam / 2, -1, -length / 2}, {beam / 2, 1, length / 2}, 0, false};
  return BuildShipPartModel(parts, 1, 0);
}

XvmdModel DemoShipRig(float length, float mastHeight, int masts, const std::vector<ShipRigSail>& sails, int flags) {
  masts = std::clamp(masts, 1, 7);
  std::vector<ShipModelPart> parts;
  const float spacing = length / (masts + 1);
  for (int m = 0; m < masts; ++m) {
    ShipModelPart mast;
    mast.name = "MASP000" + std::to_string(m + 1);
    mast.translation[2] = length / 2 - spacing * (m + 1);
    mast.min[0] = -8, mast.min[1] = 0, mast.min[2] = -8;
    mast.max[0] = 8, mast.max[1] = mastHeight, mast.max[2] = 8;
    mast.colour = 0;
    parts.push_back(mast);
  }
  for (const ShipRigSail& sail : sails) {
    ShipModelPart node;
    char name[16];
    std::snprintf(name, sizeof name, "SAIL%02d%s", sail.number % 100, sail.alternate ? "s" : "");
    node.name = name;
    node.parent = static_cast<WORD>(std::clamp(sail.mast, 1, masts) - 1);
    node.translation[1] = sail.height;
    node.translation[2] = 10;
    node.drawn = false;
    parts.push_back(node);
  }
  for (int f = 0; f < flags; ++f) {
    ShipModelPart node;
    char name[16];
    std::snprintf(name, sizeof name, "FLAG%02d", f + 1);
    node.name = name;
    node.parent = static_cast<WORD>(f % masts);
    node.translation[1] = mastHeight;
    node.drawn = false;
    parts.push_back(node);
  }
  return BuildShipPartModel(parts, 1, 3);
}

XvmdModel DemoSailModel(float width, float height, int groups, bool translucent, WORD image) {
  std::vector<ShipModelPart> parts;
  parts.push_back({"SAIL", 0xFFFF, {0, 0, 0}, false, {}, {}, 0, false});
  parts.push_back(
      {"SAILmove", 0, {0, -height / 2, 0}, true, {-width / 2, -height / 2, -4}, {width / 2, 0, 4}, 0, false});
  if (groups > 1)
    parts.push_back(
        {"SAILlow", 1, {0, 0, 0}, true, {-width / 2, -height / 2, -4}, {width / 2, -height / 4, 6}, 1, false});
  if (translucent)
    parts.push_back(
        {"SAILfringe", 1, {0, 0, 0}, true, {-width / 2, -height / 2 - 20, -2}, {width / 2, -height / 2, 2}, 1, true});
  return BuildShipPartModel(parts, 2, image);
}

XvmdModel DemoFlagModel(float size, WORD image) {
  std::vector<ShipModelPart> parts;
  parts.push_back({"FLAG", 0xFFFF, {0, 0, 0}, true, {-2, 0, -2}, {2, size, 2}, 0, false});
  parts.push_back({"FLAGcloth", 0, {0, size, 0}, true, {-1, -size * 0.6f, 0}, {1, 0, size * 1.5f}, 0, false});
  return BuildShipPartModel(parts, 1, image);
}

Tod2Motion DemoShipMotion(int frameCount, float amplitude, WORD frame) {
  Tod2Motion motion;
  frameCount = std::max(frameCount, 2);
  for (int f = 0; f < frameCount; ++f) {
    const float phase = 6.2831853f * static_cast<float>(f) / static_cast<float>(frameCount);
    Tod2Entry entry;
    entry.frame = frame;
    entry.kind = 2;
    entry.angles[0] = amplitude * 0.5f * std::sin(phase * 2);
    entry.angles[2] = amplitude * std::sin(phase);
    motion.frames.push_back({entry});
  }
  return motion;
}

}  // namespace datagen
