// The GL state the device's draws last set in its context, so that a draw
// issues only the GL calls whose values differ from the previous draw's.
// Work outside the draw path (clears, copies, presents, read-backs) sets GL
// state of its own: the device calls Invalidate() before such work, and
// every value is then set again at the next draw. Device-owned objects
// (the vertex array, samplers, constant buffers) keep their own contents
// and are tracked by the device itself.
#pragma once

#include <array>
#include <cstdint>

#include "platform/d3d9/GlApi.h"

namespace d3d9 {

class GlStateCache {
 public:
  // Capabilities switched by glEnable/glDisable.
  enum Cap : unsigned {
    kScissor,
    kDepthTest,
    kStencilTest,
    kBlend,
    kCullFace,
    kOffsetFill,
    kOffsetLine,
    kOffsetPoint,
    kMultisample,
    kDepthClamp,
    kClip0,  // kClip0 + i: GL_CLIP_DISTANCE0 + i
    kCapCount = kClip0 + 8
  };

  // Forgets every value: the next setter of each issues its GL call.
  void Invalidate() { ++m_generation; }

  void Enable(Cap cap, bool on) {
    if (!m_caps[cap].Set(on, m_generation)) return;
    GLenum name = GlCap(cap);
    if (on)
      glEnable(name);
    else
      glDisable(name);
  }
  void Viewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    if (m_viewport.Set({x, y, w, h}, m_generation)) glViewport(x, y, w, h);
  }
  void DepthRange(float n, float f) {
    if (m_depthRange.Set({n, f}, m_generation)) glDepthRangef(n, f);
  }
  void Scissor(GLint x, GLint y, GLsizei w, GLsizei h) {
    if (m_scissor.Set({x, y, w, h}, m_generation)) glScissor(x, y, w, h);
  }
  void DepthFunc(GLenum f) {
    if (m_depthFunc.Set(f, m_generation)) glDepthFunc(f);
  }
  void DepthMask(bool on) {
    if (m_depthMask.Set(on, m_generation)) glDepthMask(on ? GL_TRUE : GL_FALSE);
  }
  void StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask) {
    auto& slot = face == GL_FRONT ? m_stencilFuncFront : m_stencilFuncBack;
    if (slot.Set({func, GLuint(ref), mask}, m_generation)) glStencilFuncSeparate(face, func, ref, mask);
  }
  void StencilOp(GLenum face, GLenum fail, GLenum zFail, GLenum pass) {
    auto& slot = face == GL_FRONT ? m_stencilOpFront : m_stencilOpBack;
    if (slot.Set({fail, zFail, pass}, m_generation)) glStencilOpSeparate(face, fail, zFail, pass);
  }
  void StencilMask(GLuint mask) {
    if (m_stencilMask.Set(mask, m_generation)) glStencilMask(mask);
  }
  void BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    if (m_blendFunc.Set({src, dst, srcAlpha, dstAlpha}, m_generation))
      glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
  }
  void BlendEquation(GLenum rgb, GLenum alpha) {
    if (m_blendEquation.Set({rgb, alpha}, m_generation)) glBlendEquationSeparate(rgb, alpha);
  }
  void BlendColor(float r, float g, float b, float a) {
    if (m_blendColor.Set({r, g, b, a}, m_generation)) glBlendColor(r, g, b, a);
  }
  void ColorMask(bool r, bool g, bool b, bool a) {
    if (m_colorMask.Set({r, g, b, a}, m_generation)) glColorMask(r, g, b, a);
  }
  void CullFace(GLenum face) {
    if (m_cullFace.Set(face, m_generation)) glCullFace(face);
  }
  void PolygonMode(GLenum mode) {
    if (m_polygonMode.Set(mode, m_generation)) glPolygonMode(GL_FRONT_AND_BACK, mode);
  }
  void PolygonOffset(float factor, float units) {
    if (m_polygonOffset.Set({factor, units}, m_generation)) glPolygonOffset(factor, units);
  }
  void UseProgram(GLuint program) {
    if (m_program.Set(program, m_generation)) glUseProgram(program);
  }
  void BindVertexArray(GLuint vao) {
    if (m_vao.Set(vao, m_generation)) glBindVertexArray(vao);
  }
  void BindDrawFramebuffer(GLuint fbo) {
    if (m_drawFramebuffer.Set(fbo, m_generation)) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  }
  void BindTextureUnit(GLuint unit, GLuint texture) {
    if (m_textures[unit].Set(texture, m_generation)) glBindTextureUnit(unit, texture);
  }
  void BindSampler(GLuint unit, GLuint sampler) {
    if (m_samplers[unit].Set(sampler, m_generation)) glBindSampler(unit, sampler);
  }
  void BindUniformBuffer(GLuint binding, GLuint buffer, GLintptr offset, GLsizeiptr size) {
    if (m_uniformBuffers[binding].Set({buffer, offset, size}, m_generation))
      glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, offset, size);
  }

 private:
  // A value and the generation it was set in; it is known only in the
  // current generation.
  template <typename T>
  struct Slot {
    T value{};
    uint32_t generation = 0;
    // True when the GL call is needed (and records `v` as set).
    bool Set(const T& v, uint32_t current) {
      if (generation == current && value == v) return false;
      value = v;
      generation = current;
      return true;
    }
  };

  static GLenum GlCap(Cap cap) {
    switch (cap) {
      case kScissor:
        return GL_SCISSOR_TEST;
      case kDepthTest:
        return GL_DEPTH_TEST;
      case kStencilTest:
        return GL_STENCIL_TEST;
      case kBlend:
        return GL_BLEND;
      case kCullFace:
        return GL_CULL_FACE;
      case kOffsetFill:
        return GL_POLYGON_OFFSET_FILL;
      case kOffsetLine:
        return GL_POLYGON_OFFSET_LINE;
      case kOffsetPoint:
        return GL_POLYGON_OFFSET_POINT;
      case kMultisample:
        return GL_MULTISAMPLE;
      case kDepthClamp:
        return GL_DEPTH_CLAMP;
      default:
        return GL_CLIP_DISTANCE0 + (cap - kClip0);
    }
  }

  uint32_t m_generation = 1;
  std::array<Slot<bool>, kCapCount> m_caps;
  Slot<std::array<GLint, 4>> m_viewport, m_scissor;
  Slot<std::array<float, 2>> m_depthRange, m_polygonOffset;
  Slot<GLenum> m_depthFunc, m_cullFace, m_polygonMode;
  Slot<bool> m_depthMask;
  Slot<std::array<GLuint, 3>> m_stencilFuncFront, m_stencilFuncBack, m_stencilOpFront, m_stencilOpBack;
  Slot<GLuint> m_stencilMask;
  Slot<std::array<GLenum, 4>> m_blendFunc;
  Slot<std::array<GLenum, 2>> m_blendEquation;
  Slot<std::array<float, 4>> m_blendColor;
  Slot<std::array<bool, 4>> m_colorMask;
  Slot<GLuint> m_program, m_vao, m_drawFramebuffer;
  std::array<Slot<GLuint>, 16> m_textures, m_samplers;
  struct BufferRange {
    GLuint buffer;
    GLintptr offset;
    GLsizeiptr size;
    bool operator==(const BufferRange&) const = default;
  };
  std::array<Slot<BufferRange>, 16> m_uniformBuffers;
};

}  // namespace d3d9
