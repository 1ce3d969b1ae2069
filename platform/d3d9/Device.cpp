#include "platform/d3d9/Device.h"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/d3d9/Buffer.h"
#include "platform/d3d9/Direct3D9.h"
#include "platform/d3d9/FixedFunction.h"
#include "platform/d3d9/FrameStats.h"
#include "platform/d3d9/GlApi.h"
#include "platform/d3d9/GlStateCache.h"
#include "platform/d3d9/ProgramCache.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/ShaderSource.h"
#include "platform/d3d9/StateBlock.h"
#include "platform/d3d9/StreamRing.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VertexDeclaration.h"
#include "platform/d3d9/shader/ShaderContainer.h"
#include "platform/win32/Sdl.h"
#include "platform/win32/Win32.h"

namespace d3d9 {
namespace {

// A plain linear search over the profile's format list.
bool Contains(const std::vector<D3DFORMAT>& list, D3DFORMAT format) {
  return std::find(list.begin(), list.end(), format) != list.end();
}

// The sample count a multisample type and quality level stand for on the
// adapter: a numbered type with a quality below the profile's levels, or
// D3DMULTISAMPLE_NONMASKABLE whose quality q picks the profile's q-th type
// (CheckDeviceMultiSampleType reports one level per type). False when the
// adapter has no such type or level.
bool MultiSampleCount(const AdapterProfile& profile, D3DMULTISAMPLE_TYPE type, DWORD quality,
                      D3DMULTISAMPLE_TYPE& samples) {
  // Set before any check, so a caller sees NONE whenever false is returned.
  samples = D3DMULTISAMPLE_NONE;
  if (type == D3DMULTISAMPLE_NONE) return true;
  const auto& types = profile.multiSampleTypes;
  // The quality picks by position: with profile types {2, 4}, quality 1 gives 4 samples, while
  // quality 2 is past the list and is refused.
  if (type == D3DMULTISAMPLE_NONMASKABLE) {
    if (quality >= types.size()) return false;
    samples = types[quality];
    return true;
  }
  // A numbered type must be in the profile and its quality must be below the level count: with one
  // level, type 4 at quality 0 passes and quality 1 fails.
  if (std::find(types.begin(), types.end(), type) == types.end() || quality >= profile.multiSampleQualityLevels)
    return false;
  samples = type;
  return true;
}

// The COM getter convention: the caller gets its own reference. A null object yields a null out
// pointer and still D3D_OK, so getters that must report an empty binding check for it first.
template <typename I, typename T>
HRESULT HandOut(T* object, I** out) {
  if (object) object->AddRef();
  *out = object;
  return D3D_OK;
}

// Standard row-by-column product r = a * b. With row vectors, v * r applies a first and then b.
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

// Also held by the screenshot handler for as long as it uses g_presentingDevice, so
// UnregisterPresentingDevice in a device's destructor waits until a screenshot in progress is
// done.
std::mutex g_presentingMutex;
Device* g_presentingDevice = nullptr;

}  // namespace

// Called from Present only after the device lock has been released, which keeps the lock order
// registry first, device second.
void RegisterPresentingDevice(Device* device) {
  std::lock_guard<std::mutex> lock(g_presentingMutex);
  g_presentingDevice = device;
}

void UnregisterPresentingDevice(Device* device) {
  std::lock_guard<std::mutex> lock(g_presentingMutex);
  // Clears the entry only if this device still holds it, so a device being destroyed does not
  // unregister a newer presenter.
  if (g_presentingDevice == device) g_presentingDevice = nullptr;
}

Device* PresentingDevice() {
  std::lock_guard<std::mutex> lock(g_presentingMutex);
  return g_presentingDevice;
}

namespace {

// The largest viewport corner OpenGL 4.5 promises to address (its smallest
// GL_MAX_VIEWPORT_DIMS).
constexpr uint64_t kMaxViewportExtent = 16384;

// The surface GDI painted for a top-level window, as a PNG file.
bool WriteWindowSurfacePng(HWND window, const std::string& path) {
  // The window surface is read from the root window, after its window tree has been updated so
  // that pending paints show in it.
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  win32::UpdateWindowTree(GetAncestor(window, GA_ROOT));
  if (!win32::ReadWindowSurface(GetAncestor(window, GA_ROOT), pixels, width, height)) return false;
  if (!WritePngFile(path, pixels.data(), static_cast<UINT>(width), static_cast<UINT>(height))) return false;
  // A dialog's picture: the last frame presented, at the clock's time now.
  win32::PresentedFrame frame = win32::LastPresentedFrame();
  // The frame number is the last presented one, but its clock is replaced by the current time.
  frame.clock = timeGetTime();
  // The result of the info file is ignored: the call reports success once the PNG itself has been
  // written.
  WriteScreenshotInfo(path, frame);
  std::fprintf(stderr, "d3d9: screenshot %s\n", path.c_str());
  return true;
}

// Screenshots that the input script asks for go to the device that
// presented last (registered once, when the first device is made).
void RegisterScreenshotHandler() {
  // The handler is installed once per process, however many devices are created.
  static std::once_flag once;
  std::call_once(once, [] {
    win32::SetScreenshotHandler([](HWND window, const std::string& name) {
      // Held while the device is used: a device going away waits for it.
      std::lock_guard<std::mutex> lock(g_presentingMutex);
      // A window GDI paints: the picture GDI made of it.
      if (window && win32::IsGdiPainted(window)) return WriteWindowSurfacePng(window, ScreenshotPath(name));
      // No device has presented yet (or the last one is gone), so there is nothing to capture.
      if (!g_presentingDevice) {
        std::fprintf(stderr, "d3d9: screenshot %s: no frame has been presented yet\n", name.c_str());
        return false;
      }
      // On the GL thread the shot is written now; from another thread it is queued for the next
      // successful Present and counts as success at once.
      return g_presentingDevice->RequestScreenshot(name);
    });
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Creation, lifetime, threads
// ---------------------------------------------------------------------------

Device::Device(Direct3D9* direct3D, UINT adapter, const AdapterProfile& profile, D3DDEVTYPE type, HWND focusWindow,
               DWORD behaviorFlags)
    : m_direct3D(direct3D),
      m_adapter(adapter),
      m_profile(profile),
      m_type(type),
      m_focusWindow(focusWindow),
      m_behavior(behaviorFlags),
      m_multithreaded((behaviorFlags & D3DCREATE_MULTITHREADED) != 0),
      m_glThread(std::this_thread::get_id()),
      m_fixedFunction(std::make_unique<FixedFunctionSource>()) {
  // Balanced by the Release at the end of the destructor.
  m_direct3D->AddRef();
  // The caps start as the profile's and are then adjusted for this device's adapter, type and
  // vertex processing.
  m_caps = profile.caps;
  m_caps.DeviceType = type;
  m_caps.AdapterOrdinal = adapter;
  m_caps.MasterAdapterOrdinal = adapter;
  // A software-processing device on a profile without hardware vertex processing reports software
  // limits, and it borrows the vertex processing caps of the "default" profile.
  if ((behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) && !profile.hardwareVertexProcessing) {
    // Software vertex processing emulates what the hardware lacks.
    m_caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    m_caps.MaxVertexShaderConst = 256;
    m_caps.MaxVertexBlendMatrices = 4;
    m_caps.MaxActiveLights = 8;
    m_caps.MaxUserClipPlanes = 6;
    m_caps.MaxStreams = 16;
    m_caps.VertexProcessingCaps = MakeAdapterProfile("default").caps.VertexProcessingCaps;
  }
  // Mixed and hardware devices start in hardware mode; only a mixed device can switch later
  // (SetSoftwareVertexProcessing).
  m_softwareVertexProcessing = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) ? TRUE : FALSE;
  // Identity ramp: i * 257 spreads 0..255 over the full 16-bit range, so 255 maps to 65535.
  for (int i = 0; i < 256; ++i) m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = WORD(i * 257);
}

namespace {

// The software rasteriser keeps a frame's draws (tens of megabytes of state
// copies for a few thousand draws) in memory it allocates as the frame goes
// and frees when the frame is drawn. With the C library's defaults that
// memory goes back to the system at the end of each frame and is faulted in
// again, page by page, in the next, which costs more than the draws
// themselves. A rendering process keeps it instead: freed memory is not
// trimmed and blocks of up to 32 MB come from the heap.
void KeepFrameMemory() {
  // Process-wide and once only: freed heap is trimmed only above 1 GiB, each growth of the heap
  // takes 64 MiB extra, and allocations below 32 MiB stay off mmap.
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
  });
}

}  // namespace

// Validation comes before anything is built; after the Device is made, each failure releases it
// before returning.
HRESULT Device::Create(Direct3D9* direct3D, UINT adapter, const AdapterProfile& profile, D3DDEVTYPE type,
                       HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                       IDirect3DDevice9** device) {
  KeepFrameMemory();
  // Exactly one processing flag is accepted. For example, SOFTWARE | HARDWARE matches none of the
  // three values and is refused, and so is zero.
  DWORD processing = behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                      D3DCREATE_MIXED_VERTEXPROCESSING);
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      processing != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  // Hardware and mixed processing both need a profile that has hardware vertex processing.
  if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING && !profile.hardwareVertexProcessing) return D3DERR_INVALIDCALL;
  // A pure device needs hardware processing on a profile that allows pure devices.
  if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
      (processing != D3DCREATE_HARDWARE_VERTEXPROCESSING || !profile.pureDevice))
    return D3DERR_INVALIDCALL;

  Device* d = new Device(direct3D, adapter, profile, type, focusWindow, behaviorFlags);
  // Works on a copy; the caller's parameters get the filled-in values only when creation succeeds.
  D3DPRESENT_PARAMETERS pp = *parameters;
  // Without an explicit device window, the focus window is used as the device window.
  d->m_deviceWindow = pp.hDeviceWindow ? pp.hDeviceWindow : focusWindow;
  // Besides checking, this fills defaults into pp (back buffer count, windowed size and format),
  // which the swap chain then uses.
  if (!d->CheckPresentParameters(pp)) {
    d->Release();
    return D3DERR_INVALIDCALL;
  }
  std::string error;
  // A device window on screen gets the frames; otherwise rendering is offscreen.
  // (A window not shown yet gets its SDL window now, shown with it later.)
  // A window GDI paints keeps its picture: its device renders offscreen.
  SDL_Window* window = d->m_deviceWindow && !win32::IsGdiPainted(d->m_deviceWindow)
                           ? win32::EnsureSdlWindow(d->m_deviceWindow)
                           : nullptr;
  if (window) {
    // Full screen: the window covers the desktop before its context is made,
    // so that the first frame already has the desktop's size.
    if (!pp.Windowed &&
        win32::SetFullScreenWindow(d->m_deviceWindow, true, SIZE{LONG(pp.BackBufferWidth), LONG(pp.BackBufferHeight)}))
      d->m_windowFullScreen = true;
    // If a window context cannot be made, the device continues with a headless one below instead
    // of failing.
    d->m_gl = GlContext::CreateForWindow(window, &error);
    if (!d->m_gl)
      std::fprintf(stderr, "d3d9: cannot render into the window (%s); rendering offscreen\n", error.c_str());
  }
  // Reached with no window to draw into, or after the window context failed.
  if (!d->m_gl) d->m_gl = GlContext::CreateHeadless(&error);
  if (!d->m_gl) {
    std::fprintf(stderr, "d3d9: cannot create an OpenGL 4.5 core context: %s\n", error.c_str());
    d->Release();
    return D3DERR_NOTAVAILABLE;
  }
  // GL objects are set up only now that a context exists.
  d->InitGlObjects();
  // The factory is read at creation, so installing or clearing it later leaves existing devices
  // with their source.
  if (auto factory = ShaderProgramSourceFactory())
    d->m_shaderSource = factory();
  else
    d->m_shaderSource = std::make_unique<ShaderSource>();
  d->m_presenter = std::make_unique<Presenter>(*d->m_gl);
  // QSB_FRAME_PIPELINE=0: every Present waits for its frame (the reference
  // of the frame-time benchmark).
  const char* pipeline = std::getenv("QSB_FRAME_PIPELINE");
  // Only the exact value "0" turns pipelining off; unset or any other value keeps it on.
  d->m_pipelined = !(pipeline && std::strcmp(pipeline, "0") == 0);
  // Must come before ResetState, which binds m_backBuffers[0] and sizes the viewport from
  // m_parameters.
  HRESULT hr = d->CreateSwapChain(pp);
  if (FAILED(hr)) {
    d->Release();
    return hr;
  }
  d->ResetState();
  // D3DPRESENT_INTERVAL_IMMEDIATE maps to swap interval 0; every other interval waits for one
  // vertical blank.
  d->m_presenter->SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  // Needs m_parameters from CreateSwapChain for the full-screen picture size.
  d->ApplyWindowMode(!pp.Windowed);
  // Full-screen devices are lost while the application is in the background.
  d->m_focusLink = std::make_shared<FocusLink>();
  d->m_focusLink->device = d;
  d->m_activationObserver = win32::AddActivationObserver([link = d->m_focusLink](HWND window, bool active) {
    // The focus window's root is looked up outside the link's lock: no
    // window lock is taken with it held. (The locks go in one order: the
    // link's, the device's, the window stand-in's, which calls the surface
    // observer below only once it has released its own.)
    HWND focus = nullptr;
    {
      std::lock_guard<std::mutex> lock(link->mutex);
      if (link->device) focus = link->device->FocusWindow();
    }
    // Only activation of the focus window itself, or of its root window, changes the device's
    // focus state.
    if (!focus || (window != focus && window != GetAncestor(focus, GA_ROOT))) return;
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->device) link->device->SetFocusLost(!active);
  });
  // When the SDL window behind the context goes away, the device stops drawing into it.
  d->m_surfaceObserver = win32::AddSurfaceObserver([link = d->m_focusLink](HWND, SDL_Window* surface) {
    std::lock_guard<std::mutex> lock(link->mutex);
    if (link->device) link->device->OnSurfaceGoing(surface);
  });
  // Done on every successful creation, but installs the handler only the first time.
  RegisterScreenshotHandler();
  *parameters = pp;
  *device = d;
  return D3D_OK;
}

