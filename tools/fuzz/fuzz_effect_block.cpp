// The effect data "VSEF" with its elements (particle systems: expressions,
// envelopes, tracks, shapes, regions, texture sequences, pools), read and
// checked through the effect data creator, then run as the program runs it:
// the effect manager makes an instance of it on the recording device with a
// texture set of several images and frames, prepares it, sends it commands,
// gives its containers copy lists, and advances it a few frames (emitting,
// moving, ageing its particles), drawing it each frame directly, through its
// copies, or both; the sea scene's landmark slots may run their night and
// day cycle beside it.
//
// The bytes after the block (past the length its header gives, which the
// reader never reads) choose how it is run; a block alone takes the first
// choice of each (drawn directly and through four copies a container, with
// no draw limit, no preparation, no commands and no landmark slots):
//   byte 0, bits 0-1  0 directly and through copies; 1 a copy effect of the
//                     manager's slot 0 (drawn only through its copies, as the
//                     sea scene's landmark effects, whose first container
//                     the manager gives its list); 2 only through copies;
//                     3 directly, with no copy lists
//   byte 0, bits 2-3  the draw limit: none, 100, 0, 1
//   byte 0, bits 4-5  the preparation, as the game places a new instance:
//                     none; every container placed at a matrix and
//                     restarted (shots, ship states); the instance placed
//                     and restarted (wakes); a colour from a matrix's
//                     translation and restarted (a character's shot
//                     without owner)
//   byte 0, bits 6-7  the commands, as the game sends them: none; the
//                     wakes' parameter sets every frame (id 20 at 0 or 2,
//                     id 7 a strength); a burst-point start (ids 2 and 20
//                     at 0, then bursts at matrices, each followed by an
//                     advance of 0); the manager's bursts into the id's
//                     shared instance every frame (at a matrix, at a matrix
//                     towards a point, at a position towards a point, or
//                     a parameter set then a burst at a matrix)
//   byte 1, bits 0-1  copies a container: 4, 3, 2, 4
//   byte 1, bits 2-3  the sea scene's landmark slots 1..3 beside the rest:
//                     none; their night and day cycle, the days' frames
//                     0.1 s; the same with frames of 0.5 s by day (so that
//                     more effects finish); the same with the middle slot
//                     destroyed after the first day
//   byte 1, bits 4-5  commands the game never sends: none; the spawners'
//                     texture and frame ranges (set-parameter ids 14 and
//                     15); the containers' texture base (their own
//                     set-parameter id 14); bursts straight into spawners
// then the bytes of the chosen preparation, commands, landmark cycle and
// other commands, in that order (see Read*), then 2 bits a copy, low bits
// first, four copies a byte, in container order: where it stands (at the
// effect; aside, so that its sphere meets the view and its particles do
// not; behind the eye; the zero matrix); once the bytes run out, copy k
// stands at place k mod 4 and every other choice is 0.
//
// What goes beyond the program: drawing a container both directly and
// through copies (modes 0 and 2) and lists for containers past the first
// (the copy pool lets any container have one; the manager gives only a copy
// slot's first), the preparation and commands given to a copy slot's
// instance, destroying a landmark slot between two nights, and the
// commands of byte 1, bits 4-5.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "core/BuiltinTables.h"
#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// The input's block while it runs: the manager asks for it by id.
CEffectData* g_data = nullptr;

// The texture set every instance draws with, shaped as the data set's
// particle sets: images of one frame and animated ones (eight frames, as
// the wave texture, and two), 4 x 4 each on the recording device. Particles
// name an image by their texture index and a frame by their frame; an index
// past the images or a frame past an image's frames draws untextured.
C3DResource* TextureSet() {
  static CDXTexture* set = [] {
    static constexpr WORD kFrames[] = {1, 8, 1, 2, 1};
    CDX3DDevice* device = qsbfuzz::Device();
    auto* t = new CDXTexture(static_cast<DWORD>(std::size(kFrames)));
    for (DWORD image = 0; image < std::size(kFrames); ++image) {
      auto* entry = new SImageEntry;
      entry->frameCount = kFrames[image];
      for (WORD f = 0; f < kFrames[image]; ++f)
        if (IDirect3DTexture9* texture = device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED))
          entry->textures.push_back(texture);
      t->SetImage(device, image, entry);
      entry->Release();
    }
    return t;  // never released to zero
  }();
  return set;
}

