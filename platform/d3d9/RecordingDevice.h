// A device that records every call made on it, with its arguments, and
// passes it on to a wrapped device (or to none). Tests of code that drives
// Direct3D check the call sequence here, and script results (a lost device
// on Present, a failing CreateTexture) without touching a real device.
//
// Calls are recorded as text: the method name and its arguments in
// parentheses, integers in decimal, floats as %g, pointers as "null" or
// "ptr", e.g. "SetRenderState(137, 0)" or "SetTexture(0, ptr)".
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace d3d9 {

class RecordingDevice final : public IDirect3DDevice9 {
 public:
  // Wraps `inner` (one reference is taken; may be null). Without an inner
  // device, calls answer D3D_OK with zeroed outputs, and creation calls
  // D3DERR_NOTAVAILABLE, unless a result is scripted.
  explicit RecordingDevice(IDirect3DDevice9* inner);
  // A recorder that stands alone, for tests of code that needs a device but
  // no pictures: it answers GetDeviceCaps with `caps` and GetBackBuffer with
  // a surface of the back buffer's size and format (from `parameters`, and
  // from those of each successful Reset); it keeps what was set (transforms,
  // lights and their enables, the viewport, vertex-shader float constants,
  // the vertex shader, the gamma ramp) and answers the matching Get calls
  // with it; it makes state blocks, whose Capture and Apply are recorded as
  // "StateBlock.Capture(n)" and "StateBlock.Apply(n)" with n counting the
  // blocks from 0 in order of creation (BeginStateBlock and EndStateBlock
  // pair as on a device: an unmatched one answers D3DERR_INVALIDCALL and
  // leaves the out pointer alone), and vertex shaders, whose
  // GetFunction answers the tokens they were made from, and vertex buffers
  // in memory, whose locks and unlocks are recorded as
  // "VertexBuffer.Lock(offset, size, flags)" and "VertexBuffer.Unlock()",
  // and index buffers likewise ("IndexBuffer.Lock", "IndexBuffer.Unlock").
  // Their locks take scripted results too: ScriptResult("VertexBuffer.Lock",
  // D3DERR_INVALIDCALL) makes the next lock of any of its vertex buffers
  // fail (recorded, no memory handed out).
  // Other creation calls fail as without an inner device.
  RecordingDevice(const D3DCAPS9& caps, const D3DPRESENT_PARAMETERS& parameters);
  // The current reference count.
  ULONG RefCount() const;
  // A stand-alone recorder's presentation parameters: those it was made
  // with, or those of the last successful Reset.
  D3DPRESENT_PARAMETERS PresentParameters() const;

  std::vector<std::string> Calls() const;
  // The recorded calls of one method.
  std::vector<std::string> CallsOf(const std::string& method) const;
  void ClearCalls();
  // Whether calls are recorded as text (the default). A recorder that keeps
  // none only counts them: code that drives it for long runs and never reads
  // the log (the file readers' fuzz targets, hundreds of thousands of calls a
  // frame) pays neither for the text nor for the log's growth. Scripted
  // results answer either way. Turning it off also forgets the log; a call
  // made on another thread while it is turned on may be logged without its
  // arguments.
  void KeepCalls(bool keep);
  bool KeepsCalls() const;
  // Calls made since the recorder was made or the log was last cleared,
  // whether kept or only counted.
  std::uint64_t CallCount() const;
  // The next `times` calls of `method` answer `result` without reaching
  // the inner device (times < 0: every call from now on).
  void ScriptResult(const std::string& method, HRESULT result, int times = 1);
  // A stand-alone recorder's textures: refused (D3DERR_NOTAVAILABLE, the
  // default) or, once turned on, made in memory for a format the device
  // knows, with every level lockable, itself or through its surface
  // (GetSurfaceLevel). A texture of more than kMemoryTextureLimit bytes
  // answers D3DERR_OUTOFVIDEOMEMORY. For code that fills textures from data
  // files and needs no pictures (the file readers' fuzz targets).
  void MakeTexturesInMemory(bool on);
  static constexpr size_t kMemoryTextureLimit = size_t(64) << 20;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT EvictManagedResources() override;
  HRESULT GetDirect3D(IDirect3D9** direct3D) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
  HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
  void SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) override;
  void GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** vertexBuffer,
                             HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                             DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                             HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                    DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override;
  HRESULT UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destinationSurface,
                        const POINT* destPoint) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture9* sourceTexture, IDirect3DBaseTexture9* destinationTexture) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) override;
  HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect, IDirect3DSurface9* destSurface,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, HANDLE* sharedHandle) override;
  HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
  HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(IDirect3DStateBlock9** stateBlock) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT ValidateDevice(DWORD* numPasses) override;
  HRESULT SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) override;
  HRESULT GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) override;
  HRESULT SetCurrentTexturePalette(UINT paletteNumber) override;
  HRESULT GetCurrentTexturePalette(UINT* paletteNumber) override;
  HRESULT SetScissorRect(const RECT* rect) override;
  HRESULT GetScissorRect(RECT* rect) override;
  HRESULT SetSoftwareVertexProcessing(BOOL software) override;
  BOOL GetSoftwareVertexProcessing() override;
  HRESULT SetNPatchMode(float segments) override;
  float GetNPatchMode() override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* vertexStreamZeroData,
                          UINT vertexStreamZeroStride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                 UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                 const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                  IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
  HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override;
  HRESULT GetVertexShader(IDirect3DVertexShader9** shader) override;
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
  HRESULT GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
  HRESULT SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
  HRESULT GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
  HRESULT SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
  HRESULT GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                          UINT stride) override;
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                          UINT* stride) override;
  HRESULT SetStreamSourceFreq(UINT streamNumber, UINT divider) override;
  HRESULT GetStreamSourceFreq(UINT streamNumber, UINT* divider) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT GetPixelShader(IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) override;
  HRESULT GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) override;
  HRESULT SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) override;
  HRESULT GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) override;
  HRESULT SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) override;
  HRESULT GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) override;

 private:
  ~RecordingDevice();
  void Record(const char* method, const std::string& arguments);
  bool Scripted(const char* method, HRESULT* result);

  // The arguments as recorded; nothing to format when calls are not kept.
  template <typename... Args>
  std::string Format(const Args&... args) const {
    if (!m_log->keep.load(std::memory_order_relaxed)) return std::string();
    std::ostringstream out;
    int index = 0;
    ((out << (index++ ? ", " : "") << Text(args)), ...);
    return out.str();
  }
  static std::string Text(const void* p) { return p ? "ptr" : "null"; }
  static std::string Text(float f);
  template <typename T>
  static std::string Text(const T& value) {
    if constexpr (std::is_pointer_v<T>) {
      return value ? "ptr" : "null";
    } else if constexpr (std::is_enum_v<T>) {
      return std::to_string(static_cast<long long>(value));
    } else {
      return std::to_string(value);
    }
  }

  // Forwards to the inner device unless a result is scripted; without an
  // inner device answers `fallback`.
  template <typename Fn>
  HRESULT Forward(const char* method, const std::string& arguments, HRESULT fallback, Fn&& call) {
    Record(method, arguments);
    HRESULT result;
    if (Scripted(method, &result)) return result;
    return m_inner ? call(m_inner) : fallback;
  }

  // The calls and the scripted results, shared with the objects a
  // stand-alone recorder makes.
  struct CallLog {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> calls;
    std::map<std::string, std::vector<std::pair<HRESULT, int>>> scripts;
    std::atomic<bool> keep{true};
    std::atomic<std::uint64_t> count{0};
    // Results still scripted, so that a call finds none without the lock.
    std::atomic<std::size_t> pending{0};
    void Add(const char* method, const std::string& arguments);
    // Add, with the arguments made only when the call is kept.
    template <typename Fn>
    void AddLazily(const char* method, Fn&& arguments) {
      if (keep.load(std::memory_order_relaxed))
        Add(method, arguments());
      else
        count.fetch_add(1, std::memory_order_relaxed);
    }
    // Takes the next scripted result of `method`, if any.
    bool Scripted(const char* method, HRESULT* result);
  };
  struct StandAlone;
  friend class StandAloneStateBlock;
  friend class StandAloneVertexBuffer;
  friend class StandAloneIndexBuffer;

  IDirect3DDevice9* m_inner;
  ULONG m_refCount = 1;
  mutable std::mutex m_mutex;
  // Shared with the state blocks and vertex buffers of a stand-alone
  // recorder.
  std::shared_ptr<CallLog> m_log = std::make_shared<CallLog>();
  std::unique_ptr<StandAlone> m_alone;
};

}  // namespace d3d9
