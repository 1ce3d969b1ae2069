// The Direct3D 9 shader token format: a version token, instructions (an
// instruction token followed by destination and source parameter tokens, or by
// literal values for def), comments, and an end token. Everything here is the
// documented binary layout; names live in a namespace so that they never clash
// with the device header's macros.
#pragma once

#include <cstdint>

namespace shader {

// Version token: 0xFFFE (vertex) or 0xFFFF (pixel) in the high word, major and
// minor version in the low bytes.
constexpr uint32_t kVertexVersionPrefix = 0xFFFE0000u;
constexpr uint32_t kPixelVersionPrefix = 0xFFFF0000u;
constexpr uint32_t VertexVersion(uint32_t major, uint32_t minor) {
  return kVertexVersionPrefix | (major << 8) | minor;
}
constexpr uint32_t PixelVersion(uint32_t major, uint32_t minor) {
  return kPixelVersionPrefix | (major << 8) | minor;
}

constexpr uint32_t kEndToken = 0x0000FFFFu;

enum Opcode : uint16_t {
  OP_NOP = 0,
  OP_MOV = 1,
  OP_ADD = 2,
  OP_SUB = 3,
  OP_MAD = 4,
  OP_MUL = 5,
  OP_RCP = 6,
  OP_RSQ = 7,
  OP_DP3 = 8,
  OP_DP4 = 9,
  OP_MIN = 10,
  OP_MAX = 11,
  OP_SLT = 12,
  OP_SGE = 13,
  OP_EXP = 14,
  OP_LOG = 15,
  OP_LIT = 16,
  OP_DST = 17,
  OP_LRP = 18,
  OP_FRC = 19,
  OP_M4x4 = 20,
  OP_M4x3 = 21,
  OP_M3x4 = 22,
  OP_M3x3 = 23,
  OP_M3x2 = 24,
  OP_CALL = 25,
  OP_CALLNZ = 26,
  OP_LOOP = 27,
  OP_RET = 28,
  OP_ENDLOOP = 29,
  OP_LABEL = 30,
  OP_DCL = 31,
  OP_POW = 32,
  OP_CRS = 33,
  OP_SGN = 34,
  OP_ABS = 35,
  OP_NRM = 36,
  OP_SINCOS = 37,
  OP_REP = 38,
  OP_ENDREP = 39,
  OP_IF = 40,
  OP_IFC = 41,
  OP_ELSE = 42,
  OP_ENDIF = 43,
  OP_BREAK = 44,
  OP_BREAKC = 45,
  OP_MOVA = 46,
  OP_DEFB = 47,
  OP_DEFI = 48,
  OP_TEXCOORD = 64,
  OP_TEXKILL = 65,
  OP_TEX = 66,
  OP_TEXBEM = 67,
  OP_TEXBEML = 68,
  OP_TEXREG2AR = 69,
  OP_TEXREG2GB = 70,
  OP_TEXM3x2PAD = 71,
  OP_TEXM3x2TEX = 72,
  OP_TEXM3x3PAD = 73,
  OP_TEXM3x3TEX = 74,
  OP_TEXM3x3SPEC = 76,
  OP_TEXM3x3VSPEC = 77,
  OP_EXPP = 78,
  OP_LOGP = 79,
  OP_CND = 80,
  OP_DEF = 81,
  OP_TEXREG2RGB = 82,
  OP_TEXDP3TEX = 83,
  OP_TEXM3x2DEPTH = 84,
  OP_TEXDP3 = 85,
  OP_TEXM3x3 = 86,
  OP_TEXDEPTH = 87,
  OP_CMP = 88,
  OP_BEM = 89,
  OP_DP2ADD = 90,
  OP_DSX = 91,
  OP_DSY = 92,
  OP_TEXLDD = 93,
  OP_SETP = 94,
  OP_TEXLDL = 95,
  OP_BREAKP = 96,
  OP_PHASE = 0xFFFD,
  OP_COMMENT = 0xFFFE,
  OP_END = 0xFFFF,
};

// Instruction token fields.
constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kControlShift = 16;
constexpr uint32_t kControlMask = 0x00FF0000u;
constexpr uint32_t kLengthShift = 24;  // parameter count, shader model 2.0 and later
constexpr uint32_t kLengthMask = 0x0F000000u;
constexpr uint32_t kPredicated = 0x10000000u;
constexpr uint32_t kCoissue = 0x40000000u;  // pixel shader 1.x: pairs with the previous instruction
constexpr uint32_t kCommentLengthShift = 16;
constexpr uint32_t kCommentLengthMask = 0x7FFF0000u;
// texld controls.
constexpr uint32_t kTexldProject = 0x00010000u;
constexpr uint32_t kTexldBias = 0x00020000u;

// Parameter token fields (destination and source).
constexpr uint32_t kParamBit = 0x80000000u;
constexpr uint32_t kRegNumMask = 0x000007FFu;
constexpr uint32_t kRegTypeShift = 28;  // bits 0-2 of the register type
constexpr uint32_t kRegTypeMask = 0x70000000u;
constexpr uint32_t kRegTypeShift2 = 8;  // bits 3-4 of the register type, at bits 11-12
constexpr uint32_t kRegTypeMask2 = 0x00001800u;
constexpr uint32_t kRelative = 0x00002000u;
constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kResultModShift = 20;
constexpr uint32_t kResultModMask = 0x00F00000u;
constexpr uint32_t kShiftShift = 24;
constexpr uint32_t kShiftMask = 0x0F000000u;
constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleMask = 0x00FF0000u;
constexpr uint32_t kSwizzleIdentity = 0xE4u;  // x y z w
constexpr uint32_t kSrcModShift = 24;
constexpr uint32_t kSrcModMask = 0x0F000000u;

// Result modifiers (bits of the destination token's modifier field).
constexpr uint32_t kResultSaturate = 1;
constexpr uint32_t kResultPartialPrecision = 2;
constexpr uint32_t kResultCentroid = 4;

enum RegisterType : uint8_t {
  REG_TEMP = 0,
  REG_INPUT = 1,
  REG_CONST = 2,
  REG_ADDR = 3,     // vertex shaders: a0
  REG_TEXTURE = 3,  // pixel shaders: t#
  REG_RASTOUT = 4,
  REG_ATTROUT = 5,
  REG_TEXCRDOUT = 6,
  REG_OUTPUT = 6,
  REG_CONSTINT = 7,
  REG_COLOROUT = 8,
  REG_DEPTHOUT = 9,
  REG_SAMPLER = 10,
  REG_CONST2 = 11,
  REG_CONST3 = 12,
  REG_CONST4 = 13,
  REG_CONSTBOOL = 14,
  REG_LOOP = 15,
  REG_TEMPFLOAT16 = 16,
  REG_MISCTYPE = 17,
  REG_LABEL = 18,
  REG_PREDICATE = 19,
};

// Register numbers of the rasteriser outputs.
constexpr uint32_t kRastPosition = 0;
constexpr uint32_t kRastFog = 1;
constexpr uint32_t kRastPointSize = 2;

enum SourceModifier : uint8_t {
  SRCMOD_NONE = 0,
  SRCMOD_NEG = 1,
  SRCMOD_BIAS = 2,
  SRCMOD_BIASNEG = 3,
  SRCMOD_SIGN = 4,  // _bx2
  SRCMOD_SIGNNEG = 5,
  SRCMOD_COMP = 6,  // 1 - x
  SRCMOD_X2 = 7,
  SRCMOD_X2NEG = 8,
  SRCMOD_DZ = 9,
  SRCMOD_DW = 10,
  SRCMOD_ABS = 11,
  SRCMOD_ABSNEG = 12,
  SRCMOD_NOT = 13,
};

// dcl: the token after the instruction token. Vertex inputs (and 3.0 outputs)
// carry the usage and its index; samplers carry the texture type.
constexpr uint32_t kDclUsageMask = 0x0000001Fu;
constexpr uint32_t kDclUsageIndexShift = 16;
constexpr uint32_t kDclUsageIndexMask = 0x000F0000u;
constexpr uint32_t kDclTextureTypeShift = 27;
constexpr uint32_t kDclTextureTypeMask = 0x78000000u;

enum DeclUsage : uint8_t {
  USAGE_POSITION = 0,
  USAGE_BLENDWEIGHT = 1,
  USAGE_BLENDINDICES = 2,
  USAGE_NORMAL = 3,
  USAGE_PSIZE = 4,
  USAGE_TEXCOORD = 5,
  USAGE_TANGENT = 6,
  USAGE_BINORMAL = 7,
  USAGE_TESSFACTOR = 8,
  USAGE_POSITIONT = 9,
  USAGE_COLOR = 10,
  USAGE_FOG = 11,
  USAGE_DEPTH = 12,
  USAGE_SAMPLE = 13,
};

enum TextureType : uint8_t {
  TEXTURE_UNKNOWN = 0,
  TEXTURE_2D = 2,
  TEXTURE_CUBE = 3,
  TEXTURE_VOLUME = 4,
};

// Comparison codes of ifc, breakc and setp (instruction control field).
enum Comparison : uint8_t {
  CMP_GT = 1,
  CMP_EQ = 2,
  CMP_GE = 3,
  CMP_LT = 4,
  CMP_NE = 5,
  CMP_LE = 6,
};

inline uint32_t EncodeRegisterType(uint32_t type) {
  return ((type << kRegTypeShift) & kRegTypeMask) | (((type >> 3) << 11) & kRegTypeMask2);
}
inline uint32_t DecodeRegisterType(uint32_t token) {
  return ((token & kRegTypeMask) >> kRegTypeShift) | ((token & kRegTypeMask2) >> kRegTypeShift2);
}

}  // namespace shader
