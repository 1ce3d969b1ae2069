// Writer of the model format "XVMD" (versions "0200" to "0211"), and the
// demo world's figure: a textured box figure on the 20-frame skeleton, one
// rigid draw list per bone.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/MotionWriter.h"
#include "tools/datagen/PackWriter.h"

namespace datagen {

struct XvmdGroup {
  DWORD fvf = 0x112;  // XYZ | NORMAL | TEX1
  DWORD stride = 32;
  DWORD vertexCount = 0;
  Bytes vertices;
  DWORD indexFormat = 101;  // 16-bit
  DWORD indexCount = 0;
  Bytes indices;
  DWORD usage = 0;
};

struct XvmdFrame {
  WORD parent = 0xFFFF;
  float scale[3] = {1, 1, 1};
  float rotation[4] = {0, 0, 0, 1};
  float translation[3] = {0, 0, 0};
};

struct XvmdBone {
  WORD frame = 0;
  WORD boneFrame = 0xFFFF;
  BYTE flags = 0;
  float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Material flag bits: min and mag filter linear (bits 8-11) and mip filter
// linear (bits 12-15); without them a textured material samples its nearest
// texel of the top level.
inline constexpr DWORD kXvmdLinearMipFiltering = 0x2200;

struct XvmdMaterial {
  DWORD flags = 0x1;  // textured
  WORD image = 0, animation = 0;
  BYTE addressU = 1, addressV = 1;  // wrap
  WORD texCoordIndex = 0;
  WORD colorOp = 4, alphaOp = 4;      // modulate
  WORD colorArg1 = 2, alphaArg1 = 2;  // texture
  WORD colorArg2 = 0, alphaArg2 = 0;  // diffuse
  WORD colorArg0 = 0, alphaArg0 = 0;
  DWORD textureFactor = 0;
};

struct XvmdColour {
  WORD kind = 2;
  float f[11] = {1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0};  // A, B, alpha, C, power
};

struct XvmdAnimation {
  BYTE kind = 0, flags = 0;
  float uSpeed = 0, vSpeed = 0;  // kind 0
  WORD columns = 0, rows = 0;    // kind 1
  DWORD imageCount = 0;          // kind 2
  float rate = 0;                // kinds 1 and 2
};

struct XvmdDraw {
  DWORD type = 4, minIndex = 0, vertexCount = 0, startIndex = 0, primitiveCount = 0;
};

struct XvmdDrawList {
  DWORD flags = 0x8;  // colour record of this model
  WORD group = 0, colour = 0;
  BYTE srcBlend = 5, dstBlend = 6;
  WORD stageCount = 1;
  WORD materials[8] = {};
  WORD bones[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
  std::vector<XvmdDraw> draws;
};

struct XvmdModel {
  std::string version = "0211";
  float boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
  std::vector<XvmdGroup> groups;
  std::vector<XvmdFrame> frames;
  std::vector<XvmdBone> bones;
  std::vector<XvmdMaterial> materials;
  std::vector<XvmdColour> colours;
  std::vector<XvmdAnimation> animations;
  std::vector<XvmdDrawList> opaque, translucent;
  bool hasLinks = false;
  std::vector<std::pair<WORD, WORD>> links;  // own frame, parent frame
  // Frame names, written through the frame offset table (one offset per
  // frame, relative to the table, to a name ended by 0); empty: no table.
  std::vector<std::string> frameNames;
  // Bytes at the end of the table area stored after the index and vertex
  // blocks (the format's tail); 0 writes the tables in one piece.
  DWORD tailBytes = 0;
};

Bytes BuildXvmd(const XvmdModel& model);
// Appends a box from lo to hi to the group: six faces facing out, four
// vertices each (position, normal, texture coordinates 0..1), 36 indices.
void AppendBoxFaces(XvmdGroup& group, const float lo[3], const float hi[3]);

// The names of DemoSkeleton()'s frames ("hips", "spine", ... "head_top").
const std::vector<std::string>& DemoSkeletonNames();

// The demo figure on DemoSkeleton(), its frames named: boxes along the bones, bind-pose bone
// matrices, one opaque draw list per bone, one material using image 0 of the
// instance's texture.
XvmdModel DemoFigureModel(float width = 1.0f);

// A box from lo to hi (six faces facing out, texture coordinates 0..1 on
// each), one frame and bone, one opaque draw list with one material.
XvmdModel BoxModel(const float lo[3], const float hi[3]);
// The same figure on any skeleton (parents before children, translations
// only), its frames named.
XvmdModel SkeletonFigureModel(const std::vector<SkeletonFrame>& skeleton, const std::vector<std::string>& names,
                              float width = 1.0f);
// The character kinds' figure on CharacterSkeleton(), whose head frame is
// turned so that its x axis faces forward.
const std::vector<std::string>& CharacterSkeletonNames();
XvmdModel CharacterFigureModel(float width = 1.0f);

}  // namespace datagen
