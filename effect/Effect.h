// Effect elements and their containers. An effect instance holds one
// container per part of its effect data; a container loads its elements from
// its part through a factory keyed by the element type stored in the data and
// drives them through the virtual operations of CEffect and 32-bit command
// words (byte 0 operation, byte 1 target, byte 2 element, byte 3 item).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"
#include "render/Attachment.h"

class CEffectContainer;
class CEffectData;
class IAttachment;
struct SEffectDrawItem;
struct SEffectDrawContext;

// What draw items are handed to: the effect system buckets them, the copy
// duplicator wraps them for a copy.
class IEffectEngine {
 public:
  virtual ~IEffectEngine() = default;
  virtual void QueueDraw(const SEffectDrawItem* item, float depth, BYTE flags) = 0;
};

// The fields of a command word.
struct SEffectCommand {
  BYTE operation;
  BYTE target;   // 0 the container; bit 7 set: the elements (0x80 the base)
  BYTE element;  // index in the container, 0xFF every element
  BYTE item;     // index within the target's list, 0xFF every item
  static SEffectCommand From(DWORD word) {
    return {static_cast<BYTE>(word), static_cast<BYTE>(word >> 8), static_cast<BYTE>(word >> 16),
            static_cast<BYTE>(word >> 24)};
  }
};

// The parameter block of the set-parameter command (container operation 6
// and the particle element's own): the value is inline for 4-byte values,
// else `pointer` names it.
struct SEffectParameterValue {
  enum : WORD { kFloat = 1, kInt = 2, kFourFloats = 7, kMatrix = 8 };
  int id = 0;
  WORD size = 0;
  WORD type = 0;
  union {
    float f;
    int i;
  } inlineValue{};
  void* pointer = nullptr;
  // Called instead of the copy when set: with the block (size and type
  // filled in) and the address of the value.
  void (*callback)(SEffectParameterValue* block, void* value) = nullptr;
};

// The parameter block of the burst command (0xFFFF9105): flags 2 emits at
// the matrix `at`; 6 at the matrix towards `target`; 5 at the position `at`
// towards `target`.
struct SEffectEmitParams {
  int count = 0;
  DWORD flags = 0;
  const void* at = nullptr;
  const D3DXVECTOR4* target = nullptr;
};

// Base of every element. Elements are 16-byte aligned objects; a failed
// allocation gives null from new.
class CEffect {
 public:
  static constexpr DWORD kActive = 1;
  static constexpr DWORD kStarted = 2;

  explicit CEffect(DWORD type) : m_type(type) { D3DXMatrixIdentity(&m_localMatrix); }
  virtual ~CEffect() = default;
  CEffect(const CEffect&) = delete;
  CEffect& operator=(const CEffect&) = delete;

  static void* operator new(std::size_t bytes) noexcept;
  static void operator delete(void* block) noexcept;

  // Reads the element's data from `data` (`available` bytes, already checked
  // by the block check); answers the bytes used, 0 on failure. The base
  // reads the 80-byte base header.
  virtual DWORD Load(const BYTE* data, DWORD available);
  virtual void Reset();
  virtual void Advance(float dt);
  virtual void QueueDraw(IEffectEngine* engine, const SEffectDrawContext* context);
  // The base acts on targets with bit 7 set and operations 0..6.
  virtual void Command(DWORD word, void* parameter);
  virtual void OnCommand2(void* parameter);
  virtual void OnCommand3(void* parameter);
  virtual void OnCommand4(float value);
  virtual void OnCommand5(void* parameter);
  virtual void OnCommand6(void* parameter);
  virtual void StopEmission();
  virtual bool IsAlive() const = 0;

  DWORD GetType() const { return m_type; }
  CEffectContainer* GetContainer() const { return m_container; }
  void SetContainer(CEffectContainer* container) { m_container = container; }
  const D3DXMATRIX& GetLocalMatrix() const { return m_localMatrix; }
  float GetTime() const { return m_time; }
  void SetTime(float time) { m_time = time; }
  float GetStartDelay() const { return m_startDelay; }
  float GetDuration() const { return m_duration; }
  DWORD GetFlags() const { return m_flags; }
  void SetFlags(DWORD flags) { m_flags = flags; }
  bool IsActive() const { return (m_flags & kActive) != 0; }
  bool IsStarted() const { return (m_flags & kStarted) != 0; }
  void SetActive(bool active) { m_flags = active ? (m_flags | kActive) : (m_flags & ~kActive); }

