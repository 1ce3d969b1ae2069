// Where the device's GL programs come from. For every draw the device asks
// the active program source for a key describing the pipeline that the
// current state needs; the program cache compiles the source's GLSL for a
// key the first time it sees it. Per draw the source also fills its
// constant blocks (std140 uniform blocks at the bindings it chooses) with the
// values its programs read.
//
// Two sources plug in here: the fixed-function source (FixedFunction.h),
// used when no shader is set, and the shader source (token streams
// translated to GLSL), used when a vertex or pixel shader is set. The
// device owns the vertex input: elements are bound to the attribute
// locations of VertexDeclaration.h, textures of stage/sampler i to texture
// unit i (`layout(binding = i) uniform sampler2D`).
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/DeviceState.h"

namespace d3d9 {

// What a source may look at to build its key and constants for a draw.
struct DrawInputs {
  const DeviceState& state;
  const std::vector<D3DVERTEXELEMENT9>& elements;  // the vertex layout in force
  const D3DCAPS9& caps;
  UINT targetWidth;  // size of render target 0
  UINT targetHeight;
  D3DFORMAT textureFormats[kStageCount];            // D3DFMT_UNKNOWN where no texture is set
  D3DPRIMITIVETYPE primitive = D3DPT_TRIANGLELIST;  // of the draw (point sprites apply to point lists only)
};

// Uniform bindings a source may fill: 0 to kConstantBindingCount - 1.
constexpr unsigned kConstantBindingCount = 9;

// One uniform block of a draw: `data` goes to uniform binding `binding`.
struct ConstantBlock {
  unsigned binding = 0;
  std::vector<float> data;
};

struct ProgramText {
  std::string vertex;    // GLSL 4.50 core
  std::string fragment;  // GLSL 4.50 core
};

class IProgramSource {
 public:
  virtual ~IProgramSource() = default;
  // A byte string that identifies the program this draw needs; equal keys
  // must mean identical GLSL. Written into `key`, whose storage the caller
  // keeps from draw to draw.
  virtual void Key(const DrawInputs& inputs, std::string& key) = 0;
  // The GLSL for a key this source produced; false when it cannot build one.
  virtual bool Generate(const std::string& key, ProgramText& text) = 0;
  // The constant blocks of a draw (bindings below kConstantBindingCount).
  virtual void WriteConstants(const std::string& key, const DrawInputs& inputs, std::vector<ConstantBlock>& blocks) = 0;
  // D3D_OK when the source can render the current state in one pass,
  // otherwise the error ValidateDevice reports.
  virtual HRESULT Validate(const DrawInputs& inputs) = 0;
  // Whether a key of this source's programs reads shader code `id`, and the
  // source's own copy of that code dropped (the code's last shader is gone).
  virtual bool UsesCode(const std::string& /*key*/, uint32_t /*id*/) const { return false; }
  virtual void ForgetCode(uint32_t /*id*/) {}
};

}  // namespace d3d9
