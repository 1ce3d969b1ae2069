// The device's GL work: render targets as framebuffer objects, GL state
// from Direct3D's states, draws, clears and surface copies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/Device.h"
#include "platform/d3d9/FrameStats.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/GlStateCache.h"
#include "platform/d3d9/ProgramCache.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/StreamRing.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace d3d9 {
namespace {

// Reads a render or sampler state holding a float stored bit for bit in its DWORD, such as the
// depth bias or the mip LOD bias. The memcpy copies the four bytes without breaking aliasing
// rules; a plain cast would convert the integer value instead.
float AsFloat(DWORD d) {
  float f;
  std::memcpy(&f, &d, 4);
  return f;
}

// Any value not listed falls through to GL_ALWAYS, so D3DCMP_ALWAYS and unknown values both pass
// every fragment.
GLenum CompareFunc(DWORD f) {
  switch (f) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

// Unlisted factors become GL_ONE. This includes the two BOTH* factors, which ApplyRenderStates
// rewrites into ordinary source and destination pairs before calling this.
GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_ONE:
      return GL_ONE;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

// D3DBLENDOP_ADD and any unknown operation both map to GL_FUNC_ADD.
GLenum BlendOp(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

// Direct3D's saturating INCRSAT and DECRSAT match GL's clamping GL_INCR and GL_DECR. Direct3D's
// wrapping INCR and DECR match the _WRAP forms. D3DSTENCILOP_KEEP and unknown values keep the
// stencil value.
GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO:
      return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
      return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT:
      return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
      return GL_DECR;
    case D3DSTENCILOP_INVERT:
      return GL_INVERT;
    case D3DSTENCILOP_INCR:
      return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

// D3DTADDRESS_WRAP and unknown modes repeat. Border mode takes its colour from the sampler's
// GL_TEXTURE_BORDER_COLOR, which ApplySampler sets.
GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
      return GL_MIRROR_CLAMP_TO_EDGE;
    default:
      return GL_REPEAT;
  }
}

// Number of vertices a non-indexed draw reads, or of indices an indexed one reads. Four triangles
// read 12 as a list and 6 as a strip or fan; three lines read 6 as a list and 4 as a strip. An
// unknown type gives 0, but Draw and DrawIndexedPrimitiveUP reject such types before calling this.
UINT VertexCount(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitives;
    case D3DPT_LINELIST:
      return primitives * 2;
    case D3DPT_LINESTRIP:
      return primitives + 1;
    case D3DPT_TRIANGLELIST:
      return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitives + 2;
    default:
      return 0;
  }
}

// D3DPT_TRIANGLELIST and any unlisted type draw GL_TRIANGLES.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    default:
      return GL_TRIANGLES;
  }
}

