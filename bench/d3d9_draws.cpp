// The cost of a draw through the Direct3D 9 stand-in against the same work
// issued straight to OpenGL 4.5, in one run: 2000 small indexed draws a
// frame, each changing the world matrix, one of 8 textures, alpha blending,
// the cull mode and the material (fixed function), or the world matrix and
// a colour through two SetVertexShaderConstantF calls (vs_1_1/ps_1_1), at
// 64x64 and 1024x768. A third variant goes through render/'s state cache
// (CDXRenderState on C3DDevice) on the stand-in.
//
// Each benchmark iteration renders one frame through the stand-in and one
// through raw GL, so both see the same machine load. Counters:
//   standin_us_per_draw / gl_us_per_draw   main-thread CPU per draw
//   cpu_ratio                              stand-in CPU / raw GL CPU
//   standin_frame_ms / gl_frame_ms         frame wall time, to the end of
//                                          the GPU work (glFinish)
//   wall_ratio                             stand-in wall / raw GL wall
//   standin_wall_over_cpu                  the stand-in's frame wall time
//                                          over its main-thread CPU (1 when
//                                          it never waits on the rasteriser)
//   gl_wall_over_cpu                       the same for raw GL: llvmpipe bins
//                                          a frame's triangles and rasterises
//                                          them at the flush, so the frame's
//                                          rasterisation follows its CPU work
//                                          and this is the floor for the
//                                          stand-in's figure on this driver
// Only ratios mean something on a shared machine with a software rasteriser.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3dx9/D3DX9.h"
#include "render/DX3DDevice.h"

