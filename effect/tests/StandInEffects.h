// Effects for tests of the code that starts them: element type 1 becomes a
// stand-in whose commands go to the test's hook and whose life is the test's
// flag (its stops and resets counted), every effect's data is one part
// holding one such element, and every texture set is an empty resource. The
// managers' resource getter is `StandInEffects::Get`; one set of stand-ins is
// installed at a time.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectManager.h"
#include "tools/datagen/EffectWriter.h"

namespace efftest {

class StandInEffects {
 public:
  StandInEffects() = default;
  ~StandInEffects() { Uninstall(); }
  StandInEffects(const StandInEffects&) = delete;
  StandInEffects& operator=(const StandInEffects&) = delete;

  // Registers the stand-in element type and builds the effect data.
  bool Install() {
    Uninstall();
    datagen::EffectSpec spec;
    spec.parts.resize(1);
    spec.parts[0].elements.resize(1);
    const datagen::Bytes file = datagen::BuildVsef(spec);
    SetEffectElementMeasure(1, &TimingOnly);
    SetEffectElementFactory(1, &MakeElement);
    CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
    CDataBlock block;
    if (!m_creator.ReadData(&mem, block)) return false;
    data = static_cast<CEffectData*>(m_creator.CreateResource(block));
    if (!data) return false;
    Current() = this;
    return true;
  }
  // Releases the data and gives element type 1 back.
  void Uninstall() {
    if (!data && Current() != this) return;
    C3DResource::Release(data);
    data = nullptr;
    if (Current() == this) {
      Current() = nullptr;
      SetEffectElementMeasure(1, nullptr);
      SetEffectElementFactory(1, nullptr);
    }
  }

  // The managers' resource getter: kind 0 is the texture set, every other
  // kind the effect data (none while `noData`).
  static C3DResource* Get(int kind, DWORD id) {
    StandInEffects* self = Current();
    if (!self) return nullptr;
    self->asked.emplace_back(kind, id);
    C3DResource* r = kind == 0 ? static_cast<C3DResource*>(&self->set) : (self->noData ? nullptr : self->data);
    if (r) r->AddRef();
    return r;
  }

  class CTextureSet : public C3DResource {};

  bool alive = true;                            // what every stand-in element answers to IsAlive
  std::function<void(DWORD, void*)> onCommand;  // sees every command sent to an element
  std::vector<std::pair<int, DWORD>> asked;     // (kind, id) of every resource asked for
  bool noData = false;
  int stops = 0;   // StopEmission calls on stand-in elements
  int resets = 0;  // Reset calls on stand-in elements (a restart resets each)
  CEffectData* data = nullptr;
  CTextureSet set;

 private:
  class CElement : public CEffect {
   public:
    explicit CElement(DWORD type) : CEffect(type) {}
    void Command(DWORD word, void* parameter) override {
      if (StandInEffects* self = Current(); self && self->onCommand) self->onCommand(word, parameter);
    }
    bool IsAlive() const override { return Current() && Current()->alive; }
    void StopEmission() override {
      if (StandInEffects* self = Current()) ++self->stops;
    }
    void Reset() override {
      CEffect::Reset();
      if (StandInEffects* self = Current()) ++self->resets;
    }
  };
  static DWORD TimingOnly(const BYTE*, DWORD) { return vsef::kTimingSize; }
  static CEffect* MakeElement(DWORD type) { return new CElement(type); }
  static StandInEffects*& Current() {
    static StandInEffects* current = nullptr;
    return current;
  }

  CEffectDataCreator m_creator;
};

}  // namespace efftest
