// Test doubles of the Direct3D 9 interfaces: a device that records the calls
// it receives (as "Name(arg,arg,...)") and keeps what the render code set,
// and a Direct3D object whose adapters a test scripts. Objects count
// references as COM objects do but are owned by the test, so counts can be
// checked after the code under test released them.
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace rtest {

template <typename T>
std::string N(T value) {
  if constexpr (std::is_enum_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else if constexpr (std::is_signed_v<T>) {
    return std::to_string(static_cast<long long>(value));
  } else {
    return std::to_string(static_cast<unsigned long long>(value));
  }
}
inline std::string F(float value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", value);
  return buffer;
}
inline std::string A(const void* pointer) {
  return pointer != nullptr ? "p" : "0";
}

class CallLog {
 public:
  template <typename... Args>
  void Log(const char* name, Args... args) {
    std::string line = name;
    line += "(";
    bool first = true;
    ((line += (first ? "" : ","), line += args, first = false), ...);
    line += ")";
    calls.push_back(line);
  }
  // Calls whose text starts with one of `prefixes`.
  std::vector<std::string> Filter(std::initializer_list<std::string> prefixes) const {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
      for (const std::string& prefix : prefixes) {
        if (call.rfind(prefix, 0) == 0) {
          out.push_back(call);
          break;
        }
      }
    }
    return out;
  }
  size_t Count(const std::string& call) const {
    size_t n = 0;
    for (const std::string& c : calls) n += c == call;
    return n;
  }
  std::vector<std::string> calls;
};

// Reference counting shared by the fakes.
template <typename Interface>
class Counted : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    if (refs == 0) {
      overReleased = true;
      return 0;
    }
    return --refs;
  }
  ULONG refs = 1;
  bool overReleased = false;
};

class FakeStateBlock : public Counted<IDirect3DStateBlock9> {
 public:
  FakeStateBlock(CallLog* log, int id) : m_log(log), m_id(id) {}
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  HRESULT Capture() override {
    m_log->Log("StateBlock.Capture", N(m_id));
    return D3D_OK;
  }
  HRESULT Apply() override {
    m_log->Log("StateBlock.Apply", N(m_id));
    return D3D_OK;
  }

 private:
  CallLog* m_log;
  int m_id;
};

class FakeVertexShader : public Counted<IDirect3DVertexShader9> {
 public:
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  HRESULT GetFunction(void*, UINT*) override { return E_NOTIMPL; }
  std::vector<DWORD> tokens;
};

class FakeSurface : public Counted<IDirect3DSurface9> {
 public:
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID, void**) override { return E_NOTIMPL; }
  HRESULT GetDesc(D3DSURFACE_DESC* out) override {
    *out = desc;
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return E_NOTIMPL; }
  HRESULT UnlockRect() override { return E_NOTIMPL; }
  D3DSURFACE_DESC desc{};
};

class FakeTexture : public Counted<IDirect3DBaseTexture9> {
 public:
  HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return 1; }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
  void GenerateMipSubLevels() override {}
};

// Caps of a capable device: hardware transform and lighting, vertex shader
// 1.1 with 96 constants, four blend matrices, eight stages.
inline D3DCAPS9 CapableCaps() {
  D3DCAPS9 caps{};
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_PUREDEVICE;
  caps.PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE;
  caps.RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_WFOG | D3DPRASTERCAPS_DEPTHBIAS;
  caps.TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_INDEPENDENTUV;
  caps.Caps2 = D3DCAPS2_FULLSCREENGAMMA;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxVertexBlendMatrices = 4;
  caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
  caps.MaxVertexShaderConst = 96;
  caps.MaxActiveLights = 8;
  return caps;
}

class RecordingDevice : public Counted<IDirect3DDevice9>, public CallLog {
 public:
  explicit RecordingDevice(const D3DCAPS9& deviceCaps = CapableCaps(),
                           const D3DPRESENT_PARAMETERS* parameters = nullptr)
      : caps(deviceCaps) {
    if (parameters != nullptr) present = *parameters;
  }

