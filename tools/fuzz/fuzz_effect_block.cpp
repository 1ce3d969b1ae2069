// The effect data "VSEF" with its elements (particle systems: expressions,
// envelopes, tracks, shapes, regions, texture sequences, pools), read and
// checked through the effect data creator, then run as the program runs it:
// the effect manager makes an instance of it on the recording device, gives
// its containers copy lists, and advances it a few frames (emitting, moving,
// ageing its particles), drawing it each frame directly, through its copies,
// or both.
//
// The bytes after the block (past the length its header gives, which the
// reader never reads) choose how it is drawn; a block alone takes the first
// choice of each:
//   byte 0, bits 0-1  0 directly and through copies; 1 a copy effect of the
//                     manager's slot (drawn only through its copies, as the
//                     sea scene's landmark effects, whose first container
//                     the manager gives its list); 2 only through copies;
//                     3 directly, with no copy lists
//   byte 0, bits 2-3  the draw limit: none, 100, 0, 1
//   byte 1, bits 0-1  copies a container: 4, 3, 2, 4
//   then 2 bits a copy, low bits first, four copies a byte, in container
//   order: where it stands (at the effect; aside, so that its sphere meets
//   the view and its particles do not; behind the eye; the zero matrix);
//   once the bytes run out, copy k stands at place k mod 4.
// Every container gets a copy list while the copy pool has room (the
// manager sizes it as the sea scene does), so that each container's
// elements are drawn through copies, not only the first.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "core/BuiltinTables.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// A texture set the effect device finds no textures in: items draw untextured.
class CNoTextures : public C3DResource {};

// The input's block while it runs: the manager asks for it by id.
CEffectData* g_data = nullptr;

C3DResource* Resource(int kind, DWORD) {
  static CNoTextures* textures = new CNoTextures;  // never released to zero
  C3DResource* resource = kind == 0 ? static_cast<C3DResource*>(textures) : kind == 4 ? g_data : nullptr;
  if (resource) resource->AddRef();
  return resource;
}

// The first id of the effect table with both a data and a texture-set
// resource: the manager's instances of it are made from the input's block.
int EffectId() {
  for (int id = 0; id < CEffectManager::kEffectCount; ++id) {
    SEffectTableEntry entry;
    if (GetEffectTableEntry(id, &entry) && (entry.resourceIds & 0xFFFF) != 0xFFFF &&
        (entry.resourceIds >> 16) != 0xFFFF)
      return id;
  }
  return -1;
}

// The camera looks from (0, 0, 20) at the origin, 45 degrees wide: at the
// origin's depth the view is 8.3 units either side.
constexpr float kCopyRadius = 8.0f;

D3DXMATRIX CopyMatrix(unsigned place) {
  D3DXMATRIX m;
  switch (place) {
    case 0:
      D3DXMatrixIdentity(&m);
      break;
    case 1:
      D3DXMatrixTranslation(&m, 14.0f, 0.0f, 0.0f);
      break;
    case 2:
      D3DXMatrixTranslation(&m, 0.0f, 0.0f, 40.0f);
      break;
    default:
      m = D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
      break;
  }
  return m;
}

// The choices of the bytes after the block, a byte or two bits at a time;
// zeros once they run out.
class CChoices {
 public:
  CChoices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  unsigned Byte() { return m_at < m_size ? m_data[m_at++] : 0u; }
  // The next two bits of the current byte (low bits first), or `otherwise`
  // once every bit has been taken.
  unsigned TwoBits(unsigned otherwise) {
    if (m_bitsLeft == 0) {
      if (m_at >= m_size) return otherwise;
      m_bits = m_data[m_at++], m_bitsLeft = 8;
    }
    const unsigned value = m_bits & 3;
    m_bits >>= 2, m_bitsLeft -= 2;
    return value;
  }

 private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
  unsigned m_bits = 0, m_bitsLeft = 0;
};

struct SDrawing {
  enum EMode { kDirectAndCopies, kCopySlot, kCopiesOnly, kDirectOnly } mode;
  int drawLimit;
  unsigned copies;
};

