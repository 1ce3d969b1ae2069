// What the game, land, cloth and effect code uses of the model layer beyond
// drawing: frame names, rest rotations, bounds, colour records, the 3 x 3
// determinant, object lists and the land scene's character model table.
#include <gtest/gtest.h>

#include <cstring>

#include "core/WinMemFile.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataCreator.h"
#include "render/ModelObject.h"
#include "render/ModelObjectList.h"
#include "render/MotionModelObject.h"
#include "render/QSCharacterModelTable.h"
#include "render/tests/RenderTestUtil.h"
#include "tools/datagen/ModelWriter.h"

namespace {

using datagen::Bytes;

CDXModelDataXVM2* Load(const Bytes& file) {
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  if (!ReadModelData(mem, chain)) return nullptr;
  return CDXModelDataXVM2::Create(nullptr, chain);
}

// Frame names and parents come from the demo figure. Frame 0 ("hips") has no parent and reports
// 0xFFFF. An index past the frames also gives 0xFFFF, with an empty name rather than a failure.
// FindFrame returns -1 for a name it does not hold.
TEST(ModelServices, FrameNamesFromTheFrameOffsetTable) {
  CDXModelDataXVM2* figure = Load(datagen::BuildXvmd(datagen::DemoFigureModel()));
  ASSERT_NE(figure, nullptr);
  EXPECT_STREQ(figure->GetFrameName(0), "hips");
  EXPECT_STREQ(figure->GetFrameName(12), "r_hand");
  EXPECT_EQ(figure->FindFrame("l_foot"), 15);
  EXPECT_EQ(figure->FindFrame("tail"), -1);
  EXPECT_EQ(figure->GetFrameParent(12), 11);
  EXPECT_EQ(figure->GetFrameParent(0), 0xFFFF);
  EXPECT_EQ(figure->GetFrameParent(99), 0xFFFF);
  EXPECT_STREQ(figure->GetFrameName(99), "");
  figure->Release();

  // Entries that lead outside the table area, or a name that never ends,
  // leave the frame unnamed; the model still loads.
  datagen::XvmdModel model = datagen::DemoFigureModel();
  Bytes file = datagen::BuildXvmd(model);
  // The table's position is read little-endian from bytes 92..95 of the built file. Its entry for
  // frame 1, four bytes per entry, is then pointed far outside the file, so only frame 1 loses its
  // name and frame 0 keeps "hips".
  const DWORD table = file[92] | (file[93] << 8) | (file[94] << 16) | (static_cast<DWORD>(file[95]) << 24);
  rendertest::PutU32(file, table + 4 * 1, 0x7FFFFFF0);
  CDXModelDataXVM2* damaged = Load(file);
  ASSERT_NE(damaged, nullptr);
  EXPECT_STREQ(damaged->GetFrameName(0), "hips");
  EXPECT_STREQ(damaged->GetFrameName(1), "");
  damaged->Release();
  // The same model is built again with its name list emptied; every frame then reports an empty
  // name.
  model.frameNames.clear();
  CDXModelDataXVM2* unnamed = Load(datagen::BuildXvmd(model));
  ASSERT_NE(unnamed, nullptr);
  EXPECT_STREQ(unnamed->GetFrameName(3), "");
  unnamed->Release();
}

// Frame 2's rest quaternion is (0.6, 0, 0, 0.8), a unit quaternion since 0.36 + 0.64 = 1.
// GetNodeRotation copies it into the record. Going by the expected flags, it replaces the angle
// and local-built bits with the quaternion bit and keeps kScale.
TEST(ModelServices, RestRotationBoundsAndDeterminant) {
  datagen::XvmdModel model = datagen::DemoFigureModel();
  model.frames[2].rotation[0] = 0.6f, model.frames[2].rotation[3] = 0.8f;
  CDXModelDataXVM2* data = Load(datagen::BuildXvmd(model));
  ASSERT_NE(data, nullptr);
  SModelFrame record;
  record.flags = SModelFrame::kAngles | SModelFrame::kLocalBuilt | SModelFrame::kScale;
  CModelObject::GetNodeRotation(data, 2, &record);
  EXPECT_FLOAT_EQ(record.Quaternion().x, 0.6f);
  EXPECT_FLOAT_EQ(record.Quaternion().w, 0.8f);
  EXPECT_EQ(record.flags, SModelFrame::kQuaternion | SModelFrame::kScale);
  CModelObject::GetNodeRotation(data, 99, &record);  // out of range: unchanged
  EXPECT_FLOAT_EQ(record.Quaternion().x, 0.6f);

  // An instance without a model reports a box collapsed at the origin with w = 1. After
  // SetModelData it reports the model's own box, still with w = 1. The test drops its reference
  // right after handing the model over, and the bounds are still read after that.
  CModelObject instance;
  D3DXVECTOR4 min, max;
  instance.GetModelBounds(&min, &max);
  EXPECT_EQ(min, D3DXVECTOR4(0, 0, 0, 1));
  EXPECT_EQ(max, D3DXVECTOR4(0, 0, 0, 1));
  instance.SetModelData(data);
  data->Release();
  instance.GetModelBounds(&min, &max);
  EXPECT_FLOAT_EQ(min.x, model.boxMin[0]);
  EXPECT_FLOAT_EQ(max.y, model.boxMax[1]);
  EXPECT_EQ(max.w, 1.0f);

  // A scaling by 2, 3 and 4 gives a determinant of 2 * 3 * 4 = 24. Negating _11 turns it into -24,
  // while _41 = 100 changes nothing.
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, 2, 3, 4);
  m._41 = 100;  // the translation row does not count
  EXPECT_FLOAT_EQ(Matrix3Determinant(m), 24.0f);
  m._11 = -2;
  EXPECT_FLOAT_EQ(Matrix3Determinant(m), -24.0f);
}