  // What tests script.
  D3DCAPS9 caps;
  D3DPRESENT_PARAMETERS present{};
  HRESULT cooperativeLevel = D3D_OK;
  std::vector<HRESULT> resetResults;  // consumed one per Reset; D3D_OK when empty
  std::set<std::string> failing;      // names of calls that answer E_FAIL
  // What the code set.
  std::map<int, D3DMATRIX> transforms;
  std::map<DWORD, D3DLIGHT9> lights;
  float constants[256][4] = {};
  std::vector<D3DGAMMARAMP> gammaRamps;
  std::vector<std::unique_ptr<FakeStateBlock>> stateBlocks;
  std::vector<std::unique_ptr<FakeVertexShader>> shaders;
  FakeSurface backBuffer;
  IDirect3DVertexShader9* vertexShader = nullptr;
  int resets = 0;

  HRESULT Result(const char* name) { return failing.count(name) ? E_FAIL : D3D_OK; }

  HRESULT TestCooperativeLevel() override { return cooperativeLevel; }
  HRESULT GetDirect3D(IDirect3D9** out) override {
    *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDeviceCaps(D3DCAPS9* out) override {
    *out = caps;
    return D3D_OK;
  }
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
    Log("Reset");
    ++resets;
    HRESULT hr = D3D_OK;
    if (!resetResults.empty()) {
      hr = resetResults.front();
      resetResults.erase(resetResults.begin());
    }
    if (SUCCEEDED(hr)) {
      present = *parameters;
      cooperativeLevel = D3D_OK;
    }
    return hr;
  }
  HRESULT GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9** surface) override {
    backBuffer.desc.Width = present.BackBufferWidth;
    backBuffer.desc.Height = present.BackBufferHeight;
    backBuffer.desc.Format = present.BackBufferFormat;
    backBuffer.AddRef();
    *surface = &backBuffer;
    return D3D_OK;
  }
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override {
    Log("SetGammaRamp", N(swapChain), N(flags));
    gammaRamps.push_back(*ramp);
  }
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** block) override {
    Log("CreateStateBlock", N(type));
    return NewStateBlock(block);
  }
  HRESULT BeginStateBlock() override {
    Log("BeginStateBlock");
    recording = true;
    return D3D_OK;
  }
  HRESULT EndStateBlock(IDirect3DStateBlock9** block) override {
    Log("EndStateBlock");
    recording = false;
    return NewStateBlock(block);
  }
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override {
    Log("CreateVertexShader");
    if (failing.count("CreateVertexShader")) return E_FAIL;
    shaders.push_back(std::make_unique<FakeVertexShader>());
    for (const DWORD* p = function; p != nullptr && *p != 0x0000FFFF; ++p) shaders.back()->tokens.push_back(*p);
    *shader = shaders.back().get();
    return D3D_OK;
  }
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override {
    Log("SetVertexShader", A(shader));
    vertexShader = shader;
    return D3D_OK;
  }
  HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override {
    Log("SetVertexShaderConstantF", N(start), N(count));
    if (start + count <= 256) std::memcpy(constants[start], data, count * 16);
    return D3D_OK;
  }
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override {
    Log("SetLight", N(index), N(light->Type));
    lights[index] = *light;
    return D3D_OK;
  }
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    Log("SetTransform", N(state));
    transforms[state] = *matrix;
    return D3D_OK;
  }
  HRESULT SetPaletteEntries(UINT number, const PALETTEENTRY*) override {
    Log("SetPaletteEntries", N(number));
    return Result("SetPaletteEntries");
  }
  HRESULT SetCurrentTexturePalette(UINT number) override {
    Log("SetCurrentTexturePalette", N(number));
    return Result("SetCurrentTexturePalette");
  }
  HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08x", color);
    Log("Clear", N(count), N(flags), std::string(colour), F(z), N(stencil));
    return D3D_OK;
  }
  HRESULT SetViewport(const D3DVIEWPORT9* v) override {
    Log("SetViewport", N(v->X), N(v->Y), N(v->Width), N(v->Height));
    return D3D_OK;
  }
  HRESULT SetMaterial(const D3DMATERIAL9*) override {
    Log("SetMaterial");
    return D3D_OK;
  }

 private:
  HRESULT NewStateBlock(IDirect3DStateBlock9** block) {
    stateBlocks.push_back(std::make_unique<FakeStateBlock>(this, static_cast<int>(stateBlocks.size())));
    *block = stateBlocks.back().get();
    return D3D_OK;
  }
  bool recording = false;

 public:
  UINT GetAvailableTextureMem() override {
    Log("GetAvailableTextureMem");
    return {};
  }
  HRESULT EvictManagedResources() override {
    Log("EvictManagedResources");
    return Result("EvictManagedResources");
  }
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override {
    Log("GetDisplayMode", N(swapChain), A(mode));
    return Result("GetDisplayMode");
  }
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override {
    Log("GetCreationParameters", A(parameters));
    return Result("GetCreationParameters");
  }
  HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override {
    Log("SetCursorProperties", N(xHotSpot), N(yHotSpot), A(cursorBitmap));
    return Result("SetCursorProperties");
  }
  void SetCursorPosition(int x, int y, DWORD flags) override { Log("SetCursorPosition", N(x), N(y), N(flags)); }
  BOOL ShowCursor(BOOL show) override {
    Log("ShowCursor", N(show));
    return {};
  }
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override {
    Log("Present", A(sourceRect), A(destRect), A(destWindowOverride), A(dirtyRegion));
    return Result("Present");
  }
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override {
    Log("GetRasterStatus", N(swapChain), A(status));
    return Result("GetRasterStatus");
  }
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override { Log("GetGammaRamp", N(swapChain), A(ramp)); }
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override {
    Log("CreateTexture", N(width), N(height), N(levels), N(usage), N(format), N(pool), A(texture), A(sharedHandle));
    return Result("CreateTexture");
  }
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                             HANDLE* sharedHandle) override {
    Log("CreateVertexBuffer", N(length), N(usage), N(fvf), N(pool), A(vertexBuffer), A(sharedHandle));
    return Result("CreateVertexBuffer");
  }
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override {
    Log("CreateIndexBuffer", N(length), N(usage), N(format), N(pool), A(indexBuffer), A(sharedHandle));
    return Result("CreateIndexBuffer");
  }
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                             HANDLE* sharedHandle) override {
    Log("CreateRenderTarget", N(width), N(height), N(format), N(multiSample), N(multisampleQuality), N(lockable),
        A(surface), A(sharedHandle));
    return Result("CreateRenderTarget");
  }
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override {
    Log("CreateDepthStencilSurface", N(width), N(height), N(format), N(multiSample), N(multisampleQuality), N(discard),
        A(surface), A(sharedHandle));
    return Result("CreateDepthStencilSurface");
  }
  HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface,
                        const POINT* destPoint) override {
    Log("UpdateSurface", A(sourceSurface), A(sourceRect), A(destinationSurface), A(destPoint));
    return Result("UpdateSurface");
  }
  HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override {
    Log("UpdateTexture", A(sourceTexture), A(destinationTexture));
    return Result("UpdateTexture");
  }
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override {
    Log("GetRenderTargetData", A(renderTarget), A(destSurface));
    return Result("GetRenderTargetData");
  }
  HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override {
    Log("StretchRect", A(sourceSurface), A(sourceRect), A(destSurface), A(destRect), N(filter));
    return Result("StretchRect");
  }
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    Log("ColorFill", A(surface), A(rect), N(color));
    return Result("ColorFill");
  }
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override {
    Log("CreateOffscreenPlainSurface", N(width), N(height), N(format), N(pool), A(surface), A(sharedHandle));
    return Result("CreateOffscreenPlainSurface");
  }
  HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override {
    Log("SetRenderTarget", N(renderTargetIndex), A(renderTarget));
    return Result("SetRenderTarget");
  }
  HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override {
    Log("GetRenderTarget", N(renderTargetIndex), A(renderTarget));
    return Result("GetRenderTarget");
  }
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override {
    Log("SetDepthStencilSurface", A(newZStencil));
    return Result("SetDepthStencilSurface");
  }
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override {
    Log("GetDepthStencilSurface", A(zStencilSurface));
    return Result("GetDepthStencilSurface");
  }
  HRESULT BeginScene() override {
    Log("BeginScene");
    return Result("BeginScene");
  }
  HRESULT EndScene() override {
    Log("EndScene");
    return Result("EndScene");
  }
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override {
    Log("GetTransform", N(state), A(matrix));
    return Result("GetTransform");
  }
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    Log("MultiplyTransform", N(state), A(matrix));
    return Result("MultiplyTransform");
  }
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
    Log("GetViewport", A(viewport));
    return Result("GetViewport");
  }
  HRESULT GetMaterial(D3DMATERIAL9* material) override {
    Log("GetMaterial", A(material));
    return Result("GetMaterial");
  }
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override {
    Log("GetLight", N(index), A(light));
    return Result("GetLight");
  }
  HRESULT LightEnable(DWORD index, BOOL enable) override {
    Log("LightEnable", N(index), N(enable));
    return Result("LightEnable");
  }
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override {
    Log("GetLightEnable", N(index), A(enable));
    return Result("GetLightEnable");
  }
  HRESULT SetClipPlane(DWORD index, const float* plane) override {
    Log("SetClipPlane", N(index), A(plane));
    return Result("SetClipPlane");
  }
  HRESULT GetClipPlane(DWORD index, float* plane) override {
    Log("GetClipPlane", N(index), A(plane));
    return Result("GetClipPlane");
  }
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
    Log("SetRenderState", N(state), N(value));
    return Result("SetRenderState");
  }
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
    Log("GetRenderState", N(state), A(value));
    return Result("GetRenderState");
  }
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override {
    Log("GetTexture", N(stage), A(texture));
    return Result("GetTexture");
  }
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
    Log("SetTexture", N(stage), A(texture));
    return Result("SetTexture");
  }
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
    Log("GetTextureStageState", N(stage), N(type), A(value));
    return Result("GetTextureStageState");
  }
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
    Log("SetTextureStageState", N(stage), N(type), N(value));
    return Result("SetTextureStageState");
  }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
    Log("GetSamplerState", N(sampler), N(type), A(value));
    return Result("GetSamplerState");
  }
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
    Log("SetSamplerState", N(sampler), N(type), N(value));
    return Result("SetSamplerState");
  }
  HRESULT ValidateDevice(DWORD* numPasses) override {
    Log("ValidateDevice", A(numPasses));
    return Result("ValidateDevice");
  }
  HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override {
    Log("GetPaletteEntries", N(paletteNumber), A(entries));
    return Result("GetPaletteEntries");
  }
  HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override {
    Log("GetCurrentTexturePalette", A(paletteNumber));
    return Result("GetCurrentTexturePalette");
  }
  HRESULT SetScissorRect(const RECT* rect) override {
    Log("SetScissorRect", A(rect));
    return Result("SetScissorRect");
  }
  HRESULT GetScissorRect(RECT* rect) override {
    Log("GetScissorRect", A(rect));
    return Result("GetScissorRect");
  }
  HRESULT SetSoftwareVertexProcessing(BOOL software) override {
    Log("SetSoftwareVertexProcessing", N(software));
    return Result("SetSoftwareVertexProcessing");
  }
  BOOL GetSoftwareVertexProcessing() override {
    Log("GetSoftwareVertexProcessing");
    return {};
  }
  HRESULT SetNPatchMode(float segments) override {
    Log("SetNPatchMode", F(segments));
    return Result("SetNPatchMode");
  }
  float GetNPatchMode() override {
    Log("GetNPatchMode");
    return 0.0f;
  }
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override {
    Log("DrawPrimitive", N(primitiveType), N(startVertex), N(primitiveCount));
    return Result("DrawPrimitive");
  }
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override {
    Log("DrawIndexedPrimitive", N(primitiveType), N(baseVertexIndex), N(minVertexIndex), N(numVertices), N(startIndex),
        N(primitiveCount));
    return Result("DrawIndexedPrimitive");
  }
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                          UINT vertexStreamZeroStride) override {
    Log("DrawPrimitiveUP", N(primitiveType), N(primitiveCount), A(vertexStreamZeroData), N(vertexStreamZeroStride));
    return Result("DrawPrimitiveUP");
  }
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                 const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override {
    Log("DrawIndexedPrimitiveUP", N(primitiveType), N(minVertexIndex), N(numVertices), N(primitiveCount), A(indexData),
        N(indexDataFormat), A(vertexStreamZeroData), N(vertexStreamZeroStride));
    return Result("DrawIndexedPrimitiveUP");
  }
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                  IDirect3DVertexDeclaration9** declaration) override {
    Log("CreateVertexDeclaration", A(vertexElements), A(declaration));
    return Result("CreateVertexDeclaration");
  }
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
    Log("SetVertexDeclaration", A(declaration));
    return Result("SetVertexDeclaration");
  }
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override {
    Log("GetVertexDeclaration", A(declaration));
    return Result("GetVertexDeclaration");
  }
  HRESULT SetFVF(DWORD fvf) override {
    Log("SetFVF", N(fvf));
    return Result("SetFVF");
  }
  HRESULT GetFVF(DWORD* fvf) override {
    Log("GetFVF", A(fvf));
    return Result("GetFVF");
  }
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override {
    Log("GetVertexShader", A(shader));
    return Result("GetVertexShader");
  }
  HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override {
    Log("GetVertexShaderConstantF", N(startRegister), A(constantData), N(vector4fCount));
    return Result("GetVertexShaderConstantF");
  }
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override {
    Log("SetVertexShaderConstantI", N(startRegister), A(constantData), N(vector4iCount));
    return Result("SetVertexShaderConstantI");
  }
  HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override {
    Log("GetVertexShaderConstantI", N(startRegister), A(constantData), N(vector4iCount));
    return Result("GetVertexShaderConstantI");
  }
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override {
    Log("SetVertexShaderConstantB", N(startRegister), A(constantData), N(boolCount));
    return Result("SetVertexShaderConstantB");
  }
  HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override {
    Log("GetVertexShaderConstantB", N(startRegister), A(constantData), N(boolCount));
    return Result("GetVertexShaderConstantB");
  }
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                          UINT stride) override {
    Log("SetStreamSource", N(streamNumber), A(streamData), N(offsetInBytes), N(stride));
    return Result("SetStreamSource");
  }
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                          UINT* stride) override {
    Log("GetStreamSource", N(streamNumber), A(streamData), A(offsetInBytes), A(stride));
    return Result("GetStreamSource");
  }
  HRESULT SetStreamSourceFreq(UINT streamNumber, UINT divider) override {
    Log("SetStreamSourceFreq", N(streamNumber), N(divider));
    return Result("SetStreamSourceFreq");
  }
  HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* divider) override {
    Log("GetStreamSourceFreq", N(streamNumber), A(divider));
    return Result("GetStreamSourceFreq");
  }
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override {
    Log("SetIndices", A(indexData));
    return Result("SetIndices");
  }
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override {
    Log("GetIndices", A(indexData));
    return Result("GetIndices");
  }
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override {
    Log("CreatePixelShader", A(function), A(shader));
    return Result("CreatePixelShader");
  }
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override {
    Log("SetPixelShader", A(shader));
    return Result("SetPixelShader");
  }
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override {
    Log("GetPixelShader", A(shader));
    return Result("GetPixelShader");
  }
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override {
    Log("SetPixelShaderConstantF", N(startRegister), A(constantData), N(vector4fCount));
    return Result("SetPixelShaderConstantF");
  }
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override {
    Log("GetPixelShaderConstantF", N(startRegister), A(constantData), N(vector4fCount));
    return Result("GetPixelShaderConstantF");
  }
  HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override {
    Log("SetPixelShaderConstantI", N(startRegister), A(constantData), N(vector4iCount));
    return Result("SetPixelShaderConstantI");
  }
  HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override {
    Log("GetPixelShaderConstantI", N(startRegister), A(constantData), N(vector4iCount));
    return Result("GetPixelShaderConstantI");
  }
  HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override {
    Log("SetPixelShaderConstantB", N(startRegister), A(constantData), N(boolCount));
    return Result("SetPixelShaderConstantB");
  }
  HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override {
    Log("GetPixelShaderConstantB", N(startRegister), A(constantData), N(boolCount));
    return Result("GetPixelShaderConstantB");
  }
};

