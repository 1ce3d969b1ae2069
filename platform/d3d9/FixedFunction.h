// The fixed-function pipeline as a program source: the state a draw needs
// is packed into a FixedFunctionKey, and the key into GLSL. State that only
// changes values (matrices, colours, light parameters, fog numbers, point
// sizes, clip planes) goes into uniform blocks, one per half; only state
// that changes the shape of the program is in the key.
//
// Vertex half (FixedFunctionVertex.cpp): pre-transformed (XYZRHW) vertices
// in screen space, or positions through world x view x projection with
// vertex blending over world matrices 0-3 (1-3 weights and the implicit last
// one); lighting with up to 8 directional, point and spot lights, the
// material sources, specular and local viewer; texture-coordinate indices
// with pass-through and camera-space generation, texture transforms; vertex
// fog (with range fog); point size with point scaling; user clip planes (world space, as
// gl_ClipDistance).
// Pixel half (FixedFunctionPixel.cpp): texture stages 0-7 with every
// D3DTOP_* operation except the bump-mapping ones, every D3DTA_* argument
// with its modifiers, ARG0 and RESULTARG; point-sprite coordinates;
// specular add, vertex and table fog (from gl_FragCoord: z, or w for a
// projection whose fourth column is not (0, 0, 0, 1)), alpha test.
//
// Interface with other program halves (see shader/ShaderInterface.h):
// - Uniform block `FixedFunction { vec4 c[kFixedFunctionRegisters]; }`
//   at binding 7 (kFixedFunctionBinding) in the vertex half, and
//   `FixedFunctionPixel { vec4 p[...]; }` (texture factor, stage constants,
//   alpha reference, fog) at binding 8 (kFixedFunctionPixelBinding) in the
//   pixel half; the shader bindings 0-6 are left free, so a fixed-function
//   half links with a translated shader half.
// - Varyings: TEXCOORDn at location n (vec4), COLOR0/1 at 8/9 (vec4,
//   `flat` in both halves when the key asks for flat shading), FOG at 10
//   (float, the vertex fog factor). No other varyings.
// - Vertex inputs at the locations of VertexDeclaration.h.
// - The vertex half writes the coordinates of all eight stages (from their
//   TEXCOORDINDEX and texture transform), disabled stages included, as
//   Direct3D's vertex stage does for a pixel shader.
// - The vertex half writes gl_ClipDistance[0..n) for the key's clip planes
//   (the device enables GL_CLIP_DISTANCEi for them) and gl_PointSize.
// - The pixel half reads gl_PointCoord for point sprites (the device sets
//   GL_POINT_SPRITE_COORD_ORIGIN so that v grows downwards, as Direct3D's).
#pragma once

#include <cstdint>

#include "platform/d3d9/ProgramSource.h"

namespace d3d9 {

constexpr unsigned kFixedFunctionBinding = 7;
constexpr unsigned kFixedFunctionPixelBinding = 8;

struct FixedFunctionKey {
  struct Stage {
    uint8_t colorOp, colorArg0, colorArg1, colorArg2;
    uint8_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint8_t resultArg;
    uint8_t texCoordIndex;   // low bits of D3DTSS_TEXCOORDINDEX
    uint8_t texCoordGen;     // D3DTSS_TCI_* >> 16
    uint8_t transformCount;  // D3DTTFF_COUNT1-4, 0 = off
    uint8_t projected;
    uint8_t hasTexture;
  };
  uint8_t pretransformed;
  uint8_t hasNormal, hasDiffuse, hasSpecular, hasPointSize;
  uint8_t texCoordComponents[8];  // per TEXCOORDn input: 0 absent, else 1-4
  uint8_t blendWeights;           // weights read from the vertex (0-3); matrices used = weights + 1
  uint8_t lighting, colorVertex;
  uint8_t specularEnable;  // the specular colour is added (only where it can be other than black)
  uint8_t normalizeNormals, localViewer;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
  uint8_t lightTypes[8];  // D3DLIGHTTYPE of the active lights in order, 0 = none
  uint8_t fogMode;        // D3DFOG_*; 0 = off, 4 = the vertex's specular alpha
  uint8_t fogTable;       // 0: per vertex; per pixel (table fog): 1 from the depth z, 2 from w (a projection
                          // whose fourth column is not (0, 0, 0, 1))
  uint8_t fogEqualEnds;   // linear fog whose start and end are equal: per pixel a step at the end, per vertex full fog
  uint8_t rangeFog;       // vertex fog from the camera distance instead of the depth
  uint8_t alphaTestFunc;  // D3DCMP_*; 0 = off
  uint8_t clipPlanes;     // D3DRS_CLIPPLANEENABLE bits in force
  uint8_t pointScale;     // D3DRS_POINTSCALEENABLE for transformed vertices
  uint8_t pointSprite;    // point list with D3DRS_POINTSPRITEENABLE
  uint8_t flatShade;      // D3DSHADE_FLAT
  Stage stages[8];
};

// Number of texture stages in use: those before the first disabled colour op.
int ActiveStages(const FixedFunctionKey& key);

class FixedFunctionSource final : public IProgramSource {
 public:
  // The key of the current state (exposed for tests and for the caps checks).
  static FixedFunctionKey BuildKey(const DrawInputs& inputs);
  // The two halves; each declares the FixedFunction block and the varyings
  // above, so either can be linked with a translated shader of the other kind.
  static std::string GenerateVertex(const FixedFunctionKey& key);
  static std::string GenerateFragment(const FixedFunctionKey& key);
  // The FixedFunction block's contents for a draw (kFixedFunctionRegisters vec4s).
  static void FillConstants(const FixedFunctionKey& key, const DrawInputs& inputs, std::vector<float>& registers);
  // The FixedFunctionPixel block's contents for a draw.
  static void FillPixelConstants(const DrawInputs& inputs, std::vector<float>& registers);

  void Key(const DrawInputs& inputs, std::string& key) override;
  bool Generate(const std::string& key, ProgramText& text) override;
  void WriteConstants(const std::string& key, const DrawInputs& inputs, std::vector<ConstantBlock>& blocks) override;
  HRESULT Validate(const DrawInputs& inputs) override;
};

}  // namespace d3d9
