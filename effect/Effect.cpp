/*
 * Loads effect elements from effect data and drives them over time. Element types map to factory
 * functions in one process-wide registry; a container reads its timing header and element count,
 * then for each element reads a type, makes the element through the registry and lets it consume
 * its own bytes from the same reader. Each frame the container advances its own time and then the
 * times of its elements. Command words are decoded into fields, and the container either applies
 * them itself or hands the whole word to one element or to all of them.
 */
#include "effect/Effect.h"

#include <cstring>
#include <map>

#include "core/AlignedAlloc.h"
#include "core/ByteReader.h"
#include "effect/EffectData.h"
#include "render/Attachment.h"

namespace {

// A function-local static is built on first use, so registration works even from other files'
// static initialisers.
std::map<DWORD, EffectElementFactory>& Factories() {
  static std::map<DWORD, EffectElementFactory> factories;
  return factories;
}

// The 80-byte timing header shared by containers and elements.
struct STiming {
  D3DXMATRIX matrix;
  float time, startDelay, duration;
  DWORD flags;
};

// Takes the next 32-bit word and copies its bits into a float with memcpy, so no pointer casts
// between types are needed.
bool ReadFloat(CByteReader& r, float& out) {
  DWORD bits;
  if (!r.ReadU32(bits)) return false;
  std::memcpy(&out, &bits, 4);
  return true;
}

bool ReadTiming(CByteReader& r, STiming& t) {
  // The matrix is read as 16 consecutive floats starting at _11, which relies on D3DXMATRIX
  // storing its fields contiguously. Reading stops at the first failure and leaves t partly
  // filled, so callers copy t only when the whole header was read.
  for (int i = 0; i < 16; ++i)
    if (!ReadFloat(r, (&t.matrix._11)[i])) return false;
  return ReadFloat(r, t.time) && ReadFloat(r, t.startDelay) && ReadFloat(r, t.duration) && r.ReadU32(t.flags);
}

}  // namespace

// ---- CEffect -----------------------------------------------------------------

void* CEffect::operator new(std::size_t bytes) noexcept {
  return AlignedAlloc(bytes);
}
void CEffect::operator delete(void* block) noexcept {
  AlignedFree(block);
}

DWORD CEffect::Load(const BYTE* data, DWORD available) {
  CByteReader reader(data, available);
  STiming t;
  // A short buffer returns 0 and leaves every member as it was.
  if (!ReadTiming(reader, t)) return 0;
  m_localMatrix = t.matrix;
  m_time = t.time;
  m_startDelay = t.startDelay;
  m_duration = t.duration;
  m_flags = t.flags;
  return vsef::kTimingSize;
}

// The active flag is kept, so the element waits out its start delay again the next time its
// container advances it.
void CEffect::Reset() {
  m_time = 0;
  m_flags &= ~kStarted;
}

void CEffect::Advance(float) {}
void CEffect::QueueDraw(IEffectEngine*, const SEffectDrawContext*) {}

void CEffect::Command(DWORD word, void* parameter) {
  const SEffectCommand c = SEffectCommand::From(word);
  // The container forwards every word with a nonzero target to its elements, so a target without
  // bit 7 reaches the element and is dropped here.
  if (!(c.target & 0x80)) return;
  switch (c.operation) {
    case 0:
      // The pointer value itself is the flag: any nonzero value activates.
      SetActive(reinterpret_cast<std::uintptr_t>(parameter) != 0);
      break;
    case 1:
      Reset();
      break;
    case 2:
      OnCommand2(parameter);
      break;
    case 3:
      OnCommand3(parameter);
      break;
    case 4: {
      // The float travels in the parameter's low 32 bits.
      const auto bits = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(parameter));
      // For example, the value 1.0f travels as the pointer value 0x3F800000 and comes back out
      // here as 1.0f.
      float value;
      std::memcpy(&value, &bits, 4);
      OnCommand4(value);
      break;
    }
    case 5:
      OnCommand5(parameter);
      break;
    case 6:
      OnCommand6(parameter);
      break;
    default:
      break;
  }
}

