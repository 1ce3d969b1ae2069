// The motions "TOD2" and "FCVD", through the motion creator, then played as
// the characters play them: on a model object of the data set's character
// figure (its skeleton, built once on the recording device) and on a
// one-frame box model, looping and once, cross-faded into itself, over
// frames that sample its keys from its start past its end, each frame's
// pose drawn.
#include <cstddef>
#include <cstdint>

#include "core/WinMemFile.h"
#include "render/DX3DDevice.h"
#include "render/ModelDataCreator.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelObject.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/fuzz/FuzzDevice.h"
#include "tools/fuzz/FuzzSupport.h"

namespace {

CDXModelDataXVM2* MakeModel(CModelDataCreator& creator, const datagen::XvmdModel& model) {
  const datagen::Bytes bytes = datagen::BuildXvmd(model);
  CWinMemFile file(bytes.data(), static_cast<DWORD>(bytes.size()));
  C3DResource* made = creator.LoadResource(&file);
  return made ? static_cast<CDXModelDataXVM2*>(made->CastTo(CDXModelDataXVM2::ms_typeID)) : nullptr;
}

// The skeletons the motion is played on, made once and kept.
struct Skeletons {
  Skeletons() : creator(qsbfuzz::Device()) {
    const float lo[3] = {-10.0f, 0.0f, -10.0f}, hi[3] = {10.0f, 20.0f, 10.0f};
    models[0] = MakeModel(creator, datagen::CharacterFigureModel());
    models[1] = MakeModel(creator, datagen::BoxModel(lo, hi));
  }
  CModelDataCreator creator;
  CDXModelDataXVM2* models[2] = {};
};

void Frame(CMotionModelObject& object, float dt) {
  CDX3DDevice* device = qsbfuzz::Device();
  object.Update(dt);
  float depth = 0.0f;
  object.CheckVisible(device, &depth);
  object.RenderOpaque(device);
  object.RenderTranslucent(device);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > qsbfuzz::kMaxInput) return 0;
  static CMotionDataCreator creator;
  static Skeletons* skeletons = new Skeletons;
  CWinMemFile file(data, static_cast<DWORD>(size));
  C3DResource* resource = creator.LoadResource(&file);
  if (!resource) return 0;
  auto* motion = static_cast<CMotionData*>(resource->CastTo(CMotionData::ms_typeID));
  if (motion) {
    const float length = motion->GetLength();
    for (CDXModelDataXVM2* model : skeletons->models) {
      if (!model) continue;
      CMotionModelObject object;
      object.SetModelData(model);
      object.SetTransform(D3DXVECTOR4(0.0f, 0.0f, 500.0f, 1.0f), D3DXVECTOR4(0.0f, 0.0f, 1.0f, 0.0f));
      // Looping from the start, a frame at a time, through the end.
      object.Play(motion, 1, 0.0f, 0.0f);
      for (int frame = 0; frame < 6; ++frame) Frame(object, 1.0f / 30.0f);
      Frame(object, length * 0.5f);
      Frame(object, length);
      // Once, from its middle, cross-faded from itself, past its end.
      object.Play(motion, 0, length * 0.5f, 0.25f);
      for (int frame = 0; frame < 4; ++frame) Frame(object, 0.1f);
      Frame(object, length + 1.0f);
      object.Play(nullptr, 0, 0.0f, 0.0f);
      object.Update(0.0f);
      object.SetModelData(nullptr);
    }
  }
  resource->Release();
  return 0;
}
