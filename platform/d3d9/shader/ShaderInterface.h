// How translated and compiled shaders meet the device in GLSL 4.50: the uniform
// blocks holding the constant register files, sampler bindings, vertex input
// and varying locations, and the two functions the device supplies (or takes
// the defaults of) to finish the position and the colour.
//
// Blocks are named QsbVSConstF / QsbPSConstF and so on; their members
// qsb_vc, qsb_vi, qsb_vb (vertex) and qsb_pc, qsb_pi, qsb_pb (pixel).
// Vertex shader                          | Pixel shader
//   binding 0: float constants c[256]    |   binding 3: float constants c[224]
//   binding 1: int constants i[16]       |   binding 4: int constants i[16]
//   binding 2: bool constants b[16] (.x) |   binding 5: bool constants b[16] (.x)
//   binding 6: the finishing functions' own values (the default position
//   finish: QsbFixup { vec4 qsb_PosFixup; }; the device links its own block)
// Samplers: binding = sampler (texture stage) number.
// Vertex inputs: location = input register number (v0..v15); the dcl usage of
//   each is reported with the translation. Compiled HLSL uses the same numbers
//   for its semantics: POSITION 0, BLENDWEIGHT 1, BLENDINDICES 2, NORMAL 3,
//   PSIZE 4, COLOR0/1 5/6, TEXCOORD0..7 7..14, TANGENT 15 (others are refused).
// Varyings: TEXCOORD n at location n (vec4), COLOR0/1 at 8/9 (vec4), FOG at 10
//   (float). Vertex shaders always write all eleven. Location 11 (float) is the
//   device's own: the depth its position finish passes on for per-pixel fog.
// Pixel outputs: oC0..oC3 at locations 0..3; oDepth is gl_FragDepth.
// Finishing: vertex shaders call vec4 qsb_FinishPosition(vec4 clipPosition)
//   for gl_Position; pixel shaders call vec4 qsb_FinishColor(vec4 colour) for
//   the colour written to location 0. The device links its own definitions
//   (fog blending and alpha test, its rasterisation conventions) or asks for
//   the defaults below.
#pragma once

#include <cstdint>

namespace shader {

constexpr uint32_t kVertexConstFBinding = 0;
constexpr uint32_t kVertexConstIBinding = 1;
constexpr uint32_t kVertexConstBBinding = 2;
constexpr uint32_t kPixelConstFBinding = 3;
constexpr uint32_t kPixelConstIBinding = 4;
constexpr uint32_t kPixelConstBBinding = 5;
constexpr uint32_t kFixupBinding = 6;
constexpr uint32_t kVertexConstFCount = 256;
constexpr uint32_t kPixelConstFCount = 224;

// ps_1_x arithmetic: constants read within [-1, 1], results kept within
// [-kPixelShader1xMaxValue, kPixelShader1xMaxValue] (the caps' PixelShader1xMaxValue).
constexpr float kPixelShader1xMaxValue = 8.f;

constexpr uint32_t kTexCoordLocation = 0;  // + n
constexpr uint32_t kColorLocation = 8;     // + n
constexpr uint32_t kFogLocation = 10;
constexpr uint32_t kDepthLocation = 11;

// The vertex input location of a declared usage (the table above), or -1 for
// a usage that has none.
inline int InputLocationForUsage(uint32_t usage, uint32_t usageIndex) {
  switch (usage) {
    case 0:  // POSITION
    case 9:  // POSITIONT
      return usageIndex == 0 ? 0 : -1;
    case 1:  // BLENDWEIGHT
      return usageIndex == 0 ? 1 : -1;
    case 2:  // BLENDINDICES
      return usageIndex == 0 ? 2 : -1;
    case 3:  // NORMAL
      return usageIndex == 0 ? 3 : -1;
    case 4:  // PSIZE
      return usageIndex == 0 ? 4 : -1;
    case 10:  // COLOR
      return usageIndex < 2 ? int(5 + usageIndex) : -1;
    case 5:  // TEXCOORD
      return usageIndex < 8 ? int(7 + usageIndex) : -1;
    case 6:  // TANGENT
      return usageIndex == 0 ? 15 : -1;
    default:
      return -1;
  }
}

// The default finishing functions: the position through qsb_PosFixup
// (xy scaled by .xy, then .zw times w added: the device's flip and half-pixel
// offset), the colour unchanged.
inline const char* DefaultVertexFinish() {
  return "layout(std140, binding = 6) uniform QsbFixup { vec4 qsb_PosFixup; };\n"
         "vec4 qsb_FinishPosition(vec4 p) {\n"
         "  return vec4(p.xy * qsb_PosFixup.xy + qsb_PosFixup.zw * p.w, p.zw);\n"
         "}\n";
}
inline const char* DefaultPixelFinish() {
  return "vec4 qsb_FinishColor(vec4 c) { return c; }\n";
}

}  // namespace shader