void Device::ApplyWindowMode(bool fullScreen) {
  // Leaving full screen gives the desktop back only if this device took it.
  if (!fullScreen) {
    // Given back even when rendering went offscreen after all.
    if (m_windowFullScreen) win32::SetFullScreenWindow(m_deviceWindow, false);
    m_windowFullScreen = false;
    return;
  }
  // The picture covers the desktop: the display's when the frames go to the
  // window, the offscreen desktop's headless (for a window the frames would
  // go to with a display).
  const bool shown =
      (m_gl && m_gl->HasWindow()) || (win32::IsHeadless() && m_deviceWindow && !win32::IsGdiPainted(m_deviceWindow));
  // A device that renders offscreen only never covers a desktop.
  if (!shown) return;
  const SIZE picture{LONG(m_parameters.BackBufferWidth), LONG(m_parameters.BackBufferHeight)};
  if (win32::SetFullScreenWindow(m_deviceWindow, true, picture)) m_windowFullScreen = true;
}

// Activation events are matched against this: the focus window, or the device window when none was
// given.
HWND Device::FocusWindow() const {
  return m_focusWindow ? m_focusWindow : m_deviceWindow;
}

// The lock is taken because the observer runs on whatever thread removes the window.
void Device::OnSurfaceGoing(SDL_Window* surface) {
  auto lock = LockDevice();
  // Ignored unless the surface is the very window this context draws into.
  if (!m_gl || !surface || m_gl->Window() != surface) return;
  m_presenter->StopShowing();
  m_gl->DetachWindow();
}

// On the GL thread the frame can be read back at once; other threads must leave the GL work to
// that thread.
bool Device::RequestScreenshot(const std::string& name) {
  if (std::this_thread::get_id() == m_glThread) {
    const std::string path = ScreenshotPath(name);
    // WriteScreenshot takes the device lock itself, and it fails when nothing has been presented
    // yet.
    if (!WriteScreenshot(path)) return false;
    WriteScreenshotInfo(path, m_lastFrame);
    std::fprintf(stderr, "d3d9: screenshot written to %s\n", path.c_str());
    return true;
  }
  // The queue has its own mutex, so the handler thread does not need the device lock to add to it.
  std::lock_guard<std::mutex> lock(m_screenshotMutex);
  m_pendingScreenshots.push_back(name);
  return true;
}

// Called from PresentLocked after a successful present, on the GL thread.
void Device::WritePendingScreenshots() {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(m_screenshotMutex);
    // Swapping out the list lets other threads queue new names while these are written without the
    // mutex held.
    names.swap(m_pendingScreenshots);
  }
  for (const std::string& name : names) {
    const std::string path = ScreenshotPath(name);
    // Cleared so that a failure which set no errno is reported as "no frame to read".
    errno = 0;
    if (m_presenter->WritePng(path) && WriteScreenshotInfo(path, m_lastFrame))
      std::fprintf(stderr, "d3d9: screenshot written to %s\n", path.c_str());
    else
      std::fprintf(stderr, "d3d9: screenshot %s could not be written (%s)\n", path.c_str(),
                   errno ? std::strerror(errno) : "no frame to read");
  }
}

// Teardown order matters. Observers and the registry are detached first, so no callback or
// screenshot reaches a half-destroyed device. Bindings are dropped next, which releases what they
// hold. GL objects are deleted last, while the context can still be made current.
Device::~Device() {
  // Once device is null under the link's mutex, any observer callback that is already running or
  // comes later does nothing.
  if (m_focusLink) {
    std::lock_guard<std::mutex> lock(m_focusLink->mutex);
    m_focusLink->device = nullptr;
  }
  if (m_activationObserver) win32::RemoveActivationObserver(m_activationObserver);
  if (m_surfaceObserver) win32::RemoveSurfaceObserver(m_surfaceObserver);
  // Waits for a screenshot handler that is using this device.
  UnregisterPresentingDevice(this);
  ApplyWindowMode(false);
  // Makes the context current when on the GL thread, so that releases below can delete GL objects
  // directly rather than queue them.
  PrepareGl();
  if (m_recordBlock) m_recordBlock->Release();
  // Replacing the state drops every texture, buffer, shader and declaration binding it holds.
  m_state = DeviceState{};
  m_fvfDeclarations.clear();
  m_renderTarget.Reset(nullptr);
  m_depthStencil.Reset(nullptr);
  m_backBuffers.clear();
  m_autoDepthStencil.Reset(nullptr);
  DeleteQueuedGlObjects();
  // GL cleanup happens only if the context can be made current here; otherwise only the context
  // itself is released below.
  if (m_gl && m_gl->MakeCurrent()) {
    // Waits for every queued frame and chunk so that no object is deleted while still in use by
    // pending commands.
    WaitForFrames(0);
    FinishOldestFences(m_chunkFences, 0);
    m_programs.Clear();
    ReleaseGlObjects();
    // The presenter is torn down while its context is still current.
    m_presenter.reset();
  }
  m_gl.reset();
  // Last, since the device may still need its Direct3D9 object up to this point.
  m_direct3D->Release();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // Only IUnknown and IDirect3DDevice9 are answered; each success adds a reference.
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
    AddRef();
    *object = static_cast<IDirect3DDevice9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Device::AddRef() {
  return ++m_refCount;
}

ULONG Device::Release() {
  ULONG count = --m_refCount;
  // The last reference deletes the device; the returned count is taken before deletion.
  if (count == 0) delete this;
  return count;
}

bool Device::MakeGlCurrent() {
  // GL calls are made only on the thread that created the device; elsewhere this reports failure
  // and the caller skips the GL work.
  if (std::this_thread::get_id() != m_glThread || !m_gl) return false;
  // Asking EGL for the current context costs as much as a small draw: inside
  // a scene the answer is kept until a context changes through GlContext.
  // Outside scenes (where a program may switch contexts itself) it is asked.
  unsigned long switches = GlContext::SwitchCount();
  // Example: inside a scene, after one successful MakeCurrent and with the process switch count
  // unchanged, later calls skip asking again. Any context switch, or leaving the scene, forces a
  // new MakeCurrent.
  if (!m_inScene || !m_glCurrentKnown || switches != m_glSwitches) {
    m_glCurrentKnown = false;
    if (!m_gl->MakeCurrent()) return false;
    // Knowledge of the current context is kept only inside scenes.
    m_glCurrentKnown = m_inScene;
    m_glSwitches = GlContext::SwitchCount();
  }
  // Deletions and released programs queued by other threads are handled here, whenever the GL
  // thread has its context current.
  if (!m_glDeleteQueue.empty()) DeleteQueuedGlObjects();
  if (m_codeReleased.load()) DropReleasedPrograms();
  return true;
}

bool Device::PrepareGl() {
  if (!MakeGlCurrent()) return false;
  // After an operation outside the draw path, the cached GL state is dropped so the next draw sets
  // state afresh.
  if (m_glCache) m_glCache->Invalidate();
  return true;
}

void Device::AddShaderUser(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_resourceMutex);
  // Counts live users of each shader code id; the id is forgotten once the count drops to zero.
  ++m_shaderUsers[id];
}

