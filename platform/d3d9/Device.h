// IDirect3DDevice9 on OpenGL 4.5 core. The device keeps Direct3D's state
// (DeviceState), enforces Direct3D's call rules with its error codes, and
// turns draws into GL work on the thread that created it: vertex input
// from the declaration or FVF, a program from the active program source
// (fixed function, or the shader source when a shader is set), GL state
// from the render and sampler states, and render targets as framebuffer
// objects. Direct3D conventions hold at the boundary: clip-space depth 0..1
// and an upper-left origin (glClipControl), the half-pixel offset of
// Direct3D 9 rasterisation, BGRA texel order, surfaces stored top row first.
#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/d3d9/AdapterProfile.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/DeviceState.h"
#include "platform/d3d9/GlContext.h"
#include "platform/d3d9/Presenter.h"
#include "platform/d3d9/ProgramCache.h"
#include "platform/d3d9/ProgramSource.h"
#include "platform/d3d9/Surface.h"
#include "platform/win32/Win32.h"

namespace d3d9 {

class Direct3D9;
class GlStateCache;
class Image;
class Resource;
class StateBlock;
class StreamRing;
class Texture;
class VertexDeclaration;

enum class GlObjectKind { Texture, Renderbuffer, Buffer };

class Device;
struct ShaderCode;
// The device that presented last (for screenshots); set by Present, cleared
// when that device goes away.
void RegisterPresentingDevice(Device* device);
// The factory of shader program sources set through D3D9Ext.h, or null.
std::unique_ptr<IProgramSource> (*ShaderProgramSourceFactory())();
void UnregisterPresentingDevice(Device* device);
Device* PresentingDevice();
// The file a screenshot called `name` goes to: `<name>.png` in
// QSB_SCREENSHOT_DIR (default: the working folder), the name made one plain
// file-name component; `screenshot-<n>.png` for an empty name.
std::string ScreenshotPath(const std::string& name);
// Writes beside the screenshot `pngPath` (as `<name>.txt`) which frame it
// shows and the clock time it was drawn at, as lines "frame N", "clock MS"
// and, under a fixed-step clock, "step MS".
bool WriteScreenshotInfo(const std::string& pngPath, const win32::PresentedFrame& frame);

class Device final : public IDirect3DDevice9 {
 public:
  // Creates the device and its GL context; the caller's thread becomes the
  // rendering thread.
  static HRESULT Create(Direct3D9* direct3D, UINT adapter, const AdapterProfile& profile, D3DDEVTYPE type,
                        HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                        IDirect3DDevice9** device);

  // --- used by the device's own objects ---
  // Holds the device lock for a call when the device is multithreaded.
  std::unique_lock<std::recursive_mutex> LockDevice() {
    return m_multithreaded ? std::unique_lock<std::recursive_mutex>(m_mutex) : std::unique_lock<std::recursive_mutex>();
  }
  // True (with the context current) on the rendering thread; false elsewhere.
  // The caller may set any GL state: the draw path sets its own again.
  bool PrepareGl();
  // Deletes a GL object now on the rendering thread, or at its next GL work.
  void DeleteGlObject(GlObjectKind kind, unsigned name);
  void AddResource(Resource* resource);
  void StateBlockCreated() { ++m_liveStateBlocks; }
  void StateBlockDestroyed() { --m_liveStateBlocks; }
  void RemoveResource(Resource* resource);
  HRESULT CaptureStateBlock(StateBlock& block);
  HRESULT ApplyStateBlock(StateBlock& block);
  // Copies a rectangle of `source` level into a GL texture (resolving samples).
  void BlitImage(Image& source, UINT level, unsigned destTexture, UINT destLevel, int sx0, int sy0, int sx1, int sy1,
                 int dx0, int dy0, int dx1, int dy1, bool linear);

