#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/WinMemFile.h"
#include "render/Camera.h"
#include "render/MotionDataCreator.h"
#include "render/MotionModelObject.h"
#include "render/ViewFrustum.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/ModelWriter.h"
#include "tools/datagen/MotionWriter.h"

namespace {

using datagen::Bytes;

CDXModelDataXVM2* LoadModel(const datagen::XvmdModel& model) {
  const Bytes file = datagen::BuildXvmd(model);
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  if (!ReadModelData(mem, chain)) return nullptr;
  return CDXModelDataXVM2::Create(nullptr, chain);
}

CMotionData* LoadMotion(const Bytes& bytes) {
  CMotionDataCreator creator;
  CDataBlock block = rendertest::ToBlock(bytes);
  return static_cast<CMotionData*>(creator.CreateResource(block));
}

// A looping translation motion of `frames` frames at 60 per second.
CMotionData* StepMotion(int frames, float x) {
  datagen::Tod2Motion m;
  for (int n = 0; n < frames; ++n) {
    datagen::Tod2Entry e;
    e.frame = 1;
    e.kind = 3;
    e.translation[0] = x;
    m.frames.push_back({e});
  }
  return LoadMotion(datagen::BuildTod2(m));
}

class CountingObject : public CMotionModelObject {
 public:
  void OnMotionEnd() override { ++ends; }
  int ends = 0;
};

TEST(TypeIds, KindSetsAndCasts) {
  CMotionModelObject motionObject;
  CModelObject model;
  CChildModelObject child;
  CCamera camera;
  EXPECT_TRUE(motionObject.IsKindOf(CModelObject::ms_typeID));
  EXPECT_TRUE(motionObject.IsKindOf(C3DObject::ms_typeID));
  EXPECT_TRUE(motionObject.IsTypeOf(CMotionModelObject::ms_typeID));
  EXPECT_FALSE(motionObject.IsTypeOf(CModelObject::ms_typeID));
  EXPECT_TRUE(model.IsKindOf(CChildModelObject::ms_typeID));
  EXPECT_FALSE(model.IsKindOf(CMotionModelObject::ms_typeID));
  EXPECT_FALSE(child.IsKindOf(CModelObject::ms_typeID));
  EXPECT_FALSE(camera.IsKindOf(C3DObject::ms_typeID));
  EXPECT_EQ(child.CastTo(CCamera::ms_typeID), nullptr);
  // Through the type-id part the cast answers the complete object.
  ITypeID* asTypeId = &model;
  EXPECT_EQ(asTypeId->CastTo(CModelObject::ms_typeID), static_cast<void*>(&model));
  EXPECT_NE(static_cast<void*>(asTypeId), static_cast<void*>(&model));
  // Ids are unique.
  EXPECT_NE(CModelObject::ms_typeID.Get(), CChildModelObject::ms_typeID.Get());
  EXPECT_NE(CMotionData::ms_typeID.Get(), CDXModelDataXVM2::ms_typeID.Get());
}

TEST(ModelObjects, FramesFollowTheWorldMatrixAndParents) {
  CDXModelDataXVM2* data = LoadModel(datagen::DemoFigureModel());
  ASSERT_NE(data, nullptr);
  CModelObject model;
  EXPECT_EQ(model.SetModelData(data), nullptr);
  EXPECT_EQ(data->GetRefCount(), 2);
  ASSERT_EQ(model.GetFrames().Count(), 20u);
  EXPECT_EQ(model.SetModelData(data), data);  // the same data: nothing changes
  EXPECT_EQ(model.GetFrames().Count(), 20u);
  model.Move(D3DXVECTOR4(100, 0, 0, 0));
  D3DXMATRIX head;
  model.GetNodeMatrix(&head, 4);
  EXPECT_NEAR(head.m[3][0], 100.0f, 1e-4);
  EXPECT_NEAR(head.m[3][1], 9 + 1.5f + 2 + 2 + 1, 1e-4);
  // Past the frames: the object's own world matrix.
  D3DXMATRIX node;
  model.GetNodeMatrix(&node, 50);
  EXPECT_FLOAT_EQ(node.m[3][0], 100.0f);
  // The rest-pose world matrix of the head.
  D3DXMATRIX bind;
  data->GetBindPoseMatrix(&bind, 4);
  EXPECT_NEAR(bind.m[3][1], 9 + 1.5f + 2 + 2 + 1, 1e-4);
  // Stale frames only mark themselves when moved.
  model.GetFrames().MarkStale();
  model.Move(D3DXVECTOR4(1, 0, 0, 0));
  model.GetNodeMatrix(&head, 4);
  EXPECT_NEAR(head.m[3][0], 100.0f, 1e-4);
  EXPECT_EQ(model.GetFrames().frames[4].flags & SModelFrame::kWorldCurrent, 0u);

  // A child hangs its root on the parent's hand frame.
  CChildModelObject prop;
  prop.SetModelData(data);
  prop.LinkFrames(&model, 8);
  EXPECT_EQ(prop.GetParentFrame(), 8);
  EXPECT_EQ(prop.GetFrames().frames[0].parentWorld, &model.GetFrames().frames[8].world);
  // A link index past the parent's frames leaves the frame without a parent.
  CChildModelObject loose;
  loose.SetModelData(data);
  loose.LinkFrames(&model, 400);
  EXPECT_EQ(loose.GetFrames().frames[0].parentWorld, nullptr);
  // Hanging a parent on its own child is refused rather than looping.
  CChildModelObject a, b;
  a.LinkFrames(&b, 0);
  b.LinkFrames(&a, 0);
  EXPECT_EQ(b.GetAttachParent(), nullptr);
  D3DXMATRIX m;
  a.GetNodeMatrix(&m, 5);  // no frames anywhere: identity, never a read past the frames
  EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);