C3DResource* Resource(int kind, DWORD) {
  C3DResource* resource = kind == 0 ? TextureSet() : kind == 4 ? g_data : nullptr;
  if (resource) resource->AddRef();
  return resource;
}

bool HasEffect(int id) {
  SEffectTableEntry entry;
  return GetEffectTableEntry(id, &entry) && (entry.resourceIds & 0xFFFF) != 0xFFFF &&
         (entry.resourceIds >> 16) != 0xFFFF;
}

// The first id of the effect table with both a data and a texture-set
// resource: the manager's instances of it are made from the input's block.
int EffectId() {
  for (int id = 0; id < CEffectManager::kEffectCount; ++id)
    if (HasEffect(id)) return id;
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

// Where the game places and bursts: at the origin; raised; turned a quarter
// about the vertical and moved aside (a ship's heading); far out at sea.
D3DXMATRIX PlaceMatrix(unsigned place) {
  D3DXMATRIX m;
  switch (place & 3) {
    case 0:
      D3DXMatrixIdentity(&m);
      break;
    case 1:
      D3DXMatrixTranslation(&m, 0.0f, 3.0f, 0.0f);
      break;
    case 2:
      D3DXMatrixRotationY(&m, 1.5707964f);
      m._41 = -6.0f, m._42 = 1.0f, m._43 = 2.0f;
      break;
    default:
      D3DXMatrixTranslation(&m, 3000.0f, 200.0f, -5000.0f);
      break;
  }
  return m;
}

// The points bursts aim at: the origin; above it; aside; or the burst's own
// position (a target where the shot stands).
D3DXVECTOR4 TargetPoint(unsigned place, const D3DXMATRIX& at) {
  switch (place & 3) {
    case 0:
      return {0.0f, 0.0f, 0.0f, 1.0f};
    case 1:
      return {0.0f, 10.0f, 0.0f, 1.0f};
    case 2:
      return {-14.0f, 0.0f, 5.0f, 1.0f};
    default:
      return {at._41, at._42, at._43, 1.0f};
  }
}

// The choices of the bytes after the block, a byte or two bits at a time;
// zeros once they run out.
class CChoices {
 public:
  CChoices(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
  unsigned Byte() { return m_at < m_size ? m_data[m_at++] : 0u; }
  std::uint32_t Word() {
    std::uint32_t w = 0;
    for (int k = 0; k < 4; ++k) w |= static_cast<std::uint32_t>(Byte()) << (8 * k);
    return w;
  }
  float Float() {
    const std::uint32_t w = Word();
    float f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
  }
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

// The preparation of a new instance (byte 0, bits 4-5), then one byte: bits
// 0-1 the place.
struct SPreparation {
  enum EKind { kNone, kPlaceContainers, kPlaceInstance, kColour } kind = kNone;
  unsigned place = 0;
};

// The game's commands (byte 0, bits 6-7), then their bytes:
//   wakes: the foam bits (frame f sends id 20 at 2 when bit f % 8 is set,
//          else at 0), then the splash strength (a 32-bit float, id 7);
//   burst points: bits 0-2 the number of bursts, then two bits a burst
//          place from the next two bytes;
//   shared bursts: bits 0-1 the kind (at a matrix, at a matrix towards a
//          point, at a position towards a point, the lightning's parameter 3
//          then a burst at a matrix), bit 2 the volley's parameter 4 before
//          each burst, bit 3 a burst every other frame only; then a byte of
//          places (bits 0-1 where, 2-3 the target); then the parameter's
//          value (a 32-bit float).
struct SCommands {
  enum EKind { kNone, kWakes, kBurstPoints, kSharedBursts } kind = kNone;
  unsigned bits = 0;
  unsigned places = 0;
  float value = 0.0f;
};

// The landmark slots (byte 1, bits 2-3), then a byte (bit 0 the nights
// before the first day less one, bit 1 the nights after it less one), a
// byte of the landmark count (mod 32) and a byte a landmark: bits 0-1 its
// slot (0..3 taken modulo 3: slots 1..3), bits 2-3 where it stands (as a copy), bits 4-5 the nights it
// is seen (both, the first ones only, the later ones only, both). The
// frames stay few (nine at most with the instance's last, against seven
// without the slots), so that an effect of tens of thousands of particles
// costs little more with the slots than without.
struct SLandmarks {
  enum EKind { kNone, kCycle, kCycleLongFrames, kCycleDestroyingOne } kind = kNone;
  unsigned firstNights = 1, laterNights = 1;
  unsigned count = 0;
  std::uint8_t marks[32] = {};
};

// Commands the game never sends (byte 1, bits 4-5), then their bytes:
//   spawner ranges: bits 0-1 the ids (14, 15, both, both), bits 2-4 the
//          spawner (7 every one), then the value (32 bits);
//   texture base: the value (32 bits);
//   spawner bursts: bits 0-2 the flags (1, 2, 5, 6, 9, 10, 1, 2 by
//          value), bits 3-5 the count less one; then a byte of places
//          (bits 0-1 where, 2-3 the target).
struct SOtherCommands {
  enum EKind { kNone, kSpawnerRanges, kTextureBase, kSpawnerBursts } kind = kNone;
  unsigned bits = 0;
  unsigned places = 0;
  std::uint32_t value = 0;
};

// The manager, made anew once its draw-slot table has grown long: an
// instance of several parts takes slots at the table's end, which its
// destruction leaves empty, so over a long run every later input would walk
// more of them. Never destroyed at exit (it holds objects of the device).
constexpr std::size_t kMaxDrawSlots = 4096;

// The sea scene's copy slots and landmark lists.
constexpr unsigned kCopySlots = 33;
constexpr unsigned kLandmarkCopyCapacity = 8;
constexpr float kLandmarkCopyRadius = 50000.0f;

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
    if (manager->Init(qsbfuzz::Device())) manager->CreateCopyBuffers(kCopySlots, 0);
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

SEffectParameterValue FloatParameter(int id, float value) {
  SEffectParameterValue block;
  block.id = id;
  block.size = 4;
  block.type = SEffectParameterValue::kFloat;
  block.inlineValue.f = value;
  return block;
}

SEffectParameterValue IntParameter(int id, std::uint32_t value) {
  SEffectParameterValue block;
  block.id = id;
  block.size = 4;
  block.type = SEffectParameterValue::kInt;
  block.inlineValue.i = static_cast<int>(value);
  return block;
}

// A new instance placed as the game places it.
void Prepare(SEffectInstance* instance, const SPreparation& preparation) {
  const D3DXMATRIX m = PlaceMatrix(preparation.place);
  switch (preparation.kind) {
    case SPreparation::kPlaceContainers:
      for (DWORD i = 0; i < instance->GetContainerCount(); ++i) {
        instance->GetContainer(i)->SetMatrix(m);
        instance->GetContainer(i)->Restart();
      }
      break;
    case SPreparation::kPlaceInstance:
      instance->SetMatrix(m);
      instance->Restart();
      break;
    case SPreparation::kColour: {
      const float colour[4] = {m._41, m._42, m._43, m._44};
      instance->SetColor(colour);
      instance->Restart();
      break;
    }
    default:
      break;
  }
}

// A ship state's burst-point start: its emitters' rates zeroed, then one
// burst at each point.
void StartBurstPoints(SEffectInstance* instance, const SCommands& commands) {
  for (int parameter : {2, 20}) {
    SEffectParameterValue value = FloatParameter(parameter, 0.0f);
    instance->SendCommand(CEffectManager::kSetParameterCommand, &value);
  }
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  for (DWORD i = 0; i < instance->GetContainerCount(); ++i) instance->GetContainer(i)->SetMatrix(identity);
  const unsigned count = commands.bits & 7;
  for (unsigned k = 0; k < count; ++k) {
    const D3DXMATRIX at = PlaceMatrix(commands.places >> (2 * k));
    SEffectEmitParams params;
    params.count = 1;
    params.flags = 2;
    params.at = &at;
    instance->SendCommand(CEffectManager::kBurstCommand, &params);
    instance->Advance(0.0f);
  }
}

// The game's commands of one frame.
void SendFrameCommands(CEffectManager& manager, int id, SEffectInstance* instance, const SCommands& commands,
                       int frame) {
  if (commands.kind == SCommands::kWakes) {
    SEffectParameterValue foam = FloatParameter(20, (commands.bits >> (frame % 8)) & 1 ? 2.0f : 0.0f);
    instance->SendCommand(CEffectManager::kSetParameterCommand, &foam);
    SEffectParameterValue splash = FloatParameter(7, commands.value);
    instance->SendCommand(CEffectManager::kSetParameterCommand, &splash);
  } else if (commands.kind == SCommands::kSharedBursts) {
    if ((commands.bits & 8) && frame % 2) return;
    const D3DXMATRIX at = PlaceMatrix(commands.places);
    const D3DXVECTOR4 target = TargetPoint(commands.places >> 2, at);
    if (commands.bits & 4) manager.SetEmitterParameter(id, 4, commands.value);
    switch (commands.bits & 3) {
      case 0:
        manager.EmitAtMatrix(id, &at, 1);
        break;
      case 1:
        manager.EmitAtMatrixToPoint(id, &at, &target, 1);
        break;
      case 2: {
        const D3DXVECTOR4 position(at._41, at._42, at._43, 1.0f);
        manager.EmitAtPositionToPoint(id, &position, &target, 1);
        break;
      }
      default:
        manager.SetEmitterParameter(id, 3, commands.value);
        manager.EmitAtMatrix(id, &at, 1);
        break;
    }
  }
}

// Commands the game never sends, straight to the containers and spawners.
void SendOtherCommands(SEffectInstance* instance, const SOtherCommands& other) {
  switch (other.kind) {
    case SOtherCommands::kSpawnerRanges: {
      const unsigned spawner = (other.bits >> 2) & 7;
      const DWORD word = 0x00009206u | (0xFFu << 16) | ((spawner == 7 ? 0xFFu : spawner) << 24);
      for (int id : {14, 15}) {
        if (((other.bits & 3) == 0 && id == 15) || ((other.bits & 3) == 1 && id == 14)) continue;
        SEffectParameterValue value = IntParameter(id, other.value);
        instance->SendCommand(word, &value);
      }
      break;
    }
    case SOtherCommands::kTextureBase: {
      SEffectParameterValue value = IntParameter(14, other.value);
      instance->SendCommand(0x00000006u, &value);
      break;
    }
    case SOtherCommands::kSpawnerBursts: {
      static constexpr DWORD kFlags[8] = {1, 2, 5, 6, 9, 10, 1, 2};
      const DWORD flags = kFlags[other.bits & 7];
      const D3DXMATRIX at = PlaceMatrix(other.places);
      const D3DXVECTOR4 position(at._41, at._42, at._43, 1.0f);
      const D3DXVECTOR4 target = TargetPoint(other.places >> 2, at);
      const D3DXMATRIX towards = PlaceMatrix(other.places >> 2);
      SEffectEmitParams params;
      params.count = static_cast<int>(((other.bits >> 3) & 7) + 1);
      params.flags = flags;
      params.at = flags & 2 ? static_cast<const void*>(&at) : static_cast<const void*>(&position);
      params.target = flags & 8 ? reinterpret_cast<const D3DXVECTOR4*>(&towards) : &target;
      instance->SendCommand(0xFFFF9205u, &params);
      break;
    }
    default:
      break;
  }
}

// Three of the sea scene's landmark slots, 1..3 (effect ids 2..4, as the
// scene's slot n shows effect n + 1), run as its frame preparation runs
// them: enough for full lists over several slots and a middle one to
// destroy, while each slot's instance of a heavy effect costs a full run.
class CLandmarkSlots {
 public:
  static constexpr unsigned kFirst = 1, kCount = 3;

  CLandmarkSlots(CEffectManager& manager, const SLandmarks& landmarks) : m_manager(manager), m_landmarks(landmarks) {}

  // By night every slot's copies are cleared and each landmark seen adds
  // one (a slot made on first need; a full list keeps what it has).
  void Night(bool first) {
    m_manager.ClearAllCopies();
    for (unsigned i = 0; i < m_landmarks.count; ++i) {
      const unsigned mark = m_landmarks.marks[i];
      const unsigned seen = (mark >> 4) & 3;
      if ((seen == 1 && !first) || (seen == 2 && first)) continue;
      const unsigned slot = kFirst + (mark & 3) % kCount;
      const D3DXMATRIX world = CopyMatrix((mark >> 2) & 3);
      if (!m_manager.GetCopyEffect(slot) &&
          !m_manager.CreateCopyEffect(slot, static_cast<int>(slot) + 1, kLandmarkCopyCapacity, kLandmarkCopyRadius))
        continue;
      m_manager.AddCopy(slot, &world);
    }
  }

  // By day every slot that still shows copies winds down: it stops
  // emitting, and once it has finished it starts afresh with no copies.
  // Answers whether a slot still shows copies.
  bool Day() {
    bool showing = false;
    for (unsigned slot = 0; slot < kCopySlots; ++slot) {
      SEffectInstance* instance = m_manager.GetCopyEffect(slot);
      if (!instance || m_manager.GetCopyPool().GetCopyCount(instance->GetContainer(0)) <= 0) continue;
      if (instance->IsAlive()) {
        instance->StopEmission();
        showing = true;
      } else {
        instance->Restart();
        m_manager.ClearCopies(slot);
      }
    }
    return showing;
  }

  // The middle one of the landmark slots that hold an instance.
  void DestroyMiddle() {
    unsigned held[kCount], n = 0;
    for (unsigned slot = kFirst; slot < kFirst + kCount; ++slot)
      if (m_manager.GetCopyEffect(slot)) held[n++] = slot;
    if (n) m_manager.DestroyCopyEffect(held[n / 2]);
  }

 private:
  CEffectManager& m_manager;
  const SLandmarks& m_landmarks;
};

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
    const unsigned second = choices.Byte();
    static constexpr int kLimits[4] = {INT_MAX, 100, 0, 1};
    static constexpr unsigned kCopies[4] = {4, 3, 2, 4};
    const SDrawing drawing{static_cast<SDrawing::EMode>(first & 3), kLimits[(first >> 2) & 3], kCopies[second & 3]};
    SPreparation preparation;
    preparation.kind = static_cast<SPreparation::EKind>((first >> 4) & 3);
    if (preparation.kind != SPreparation::kNone) preparation.place = choices.Byte() & 3;
    SCommands commands;
    commands.kind = static_cast<SCommands::EKind>((first >> 6) & 3);
    if (commands.kind == SCommands::kWakes) {
      commands.bits = choices.Byte();
      commands.value = choices.Float();
    } else if (commands.kind == SCommands::kBurstPoints) {
      commands.bits = choices.Byte();
      commands.places = choices.Byte() | choices.Byte() << 8;
    } else if (commands.kind == SCommands::kSharedBursts) {
      commands.bits = choices.Byte();
      commands.places = choices.Byte();
      commands.value = choices.Float();
    }
    SLandmarks landmarks;
    landmarks.kind = static_cast<SLandmarks::EKind>((second >> 2) & 3);
    if (landmarks.kind != SLandmarks::kNone) {
      const unsigned nights = choices.Byte();
      landmarks.firstNights = (nights & 1) + 1;
      landmarks.laterNights = ((nights >> 1) & 1) + 1;
      landmarks.count = choices.Byte() % 32;
      for (unsigned i = 0; i < landmarks.count; ++i) landmarks.marks[i] = static_cast<std::uint8_t>(choices.Byte());
    }
    SOtherCommands other;
    other.kind = static_cast<SOtherCommands::EKind>((second >> 4) & 3);
    if (other.kind == SOtherCommands::kSpawnerRanges) {
      other.bits = choices.Byte();
      other.value = choices.Word();
    } else if (other.kind == SOtherCommands::kTextureBase) {
      other.value = choices.Word();
    } else if (other.kind == SOtherCommands::kSpawnerBursts) {
      other.bits = choices.Byte();
      other.places = choices.Byte();
    }

    // The manager asks for the block while the input runs: for the instance,
    // the shared instance of the bursts and the landmark slots.
    g_data = static_cast<CEffectData*>(effect);
    manager.SetDrawLimit(drawing.drawLimit);
    SEffectInstance* instance = nullptr;
    if (drawing.mode == SDrawing::kCopySlot) {
      if (manager.CreateCopyEffect(0, id, drawing.copies, kCopyRadius)) instance = manager.GetCopyEffect(0);
    } else {
      instance = manager.CreateEffect(id, nullptr);
    }
    if (instance) {
      Prepare(instance, preparation);
      if (commands.kind == SCommands::kBurstPoints) StartBurstPoints(instance, commands);
      SendOtherCommands(instance, other);
      // Lists of one capacity: once one does not fit, none after it does.
      DWORD listed = 0;
      if (drawing.mode != SDrawing::kDirectOnly) {
        listed = drawing.mode == SDrawing::kCopySlot ? 1 : 0;
        while (listed < instance->GetContainerCount() &&
               manager.GetCopyPool().AllocList(instance->GetContainer(listed), drawing.copies, kCopyRadius))
          ++listed;
        if (drawing.mode == SDrawing::kCopiesOnly) instance->SetDrawFlags(CEffectContainer::kDrawCopies);
      }
      CLandmarkSlots slots(manager, landmarks);
      int frame = 0;
      // One frame as the scenes run it: the landmark slots' night or day,
      // the instance's commands and copies, then the update and the draw.
      const auto runFrame = [&](int night, float dt) {
        bool showing = false;
        if (night > 0)
          slots.Night(night == 1);
        else if (night == 0)
          showing = slots.Day();
        SendFrameCommands(manager, id, instance, commands, frame);
        if (frame == 2 && other.kind == SOtherCommands::kSpawnerBursts) SendOtherCommands(instance, other);
        if (listed) PlaceCopies(manager, instance, listed, drawing, choices);
        manager.Update(frame == 0 ? 0.0f : dt);
        manager.Draw();
        ++frame;
        return showing;
      };
      if (landmarks.kind == SLandmarks::kNone) {
        for (int k = 0; k < 6; ++k) runFrame(-1, 0.1f);
      } else {
        // Nights, then days until no slot shows copies (three frames at
        // most), then nights again on the slots made afresh or still
        // winding down, and a last day.
        for (unsigned k = 0; k < landmarks.firstNights; ++k) runFrame(1, 0.1f);
        const float dayFrame = landmarks.kind == SLandmarks::kCycle ? 0.1f : 0.5f;
        for (int k = 0; k < 3 && runFrame(0, dayFrame); ++k) {
        }
        if (landmarks.kind == SLandmarks::kCycleDestroyingOne) slots.DestroyMiddle();
        for (unsigned k = 0; k < landmarks.laterNights; ++k) runFrame(2, 0.1f);
        runFrame(0, 0.1f);
      }
      instance->StopEmission();
      manager.Update(0.1f);
      manager.Draw();
      if (drawing.mode == SDrawing::kCopySlot)
        manager.DestroyCopyEffect(0);
      else
        manager.DestroyEffect(instance);
    }
    // The scene's teardown: the shared instance and every copy slot go.
    if (SEffectInstance* shared = manager.GetSharedInstance(id)) manager.DestroyEffect(shared);
    manager.DestroyAllCopyEffects();
    g_data = nullptr;
  }
  creator.DestroyResource(effect);
  return 0;
}