void Device::RemoveShaderUser(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_resourceMutex);
  auto it = m_shaderUsers.find(id);
  // An unknown id, or one that still has users, needs no further work.
  if (it == m_shaderUsers.end() || --it->second > 0) return;
  m_shaderUsers.erase(it);
  m_releasedCode.push_back(id);
  // The flag lets MakeGlCurrent notice released code without taking the resource mutex.
  m_codeReleased.store(true);
}

void Device::DropReleasedPrograms() {
  std::vector<uint32_t> released;
  {
    std::lock_guard<std::mutex> lock(m_resourceMutex);
    released.swap(m_releasedCode);
    // The flag is cleared in the same locked section as the swap, so an id released after this
    // point sets it again.
    m_codeReleased.store(false);
    // A code made again since keeps its programs.
    released.erase(
        std::remove_if(released.begin(), released.end(), [this](uint32_t id) { return m_shaderUsers.count(id) != 0; }),
        released.end());
  }
  // Without a shader source there are no programs to forget; the released ids are dropped all the
  // same.
  if (!m_shaderSource) return;
  for (uint32_t id : released) {
    // Both the cached GL programs built from the code and the source's own record of the code are
    // forgotten.
    m_programs.Forget(*m_shaderSource, 'S', id);
    m_shaderSource->ForgetCode(id);
  }
  // GL may hand a deleted program's name to the next one made: the state
  // cache must not take it for the program still bound.
  if (!released.empty() && m_glCache) m_glCache->Invalidate();
}

void Device::DeleteGlObject(GlObjectKind kind, unsigned name) {
  // Name 0 is GL's null name and is never deleted.
  if (!name) return;
  // Deleted at once only on the GL thread with the context current; any other caller queues the
  // name for the next MakeGlCurrent.
  if (std::this_thread::get_id() == m_glThread && m_gl && m_gl->MakeCurrent()) {
    switch (kind) {
      case GlObjectKind::Texture:
        glDeleteTextures(1, &name);
        break;
      case GlObjectKind::Renderbuffer:
        glDeleteRenderbuffers(1, &name);
        break;
      case GlObjectKind::Buffer:
        glDeleteBuffers(1, &name);
        break;
    }
    // A deleted image stays attached to the draw framebuffer and a deleted
    // buffer to the vertex array, and their names can come back for new
    // objects: attach and bind afresh at the next draw.
    if (kind != GlObjectKind::Buffer && (name == m_boundColor || name == m_boundDepth)) m_boundValid = false;
    // A new binding generation makes vertex buffer bindings be set again, since a deleted buffer's
    // name can be reused.
    if (kind == GlObjectKind::Buffer) ++m_bindingGeneration;
    if (m_glCache) m_glCache->Invalidate();
    return;
  }
  std::lock_guard<std::mutex> lock(m_resourceMutex);
  m_glDeleteQueue.emplace_back(kind, name);
}

void Device::DeleteQueuedGlObjects() {
  std::vector<std::pair<GlObjectKind, unsigned>> queue;
  {
    std::lock_guard<std::mutex> lock(m_resourceMutex);
    // Swapped out under the mutex and deleted without it. On the GL thread with a current context
    // each name is deleted directly; otherwise DeleteGlObject queues it again.
    queue.swap(m_glDeleteQueue);
  }
  for (auto& [kind, name] : queue) DeleteGlObject(kind, name);
}

void Device::AddResource(Resource* resource) {
  std::lock_guard<std::mutex> lock(m_resourceMutex);
  // The set of live resources is what Reset checks for blocking default-pool objects,
  // GetAvailableTextureMem sums, and EvictManagedResources walks.
  m_resources.insert(resource);
}

void Device::RemoveResource(Resource* resource) {
  std::lock_guard<std::mutex> lock(m_resourceMutex);
  m_resources.erase(resource);
}

bool Device::CheckPresentParameters(D3DPRESENT_PARAMETERS& pp) {
  // At most three back buffers; a count of 0 means one.
  if (pp.BackBufferCount > 3) return false;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  // The swap effect must be DISCARD, FLIP or COPY; COPY allows only one back buffer.
  if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY) return false;
  if (pp.SwapEffect == D3DSWAPEFFECT_COPY && pp.BackBufferCount != 1) return false;
  // A multisampled back buffer needs DISCARD and cannot be lockable.
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE && pp.SwapEffect != D3DSWAPEFFECT_DISCARD) return false;
  if (pp.MultiSampleType != D3DMULTISAMPLE_NONE && (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)) return false;
  if (pp.Windowed) {
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN) pp.BackBufferFormat = m_profile.desktopMode.Format;
    // A zero size takes the device window's client area; without a window
    // to size from, an offscreen back buffer takes the smallest full-screen size.
    RECT client{};
    HWND window = pp.hDeviceWindow ? pp.hDeviceWindow : m_focusWindow;
    // Example: a window with a 800x600 client area fills a zero size as 800x600. Without a window,
    // or with an empty client area, the size becomes 640x480.
    const bool sized = window && GetClientRect(window, &client) && client.right > 0 && client.bottom > 0;
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = sized ? UINT(client.right) : 640;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = sized ? UINT(client.bottom) : 480;
    // A windowed device cannot ask for a refresh rate.
    if (pp.FullScreen_RefreshRateInHz != 0) return false;
  } else {
    bool found = false;
    // Full screen needs a profile mode of exactly the back buffer size whose display format can
    // take this back buffer format.
    for (const D3DDISPLAYMODE& m : m_profile.modes)
      found |= m.Width == pp.BackBufferWidth && m.Height == pp.BackBufferHeight &&
               IsBackBufferFormatFor(pp.BackBufferFormat, m.Format);
    if (!found) return false;
  }
  bool formatOk = false;
  // Checked in both modes: the back buffer format must suit at least one of the profile's display
  // formats.
  for (D3DFORMAT display : m_profile.displayFormats) formatOk |= IsBackBufferFormatFor(pp.BackBufferFormat, display);
  if (!formatOk) return false;
  D3DMULTISAMPLE_TYPE samples;
  if (!MultiSampleCount(m_profile, pp.MultiSampleType, pp.MultiSampleQuality, samples)) return false;
  if (pp.EnableAutoDepthStencil && !Contains(m_profile.depthStencilFormats, pp.AutoDepthStencilFormat)) return false;
  // Discarding depth and stencil makes sense only with an automatic depth surface.
  if ((pp.Flags & D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL) && !pp.EnableAutoDepthStencil) return false;
  return true;
}

