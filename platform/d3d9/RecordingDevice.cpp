/*
 * Implements a Direct3D 9 device that logs each call, by method name and formatted arguments, into
 * a call log shared with the objects it makes. It either wraps an inner device that it holds a
 * reference to, or stands alone with no device behind it. Tests can script the results of named
 * methods, keep or drop the stored calls, and read them back. A stand-alone recorder answers
 * getters from a small state of its own: caps, present parameters, transforms, lights, viewport,
 * float constants, gamma ramp and vertex shader. It also makes in-memory back buffers, vertex and
 * index buffers, state blocks and vertex shaders, and, on request, textures.
 */
#include "platform/d3d9/RecordingDevice.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/Formats.h"
#include "platform/d3d9/VertexDeclaration.h"

namespace d3d9 {

// --- the stand-alone recorder's objects and state ------------------------------------------------

void RecordingDevice::CallLog::Add(const char* method, const std::string& arguments) {
  // The count rises for every call, whether the call is kept or not, so CallCount reports all
  // calls even with keeping turned off.
  count.fetch_add(1, std::memory_order_relaxed);
  // When calls are not kept, the method returns before taking the lock, so an unlogged call stays
  // cheap.
  if (!keep.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> lock(mutex);
  // Asked again under the lock: a log turned off meanwhile stays empty.
  if (keep.load(std::memory_order_relaxed)) calls.emplace_back(method, arguments);
}

bool RecordingDevice::CallLog::Scripted(const char* method, HRESULT* result) {
  // pending counts the script entries still waiting. While it is zero, the method answers without
  // taking the lock.
  if (pending.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = scripts.find(method);
  if (it == scripts.end() || it->second.empty()) return false;
  // Each script entry pairs a result with a number of times. The oldest entry for the method
  // answers first.
  auto& front = it->second.front();
  *result = front.first;
  // A positive count is used up one call at a time, and the entry is erased at zero so that the
  // method's next scripted result takes over. A negative count never reaches zero here, so that
  // result answers every later call. Example: after ScriptResult("Present", E_FAIL, 2), the first
  // two Presents get E_FAIL, and the third is unscripted.
  if (front.second > 0 && --front.second == 0) {
    it->second.erase(it->second.begin());
    pending.fetch_sub(1, std::memory_order_release);
  }
  return true;
}

namespace {

// Base for the recorder's own objects. It counts references and refuses every other interface. The
// count starts at 1, which is the reference of whoever made the object.
template <typename Interface>
class StandAloneObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    if (object) *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count is atomic, so references may be added and released on different threads.
  ULONG AddRef() override { return ++m_refs; }
  ULONG Release() override {
    ULONG count = --m_refs;
    // The object deletes itself when its last reference goes. The destructor is protected, so
    // Release is the only way to destroy one.
    if (count == 0) delete this;
    return count;
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (device) *device = nullptr;
    return D3DERR_NOTAVAILABLE;
  }

 protected:
  virtual ~StandAloneObject() = default;

 private:
  std::atomic<ULONG> m_refs{1};
};

// What every stand-alone surface answers alike: no priority, no container.
class StandAloneSurfaceBase : public StandAloneObject<IDirect3DSurface9> {
 public:
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetContainer(REFIID, void** container) override {
    if (container) *container = nullptr;
    return E_NOINTERFACE;
  }
};

// A surface that only describes itself with the description it was given. Its locks are refused,
// so its pixels can be neither read nor written.
class StandAloneSurface final : public StandAloneSurfaceBase {
 public:
  explicit StandAloneSurface(const D3DSURFACE_DESC& desc) : m_desc(desc) {}
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
  }
  HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
  HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }

 private:
  D3DSURFACE_DESC m_desc;
};

class StandAloneVertexShader final : public StandAloneObject<IDirect3DVertexShader9> {
 public:
  explicit StandAloneVertexShader(const DWORD* function) {
    // The token stream up to and including its end token.
    for (const DWORD* p = function; p; ++p) {
      m_tokens.push_back(*p);
      if (*p == 0x0000FFFF) break;
    }
  }
  // Follows the size-query pattern. With data null, only *size is set to the byte count. With
  // data, the buffer must be at least that large. Example: 12 tokens need 48 bytes, so a *size of
  // 40 is refused.
  HRESULT GetFunction(void* data, UINT* size) override {
    if (!size) return D3DERR_INVALIDCALL;
    UINT bytes = UINT(m_tokens.size() * sizeof(DWORD));
    if (data) {
      if (*size < bytes) return D3DERR_INVALIDCALL;
      std::memcpy(data, m_tokens.data(), bytes);
    }
    *size = bytes;
    return D3D_OK;
  }

 private:
  std::vector<DWORD> m_tokens;
};

// A level of an in-memory texture as a surface: its description and its
// locks are the texture's level's (the loaders that fill a texture through
// its surfaces, D3DXLoadSurfaceFromMemory, write into the level's bytes).
class StandAloneLevelSurface final : public StandAloneSurfaceBase {
 public:
  // The surface holds a reference on its texture, so the level outlives any use of the surface.
  // The reference is released in the destructor.
  StandAloneLevelSurface(IDirect3DTexture9* texture, UINT level) : m_texture(texture), m_level(level) {
    m_texture->AddRef();
  }
  // Descriptions and locks go to the texture's level, so bytes written through the surface land in
  // that level.
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override { return m_texture->GetLevelDesc(m_level, desc); }
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
    return m_texture->LockRect(m_level, locked, rect, flags);
  }
  HRESULT UnlockRect() override { return m_texture->UnlockRect(m_level); }

 protected:
  ~StandAloneLevelSurface() override { m_texture->Release(); }

 private:
  IDirect3DTexture9* m_texture;
  UINT m_level;
};

