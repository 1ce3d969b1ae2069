// The fixed-function pipeline as a program source: the state a draw needs
// is packed into a FixedFunctionKey, and the key into GLSL.
//
// This generator covers the core of the pipeline: pre-transformed
// (XYZRHW) and transformed vertices (world 0 x view x projection), the
// vertex colours, lighting with directional, point and spot lights and the
// material sources, texture-coordinate indices with pass-through, camera-
// space and reflection generation, texture transforms, the texture stages
// with every D3DTOP_* operation except the bump-mapping ones and every
// D3DTA_* argument with its modifiers, specular add, vertex and table fog,
// and alpha test. Vertex blending, point sprites, clip planes and
// bump mapping are left to a fuller generator, which replaces this module
// behind the same IProgramSource interface.
#pragma once

#include <cstdint>

#include "platform/d3d9/ProgramSource.h"

namespace d3d9 {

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
  uint8_t lighting, colorVertex, specularEnable, normalizeNormals, localViewer;
  uint8_t diffuseSource, ambientSource, specularSource, emissiveSource;
  uint8_t lightTypes[8];  // D3DLIGHTTYPE of the active lights in order, 0 = none
  uint8_t fogMode;        // D3DFOG_*; 0 = off
  uint8_t fogTable;       // 1: per pixel (table fog), 0: per vertex
  uint8_t alphaTestFunc;  // D3DCMP_*; 0 = off
  Stage stages[8];
};

class FixedFunctionSource final : public IProgramSource {
 public:
  // The key of the current state (exposed for tests and for the caps checks).
  static FixedFunctionKey BuildKey(const DrawInputs& inputs);
  static std::string GenerateVertex(const FixedFunctionKey& key);
  static std::string GenerateFragment(const FixedFunctionKey& key);

  std::string Key(const DrawInputs& inputs) override;
  bool Generate(const std::string& key, ProgramText& text) override;
  void WriteConstants(const std::string& key, const DrawInputs& inputs, std::vector<ConstantBlock>& blocks) override;
  HRESULT Validate(const DrawInputs& inputs) override;
};

}  // namespace d3d9