HRESULT Device::CreateSwapChain(const D3DPRESENT_PARAMETERS& pp) {
  // Bindings to the old targets are dropped first, so the old back buffers and depth surface can
  // go away before the new ones are made.
  m_renderTarget.Reset(nullptr);
  m_depthStencil.Reset(nullptr);
  m_backBuffers.clear();
  m_autoDepthStencil.Reset(nullptr);
  m_parameters = pp;
  m_fullScreen = !pp.Windowed;
  for (UINT i = 0; i < pp.BackBufferCount; ++i) {
    Surface* surface = nullptr;
    HRESULT hr =
        NewStandaloneSurface(pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat, D3DPOOL_DEFAULT,
                             D3DUSAGE_RENDERTARGET, ImageRole::RenderTarget, pp.MultiSampleType,
                             (pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &surface, pp.MultiSampleQuality);
    if (FAILED(hr)) return hr;
    // Each surface is marked implicit, then held by the device's binding, and the creation
    // reference is released. On a failure partway, the surfaces made so far stay in m_backBuffers.
    surface->SetImplicit();
    m_backBuffers.emplace_back(surface);
    surface->Release();  // the device's binding keeps it
  }
  if (pp.EnableAutoDepthStencil) {
    Surface* surface = nullptr;
    HRESULT hr = NewStandaloneSurface(pp.BackBufferWidth, pp.BackBufferHeight, pp.AutoDepthStencilFormat,
                                      D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, ImageRole::DepthStencil,
                                      pp.MultiSampleType, false, &surface, pp.MultiSampleQuality);
    if (FAILED(hr)) return hr;
    surface->SetImplicit();
    m_autoDepthStencil.Reset(surface);
    surface->Release();
  }
  return D3D_OK;
}

void Device::ResetState() {
  // The defaults depend on whether an automatic depth surface exists.
  m_state.SetDefaults(m_parameters.EnableAutoDepthStencil != FALSE);
  // Back buffer 0 becomes the render target; the depth binding becomes the automatic depth
  // surface, which is null without one.
  m_renderTarget = m_backBuffers[0];
  m_depthStencil = m_autoDepthStencil;
  m_state.viewport = {0, 0, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 0.f, 1.f};
  m_state.scissor = {0, 0, LONG(m_parameters.BackBufferWidth), LONG(m_parameters.BackBufferHeight)};
  m_inScene = false;
}

HRESULT Device::CheckResourceBytes(uint64_t bytes, D3DPOOL pool) const {
  // Default and managed pools count against the profile's video memory, capped at 0xFFFFFFFF
  // bytes; the other pools count against a 1 GiB limit for a single allocation.
  const bool video = pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED;
  // Resources in system memory are held in one allocation each as well.
  constexpr uint64_t kSystemLimit = uint64_t(1) << 30;
  const uint64_t limit = video ? std::min<uint64_t>(m_profile.videoMemoryBytes, 0xFFFFFFFFu) : kSystemLimit;
  // Example: with a 256 MiB profile, a 300 MiB default-pool request fails with
  // D3DERR_OUTOFVIDEOMEMORY, and a 2 GiB system-memory request fails with E_OUTOFMEMORY.
  if (bytes <= limit) return D3D_OK;
  return video ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
}

HRESULT Device::NewStandaloneSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, DWORD usage,
                                     ImageRole role, D3DMULTISAMPLE_TYPE multiSample, bool lockable, Surface** out,
                                     DWORD multiSampleQuality) {
  const FormatInfo* info = FindFormat(format);
  // Index formats describe buffers, not images.
  if (!info || info->kind == FormatKind::Index) return D3DERR_INVALIDCALL;
  if (width == 0 || height == 0 || width > 16384 || height > 16384) return D3DERR_INVALIDCALL;
  // The image role and the format kind must agree: depth formats only as depth-stencil surfaces,
  // and depth-stencil surfaces only in depth formats.
  if (role == ImageRole::DepthStencil && info->kind != FormatKind::Depth) return D3DERR_INVALIDCALL;
  if (role != ImageRole::DepthStencil && info->kind == FormatKind::Depth) return D3DERR_INVALIDCALL;
  // Block-compressed formats need sizes in whole 4x4 blocks: 32x32 passes, 30x32 is refused.
  if (info->blockBytes && ((width % 4) || (height % 4))) return D3DERR_INVALIDCALL;
  // The byte size is row pitch times row count, so block formats count rows of blocks.
  HRESULT hr = CheckResourceBytes(uint64_t(RowPitch(*info, width)) * RowCount(*info, height), pool);
  if (FAILED(hr)) return hr;
  // The image holds the sample count; the description the type and level asked for.
  D3DMULTISAMPLE_TYPE samples;
  if (!MultiSampleCount(m_profile, multiSample, multiSampleQuality, samples)) return D3DERR_INVALIDCALL;
  // The image gets the resolved sample count; the surface description keeps the type and quality
  // the caller asked for.
  auto image = std::make_unique<Image>(this, info, width, height, 1, role, samples, false);
  D3DSURFACE_DESC desc{format, D3DRTYPE_SURFACE, usage, pool, multiSample, multiSampleQuality, width, height};
  *out = new Surface(this, std::move(image), desc, lockable);
  return D3D_OK;
}

bool Device::FormatSupported(D3DFORMAT format, DWORD usage) const {
  // Usage picks the list: depth-stencil and render-target usage are checked against their own
  // lists, while plain images may use any texture or render-target format.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return Contains(m_profile.depthStencilFormats, format);
  if (usage & D3DUSAGE_RENDERTARGET) return Contains(m_profile.renderTargetFormats, format);
  return Contains(m_profile.textureFormats, format) || Contains(m_profile.renderTargetFormats, format);
}

// ---------------------------------------------------------------------------
// Cooperative level, reset, present
// ---------------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
  auto lock = LockDevice();
  // Reports whatever SetFocusLost, ForceCooperativeLevel or Reset last stored.
  return m_cooperative;
}

void Device::ForceCooperativeLevel(HRESULT level) {
  auto lock = LockDevice();
  m_cooperative = level;
}

void Device::SetFocusLost(bool lost) {
  // m_cooperative is updated atomically, without the device lock.
  if (!m_fullScreen) return;  // only a full-screen device loses its surfaces with the focus
  if (lost) {
    m_cooperative = D3DERR_DEVICELOST;
  } else {
    HRESULT expected = D3DERR_DEVICELOST;
    // Regaining focus moves a lost device to DEVICENOTRESET, so it still waits for Reset. A device
    // that is already OK or NOTRESET is left unchanged.
    m_cooperative.compare_exchange_strong(expected, D3DERR_DEVICENOTRESET);
  }
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
  auto lock = LockDevice();
  if (!parameters) return D3DERR_INVALIDCALL;
  // A device still lost refuses the call and stays lost.
  if (m_cooperative == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  // Reset is refused while a state block is being recorded, while any default-pool resource still
  // has a reference held outside, or while any state block exists.
  bool blocked = m_recording;
  {
    std::lock_guard<std::mutex> guard(m_resourceMutex);
    for (Resource* r : m_resources) {
      if (r->Pool() == D3DPOOL_DEFAULT && r->PublicRefCount() > 0) blocked = true;
    }
  }
  if (m_liveStateBlocks > 0) blocked = true;
  D3DPRESENT_PARAMETERS pp = *parameters;
  if (blocked || !CheckPresentParameters(pp)) {
    // A refused reset leaves the device waiting for a successful one.
    m_cooperative = D3DERR_DEVICENOTRESET;
    return D3DERR_INVALIDCALL;
  }
  // Clearing the state drops the bindings to the old targets before the swap chain is rebuilt.
  m_state = DeviceState{};
  HRESULT hr = CreateSwapChain(pp);
  if (FAILED(hr)) {
    m_cooperative = D3DERR_DEVICENOTRESET;
    return hr;
  }
  // The same steps as at creation: default state, swap interval, window mode. Success then clears
  // the loss.
  ResetState();
  m_presenter->SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
  ApplyWindowMode(!pp.Windowed);
  *parameters = pp;
  m_cooperative = D3D_OK;
  return D3D_OK;
}

HRESULT Device::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA* dirty) {
  // Set by PresentLocked once a frame was handed to the presenter, even if the presenter reported
  // failure; the early returns leave it false.
  bool shown = false;
  FrameStats& stats = ProcessFrameStats();
  stats.BeginPresent();
  const HRESULT result = PresentLocked(source, dest, window, dirty, shown);
  stats.EndPresent();
  // Registered after the device's lock is released: the screenshot handler
  // holds the registry's lock while it takes the device's, so the two are
  // always taken in that order.
  if (shown) RegisterPresentingDevice(this);
  return result;
}

HRESULT Device::PresentLocked(const RECT*, const RECT*, HWND, const RGNDATA*, bool& shown) {
  auto lock = LockDevice();
  // DEVICENOTRESET also refuses presenting, and reports DEVICELOST.
  if (m_cooperative != D3D_OK) return D3DERR_DEVICELOST;
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  Image& back = m_backBuffers[0]->GetImage();
  unsigned source = 0, resolved = 0;
  // A back buffer held as a renderbuffer is blitted into a temporary single-level texture of the
  // same size and format, because the presenter takes a texture name.
  if (back.IsRenderbuffer()) {
    glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
    glTextureStorage2D(resolved, 1, back.Format().internalFormat, GLsizei(back.Width()), GLsizei(back.Height()));
    BlitImage(back, 0, resolved, 0, 0, 0, int(back.Width()), int(back.Height()), 0, 0, int(back.Width()),
              int(back.Height()), false);
    source = resolved;
  } else {
    source = back.GlTexture();
  }
  // The frame's constants and user-pointer data are fenced: the ring
  // comes back to them when the frame is done.
  if (m_ring) m_ring->EndFrame();
  bool fullScreen = !m_parameters.Windowed;
  // The gamma ramp takes effect only in full screen; a windowed device presents without it.
  bool ok = m_presenter->Present(source, back.Format().internalFormat, back.Width(), back.Height(),
                                 fullScreen ? &m_gamma : nullptr, m_cursor, m_windowFullScreen);
  // Deleted right after use; GL keeps the texture alive until the queued commands that read it are
  // done.
  if (resolved) glDeleteTextures(1, &resolved);
  // The frame's work is queued; the program goes on with the next frame
  // while it is done, up to the frames in flight allowed.
  if (GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) m_frameFences.push_back(fence);
  // With pipelining, up to kFramesInFlight frame fences stay pending; without it, this frame is
  // finished before Present returns.
  WaitForFrames(m_pipelined ? kFramesInFlight : 0);
  shown = true;
  if (ok) {
    // The frame number and clock noted here go into the info files of screenshots taken until the
    // next present.
    m_lastFrame = win32::NotePresentedFrame();
    WritePendingScreenshots();
  }
  return ok ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

void Device::FinishOldestFences(std::deque<void*>& fences, size_t keep) {
  // Oldest first until only `keep` remain. Example: with 3 fences and keep 1, the two oldest are
  // waited for and deleted.
  while (fences.size() > keep) {
    GLsync fence = static_cast<GLsync>(fences.front());
    // Waits in one-second slices until the fence signals. The flush bit makes sure the fenced
    // commands have been submitted, so the wait can end.
    while (glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
    }
    glDeleteSync(fence);
    fences.pop_front();
  }
}

void Device::EndChunk() {
  // The draw count restarts for each chunk, and each chunk gets its own fence.
  m_drawsInChunk = 0;
  if (GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)) m_chunkFences.push_back(fence);
  if (m_chunkFences.size() <= kChunksInFlight) return;
  const double start = FrameStats::NowMs();
  // Only when more than kChunksInFlight chunks are pending does the thread wait, down to that
  // many; the time spent waiting is recorded as throttling.
  FinishOldestFences(m_chunkFences, kChunksInFlight);
  ProcessFrameStats().NoteThrottle(FrameStats::NowMs() - start);
}