// A texture of a stand-alone recorder that makes them in memory: each
// level's bytes laid out with Direct3D's pitch; locks are not recorded.
class StandAloneTexture final : public StandAloneObject<IDirect3DTexture9> {
 public:
  // One mip level: its size, its bytes per row (per row of blocks for block formats), and its
  // bytes, which start zeroed.
  struct Level {
    UINT width, height, pitch;
    std::vector<BYTE> bytes;
  };
  // m_info refers to the FormatInfo entry that CreateTexture found; no copy is made.
  StandAloneTexture(const FormatInfo& info, DWORD usage, D3DPOOL pool, std::vector<Level> levels)
      : m_info(info), m_usage(usage), m_pool(pool), m_levels(std::move(levels)) {}
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  // LOD, priority, preload and mip generation are accepted and have no effect.
  DWORD SetLOD(DWORD) override { return 0; }
  DWORD GetLOD() override { return 0; }
  DWORD GetLevelCount() override { return DWORD(m_levels.size()); }
  HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3D_OK; }
  D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
  void GenerateMipSubLevels() override {}
  // Format, usage and pool come from creation, the size from the level, and every other field is
  // zero.
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
    if (!desc || level >= m_levels.size()) return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{};
    desc->Format = m_info.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = m_usage;
    desc->Pool = m_pool;
    desc->Width = m_levels[level].width;
    desc->Height = m_levels[level].height;
    return D3D_OK;
  }
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= m_levels.size()) return D3DERR_INVALIDCALL;
    *surface = new StandAloneLevelSurface(this, level);
    return D3D_OK;
  }
  // The lock flags are ignored and no lock state is kept, so repeated locks and unlocks never
  // conflict. Without a rect, the pointer is the level's first byte.
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD) override {
    if (!locked || level >= m_levels.size()) return D3DERR_INVALIDCALL;
    Level& l = m_levels[level];
    size_t offset = 0;
    if (rect) {
      // The rect must lie inside the level, with left <= right and top <= bottom. An empty rect is
      // accepted.
      if (rect->left < 0 || rect->top < 0 || rect->left > rect->right || rect->top > rect->bottom ||
          UINT(rect->right) > l.width || UINT(rect->bottom) > l.height)
        return D3DERR_INVALIDCALL;
      // Block-compressed formats are addressed by 4x4 blocks. With 8-byte blocks, left 8, top 4
      // and pitch 32, the offset is 1*32 + 2*8 = 48. With 32-bit pixels, left 3, top 2 and pitch
      // 64, it is 2*64 + 3*4 = 140.
      const bool block = m_info.blockBytes != 0;
      const size_t row = block ? size_t(rect->top) / 4 : size_t(rect->top);
      const size_t column =
          block ? size_t(rect->left) / 4 * m_info.blockBytes : size_t(rect->left) * (m_info.bitsPerPixel / 8);
      offset = row * l.pitch + column;
    }
    // The pitch is the level's full row pitch even for a sub-rectangle, so the caller steps rows
    // as it would over the whole level.
    locked->Pitch = INT(l.pitch);
    locked->pBits = l.bytes.data() + offset;
    return D3D_OK;
  }
  // Unlocking only checks the level number; no lock has to be in place.
  HRESULT UnlockRect(UINT level) override { return level < m_levels.size() ? D3D_OK : D3DERR_INVALIDCALL; }
  HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

 private:
  const FormatInfo& m_info;
  DWORD m_usage;
  D3DPOOL m_pool;
  std::vector<Level> m_levels;
};

}  // namespace

// Records Capture and Apply together with the block's number, so tests can tell blocks apart.
// Numbers come from the device's counter in creation order.
class StandAloneStateBlock final : public StandAloneObject<IDirect3DStateBlock9> {
 public:
  // The number is turned into text once, here, rather than on each call.
  StandAloneStateBlock(std::shared_ptr<RecordingDevice::CallLog> log, int number)
      : m_log(std::move(log)), m_number(std::to_string(number)) {}
  HRESULT Capture() override {
    m_log->Add("StateBlock.Capture", m_number);
    return D3D_OK;
  }
  HRESULT Apply() override {
    m_log->Add("StateBlock.Apply", m_number);
    return D3D_OK;
  }

 private:
  std::shared_ptr<RecordingDevice::CallLog> m_log;
  std::string m_number;
};

// A vertex buffer in memory whose locks and unlocks are recorded as
// "VertexBuffer.Lock(offset, size, flags)" and "VertexBuffer.Unlock()": the
// call-sequence tests see how a ring of dynamic vertices is filled.
class StandAloneVertexBuffer final : public StandAloneObject<IDirect3DVertexBuffer9> {
 public:
  // The log is the device's own, so lock and unlock entries appear in order among the device
  // calls. The bytes start zeroed.
  StandAloneVertexBuffer(std::shared_ptr<RecordingDevice::CallLog> log, const D3DVERTEXBUFFER_DESC& desc)
      : m_log(std::move(log)), m_desc(desc), m_bytes(desc.Size) {}
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    // The lock is recorded before any check, so refused locks appear in the log too. The argument
    // text is built by a lambda handed to AddLazily.
    m_log->AddLazily("VertexBuffer.Lock", [&] {
      return std::to_string(offset) + ", " + std::to_string(size) + ", " + std::to_string(flags);
    });
    if (!data) return D3DERR_INVALIDCALL;
    HRESULT scripted = D3D_OK;
    // A scripted failure refuses the lock and sets the pointer to null. A scripted success goes on
    // to the normal lock.
    if (m_log->Scripted("VertexBuffer.Lock", &scripted) && FAILED(scripted)) {
      *data = nullptr;
      return scripted;
    }
    // Offset 0 with size 0 locks the whole buffer. A size of 0 with a nonzero offset stays 0 and
    // gives a pointer at the offset.
    if (size == 0 && offset == 0) size = static_cast<UINT>(m_bytes.size());
    // The size is compared with the room left after the offset, so offset plus size is never
    // computed and cannot overflow. For a 1024-byte buffer, Lock(1000, 24) succeeds and Lock(1000,
    // 32) is refused.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) return D3DERR_INVALIDCALL;
    *data = m_bytes.data() + offset;
    return D3D_OK;
  }
  // Unlock is recorded and always succeeds, whether or not a lock came before it.
  HRESULT Unlock() override {
    m_log->Add("VertexBuffer.Unlock", "");
    return D3D_OK;
  }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
  }

 private:
  std::shared_ptr<RecordingDevice::CallLog> m_log;
  D3DVERTEXBUFFER_DESC m_desc;
  std::vector<BYTE> m_bytes;
};

// An index buffer of a stand-alone recorder: bytes in memory, its locks and
// unlocks recorded as "IndexBuffer.Lock(offset, size, flags)" and
// "IndexBuffer.Unlock()".
class StandAloneIndexBuffer final : public StandAloneObject<IDirect3DIndexBuffer9> {
 public:
  StandAloneIndexBuffer(std::shared_ptr<RecordingDevice::CallLog> log, const D3DINDEXBUFFER_DESC& desc)
      : m_log(std::move(log)), m_desc(desc), m_bytes(desc.Size) {}
  DWORD SetPriority(DWORD) override { return 0; }
  DWORD GetPriority() override { return 0; }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  // Works as the vertex buffer's Lock does. It is recorded first, a scripted failure nulls the
  // pointer, and 0, 0 means the whole buffer.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
    m_log->AddLazily("IndexBuffer.Lock", [&] {
      return std::to_string(offset) + ", " + std::to_string(size) + ", " + std::to_string(flags);
    });
    if (!data) return D3DERR_INVALIDCALL;
    HRESULT scripted = D3D_OK;
    if (m_log->Scripted("IndexBuffer.Lock", &scripted) && FAILED(scripted)) {
      *data = nullptr;
      return scripted;
    }
    if (size == 0 && offset == 0) size = static_cast<UINT>(m_bytes.size());
    // The same overflow-free range check as for vertex buffers: a 64-byte buffer refuses Lock(60,
    // 8).
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) return D3DERR_INVALIDCALL;
    *data = m_bytes.data() + offset;
    return D3D_OK;
  }
  HRESULT Unlock() override {
    m_log->Add("IndexBuffer.Unlock", "");
    return D3D_OK;
  }
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
  }

 private:
  std::shared_ptr<RecordingDevice::CallLog> m_log;
  D3DINDEXBUFFER_DESC m_desc;
  std::vector<BYTE> m_bytes;
};