TEST(ModelServices, ColourRecordsByKind) {
  // Kinds 0..3 with the material each builds and the setters each takes.
  datagen::XvmdModel model = datagen::DemoFigureModel();
  model.colours.clear();
  // Each record's eleven floats hold 0.1, 0.2 ... 1.1, that is slot i + 1 in tenths, so each
  // expected value names its slot. For example 0.4 is the fourth float, 0.5 the fifth, 0.7 the
  // seventh and 1.1 the eleventh.
  for (WORD kind = 0; kind < 4; ++kind) {
    datagen::XvmdColour c;
    c.kind = kind;
    for (int i = 0; i < 11; ++i) c.f[i] = 0.1f * static_cast<float>(i + 1);
    model.colours.push_back(c);
  }
  CDXModelDataXVM2* data = Load(datagen::BuildXvmd(model));
  ASSERT_NE(data, nullptr);
  D3DMATERIAL9 m;
  BuildColourMaterial(*data->GetColourRecord(0), &m);
  // Kind 0 ignores the record's floats for these members: diffuse red and ambient alpha come out
  // as 1 and specular red as 0.
  EXPECT_EQ(m.Diffuse.r, 1.0f);
  EXPECT_EQ(m.Ambient.a, 1.0f);
  EXPECT_EQ(m.Specular.r, 0.0f);
  BuildColourMaterial(*data->GetColourRecord(1), &m);
  EXPECT_FLOAT_EQ(m.Ambient.a, 0.4f);  // colour A with its alpha in the fourth float
  EXPECT_EQ(m.Diffuse.r, 0.0f);
  BuildColourMaterial(*data->GetColourRecord(3), &m);
  EXPECT_FLOAT_EQ(m.Diffuse.g, 0.5f);
  EXPECT_FLOAT_EQ(m.Specular.b, 1.0f);
  EXPECT_FLOAT_EQ(m.Power, 1.1f);
  EXPECT_FLOAT_EQ(m.Ambient.a, 0.7f);

  // Setters act by kind. Kind 1 keeps a zero built diffuse even after a diffuse is set. Kind 3
  // takes specular and power, and its alpha shows in Diffuse.a.
  data->ColourRecordSetDiffuse(1, 9, 9, 9, 9);  // kind 1 has no diffuse colour
  BuildColourMaterial(*data->GetColourRecord(1), &m);
  EXPECT_EQ(m.Diffuse.r, 0.0f);
  data->ColourRecordSetSpecular(3, 0.2f, 0.3f, 0.4f, 8);
  data->ColourRecordSetAlpha(3, 0.5f);
  BuildColourMaterial(*data->GetColourRecord(3), &m);
  EXPECT_FLOAT_EQ(m.Specular.g, 0.3f);
  EXPECT_FLOAT_EQ(m.Power, 8.0f);
  EXPECT_FLOAT_EQ(m.Diffuse.a, 0.5f);
  data->ColourRecordSetAlpha(7, 0.5f);  // no such record: nothing
  EXPECT_EQ(data->GetColourRecord(7), nullptr);

  D3DMATERIAL9 modifier{};
  modifier.Diffuse = {0.5f, 1, 1, 1};
  modifier.Ambient = {1, 1, 1, 0.5f};
  // The modifier multiplies member by member. Diffuse red 0.4 becomes 0.2, and ambient alpha 0.5
  // becomes 0.25. A modifier with zero Power leaves the record's specular 0.2 and power 8 in
  // place.
  ApplyMaterialModifier(&m, modifier);
  EXPECT_FLOAT_EQ(m.Diffuse.r, 0.5f * 0.4f);
  EXPECT_FLOAT_EQ(m.Ambient.a, 0.25f);
  EXPECT_FLOAT_EQ(m.Specular.r, 0.2f);  // a modifier without power keeps the highlight
  EXPECT_FLOAT_EQ(m.Power, 8.0f);
  data->Release();
}