 private:
  DWORD m_type;
  CEffectContainer* m_container = nullptr;
  D3DXMATRIX m_localMatrix;
  float m_time = 0;
  float m_startDelay = 0;
  float m_duration = -1.0f;
  DWORD m_flags = kActive;
};

// The element factory: each element type registers how it is made (the
// particle element registers type 1). Unregistered types give null.
using EffectElementFactory = CEffect* (*)(DWORD type);
void SetEffectElementFactory(DWORD type, EffectElementFactory factory);
CEffect* CreateEffectElement(DWORD type);

// One part of an effect instance: its timing, placement, parameter and
// elements.
class CEffectContainer {
 public:
  static constexpr DWORD kDrawDirect = 1;
  static constexpr DWORD kDrawCopies = 2;

  CEffectContainer();
  ~CEffectContainer() { DestroyElements(); }
  CEffectContainer(const CEffectContainer&) = delete;
  CEffectContainer& operator=(const CEffectContainer&) = delete;

  // Loads part `part` of checked effect data: the container record, then the
  // elements. An unknown element type or a failed element load fails; the
  // elements made so far stay until DestroyElements.
  bool Load(const CEffectData& data, DWORD part);
  void DestroyElements();

  // Time passes while active; the container starts when its time reaches
  // startDelay, and then its active elements are advanced the same way.
  void Advance(float dt);
  // Inactive; or endless with no active element alive; or past its duration.
  bool IsFinished() const;
  bool IsAnyElementAlive() const;
  void Restart();
  void SetActive(bool active);
  void StopEmission();
  // Started and drawn directly: every started element queues its draws.
  void QueueElements(IEffectEngine* engine, const SEffectDrawContext* context);
  // Started: every started element queues its draws, whatever the draw
  // flags (the copy duplicator's pass).
  void QueueCopyElements(IEffectEngine* engine, const SEffectDrawContext* context);
  // Target 0: the container's own operations; other targets go to one
  // element (an index at or above the count is ignored) or with 0xFF to
  // every element.
  void Command(DWORD word, void* parameter);

  // World matrix for node `node`: with an attachment, localMatrix times the
  // attachment's node matrix; else localMatrix.
  void GetMatrix(D3DXMATRIX* out, int node) const;
  void SetMatrix(const D3DXMATRIX& m) { m_localMatrix = m; }
  const D3DXMATRIX& GetLocalMatrix() const { return m_localMatrix; }
  void SetAttachment(IAttachment* attachment, int node) { m_attachment = attachment, m_attachNode = node; }
  IAttachment* GetAttachment() const { return m_attachment; }

  // Frames elements may take theirs from: slot 1 is the effect system's
  // camera; slot 0 stands for the container itself and stays null; slots
  // out of 0..9 answer null and are not set.
  static constexpr int kSourceCount = 10;
  vsg::IConnector* GetSource(int slot) const { return slot >= 0 && slot < kSourceCount ? m_sources[slot] : nullptr; }
  void SetSource(int slot, vsg::IConnector* source) {
    if (slot > 0 && slot < kSourceCount) m_sources[slot] = source;
  }

  const float* GetParameter() const { return m_parameter; }
  void SetParameter(const float value[4]);
  int GetTextureBase() const { return m_textureBase; }
  void SetTextureBase(int base) { m_textureBase = base; }
  DWORD GetDrawFlags() const { return m_drawFlags; }
  void SetDrawFlags(DWORD flags) { m_drawFlags = flags; }
  float GetTime() const { return m_time; }
  float GetStartDelay() const { return m_startDelay; }
  float GetDuration() const { return m_duration; }
  DWORD GetFlags() const { return m_flags; }
  bool IsActive() const { return (m_flags & CEffect::kActive) != 0; }
  bool IsStarted() const { return (m_flags & CEffect::kStarted) != 0; }
  DWORD GetElementCount() const { return static_cast<DWORD>(m_elements.size()); }
  CEffect* GetElement(DWORD index) const { return index < m_elements.size() ? m_elements[index] : nullptr; }

 private:
  void SetParameterValue(SEffectParameterValue* block);

  float m_time = 0;
  float m_startDelay = 0;
  float m_duration = -1.0f;
  DWORD m_flags = CEffect::kActive;
  D3DXMATRIX m_localMatrix;
  float m_parameter[4] = {0, 0, 0, 0};
  int m_textureBase = 0;
  std::vector<CEffect*> m_elements;
  IAttachment* m_attachment = nullptr;
  int m_attachNode = 0;
  DWORD m_drawFlags = kDrawDirect | kDrawCopies;
  vsg::IConnector* m_sources[kSourceCount] = {};
};