// The stand-alone recorder's own state, which its getters answer from. The maps are filled by the
// setters, and a getter reads zero for a key that was never set.
struct RecordingDevice::StandAlone {
  D3DCAPS9 caps{};
  D3DPRESENT_PARAMETERS parameters{};
  std::map<DWORD, D3DMATRIX> transforms;
  std::map<DWORD, D3DLIGHT9> lights;
  std::map<DWORD, BOOL> lightEnables;
  D3DVIEWPORT9 viewport{};
  // 256 float4 registers, 16 bytes each, written and read by the float vertex shader constant
  // methods.
  float constants[256][4] = {};
  D3DGAMMARAMP gammaRamp{};
  IDirect3DVertexShader9* vertexShader = nullptr;  // one reference held
  // The number the next state block gets, shared by CreateStateBlock and EndStateBlock.
  int stateBlocks = 0;
  bool recording = false;  // between BeginStateBlock and EndStateBlock
  // Set by MakeTexturesInMemory; it decides whether CreateTexture builds in-memory textures.
  bool memoryTextures = false;

  // Gives back the reference SetVertexShader took on the current shader.
  ~StandAlone() {
    if (vertexShader) vertexShader->Release();
  }
};

// Wraps `inner` and holds a reference on it until the destructor.
RecordingDevice::RecordingDevice(IDirect3DDevice9* inner) : m_inner(inner) {
  if (m_inner) m_inner->AddRef();
}

// A stand-alone recorder with no inner device. Its viewport starts out covering the back buffer,
// with depth from 0 to 1.
RecordingDevice::RecordingDevice(const D3DCAPS9& caps, const D3DPRESENT_PARAMETERS& parameters)
    : m_inner(nullptr), m_alone(std::make_unique<StandAlone>()) {
  m_alone->caps = caps;
  m_alone->parameters = parameters;
  m_alone->viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
}

RecordingDevice::~RecordingDevice() {
  if (m_inner) m_inner->Release();
}

D3DPRESENT_PARAMETERS RecordingDevice::PresentParameters() const {
  // A wrapping recorder has no parameters of its own and returns zeros.
  return m_alone ? m_alone->parameters : D3DPRESENT_PARAMETERS{};
}

ULONG RecordingDevice::RefCount() const {
  // Locked because AddRef and Release may run on other threads.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_refCount;
}

std::string RecordingDevice::Text(float f) {
  char text[32];
  // %g keeps the text short: 0.5 gives "0.5", 1e-7 gives "1e-07", and 1234567 gives "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", double(f));
  return text;
}

void RecordingDevice::Record(const char* method, const std::string& arguments) {
  m_log->Add(method, arguments);
}

bool RecordingDevice::Scripted(const char* method, HRESULT* result) {
  return m_log->Scripted(method, result);
}

std::vector<std::string> RecordingDevice::Calls() const {
  // The log's mutex is held while copying, so the calls do not change mid-read. Each call reads as
  // method(arguments), for example "EndScene()" when the arguments are empty.
  std::lock_guard<std::mutex> lock(m_log->mutex);
  std::vector<std::string> calls;
  for (const auto& [method, arguments] : m_log->calls) calls.push_back(method + "(" + arguments + ")");
  return calls;
}

std::vector<std::string> RecordingDevice::CallsOf(const std::string& method) const {
  // The same form as Calls, for the entries whose method name equals `method` exactly.
  std::lock_guard<std::mutex> lock(m_log->mutex);
  std::vector<std::string> calls;
  for (const auto& [name, arguments] : m_log->calls)
    if (name == method) calls.push_back(name + "(" + arguments + ")");
  return calls;
}

void RecordingDevice::ClearCalls() {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  // The list and the count are both reset, so CallCount starts again at 0.
  m_log->calls.clear();
  m_log->count.store(0, std::memory_order_relaxed);
}

void RecordingDevice::KeepCalls(bool keep) {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  // The flag is set under the mutex that Add takes before storing, so no call is stored after
  // KeepCalls(false) returns. Swapping with an empty vector frees the storage, which clear would
  // keep.
  m_log->keep.store(keep, std::memory_order_relaxed);
  if (!keep) std::vector<std::pair<std::string, std::string>>().swap(m_log->calls);
}

bool RecordingDevice::KeepsCalls() const {
  return m_log->keep.load(std::memory_order_relaxed);
}

std::uint64_t RecordingDevice::CallCount() const {
  return m_log->count.load(std::memory_order_relaxed);
}

void RecordingDevice::MakeTexturesInMemory(bool on) {
  if (m_alone) m_alone->memoryTextures = on;
}

void RecordingDevice::ScriptResult(const std::string& method, HRESULT result, int times) {
  std::lock_guard<std::mutex> lock(m_log->mutex);
  // A count of 0 adds nothing. Otherwise the result queues behind earlier results for the method,
  // and pending is raised so that Scripted stops skipping the lock. A negative count answers every
  // later call.
  if (times == 0) return;
  m_log->scripts[method].emplace_back(result, times);
  m_log->pending.fetch_add(1, std::memory_order_release);
}

HRESULT RecordingDevice::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // The caller gets an added reference. Any other interface is refused, and the out pointer is set
  // to null.
  if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
    AddRef();
    *object = static_cast<IDirect3DDevice9*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG RecordingDevice::AddRef() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return ++m_refCount;
}

ULONG RecordingDevice::Release() {
  ULONG count;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    count = --m_refCount;
  }
  // The delete happens after the lock is released, because the mutex is a member and goes with the
  // object.
  if (count == 0) delete this;
  return count;
}

HRESULT RecordingDevice::TestCooperativeLevel() {
  // The third argument to Forward is the answer that stands without an inner device, D3D_OK here.
  return Forward("TestCooperativeLevel", std::string(), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->TestCooperativeLevel(); });
}

UINT RecordingDevice::GetAvailableTextureMem() {
  Record("GetAvailableTextureMem", std::string());
  // Without an inner device, no texture memory is reported.
  return m_inner ? m_inner->GetAvailableTextureMem() : 0;
}

HRESULT RecordingDevice::EvictManagedResources() {
  return Forward("EvictManagedResources", std::string(), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->EvictManagedResources(); });
}

HRESULT RecordingDevice::GetDirect3D(IDirect3D9** direct3D) {
  // Without an inner device, out parameters are cleared first, so the caller reads null or zero
  // instead of what it left there.
  if (!m_inner) {
    if (direct3D) *direct3D = nullptr;
  }
  return Forward("GetDirect3D", Format(direct3D), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->GetDirect3D(direct3D); });
}

HRESULT RecordingDevice::GetDeviceCaps(D3DCAPS9* caps) {
  if (!m_inner) {
    // A stand-alone recorder reports the caps it was constructed with.
    if (caps) *caps = m_alone ? m_alone->caps : D3DCAPS9{};
  }
  return Forward("GetDeviceCaps", Format(caps), D3D_OK, [&](IDirect3DDevice9* d) { return d->GetDeviceCaps(caps); });
}

HRESULT RecordingDevice::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (!m_inner) {
    if (mode) *mode = {};
  }
  return Forward("GetDisplayMode", Format(swapChain, mode), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetDisplayMode(swapChain, mode); });
}

HRESULT RecordingDevice::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
  if (!m_inner) {
    if (parameters) *parameters = {};
  }
  return Forward("GetCreationParameters", Format(parameters), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetCreationParameters(parameters); });
}

HRESULT RecordingDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* cursorBitmap) {
  return Forward("SetCursorProperties", Format(xHotSpot, yHotSpot, cursorBitmap), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetCursorProperties(xHotSpot, yHotSpot, cursorBitmap); });
}