// One scripted adapter.
struct ScriptedAdapter {
  D3DADAPTER_IDENTIFIER9 identifier{};
  D3DDISPLAYMODE desktop{800, 600, 60, D3DFMT_X8R8G8B8};
  std::vector<D3DDISPLAYMODE> modes;                     // every format together
  std::map<D3DDEVTYPE, D3DCAPS9> deviceTypes;            // the device types offered
  std::set<D3DFORMAT> windowedFormats{D3DFMT_X8R8G8B8};  // CheckDeviceType(windowed) succeeds
  std::set<D3DFORMAT> fullScreenFormats{D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A8R8G8B8};
  std::set<D3DFORMAT> depthFormats{D3DFMT_D24S8, D3DFMT_D16};
  std::set<D3DMULTISAMPLE_TYPE> multiSampleTypes{D3DMULTISAMPLE_NONE};
};

class ScriptedDirect3D : public Counted<IDirect3D9>, public CallLog {
 public:
  std::vector<ScriptedAdapter> adapters;
  HRESULT createResult = D3D_OK;
  std::vector<std::unique_ptr<RecordingDevice>> devices;

  RecordingDevice* LastDevice() { return devices.empty() ? nullptr : devices.back().get(); }

  UINT GetAdapterCount() override { return static_cast<UINT>(adapters.size()); }
  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    *identifier = adapters[adapter].identifier;
    return D3D_OK;
  }
  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter >= adapters.size()) return 0;
    UINT count = 0;
    for (const D3DDISPLAYMODE& mode : adapters[adapter].modes) count += mode.Format == format;
    return count;
  }
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT index, D3DDISPLAYMODE* out) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    for (const D3DDISPLAYMODE& mode : adapters[adapter].modes) {
      if (mode.Format != format) continue;
      if (index-- == 0) {
        *out = mode;
        return D3D_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    *mode = adapters[adapter].desktop;
    return D3D_OK;
  }
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBuffer,
                          BOOL windowed) override {
    if (adapter >= adapters.size() || !adapters[adapter].deviceTypes.count(type) || adapterFormat != backBuffer)
      return D3DERR_NOTAVAILABLE;
    const auto& formats = windowed ? adapters[adapter].windowedFormats : adapters[adapter].fullScreenFormats;
    return formats.count(adapterFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE,
                            D3DFORMAT check) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return adapters[adapter].depthFormats.count(check) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE, D3DFORMAT format, BOOL windowed,
                                     D3DMULTISAMPLE_TYPE type, DWORD* levels) override {
    Log("CheckDeviceMultiSampleType", N(format), N(windowed), N(type));
    if (adapter >= adapters.size() || !adapters[adapter].multiSampleTypes.count(type)) return D3DERR_NOTAVAILABLE;
    if (levels != nullptr) *levels = 1;
    return D3D_OK;
  }
  HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT depth) override {
    if (adapter >= adapters.size()) return D3DERR_INVALIDCALL;
    return adapters[adapter].depthFormats.count(depth) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (adapter >= adapters.size() || !adapters[adapter].deviceTypes.count(type)) return D3DERR_NOTAVAILABLE;
    *caps = adapters[adapter].deviceTypes.at(type);
    caps->AdapterOrdinal = adapter;
    caps->DeviceType = type;
    return D3D_OK;
  }
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behavior, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) override {
    Log("CreateDevice", N(adapter), N(type), N(behavior));
    *device = nullptr;
    if (FAILED(createResult)) return createResult;
    D3DCAPS9 caps{};
    GetDeviceCaps(adapter, type, &caps);
    devices.push_back(std::make_unique<RecordingDevice>(caps, parameters));
    *device = devices.back().get();
    return D3D_OK;
  }
};

// A capable adapter with a HAL device and a few modes.
inline ScriptedAdapter CapableAdapter() {
  ScriptedAdapter adapter;
  adapter.identifier.VendorId = 0x10DE;
  adapter.deviceTypes[D3DDEVTYPE_HAL] = CapableCaps();
  adapter.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8},
                   {800, 600, 75, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
                   {1024, 768, 60, D3DFMT_R5G6B5},  {1280, 1024, 60, D3DFMT_X8R8G8B8}};
  return adapter;
}

}  // namespace rtest