void CEffect::OnCommand2(void*) {}
void CEffect::OnCommand3(void*) {}
void CEffect::OnCommand4(float) {}
void CEffect::OnCommand5(void*) {}
void CEffect::OnCommand6(void*) {}
void CEffect::StopEmission() {}

void SetEffectElementFactory(DWORD type, EffectElementFactory factory) {
  // A null factory unregisters the type; registering a type again replaces its factory.
  if (factory)
    Factories()[type] = factory;
  else
    Factories().erase(type);
}

CEffect* CreateEffectElement(DWORD type) {
  const auto it = Factories().find(type);
  // The factory receives the type, so one function can serve several types.
  return it == Factories().end() ? nullptr : it->second(type);
}

// ---- CEffectContainer ----------------------------------------------------------

CEffectContainer::CEffectContainer() {
  // A container that has never loaded still has an identity placement.
  D3DXMatrixIdentity(&m_localMatrix);
}

bool CEffectContainer::Load(const CEffectData& data, DWORD part) {
  // Elements from an earlier load are destroyed first, so loading twice replaces them rather than
  // appending.
  DestroyElements();
  const BYTE* record = data.GetPart(part);
  if (!record) return false;
  const auto offset = static_cast<std::size_t>(record - data.GetData());
  // The reader spans from this part's record to the end of the whole data, and GetPart must return
  // a pointer into GetData's buffer for this offset to be valid.
  CByteReader reader(record, data.GetSize() - offset);
  STiming t;
  DWORD count = 0;
  if (!ReadTiming(reader, t) || !reader.ReadU32(count)) return false;
  m_localMatrix = t.matrix;
  m_time = t.time;
  m_startDelay = t.startDelay;
  m_duration = t.duration;
  m_flags = t.flags;
  // Every element takes at least its type and base header.
  if (count > reader.Remaining() / (4 + vsef::kTimingSize)) return false;
  // Thanks to the bound above, a corrupt count cannot reserve huge memory. With 1000 bytes left
  // and at least 84 bytes per element, at most 11 elements pass.
  m_elements.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    DWORD type = 0;
    if (!reader.ReadU32(type)) return false;
    CEffect* element = CreateEffectElement(type);
    if (!element) return false;
    // The element is tied to its container before it loads, so its Load can already reach the
    // container.
    element->SetContainer(this);
    const DWORD used = element->Load(reader.Current(), static_cast<DWORD>(reader.Remaining()));
    // Skip fails when the element claims more bytes than remain. This element is not yet in
    // m_elements, so it must be deleted here; elements stored earlier stay.
    if (used == 0 || !reader.Skip(used)) {
      delete element;
      return false;
    }
    m_elements.push_back(element);
  }
  return true;
}

void CEffectContainer::DestroyElements() {
  // The container owns its elements; delete runs the virtual destructor and then CEffect's aligned
  // operator delete.
  for (CEffect* element : m_elements) delete element;
  m_elements.clear();
}

void CEffectContainer::Advance(float dt) {
  if (!IsActive()) return;
  m_time += dt;
  // kStarted is only set here, never cleared; only Restart clears it.
  if (m_time >= m_startDelay) m_flags |= CEffect::kStarted;
  if (!IsStarted()) return;
  for (CEffect* e : m_elements) {
    if (!e->IsActive()) continue;
    // An element's time only runs once the container has started, so its start delay counts from
    // the container's start. With container delay 1, element delay 0.5 and dt 0.25, the container
    // starts on frame 4 and the element starts on frame 5.
    e->SetTime(e->GetTime() + dt);
    if (e->GetTime() >= e->GetStartDelay()) e->SetFlags(e->GetFlags() | CEffect::kStarted);
    if (e->IsStarted()) e->Advance(dt);
  }
}

bool CEffectContainer::IsAnyElementAlive() const {
  for (const CEffect* e : m_elements)
    if (e->IsActive() && e->IsAlive()) return true;
  return false;
}

bool CEffectContainer::IsFinished() const {
  if (!IsActive()) return true;
  // A negative duration (the default is -1) means endless. Otherwise the time includes the start
  // delay, so duration 2 with delay 0.5 finishes 1.5 s after the start.
  if (m_duration < 0) return !IsAnyElementAlive();
  return m_duration <= m_time;
}