void RecordingDevice::SetCursorPosition(int x, int y, DWORD flags) {
  // Methods returning void record the call and pass it on directly, without going through Forward.
  Record("SetCursorPosition", Format(x, y, flags));
  if (m_inner) m_inner->SetCursorPosition(x, y, flags);
}

BOOL RecordingDevice::ShowCursor(BOOL show) {
  Record("ShowCursor", Format(show));
  // Without an inner device, ShowCursor returns FALSE.
  return m_inner ? m_inner->ShowCursor(show) : FALSE;
}

HRESULT RecordingDevice::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
  // The parameters are replaced only when the result succeeds. After a scripted failure, the old
  // ones still describe the back buffer.
  if (m_alone) {
    HRESULT result = Forward("Reset", Format(presentationParameters), D3D_OK, [](IDirect3DDevice9*) { return D3D_OK; });
    if (SUCCEEDED(result) && presentationParameters) m_alone->parameters = *presentationParameters;
    return result;
  }
  return Forward("Reset", Format(presentationParameters), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->Reset(presentationParameters); });
}

HRESULT RecordingDevice::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                                 const RGNDATA* dirtyRegion) {
  return Forward(
      "Present", Format(sourceRect, destRect, destWindowOverride, dirtyRegion), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->Present(sourceRect, destRect, destWindowOverride, dirtyRegion); });
}

HRESULT RecordingDevice::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                                       IDirect3DSurface9** surface) {
  if (!m_inner) {
    if (surface) *surface = nullptr;
  }
  // A stand-alone recorder makes a new surface on each call, with the back buffer's format and
  // size from the present parameters and one reference for the caller. Locking it is refused.
  if (m_alone) {
    D3DSURFACE_DESC desc{};
    desc.Format = m_alone->parameters.BackBufferFormat;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = D3DUSAGE_RENDERTARGET;
    desc.Pool = D3DPOOL_DEFAULT;
    desc.Width = m_alone->parameters.BackBufferWidth;
    desc.Height = m_alone->parameters.BackBufferHeight;
    HRESULT result = Forward("GetBackBuffer", Format(swapChain, backBuffer, type, surface), D3D_OK,
                             [](IDirect3DDevice9*) { return D3D_OK; });
    if (SUCCEEDED(result) && surface) *surface = new StandAloneSurface(desc);
    // A null out pointer gives D3DERR_INVALIDCALL, even though the call has been logged.
    return surface ? result : D3DERR_INVALIDCALL;
  }
  return Forward("GetBackBuffer", Format(swapChain, backBuffer, type, surface), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->GetBackBuffer(swapChain, backBuffer, type, surface); });
}

HRESULT RecordingDevice::GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) {
  if (!m_inner) {
    if (status) *status = {};
  }
  return Forward("GetRasterStatus", Format(swapChain, status), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->GetRasterStatus(swapChain, status); });
}

void RecordingDevice::SetGammaRamp(UINT swapChain, DWORD flags, const D3DGAMMARAMP* ramp) {
  Record("SetGammaRamp", Format(swapChain, flags, ramp));
  // The stand-alone recorder keeps the ramp for GetGammaRamp. A null ramp leaves the previous one
  // in place.
  if (m_alone && ramp) m_alone->gammaRamp = *ramp;
  if (m_inner) m_inner->SetGammaRamp(swapChain, flags, ramp);
}

void RecordingDevice::GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) {
  Record("GetGammaRamp", Format(swapChain, ramp));
  if (m_alone && ramp) *ramp = m_alone->gammaRamp;
  if (m_inner) m_inner->GetGammaRamp(swapChain, ramp);
}

HRESULT RecordingDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                                       D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  if (!m_inner) {
    if (texture) *texture = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  // Only after MakeTexturesInMemory(true). Otherwise a stand-alone recorder takes the forwarding
  // path below, with a null texture and D3DERR_NOTAVAILABLE as the answer without an inner device.
  if (m_alone && m_alone->memoryTextures) {
    HRESULT result = Forward("CreateTexture", Format(width, height, levels, usage, format, pool, texture, sharedHandle),
                             D3D_OK, [](IDirect3DDevice9*) { return D3D_OK; });
    if (FAILED(result)) return result;
    const FormatInfo* info = FindFormat(format);
    // Refused cases are an unknown format, a zero size, depth and index formats, and unblocked
    // formats whose pixels are not whole bytes, because LockRect addresses pixels by byte.
    if (!texture || !info || width == 0 || height == 0 || info->kind == FormatKind::Depth ||
        info->kind == FormatKind::Index || (info->blockBytes == 0 && info->bitsPerPixel % 8 != 0))
      return D3DERR_INVALIDCALL;
    std::vector<StandAloneTexture::Level> chain;
    size_t total = 0;
    // Each dimension halves, held at 1, until `levels` have been made or 1x1 is reached, so levels
    // 0 gives the full chain. For 8x4 that is 8x4, 4x2, 2x1 and 1x1. With levels 2 it is 8x4 and
    // 4x2.
    for (UINT w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
      const UINT pitch = RowPitch(*info, w);
      // Block formats count rows of 4-pixel blocks, rounded up: a height of 1 or 4 gives one block
      // row, and 5 gives two.
      const size_t rows = info->blockBytes != 0 ? (size_t(h) + 3) / 4 : size_t(h);
      const size_t bytes = size_t(pitch) * rows;
      // The new bytes are compared with what is left under kMemoryTextureLimit, so the sum cannot
      // overflow. The limit covers all levels together, and the check runs before any byte is
      // allocated.
      if (bytes > kMemoryTextureLimit - total) return D3DERR_OUTOFVIDEOMEMORY;
      total += bytes;
      chain.push_back(StandAloneTexture::Level{w, h, pitch, {}});
      if ((levels != 0 && chain.size() == levels) || (w == 1 && h == 1)) break;
    }
    // Bytes are allocated only once the whole chain fits, and every level starts zeroed.
    for (StandAloneTexture::Level& level : chain)
      level.bytes.assign(size_t(level.pitch) * (info->blockBytes != 0 ? (size_t(level.height) + 3) / 4 : level.height),
                         0);
    *texture = new StandAloneTexture(*info, usage, pool, std::move(chain));
    return D3D_OK;
  }
  return Forward("CreateTexture", Format(width, height, levels, usage, format, pool, texture, sharedHandle),
                 D3DERR_NOTAVAILABLE, [&](IDirect3DDevice9* d) {
                   return d->CreateTexture(width, height, levels, usage, format, pool, texture, sharedHandle);
                 });
}