// The manager, made anew once its draw-slot table has grown long: an
// instance of several parts takes slots at the table's end, which its
// destruction leaves empty, so over a long run every later input would walk
// more of them. Never destroyed at exit (it holds objects of the device).
constexpr std::size_t kMaxDrawSlots = 4096;

CEffectManager& Manager() {
  static CEffectManager* manager = nullptr;
  if (manager && manager->GetDrawSlots().size() > kMaxDrawSlots) {
    delete manager;
    manager = nullptr;
  }
  if (!manager) {
    static CCamera camera;
    camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget({0, 0, 20, 1}, {0, 0, 0, 1});
    qsbfuzz::Device()->SetCamera(&camera);
    manager = new CEffectManager();
    manager->SetResourceGetter(&Resource);
    // Sized as the sea scene sizes its copy slots.
    if (manager->Init(qsbfuzz::Device())) manager->CreateCopyBuffers(33, 0);
  }
  return *manager;
}

// The copies of the first `listed` containers (those with a list), anew,
// placed by what is left of the choices: the slot's first container through
// the manager, the others through the copy pool.
void PlaceCopies(CEffectManager& manager, SEffectInstance* instance, DWORD listed, const SDrawing& drawing,
                 CChoices places) {
  unsigned copy = 0;
  const bool slot = drawing.mode == SDrawing::kCopySlot;
  for (DWORD c = 0; c < listed; ++c) {
    CEffectContainer* container = instance->GetContainer(c);
    if (slot && c == 0)
      manager.ClearCopies(0);
    else
      manager.GetCopyPool().ClearCopies(container);
    for (unsigned k = 0; k < drawing.copies; ++k, ++copy) {
      const D3DXMATRIX m = CopyMatrix(places.TwoBits(copy % 4));
      if (slot && c == 0)
        manager.AddCopy(0, &m);
      else
        manager.GetCopyPool().AddCopy(container, m);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CEffectDataCreator creator;
  static const int id = EffectId();
  CEffectManager& manager = Manager();
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* effect = creator.LoadResource(&file);
  if (!effect) return 0;
  if (manager.IsCreated() && id >= 0) {
    // The block's length is checked against the input by the reader.
    const std::size_t length = static_cast<CEffectData*>(effect)->GetSize();
    CChoices choices(data + length, size - length);
    const unsigned first = choices.Byte();
    static constexpr int kLimits[4] = {INT_MAX, 100, 0, 1};
    static constexpr unsigned kCopies[4] = {4, 3, 2, 4};
    const SDrawing drawing{static_cast<SDrawing::EMode>(first & 3), kLimits[(first >> 2) & 3],
                           kCopies[choices.Byte() & 3]};

    g_data = static_cast<CEffectData*>(effect);
    manager.SetDrawLimit(drawing.drawLimit);
    SEffectInstance* instance = nullptr;
    if (drawing.mode == SDrawing::kCopySlot) {
      if (manager.CreateCopyEffect(0, id, drawing.copies, kCopyRadius)) instance = manager.GetCopyEffect(0);
    } else {
      instance = manager.CreateEffect(id, nullptr);
    }
    g_data = nullptr;
    if (instance) {
      // Lists of one capacity: once one does not fit, none after it does.
      DWORD listed = 0;
      if (drawing.mode != SDrawing::kDirectOnly) {
        listed = drawing.mode == SDrawing::kCopySlot ? 1 : 0;
        while (listed < instance->GetContainerCount() &&
               manager.GetCopyPool().AllocList(instance->GetContainer(listed), drawing.copies, kCopyRadius))
          ++listed;
        if (drawing.mode == SDrawing::kCopiesOnly) instance->SetDrawFlags(CEffectContainer::kDrawCopies);
      }
      for (int frame = 0; frame < 6; ++frame) {
        if (listed) PlaceCopies(manager, instance, listed, drawing, choices);
        manager.Update(frame == 0 ? 0.0f : 0.1f);
        manager.Draw();
      }
      instance->StopEmission();
      manager.Update(0.1f);
      manager.Draw();
      if (drawing.mode == SDrawing::kCopySlot)
        manager.DestroyCopyEffect(0);
      else
        manager.DestroyEffect(instance);
    }
  }
  creator.DestroyResource(effect);
  return 0;
}