namespace {

constexpr int kDraws = 2000;
constexpr int kTextures = 8;

struct Vertex {
  float x, y, z, nx, ny, nz, u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A unit cube: 24 vertices, 36 indices.
void MakeCube(std::vector<Vertex>& vertices, std::vector<uint16_t>& indices) {
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
  for (int f = 0; f < 6; ++f) {
    // Two axes spanning the face.
    float a[3] = {n[f][1], n[f][2], n[f][0]};
    float b[3] = {n[f][1] * a[2] - n[f][2] * a[1], n[f][2] * a[0] - n[f][0] * a[2], n[f][0] * a[1] - n[f][1] * a[0]};
    uint16_t base = uint16_t(vertices.size());
    for (int c = 0; c < 4; ++c) {
      float s = (c & 1) ? 0.5f : -0.5f, t = (c & 2) ? 0.5f : -0.5f;
      vertices.push_back({0.5f * n[f][0] + s * a[0] + t * b[0], 0.5f * n[f][1] + s * a[1] + t * b[1],
                          0.5f * n[f][2] + s * a[2] + t * b[2], n[f][0], n[f][1], n[f][2], s + 0.5f, t + 0.5f});
    }
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(uint16_t(base + i));
  }
}

// Row-major Direct3D matrices (row vectors).
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  return m;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

D3DMATRIX Transposed(const D3DMATRIX& a) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// The world matrix of draw `i`: a spinning cube on a 50 x 40 grid.
D3DMATRIX World(int i, float time) {
  float angle = time + float(i) * 0.1f;
  float c = std::cos(angle), s = std::sin(angle);
  D3DMATRIX m = Identity();
  float scale = 0.035f;
  m._11 = c * scale;
  m._13 = -s * scale;
  m._22 = scale;
  m._31 = s * scale;
  m._33 = c * scale;
  m._41 = -0.98f + 0.04f * float(i % 50);
  m._42 = -0.78f + 0.04f * float(i / 50);
  m._43 = 0.5f;
  return m;
}

// View and projection: an orthographic view of the grid, depth 0..1.
D3DMATRIX ViewProjection() {
  D3DMATRIX m = Identity();
  m._33 = 0.5f;
  m._43 = 0.25f;
  return m;
}

D3DMATERIAL9 Material(int i) {
  D3DMATERIAL9 m{};
  float k = 0.5f + 0.5f * float(i % 7) / 6.f;
  m.Diffuse = {k, 1 - k * 0.5f, 0.75f, 0.5f + 0.5f * float(i & 1)};
  m.Ambient = {0.2f, 0.2f, 0.2f, 1};
  return m;
}

std::vector<uint32_t> TexturePixels(int t) {
  std::vector<uint32_t> p(32 * 32);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      p[size_t(y) * 32 + x] = ((x ^ y) & 4) ? 0xFF000000u | uint32_t(t * 0x1F2F3F) : 0xC0FFFFFFu;
  return p;
}

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FrameCost {
  double cpu = 0, wall = 0;
};

// Times one frame: `body` issues the draws; the frame ends when the GPU work
// is done (glFinish on whichever context the body left current).
template <typename Body>
FrameCost TimeFrame(Body&& body) {
  double c0 = ThreadCpuSeconds(), w0 = WallSeconds();
  body();
  glFinish();
  return {ThreadCpuSeconds() - c0, WallSeconds() - w0};
}

const char* kVertexShaderAsm =
    "vs.1.1\n"
    "dcl_position v0\n"
    "dcl_normal v3\n"
    "dcl_texcoord v7\n"
    "m4x4 oPos, v0, c0\n"
    "mov oD0, c4\n"
    "mov oT0.xy, v7\n";
const char* kPixelShaderAsm =
    "ps.1.1\n"
    "tex t0\n"
    "mul r0, t0, v0\n";

template <typename T>
void SafeRelease(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// --- the stand-in ---------------------------------------------------------

class StandIn {
 public:
  ~StandIn() {
    ReleaseResources();
    if (m_device) m_device->Release();
    if (m_d3d) m_d3d->Release();
  }

  void ReleaseResources() {
    for (auto*& t : m_textures) SafeRelease(t);
    SafeRelease(m_vs);
    SafeRelease(m_ps);
    SafeRelease(m_vb);
    SafeRelease(m_ib);
  }

  bool Create(UINT width, UINT height, bool shaders) {
    m_shaders = shaders;
    m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (m_d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &m_device) != D3D_OK)
      return false;
    return CreateResources(m_device);
  }

  bool CreateResources(IDirect3DDevice9* device) {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    MakeCube(vertices, indices);
    m_indexCount = UINT(indices.size());
    m_vertexCount = UINT(vertices.size());
    void* p = nullptr;
    if (device->CreateVertexBuffer(UINT(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED,
                                   &m_vb, nullptr) != D3D_OK ||
        m_vb->Lock(0, 0, &p, 0) != D3D_OK)
      return false;
    std::memcpy(p, vertices.data(), vertices.size() * sizeof(Vertex));
    m_vb->Unlock();
    if (device->CreateIndexBuffer(UINT(indices.size() * 2), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &m_ib,
                                  nullptr) != D3D_OK ||
        m_ib->Lock(0, 0, &p, 0) != D3D_OK)
      return false;
    std::memcpy(p, indices.data(), indices.size() * 2);
    m_ib->Unlock();
    for (int t = 0; t < kTextures; ++t) {
      if (device->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_textures[t], nullptr) != D3D_OK)
        return false;
      D3DLOCKED_RECT locked;
      if (m_textures[t]->LockRect(0, &locked, nullptr, 0) != D3D_OK) return false;
      std::vector<uint32_t> pixels = TexturePixels(t);
      for (int y = 0; y < 32; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, &pixels[size_t(y) * 32], 32 * 4);
      m_textures[t]->UnlockRect(0);
    }
    if (m_shaders) {
      for (int stage = 0; stage < 2; ++stage) {
        const char* text = stage == 0 ? kVertexShaderAsm : kPixelShaderAsm;
        LPD3DXBUFFER code = nullptr;
        if (FAILED(D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &code, nullptr)))
          return false;
        const DWORD* function = static_cast<const DWORD*>(code->GetBufferPointer());
        HRESULT hr =
            stage == 0 ? device->CreateVertexShader(function, &m_vs) : device->CreatePixelShader(function, &m_ps);
        code->Release();
        if (FAILED(hr)) return false;
      }
    }
    return true;
  }