void Device::WaitForFrames(size_t frames) {
  // frames 0 waits for every presented frame, as the destructor and unpipelined presents need.
  FinishOldestFences(m_frameFences, frames);
}

bool Device::ReadLastFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  auto lock = LockDevice();
  // False before the first present, or off the GL thread.
  if (!PrepareGl() || !m_presenter->HasFrame()) return false;
  return m_presenter->ReadFrame(pixels, width, height);
}

bool Device::ReadWindowFrame(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  auto lock = LockDevice();
  if (!PrepareGl()) return false;
  // With a window, its framebuffer is read at the window's drawable size.
  if (m_gl->HasWindow()) return m_presenter->ReadWindow(pixels, width, height);
  // Headless, a full-screen picture covers the offscreen desktop.
  if (!m_windowFullScreen || !m_presenter->HasFrame()) return false;
  return m_presenter->ReadDesktop(win32::GetDesktopSize(), pixels, width, height);
}

bool Device::WriteScreenshot(const std::string& path) {
  auto lock = LockDevice();
  // Used both for requests made on the GL thread and through the D3D9Ext wrappers.
  if (!PrepareGl() || !m_presenter->HasFrame()) return false;
  return m_presenter->WritePng(path);
}

HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  auto lock = LockDevice();
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  // There is one implicit swap chain, with mono back buffers only.
  if (swapChain != 0 || backBuffer >= m_backBuffers.size() || type != D3DBACKBUFFER_TYPE_MONO)
    return D3DERR_INVALIDCALL;
  return HandOut(m_backBuffers[backBuffer].get(), surface);
}

HRESULT Device::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
  // Fails for all arguments, since the scan line is never reported.
  if (swapChain != 0 || !status) return D3DERR_INVALIDCALL;
  // No scan-line information is available from GL (D3DCAPS_READ_SCANLINE is not reported).
  return D3DERR_INVALIDCALL;
}

void Device::SetGammaRamp(UINT swapChain, DWORD, const D3DGAMMARAMP* ramp) {
  auto lock = LockDevice();
  if (swapChain != 0 || !ramp) return;
  // Stored only; PresentLocked applies it to full-screen frames.
  m_gamma = *ramp;
}

void Device::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
  auto lock = LockDevice();
  if (swapChain != 0 || !ramp) return;
  *ramp = m_gamma;
}

// ---------------------------------------------------------------------------
// Device information
// ---------------------------------------------------------------------------

UINT Device::GetAvailableTextureMem() {
  auto lock = LockDevice();
  uint64_t used = 0;
  {
    std::lock_guard<std::mutex> guard(m_resourceMutex);
    for (Resource* r : m_resources) {
      // Only default and managed resources count against video memory. Textures count every level,
      // and surfaces count level 0.
      if (r->Pool() != D3DPOOL_DEFAULT && r->Pool() != D3DPOOL_MANAGED) continue;
      if (auto* t = dynamic_cast<Texture*>(r)) {
        for (UINT level = 0; level < t->GetImage().Levels(); ++level) used += t->GetImage().Size(level);
      } else if (auto* s = dynamic_cast<Surface*>(r)) {
        used += s->GetImage().Size(0);
      } else if (auto* vb = dynamic_cast<VertexBuffer*>(r)) {
        used += vb->Storage().Length();
      } else if (auto* ib = dynamic_cast<IndexBuffer*>(r)) {
        used += ib->Storage().Length();
      }
    }
  }
  uint64_t total = m_profile.videoMemoryBytes;
  uint64_t free = used < total ? total - used : 0;
  // Low 20 bits cleared: 100.5 MiB free is reported as 100 MiB.
  return UINT(free & ~uint64_t(0xFFFFF));  // whole megabytes, as Direct3D rounds it
}

HRESULT Device::EvictManagedResources() {
  auto lock = LockDevice();
  if (!PrepareGl()) return D3DERR_INVALIDCALL;
  std::vector<Resource*> managed;
  {
    std::lock_guard<std::mutex> guard(m_resourceMutex);
    // The managed resources are collected under the resource mutex and evicted after it is
    // released.
    for (Resource* r : m_resources)
      if (r->Pool() == D3DPOOL_MANAGED) managed.push_back(r);
  }
  for (Resource* r : managed) r->Evict();
  return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3D) {
  if (!direct3D) return D3DERR_INVALIDCALL;
  // The caller gets its own reference.
  m_direct3D->AddRef();
  *direct3D = m_direct3D;
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = m_caps;
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (swapChain != 0 || !mode) return D3DERR_INVALIDCALL;
  // Windowed, the desktop mode is reported; in full screen, the back buffer size at 60 Hz.
  if (m_parameters.Windowed) {
    *mode = m_profile.desktopMode;
  } else {
    *mode = {m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 60, m_parameters.BackBufferFormat};
    // The display mode has no alpha, so the alpha back buffer formats map to their X variants, for
    // example A8R8G8B8 to X8R8G8B8.
    if (mode->Format == D3DFMT_A8R8G8B8) mode->Format = D3DFMT_X8R8G8B8;
    if (mode->Format == D3DFMT_A1R5G5B5) mode->Format = D3DFMT_X1R5G5B5;
  }
  return D3D_OK;
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = {m_adapter, m_type, m_focusWindow, m_behavior};
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Cursor
// ---------------------------------------------------------------------------

HRESULT Device::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) {
  auto lock = LockDevice();
  auto* surface = Mine(dynamic_cast<Surface*>(cursorBitmap));
  // Cursors must be A8R8G8B8 surfaces of this device.
  if (!surface || surface->Desc().Format != D3DFMT_A8R8G8B8) return D3DERR_INVALIDCALL;
  UINT width = surface->Desc().Width, height = surface->Desc().Height;
  // At most 64x64, with the hot spot inside the image: on a 32x32 cursor, hot spot 32 is refused.
  if (width > 64 || height > 64 || xHotSpot >= width || yHotSpot >= height) return D3DERR_INVALIDCALL;
  Image& image = surface->GetImage();
  // If the CPU copy is stale, it is read back from GL first, which needs the GL thread.
  if (!image.CpuCurrent(surface->Level()) && (!PrepareGl() || !image.ReadBack(surface->Level())))
    return D3DERR_INVALIDCALL;
  const uint8_t* data = image.Data(surface->Level());
  UINT pitch = image.Pitch(surface->Level());
  m_cursor.bgra.resize(size_t(width) * height * 4);
  // Rows are copied without the pitch's padding: a 32-wide cursor takes 128 bytes per row.
  for (UINT y = 0; y < height; ++y) std::memcpy(&m_cursor.bgra[size_t(y) * width * 4], data + y * pitch, width * 4);
  m_cursor.width = width;
  m_cursor.height = height;
  m_cursor.hotX = xHotSpot;
  m_cursor.hotY = yHotSpot;
  // Marked so that the presenter takes up the new image.
  m_cursor.dirty = true;
  return D3D_OK;
}

void Device::SetCursorPosition(int x, int y, DWORD) {
  // The position comes in desktop coordinates (what GetCursorPos answers);
  // the cursor is drawn over the frame, whose origin is the top left of the
  // device window's client area.
  POINT point{x, y};
  // Converted before the device lock is taken, so no window call is made with it held.
  if (m_deviceWindow) ScreenToClient(m_deviceWindow, &point);
  auto lock = LockDevice();
  m_cursor.x = point.x;
  m_cursor.y = point.y;
}

BOOL Device::ShowCursor(BOOL show) {
  auto lock = LockDevice();
  // Returns the previous visibility, as ShowCursor does in Direct3D.
  BOOL previous = m_cursor.visible ? TRUE : FALSE;
  m_cursor.visible = show != FALSE;
  return previous;
}

