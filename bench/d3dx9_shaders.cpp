// Shader and surface work of the D3DX stand-in: assembling and translating a
// generated vertex shader (what the device's fixed-function emulation does
// once per state combination), running it in the CPU interpreter, and surface
// conversions with dither and DXT compression (what the file reader thread
// does per texture level).
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "platform/d3d9/shader/GlslTranslator.h"
#include "platform/d3d9/shader/ShaderInterpreter.h"
#include "platform/d3d9/shader/ShaderProgram.h"
#include "platform/d3dx9/D3DX9.h"
#include "platform/d3dx9/SurfaceConversion.h"

namespace {

std::string LitShader() {
  std::string s =
      "vs.1.1\ndcl_position0 v0\ndcl_normal0 v3\ndcl_texcoord0 v7\n"
      "mul r4,c[9],v0.x\nmad r4,c[9+1],v0.y,r4\nmad r4,c[9+2],v0.z,r4\nmad r4,c[9+3],v0.w,r4\n"
      "mul r7,c[9],v3.x\nmad r7,c[9+1],v3.y,r7\nmad r7,c[9+2],v3.z,r7\n"
      "mul r0,c[1],r4.x\nmad r0,c[1+1],r4.y,r0\nmad r0,c[1+2],r4.z,r0\nmad oPos,c[1+3],r4.w,r0\n"
      "mov r9,c0.xxxw\n";
  for (int i = 0; i < 4; ++i) {
    // Each of the four blocks loads a different component of c34 into a0.x, so each light reads
    // its colour at c[a0.x], position at c[a0.x+1] and attenuation at c[a0.x+2].
    s += "mov a0.x,c34." + std::string(1, "xyzw"[i]) + "\n";
    // The mul by r1.x also scales r0.w, turning d² into d (d² = 4, rsq 0.5, r0.w becomes 2). So
    // the attenuation is c.x + c.z·d² + c.y·d, and its reciprocal scales the light colour. The max
    // against c0.x clamps negative N·L.
    s += "sub r0.xyz,c[a0.x+1],r4\ndp3 r0.w,r0.xyz,r0.xyz\nrsq r1.x,r0.w\nmad r2.x,r0.w,c[a0.x+2].z,c[a0.x+2].x\n"
         "mul r0,r0,r1.x\nmad r2.x,r0.w,c[a0.x+2].y,r2.x\nrcp r3.x,r2.x\ndp3 r1.x,r7,r0\nmax r2.x,r1.x,c0.x\n"
         "mul r3,c[a0.x],r3.x\nmad r9.xyz,r2.x,r3,r9\n";
  }
  s += "mov oD0,r9\nmov oT0.xy,v7\n";
  return s;
}

// Each iteration does the whole chain and releases the assembled buffer, so the time covers
// assembly, decoding and translation together.
void BM_AssembleAndTranslate(benchmark::State& state) {
  std::string text = LitShader();
  for (auto _ : state) {
    LPD3DXBUFFER code = nullptr;
    D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr);
    shader::ShaderProgram p;
    std::string error;
    // The buffer size is in bytes, and DecodeShader takes a count of 32-bit tokens.
    shader::DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4, &p, &error);
    shader::GlslShader glsl;
    shader::TranslateToGlsl(p, {}, &glsl, &error);
    benchmark::DoNotOptimize(glsl.source.data());
    code->Release();
  }
}
BENCHMARK(BM_AssembleAndTranslate);

// Assembly and decoding happen once before the loop, so only Run is timed.
void BM_InterpretVertex(benchmark::State& state) {
  std::string text = LitShader();
  LPD3DXBUFFER code = nullptr;
  D3DXAssembleShader(text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr);
  shader::ShaderProgram p;
  std::string error;
  shader::DecodeShader(static_cast<const uint32_t*>(code->GetBufferPointer()), code->GetBufferSize() / 4, &p, &error);
  code->Release();
  shader::CShaderInterpreter interp(p);
  // Every constant component starts at 0.5, which gives the lights nonzero colours and attenuation
  // terms.
  std::vector<float> c(256 * 4, 0.5f);
  // These are the light bases read through a0.x: light 0 uses c38, c39 and c40, and light 3 uses
  // c47, c48 and c49. All of them fall within the 256 constants set below.
  c[34 * 4] = 38;
  c[34 * 4 + 1] = 41;
  c[34 * 4 + 2] = 44;
  c[34 * 4 + 3] = 47;
  interp.SetConstantF(0, c.data(), 256);
  // Registers 0 and 3 match dcl_position0 v0 and dcl_normal0 v3.
  interp.SetInput(0, shader::MakeVec4(1, 2, 3, 1));
  interp.SetInput(3, shader::MakeVec4(0, 1, 0, 0));
  for (auto _ : state) {
    interp.Run(&error);
    benchmark::DoNotOptimize(interp.Color(0));
  }
}
BENCHMARK(BM_InterpretVertex);

// Converting a 256x256 A8R8G8B8 level to the given format, with dither.
void BM_ConvertLevel(benchmark::State& state) {
  const uint32_t w = 256, h = 256;
  std::vector<uint32_t> src(w * h);
  // The fixed seed gives every run the same random pixels.
  std::mt19937 gen(3);
  for (uint32_t& p : src) p = gen();
  surface::Image in;
  in.format = surface::FMT_A8R8G8B8;
  in.bits = reinterpret_cast<uint8_t*>(src.data());
  in.size = src.size() * 4;
  in.pitch = w * 4;
  in.width = w;
  in.height = h;
  surface::Image out;
  out.format = static_cast<uint32_t>(state.range(0));
  uint32_t unit = surface::BytesPerUnit(out.format);
  // For block formats, a pitch spans one row of 4x4 blocks: 256 / 4 = 64 blocks of `unit` bytes.
  // Other formats use 256 pixels of `unit` bytes.
  out.pitch = surface::IsBlockFormat(out.format) ? w / 4 * unit : w * unit;
  // Block formats have h / 4 = 64 rows of blocks, and other formats have 256 pixel rows.
  std::vector<uint8_t> dst(static_cast<size_t>(out.pitch) * (surface::IsBlockFormat(out.format) ? h / 4 : h));
  out.bits = dst.data();
  out.size = dst.size();
  out.width = w;
  out.height = h;
  surface::Rect all = {0, 0, int32_t(w), int32_t(h)};
  for (auto _ : state) {
    // The source and destination rectangles are the same, so there is no scaling; only the format
    // change with dither is timed.
    surface::Convert(in, all, nullptr, out, all, surface::kFilterNone | surface::kFilterDither, 0);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}
// Each argument is the destination format.
BENCHMARK(BM_ConvertLevel)->Arg(surface::FMT_A4R4G4B4)->Arg(surface::FMT_R5G6B5)->Arg(surface::FMT_DXT3);

}  // namespace