HRESULT RecordingDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                            IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
  if (!m_inner) {
    if (vertexBuffer) *vertexBuffer = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  if (m_alone) {
    HRESULT result = Forward("CreateVertexBuffer", Format(length, usage, fvf, pool, vertexBuffer, sharedHandle), D3D_OK,
                             [](IDirect3DDevice9*) { return D3D_OK; });
    // The call is logged before the null or zero-length check, so refused calls appear in the log
    // too.
    if (!vertexBuffer || length == 0) return D3DERR_INVALIDCALL;
    // A buffer is made only when Forward's result succeeds, so a scripted failure hands out
    // nothing. The buffer shares the device's log.
    if (SUCCEEDED(result)) {
      D3DVERTEXBUFFER_DESC desc{};
      desc.Format = D3DFMT_VERTEXDATA;
      desc.Type = D3DRTYPE_VERTEXBUFFER;
      desc.Usage = usage;
      desc.Pool = pool;
      desc.Size = length;
      desc.FVF = fvf;
      *vertexBuffer = new StandAloneVertexBuffer(m_log, desc);
    }
    return result;
  }
  return Forward(
      "CreateVertexBuffer", Format(length, usage, fvf, pool, vertexBuffer, sharedHandle), D3DERR_NOTAVAILABLE,
      [&](IDirect3DDevice9* d) { return d->CreateVertexBuffer(length, usage, fvf, pool, vertexBuffer, sharedHandle); });
}

HRESULT RecordingDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                           IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
  if (!m_inner) {
    if (indexBuffer) *indexBuffer = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  if (m_alone) {
    HRESULT result = Forward("CreateIndexBuffer", Format(length, usage, format, pool, indexBuffer, sharedHandle),
                             D3D_OK, [](IDirect3DDevice9*) { return D3D_OK; });
    // Same as for vertex buffers: logged first, then refused for a null out pointer or zero
    // length.
    if (!indexBuffer || length == 0) return D3DERR_INVALIDCALL;
    if (SUCCEEDED(result)) {
      D3DINDEXBUFFER_DESC desc{};
      desc.Format = format;
      desc.Type = D3DRTYPE_INDEXBUFFER;
      desc.Usage = usage;
      desc.Pool = pool;
      desc.Size = length;
      *indexBuffer = new StandAloneIndexBuffer(m_log, desc);
    }
    return result;
  }
  return Forward("CreateIndexBuffer", Format(length, usage, format, pool, indexBuffer, sharedHandle),
                 D3DERR_NOTAVAILABLE, [&](IDirect3DDevice9* d) {
                   return d->CreateIndexBuffer(length, usage, format, pool, indexBuffer, sharedHandle);
                 });
}

HRESULT RecordingDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                            DWORD multisampleQuality, BOOL lockable, IDirect3DSurface9** surface,
                                            HANDLE* sharedHandle) {
  if (!m_inner) {
    if (surface) *surface = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  // There is no stand-alone render target. Without an inner device, the out pointer stays null and
  // D3DERR_NOTAVAILABLE is returned.
  return Forward("CreateRenderTarget",
                 Format(width, height, format, multiSample, multisampleQuality, lockable, surface, sharedHandle),
                 D3DERR_NOTAVAILABLE, [&](IDirect3DDevice9* d) {
                   return d->CreateRenderTarget(width, height, format, multiSample, multisampleQuality, lockable,
                                                surface, sharedHandle);
                 });
}

HRESULT RecordingDevice::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                   D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                                   BOOL discard, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!m_inner) {
    if (surface) *surface = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  return Forward("CreateDepthStencilSurface",
                 Format(width, height, format, multiSample, multisampleQuality, discard, surface, sharedHandle),
                 D3DERR_NOTAVAILABLE, [&](IDirect3DDevice9* d) {
                   return d->CreateDepthStencilSurface(width, height, format, multiSample, multisampleQuality, discard,
                                                       surface, sharedHandle);
                 });
}

HRESULT RecordingDevice::UpdateSurface(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                       IDirect3DSurface9* destinationSurface, const POINT* destPoint) {
  return Forward(
      "UpdateSurface", Format(sourceSurface, sourceRect, destinationSurface, destPoint), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->UpdateSurface(sourceSurface, sourceRect, destinationSurface, destPoint); });
}

HRESULT RecordingDevice::UpdateTexture(IDirect3DBaseTexture9* sourceTexture,
                                       IDirect3DBaseTexture9* destinationTexture) {
  return Forward("UpdateTexture", Format(sourceTexture, destinationTexture), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->UpdateTexture(sourceTexture, destinationTexture); });
}

HRESULT RecordingDevice::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface) {
  return Forward("GetRenderTargetData", Format(renderTarget, destSurface), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetRenderTargetData(renderTarget, destSurface); });
}

HRESULT RecordingDevice::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                                     IDirect3DSurface9* destSurface, const RECT* destRect,
                                     D3DTEXTUREFILTERTYPE filter) {
  return Forward(
      "StretchRect", Format(sourceSurface, sourceRect, destSurface, destRect, filter), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->StretchRect(sourceSurface, sourceRect, destSurface, destRect, filter); });
}

HRESULT RecordingDevice::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) {
  return Forward("ColorFill", Format(surface, rect, color), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->ColorFill(surface, rect, color); });
}

HRESULT RecordingDevice::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                     IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!m_inner) {
    if (surface) *surface = nullptr;
    if (sharedHandle) *sharedHandle = {};
  }
  return Forward("CreateOffscreenPlainSurface", Format(width, height, format, pool, surface, sharedHandle),
                 D3DERR_NOTAVAILABLE, [&](IDirect3DDevice9* d) {
                   return d->CreateOffscreenPlainSurface(width, height, format, pool, surface, sharedHandle);
                 });
}

HRESULT RecordingDevice::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) {
  return Forward("SetRenderTarget", Format(renderTargetIndex, renderTarget), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetRenderTarget(renderTargetIndex, renderTarget); });
}

HRESULT RecordingDevice::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) {
  if (!m_inner) {
    if (renderTarget) *renderTarget = nullptr;
  }
  return Forward("GetRenderTarget", Format(renderTargetIndex, renderTarget), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetRenderTarget(renderTargetIndex, renderTarget); });
}

HRESULT RecordingDevice::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
  return Forward("SetDepthStencilSurface", Format(newZStencil), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetDepthStencilSurface(newZStencil); });
}

HRESULT RecordingDevice::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
  if (!m_inner) {
    if (zStencilSurface) *zStencilSurface = nullptr;
  }
  return Forward("GetDepthStencilSurface", Format(zStencilSurface), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetDepthStencilSurface(zStencilSurface); });
}

HRESULT RecordingDevice::BeginScene() {
  return Forward("BeginScene", std::string(), D3D_OK, [&](IDirect3DDevice9* d) { return d->BeginScene(); });
}

HRESULT RecordingDevice::EndScene() {
  return Forward("EndScene", std::string(), D3D_OK, [&](IDirect3DDevice9* d) { return d->EndScene(); });
}

HRESULT RecordingDevice::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  return Forward("Clear", Format(count, rects, flags, color, z, stencil), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->Clear(count, rects, flags, color, z, stencil); });
}

HRESULT RecordingDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  // Stored before forwarding, and whatever the result. GetTransform returns the last matrix set
  // for each state.
  if (m_alone && matrix) m_alone->transforms[state] = *matrix;
  return Forward("SetTransform", Format(state, matrix), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetTransform(state, matrix); });
}

HRESULT RecordingDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  if (!m_inner) {
    if (matrix) *matrix = {};
    // A state never set reads as a zero matrix.
    if (m_alone && matrix && m_alone->transforms.count(state)) *matrix = m_alone->transforms[state];
  }
  return Forward("GetTransform", Format(state, matrix), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetTransform(state, matrix); });
}