  // The frame's fixed set-up: what stays the same for every draw.
  void BeginFrame(IDirect3DDevice9* device) {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF203040, 1.f, 0);
    device->SetStreamSource(0, m_vb, 0, sizeof(Vertex));
    device->SetIndices(m_ib);
    device->SetFVF(kFvf);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (m_shaders) {
      device->SetVertexShader(m_vs);
      device->SetPixelShader(m_ps);
    } else {
      D3DMATRIX identity = Identity(), viewProjection = ViewProjection();
      device->SetTransform(D3DTS_VIEW, &identity);
      device->SetTransform(D3DTS_PROJECTION, &viewProjection);
      device->SetRenderState(D3DRS_LIGHTING, TRUE);
      device->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
      D3DLIGHT9 light{};
      light.Type = D3DLIGHT_DIRECTIONAL;
      light.Diffuse = {1, 1, 1, 1};
      light.Direction = {0.3f, -0.5f, 0.8f};
      device->SetLight(0, &light);
      device->LightEnable(0, TRUE);
    }
  }

  void Frame(float time) {
    IDirect3DDevice9* device = m_device;
    BeginFrame(device);
    const D3DMATRIX viewProjection = ViewProjection();
    for (int i = 0; i < kDraws; ++i) {
      D3DMATRIX world = World(i, time);
      device->SetTexture(0, m_textures[i % kTextures]);
      device->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 1) ? TRUE : FALSE);
      device->SetRenderState(D3DRS_CULLMODE, (i & 2) ? D3DCULL_CCW : D3DCULL_NONE);
      if (m_shaders) {
        D3DMATRIX wvp = Transposed(Multiply(world, viewProjection));
        device->SetVertexShaderConstantF(0, &wvp._11, 4);
        D3DMATERIAL9 m = Material(i);
        device->SetVertexShaderConstantF(4, &m.Diffuse.r, 1);
      } else {
        device->SetTransform(D3DTS_WORLD, &world);
        D3DMATERIAL9 m = Material(i);
        device->SetMaterial(&m);
      }
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, 0, m_indexCount / 3);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }

 protected:
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  IDirect3DVertexBuffer9* m_vb = nullptr;
  IDirect3DIndexBuffer9* m_ib = nullptr;
  IDirect3DTexture9* m_textures[kTextures] = {};
  IDirect3DVertexShader9* m_vs = nullptr;
  IDirect3DPixelShader9* m_ps = nullptr;
  UINT m_indexCount = 0, m_vertexCount = 0;
  bool m_shaders = false;
};

// --- the same frame through render/'s state cache --------------------------

LRESULT CALLBACK BenchWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class ThroughRender : public StandIn {
 public:
  ~ThroughRender() {
    ReleaseResources();  // before the device they belong to
    if (m_wrapper) m_wrapper->Close();
    if (m_window) DestroyWindow(m_window);
    UnregisterClassA("BenchDraws", nullptr);
  }

  bool Create(UINT width, UINT height) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BenchWindowProc;
    wc.lpszClassName = "BenchDraws";
    RegisterClassA(&wc);
    m_window = CreateWindowExA(0, "BenchDraws", "", WS_POPUP | WS_VISIBLE, 0, 0, int(width), int(height), nullptr,
                               nullptr, nullptr, nullptr);
    if (!m_window) return false;
    m_wrapper = std::make_unique<C3DDevice>();
    DWORD error = 0;
    if (!m_wrapper->Create(m_window, m_window, nullptr, &error)) return false;
    if (!m_wrapper->GetD3DDevice()) return false;
    return CreateResources(m_wrapper->GetD3DDevice());
  }

  void Frame(float time) {
    C3DDevice& r = *m_wrapper;
    IDirect3DDevice9* device = r.GetD3DDevice();
    BeginFrame(device);
    r.SetDefaultRenderStates();
    r.SetLighting(TRUE);
    r.SetFVF(kFvf);
    r.SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
    for (int i = 0; i < kDraws; ++i) {
      D3DMATRIX world = World(i, time);
      r.SetTexture(0, m_textures[i % kTextures]);
      r.SetAlphaBlendEnable((i & 1) ? TRUE : FALSE);
      r.SetCullMode((i & 2) ? D3DCULL_CCW : D3DCULL_NONE);
      r.SetWorldMatrix(&world);
      D3DMATERIAL9 m = Material(i);
      r.SetMaterial(&m);
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_vertexCount, 0, m_indexCount / 3);
    }
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }

 private:
  HWND m_window = nullptr;
  std::unique_ptr<C3DDevice> m_wrapper;
};

// --- raw OpenGL 4.5 -------------------------------------------------------

GLuint Compile(GLenum type, const char* source) {
  GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024];
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    std::fprintf(stderr, "raw GL shader: %s\n", log);
  }
  return shader;
}

