// Register layout of the fixed-function uniform block (vec4 registers) and
// the small GLSL helpers both halves of the generator share. Internal to
// FixedFunction*.cpp.
#pragma once

#include <string>

namespace d3d9::ff {

constexpr int kWvp = 0;          // world 0 x view x projection, rows
constexpr int kWorldView = 4;    // world n x view, rows; 4 matrices
constexpr int kNormal = 20;      // inverse transpose of world n x view, 3 rows each; 4 matrices
constexpr int kProjection = 32;  // projection, rows
constexpr int kScreen = 36;      // pre-transformed: (2 / vpW, 2 / vpH, vpX, vpY)
constexpr int kHalfPixel = 37;   // (2 shift / vpW, -2 shift / vpH, 0, 0)
constexpr int kAmbient = 38;
constexpr int kMaterial = 39;  // diffuse, ambient, specular, emissive
constexpr int kPower = 43;
constexpr int kTFactor = 44;
constexpr int kStageConstant = 45;  // 8 registers
constexpr int kAlphaRef = 53;
constexpr int kLights = 54;  // 7 registers per light
constexpr int kLightSize = 7;
constexpr int kPointSize = kLights + 8 * kLightSize;  // (size, min, max, viewport height)
constexpr int kPointScale = kPointSize + 1;           // (A, B, C, 0)
constexpr int kFog = kPointScale + 1;                 // (start, end, density, 1 = w-based depth)
constexpr int kFogColor = kFog + 1;
constexpr int kClipPlanes = kFogColor + 1;   // 6 planes in camera space
constexpr int kTexMatrix = kClipPlanes + 6;  // 8 x 4 rows
constexpr int kRegisterCount = kTexMatrix + 32;

// The pixel half's own block: only the values it reads, so that a draw
// changing vertex values alone (a world matrix, a material) leaves the
// constants of the pixel stage as they were and the driver keeps its copy.
constexpr int kPixelTFactor = 0;
constexpr int kPixelStageConstant = 1;  // 8 registers
constexpr int kPixelAlphaRef = 9;
constexpr int kPixelFog = 10;  // as kFog
constexpr int kPixelFogColor = 11;
constexpr int kPixelRegisterCount = 12;

// Direct3D 9 puts pixel centres at integer coordinates, GL half a pixel
// further on, so geometry moves by half a pixel. A sliver less (1/128,
// a whole step of the rasteriser's sub-pixel grid) keeps an edge that falls
// exactly on a pixel centre off the centre: GL's tie rule for such edges
// differs from Direct3D's top-left rule, and this way no tie happens.
constexpr float kPixelShiftValue = 0.5f - 1.f / 128.f;
inline const char* kPixelShift = "0.4921875";

inline std::string N(int v) {
  return std::to_string(v);
}
inline std::string C(int reg) {
  return "c[" + std::to_string(reg) + "]";
}
inline std::string P(int reg) {
  return "p[" + std::to_string(reg) + "]";
}

// The linear fog factor (end - d) / (end - start) of the depth `d` for the
// register `fog` (start, end, ...), unclamped. A start beyond the end keeps
// the formula; equal ends give 1 before the end and 0 from it on.
// `equalEnds`: -1 when the ends are only known per draw (decided in the
// program), 0 or 1 when the caller knows whether end - start is 0.
inline std::string LinearFog(const std::string& fog, const char* d, int equalEnds = -1) {
  std::string range = "(" + fog + ".y - " + fog + ".x)";
  std::string step = std::string("(") + d + " < " + fog + ".y ? 1.0 : 0.0)";
  std::string ratio = "(" + fog + ".y - " + d + ") / " + range;
  if (equalEnds == 1) return step;
  if (equalEnds == 0) return "(" + ratio + ")";
  return "(" + range + " != 0.0 ? " + ratio + " : " + step + ")";
}

// The varyings of both halves and the block of each: "out" (the vertex
// half) declares FixedFunction, "in" (the pixel half) FixedFunctionPixel.
std::string Interface(bool flat, const char* direction);

}  // namespace d3d9::ff