HRESULT RecordingDevice::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  return Forward("MultiplyTransform", Format(state, matrix), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->MultiplyTransform(state, matrix); });
}

HRESULT RecordingDevice::SetViewport(const D3DVIEWPORT9* viewport) {
  if (m_alone && viewport) m_alone->viewport = *viewport;
  return Forward("SetViewport", Format(viewport), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetViewport(viewport); });
}

HRESULT RecordingDevice::GetViewport(D3DVIEWPORT9* viewport) {
  if (!m_inner) {
    if (viewport) *viewport = m_alone ? m_alone->viewport : D3DVIEWPORT9{};
  }
  return Forward("GetViewport", Format(viewport), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetViewport(viewport); });
}

HRESULT RecordingDevice::SetMaterial(const D3DMATERIAL9* material) {
  return Forward("SetMaterial", Format(material), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetMaterial(material); });
}

HRESULT RecordingDevice::GetMaterial(D3DMATERIAL9* material) {
  if (!m_inner) {
    if (material) *material = {};
  }
  return Forward("GetMaterial", Format(material), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetMaterial(material); });
}

HRESULT RecordingDevice::SetLight(DWORD index, const D3DLIGHT9* light) {
  // The stand-alone recorder keeps each light by index for GetLight.
  if (m_alone && light) m_alone->lights[index] = *light;
  return Forward("SetLight", Format(index, light), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetLight(index, light); });
}

HRESULT RecordingDevice::GetLight(DWORD index, D3DLIGHT9* light) {
  if (!m_inner) {
    if (light) *light = {};
    // An index never set reads as a zero light.
    if (m_alone && light && m_alone->lights.count(index)) *light = m_alone->lights[index];
  }
  return Forward("GetLight", Format(index, light), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetLight(index, light); });
}

HRESULT RecordingDevice::LightEnable(DWORD index, BOOL enable) {
  if (m_alone) m_alone->lightEnables[index] = enable;
  return Forward("LightEnable", Format(index, enable), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->LightEnable(index, enable); });
}

HRESULT RecordingDevice::GetLightEnable(DWORD index, BOOL* enable) {
  // An index never enabled or disabled reads as FALSE.
  if (m_alone && enable) *enable = m_alone->lightEnables.count(index) ? m_alone->lightEnables[index] : FALSE;
  return Forward("GetLightEnable", Format(index, enable), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetLightEnable(index, enable); });
}

HRESULT RecordingDevice::SetClipPlane(DWORD index, const float* plane) {
  return Forward("SetClipPlane", Format(index, plane), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetClipPlane(index, plane); });
}

HRESULT RecordingDevice::GetClipPlane(DWORD index, float* plane) {
  return Forward("GetClipPlane", Format(index, plane), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetClipPlane(index, plane); });
}

HRESULT RecordingDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  return Forward("SetRenderState", Format(state, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetRenderState(state, value); });
}

HRESULT RecordingDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (!m_inner) {
    if (value) *value = {};
  }
  return Forward("GetRenderState", Format(state, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetRenderState(state, value); });
}

HRESULT RecordingDevice::CreateStateBlock(D3DSTATEBLOCKTYPE type, IDirect3DStateBlock9** stateBlock) {
  if (!m_inner) {
    if (stateBlock) *stateBlock = nullptr;
  }
  if (m_alone) {
    HRESULT result =
        Forward("CreateStateBlock", Format(type, stateBlock), D3D_OK, [](IDirect3DDevice9*) { return D3D_OK; });
    // Numbering is shared with EndStateBlock, so the first block made either way is number 0.
    if (SUCCEEDED(result) && stateBlock) *stateBlock = new StandAloneStateBlock(m_log, m_alone->stateBlocks++);
    // A null out pointer gives D3DERR_INVALIDCALL, even though the call has been logged.
    return stateBlock ? result : D3DERR_INVALIDCALL;
  }
  return Forward("CreateStateBlock", Format(type, stateBlock), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->CreateStateBlock(type, stateBlock); });
}

HRESULT RecordingDevice::BeginStateBlock() {
  if (m_alone) {
    // Recording pairs as on a device: a second BeginStateBlock is refused.
    HRESULT result = Forward("BeginStateBlock", std::string(), m_alone->recording ? D3DERR_INVALIDCALL : D3D_OK,
                             [](IDirect3DDevice9*) { return D3D_OK; });
    // Recording starts only when the result succeeds, so a scripted failure leaves the next
    // BeginStateBlock free to succeed.
    if (SUCCEEDED(result)) m_alone->recording = true;
    return result;
  }
  return Forward("BeginStateBlock", std::string(), D3D_OK, [&](IDirect3DDevice9* d) { return d->BeginStateBlock(); });
}

HRESULT RecordingDevice::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
  if (m_alone) {
    // An EndStateBlock without its BeginStateBlock is refused and leaves the
    // out pointer alone.
    const bool matched = m_alone->recording && stateBlock;
    HRESULT result = Forward("EndStateBlock", Format(stateBlock), matched ? D3D_OK : D3DERR_INVALIDCALL,
                             [](IDirect3DDevice9*) { return D3D_OK; });
    if (!matched) return D3DERR_INVALIDCALL;
    // Recording ends even when a scripted failure comes back, and in that case the out pointer is
    // set to null.
    m_alone->recording = false;
    *stateBlock = SUCCEEDED(result) ? new StandAloneStateBlock(m_log, m_alone->stateBlocks++) : nullptr;
    return result;
  }
  if (!m_inner) {
    if (stateBlock) *stateBlock = nullptr;
  }
  return Forward("EndStateBlock", Format(stateBlock), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->EndStateBlock(stateBlock); });
}

HRESULT RecordingDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (!m_inner) {
    if (texture) *texture = nullptr;
  }
  return Forward("GetTexture", Format(stage, texture), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetTexture(stage, texture); });
}

HRESULT RecordingDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  return Forward("SetTexture", Format(stage, texture), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetTexture(stage, texture); });
}

HRESULT RecordingDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!m_inner) {
    if (value) *value = {};
  }
  return Forward("GetTextureStageState", Format(stage, type, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetTextureStageState(stage, type, value); });
}

HRESULT RecordingDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  return Forward("SetTextureStageState", Format(stage, type, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetTextureStageState(stage, type, value); });
}

HRESULT RecordingDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (!m_inner) {
    if (value) *value = {};
  }
  return Forward("GetSamplerState", Format(sampler, type, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetSamplerState(sampler, type, value); });
}

HRESULT RecordingDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  return Forward("SetSamplerState", Format(sampler, type, value), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetSamplerState(sampler, type, value); });
}

HRESULT RecordingDevice::ValidateDevice(DWORD* numPasses) {
  if (!m_inner) {
    if (numPasses) *numPasses = {};
  }
  return Forward("ValidateDevice", Format(numPasses), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->ValidateDevice(numPasses); });
}

HRESULT RecordingDevice::SetPaletteEntries(UINT paletteNumber, const PALETTEENTRY* entries) {
  return Forward("SetPaletteEntries", Format(paletteNumber, entries), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetPaletteEntries(paletteNumber, entries); });
}

HRESULT RecordingDevice::GetPaletteEntries(UINT paletteNumber, PALETTEENTRY* entries) {
  return Forward("GetPaletteEntries", Format(paletteNumber, entries), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetPaletteEntries(paletteNumber, entries); });
}