// Sets one attribute's component count, type and normalisation in `vao`. `offset` counts bytes
// from the start of the vertex in its stream. A type not listed, such as an unused element, leaves
// the attribute's format as it was.
void AttributeFormat(GLuint vao, GLuint location, BYTE type, GLuint offset) {
  switch (type) {
    case D3DDECLTYPE_FLOAT1:
      glVertexArrayAttribFormat(vao, location, 1, GL_FLOAT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_FLOAT2:
      glVertexArrayAttribFormat(vao, location, 2, GL_FLOAT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_FLOAT3:
      glVertexArrayAttribFormat(vao, location, 3, GL_FLOAT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_FLOAT4:
      glVertexArrayAttribFormat(vao, location, 4, GL_FLOAT, GL_FALSE, offset);
      break;
    // A D3DCOLOR is the DWORD 0xAARRGGBB: bytes B, G, R, A.
    case D3DDECLTYPE_D3DCOLOR:
      // GL_BGRA as the size means four components with red and blue swapped, and GL requires it to
      // be normalised. The shader therefore receives (R, G, B, A) in 0..1.
      glVertexArrayAttribFormat(vao, location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_UBYTE4:
      glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_BYTE, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_UBYTE4N:
      glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_BYTE, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_SHORT2:
      glVertexArrayAttribFormat(vao, location, 2, GL_SHORT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_SHORT4:
      glVertexArrayAttribFormat(vao, location, 4, GL_SHORT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_SHORT2N:
      glVertexArrayAttribFormat(vao, location, 2, GL_SHORT, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_SHORT4N:
      glVertexArrayAttribFormat(vao, location, 4, GL_SHORT, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_USHORT2N:
      glVertexArrayAttribFormat(vao, location, 2, GL_UNSIGNED_SHORT, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_USHORT4N:
      glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_SHORT, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_UDEC3:
      glVertexArrayAttribFormat(vao, location, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_DEC3N:
      glVertexArrayAttribFormat(vao, location, 4, GL_INT_2_10_10_10_REV, GL_TRUE, offset);
      break;
    case D3DDECLTYPE_FLOAT16_2:
      glVertexArrayAttribFormat(vao, location, 2, GL_HALF_FLOAT, GL_FALSE, offset);
      break;
    case D3DDECLTYPE_FLOAT16_4:
      glVertexArrayAttribFormat(vao, location, 4, GL_HALF_FLOAT, GL_FALSE, offset);
      break;
    default:
      break;
  }
}

// Layouts are equal when their byte images are. The empty check keeps memcmp from being handed the
// data pointers of two empty vectors.
bool SameElements(const std::vector<D3DVERTEXELEMENT9>& a, const std::vector<D3DVERTEXELEMENT9>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0);
}

// The depth-stencil surface a draw into `target` uses: Direct3D draws
// without depth (and stencil) where the two differ in sample count, which
// GL cannot attach together.
Surface* DepthStencilFor(Surface* target, Surface* depthStencil) {
  // No depth buffer to use when there is no target or no depth-stencil surface; the draw then runs
  // without depth and stencil testing.
  if (!target || !depthStencil) return nullptr;
  return target->GetImage().MultiSample() == depthStencil->GetImage().MultiSample() ? depthStencil : nullptr;
}

// A rectangle must be non-empty and lie inside the surface, with right and bottom exclusive. {0,
// 0, 640, 480} passes on a 640x480 surface; {0, 0, 641, 480} or {5, 0, 5, 10} does not. By the
// time right and bottom are cast to UINT, the earlier tests have shown they are greater than a
// non-negative left or top.
bool ValidRect(const RECT& r, UINT width, UINT height) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
         UINT(r.bottom) <= height;
}

// The depth one unit of glPolygonOffset moves a polygon by in each depth
// format: GL leaves this step ("the minimum resolvable difference") to the
// implementation, and Direct3D's D3DRS_DEPTHBIAS is a depth offset of its
// own size, so the step is measured once per process by drawing a polygon
// with a known offset and reading its depth back.
struct DepthOffsetStep {
  // GL internal format the step was measured for; lookups match on this alone.
  GLenum internalFormat;
  // Depth change per unit of glPolygonOffset, in normalised 0..1 depth.
  float step;
};
// Guards the measurement so that it runs once per process, however many devices call
// InitGlObjects.
std::once_flag g_depthOffsetStepsOnce;
// Written only inside the call_once, then only read. A depth format missing from it uses the
// nominal step in DepthOffsetStepOf.
std::vector<DepthOffsetStep> g_depthOffsetSteps;

// For each depth format, draws one flat triangle into a 4x4 renderbuffer twice, once without and
// once with a large polygon offset, and divides the depth change by the offset. It needs a current
// GL context. It runs after glClipControl in InitGlObjects, which is what makes the triangle's
// depth 0.25.
void MeasureDepthOffsetSteps() {
  // gl_VertexID 0, 1 and 2 give (-1,-1), (3,-1) and (-1,3): one triangle covering the whole
  // viewport. Its constant clip z of 0.25 at w 1 becomes window depth 0.25 under zero-to-one clip
  // control. Because the surface is flat, the slope term of the offset adds nothing.
  static const char* kVertex =
      "#version 450 core\n"
      "void main() {\n"
      "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1)) * 4.0 - 1.0;\n"
      "  gl_Position = vec4(p, 0.25, 1.0);\n"
      "}\n";
  // Only depth is written: the framebuffer below has no colour buffer.
  static const char* kFragment = "#version 450 core\nvoid main() {}\n";
  GLuint program = ProgramCache::Build({kVertex, kFragment});
  // If the program cannot be built, no format is measured and every format keeps its nominal step.
  if (!program) return;
  GLuint vao = 0;
  glCreateVertexArrays(1, &vao);
  GLint viewport[4] = {};
  // The viewport is saved here so that the end of the function can restore it; the other states
  // are reset to GL defaults there instead.
  glGetIntegerv(GL_VIEWPORT, viewport);
  for (const FormatInfo& f : AllFormats()) {
    if (f.kind != FormatKind::Depth) continue;
    bool known = false;
    // An internal format that appears under more than one entry of AllFormats is measured once.
    for (const DepthOffsetStep& s : g_depthOffsetSteps) known |= s.internalFormat == f.internalFormat;
    if (known) continue;
    GLuint renderbuffer = 0, fbo = 0;
    glCreateRenderbuffers(1, &renderbuffer);
    // The triangle covers all 4x4 pixels, and only pixel (1,1) is read back.
    glNamedRenderbufferStorage(renderbuffer, f.internalFormat, 4, 4);
    glCreateFramebuffers(1, &fbo);
    // Formats with stencil bits go to the combined point, as Attach does.
    glNamedFramebufferRenderbuffer(fbo, f.stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                   GL_RENDERBUFFER, renderbuffer);
    // With no colour attachment, both draw and read buffers are GL_NONE so the framebuffer can be
    // complete.
    glNamedFramebufferDrawBuffer(fbo, GL_NONE);
    glNamedFramebufferReadBuffer(fbo, GL_NONE);
    // A format the driver cannot render to is skipped and keeps its nominal step.
    if (glCheckNamedFramebufferStatus(fbo, GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glViewport(0, 0, 4, 4);
      glDepthRangef(0.f, 1.f);
      glDisable(GL_SCISSOR_TEST);
      glDepthMask(GL_TRUE);
      // Each draw starts from depth 0. If nothing is drawn, both readings are 0, the step comes
      // out as 0, and the check after the readings rejects it.
      glClearDepthf(0.f);
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(GL_ALWAYS);
      glUseProgram(program);
      glBindVertexArray(vao);
      // The depth without an offset, then with one of about an eighth of
      // the range at the format's nominal precision.
      auto draw = [&](float units) {
        // Factor 0 and units only: on a flat triangle only the constant term moves the depth.
        glPolygonOffset(0.f, units);
        glClear(GL_DEPTH_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        float depth = 0.f;
        // Reading as GL_FLOAT returns normalised depth in 0..1, for integer and float depth
        // formats alike.
        glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
      };
      glDisable(GL_POLYGON_OFFSET_FILL);
      // The reference depth, 0.25 when the draw works.
      const float base = draw(0.f);
      glEnable(GL_POLYGON_OFFSET_FILL);
      // An eighth of the range at nominal precision. For a 24-bit format: 0.125 * 2^24 = 2097152
      // units. For a 16-bit format: 0.125 * 2^16 = 8192 units. With a nominal step, either moves
      // the depth by 0.125, from 0.25 to about 0.375.
      const float units = std::ldexp(0.125f, int(std::min<UINT>(f.depthBits, 24)));
      const float depth = draw(units);
      // If a 24-bit format reads 0.375 after the offset, the step is (0.375 - 0.25) / 2097152 =
      // 2^-24.
      const float step = (depth - base) / units;
      // A step the reading cannot give (nothing drawn, the offset clamped
      // at the far plane) leaves the format at its nominal precision.
      if (step > 0.f && depth < 1.f) g_depthOffsetSteps.push_back({f.internalFormat, step});
    }
    // Deleted whether or not the framebuffer was complete.
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &renderbuffer);
  }
  // Back to GL's defaults (the draw path sets its own state again).
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // The program, vertex array and framebuffer are unbound before they are deleted, and the offset,
  // depth test, depth function and clear depth go back to GL's initial values.
  glUseProgram(0);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteProgram(program);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0.f, 0.f);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glClearDepthf(1.f);
  // Restores the viewport saved before the loop; the 4x4 viewport of the measurement must not leak
  // into the device.
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

// The measured step of `format`, else 2^-bits.
float DepthOffsetStepOf(const FormatInfo& format) {
  // A linear search of a list with at most one entry per depth format.
  for (const DepthOffsetStep& s : g_depthOffsetSteps)
    if (s.internalFormat == format.internalFormat) return s.step;
  // The nominal step. An unmeasured 16-bit format gives 2^-16, and any format of 24 bits or more
  // gives 2^-24, the same cap the measurement uses.
  return std::ldexp(1.f, -int(std::min<UINT>(format.depthBits, 24)));
}

}  // namespace

// Sets up the device's own GL objects and fixed GL state in the current context, and forgets every
// cached view of GL state. m_boundValid false makes BindRenderTargets attach afresh. A new
// GlStateCache sends every state again. Raising the binding generation makes each vertex array
// rebind its streams. The sampler and constant records force samplers and constant blocks to be
// set again on the next draw.
void Device::InitGlObjects() {
  // Top-left window origin, so Direct3D's y-down viewport, scissor and rectangle coordinates go to
  // GL unchanged. Zero-to-one depth matches Direct3D's clip-space z. This must come before the
  // depth-offset measurement, which relies on it.
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  std::call_once(g_depthOffsetStepsOnce, MeasureDepthOffsetSteps);
  glCreateFramebuffers(1, &m_drawFbo);
  m_boundValid = false;
  m_glCache = std::make_unique<GlStateCache>();
  m_vertexArray = nullptr;
  ++m_bindingGeneration;
  for (bool& known : m_samplerKnown) known = false;
  for (auto& uploaded : m_uploadedConstants) uploaded.clear();
  glCreateFramebuffers(1, &m_readFbo);
  glCreateFramebuffers(1, &m_blitFbo);
  // 256 stays if the query writes nothing; the ring uses at least 16.
  GLint alignment = 256;
  glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
  // A few frames of constants of a busy scene fit at the start; the ring
  // grows when frames in flight need more.
  m_ring = std::make_unique<StreamRing>(size_t(4) << 20, size_t(256) << 20, size_t(std::max(alignment, 16)));
  // The ring's lap at creation, so RingAllocate can tell when it wraps or is replaced.
  m_ringLap = m_ring->Lap();
  // One buffer name per constant binding. Draw gives each buffer its storage with
  // glNamedBufferData.
  glCreateBuffers(kConstantBindingCount, m_constantBuffers);
  // One sampler object per texture unit, set up by ApplySampler for the unit of the same number.
  glCreateSamplers(16, m_samplers);
  // Lets the vertex program set the point size; without this GL uses glPointSize instead.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Direct3D's culling talks about clockwise triangles on screen.
  glFrontFace(GL_CW);
  // Flat shading takes the colours of a triangle's first vertex.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  // Point-sprite coordinates: v grows downwards on screen, as Direct3D's
  // (window y grows downwards here, see glClipControl).
  glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
}

// Deletes the objects InitGlObjects and the draw path created, in the context they were made in.
// Vertex arrays are deleted here and not in InitGlObjects because VertexArrayFor creates them as
// layouts appear.
void Device::ReleaseGlObjects() {
  for (auto& array : m_vertexArrays) glDeleteVertexArrays(1, &array->vao);
  m_vertexArrays.clear();
  m_vertexArray = nullptr;
  glDeleteFramebuffers(1, &m_drawFbo);
  glDeleteFramebuffers(1, &m_readFbo);
  glDeleteFramebuffers(1, &m_blitFbo);
  m_ring.reset();
  glDeleteBuffers(kConstantBindingCount, m_constantBuffers);
  glDeleteSamplers(16, m_samplers);
  // The copy program and its objects exist only after a StretchRect into a multisampled surface
  // has needed them.
  if (m_copyProgram) {
    glDeleteProgram(m_copyProgram);
    glDeleteVertexArrays(1, &m_copyVertexArray);
    glDeleteSamplers(1, &m_copySampler);
    // Zeroed so that DrawIntoMultisampled builds them again after the next InitGlObjects.
    m_copyProgram = m_copyVertexArray = m_copySampler = 0;
  }
}

// Returns a vertex array whose attribute formats and stream bindings match `elements`. The most
// recent array is tried first, then the others in turn; a new layout gets a fresh array or reuses
// the least recently used one. m_vertexArrayUses is a counter that serves as the clock for
// lastUse.
Device::VertexArray& Device::VertexArrayFor(const std::vector<D3DVERTEXELEMENT9>& elements) {
  ++m_vertexArrayUses;
  // Successive draws mostly share a layout, so this check skips the search.
  if (m_vertexArray && SameElements(elements, m_vertexArray->elements)) {
    m_vertexArray->lastUse = m_vertexArrayUses;
    return *m_vertexArray;
  }
  VertexArray* found = nullptr;
  for (auto& array : m_vertexArrays) {
    if (SameElements(elements, array->elements)) {
      found = array.get();
      break;
    }
  }
  if (!found) {
    // A new layout: a vertex array of its own, or, when there are many,
    // the one unused longest laid out again.
    if (m_vertexArrays.size() < kMaxVertexArrays) {
      m_vertexArrays.push_back(std::make_unique<VertexArray>());
      found = m_vertexArrays.back().get();
      glCreateVertexArrays(1, &found->vao);
    } else {
      // The array with the smallest lastUse was used longest ago.
      found = std::min_element(m_vertexArrays.begin(), m_vertexArrays.end(), [](const auto& a, const auto& b) {
                return a->lastUse < b->lastUse;
              })->get();
      // Every attribute the old layout may have enabled is turned off. The new layout then enables
      // only its own, so no stale attribute is read.
      for (GLuint location = 0; location < 16; ++location) glDisableVertexArrayAttrib(found->vao, location);
    }
    for (const D3DVERTEXELEMENT9& e : elements) {
      // Elements that no attribute location serves are left out of the vertex array.
      int location = AttributeLocation(e.Usage, e.UsageIndex);
      if (location < 0) continue;
      glEnableVertexArrayAttrib(found->vao, GLuint(location));
      AttributeFormat(found->vao, GLuint(location), e.Type, e.Offset);
      // Binding index and Direct3D stream number are the same, so Draw's bindStream sets a
      // stream's buffer on the binding of that number.
      glVertexArrayAttribBinding(found->vao, GLuint(location), e.Stream);
    }
    found->elements = elements;
    // Marks the array's recorded stream and index bindings as stale, so Draw sets them again
    // before the array is used.
    found->bindingsGeneration = 0;
  }
  found->lastUse = m_vertexArrayUses;
  m_vertexArray = found;
  return *found;
}

// Reserves `bytes` in the streaming ring and returns the offset and a CPU pointer to write
// through. It returns false when there is no ring or the ring cannot provide the space; Draw then
// reports D3DERR_OUTOFVIDEOMEMORY.
bool Device::RingAllocate(size_t bytes, size_t& offset, uint8_t*& data) {
  StreamRing::Span span;
  if (!m_ring || !m_ring->Allocate(bytes, span)) return false;
  if (m_ring->Lap() != m_ringLap) {
    // Earlier spans may be overwritten, and a buffer the ring left may have
    // given its name to another: nothing kept refers to them any more.
    m_ringLap = m_ring->Lap();
    // A new generation makes every vertex array drop its recorded buffer bindings. Invalidating
    // the cache makes it resend its bindings too.
    ++m_bindingGeneration;
    m_glCache->Invalidate();
  }
  offset = span.offset;
  data = span.data;
  return true;
}

// Leaves `fbo` holding at most `image`. The colour point and the combined depth-stencil point are
// detached in both texture and renderbuffer form. Detaching the combined point also clears a lone
// GL_DEPTH_ATTACHMENT.
void Device::Attach(unsigned fbo, Image* image, UINT level) {
  glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, 0, 0);
  glNamedFramebufferTexture(fbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
  glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glNamedFramebufferRenderbuffer(fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  // With no image the framebuffer is left empty, so a caller can attach a raw texture name itself.
  if (!image) return;
  GLenum point = GL_COLOR_ATTACHMENT0;
  // Depth formats with stencil bits use the combined point, those without use the depth point, and
  // every other format uses colour 0.
  if (image->Format().kind == FormatKind::Depth)
    point = image->Format().stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  // `level` applies only to textures; a renderbuffer has one level.
  if (image->IsRenderbuffer())
    glNamedFramebufferRenderbuffer(fbo, point, GL_RENDERBUFFER, image->GlRenderbuffer());
  else
    glNamedFramebufferTexture(fbo, point, image->GlTexture(), GLint(level));
}

// Copies a source rectangle into a level of a raw GL texture. The coordinates are as in
// glBlitFramebuffer: exclusive ends, scaled when the rectangles differ in size. The scissor test
// and the colour mask both apply to blits, so they are turned off and opened first.
void Device::BlitImage(Image& source, UINT level, unsigned destTexture, UINT destLevel, int sx0, int sy0, int sx1,
                       int sy1, int dx0, int dy0, int dx1, int dy1, bool linear) {
  Attach(m_readFbo, &source, level);
  Attach(m_blitFbo, nullptr, 0);
  // The destination is a texture name rather than an Image, so it is attached by hand after Attach
  // has emptied the framebuffer.
  glNamedFramebufferTexture(m_blitFbo, GL_COLOR_ATTACHMENT0, destTexture, GLint(destLevel));
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitNamedFramebuffer(m_readFbo, m_blitFbo, sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, GL_COLOR_BUFFER_BIT,
                         linear ? GL_LINEAR : GL_NEAREST);
}

// Attaches the current render target and its usable depth buffer to the draw framebuffer, binds
// it, and returns whether it is complete. It returns false with no render target. The m_bound*
// fields record what is attached, so unchanged images are neither attached again nor checked
// again.
bool Device::BindRenderTargets() {
  Surface* rt = m_renderTarget.get();
  if (!rt) return false;
  // The draw framebuffer keeps its images between draws: changing an
  // attachment makes the driver finish the work queued for the old one, so
  // images are attached (and completeness checked) only when they change.
  Image& color = rt->GetImage();
  bool colorIsRenderbuffer = color.IsRenderbuffer();
  // Texture and renderbuffer names come from separate name spaces and can share a number, so the
  // kind is compared together with the name.
  unsigned colorName = colorIsRenderbuffer ? color.GlRenderbuffer() : color.GlTexture();
  unsigned depthName = 0;
  bool depthIsRenderbuffer = false;
  GLenum depthPoint = 0;  // none without a depth buffer
  if (Surface* ds = DepthStencilFor(rt, m_depthStencil.get())) {
    Image& image = ds->GetImage();
    depthIsRenderbuffer = image.IsRenderbuffer();
    depthName = depthIsRenderbuffer ? image.GlRenderbuffer() : image.GlTexture();
    depthPoint = image.Format().stencilBits ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  }
  // A changed colour image, a changed level, or stale records after InitGlObjects.
  if (!m_boundValid || colorName != m_boundColor || colorIsRenderbuffer != m_boundColorIsRenderbuffer ||
      rt->Level() != m_boundColorLevel) {
    Attach(m_drawFbo, &color, rt->Level());
    m_boundColor = colorName;
    m_boundColorIsRenderbuffer = colorIsRenderbuffer;
    m_boundColorLevel = rt->Level();
    // Attach cleared the depth attachment as well.
    m_boundDepth = 0;
    m_boundDepthIsRenderbuffer = false;
    m_boundDepthPoint = 0;
    m_boundValid = true;
    m_boundComplete = false;
    m_boundChecked = false;
  }
  // A changed depth buffer, including one appearing, one disappearing, or a move between the depth
  // and combined points.
  if (depthName != m_boundDepth || depthIsRenderbuffer != m_boundDepthIsRenderbuffer ||
      depthPoint != m_boundDepthPoint) {
    // Detaching the combined point removes the old image whichever of the two depth points it was
    // attached to.
    if (m_boundDepth) {
      glNamedFramebufferTexture(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
      glNamedFramebufferRenderbuffer(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    if (depthName) {
      if (depthIsRenderbuffer)
        glNamedFramebufferRenderbuffer(m_drawFbo, depthPoint, GL_RENDERBUFFER, depthName);
      else
        glNamedFramebufferTexture(m_drawFbo, depthPoint, depthName, 0);
    }
    m_boundDepth = depthName;
    m_boundDepthIsRenderbuffer = depthIsRenderbuffer;
    m_boundDepthPoint = depthPoint;
    m_boundChecked = false;
  }
  // Through the cache, so that an already bound draw framebuffer costs no GL call.
  m_glCache->BindDrawFramebuffer(m_drawFbo);
  if (!m_boundChecked) {
    // Checked only after an attachment changed; the result is reused by every later draw until the
    // next change.
    m_boundComplete = glCheckNamedFramebufferStatus(m_drawFbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    m_boundChecked = true;
  }
  return m_boundComplete;
}

// Turns Direct3D's viewport and render states into GL state through the state cache, which drops
// calls that would change nothing. Draw calls it after BindRenderTargets, and the depth buffer it
// considers is the same one BindRenderTargets attached. `pretransformed` is true when the layout
// has a POSITIONT element.
void Device::ApplyRenderStates(bool pretransformed) {
  GlStateCache& gl = *m_glCache;
  const DWORD* rs = m_state.renderStates;
  const D3DVIEWPORT9& vp = m_state.viewport;
  // With the top-left origin set in InitGlObjects, Direct3D's viewport X and Y are GL's as they
  // are.
  gl.Viewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
  // Pre-transformed z is already a depth. Direct3D takes any MinZ and
  // MaxZ within 0..1 and widens the range to at least MinZ + 0.001 (a MaxZ
  // at or below MinZ included).
  if (pretransformed)
    gl.DepthRange(0.f, 1.f);
  else
    gl.DepthRange(vp.MinZ, std::max(vp.MaxZ, vp.MinZ + 0.001f));
  // Nor are pre-transformed vertices clipped by their z: Direct3D draws them
  // whatever it is, with their depth clamped to 0..1 where it is tested.
  gl.Enable(GlStateCache::kDepthClamp, pretransformed);
  // The scissor rectangle is in render-target pixels with exclusive right and bottom, and GL takes
  // a corner and a size.
  if (rs[D3DRS_SCISSORTESTENABLE]) {
    const RECT& r = m_state.scissor;
    gl.Enable(GlStateCache::kScissor, true);
    // The extent in 64 bits: a far negative corner must not wrap it.
    auto extent = [](LONG from, LONG to) { return GLsizei(std::clamp<int64_t>(int64_t(to) - from, 0, INT32_MAX)); };
    // A rectangle from -10 to 100 gives width 110. A right edge left of the left edge gives width
    // 0, which makes the scissor reject everything.
    gl.Scissor(r.left, r.top, extent(r.left, r.right), extent(r.top, r.bottom));
  } else {
    gl.Enable(GlStateCache::kScissor, false);
  }
  // Null when there is no depth buffer or its sample count differs from the target's. Depth
  // testing, depth writes and stencil are then all off.
  Surface* ds = DepthStencilFor(m_renderTarget.get(), m_depthStencil.get());
  if (ds && rs[D3DRS_ZENABLE]) {
    gl.Enable(GlStateCache::kDepthTest, true);
    gl.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
  } else {
    gl.Enable(GlStateCache::kDepthTest, false);
  }
  // Depth writes need both a usable depth buffer and Z writes enabled.
  gl.DepthMask(ds && rs[D3DRS_ZWRITEENABLE]);
  // Stencil testing also needs a depth format with stencil bits; otherwise it stays off.
  if (ds && rs[D3DRS_STENCILENABLE] && ds->GetImage().Format().stencilBits) {
    gl.Enable(GlStateCache::kStencilTest, true);
    // The reference is cut to the 8 bits of a stencil buffer.
    GLint ref = GLint(rs[D3DRS_STENCILREF] & 0xFF);
    gl.StencilFunc(GL_FRONT, CompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
    gl.StencilOp(GL_FRONT, StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                 StencilOp(rs[D3DRS_STENCILPASS]));
    bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    // In one-sided mode, back faces use the same function and operations as front faces. In
    // two-sided mode they use the CCW states.
    gl.StencilFunc(GL_BACK, CompareFunc(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                   rs[D3DRS_STENCILMASK]);
    gl.StencilOp(GL_BACK, StencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                 StencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                 StencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
    // Applies to both faces.
    gl.StencilMask(rs[D3DRS_STENCILWRITEMASK]);
  } else {
    gl.Enable(GlStateCache::kStencilTest, false);
  }
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    gl.Enable(GlStateCache::kBlend, true);
    DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
    // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors and override DESTBLEND. For example,
    // BOTHINVSRCALPHA gives source (1 - As) and destination As.
    if (src == D3DBLEND_BOTHSRCALPHA) {
      src = D3DBLEND_SRCALPHA;
      dst = D3DBLEND_INVSRCALPHA;
    } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
      src = D3DBLEND_INVSRCALPHA;
      dst = D3DBLEND_SRCALPHA;
    }
    // A target without alpha reads its alpha as 1.
    if (!m_renderTarget->GetImage().Format().hasAlpha) {
      auto opaque = [](DWORD& b) {
        if (b == D3DBLEND_DESTALPHA)
          b = D3DBLEND_ONE;
        else if (b == D3DBLEND_INVDESTALPHA || b == D3DBLEND_SRCALPHASAT)
          b = D3DBLEND_ZERO;  // min(As, 1 - 1) for the saturated source alpha
      };
      opaque(src);
      opaque(dst);
    }
    // Without separate alpha blending, alpha uses the colour factors, including those rewritten
    // above, and the colour operation.
    DWORD srcAlpha = src, dstAlpha = dst, opAlpha = rs[D3DRS_BLENDOP];
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      srcAlpha = rs[D3DRS_SRCBLENDALPHA];
      dstAlpha = rs[D3DRS_DESTBLENDALPHA];
      opAlpha = rs[D3DRS_BLENDOPALPHA];
    }
    gl.BlendFunc(BlendFactor(src), BlendFactor(dst), BlendFactor(srcAlpha), BlendFactor(dstAlpha));
    gl.BlendEquation(BlendOp(rs[D3DRS_BLENDOP]), BlendOp(opAlpha));
    // The blend factor is an A8R8G8B8 value. For example, 0x80FF0000 becomes (1, 0, 0, 128/255 =
    // 0.502).
    D3DCOLOR f = rs[D3DRS_BLENDFACTOR];
    gl.BlendColor(float((f >> 16) & 0xFF) / 255.f, float((f >> 8) & 0xFF) / 255.f, float(f & 0xFF) / 255.f,
                  float(f >> 24) / 255.f);
  } else {
    gl.Enable(GlStateCache::kBlend, false);
  }
  DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  // Bits 0 to 3 enable red, green, blue and alpha writes.
  gl.ColorMask(mask & 1, mask & 2, mask & 4, mask & 8);
  // With glFrontFace(GL_CW) set in InitGlObjects, clockwise triangles are GL's front faces.
  // D3DCULL_CW culls those, and D3DCULL_CCW culls the counter-clockwise back faces.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
      gl.Enable(GlStateCache::kCullFace, true);
      gl.CullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      gl.Enable(GlStateCache::kCullFace, true);
      gl.CullFace(GL_BACK);
      break;
    default:
      gl.Enable(GlStateCache::kCullFace, false);
      break;
  }
  // Point and wireframe fill draw a triangle's vertices or edges; any other value fills.
  gl.PolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                 : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                           : GL_FILL);
  // Both biases are floats stored bit for bit in their DWORDs.
  float bias = AsFloat(rs[D3DRS_DEPTHBIAS]), slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  bool offset = bias != 0.f || slope != 0.f;
  if (offset) {
    // The bias in steps of the depth buffer's format, so that it moves
    // depth by exactly its value.
    const float step = ds ? DepthOffsetStepOf(ds->GetImage().Format()) : std::ldexp(1.f, -24);
    // The slope bias is GL's factor. The constant bias becomes a count of steps: a bias of 0.001
    // on a 24-bit buffer with a step of 2^-24 gives about 16777 units.
    gl.PolygonOffset(slope, bias / step);
  }
  // Offset applies in all three polygon modes, so wireframe and point fill are biased as solid
  // fill is.
  gl.Enable(GlStateCache::kOffsetFill, offset);
  gl.Enable(GlStateCache::kOffsetLine, offset);
  gl.Enable(GlStateCache::kOffsetPoint, offset);
  // User clip planes of fixed-function vertex processing (world space; the
  // generated vertex program writes gl_ClipDistance for each enabled plane).
  DWORD clipPlanes = 0;
  // Only fixed-function vertex processing of untransformed vertices clips against user planes. For
  // example, with MaxUserClipPlanes at 6 and kClipPlaneCount at least 6, only bits 0 to 5 of
  // D3DRS_CLIPPLANEENABLE are kept.
  if (!m_state.vertexShader && !pretransformed)
    clipPlanes = rs[D3DRS_CLIPPLANEENABLE] & ((1u << std::min<UINT>(m_caps.MaxUserClipPlanes, kClipPlaneCount)) - 1);
  // Every plane is set, so a plane turned off since the last draw is disabled.
  for (unsigned i = 0; i < kClipPlaneCount; ++i)
    gl.Enable(GlStateCache::Cap(GlStateCache::kClip0 + i), (clipPlanes >> i) & 1);
  // Multisample rasterisation follows D3DRS_MULTISAMPLEANTIALIAS; it affects only multisampled
  // targets.
  gl.Enable(GlStateCache::kMultisample, rs[D3DRS_MULTISAMPLEANTIALIAS] != 0);
}

// Sets the slot's GL sampler object from its Direct3D sampler states. A copy of the states last
// applied is kept, so a slot whose states have not changed costs one memcmp. InitGlObjects clears
// m_samplerKnown, forcing the first call after it to set everything.
void Device::ApplySampler(UINT slot) {
  const DWORD* s = m_state.samplerStates[slot];
  // The device's sampler objects are its own: their parameters change only here.
  if (m_samplerKnown[slot] && std::memcmp(m_appliedSamplers[slot], s, sizeof m_appliedSamplers[slot]) == 0) return;
  std::memcpy(m_appliedSamplers[slot], s, sizeof m_appliedSamplers[slot]);
  m_samplerKnown[slot] = true;
  GLuint sampler = m_samplers[slot];
  DWORD minFilter = s[D3DSAMP_MINFILTER], mipFilter = s[D3DSAMP_MIPFILTER];
  // Anisotropic filtering is applied as plain linear filtering, since no anisotropy is set on the
  // sampler.
  bool linearMin = minFilter == D3DTEXF_LINEAR || minFilter == D3DTEXF_ANISOTROPIC;
  GLenum min;
  // The mip filter picks the GL mip mode: none ignores mip levels, point takes the nearest level,
  // and linear or any other value blends two levels. For example, MINFILTER LINEAR with MIPFILTER
  // POINT gives GL_LINEAR_MIPMAP_NEAREST.
  if (mipFilter == D3DTEXF_NONE)
    min = linearMin ? GL_LINEAR : GL_NEAREST;
  else if (mipFilter == D3DTEXF_POINT)
    min = linearMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  else
    min = linearMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  DWORD magFilter = s[D3DSAMP_MAGFILTER];
  glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GLint(min));
  glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                      magFilter == D3DTEXF_LINEAR || magFilter == D3DTEXF_ANISOTROPIC ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[D3DSAMP_ADDRESSU])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[D3DSAMP_ADDRESSV])));
  glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[D3DSAMP_ADDRESSW])));
  D3DCOLOR b = s[D3DSAMP_BORDERCOLOR];
  // The border colour is A8R8G8B8, reordered to GL's RGBA floats in 0..1.
  float border[4] = {float((b >> 16) & 0xFF) / 255.f, float((b >> 8) & 0xFF) / 255.f, float(b & 0xFF) / 255.f,
                     float(b >> 24) / 255.f};
  glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  // The LOD bias is a float stored bit for bit in its DWORD.
  glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(s[D3DSAMP_MIPMAPLODBIAS]));
  // D3DSAMP_MAXMIPLEVEL names the most detailed level used, which is GL's minimum LOD. For
  // example, 2 skips levels 0 and 1.
  glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
}

// A set vertex declaration takes precedence over the FVF code. The result is false when neither is
// set, or when ElementsFromFvf reports that the FVF cannot be expressed as elements.
bool Device::CurrentElements(std::vector<D3DVERTEXELEMENT9>& elements) {
  if (m_state.declaration) {
    elements = m_state.declaration->Elements();
    return true;
  }
  if (m_state.fvf) return ElementsFromFvf(m_state.fvf, elements);
  return false;
}

// Gathers what a program source needs to pick and build its program. With no render target the
// size stays 0 by 0, and an empty texture slot reports D3DFMT_UNKNOWN.
DrawInputs Device::MakeDrawInputs(const std::vector<D3DVERTEXELEMENT9>& elements) {
  DrawInputs inputs{m_state, elements, m_caps, 0, 0, {}};
  if (m_renderTarget) {
    inputs.targetWidth = m_renderTarget->Desc().Width;
    inputs.targetHeight = m_renderTarget->Desc().Height;
  }
  for (UINT i = 0; i < kStageCount; ++i)
    inputs.textureFormats[i] = m_state.textures[i] ? m_state.textures[i]->Format() : D3DFMT_UNKNOWN;
  return inputs;
}

// Draws are accepted only inside a scene (m_inScene) and with the device's GL context made
// current.
HRESULT Device::CheckDraw() {
  if (!m_inScene) return D3DERR_INVALIDCALL;
  if (!MakeGlCurrent()) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// The path shared by all four draw calls; the callers hold the device lock. It validates the draw
// and the vertex range it reads, binds the targets, picks the program and uploads its constants,
// copies user-pointer data into the ring, binds streams, textures and samplers, and applies render
// states before the draw call. `upVertexCount` vertices of `upStride` bytes are read from
// `upVertices`.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex, bool indexed, INT baseVertex,
                     UINT startIndex, const void* upVertices, UINT upStride, const void* upIndices,
                     D3DFORMAT upIndexFormat, UINT upVertexCount) {
  TimedCall timed;
  HRESULT hr = CheckDraw();
  if (FAILED(hr)) return hr;
  // The range check relies on Direct3D numbering the primitive types from POINTLIST to TRIANGLEFAN
  // without gaps.
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  // A draw of no primitives succeeds before anything else is checked or bound.
  if (primitiveCount == 0) return D3D_OK;
  if (primitiveCount > m_caps.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
  // Vertices for a plain draw, indices for an indexed one.
  UINT count = VertexCount(type, primitiveCount);
  std::vector<D3DVERTEXELEMENT9>& elements = m_drawElements;  // keeps its storage from draw to draw
  if (!CurrentElements(elements)) return D3DERR_INVALIDCALL;
  // While the device is lost, draws succeed without effect, as Direct3D's do.
  if (m_cooperative != D3D_OK) return D3D_OK;
  // So do the draws of a pass left out by the debug switch.
  if (ProcessFrameStats().SkippingDraws()) return D3D_OK;

  // Index data: the CPU copy is checked so that no index reaches past the vertices.
  const uint8_t* indexData = nullptr;
  UINT indexSize = 0;
  if (indexed) {
    if (upIndices) {
      indexData = static_cast<const uint8_t*>(upIndices);
      indexSize = upIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    } else {
      IndexBuffer* ib = m_state.indices.get();
      if (!ib) return D3DERR_INVALIDCALL;
      indexSize = ib->Format() == D3DFMT_INDEX32 ? 4 : 2;
      // In 64 bits, so a large start index cannot wrap. For example, 300 16-bit indices from index
      // 100 need 800 bytes of the buffer.
      if (uint64_t(startIndex + uint64_t(count)) * indexSize > ib->Storage().Length()) return D3DERR_INVALIDCALL;
      indexData = ib->Storage().Data();
    }
  }
  int64_t lowest = 0, highest = 0;  // vertex range read, relative to the stream start
  if (indexed) {
    // Every index of the draw is read on the CPU to find the lowest and highest vertex used.
    uint32_t minIndex = 0xFFFFFFFF, maxIndex = 0;
    for (UINT i = 0; i < count; ++i) {
      uint32_t v;
      if (indexSize == 2) {
        uint16_t s;
        std::memcpy(&s, indexData + (size_t(startIndex) + i) * 2, 2);
        v = s;
      } else {
        std::memcpy(&v, indexData + (size_t(startIndex) + i) * 4, 4);
      }
      minIndex = std::min(minIndex, v);
      maxIndex = std::max(maxIndex, v);
    }
    // The base vertex moves the whole range. Indices 0 to 5 with a base of -2 would read vertex
    // -2, so the draw is rejected.
    lowest = int64_t(minIndex) + baseVertex;
    highest = int64_t(maxIndex) + baseVertex;
    if (lowest < 0) return D3DERR_INVALIDCALL;
  } else {
    // A plain draw reads `count` consecutive vertices from `startVertex`.
    lowest = startVertex;
    highest = int64_t(startVertex) + count - 1;
  }

  // Vertex streams: which the layout reads, each checked against its buffer.
  std::bitset<kStreamCount> used;
  bool pretransformed = false;
  for (const D3DVERTEXELEMENT9& e : elements) {
    // One POSITIONT element is enough to treat the whole draw as pretransformed.
    pretransformed |= e.Usage == D3DDECLUSAGE_POSITIONT;
    // Only streams that feed an attribute need a buffer.
    if (AttributeLocation(e.Usage, e.UsageIndex) >= 0) used.set(e.Stream);
  }
  if (upVertices) {
    // A user-pointer draw supplies only stream 0, so the layout must read that stream and no
    // other.
    if (used.count() != 1 || !used[0]) return D3DERR_INVALIDCALL;
    // The caller's vertices are upVertexCount strides long: an element that
    // reaches past its vertex's stride would be read past the last one.
    for (const D3DVERTEXELEMENT9& e : elements)
      if (e.Stream == 0 && UINT(e.Offset) + DeclTypeSize(e.Type) > upStride) return D3DERR_INVALIDCALL;
  } else {
    for (UINT stream = 0; stream < kStreamCount; ++stream) {
      if (!used[stream]) continue;
      const StreamBinding& s = m_state.streams[stream];
      // A stream the layout reads with no buffer set: Direct3D's runtime
      // accepts the draw, and there is nothing to draw from.
      if (!s.buffer) return D3D_OK;
      // The end of the furthest element in a vertex. For example, a FLOAT3 at 0 and a D3DCOLOR at
      // 12 give 16.
      UINT elementEnd = 0;
      for (const D3DVERTEXELEMENT9& e : elements)
        if (e.Stream == stream) elementEnd = std::max<UINT>(elementEnd, e.Offset + DeclTypeSize(e.Type));
      // Bytes up to the end of the highest vertex read. With offset 0, stride 16, highest vertex
      // 99 and element end 16, that is 99 * 16 + 16 = 1600 bytes.
      uint64_t need = uint64_t(s.offset) + uint64_t(highest) * s.stride + elementEnd;
      if (need > s.buffer->Storage().Length()) return D3DERR_INVALIDCALL;
    }
  }

  // A render target the driver cannot draw into fails the draw.
  if (!BindRenderTargets()) return D3DERR_INVALIDCALL;
  GlStateCache& gl = *m_glCache;

  // Program and constants.
  bool shaders = m_state.vertexShader || m_state.pixelShader;
  // Any shader set makes the shader translator supply the whole program; otherwise the
  // fixed-function generator does.
  IProgramSource* source = shaders ? m_shaderSource.get() : m_fixedFunction.get();
  if (!source) return D3DERR_NOTAVAILABLE;  // no shader translator installed
  DrawInputs inputs = MakeDrawInputs(elements);
  inputs.primitive = type;
  std::string& key = m_drawKey;
  // The key describes the program these inputs need; m_drawKey keeps its storage between draws.
  source->Key(inputs, key);
  // Programs are cached by source kind and key, so the same key from the two sources names
  // different programs. A program that fails to build fails the draw.
  GLuint program = m_programs.Get(*source, shaders ? 'S' : 'F', key);
  if (!program) return D3DERR_DRIVERINTERNALERROR;
  // The source fills m_constants with the blocks this draw's program reads.
  source->WriteConstants(key, inputs, m_constants);

  // Constant blocks: a block whose values are those of its buffer already
  // is not sent again; other values re-specify the buffer (the driver gives
  // it fresh storage, so draws already queued keep theirs). Measured on the
  // software rasteriser against writing the blocks into the ring below,
  // this is the cheaper of the two: the re-specified block reuses memory
  // that is still in the cache, where ring writes stream through memory.
  for (ConstantBlock& block : m_constants) {
    // Blocks with no binding slot or no values are skipped.
    if (block.binding >= kConstantBindingCount || block.data.empty()) continue;
    std::vector<float>& uploaded = m_uploadedConstants[block.binding];
    const GLsizeiptr bytes = GLsizeiptr(block.data.size() * sizeof(float));
    const GLuint buffer = m_constantBuffers[block.binding];
    // Compared value by value with the previous upload. A block holding NaN never compares equal,
    // so it is sent on every draw.
    if (uploaded != block.data) {
      glNamedBufferData(buffer, bytes, block.data.data(), GL_STREAM_DRAW);
      // The source fills every block afresh each draw: its storage can be swapped.
      uploaded.swap(block.data);
    }
    // Binds the whole block at offset 0 of its buffer.
    gl.BindUniformBuffer(block.binding, buffer, 0, bytes);
  }

  // The vertices and indices of a user-pointer draw go into the ring.
  size_t upVertexBytes = upVertices ? size_t(upVertexCount) * upStride : 0;
  // Index data starts at the next 4-byte boundary after the vertices. For example, 3 vertices of
  // 14 bytes end at 42, so the indices start at 44.
  size_t upIndexOffset = (upVertexBytes + 3) & ~size_t(3);
  // Only DrawIndexedPrimitiveUP passes indices; they are the `count` indices already checked
  // above.
  size_t upIndexBytes = upIndices ? size_t(count) * indexSize : 0;
  size_t upOffset = 0;
  if (upVertices) {
    uint8_t* data = nullptr;
    // Vertices and indices share one allocation, so one offset locates both.
    if (!RingAllocate(upIndexOffset + upIndexBytes, upOffset, data)) return D3DERR_OUTOFVIDEOMEMORY;
    std::memcpy(data, upVertices, upVertexBytes);
    if (upIndices) std::memcpy(data + upIndexOffset, indexData, upIndexBytes);
  }
  // Read after the allocation, since allocating may have moved the ring to another GL buffer.
  const unsigned ring = m_ring->Buffer();
  gl.UseProgram(program);

  // Vertex streams: a vertex array per layout, whose buffer bindings
  // change only with the streams.
  VertexArray& array = VertexArrayFor(elements);
  gl.BindVertexArray(array.vao);
  // Another generation means the recorded bindings may name buffers that have been replaced. They
  // are reset, and ~0u marks the index buffer as unknown.
  if (array.bindingsGeneration != m_bindingGeneration) {
    for (VertexBinding& b : array.streams) b = VertexBinding{};
    array.indexBuffer = ~0u;
    array.bindingsGeneration = m_bindingGeneration;
  }
  // Sets a stream's buffer, offset and stride only when they differ from what this vertex array
  // last had.
  auto bindStream = [&](UINT stream, GLuint buffer, GLintptr offset, GLsizei stride) {
    VertexBinding binding{buffer, offset, stride};
    if (array.streams[stream] == binding) return;
    glVertexArrayVertexBuffer(array.vao, stream, buffer, offset, stride);
    array.streams[stream] = binding;
  };
  if (upVertices) {
    // The ring offset is the stream's start, so user vertices are addressed from 0.
    bindStream(0, ring, GLintptr(upOffset), GLsizei(upStride));
  } else {
    for (UINT stream = 0; stream < kStreamCount; ++stream) {
      if (!used[stream]) continue;
      const StreamBinding& s = m_state.streams[stream];
      bindStream(stream, s.buffer->Storage().GlBuffer(), GLintptr(s.offset), GLsizei(s.stride));
    }
  }

  // Textures: sampler i on texture unit i.
  const PALETTEENTRY* palette = nullptr;
  uint64_t paletteKey = 0;
  // The current palette's entries and a key built from the palette number and the value stored
  // with it are handed to every texture's GlTexture. With no palettes, both stay null and 0.
  if (!m_palettes.empty()) {
    auto pal = m_palettes.find(m_state.currentPalette);
    if (pal != m_palettes.end()) {
      palette = pal->second.first.data();
      paletteKey = (uint64_t(m_state.currentPalette) << 40) ^ pal->second.second;
    }
  }
  // All 16 units are visited. An empty slot is unbound so a program cannot sample a texture left
  // from an earlier draw.
  for (UINT slot = 0; slot < 16; ++slot) {
    Texture* t = m_state.textures[slot].get();
    if (!t) {
      gl.BindTextureUnit(slot, 0);
      continue;
    }
    gl.BindTextureUnit(slot, t->GetImage().GlTexture(palette, paletteKey));
    // Samplers are set up only for slots that have a texture.
    ApplySampler(slot);
    gl.BindSampler(slot, m_samplers[slot]);
  }

  // Render states come last, once the target whose depth buffer they test is bound.
  ApplyRenderStates(pretransformed);

  GLenum mode = PrimitiveMode(type);
  if (indexed) {
    GLenum indexType = indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    if (upIndices) {
      if (array.indexBuffer != ring) glVertexArrayElementBuffer(array.vao, ring);
      array.indexBuffer = ring;
      // The indices sit in the ring at the allocation's offset plus the index offset. The base
      // vertex is 0 here, since DrawIndexedPrimitiveUP passes none and the indices count from the
      // first vertex copied.
      glDrawElementsBaseVertex(mode, GLsizei(count), indexType,
                               reinterpret_cast<const void*>(uintptr_t(upOffset + upIndexOffset)), baseVertex);
    } else {
      unsigned indexBuffer = m_state.indices->Storage().GlBuffer();
      if (array.indexBuffer != indexBuffer) glVertexArrayElementBuffer(array.vao, indexBuffer);
      array.indexBuffer = indexBuffer;
      // The offset is in bytes: for example, 16-bit indices from index 100 start at byte 200.
      glDrawElementsBaseVertex(mode, GLsizei(count), indexType,
                               reinterpret_cast<const void*>(uintptr_t(startIndex) * indexSize), baseVertex);
    }
  } else {
    // User vertices start at the stream's base, so the first vertex is 0.
    glDrawArrays(mode, upVertices ? 0 : GLint(startVertex), GLsizei(count));
  }
  // Records that the GPU holds the newest contents of these images, which GetRenderTargetData and
  // UpdateSurface act on.
  m_renderTarget->GetImage().MarkGpuWritten(m_renderTarget->Level());
  if (Surface* ds = DepthStencilFor(m_renderTarget.get(), m_depthStencil.get())) ds->GetImage().MarkGpuWritten(0);
  ProcessFrameStats().CountDraw();
  // Draws are counted in chunks, and EndChunk is called every kChunkDraws draws.
  if (++m_drawsInChunk >= kChunkDraws) EndChunk();
  return D3D_OK;
}

// Takes the device lock and draws non-indexed from the bound streams.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
  auto lock = LockDevice();
  return Draw(primitiveType, primitiveCount, startVertex, false, 0, 0, nullptr, 0, nullptr, D3DFMT_UNKNOWN, 0);
}

// The minimum index and vertex count are not needed: Draw finds the range from the indices
// themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT, UINT, UINT startIndex,
                                     UINT primitiveCount) {
  auto lock = LockDevice();
  return Draw(primitiveType, primitiveCount, 0, true, baseVertexIndex, startIndex, nullptr, 0, nullptr, D3DFMT_UNKNOWN,
              0);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexData,
                                UINT stride) {
  auto lock = LockDevice();
  // A user-pointer draw needs data and a stride between 1 and the device's maximum.
  if (!vertexData || stride == 0 || stride > m_caps.MaxStreamStride) return D3DERR_INVALIDCALL;
  // The caller's array must hold the whole draw. For example, 2 triangles in a list are 6
  // vertices.
  HRESULT hr = Draw(primitiveType, primitiveCount, 0, false, 0, 0, vertexData, stride, nullptr, D3DFMT_UNKNOWN,
                    VertexCount(primitiveType, primitiveCount));
  // Direct3D leaves stream 0 unset after a user-pointer draw.
  m_state.streams[0] = StreamBinding{};
  return hr;
}

// Checks the caller's indices against the promised range, then draws from copies of the caller's
// vertices and indices placed in the ring. Afterwards stream 0 and the index buffer are left
// unset.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT stride) {
  auto lock = LockDevice();
  if (!vertexData || !indexData || stride == 0 || stride > m_caps.MaxStreamStride ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  // The type and count say how many indices the caller's array holds: checked before any is read.
  if (primitiveType < D3DPT_POINTLIST || primitiveType > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  if (primitiveCount == 0) return D3D_OK;
  // Computed in 64 bits, so that the sum used below fits in 32.
  if (primitiveCount > m_caps.MaxPrimitiveCount || uint64_t(minVertexIndex) + numVertices > 0xFFFFFFFFu)
    return D3DERR_INVALIDCALL;
  // The caller promises its indices lie in [minVertexIndex, minVertexIndex + numVertices).
  UINT count = VertexCount(primitiveType, primitiveCount);
  UINT size = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  const uint8_t* bytes = static_cast<const uint8_t*>(indexData);
  // Every index is checked. With minVertexIndex 10 and numVertices 5, indices 10 to 14 pass and 15
  // fails the draw.
  for (UINT i = 0; i < count; ++i) {
    uint32_t v = 0;
    // Fills the low bytes of a zeroed value; with a 2-byte format this gives the 16-bit index on a
    // little-endian host.
    std::memcpy(&v, bytes + size_t(i) * size, size);
    if (v < minVertexIndex || v >= minVertexIndex + numVertices) return D3DERR_INVALIDCALL;
  }
  // The vertices from 0 up to the end of the promised range are copied, since the indices count
  // from the caller's first vertex. For example, minVertexIndex 10 with 5 vertices copies 15.
  HRESULT hr = Draw(primitiveType, primitiveCount, 0, true, 0, 0, vertexData, stride, indexData, indexFormat,
                    minVertexIndex + numVertices);
  m_state.streams[0] = StreamBinding{};
  // The index buffer is left unset as well as stream 0.
  m_state.indices.Reset(nullptr);
  return hr;
}

// ---------------------------------------------------------------------------
// Clears and surface copies
// ---------------------------------------------------------------------------

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  // Clears the target, depth and stencil over the viewport, cut to the scissor and any rectangles.
  // It works directly on GL state.
  auto lock = LockDevice();
  // At least one flag is required, and unknown flags are rejected.
  if (!flags || (flags & ~DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  // Direct3D clears the whole viewport for rectangles it was not given, and
  // nothing for rectangles it was given with a count of 0.
  if (count && !rects) count = 0;
  // Rectangles given with a count of 0 clear nothing.
  bool nothing = !count && rects;
  Surface* ds = m_depthStencil.get();
  // Depth or stencil clears need a depth-stencil surface.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !ds) return D3DERR_INVALIDCALL;
  // A stencil clear needs a format with stencil bits; `ds` is non-null here because the check
  // before this one returned otherwise.
  if ((flags & D3DCLEAR_STENCIL) && !ds->GetImage().Format().stencilBits) return D3DERR_INVALIDCALL;
  // The clear depth must lie in 0..1.
  if (z < 0.f || z > 1.f) return D3DERR_INVALIDCALL;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  // A lost device, or a clear of nothing, succeeds after the checks.
  if (m_cooperative != D3D_OK || nothing) return D3D_OK;
  if (!BindRenderTargets()) return D3DERR_INVALIDCALL;

  // glClear obeys the write masks, so all of them are opened whatever the render states say.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(float((color >> 16) & 0xFF) / 255.f, float((color >> 8) & 0xFF) / 255.f, float(color & 0xFF) / 255.f,
               float(color >> 24) / 255.f);
  glClearDepthf(z);
  // Only the low 8 bits reach an 8-bit stencil buffer.
  glClearStencil(GLint(stencil & 0xFF));
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
  if (flags & D3DCLEAR_ZBUFFER) mask |= GL_DEPTH_BUFFER_BIT;
  if (flags & D3DCLEAR_STENCIL) mask |= GL_STENCIL_BUFFER_BIT;
  // A clear covers the viewport within the render target, cut down to the
  // scissor rectangle when the scissor test is on, and to the rectangles
  // when given (a rectangle outside all of them clears nothing).
  const D3DVIEWPORT9& vp = m_state.viewport;
  const D3DSURFACE_DESC& target = m_renderTarget->Desc();
  // The viewport cut to the target. A viewport at X 600 with width 100 on a 640-wide target ends
  // at 640.
  int64_t vx0 = vp.X, vy0 = vp.Y;
  int64_t vx1 = std::min<int64_t>(int64_t(vp.X) + vp.Width, target.Width);
  int64_t vy1 = std::min<int64_t>(int64_t(vp.Y) + vp.Height, target.Height);
  // With the scissor test on, the area shrinks to its intersection with the scissor rectangle.
  if (m_state.renderStates[D3DRS_SCISSORTESTENABLE]) {
    const RECT& r = m_state.scissor;
    vx0 = std::max<int64_t>(vx0, r.left);
    vy0 = std::max<int64_t>(vy0, r.top);
    vx1 = std::min<int64_t>(vx1, r.right);
    vy1 = std::min<int64_t>(vy1, r.bottom);
  }
  // The scissor test restricts each glClear to one rectangle.
  glEnable(GL_SCISSOR_TEST);
  auto clearRects = [&](GLbitfield bits) {
    // Each rectangle is cut to the area first. On a 640x480 area, {-20, 10, 50, 500} clears x 0 to
    // 50 and y 10 to 480; a rectangle left wholly outside clears nothing.
    auto clearRect = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
      x0 = std::max(x0, vx0);
      y0 = std::max(y0, vy0);
      x1 = std::min(x1, vx1);
      y1 = std::min(y1, vy1);
      if (x0 >= x1 || y0 >= y1) return;
      glScissor(GLint(x0), GLint(y0), GLsizei(x1 - x0), GLsizei(y1 - y0));
      glClear(bits);
    };
    // No rectangles: one clear of the whole area.
    if (count == 0) {
      clearRect(vx0, vy0, vx1, vy1);
    } else {
      // D3DRECT's x2 and y2 are exclusive.
      for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
  };
  // A depth buffer of another sample count is not attached to the draw framebuffer.
  if (ds && !DepthStencilFor(m_renderTarget.get(), ds)) {
    // A depth buffer of another sample count than the target is not
    // attached with it: its depth and stencil are cleared on their own.
    if (mask & GL_COLOR_BUFFER_BIT) clearRects(GL_COLOR_BUFFER_BIT);
    if (mask & ~GLbitfield(GL_COLOR_BUFFER_BIT)) {
      // The depth image is attached alone to the blit framebuffer and cleared there.
      Attach(m_blitFbo, &ds->GetImage(), 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
      clearRects(mask & ~GLbitfield(GL_COLOR_BUFFER_BIT));
      // The cache's draw framebuffer binding is now stale.
      m_glCache->Invalidate();
    }
  } else {
    clearRects(mask);
  }
  // Records GPU writes, as Draw does.
  if (flags & D3DCLEAR_TARGET) m_renderTarget->GetImage().MarkGpuWritten(m_renderTarget->Level());
  if (ds && (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) ds->GetImage().MarkGpuWritten(0);
  return D3D_OK;
}

// Copies a rectangle between two default-pool surfaces with GL blits, scaling and resolving
// multisampled surfaces as needed. Into a multisampled surface from a single-sampled one, it draws
// instead. Depth copies must cover whole surfaces of equal sample count and happen outside a
// scene.
HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  TimedCall timed;
  auto lock = LockDevice();
  auto* src = Mine(dynamic_cast<Surface*>(sourceSurface));
  auto* dst = Mine(dynamic_cast<Surface*>(destSurface));
  // A surface cannot be copied onto itself.
  if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
  if (src->Desc().Pool != D3DPOOL_DEFAULT || dst->Desc().Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // Only none, point and linear filters are accepted.
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  // The destination is a render target or an off-screen plain surface; a
  // texture level only when the texture is a render target.
  if (dst->Container() && !dst->IsRenderTarget()) return D3DERR_INVALIDCALL;
  // Either surface being depth-stencil makes this a depth copy, which both must then be.
  bool depth = src->IsDepthStencil() || dst->IsDepthStencil();
  if (depth && (!src->IsDepthStencil() || !dst->IsDepthStencil() || sourceRect || destRect || m_inScene ||
                src->GetImage().MultiSample() != dst->GetImage().MultiSample()))
    return D3DERR_INVALIDCALL;
  const FormatInfo& sf = src->GetImage().Format();
  const FormatInfo& df = dst->GetImage().Format();
  if (!depth && (sf.kind != FormatKind::Color || df.kind != FormatKind::Color)) return D3DERR_INVALIDCALL;
  // A missing rectangle means the whole surface.
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, LONG(src->Desc().Width), LONG(src->Desc().Height)};
  RECT d = destRect ? *destRect : RECT{0, 0, LONG(dst->Desc().Width), LONG(dst->Desc().Height)};
  if (!ValidRect(s, src->Desc().Width, src->Desc().Height) || !ValidRect(d, dst->Desc().Width, dst->Desc().Height))
    return D3DERR_INVALIDCALL;
  // Scaled when widths or heights differ. A copy of 64x64 into 128x128 is scaled; a copy of 64x64
  // into 64x64 elsewhere is not.
  bool scaled = (s.right - s.left) != (d.right - d.left) || (s.bottom - s.top) != (d.bottom - d.top);
  // Scaling between two multisampled surfaces is refused.
  if (scaled && src->GetImage().MultiSample() != D3DMULTISAMPLE_NONE &&
      dst->GetImage().MultiSample() != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  // An off-screen plain destination takes only an unscaled copy of another
  // off-screen plain surface (converted when the formats differ);
  // compressed surfaces do not scale.
  auto offscreenPlain = [](Surface* surface) {
    // A surface with no container that is neither a render target nor depth-stencil.
    return !surface->Container() && !surface->IsRenderTarget() && !surface->IsDepthStencil();
  };
  if (!depth && offscreenPlain(dst) && (!offscreenPlain(src) || scaled)) return D3DERR_INVALIDCALL;
  // Block-compressed formats copy only unscaled.
  if (scaled && (sf.blockBytes || df.blockBytes)) return D3DERR_INVALIDCALL;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  // A lost device succeeds after the checks without copying.
  if (m_cooperative != D3D_OK) return D3D_OK;
  Image& si = src->GetImage();
  Image& di = dst->GetImage();
  // Called for their effect on the images; the returned names are not used here.
  if (!si.IsRenderbuffer()) si.GlTexture();
  if (!di.IsRenderbuffer()) di.GlTexture();
  // Only renderbuffer images go through the drawing path here, and only from a texture source.
  if (!depth && di.IsRenderbuffer() && !si.IsRenderbuffer()) {
    // Into a multisampled surface from a single-sampled one: GL blits
    // cannot write samples, so the source is drawn over the rectangle.
    if (!DrawIntoMultisampled(si, src->Level(), s, di, d, filter == D3DTEXF_LINEAR)) return D3DERR_INVALIDCALL;
    di.MarkGpuWritten(dst->Level());
    return D3D_OK;
  }
  // Holds a resolved copy of a multisampled source while it is scaled; 0 when none is needed.
  GLuint resolved = 0;
  GLint sx0 = s.left, sy0 = s.top, sx1 = s.right, sy1 = s.bottom;
  Attach(m_readFbo, &si, src->Level());
  if (si.IsRenderbuffer() && scaled) {
    // Resolve first, then scale: GL cannot do both in one blit.
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    // One level, in the source's format and full size, so that the resolve blit copies pixel for
    // pixel.
    glTextureStorage2D(resolved, 1, sf.internalFormat, GLsizei(si.Width()), GLsizei(si.Height()));
    Attach(m_blitFbo, nullptr, 0);
    glNamedFramebufferTexture(m_blitFbo, GL_COLOR_ATTACHMENT0, resolved, 0);
    glDisable(GL_SCISSOR_TEST);
    // Same rectangle on both sides: a pure resolve with no scaling.
    glBlitNamedFramebuffer(m_readFbo, m_blitFbo, 0, 0, GLint(si.Width()), GLint(si.Height()), 0, 0, GLint(si.Width()),
                           GLint(si.Height()), GL_COLOR_BUFFER_BIT, GL_NEAREST);
    Attach(m_readFbo, nullptr, 0);
    // The read framebuffer now reads the resolved texture. The source rectangle needs no change,
    // since the texture has the source's size.
    glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, resolved, 0);
  }
  Attach(m_blitFbo, &di, dst->Level());
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  glStencilMask(0xFF);
  // Depth copies also copy stencil when both formats have stencil bits.
  GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | (sf.stencilBits && df.stencilBits ? GL_STENCIL_BUFFER_BIT : 0))
                          : GL_COLOR_BUFFER_BIT;
  // GL allows only nearest filtering for depth and stencil blits, so linear applies to colour
  // alone.
  glBlitNamedFramebuffer(m_readFbo, m_blitFbo, sx0, sy0, sx1, sy1, d.left, d.top, d.right, d.bottom, mask,
                         filter == D3DTEXF_LINEAR && !depth ? GL_LINEAR : GL_NEAREST);
  if (!depth && !sf.hasAlpha && df.hasAlpha) {
    // A source without alpha (X8R8G8B8's fourth byte is not alpha) gives opaque pixels.
    glEnable(GL_SCISSOR_TEST);
    // Restricts the alpha clear to the destination rectangle.
    glScissor(d.left, d.top, d.right - d.left, d.bottom - d.top);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    const GLfloat opaque[4] = {0.f, 0.f, 0.f, 1.f};
    // Only alpha is written, set to 1, leaving the copied colour.
    glClearNamedFramebufferfv(m_blitFbo, GL_COLOR, 0, opaque);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  // The temporary resolved texture lives only for this copy.
  if (resolved) glDeleteTextures(1, &resolved);
  di.MarkGpuWritten(dst->Level());
  return D3D_OK;
}

// Draws `s` from `level` of `source` over `d` in level 0 of `dest`, filtered as asked. The copy
// program, its empty vertex array and its sampler are built on first use. It returns false when
// the program cannot be built or the destination cannot be rendered to. It sets GL state directly
// and then invalidates the cache.
bool Device::DrawIntoMultisampled(Image& source, UINT level, const RECT& s, Image& dest, const RECT& d, bool linear) {
  if (!m_copyProgram) {
    // A quad over the viewport whose texture coordinates run over the
    // source rectangle (in texels of the level), sampled at pixel centres.
    static const char* kVertex =
        "#version 450 core\n"
        "uniform vec4 u_rect;\n"
        "out vec2 v_texel;\n"
        "void main() {\n"
        "  vec2 p = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
        "  v_texel = mix(u_rect.xy, u_rect.zw, p);\n"
        "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n";
    // Texel coordinates are divided by the level's size. For example, a rectangle from 0 to 64 in
    // a 256-wide level samples 0 to 0.25.
    static const char* kFragment =
        "#version 450 core\n"
        "layout(binding = 0) uniform sampler2D u_source;\n"
        "uniform int u_level;\n"
        "in vec2 v_texel;\n"
        "out vec4 o_color;\n"
        "void main() {\n"
        "  o_color = textureLod(u_source, v_texel / vec2(textureSize(u_source, u_level)), float(u_level));\n"
        "}\n";
    m_copyProgram = ProgramCache::Build({kVertex, kFragment});
    // A failed build leaves m_copyProgram 0, so the next call tries again.
    if (!m_copyProgram) return false;
    glCreateVertexArrays(1, &m_copyVertexArray);
    glCreateSamplers(1, &m_copySampler);
    // Clamping keeps linear filtering at the rectangle's edge from wrapping to the opposite side.
    glSamplerParameteri(m_copySampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(m_copySampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
  // Set on every call, since each copy can ask for another filter.
  glSamplerParameteri(m_copySampler, GL_TEXTURE_MIN_FILTER, filter);
  glSamplerParameteri(m_copySampler, GL_TEXTURE_MAG_FILTER, filter);
  Attach(m_blitFbo, &dest, 0);
  // A destination the driver cannot render to fails the copy.
  if (glCheckNamedFramebufferStatus(m_blitFbo, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
  // Every state the draw path may have left that would change the copy.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_POLYGON_OFFSET_FILL);
  // Clears each clip distance ApplyRenderStates may have enabled.
  for (int i = 0; i < 8; ++i) glDisable(GL_CLIP_DISTANCE0 + i);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The quad fills the viewport, so setting the viewport to `d` makes it cover exactly the
  // destination rectangle.
  glViewport(d.left, d.top, d.right - d.left, d.bottom - d.top);
  glUseProgram(m_copyProgram);
  // Uniform locations are looked up on each call.
  glProgramUniform4f(m_copyProgram, glGetUniformLocation(m_copyProgram, "u_rect"), float(s.left), float(s.top),
                     float(s.right), float(s.bottom));
  glProgramUniform1i(m_copyProgram, glGetUniformLocation(m_copyProgram, "u_level"), GLint(level));
  glBindTextureUnit(0, source.GlTexture());
  glBindSampler(0, m_copySampler);
  glBindVertexArray(m_copyVertexArray);
  // Vertex IDs 0 to 3 form the four corners of the quad as a strip, and an empty vertex array
  // suffices because the shader needs no attributes.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindSampler(0, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Program, vertex array, sampler, framebuffer and the states above all changed outside the
  // cache.
  m_glCache->Invalidate();
  return true;
}

// Fills a rectangle of a default-pool colour surface with a colour by a scissored clear. Texture
// levels qualify only when the texture is a render target.
HRESULT Device::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  auto lock = LockDevice();
  auto* s = Mine(dynamic_cast<Surface*>(surface));
  if (!s || s->Desc().Pool != D3DPOOL_DEFAULT || s->IsDepthStencil()) return D3DERR_INVALIDCALL;
  if (s->Container() && !s->IsRenderTarget()) return D3DERR_INVALIDCALL;
  if (s->GetImage().Format().kind != FormatKind::Color) return D3DERR_INVALIDCALL;
  RECT r = rect ? *rect : RECT{0, 0, LONG(s->Desc().Width), LONG(s->Desc().Height)};
  if (!ValidRect(r, s->Desc().Width, s->Desc().Height)) return D3DERR_INVALIDCALL;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  Image& image = s->GetImage();
  Attach(m_blitFbo, &image, s->Level());
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_blitFbo);
  glEnable(GL_SCISSOR_TEST);
  // With the top-left origin, the rectangle's pixel coordinates go to the scissor unchanged.
  glScissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The colour is A8R8G8B8, reordered to GL's RGBA floats in 0..1.
  glClearColor(float((color >> 16) & 0xFF) / 255.f, float((color >> 8) & 0xFF) / 255.f, float(color & 0xFF) / 255.f,
               float(color >> 24) / 255.f);
  glClear(GL_COLOR_BUFFER_BIT);
  image.MarkGpuWritten(s->Level());
  return D3D_OK;
}

// Copies a single-sampled render target into a system-memory surface of the same size and format.
// It reads the target back into its CPU copy first, then copies that.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
  auto lock = LockDevice();
  auto* src = Mine(dynamic_cast<Surface*>(renderTarget));
  auto* dst = Mine(dynamic_cast<Surface*>(destSurface));
  if (!src || !dst || !src->IsRenderTarget() || dst->Desc().Pool != D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (src->GetImage().MultiSample() != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
  if (src->Desc().Width != dst->Desc().Width || src->Desc().Height != dst->Desc().Height ||
      src->Desc().Format != dst->Desc().Format)
    return D3DERR_INVALIDCALL;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  Image& si = src->GetImage();
  if (!si.ReadBack(src->Level())) return D3DERR_INVALIDCALL;
  Image& di = dst->GetImage();
  // Equal size and format give both levels the same byte size, so one memcpy copies the whole
  // level.
  std::memcpy(di.Data(dst->Level()), si.Data(src->Level()), si.Size(src->Level()));
  // The destination's CPU copy is now its newest contents.
  di.MarkCpuWritten(dst->Level());
  return D3D_OK;
}

// A CPU-side copy from a system-memory surface into a default-pool one of the same format. The
// destination's CPU copy is read back first if the GPU holds newer contents, so the pixels outside
// the rectangle keep their values.
HRESULT Device::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                              IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
  auto lock = LockDevice();
  auto* src = Mine(dynamic_cast<Surface*>(sourceSurface));
  auto* dst = Mine(dynamic_cast<Surface*>(destinationSurface));
  if (!src || !dst || src->Desc().Pool != D3DPOOL_SYSTEMMEM || dst->Desc().Pool != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  if (src->Desc().Format != dst->Desc().Format || dst->IsDepthStencil() ||
      dst->GetImage().MultiSample() != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, LONG(src->Desc().Width), LONG(src->Desc().Height)};
  if (!ValidRect(s, src->Desc().Width, src->Desc().Height)) return D3DERR_INVALIDCALL;
  LONG dx = destPoint ? destPoint->x : 0, dy = destPoint ? destPoint->y : 0;
  RECT d{dx, dy, dx + (s.right - s.left), dy + (s.bottom - s.top)};
  if (!ValidRect(d, dst->Desc().Width, dst->Desc().Height)) return D3DERR_INVALIDCALL;
  const FormatInfo& f = src->GetImage().Format();
  // Compressed formats work in 4x4 blocks, and their rectangles must start on block boundaries.
  UINT block = f.blockBytes ? 4 : 1;
  if (block > 1 && ((s.left % 4) || (s.top % 4) || (d.left % 4) || (d.top % 4))) return D3DERR_INVALIDCALL;
  Image& si = src->GetImage();
  Image& di = dst->GetImage();
  if (!di.CpuCurrent(dst->Level()) && (!PrepareGl() || !di.ReadBack(dst->Level()))) return D3DERR_INVALIDCALL;
  // Bytes per block, or per pixel for plain formats. For example, 10 pixels of A8R8G8B8 are 40
  // bytes, and 16 pixels of an 8-byte-block format are 4 blocks, or 32 bytes.
  UINT unit = f.blockBytes ? f.blockBytes : f.bitsPerPixel / 8;
  UINT rowBytes = ((UINT(s.right - s.left) + block - 1) / block) * unit;
  // A partial block at the bottom still counts as a whole row of blocks.
  UINT rows = (UINT(s.bottom - s.top) + block - 1) / block;
  // Both start pointers step whole rows by pitch and whole blocks or pixels by the unit.
  const uint8_t* sp = si.Data(src->Level()) + size_t(s.top / LONG(block)) * si.Pitch(src->Level()) +
                      size_t(s.left / LONG(block)) * unit;
  uint8_t* dp = di.Data(dst->Level()) + size_t(d.top / LONG(block)) * di.Pitch(dst->Level()) +
                size_t(d.left / LONG(block)) * unit;
  for (UINT y = 0; y < rows; ++y)
    std::memcpy(dp + size_t(y) * di.Pitch(dst->Level()), sp + size_t(y) * si.Pitch(src->Level()), rowBytes);
  di.MarkCpuWritten(dst->Level());
  return D3D_OK;
}

// Copies a system-memory texture's levels into a default-pool texture of the same format. The copy
// starts at the first source level whose size equals the destination's top level. For example, a
// 256-wide source of 9 levels into a 128-wide destination of 8 levels starts at level 1 and copies
// 8 levels.
HRESULT Device::UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) {
  auto lock = LockDevice();
  auto* src = Mine(dynamic_cast<Texture*>(sourceTexture));
  auto* dst = Mine(dynamic_cast<Texture*>(destinationTexture));
  if (!src || !dst || src->Pool() != D3DPOOL_SYSTEMMEM || dst->Pool() != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (src->Format() != dst->Format()) return D3DERR_INVALIDCALL;
  Image& si = src->GetImage();
  Image& di = dst->GetImage();
  UINT first = 0;
  while (first < si.Levels() && (si.Width(first) != di.Width(0) || si.Height(first) != di.Height(0))) ++first;
  // No source level matches the destination's size.
  if (first == si.Levels()) return D3DERR_INVALIDCALL;
  UINT levels = std::min(si.Levels() - first, dst->GetLevelCount());
  for (UINT level = 0; level < levels; ++level) {
    // Matching sizes and formats give equal level sizes, so each level is one memcpy into the
    // destination's CPU copy.
    std::memcpy(di.Data(level), si.Data(first + level), si.Size(first + level));
    di.MarkCpuWritten(level);
  }
  return D3D_OK;
}

// Reports whether the current states can be drawn in one pass. It checks the filters of every
// stage, whether or not a texture is set, rejects depth textures, then lets the program source
// judge the rest.
HRESULT Device::ValidateDevice(DWORD* numPasses) {
  auto lock = LockDevice();
  if (!numPasses) return D3DERR_INVALIDCALL;
  *numPasses = 0;
  for (UINT slot = 0; slot < kStageCount; ++slot) {
    const DWORD* s = m_state.samplerStates[slot];
    // D3DTEXF_NONE, or anything past anisotropic, is refused for minification and magnification.
    for (DWORD f : {s[D3DSAMP_MINFILTER], s[D3DSAMP_MAGFILTER]})
      if (f < D3DTEXF_POINT || f > D3DTEXF_ANISOTROPIC) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    // Mip filtering accepts none, point or linear.
    if (s[D3DSAMP_MIPFILTER] > D3DTEXF_LINEAR) return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    if (m_state.textures[slot]) {
      const FormatInfo& f = m_state.textures[slot]->GetImage().Format();
      if (f.kind == FormatKind::Depth) return D3DERR_WRONGTEXTUREFORMAT;
    }
  }
  std::vector<D3DVERTEXELEMENT9> elements;
  // The result is not checked: with no layout the list stays empty and the source validates the
  // rest.
  CurrentElements(elements);
  bool shaders = m_state.vertexShader || m_state.pixelShader;
  IProgramSource* source = shaders ? m_shaderSource.get() : m_fixedFunction.get();
  if (!source) return D3DERR_NOTAVAILABLE;
  HRESULT hr = source->Validate(MakeDrawInputs(elements));
  if (FAILED(hr)) return hr;
  *numPasses = 1;
  return D3D_OK;
}

}  // namespace d3d9