  // --- test seams and extensions (see D3D9Ext.h) ---
  void ForceCooperativeLevel(HRESULT level);
  void SetFocusLost(bool lost);
  // The window that shows the presented frames, or null when rendering offscreen.
  bool RendersToWindow() const { return m_gl && m_gl->HasWindow(); }
  HWND DeviceWindow() const { return m_deviceWindow; }
  // A screenshot asked for by the input script: written now on the
  // rendering thread, else after the next Present. Answers whether it was
  // written (or is waiting for that Present).
  bool RequestScreenshot(const std::string& name);
  bool ReadLastFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  bool ReadWindowFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height);
  bool WriteScreenshot(const std::string& path);
  size_t ProgramCount() const { return m_programs.Size(); }
  // Live shaders by code id (Shader.h): when a code's last shader goes, its
  // programs and translation are dropped at the next use of the context.
  void AddShaderUser(uint32_t id);
  void RemoveShaderUser(uint32_t id);
  void SetShaderSource(std::unique_ptr<IProgramSource> source) { m_shaderSource = std::move(source); }
  const AdapterProfile& Profile() const { return m_profile; }

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDirect3DDevice9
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
  Device(Direct3D9* direct3D, UINT adapter, const AdapterProfile& profile, D3DDEVTYPE type, HWND focusWindow,
         DWORD behaviorFlags);
  ~Device();

  HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& parameters);
  // Present under the device's lock; `shown` says whether a frame went to
  // the presenter (the device is then the one screenshots go to).
  HRESULT PresentLocked(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion, bool& shown);
  // Makes the device window cover the desktop in full screen, or gives it
  // back its own place when windowed (nothing without a window on screen).
  void ApplyWindowMode(bool fullScreen);
  // The window whose activation the device follows (the focus window, or
  // the device window without one).
  HWND FocusWindow() const;
  // The SDL window the frames go to is about to be destroyed: the presenter
  // shows what waits and lets go of it, and the device renders offscreen.
  void OnSurfaceGoing(SDL_Window* surface);
  void WritePendingScreenshots();
  // False (with a line on standard error) when `function` is a shader
  // container whose GLSL does not compile.
  bool ContainerCompiles(const DWORD* function, const ShaderCode& code, bool vertex);
  void ResetState();
  bool CheckPresentParameters(D3DPRESENT_PARAMETERS& parameters);
  // D3D_OK when a resource of `bytes` fits: at most the adapter's memory
  // in the default and managed pools (D3DERR_OUTOFVIDEOMEMORY), a sane
  // system allocation otherwise (E_OUTOFMEMORY); never past 32-bit sizes.
  HRESULT CheckResourceBytes(uint64_t bytes, D3DPOOL pool) const;
  // `multiSample` and its quality level as Direct3D takes them (checked
  // against the adapter; D3DMULTISAMPLE_NONMASKABLE included).
  HRESULT NewStandaloneSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage, ImageRole role,
                               D3DMULTISAMPLE_TYPE multiSample, bool lockable, Surface** out,
                               DWORD multiSampleQuality = 0);
  bool FormatSupported(D3DFORMAT format, DWORD usage) const;
  // `object` when this device made it, else null: objects of another
  // device are refused as Direct3D refuses them.
  template <typename T>
  T* Mine(T* object) const {
    return object && object->GetOwner() == this ? object : nullptr;
  }
  // Where state setters write: the block being recorded, or the device.
  DeviceState& Target() { return m_recording ? *m_recordState : m_state; }
  StateMask* RecordMask() { return m_recording ? m_recordMask : nullptr; }
  void DeleteQueuedGlObjects();
  void DropReleasedPrograms();  // the context current

  // Draw path (DeviceDraw.cpp).
  HRESULT CheckDraw();
  // PrepareGl for the draw path, which keeps its GL state cache.
  bool MakeGlCurrent();
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT startVertex, bool indexed, INT baseVertex,
               UINT startIndex, const void* upVertices, UINT upStride, const void* upIndices, D3DFORMAT upIndexFormat,
               UINT upVertexCount);
  bool BindRenderTargets();
  // Draws rectangle `s` of a single-sampled image's level over rectangle
  // `d` of a multisampled one (StretchRect; the context current).
  bool DrawIntoMultisampled(Image& source, UINT level, const RECT& s, Image& dest, const RECT& d, bool linear);
  // Sets the GL state of the render states; `pretransformed` for vertices
  // with POSITIONT (their z is a depth already, no clip planes apply).
  void ApplyRenderStates(bool pretransformed);
  void ApplySampler(UINT slot);
  void Attach(unsigned fbo, Image* image, UINT level);
  bool CurrentElements(std::vector<D3DVERTEXELEMENT9>& elements);
  DrawInputs MakeDrawInputs(const std::vector<D3DVERTEXELEMENT9>& elements);
  struct VertexArray;
  // The vertex array of `elements`, made (or an old one re-laid out) when new.
  VertexArray& VertexArrayFor(const std::vector<D3DVERTEXELEMENT9>& elements);
  // Takes `bytes` of the ring; bindings the device keeps track of are
  // forgotten when the ring moved to another buffer or went round.
  bool RingAllocate(size_t bytes, size_t& offset, uint8_t*& data);
  void InitGlObjects();
  void ReleaseGlObjects();

  std::atomic<ULONG> m_refCount{1};
  Direct3D9* m_direct3D;
  UINT m_adapter;
  AdapterProfile m_profile;
  D3DCAPS9 m_caps;
  D3DDEVTYPE m_type;
  HWND m_focusWindow;
  HWND m_deviceWindow = nullptr;    // hDeviceWindow, else the focus window
  bool m_windowFullScreen = false;  // the device window was made to cover the desktop
  DWORD m_behavior;
  bool m_multithreaded;
  std::recursive_mutex m_mutex;
  std::thread::id m_glThread;
  std::unique_ptr<GlContext> m_gl;
  std::unique_ptr<Presenter> m_presenter;
  D3DPRESENT_PARAMETERS m_parameters{};

  DeviceState m_state;
  bool m_recording = false;
  StateBlock* m_recordBlock = nullptr;
  DeviceState* m_recordState = nullptr;
  StateMask* m_recordMask = nullptr;

  std::vector<BindRef<Surface>> m_backBuffers;
  BindRef<Surface> m_autoDepthStencil;
  BindRef<Surface> m_renderTarget;
  BindRef<Surface> m_depthStencil;
  bool m_inScene = false;
  // Read and changed from the thread that changes the activation as well.
  std::atomic<HRESULT> m_cooperative{D3D_OK};
  std::atomic<bool> m_fullScreen{false};
  // The activation and surface observers reach the device through this
  // link, which the destructor cuts before the device goes.
  struct FocusLink {
    std::mutex mutex;
    Device* device = nullptr;
  };
  std::shared_ptr<FocusLink> m_focusLink;
  int m_activationObserver = 0;
  int m_surfaceObserver = 0;
  std::mutex m_screenshotMutex;
  std::vector<std::string> m_pendingScreenshots;
  win32::PresentedFrame m_lastFrame;  // the frame this device presented last
  // Frames in flight: a fence per presented frame whose GL work may not be
  // done. Present returns without waiting for its frame; it waits only when
  // more than kFramesInFlight frames would be queued (as Direct3D's frame
  // latency allows), or, with pipelining off (QSB_FRAME_PIPELINE=0), for
  // the frame it presents.
  static constexpr size_t kFramesInFlight = 2;
  std::deque<void*> m_frameFences;
  bool m_pipelined = true;
  // Work in flight within frames. Mesa's software rasteriser stores a
  // draw's whole pixel-stage state in its batch of work (some 33 KB for
  // each draw that changes a texture, sampler or pixel constant) and keeps
  // the memory of every batch it has had in flight at once for the rest of
  // the context's life, so the storm's frames of a few thousand draws,
  // queued whole and two frames deep, left over a hundred megabytes
  // behind. Every kChunkDraws draws a fence ends the driver's batch, and
  // the program waits while more than kChunksInFlight of them are
  // unfinished: it stays at most two chunks ahead of the rasteriser, which
  // has work queued all along (the frame's time is the rasteriser's
  // anyway when the program waits). The waits are the frame statistics'
  // throttled_ms.
  static constexpr unsigned kChunkDraws = 256;
  static constexpr size_t kChunksInFlight = 1;
  unsigned m_drawsInChunk = 0;
  std::deque<void*> m_chunkFences;
  // Ends the chunk under way and waits for the ones before it as above.
  void EndChunk();
  // Waits until at most `frames` presented frames are unfinished.
  void WaitForFrames(size_t frames);
  // Waits for the oldest of `fences` (GLsync objects) until at most `keep`
  // are left, deleting each.
  static void FinishOldestFences(std::deque<void*>& fences, size_t keep);
  BOOL m_softwareVertexProcessing = FALSE;
  D3DGAMMARAMP m_gamma;
  CursorImage m_cursor;
  std::map<UINT, std::pair<std::vector<PALETTEENTRY>, uint64_t>> m_palettes;  // entries and version
  uint64_t m_paletteVersion = 0;

  std::atomic<int> m_liveStateBlocks{0};
  std::mutex m_resourceMutex;
  std::set<Resource*> m_resources;
  std::vector<std::pair<GlObjectKind, unsigned>> m_glDeleteQueue;
  std::unordered_map<uint32_t, int> m_shaderUsers;  // under m_resourceMutex
  std::vector<uint32_t> m_releasedCode;             // under m_resourceMutex
  std::atomic<bool> m_codeReleased{false};

  // The declarations SetFVF sets, one per FVF, made at its first use.
  std::map<DWORD, BindRef<VertexDeclaration>> m_fvfDeclarations;

  std::unique_ptr<IProgramSource> m_fixedFunction;
  std::unique_ptr<IProgramSource> m_shaderSource;
  ProgramCache m_programs;
  std::vector<ConstantBlock> m_constants;

  // GL objects of the draw path.
  unsigned m_drawFbo = 0;
  unsigned m_readFbo = 0;
  unsigned m_blitFbo = 0;
  unsigned m_copyProgram = 0, m_copyVertexArray = 0, m_copySampler = 0;  // DrawIntoMultisampled's
  unsigned m_samplers[16] = {};
  unsigned m_constantBuffers[kConstantBindingCount] = {};
  // The data of user-pointer draws.
  std::unique_ptr<StreamRing> m_ring;
  uint64_t m_ringLap = 0;  // the ring's lap the kept spans below belong to
  // What the draw path last set: GL context state (forgotten whenever other
  // GL work runs, see PrepareGl), the vertex arrays' layouts and buffers, the
  // samplers' parameters and the constant blocks' contents.
  std::unique_ptr<GlStateCache> m_glCache;
  // The context was found current in this scene, at this GlContext switch count.
  bool m_glCurrentKnown = false;
  unsigned long m_glSwitches = 0;
  struct VertexBinding {
    unsigned buffer = 0;
    intptr_t offset = 0;
    int stride = 0;
    bool operator==(const VertexBinding&) const = default;
  };
  // One vertex array per vertex layout: its attribute formats are set once,
  // when it is made; its buffer bindings are tracked while known.
  struct VertexArray {
    std::vector<D3DVERTEXELEMENT9> elements;
    unsigned vao = 0;
    uint64_t bindingsGeneration = 0;  // the bindings below hold while m_bindingGeneration is this
    VertexBinding streams[kStreamCount];
    unsigned indexBuffer = ~0u;
    uint64_t lastUse = 0;
  };
  static constexpr size_t kMaxVertexArrays = 64;
  std::vector<std::unique_ptr<VertexArray>> m_vertexArrays;
  VertexArray* m_vertexArray = nullptr;  // the last draw's
  uint64_t m_bindingGeneration = 1;      // counts up when buffer bindings may be stale
  uint64_t m_vertexArrayUses = 0;
  DWORD m_appliedSamplers[16][kSamplerStateCount] = {};
  bool m_samplerKnown[16] = {};
  std::vector<float> m_uploadedConstants[kConstantBindingCount];
  std::vector<D3DVERTEXELEMENT9> m_drawElements;
  std::string m_drawKey;
  // The images attached to m_drawFbo (GL names; 0 for none) and whether that
  // framebuffer was found complete; m_boundValid false forces a re-attach.
  unsigned m_boundColor = 0, m_boundDepth = 0;
  UINT m_boundColorLevel = 0;
  unsigned m_boundDepthPoint = 0;
  bool m_boundColorIsRenderbuffer = false;
  bool m_boundDepthIsRenderbuffer = false;
  bool m_boundValid = false;
  bool m_boundChecked = false;
  bool m_boundComplete = false;
};

}  // namespace d3d9