  prop.SetModelData(nullptr);
  loose.SetModelData(nullptr);
  EXPECT_EQ(model.SetModelData(nullptr), data);  // still alive: held here
  EXPECT_EQ(data->Release(), 0);                 // no owner: it deletes itself
}

TEST(ModelObjects, InstanceWithoutFramesIsGuarded) {
  datagen::XvmdModel empty = datagen::DemoFigureModel();
  empty.frames.clear();
  empty.bones.clear();
  for (auto& list : empty.opaque) list.bones[0] = 0xFFFF;
  CDXModelDataXVM2* data = LoadModel(empty);
  ASSERT_NE(data, nullptr);
  CChildModelObject child;
  child.SetModelData(data);
  EXPECT_EQ(child.GetFrames().Count(), 0u);
  D3DXMATRIX m;
  child.GetNodeMatrix(&m, 0);
  EXPECT_FLOAT_EQ(m.m[3][0], 0.0f);
  CCamera camera;
  CViewFrustum frustum;
  frustum.Build(camera, 1.0f);
  float depth = 0;
  EXPECT_FALSE(child.CheckVisibleIn(frustum, camera.GetViewMatrix(), &depth));  // unlinked: culled
  child.SetModelData(nullptr);
  EXPECT_EQ(data->Release(), 0);  // no owner: it deletes itself
}

TEST(MotionController, CrossFadesLoopsAndEnds) {
  CDXModelDataXVM2* data = LoadModel(datagen::DemoFigureModel());
  ASSERT_NE(data, nullptr);
  CMotionData* a = StepMotion(60, 10.0f);  // 1 s long
  CMotionData* b = StepMotion(30, 20.0f);  // 0.5 s long
  ASSERT_TRUE(a && b);
  CountingObject object;
  object.SetModelData(data);
  object.Play(a, 1, 0.0f, 0.0f);
  object.Update(0.0f);
  EXPECT_FLOAT_EQ(object.GetFrames().frames[1].Translation().x, 10.0f);
  // Cross-fade over 0.5 s: after 0.25 s the old motion weighs 0.5.
  object.Play(b, 1, 0.0f, 0.5f);
  EXPECT_EQ(a->GetRefCount(), 2);  // our handle and the fading track
  object.Update(0.25f);
  EXPECT_NEAR(object.GetFrames().frames[1].Translation().x, 15.0f, 1e-4);
  object.Update(0.25f);  // the fade ends and the old motion is released
  EXPECT_EQ(object.GetFading().motion, nullptr);
  EXPECT_EQ(a->GetRefCount(), 1);
  // A looping motion of length L advanced by 2.5 L sits at 0.5 L; a huge
  // step takes no longer than a small one.
  object.Play(b, 1, 0.0f, 0.0f);
  object.Advance(1.25f);
  EXPECT_NEAR(object.GetCurrent().time, 0.25f, 1e-5);
  object.Advance(1e9f);
  EXPECT_GE(object.GetCurrent().time, 0.0f);
  EXPECT_LT(object.GetCurrent().time, 0.5f);
  // A motion that does not loop reports its end on every update after it.
  object.Play(b, 0, 0.0f, 0.0f);
  object.Update(0.6f);
  object.Update(0.1f);
  EXPECT_EQ(object.ends, 2);
  EXPECT_NEAR(object.GetCurrent().time, 0.5f - 1e-6f, 1e-6);
  // A motion shorter than 1e-6 s that loops stays at 0.
  CMotionData* still = StepMotion(1, 0.0f);
  still->SetFrameRate(1e9f);
  object.Play(still, 1, 0.0f, 0.0f);
  object.Advance(3.0f);
  EXPECT_FLOAT_EQ(object.GetCurrent().time, 0.0f);
  object.Play(nullptr, 0, 0.0f, 0.0f);  // null motions are allowed everywhere
  object.Update(0.1f);
  object.SetModelData(nullptr);
  for (C3DResource* r : {static_cast<C3DResource*>(a), static_cast<C3DResource*>(b), static_cast<C3DResource*>(still),
                         static_cast<C3DResource*>(data)}) {
    EXPECT_EQ(r->Release(), 0);
  }
}

}  // namespace