const char* kRawVertexLit = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 world;
uniform mat4 viewProjection;
uniform vec4 diffuse;
uniform vec4 ambient;
uniform vec3 lightDirection;
out vec4 colour;
out vec2 texcoord;
void main() {
  vec4 w = vec4(position, 1.0) * world;
  gl_Position = w * viewProjection;
  vec3 n = normalize((vec4(normal, 0.0) * world).xyz);
  float d = max(dot(n, -lightDirection), 0.0);
  colour = vec4(clamp(ambient.rgb * 0.25 + diffuse.rgb * d, 0.0, 1.0), diffuse.a);
  texcoord = uv;
}
)";
// The lit shader with its per-draw values in a uniform block, as the
// stand-in's generated programs keep theirs.
const char* kRawVertexLitBlock = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
layout(std140, binding = 1) uniform Draw {
  mat4 world;
  vec4 diffuse;
  vec4 ambient;
};
uniform mat4 viewProjection;
uniform vec3 lightDirection;
out vec4 colour;
out vec2 texcoord;
void main() {
  vec4 w = vec4(position, 1.0) * world;
  gl_Position = w * viewProjection;
  vec3 n = normalize((vec4(normal, 0.0) * world).xyz);
  float d = max(dot(n, -lightDirection), 0.0);
  colour = vec4(clamp(ambient.rgb * 0.25 + diffuse.rgb * d, 0.0, 1.0), diffuse.a);
  texcoord = uv;
}
)";
const char* kRawVertexShaded = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
uniform mat4 worldViewProjection;
uniform vec4 colourIn;
out vec4 colour;
out vec2 texcoord;
void main() {
  gl_Position = vec4(position, 1.0) * worldViewProjection;
  colour = colourIn;
  texcoord = uv;
}
)";
const char* kRawFragment = R"(#version 450 core
in vec4 colour;
in vec2 texcoord;
layout(binding = 0) uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, texcoord) * colour; }
)";

class RawGl {
 public:
  ~RawGl() {
    if (!m_gl || !m_gl->MakeCurrent()) return;
    glDeleteTextures(kTextures, m_textures);
    glDeleteBuffers(1, &m_vb);
    glDeleteBuffers(1, &m_ib);
    glDeleteVertexArrays(1, &m_vao);
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteRenderbuffers(2, m_targets);
    glDeleteProgram(m_program);
    if (m_ubo) glDeleteBuffers(1, &m_ubo);
  }

