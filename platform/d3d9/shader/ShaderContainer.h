// The program container that the stand-in's HLSL compiler returns in place of
// Direct3D shader tokens, and that CreateVertexShader / CreatePixelShader
// accept besides token streams: GLSL 4.50 source written to the conventions of
// ShaderInterface.h, with the vertex inputs and samplers it uses.
//
// Layout (little-endian 32-bit words): magic "QSHL", version 1, stage (0
// vertex, 1 pixel), total byte size, input count n, n x (location, usage,
// usage index), sampler mask, 16 sampler type bytes, GLSL byte length, the
// GLSL text, zero padding to a word. Its first word can never be a version
// token (0xFFFE.... / 0xFFFF....), which tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/shader/GlslTranslator.h"

namespace shader {

constexpr uint32_t kContainerMagic = 0x4C485351u;  // "QSHL"

// True when the bytes start with the container magic (at least 4 readable).
bool IsShaderContainer(const void* data, size_t size);

std::vector<uint8_t> WriteShaderContainer(const GlslShader& shader);

// Reads a container of at most maxBytes bytes; every count and length is
// checked against the size. The total size in the header bounds the read when
// the caller cannot tell the buffer's size (pass a large maxBytes then).
bool ReadShaderContainer(const void* data, size_t maxBytes, GlslShader* out, std::string* error);

}  // namespace shader