// Without a device, LoadResource gives null. ReadData followed by CreateResource still builds a
// model that holds its tables, and an empty chain gives null.
TEST(ModelServices, CreatorWithoutDevice) {
  const Bytes file = datagen::BuildXvmd(datagen::DemoFigureModel());
  CModelDataCreator creator;
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  EXPECT_EQ(creator.LoadResource(&mem), nullptr);  // no device
  // A new memory file over the same bytes, so that ReadData starts from the beginning.
  CWinMemFile again(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  ASSERT_TRUE(creator.ReadData(&again, chain));
  // Built from blocks, without a device the model has its tables and no
  // buffers.
  auto* model = static_cast<CDXModelDataXVM2*>(creator.CreateResource(chain));
  ASSERT_NE(model, nullptr);
  EXPECT_FALSE(model->HasDeviceObjects());
  EXPECT_EQ(model->GetOpaqueListCount(), 20u);
  model->Release();
  CDataBlock empty;
  EXPECT_EQ(creator.CreateResource(empty), nullptr);
  // SetSoftwareProcessing adds or removes only D3DUSAGE_SOFTWAREPROCESSING on top of the usage set
  // before it, so WRITEONLY survives both calls.
  creator.SetUsage(D3DUSAGE_WRITEONLY);
  creator.SetSoftwareProcessing(TRUE);
  EXPECT_EQ(creator.GetUsage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING));
  creator.SetSoftwareProcessing(FALSE);
  EXPECT_EQ(creator.GetUsage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
}

// Add ignores null and any object already listed, so four calls leave two entries, and GetAt past
// the end gives null. Remove only detaches an object: the test deletes a itself, while DeleteAll
// deletes the remaining b and empties the list.
TEST(ModelServices, ObjectListAndCharacterTable) {
  CModelObjectList list;
  auto* a = new CModelObject;
  auto* b = new CMotionModelObject;
  list.Add(a);
  list.Add(b);
  list.Add(a);  // once only
  list.Add(nullptr);
  EXPECT_EQ(list.GetCount(), 2u);
  EXPECT_EQ(list.GetAt(1), b);
  EXPECT_EQ(list.GetAt(2), nullptr);
  list.UpdateAll(0.1f);
  EXPECT_TRUE(list.Remove(a));
  EXPECT_FALSE(list.Remove(a));
  delete a;
  list.DeleteAll();  // deletes b
  EXPECT_EQ(list.GetCount(), 0u);

  // Create returns the existing model for an id already present. Iteration runs in ascending id
  // order (3 before 7) whatever the creation order. Delete returns false once the id is gone.
  CQSCharacterModelTable table;
  CModelObject* seven = table.Create(7);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(table.Create(7), seven);  // one model per id
  ASSERT_NE(table.Create(3), nullptr);
  std::vector<DWORD> ids;
  for (const auto& [id, model] : table) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<DWORD>{3, 7}));
  EXPECT_TRUE(table.Delete(7));
  EXPECT_FALSE(table.Delete(7));
  EXPECT_EQ(table.Find(7), nullptr);
  table.DeleteAll();
  EXPECT_EQ(table.GetCount(), 0u);
}

}  // namespace
