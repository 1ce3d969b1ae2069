// The effect data "VSEF" with its elements (particle systems: expressions,
// envelopes, tracks, shapes, regions, texture sequences, pools), read and
// checked through the effect data creator, then run as the program runs it:
// an instance created in an effect system on the recording device, advanced
// a few frames (emitting, moving, ageing its particles) and drawn each frame.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "effect/EffectData.h"
#include "effect/EffectSystem.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// A texture set the effect device finds no textures in: items draw untextured.
class CNoTextures : public C3DResource {};

CEffectSystem& System() {
  static CEffectSystem* system = [] {
    static CCamera camera;
    camera.SetPerspective(0.7853982f, 1.0f, 1.0f, 1000.0f);
    camera.SetEyeTarget({0, 0, 20, 1}, {0, 0, 0, 1});
    qsbfuzz::Device()->SetCamera(&camera);
    auto* s = new CEffectSystem();
    s->Create(qsbfuzz::Device(), 16, 4, 4);
    return s;
  }();
  return *system;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CEffectDataCreator creator;
  static CNoTextures textures;
  CEffectSystem& system = System();
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* effect = creator.LoadResource(&file);
  if (!effect) return 0;
  if (system.IsCreated()) {
    if (SEffectInstance* instance = system.CreateInstance(static_cast<CEffectData*>(effect), &textures, nullptr)) {
      // The device's call log is not read here: emptied every frame, it
      // stays the size of one frame's calls (a full heap of particles makes
      // some hundred thousand).
      for (int frame = 0; frame < 6; ++frame) {
        system.Update(frame == 0 ? 0.0f : 0.1f);
        system.Draw();
        qsbfuzz::ClearDeviceCalls();
      }
      instance->StopEmission();
      system.Update(0.1f);
      system.Draw();
      system.DestroyEffect(instance);
    }
    qsbfuzz::ClearDeviceCalls();
  }
  creator.DestroyResource(effect);
  return 0;
}
