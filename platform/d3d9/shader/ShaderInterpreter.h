// A CPU interpreter of decoded shader programs: the reference that the GPU
// translation is checked against, and the way to run a shader's arithmetic in
// tests. Vertex shaders 1.1 and 2.0 (flow control included), pixel shaders
// 1.1 to 1.4 (co-issue, result shifts, source modifiers) and 2.0. Texture reads
// go through a sampler callback.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/d3d9/shader/ShaderProgram.h"

namespace shader {

struct Vec4 {
  float v[4] = {0, 0, 0, 0};
  float& operator[](int i) { return v[i]; }
  float operator[](int i) const { return v[i]; }
};

inline Vec4 MakeVec4(float x, float y, float z, float w) {
  Vec4 r;
  r.v[0] = x;
  r.v[1] = y;
  r.v[2] = z;
  r.v[3] = w;
  return r;
}

// Flags passed to the sampler.
constexpr uint32_t kSampleProjected = 1;  // coordinates already divided by w
constexpr uint32_t kSampleBias = 2;       // coord[3] is a level-of-detail bias

class CShaderInterpreter {
 public:
  // stage: the sampler or texture stage; coord: the coordinates after any
  // projection; the answer is the filtered texel as (r, g, b, a).
  using Sampler = std::function<Vec4(uint32_t stage, const Vec4& coord, uint32_t flags)>;

  static constexpr uint32_t kMaxConstants = 256;
  static constexpr uint32_t kMaxInputs = 16;

  explicit CShaderInterpreter(const ShaderProgram& program);

  // Register files the application sets; def/defi/defb inside the shader
  // override them as Direct3D does.
  void SetConstantF(uint32_t start, const float* data, uint32_t count);
  void SetConstantI(uint32_t start, const int* data, uint32_t count);
  void SetConstantBool(uint32_t index, bool value);
  // Vertex shaders: input registers v0..v15. Pixel shaders: v0/v1 colours.
  void SetInput(uint32_t index, const Vec4& value);
  // Pixel shaders: interpolated texture coordinates t0..t7.
  void SetTexCoord(uint32_t index, const Vec4& value);
  void SetSampler(Sampler sampler) { sampler_ = std::move(sampler); }

  // Runs the program once over the current inputs. False (with a message) for
  // an instruction the interpreter does not run.
  bool Run(std::string* error);

  // Results of the last run.
  const Vec4& Position() const { return rast_[0]; }
  float Fog() const { return rast_[1][0]; }
  float PointSize() const { return rast_[2][0]; }
  // oD0, oD1 as written; the rasteriser receives them saturated.
  const Vec4& Color(uint32_t i) const { return attr_[i & 1]; }
  const Vec4& TexCoordOut(uint32_t i) const { return texOut_[i & 7]; }  // oT0..oT7
  // Pixel shaders: the colour written (r0 in 1.x, oC0.. in 2.0) and whether
  // texkill discarded the pixel.
  const Vec4& PixelColor(uint32_t i = 0) const;
  float Depth() const { return depth_[0]; }
  bool Killed() const { return killed_; }
  const Vec4& Temp(uint32_t i) const { return temp_[i % 32]; }

 private:
  Vec4 Read(const SourceParam& s) const;
  const Vec4* Register(uint32_t type, uint32_t index) const;
  Vec4* WritableRegister(uint32_t type, uint32_t index);
  bool Write(const Instruction& ins, const Vec4& value, std::string* error);
  bool Execute(const Instruction& ins, Vec4* result, bool* writes, std::string* error);
  int RelativeOffset(const SourceParam& s) const;

  const ShaderProgram& program_;
  // With subroutines: the program with its calls inlined (what runs), or why
  // they cannot be.
  ShaderProgram inlined_;
  bool useInlined_ = false;
  std::string inlineError_;
  Sampler sampler_;
  Vec4 constF_[kMaxConstants];
  int constI_[16][4] = {};
  bool constB_[16] = {};
  Vec4 input_[kMaxInputs];
  Vec4 texIn_[8];
  Vec4 temp_[32];
  Vec4 tex_[8];  // pixel shader t# registers
  Vec4 rast_[3];
  Vec4 attr_[2];
  Vec4 texOut_[8];
  Vec4 colorOut_[4];
  Vec4 depth_;
  int addr_[4] = {0, 0, 0, 0};
  int loopCounter_ = 0;
  bool killed_ = false;
};

}  // namespace shader
