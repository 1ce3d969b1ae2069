#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// The rest-pose world matrix of a frame: its local rest matrix (scale,
// rotation, translation) times each ancestor's up to the root. With bone
// (offset) matrices that invert the rest pose, it is the inverse of the
// frame's bone matrix; the product of the ancestors' bone matrices is not a
// pose at all. Frames without a bone have a rest pose too.
TEST(ModelObjects, BindPoseIsTheRestPoseWorldMatrixOfAFrame) {
  datagen::XvmdModel model;
  auto frame = [](WORD parent, float scale, D3DXVECTOR3 axis, float angle, D3DXVECTOR3 at) {
    datagen::XvmdFrame f;
    f.parent = parent;
    f.scale[0] = f.scale[1] = f.scale[2] = scale;
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axis, angle);
    f.rotation[0] = q.x;
    f.rotation[1] = q.y;
    f.rotation[2] = q.z;
    f.rotation[3] = q.w;
    f.translation[0] = at.x;
    f.translation[1] = at.y;
    f.translation[2] = at.z;
    return f;
  };
  const float quarter = 1.5707963f;
  model.frames = {frame(0xFFFF, 1, {0, 1, 0}, quarter, {10, 0, 0}), frame(0, 2, {0, 0, 1}, 0, {0, 3, 0}),
                  frame(1, 1, {0, 0, 1}, quarter, {1, 0, 0}), frame(1, 1, {1, 0, 0}, 0.5f, {0, 0, 4})};
  // The test's own rest-pose world matrices (row vectors: local, then parent).
  std::vector<D3DXMATRIX> world;
  for (const datagen::XvmdFrame& f : model.frames) {
    D3DXMATRIX s, r, t, sr, local;
    D3DXMatrixScaling(&s, f.scale[0], f.scale[1], f.scale[2]);
    const D3DXQUATERNION q(f.rotation[0], f.rotation[1], f.rotation[2], f.rotation[3]);
    D3DXMatrixRotationQuaternion(&r, &q);
    D3DXMatrixTranslation(&t, f.translation[0], f.translation[1], f.translation[2]);
    D3DXMatrixMultiply(&sr, &s, &r);
    D3DXMatrixMultiply(&local, &sr, &t);
    if (f.parent != 0xFFFF) {
      D3DXMATRIX w;
      D3DXMatrixMultiply(&w, &local, &world[f.parent]);
      local = w;
    }
    world.push_back(local);
  }
  // Bones for frames 0 to 2 with offset matrices inverting the rest pose;
  // frame 3 (an attachment point) has none.
  for (WORD f = 0; f < 3; ++f) {
    datagen::XvmdBone bone;
    bone.frame = bone.boneFrame = f;
    D3DXMATRIX offset;
    D3DXMatrixInverse(&offset, nullptr, &world[f]);
    std::memcpy(bone.matrix, &offset, sizeof offset);
    model.bones.push_back(bone);
  }
  CDXModelDataXVM2* data = LoadModel(model);
  ASSERT_NE(data, nullptr);
  auto near = [](const D3DXMATRIX& a, const D3DXMATRIX& b) {
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (std::fabs(a.m[i][j] - b.m[i][j]) > 1e-4f) return false;
    return true;
  };
  for (DWORD f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    D3DXMATRIX bind;
    data->GetBindPoseMatrix(&bind, f);
    EXPECT_TRUE(near(bind, world[f]));
    if (f < 3) {
      D3DXMATRIX restFromBone;
      D3DXMatrixInverse(&restFromBone, nullptr, reinterpret_cast<const D3DXMATRIX*>(model.bones[f].matrix));
      EXPECT_TRUE(near(bind, restFromBone));
    }
  }
  // The grandchild's origin: 90 degrees about y carries the parent's
  // (0, 3, 0) + 2 x (1, 0, 0) to x = 10, z = -2.
  D3DXMATRIX bind;
  data->GetBindPoseMatrix(&bind, 2);
  EXPECT_NEAR(bind.m[3][0], 10.0f, 1e-4);
  EXPECT_NEAR(bind.m[3][1], 3.0f, 1e-4);
  EXPECT_NEAR(bind.m[3][2], -2.0f, 1e-4);
  // The other reading, the bone matrices of the frame and its ancestors
  // multiplied, would put the grandchild elsewhere.
  D3DXMATRIX chain = *reinterpret_cast<const D3DXMATRIX*>(model.bones[2].matrix);
  for (int a : {1, 0}) {
    D3DXMATRIX next;
    D3DXMatrixMultiply(&next, &chain, reinterpret_cast<const D3DXMATRIX*>(model.bones[a].matrix));
    chain = next;
  }
  EXPECT_FALSE(near(chain, world[2]));
  // Past the frames: the identity.
  data->GetBindPoseMatrix(&bind, 9);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(near(bind, identity));
  data->Release();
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
