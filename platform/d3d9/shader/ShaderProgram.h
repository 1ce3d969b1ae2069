// A shader token stream decoded into instructions with their parameters, the
// form that the interpreter and the GLSL translator work from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/shader/ShaderTokens.h"

namespace shader {

struct SourceParam {
  uint8_t type = REG_TEMP;
  uint32_t index = 0;
  uint8_t swizzle[4] = {0, 1, 2, 3};  // component read for x, y, z, w
  uint8_t modifier = SRCMOD_NONE;
  // Relative addressing: index + the component of the address register (a0 or
  // aL). Shader model 1 names no register (a0.x is implied).
  bool relative = false;
  uint8_t relType = REG_ADDR;
  uint32_t relIndex = 0;
  uint8_t relComponent = 0;
};

struct DestParam {
  uint8_t type = REG_TEMP;
  uint32_t index = 0;
  uint8_t mask = 0xF;  // bit 0 = x ... bit 3 = w
  bool saturate = false;
  bool partialPrecision = false;
  bool centroid = false;
  int8_t shift = 0;  // result scale 2^shift (-3 .. 3)
  bool relative = false;
};

struct Instruction {
  uint16_t opcode = OP_NOP;
  uint8_t control = 0;  // comparison or texld flags
  bool coissue = false;
  bool predicated = false;
  bool hasDest = false;
  DestParam dst;
  int srcCount = 0;
  SourceParam src[4];
  SourceParam predicate;  // when predicated
  // dcl
  uint8_t usage = 0;
  uint8_t usageIndex = 0;
  uint8_t textureType = TEXTURE_UNKNOWN;
  // def, defi, defb: the literal words (floats as their bits).
  uint32_t literal[4] = {0, 0, 0, 0};
  size_t tokenOffset = 0;  // position of the instruction token in the stream
};

struct ShaderProgram {
  bool pixel = false;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t versionToken = 0;
  std::vector<Instruction> instructions;
  size_t tokenCount = 0;  // including the version and end tokens

  bool IsVersion(uint32_t maj, uint32_t min) const { return major == maj && minor == min; }
  bool AtLeast(uint32_t maj, uint32_t min) const { return major > maj || (major == maj && minor >= min); }
};

// Parameter counts of an opcode in a given shader version: destinations (0 or
// 1) and sources. Answers false for opcodes this decoder does not know.
bool GetParameterCounts(uint16_t opcode, bool pixel, uint32_t major, uint32_t minor, int* dests, int* sources);

// Mnemonic of an opcode ("mov", "texld", ...), or null.
const char* OpcodeName(uint16_t opcode, bool pixel, uint32_t major);

// Decodes a token stream of at most maxTokens words. Every read is bounds
// checked: a stream without an end token within maxTokens, an unknown version,
// opcode or register type, or an instruction whose length disagrees with its
// parameters fails with a message in *error.
bool DecodeShader(const uint32_t* tokens, size_t maxTokens, ShaderProgram* out, std::string* error);

// The checks a device makes when a shader is created (ShaderValidation.cpp):
// the registers of the version and their counts, what the stage may read and
// write, flow-control blocks, labels and calls, r0 written by a version 1
// pixel shader and the version's instruction slots. False with a message naming
// the token and the instruction.
bool ValidateShader(const ShaderProgram& program, std::string* error);

// Whether the program has subroutines (label, call, callnz, ret).
bool HasSubroutines(const ShaderProgram& program);
// The program with every call replaced by its label's body (callnz by the
// body inside an if on its condition), ending the main function at its
// first ret: what the interpreter and the translation run
// (ShaderSubroutines.cpp). False for a call of a missing label, calls
// nested deeper than 8 (recursion among them) or a callnz on the predicate.
bool InlineSubroutines(const ShaderProgram& program, ShaderProgram* out, std::string* error);

// Number of tokens up to and including the end token, or 0 when there is none
// within maxTokens (comments are skipped by their length).
size_t ShaderTokenCount(const uint32_t* tokens, size_t maxTokens);

}  // namespace shader
