// The model "XVMD" (versions "0200" to "0211"): read and built with its
// buffers through the model creator on the recording device, then drawn as
// the scenes draw a model object: placed in front of the camera, posed by
// the data set's character walk (its frames bound to the model's), over a
// few frames each checked against the view and drawn with and without
// materials, opaque and translucent parts.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/DX3DDevice.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelObject.h"
#include "tools/datagen/MotionWriter.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

// The character walk of the data set, made once.
CMotionData* Walk() {
  static CMotionData* walk = [] {
    static CMotionDataCreator creator;
    const datagen::Bytes bytes = datagen::BuildTod2(datagen::CharacterWalkMotion());
    CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
    C3DResource* made = creator.LoadResource(&file);
    return made ? static_cast<CMotionData*>(made->CastTo(CMotionData::ms_typeID)) : nullptr;
  }();
  return walk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CModelDataCreator creator(qsbfuzz::Device());
  CDX3DDevice* device = qsbfuzz::Device();
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* resource = creator.LoadResource(&file);
  if (!resource) return 0;
  if (auto* model = static_cast<CDXModelDataXVM2*>(resource->CastTo(CDXModelDataXVM2::ms_typeID))) {
    CMotionModelObject object;
    object.SetModelData(model);
    object.SetTransform(D3DXVECTOR4(0.0f, 0.0f, 800.0f, 1.0f), D3DXVECTOR4(0.0f, 0.0f, -1.0f, 0.0f));
    object.Play(Walk(), 1, 0.0f, 0.0f);
    for (int frame = 0; frame < 3; ++frame) {
      object.Update(1.0f / 30.0f);
      float depth = 0.0f;
      object.CheckVisible(device, &depth);
      object.RenderOpaque(device);
      object.RenderTranslucent(device);
      object.RenderOpaqueNoMaterial(device);
      object.RenderTranslucentNoMaterial(device);
    }
    object.Play(nullptr, 0, 0.0f, 0.0f);
    object.SetModelData(nullptr);
  }
  resource->Release();
  return 0;
}