HRESULT RecordingDevice::SetCurrentTexturePalette(UINT paletteNumber) {
  return Forward("SetCurrentTexturePalette", Format(paletteNumber), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetCurrentTexturePalette(paletteNumber); });
}

HRESULT RecordingDevice::GetCurrentTexturePalette(UINT* paletteNumber) {
  if (!m_inner) {
    if (paletteNumber) *paletteNumber = {};
  }
  return Forward("GetCurrentTexturePalette", Format(paletteNumber), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetCurrentTexturePalette(paletteNumber); });
}

HRESULT RecordingDevice::SetScissorRect(const RECT* rect) {
  return Forward("SetScissorRect", Format(rect), D3D_OK, [&](IDirect3DDevice9* d) { return d->SetScissorRect(rect); });
}

HRESULT RecordingDevice::GetScissorRect(RECT* rect) {
  if (!m_inner) {
    if (rect) *rect = {};
  }
  return Forward("GetScissorRect", Format(rect), D3D_OK, [&](IDirect3DDevice9* d) { return d->GetScissorRect(rect); });
}

HRESULT RecordingDevice::SetSoftwareVertexProcessing(BOOL software) {
  return Forward("SetSoftwareVertexProcessing", Format(software), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetSoftwareVertexProcessing(software); });
}

BOOL RecordingDevice::GetSoftwareVertexProcessing() {
  Record("GetSoftwareVertexProcessing", std::string());
  return m_inner ? m_inner->GetSoftwareVertexProcessing() : FALSE;
}

HRESULT RecordingDevice::SetNPatchMode(float segments) {
  return Forward("SetNPatchMode", Format(segments), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetNPatchMode(segments); });
}

float RecordingDevice::GetNPatchMode() {
  Record("GetNPatchMode", std::string());
  return m_inner ? m_inner->GetNPatchMode() : 0.f;
}

// A stand-alone recorder draws nothing; the draw is only logged and answered.
HRESULT RecordingDevice::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) {
  return Forward("DrawPrimitive", Format(primitiveType, startVertex, primitiveCount), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->DrawPrimitive(primitiveType, startVertex, primitiveCount); });
}

HRESULT RecordingDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                              UINT numVertices, UINT startIndex, UINT primitiveCount) {
  return Forward("DrawIndexedPrimitive",
                 Format(primitiveType, baseVertexIndex, minVertexIndex, numVertices, startIndex, primitiveCount),
                 D3D_OK, [&](IDirect3DDevice9* d) {
                   return d->DrawIndexedPrimitive(primitiveType, baseVertexIndex, minVertexIndex, numVertices,
                                                  startIndex, primitiveCount);
                 });
}

HRESULT RecordingDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                         const void* vertexStreamZeroData, UINT vertexStreamZeroStride) {
  return Forward("DrawPrimitiveUP", Format(primitiveType, primitiveCount, vertexStreamZeroData, vertexStreamZeroStride),
                 D3D_OK, [&](IDirect3DDevice9* d) {
                   return d->DrawPrimitiveUP(primitiveType, primitiveCount, vertexStreamZeroData,
                                             vertexStreamZeroStride);
                 });
}

HRESULT RecordingDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                                UINT primitiveCount, const void* indexData, D3DFORMAT indexDataFormat,
                                                const void* vertexStreamZeroData, UINT vertexStreamZeroStride) {
  return Forward("DrawIndexedPrimitiveUP",
                 Format(primitiveType, minVertexIndex, numVertices, primitiveCount, indexData, indexDataFormat,
                        vertexStreamZeroData, vertexStreamZeroStride),
                 D3D_OK, [&](IDirect3DDevice9* d) {
                   return d->DrawIndexedPrimitiveUP(primitiveType, minVertexIndex, numVertices, primitiveCount,
                                                    indexData, indexDataFormat, vertexStreamZeroData,
                                                    vertexStreamZeroStride);
                 });
}

HRESULT RecordingDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* vertexElements,
                                                 IDirect3DVertexDeclaration9** declaration) {
  // Without an inner device a declaration Direct3D refuses is refused here
  // too; a valid one makes no object.
  HRESULT fallback = D3DERR_NOTAVAILABLE;
  if (!m_inner) {
    if (declaration) *declaration = nullptr;
    // The elements are read only to validate the declaration and are then dropped.
    // ReadVertexElements's error becomes the answer without an inner device.
    std::vector<D3DVERTEXELEMENT9> elements;
    if (!declaration) {
      fallback = D3DERR_INVALIDCALL;
    } else if (const HRESULT hr = ReadVertexElements(vertexElements, elements); hr != D3D_OK) {
      fallback = hr;
    }
  }
  return Forward("CreateVertexDeclaration", Format(vertexElements, declaration), fallback,
                 [&](IDirect3DDevice9* d) { return d->CreateVertexDeclaration(vertexElements, declaration); });
}

HRESULT RecordingDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  return Forward("SetVertexDeclaration", Format(declaration), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetVertexDeclaration(declaration); });
}

HRESULT RecordingDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
  if (!m_inner) {
    if (declaration) *declaration = nullptr;
  }
  return Forward("GetVertexDeclaration", Format(declaration), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetVertexDeclaration(declaration); });
}

HRESULT RecordingDevice::SetFVF(DWORD fvf) {
  return Forward("SetFVF", Format(fvf), D3D_OK, [&](IDirect3DDevice9* d) { return d->SetFVF(fvf); });
}

HRESULT RecordingDevice::GetFVF(DWORD* fvf) {
  if (!m_inner) {
    if (fvf) *fvf = {};
  }
  return Forward("GetFVF", Format(fvf), D3D_OK, [&](IDirect3DDevice9* d) { return d->GetFVF(fvf); });
}

HRESULT RecordingDevice::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
  if (!m_inner) {
    if (shader) *shader = nullptr;
  }
  if (m_alone) {
    HRESULT result =
        Forward("CreateVertexShader", Format(function, shader), D3D_OK, [](IDirect3DDevice9*) { return D3D_OK; });
    // The recorder copies the token stream, so GetFunction returns it. A null function or a null
    // out pointer gives D3DERR_INVALIDCALL after logging.
    if (SUCCEEDED(result) && shader && function) *shader = new StandAloneVertexShader(function);
    return shader && function ? result : D3DERR_INVALIDCALL;
  }
  return Forward("CreateVertexShader", Format(function, shader), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->CreateVertexShader(function, shader); });
}

HRESULT RecordingDevice::SetVertexShader(IDirect3DVertexShader9* shader) {
  // The new shader gains a reference before the old one is released. Setting the current shader
  // again changes nothing, and null clears it. The recorder's reference lasts until the shader is
  // replaced or the recorder is destroyed.
  if (m_alone && shader != m_alone->vertexShader) {
    if (shader) shader->AddRef();
    if (m_alone->vertexShader) m_alone->vertexShader->Release();
    m_alone->vertexShader = shader;
  }
  return Forward("SetVertexShader", Format(shader), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetVertexShader(shader); });
}