// ---------------------------------------------------------------------------
// Resource creation
// ---------------------------------------------------------------------------

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  // Shared resources are not supported.
  if (sharedHandle) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(format);
  if (!info || info->kind == FormatKind::Index) return D3DERR_INVALIDCALL;
  if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  // Scratch textures may use any known format; other pools need one the profile supports.
  if (pool != D3DPOOL_SCRATCH && !FormatSupported(format, usage)) return D3DERR_INVALIDCALL;
  // Render-target textures exist only in the default pool; depth-stencil textures are refused in
  // every pool.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  // No depth textures: CheckDeviceFormat does not offer them.
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  // Dynamic textures need the caps bit and cannot be managed.
  if ((usage & D3DUSAGE_DYNAMIC) && (pool == D3DPOOL_MANAGED || !(m_caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES)))
    return D3DERR_INVALIDCALL;
  // A depth format without depth usage is accepted only in the scratch pool.
  if (info->kind == FormatKind::Depth && !(usage & D3DUSAGE_DEPTHSTENCIL) && pool != D3DPOOL_SCRATCH)
    return D3DERR_INVALIDCALL;
  if (info->blockBytes && ((width % 4) || (height % 4))) return D3DERR_INVALIDCALL;
  // Sizes that are not powers of two, as the caps allow them: not at all, or
  // (conditionally) with a single level.
  bool powerOfTwo = (width & (width - 1)) == 0 && (height & (height - 1)) == 0;
  if (!powerOfTwo && (m_caps.TextureCaps & D3DPTEXTURECAPS_POW2)) {
    if (!(m_caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL)) return D3DERR_INVALIDCALL;
    if (levels != 1 && !(usage & D3DUSAGE_AUTOGENMIPMAP)) return D3DERR_INVALIDCALL;
  }
  // The level count of a full chain down to 1x1 for this size.
  UINT full = FullMipCount(width, height);
  // Autogen textures take 0 or 1 levels and no system memory; they end with one stored level
  // either way.
  if (usage & D3DUSAGE_AUTOGENMIPMAP) {
    if (levels > 1 || pool == D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
    bool supported = (m_caps.Caps2 & D3DCAPS2_CANAUTOGENMIPMAP) && Contains(m_profile.autoGenMipmapFormats, format);
    if (!supported) usage &= ~DWORD(D3DUSAGE_AUTOGENMIPMAP);  // as Direct3D does: the texture gets one level
    levels = 1;
  } else if (levels == 0) {
    // Zero levels asks for the full chain.
    levels = full;
  }
  if (levels > full) return D3DERR_INVALIDCALL;
  uint64_t bytes = 0;
  // Every level is summed for the memory limit, with block formats counted in rows of blocks.
  for (UINT level = 0; level < levels; ++level)
    bytes += uint64_t(RowPitch(*info, MipSize(width, level))) * RowCount(*info, MipSize(height, level));
  HRESULT hr = CheckResourceBytes(bytes, pool);
  if (FAILED(hr)) return hr;
  *texture = new Texture(this, width, height, levels, usage, info, pool);
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!vertexBuffer) return D3DERR_INVALIDCALL;
  *vertexBuffer = nullptr;
  // Buffers live in the default, managed or system-memory pool; scratch is refused.
  if (sharedHandle || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) return D3DERR_INVALIDCALL;
  // An FVF buffer must hold at least one vertex of that format.
  if (fvf && length < FvfVertexSize(fvf)) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckResourceBytes(length, pool);
  if (FAILED(hr)) return hr;
  try {
    *vertexBuffer = new VertexBuffer(this, length, usage, fvf, pool);
  } catch (const std::bad_alloc&) {
    // A failed allocation for the buffer's storage is reported as E_OUTOFMEMORY instead of
    // escaping.
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!indexBuffer) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  if (sharedHandle || length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  // 32-bit indices need a card that addresses more than 65535 vertices.
  if (format == D3DFMT_INDEX32 && m_caps.MaxVertexIndex <= 0xFFFF) return D3DERR_INVALIDCALL;
  HRESULT hr = CheckResourceBytes(length, pool);
  if (FAILED(hr)) return hr;
  try {
    *indexBuffer = new IndexBuffer(this, length, usage, format, pool);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                   DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (sharedHandle || !Contains(m_profile.renderTargetFormats, format)) return D3DERR_INVALIDCALL;
  D3DMULTISAMPLE_TYPE samples;
  if (!MultiSampleCount(m_profile, multiSample, multisampleQuality, samples)) return D3DERR_INVALIDCALL;
  // A multisampled render target cannot be lockable.
  if (samples != D3DMULTISAMPLE_NONE && lockable) return D3DERR_INVALIDCALL;
  Surface* s = nullptr;
  HRESULT hr = NewStandaloneSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                    ImageRole::RenderTarget, multiSample, lockable != FALSE, &s, multisampleQuality);
  *surface = s;
  return hr;
}

HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                          DWORD multisampleQuality, BOOL, IDirect3DSurface9** surface,
                                          HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (sharedHandle || !Contains(m_profile.depthStencilFormats, format)) return D3DERR_INVALIDCALL;
  D3DMULTISAMPLE_TYPE samples;
  if (!MultiSampleCount(m_profile, multiSample, multisampleQuality, samples)) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(format);
  Surface* s = nullptr;
  HRESULT hr =
      NewStandaloneSurface(width, height, format, D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, ImageRole::DepthStencil,
                           multiSample, info && info->lockableDepth, &s, multisampleQuality);
  *surface = s;
  return hr;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  auto lock = LockDevice();
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (sharedHandle || pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  if (pool != D3DPOOL_SCRATCH && !FormatSupported(format, 0)) return D3DERR_INVALIDCALL;
  const FormatInfo* info = FindFormat(format);
  if (!info || info->kind == FormatKind::Depth) return D3DERR_INVALIDCALL;
  Surface* s = nullptr;
  // Plain surfaces are always lockable and never multisampled.
  HRESULT hr = NewStandaloneSurface(width, height, format, pool, 0, ImageRole::Plain, D3DMULTISAMPLE_NONE, true, &s);
  *surface = s;
  return hr;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                        IDirect3DVertexDeclaration9** declaration) {
  auto lock = LockDevice();
  if (!declaration) return D3DERR_INVALIDCALL;
  *declaration = nullptr;
  std::vector<D3DVERTEXELEMENT9> elements;
  // Any failure code from reading the elements is passed on unchanged.
  if (const HRESULT hr = ReadVertexElements(vertexElements, elements); hr != D3D_OK) return hr;
  *declaration = new VertexDeclaration(this, std::move(elements));
  return D3D_OK;
}