  // `block`: the lit variant's per-draw values go through a uniform block
  // re-specified each draw (glNamedBufferData) instead of plain uniforms.
  bool Create(UINT width, UINT height, bool shaders, bool block = false) {
    m_shaders = shaders;
    m_block = block && !shaders;
    m_width = width;
    m_height = height;
    std::string error;
    m_gl = d3d9::GlContext::CreateHeadless(&error);
    if (!m_gl) return false;
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glCreateRenderbuffers(2, m_targets);
    glNamedRenderbufferStorage(m_targets[0], GL_RGBA8, GLsizei(width), GLsizei(height));
    glNamedRenderbufferStorage(m_targets[1], GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
    glCreateFramebuffers(1, &m_fbo);
    glNamedFramebufferRenderbuffer(m_fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_targets[0]);
    glNamedFramebufferRenderbuffer(m_fbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_targets[1]);
    if (glCheckNamedFramebufferStatus(m_fbo, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;

    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
    MakeCube(vertices, indices);
    m_indexCount = GLsizei(indices.size());
    glCreateBuffers(1, &m_vb);
    glNamedBufferStorage(m_vb, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
    glCreateBuffers(1, &m_ib);
    glNamedBufferStorage(m_ib, GLsizeiptr(indices.size() * 2), indices.data(), 0);
    glCreateVertexArrays(1, &m_vao);
    glVertexArrayVertexBuffer(m_vao, 0, m_vb, 0, sizeof(Vertex));
    glVertexArrayElementBuffer(m_vao, m_ib);
    const GLuint offsets[3] = {0, 12, 24};
    const GLint sizes[3] = {3, 3, 2};
    for (GLuint a = 0; a < 3; ++a) {
      glEnableVertexArrayAttrib(m_vao, a);
      glVertexArrayAttribFormat(m_vao, a, sizes[a], GL_FLOAT, GL_FALSE, offsets[a]);
      glVertexArrayAttribBinding(m_vao, a, 0);
    }
    glCreateTextures(GL_TEXTURE_2D, kTextures, m_textures);
    for (int t = 0; t < kTextures; ++t) {
      glTextureStorage2D(m_textures[t], 1, GL_RGBA8, 32, 32);
      std::vector<uint32_t> pixels = TexturePixels(t);
      glTextureSubImage2D(m_textures[t], 0, 0, 0, 32, 32, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
      glTextureParameteri(m_textures[t], GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTextureParameteri(m_textures[t], GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    GLuint vs = Compile(GL_VERTEX_SHADER, shaders ? kRawVertexShaded : m_block ? kRawVertexLitBlock : kRawVertexLit);
    if (m_block) glCreateBuffers(1, &m_ubo);
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kRawFragment);
    m_program = glCreateProgram();
    glAttachShader(m_program, vs);
    glAttachShader(m_program, fs);
    glLinkProgram(m_program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(m_program, GL_LINK_STATUS, &linked);
    if (!linked) return false;
    m_world = glGetUniformLocation(m_program, shaders ? "worldViewProjection" : "world");
    m_colour = glGetUniformLocation(m_program, shaders ? "colourIn" : "diffuse");
    m_ambient = glGetUniformLocation(m_program, "ambient");
    m_viewProjection = glGetUniformLocation(m_program, "viewProjection");
    m_light = glGetUniformLocation(m_program, "lightDirection");
    return true;
  }

  void Frame(float time) {
    m_gl->MakeCurrent();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_fbo);
    glViewport(0, 0, GLsizei(m_width), GLsizei(m_height));
    glDepthMask(GL_TRUE);
    glClearColor(0.125f, 0.1875f, 0.25f, 1.f);
    glClearDepthf(1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFrontFace(GL_CW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(m_program);
    glBindVertexArray(m_vao);
    const D3DMATRIX viewProjection = ViewProjection();
    if (!m_shaders) {
      glUniformMatrix4fv(m_viewProjection, 1, GL_TRUE, &viewProjection._11);
      const float light[3] = {0.3f, -0.5f, 0.8f};
      glUniform3fv(m_light, 1, light);
    }
    for (int i = 0; i < kDraws; ++i) {
      D3DMATRIX world = World(i, time);
      glBindTextureUnit(0, m_textures[i % kTextures]);
      if (i & 1)
        glEnable(GL_BLEND);
      else
        glDisable(GL_BLEND);
      if (i & 2) {
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
      } else {
        glDisable(GL_CULL_FACE);
      }
      D3DMATERIAL9 m = Material(i);
      if (m_shaders) {
        D3DMATRIX wvp = Multiply(world, viewProjection);
        glUniformMatrix4fv(m_world, 1, GL_TRUE, &wvp._11);
        glUniform4fv(m_colour, 1, &m.Diffuse.r);
      } else if (m_block) {
        float values[24];
        D3DMATRIX w = Transposed(world);  // std140 mat4: columns
        std::memcpy(values, &w._11, 64);
        std::memcpy(values + 16, &m.Diffuse.r, 16);
        std::memcpy(values + 20, &m.Ambient.r, 16);
        glNamedBufferData(m_ubo, sizeof values, values, GL_STREAM_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 1, m_ubo);
      } else {
        glUniformMatrix4fv(m_world, 1, GL_TRUE, &world._11);
        glUniform4fv(m_colour, 1, &m.Diffuse.r);
        glUniform4fv(m_ambient, 1, &m.Ambient.r);
      }
      glDrawElements(GL_TRIANGLES, m_indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
  }

 private:
  std::unique_ptr<d3d9::GlContext> m_gl;
  GLuint m_fbo = 0, m_targets[2] = {}, m_vb = 0, m_ib = 0, m_vao = 0, m_program = 0;
  GLuint m_textures[kTextures] = {};
  GLint m_world = -1, m_colour = -1, m_ambient = -1, m_viewProjection = -1, m_light = -1;
  GLsizei m_indexCount = 0;
  UINT m_width = 0, m_height = 0;
  bool m_shaders = false;
  bool m_block = false;
  GLuint m_ubo = 0;
};

// --- the benchmarks -------------------------------------------------------

void Report(benchmark::State& state, const FrameCost& standIn, const FrameCost& gl, int frames) {
  double n = double(frames);
  double sCpu = standIn.cpu / n, sWall = standIn.wall / n, gCpu = gl.cpu / n, gWall = gl.wall / n;
  state.counters["standin_us_per_draw"] = sCpu / kDraws * 1e6;
  state.counters["gl_us_per_draw"] = gCpu / kDraws * 1e6;
  state.counters["cpu_ratio"] = gCpu > 0 ? sCpu / gCpu : 0;
  state.counters["standin_frame_ms"] = sWall * 1e3;
  state.counters["gl_frame_ms"] = gWall * 1e3;
  state.counters["wall_ratio"] = gWall > 0 ? sWall / gWall : 0;
  state.counters["standin_wall_over_cpu"] = sCpu > 0 ? sWall / sCpu : 0;
  state.counters["gl_wall_over_cpu"] = gCpu > 0 ? gWall / gCpu : 0;
}

template <typename Subject>
void RunSideBySide(benchmark::State& state, Subject& subject, RawGl& raw) {
  // One frame each outside the timing: programs, uploads, first allocations.
  subject.Frame(0.f);
  glFinish();
  raw.Frame(0.f);
  glFinish();
  FrameCost standIn, gl;
  int frames = 0;
  float time = 0.f;
  for (auto _ : state) {
    time += 0.01f;
    FrameCost s = TimeFrame([&] { subject.Frame(time); });
    FrameCost g = TimeFrame([&] { raw.Frame(time); });
    standIn.cpu += s.cpu;
    standIn.wall += s.wall;
    gl.cpu += g.cpu;
    gl.wall += g.wall;
    ++frames;
    state.SetIterationTime(s.wall + g.wall);
  }
  Report(state, standIn, gl, frames);
}

// Arguments: width, height, shaders (0 fixed function, 1 vs_1_1/ps_1_1).
void BM_StandInAgainstGl(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL 4.5 here");
  UINT width = UINT(state.range(0)), height = UINT(state.range(1));
  bool shaders = state.range(2) != 0;
  StandIn standIn;
  RawGl raw;
  if (!standIn.Create(width, height, shaders)) return state.SkipWithError("stand-in set-up failed");
  if (!raw.Create(width, height, shaders)) return state.SkipWithError("raw GL set-up failed");
  RunSideBySide(state, standIn, raw);
}
BENCHMARK(BM_StandInAgainstGl)
    ->ArgNames({"w", "h", "shaders"})
    ->Args({64, 64, 0})
    ->Args({1024, 768, 0})
    ->Args({64, 64, 1})
    ->Args({1024, 768, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

// Raw GL with the per-draw values in a uniform block re-specified each draw
// (as the stand-in sends its constants) against plain uniforms: what that
// way of sending values costs the driver by itself. The "standin" counters
// of this benchmark are the uniform-block program's.
void BM_RawGlUniformBlockAgainstUniforms(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL 4.5 here");
  UINT width = UINT(state.range(0)), height = UINT(state.range(1));
  RawGl block, raw;
  if (!block.Create(width, height, false, true) || !raw.Create(width, height, false))
    return state.SkipWithError("raw GL set-up failed");
  RunSideBySide(state, block, raw);
}
BENCHMARK(BM_RawGlUniformBlockAgainstUniforms)
    ->ArgNames({"w", "h"})
    ->Args({64, 64})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

void BM_RenderStateCacheAgainstGl(benchmark::State& state) {
  if (!d3d9::HeadlessGlAvailable()) return state.SkipWithError("no headless OpenGL 4.5 here");
  UINT width = UINT(state.range(0)), height = UINT(state.range(1));
  d3d9::SetAdapterProfiles({d3d9::MakeAdapterProfile("default")});
  {
    ThroughRender render;
    RawGl raw;
    if (!render.Create(width, height)) {
      state.SkipWithError("render/ device set-up failed");
    } else if (!raw.Create(width, height, false)) {
      state.SkipWithError("raw GL set-up failed");
    } else {
      RunSideBySide(state, render, raw);
    }
  }
  d3d9::SetAdapterProfiles({});
}
BENCHMARK(BM_RenderStateCacheAgainstGl)
    ->ArgNames({"w", "h"})
    ->Args({64, 64})
    ->Args({1024, 768})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