void CEffectContainer::Restart() {
  m_time = 0;
  m_flags &= ~CEffect::kStarted;
  for (CEffect* e : m_elements) e->Reset();
}

void CEffectContainer::SetActive(bool active) {
  m_flags = active ? (m_flags | CEffect::kActive) : (m_flags & ~CEffect::kActive);
  for (CEffect* e : m_elements) e->SetActive(active);
}

void CEffectContainer::StopEmission() {
  for (CEffect* e : m_elements) e->StopEmission();
}

void CEffectContainer::QueueElements(IEffectEngine* engine, const SEffectDrawContext* context) {
  // m_drawFlags starts with both kDrawDirect and kDrawCopies set.
  if (!IsStarted() || !(m_drawFlags & kDrawDirect)) return;
  for (CEffect* e : m_elements)
    if (e->IsStarted()) e->QueueDraw(engine, context);
}

void CEffectContainer::QueueCopyElements(IEffectEngine* engine, const SEffectDrawContext* context) {
  if (!IsStarted()) return;
  for (CEffect* e : m_elements)
    if (e->IsStarted()) e->QueueDraw(engine, context);
}

void CEffectContainer::SetParameter(const float value[4]) {
  std::memcpy(m_parameter, value, sizeof(m_parameter));
}

// Ids 0, 1 and 14 select the parameter, the local matrix and the texture base. For any other id
// the function returns before size and type are filled in.
void CEffectContainer::SetParameterValue(SEffectParameterValue* block) {
  if (!block) return;
  void* value = nullptr;
  switch (block->id) {
    case 0:
      block->size = 16, block->type = SEffectParameterValue::kFourFloats, value = m_parameter;
      break;
    case 1:
      block->size = 64, block->type = SEffectParameterValue::kMatrix, value = &m_localMatrix;
      break;
    case 14:
      block->size = 4, block->type = SEffectParameterValue::kInt, value = &m_textureBase;
      break;
    default:
      return;
  }
  // The callback gets the member's address and may read or write it; id 14 takes the inline int;
  // the others copy size bytes from pointer, and a null pointer changes nothing.
  if (block->callback) {
    block->callback(block, value);
  } else if (block->id == 14) {
    m_textureBase = block->inlineValue.i;
  } else if (block->pointer) {
    std::memcpy(value, block->pointer, block->size);
  }
}

void CEffectContainer::Command(DWORD word, void* parameter) {
  const SEffectCommand c = SEffectCommand::From(word);
  if (c.target != 0) {
    // Element 0xFF broadcasts the unchanged word; an index past the end is ignored.
    if (c.element == 0xFF) {
      for (CEffect* e : m_elements) e->Command(word, parameter);
    } else if (c.element < m_elements.size()) {
      m_elements[c.element]->Command(word, parameter);
    }
    return;
  }
  switch (c.operation) {
    case 0:
      SetActive(reinterpret_cast<std::uintptr_t>(parameter) != 0);
      break;
    case 1:
      Restart();
      break;
    case 2:
      if (parameter) SetParameter(static_cast<const float*>(parameter));
      break;
    case 3:
      // Operation 3 treats the parameter as a 64-byte matrix; a null parameter is ignored.
      if (parameter) std::memcpy(&m_localMatrix, parameter, sizeof(m_localMatrix));
      break;
    case 4:
      SetActive(true);
      // SetActive already activates every element. The forwarded word 0x00FF8004 is operation 4,
      // target 0x80, element 0xFF, so each base element reads the parameter's low 32 bits as the
      // float for OnCommand4.
      for (CEffect* e : m_elements) e->Command(0x8004u | (0xFFu << 16), parameter);
      break;
    case 6:
      SetParameterValue(static_cast<SEffectParameterValue*>(parameter));
      break;
    default:
      break;
  }
}

void CEffectContainer::GetMatrix(D3DXMATRIX* out, int node) const {
  if (!out) return;
  // The node is offset by the attach node: attached at node 3, a request for node 2 asks the
  // attachment for node 5.
  if (m_attachment)
    m_attachment->MultiplyMatrix(out, m_localMatrix, m_attachNode + node);
  else
    *out = m_localMatrix;
}