bool Device::ContainerCompiles(const DWORD* function, const ShaderCode& code, bool vertex) {
  // Token streams are validated and translated by the stand-in itself; a
  // compiled HLSL container brings GLSL of its own, which is compiled here,
  // with the finishing functions a draw adds, so that a container that
  // cannot run is refused now rather than failing every draw.
  if (!shader::IsShaderContainer(function, 4) || !code.glsl) return true;
  // Only a shader container carrying GLSL is compile-checked here; everything else passes and is
  // checked elsewhere.
  if (!PrepareGl()) return false;
  // Compiled with the finishing code for a default draw key, so that the test does not depend on
  // any later draw state.
  const ShaderDrawKey key{};
  const std::string text =
      code.glsl->source + (vertex ? ShaderSource::VertexFinish(key) : ShaderSource::PixelFinish(key));
  std::string log;
  if (ProgramCache::Compiles(vertex, text, &log)) return true;
  std::fprintf(stderr, "d3d9: refused shader container: its GLSL does not compile:\n%s\n", log.c_str());
  return false;
}

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  auto lock = LockDevice();
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!function) return D3DERR_INVALIDCALL;
  DWORD supported = m_caps.VertexShaderVersion;
  // Software and mixed devices accept up to vs 2.0. The low 16 bits hold major and minor: a vs 1.1
  // card (0x0101) below 2.0 (0x0200) is raised to 2.0.
  if ((m_behavior & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING)) &&
      (supported & 0xFFFF) < (D3DVS_VERSION(2, 0) & 0xFFFF))
    supported = D3DVS_VERSION(2, 0);  // software vertex processing runs what the hardware cannot
  ShaderCode code;
  HRESULT hr = MakeShaderCode(function, true, supported, &code);
  if (FAILED(hr)) return hr;
  if (!ContainerCompiles(function, code, true)) return D3DERR_INVALIDCALL;
  *shader = new VertexShader(this, std::move(code));
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  auto lock = LockDevice();
  if (!shader) return D3DERR_INVALIDCALL;
  *shader = nullptr;
  if (!function) return D3DERR_INVALIDCALL;
  ShaderCode code;
  HRESULT hr = MakeShaderCode(function, false, m_caps.PixelShaderVersion, &code);
  if (FAILED(hr)) return hr;
  if (!ContainerCompiles(function, code, false)) return D3DERR_INVALIDCALL;
  *shader = new PixelShader(this, std::move(code));
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// Render targets
// ---------------------------------------------------------------------------

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* renderTarget) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // The index must be below the caps' simultaneous target count; the surface is bound to the one
  // render target binding.
  if (index >= m_caps.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
  auto* surface = Mine(dynamic_cast<Surface*>(renderTarget));
  // There is no unbinding: a null surface, one not accepted by Mine, or a surface without
  // render-target usage is refused.
  if (!surface || !(surface->Desc().Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  m_renderTarget.Reset(surface);
  // A new render target resets the viewport and scissor rectangle to its size.
  m_state.viewport = {0, 0, surface->Desc().Width, surface->Desc().Height, 0.f, 1.f};
  m_state.scissor = {0, 0, LONG(surface->Desc().Width), LONG(surface->Desc().Height)};
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** renderTarget) {
  auto lock = LockDevice();
  if (!renderTarget) return D3DERR_INVALIDCALL;
  *renderTarget = nullptr;
  if (index >= m_caps.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
  // An empty binding is reported as NOTFOUND instead of a null surface.
  if (!m_renderTarget) return D3DERR_NOTFOUND;
  return HandOut(m_renderTarget.get(), renderTarget);
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // Null unbinds the depth surface.
  if (!newZStencil) {
    m_depthStencil.Reset(nullptr);
    return D3D_OK;
  }
  auto* surface = Mine(dynamic_cast<Surface*>(newZStencil));
  if (!surface || !surface->IsDepthStencil()) return D3DERR_INVALIDCALL;
  m_depthStencil.Reset(surface);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
  auto lock = LockDevice();
  if (!zStencilSurface) return D3DERR_INVALIDCALL;
  *zStencilSurface = nullptr;
  if (!m_depthStencil) return D3DERR_NOTFOUND;
  return HandOut(m_depthStencil.get(), zStencilSurface);
}

// ---------------------------------------------------------------------------
// Scenes
// ---------------------------------------------------------------------------

HRESULT Device::BeginScene() {
  auto lock = LockDevice();
  // Scenes do not nest: a second BeginScene is refused.
  if (m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = true;
  return D3D_OK;
}

HRESULT Device::EndScene() {
  auto lock = LockDevice();
  if (!m_inScene) return D3DERR_INVALIDCALL;
  m_inScene = false;
  // The scene's commands are flushed to GL when on the GL thread.
  if (PrepareGl()) glFlush();
  return D3D_OK;
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

#define PURE_DEVICE_GET_CHECK() \
  if (m_behavior & D3DCREATE_PUREDEVICE) return D3DERR_INVALIDCALL

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!matrix || DWORD(state) >= kTransformCount) return D3DERR_INVALIDCALL;
  // While a block is recorded, this writes the block's state and marks the transform, leaving the
  // live device state untouched.
  Target().transforms[state] = *matrix;
  if (StateMask* mask = RecordMask()) mask->transforms.set(state);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!matrix || DWORD(state) >= kTransformCount) return D3DERR_INVALIDCALL;
  *matrix = m_state.transforms[state];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!matrix || DWORD(state) >= kTransformCount) return D3DERR_INVALIDCALL;
  // Not recorded into a state block: it changes the device's matrix even
  // while a block is being recorded, as Direct3D's does.
  m_state.transforms[state] = Multiply(*matrix, m_state.transforms[state]);
  return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!viewport) return D3DERR_INVALIDCALL;
  // Checked only against a bound target and not while recording, since a recorded viewport is
  // applied later to whatever target is bound then.
  if (m_renderTarget && !m_recording) {
    const D3DSURFACE_DESC& d = m_renderTarget->Desc();
    // A viewport reaching past the render target is taken as it is, and
    // what falls outside the target is clipped away; its corner must lie
    // on the target and its extent within what the rasteriser can address.
    if (viewport->Width == 0 || viewport->Height == 0 || viewport->X >= d.Width || viewport->Y >= d.Height ||
        uint64_t(viewport->X) + viewport->Width > kMaxViewportExtent ||
        uint64_t(viewport->Y) + viewport->Height > kMaxViewportExtent || !(viewport->MinZ >= 0.f) ||
        !(viewport->MaxZ <= 1.f))
      return D3DERR_INVALIDCALL;
  }
  Target().viewport = *viewport;
  if (StateMask* mask = RecordMask()) mask->viewport = true;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  auto lock = LockDevice();
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = m_state.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!material) return D3DERR_INVALIDCALL;
  Target().material = *material;
  if (StateMask* mask = RecordMask()) mask->material = true;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!material) return D3DERR_INVALIDCALL;
  *material = m_state.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  // Point and spot lights need a non-negative range; a directional light's range is not checked.
  if (light->Type != D3DLIGHT_DIRECTIONAL && light->Range < 0.f) return D3DERR_INVALIDCALL;
  // Setting an unknown index creates its slot in the map.
  Target().lights[index].light = *light;
  if (StateMask* mask = RecordMask()) mask->lights[index] |= kLightParameters;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!light) return D3DERR_INVALIDCALL;
  auto it = m_state.lights.find(index);
  // A light never set or enabled is not found.
  if (it == m_state.lights.end()) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  DeviceState& target = Target();
  auto it = target.lights.find(index);
  if (it == target.lights.end()) {
    // Enabling a light that was never set creates Direct3D's default light:
    // white, directional, pointing down +z.
    LightSlot slot;
    slot.light.Type = D3DLIGHT_DIRECTIONAL;
    slot.light.Diffuse = {1.f, 1.f, 1.f, 0.f};
    slot.light.Direction = {0.f, 0.f, 1.f};
    it = target.lights.emplace(index, slot).first;
    if (StateMask* mask = RecordMask()) mask->lights[index] |= kLightParameters;
  }
  if (enable) {
    UINT active = 0;
    // Counts the other enabled lights, so re-enabling a light that is already on is never refused.
    for (const auto& entry : target.lights) active += entry.second.enabled && entry.first != index;
    // Example with a limit of 8: when 8 other lights are on, enabling one more fails. The check is
    // skipped while recording, and a limit of 0 means no limit.
    if (!m_recording && active >= m_caps.MaxActiveLights && m_caps.MaxActiveLights) return D3DERR_INVALIDCALL;
  }
  it->second.enabled = enable != FALSE;
  if (StateMask* mask = RecordMask()) mask->lights[index] |= kLightEnable;
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!enable) return D3DERR_INVALIDCALL;
  auto it = m_state.lights.find(index);
  if (it == m_state.lights.end()) return D3DERR_INVALIDCALL;
  // Direct3D reports an enabled light with a nonzero value of its own choosing.
  *enable = it->second.enabled ? 128 : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // At least one plane is accepted even when the caps report none: with MaxUserClipPlanes 0, index
  // 0 passes.
  if (!plane || index >= kClipPlaneCount || index >= std::max<DWORD>(m_caps.MaxUserClipPlanes, 1))
    return D3DERR_INVALIDCALL;
  for (int i = 0; i < 4; ++i) Target().clipPlanes[index][i] = plane[i];
  if (StateMask* mask = RecordMask()) mask->clipPlanes.set(index);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!plane || index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  for (int i = 0; i < 4; ++i) plane[i] = m_state.clipPlanes[index][i];
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // Only the state index is checked; any value is stored.
  if (DWORD(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  Target().renderStates[state] = value;
  if (StateMask* mask = RecordMask()) mask->renderStates.set(state);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!value || DWORD(state) >= kRenderStateCount) return D3DERR_INVALIDCALL;
  *value = m_state.renderStates[state];
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  auto lock = LockDevice();
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  int slot = SamplerSlot(stage);
  if (slot < 0) return D3DERR_INVALIDCALL;
  return HandOut(static_cast<IDirect3DBaseTexture9*>(m_state.textures[slot].get()), texture);
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  int slot = SamplerSlot(stage);
  // Stage numbers that are not samplers give a negative slot.
  if (slot < 0) return D3DERR_INVALIDCALL;
  Texture* t = nullptr;
  // Null unbinds; system-memory and scratch textures cannot be sampled.
  if (texture) {
    t = Mine(dynamic_cast<Texture*>(texture));
    if (!t || t->Pool() == D3DPOOL_SYSTEMMEM || t->Pool() == D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
  }
  Target().textures[slot].Reset(t);
  if (StateMask* mask = RecordMask()) mask->textures.set(slot);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!value || stage >= kStageCount || DWORD(type) >= kStageStateCount) return D3DERR_INVALIDCALL;
  *value = m_state.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (stage >= kStageCount || DWORD(type) >= kStageStateCount) return D3DERR_INVALIDCALL;
  Target().stageStates[stage][type] = value;
  if (StateMask* mask = RecordMask()) mask->stageStates.set(stage * kStageStateCount + type);
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  int slot = SamplerSlot(sampler);
  if (!value || slot < 0 || DWORD(type) >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = m_state.samplerStates[slot][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  int slot = SamplerSlot(sampler);
  if (slot < 0 || DWORD(type) >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  Target().samplerStates[slot][type] = value;
  if (StateMask* mask = RecordMask()) mask->samplerStates.set(slot * kSamplerStateCount + type);
  return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
  auto lock = LockDevice();
  // Palette numbers go up to 0xFFFF, and each call reads exactly 256 entries from the caller.
  if (!entries || paletteNumber > 0xFFFF) return D3DERR_INVALIDCALL;
  auto& palette = m_palettes[paletteNumber];
  palette.first.assign(entries, entries + 256);
  // Each set gets a new, higher version, so two settings of the same palette can be told apart.
  palette.second = ++m_paletteVersion;
  return D3D_OK;
}

HRESULT Device::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
  auto lock = LockDevice();
  auto it = m_palettes.find(paletteNumber);
  if (!entries || it == m_palettes.end()) return D3DERR_INVALIDCALL;
  std::copy(it->second.first.begin(), it->second.first.end(), entries);
  return D3D_OK;
}

HRESULT Device::SetCurrentTexturePalette(UINT paletteNumber) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // Only a palette that has been set can be made current.
  if (m_palettes.find(paletteNumber) == m_palettes.end()) return D3DERR_INVALIDCALL;
  Target().currentPalette = paletteNumber;
  if (StateMask* mask = RecordMask()) mask->palette = true;
  return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* paletteNumber) {
  auto lock = LockDevice();
  if (!paletteNumber) return D3DERR_INVALIDCALL;
  *paletteNumber = m_state.currentPalette;
  return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!rect) return D3DERR_INVALIDCALL;
  // Any rectangle is stored without checks.
  Target().scissor = *rect;
  if (StateMask* mask = RecordMask()) mask->scissor = true;
  return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
  auto lock = LockDevice();
  if (!rect) return D3DERR_INVALIDCALL;
  *rect = m_state.scissor;
  return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
  auto lock = LockDevice();
  // Only a mixed device switches modes; any other device accepts only the mode it was created
  // with.
  if (m_behavior & D3DCREATE_MIXED_VERTEXPROCESSING) {
    m_softwareVertexProcessing = software ? TRUE : FALSE;
    return D3D_OK;
  }
  bool softwareDevice = (m_behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  return (software != FALSE) == softwareDevice ? D3D_OK : D3DERR_INVALIDCALL;
}

BOOL Device::GetSoftwareVertexProcessing() {
  auto lock = LockDevice();
  return m_softwareVertexProcessing;
}

HRESULT Device::SetNPatchMode(float segments) {
  auto lock = LockDevice();
  // Nonzero segments need the N-patch cap; 0 is always accepted.
  if (segments != 0.f && !(m_caps.DevCaps & D3DDEVCAPS_NPATCHES)) return D3DERR_INVALIDCALL;
  Target().nPatchSegments = segments;
  if (StateMask* mask = RecordMask()) mask->nPatch = true;
  return D3D_OK;
}

float Device::GetNPatchMode() {
  auto lock = LockDevice();
  return m_state.nPatchSegments;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  auto* d = Mine(dynamic_cast<VertexDeclaration*>(declaration));
  if (declaration && !d) return D3DERR_INVALIDCALL;
  Target().declaration.Reset(d);
  // The FVF follows the declaration, and is 0 when the declaration is null or has no FVF.
  Target().fvf = d ? d->Fvf() : 0;
  if (StateMask* mask = RecordMask()) mask->vertexFormat = true;
  return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  auto lock = LockDevice();
  if (!declaration) return D3DERR_INVALIDCALL;
  return HandOut(static_cast<IDirect3DVertexDeclaration9*>(m_state.declaration.get()), declaration);
}

HRESULT Device::SetFVF(DWORD fvf) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // An FVF of 0 describes no vertex: Direct3D accepts it and keeps the
  // current declaration.
  if (!fvf) return D3D_OK;
  // An FVF is set as the declaration of its elements, which
  // GetVertexDeclaration answers.
  VertexDeclaration* declaration = nullptr;
  // One declaration per FVF value is kept, so setting the same FVF again binds the same object,
  // and GetVertexDeclaration answers it each time.
  auto known = m_fvfDeclarations.find(fvf);
  if (known != m_fvfDeclarations.end()) {
    declaration = known->second.get();
  } else {
    std::vector<D3DVERTEXELEMENT9> elements;
    if (!ElementsFromFvf(fvf, elements)) return D3DERR_INVALIDCALL;
    declaration = new VertexDeclaration(this, std::move(elements));
    m_fvfDeclarations[fvf].Reset(declaration);
    declaration->Release();  // the device's binding keeps it
  }
  Target().fvf = fvf;
  Target().declaration.Reset(declaration);
  if (StateMask* mask = RecordMask()) mask->vertexFormat = true;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  auto lock = LockDevice();
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = m_state.fvf;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  auto* s = Mine(dynamic_cast<VertexShader*>(shader));
  // Null unbinds; a shader object from elsewhere is refused.
  if (shader && !s) return D3DERR_INVALIDCALL;
  Target().vertexShader.Reset(s);
  if (StateMask* mask = RecordMask()) mask->vertexShader = true;
  return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
  auto lock = LockDevice();
  if (!shader) return D3DERR_INVALIDCALL;
  return HandOut(static_cast<IDirect3DVertexShader9*>(m_state.vertexShader.get()), shader);
}

HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  auto* s = Mine(dynamic_cast<PixelShader*>(shader));
  if (shader && !s) return D3DERR_INVALIDCALL;
  Target().pixelShader.Reset(s);
  if (StateMask* mask = RecordMask()) mask->pixelShader = true;
  return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
  auto lock = LockDevice();
  if (!shader) return D3DERR_INVALIDCALL;
  return HandOut(static_cast<IDirect3DPixelShader9*>(m_state.pixelShader.get()), shader);
}

namespace {

// Copies `count` registers of `width` values between a register file and a caller's array.
// Whether registers [start, start + count) lie inside the first `limit` of a file.
template <typename T, size_t N, size_t W>
bool RegisterRange(UINT start, UINT count, T (&)[N][W], UINT limit = UINT(N)) {
  // Written as count <= limit - start so that start + count cannot wrap around. With a limit of
  // 96, start 90 with count 6 passes and count 7 fails; limit ~0u clamps to the array size N.
  limit = std::min<UINT>(limit, UINT(N));
  return start < limit && count <= limit - start;
}

}  // namespace

// Each use defines a Set and Get pair; the range check applies the same limit to both, so
// registers beyond the caps can be neither written nor read.
#define CONSTANT_SETTER(Name, file, type, width, maskName, limit)                                \
  HRESULT Device::Set##Name(UINT start, const type* data, UINT count) {                          \
    auto lock = LockDevice();                                                                    \
    ProcessFrameStats().CountState();                                                            \
    DeviceState& target = Target();                                                              \
    if (!data || !RegisterRange(start, count, target.file, (limit))) return D3DERR_INVALIDCALL;  \
    std::memcpy(&target.file[start][0], data, sizeof(type) * width * count);                     \
    if (StateMask* mask = RecordMask())                                                          \
      for (UINT i = 0; i < count; ++i) mask->maskName.set(start + i);                            \
    return D3D_OK;                                                                               \
  }                                                                                              \
  HRESULT Device::Get##Name(UINT start, type* data, UINT count) {                                \
    auto lock = LockDevice();                                                                    \
    PURE_DEVICE_GET_CHECK();                                                                     \
    if (!data || !RegisterRange(start, count, m_state.file, (limit))) return D3DERR_INVALIDCALL; \
    std::memcpy(data, &m_state.file[start][0], sizeof(type) * width * count);                    \
    return D3D_OK;                                                                               \
  }

// The vertex float file is as large as the caps say (the vs11 card has fewer).
CONSTANT_SETTER(VertexShaderConstantF, vsFloat, float, 4, vsFloat, m_caps.MaxVertexShaderConst)
CONSTANT_SETTER(VertexShaderConstantI, vsInt, int, 4, vsInt, ~0u)
CONSTANT_SETTER(PixelShaderConstantF, psFloat, float, 4, psFloat, ~0u)
CONSTANT_SETTER(PixelShaderConstantI, psInt, int, 4, psInt, ~0u)

HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  // Bool registers are checked against kBoolRegisters the same way, without overflow in start +
  // count.
  if (!data || start >= kBoolRegisters || count > kBoolRegisters - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) {
    Target().vsBool[start + i] = data[i];
    if (StateMask* mask = RecordMask()) mask->vsBool.set(start + i);
  }
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!data || start >= kBoolRegisters || count > kBoolRegisters - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) data[i] = m_state.vsBool[start + i];
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (!data || start >= kBoolRegisters || count > kBoolRegisters - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) {
    Target().psBool[start + i] = data[i];
    if (StateMask* mask = RecordMask()) mask->psBool.set(start + i);
  }
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
  auto lock = LockDevice();
  PURE_DEVICE_GET_CHECK();
  if (!data || start >= kBoolRegisters || count > kBoolRegisters - start) return D3DERR_INVALIDCALL;
  for (UINT i = 0; i < count; ++i) data[i] = m_state.psBool[start + i];
  return D3D_OK;
}

HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                UINT stride) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (streamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  auto* vb = Mine(dynamic_cast<VertexBuffer*>(streamData));
  if (streamData && !vb) return D3DERR_INVALIDCALL;
  // A nonzero offset needs the stream offset cap, and the stride may not exceed MaxStreamStride.
  if (offsetInBytes && !(m_caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET)) return D3DERR_INVALIDCALL;
  if (stride > m_caps.MaxStreamStride) return D3DERR_INVALIDCALL;
  StreamBinding& s = Target().streams[streamNumber];
  s.buffer.Reset(vb);
  s.offset = offsetInBytes;
  s.stride = stride;
  if (StateMask* mask = RecordMask()) mask->streams.set(streamNumber);
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                UINT* stride) {
  auto lock = LockDevice();
  // Every out pointer is required.
  if (streamNumber >= kStreamCount || !streamData || !offsetInBytes || !stride) return D3DERR_INVALIDCALL;
  const StreamBinding& s = m_state.streams[streamNumber];
  *offsetInBytes = s.offset;
  *stride = s.stride;
  return HandOut(static_cast<IDirect3DVertexBuffer9*>(s.buffer.get()), streamData);
}

HRESULT Device::SetStreamSourceFreq(UINT streamNumber, UINT divider) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  if (streamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  // The divider is stored without checks.
  Target().streamFrequency[streamNumber] = divider;
  if (StateMask* mask = RecordMask()) mask->streamFrequency.set(streamNumber);
  return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT streamNumber, UINT* divider) {
  auto lock = LockDevice();
  if (streamNumber >= kStreamCount || !divider) return D3DERR_INVALIDCALL;
  *divider = m_state.streamFrequency[streamNumber];
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
  ProcessFrameStats().CountState();
  auto lock = LockDevice();
  auto* ib = Mine(dynamic_cast<IndexBuffer*>(indexData));
  // Null unbinds the index buffer.
  if (indexData && !ib) return D3DERR_INVALIDCALL;
  Target().indices.Reset(ib);
  if (StateMask* mask = RecordMask()) mask->indices = true;
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
  auto lock = LockDevice();
  if (!indexData) return D3DERR_INVALIDCALL;
  return HandOut(static_cast<IDirect3DIndexBuffer9*>(m_state.indices.get()), indexData);
}

// ---------------------------------------------------------------------------
// State blocks
// ---------------------------------------------------------------------------

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) {
  auto lock = LockDevice();
  if (!stateBlock) return D3DERR_INVALIDCALL;
  *stateBlock = nullptr;
  // No block is created while one is being recorded.
  if (m_recording) return D3DERR_INVALIDCALL;
  if (type != D3DSBT_ALL && type != D3DSBT_PIXELSTATE && type != D3DSBT_VERTEXSTATE) return D3DERR_INVALIDCALL;
  auto* block = new StateBlock(this);
  StateMask& mask = block->Mask();
  if (type == D3DSBT_ALL) {
    mask.SetAll();
    // An ALL block captures every light that exists at this moment, parameters and enable state
    // alike.
    for (const auto& light : m_state.lights) mask.lights[light.first] = kLightParameters | kLightEnable;
  } else if (type == D3DSBT_PIXELSTATE) {
    mask.SetPixelStates();
  } else {
    mask.SetVertexStates(m_state);
  }
  // The block starts as a full copy of the live state; its mask decides what it later applies.
  block->State() = m_state;
  *stateBlock = block;
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  auto lock = LockDevice();
  if (m_recording) return D3DERR_INVALIDCALL;
  m_recordBlock = new StateBlock(this);
  // From here on Target() and RecordMask() point into this block, so setters change the block
  // instead of the device.
  m_recordState = &m_recordBlock->State();
  m_recordMask = &m_recordBlock->Mask();
  *m_recordState = m_state;
  m_recording = true;
  return D3D_OK;
}

HRESULT Device::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
  auto lock = LockDevice();
  // Without a block being recorded the out pointer is left as it was.
  if (!stateBlock || !m_recording) return D3DERR_INVALIDCALL;
  *stateBlock = nullptr;
  m_recording = false;
  // The block keeps only what it holds: drop the bindings it does not.
  DeviceState held;
  held.SetDefaults(false);
  CopyMaskedState(*m_recordMask, *m_recordState, held);
  *m_recordState = held;
  *stateBlock = m_recordBlock;
  m_recordBlock = nullptr;
  m_recordState = nullptr;
  m_recordMask = nullptr;
  return D3D_OK;
}

HRESULT Device::CaptureStateBlock(StateBlock& block) {
  auto lock = LockDevice();
  if (m_recording) return D3DERR_INVALIDCALL;
  // Refreshes the block's masked parts from the live state.
  CopyMaskedState(block.Mask(), m_state, block.State());
  return D3D_OK;
}

HRESULT Device::ApplyStateBlock(StateBlock& block) {
  auto lock = LockDevice();
  if (m_recording) return D3DERR_INVALIDCALL;
  // The reverse direction: the block's masked parts are written into the live state.
  CopyMaskedState(block.Mask(), block.State(), m_state, true);
  return D3D_OK;
}

}  // namespace d3d9