HRESULT RecordingDevice::GetVertexShader(IDirect3DVertexShader9** shader) {
  if (!m_inner) {
    if (shader) *shader = nullptr;
    if (m_alone && shader && m_alone->vertexShader) {
      // The caller gets a reference of its own on the returned shader.
      m_alone->vertexShader->AddRef();
      *shader = m_alone->vertexShader;
    }
  }
  return Forward("GetVertexShader", Format(shader), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetVertexShader(shader); });
}

HRESULT RecordingDevice::SetVertexShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) {
  // start <= 256 is tested first, so 256 - start cannot wrap. Start 250 with count 6 copies
  // registers 250 to 255, 96 bytes. Count 7 stores nothing, but the call is still logged and
  // forwarded.
  if (m_alone && constantData && startRegister <= 256 && vector4fCount <= 256 - startRegister)
    std::memcpy(m_alone->constants[startRegister], constantData, size_t(vector4fCount) * 16);
  return Forward(
      "SetVertexShaderConstantF", Format(startRegister, constantData, vector4fCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetVertexShaderConstantF(startRegister, constantData, vector4fCount); });
}

HRESULT RecordingDevice::GetVertexShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) {
  // Read back with the same bounds. Out of range, the caller's array is left untouched.
  if (m_alone && constantData && startRegister <= 256 && vector4fCount <= 256 - startRegister)
    std::memcpy(constantData, m_alone->constants[startRegister], size_t(vector4fCount) * 16);
  return Forward(
      "GetVertexShaderConstantF", Format(startRegister, constantData, vector4fCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetVertexShaderConstantF(startRegister, constantData, vector4fCount); });
}

HRESULT RecordingDevice::SetVertexShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) {
  return Forward(
      "SetVertexShaderConstantI", Format(startRegister, constantData, vector4iCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetVertexShaderConstantI(startRegister, constantData, vector4iCount); });
}

HRESULT RecordingDevice::GetVertexShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) {
  return Forward(
      "GetVertexShaderConstantI", Format(startRegister, constantData, vector4iCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetVertexShaderConstantI(startRegister, constantData, vector4iCount); });
}

HRESULT RecordingDevice::SetVertexShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) {
  return Forward(
      "SetVertexShaderConstantB", Format(startRegister, constantData, boolCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetVertexShaderConstantB(startRegister, constantData, boolCount); });
}

HRESULT RecordingDevice::GetVertexShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) {
  return Forward(
      "GetVertexShaderConstantB", Format(startRegister, constantData, boolCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetVertexShaderConstantB(startRegister, constantData, boolCount); });
}

HRESULT RecordingDevice::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                                         UINT stride) {
  // Streams are not kept by a stand-alone recorder. GetStreamSource then reads null with offset
  // and stride 0.
  return Forward(
      "SetStreamSource", Format(streamNumber, streamData, offsetInBytes, stride), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetStreamSource(streamNumber, streamData, offsetInBytes, stride); });
}

HRESULT RecordingDevice::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData, UINT* offsetInBytes,
                                         UINT* stride) {
  if (!m_inner) {
    if (streamData) *streamData = nullptr;
    if (offsetInBytes) *offsetInBytes = {};
    if (stride) *stride = {};
  }
  return Forward(
      "GetStreamSource", Format(streamNumber, streamData, offsetInBytes, stride), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetStreamSource(streamNumber, streamData, offsetInBytes, stride); });
}

HRESULT RecordingDevice::SetStreamSourceFreq(UINT streamNumber, UINT divider) {
  return Forward("SetStreamSourceFreq", Format(streamNumber, divider), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetStreamSourceFreq(streamNumber, divider); });
}

HRESULT RecordingDevice::GetStreamSourceFreq(UINT streamNumber, UINT* divider) {
  if (!m_inner) {
    if (divider) *divider = {};
  }
  return Forward("GetStreamSourceFreq", Format(streamNumber, divider), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetStreamSourceFreq(streamNumber, divider); });
}

HRESULT RecordingDevice::SetIndices(IDirect3DIndexBuffer9* indexData) {
  return Forward("SetIndices", Format(indexData), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetIndices(indexData); });
}

HRESULT RecordingDevice::GetIndices(IDirect3DIndexBuffer9** indexData) {
  if (!m_inner) {
    if (indexData) *indexData = nullptr;
  }
  return Forward("GetIndices", Format(indexData), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetIndices(indexData); });
}

HRESULT RecordingDevice::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
  // There is no stand-alone pixel shader. Without an inner device, the out pointer is null and the
  // answer is D3DERR_NOTAVAILABLE.
  if (!m_inner) {
    if (shader) *shader = nullptr;
  }
  return Forward("CreatePixelShader", Format(function, shader), D3DERR_NOTAVAILABLE,
                 [&](IDirect3DDevice9* d) { return d->CreatePixelShader(function, shader); });
}

HRESULT RecordingDevice::SetPixelShader(IDirect3DPixelShader9* shader) {
  return Forward("SetPixelShader", Format(shader), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->SetPixelShader(shader); });
}

HRESULT RecordingDevice::GetPixelShader(IDirect3DPixelShader9** shader) {
  if (!m_inner) {
    if (shader) *shader = nullptr;
  }
  return Forward("GetPixelShader", Format(shader), D3D_OK,
                 [&](IDirect3DDevice9* d) { return d->GetPixelShader(shader); });
}

HRESULT RecordingDevice::SetPixelShaderConstantF(UINT startRegister, const float* constantData, UINT vector4fCount) {
  return Forward(
      "SetPixelShaderConstantF", Format(startRegister, constantData, vector4fCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetPixelShaderConstantF(startRegister, constantData, vector4fCount); });
}

// Pixel shader constants are not kept by a stand-alone recorder, and without an inner device the
// caller's array is left untouched.
HRESULT RecordingDevice::GetPixelShaderConstantF(UINT startRegister, float* constantData, UINT vector4fCount) {
  return Forward(
      "GetPixelShaderConstantF", Format(startRegister, constantData, vector4fCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetPixelShaderConstantF(startRegister, constantData, vector4fCount); });
}

HRESULT RecordingDevice::SetPixelShaderConstantI(UINT startRegister, const int* constantData, UINT vector4iCount) {
  return Forward(
      "SetPixelShaderConstantI", Format(startRegister, constantData, vector4iCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetPixelShaderConstantI(startRegister, constantData, vector4iCount); });
}

HRESULT RecordingDevice::GetPixelShaderConstantI(UINT startRegister, int* constantData, UINT vector4iCount) {
  return Forward(
      "GetPixelShaderConstantI", Format(startRegister, constantData, vector4iCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetPixelShaderConstantI(startRegister, constantData, vector4iCount); });
}

HRESULT RecordingDevice::SetPixelShaderConstantB(UINT startRegister, const BOOL* constantData, UINT boolCount) {
  return Forward(
      "SetPixelShaderConstantB", Format(startRegister, constantData, boolCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->SetPixelShaderConstantB(startRegister, constantData, boolCount); });
}

HRESULT RecordingDevice::GetPixelShaderConstantB(UINT startRegister, BOOL* constantData, UINT boolCount) {
  return Forward(
      "GetPixelShaderConstantB", Format(startRegister, constantData, boolCount), D3D_OK,
      [&](IDirect3DDevice9* d) { return d->GetPixelShaderConstantB(startRegister, constantData, boolCount); });
}

}  // namespace d3d9
