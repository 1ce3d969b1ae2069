/*
 * Tests the character part requests against a scripted file manager: requests that put a model or
 * texture on a child model part, one that fills a resource pointer, and the cloth request that
 * loads a texture and then up to three cloths into a cloth manager. The fixture registers creators
 * and stores file contents by id. Loads stay queued until files.CompleteAll or CompleteNext
 * delivers them, so each test calls Request or Start first and completes afterwards. The fake
 * cloth objects record what was applied to them, and CTextResource::live shows whether every text
 * resource was released.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ResourceManager.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/CharacterCloth.h"
#include "game/QSCharaModelRequest.h"
#include "game/tests/DevicelessModels.h"
#include "game/tests/GameTestSupport.h"
#include "render/ChildModelObject.h"
#include "render/ModelDataCreator.h"
#include "tools/datagen/ModelWriter.h"

namespace chara_request_tests {

namespace {

using gametest::Text;

using coretest::CTextResource;

// Cloth objects and a manager that record what the requests do to them.
struct FakeClothObject final : ICharacterClothObject {
  void SetTexture(C3DResource* t, int image) override {
    // A null texture is recorded as the empty string; any other resource is read as a
    // CTextResource, the type the text creator registered in SetUp produces.
    texture = t ? static_cast<CTextResource*>(t)->text : "";
    textureImage = image;
  }
  void SetKey(int k) override { key = k; }
  void AttachCollisionGroup(int source, DWORD key) override { groups.emplace_back(source, key); }
  void RequestReset() override { reset = true; }
  std::string data, texture;
  int textureImage = -1, key = -1;
  std::vector<std::pair<int, DWORD>> groups;
  bool reset = false;
};

struct FakeClothManager : ICharacterClothManager {
  ICharacterClothObject* AddObject(C3DResource* d, int anchor) override {
    objects.push_back(FakeClothObject{});
    objects.back().data = static_cast<CTextResource*>(d)->text;
    anchors.push_back(anchor);
    return &objects.back();
  }
  void RemoveByKey(int key) override { removed.push_back(key); }
  void Update(float) override {}
  void UpdateAnchors() override {}
  void RenderOpaque(CDX3DDevice*) override {}
  void RenderTranslucent(CDX3DDevice*) override {}
  void RenderOpaqueNoMaterial(CDX3DDevice*) override {}
  void RenderTranslucentNoMaterial(CDX3DDevice*) override {}
  // The vector holds eight before reallocating, so the pointers AddObject returns stay valid for
  // up to eight objects; a ninth push_back could leave earlier pointers dangling.
  std::vector<FakeClothObject> objects;  // reserved: pointers stay valid
  std::vector<int> anchors, removed;
  FakeClothManager() { objects.reserve(8); }
};

// A 12-byte model-index variant record.
std::vector<BYTE> Variant(WORD model, WORD texture, WORD count, WORD c0, WORD c1, WORD c2) {
  // Each of the six words is written low byte first, so the record is 12 bytes: a count of 3
  // becomes 03 00 and the absent number 0xFFFF becomes FF FF.
  std::vector<BYTE> r;
  for (WORD w : {model, texture, count, c0, c1, c2}) {
    r.push_back(static_cast<BYTE>(w & 0xFF));
    r.push_back(static_cast<BYTE>(w >> 8));
  }
  return r;
}

class CharaRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroing the live count makes the final check of the cloth test count only resources made
    // during that test.
    CTextResource::live = 0;
    ASSERT_TRUE(gametest::RegisterCreators(manager, &files, {{kResourceModelData, &models}}, &texts));
    const std::string figure = Text(datagen::BuildXvmd(datagen::DemoFigureModel()));
    // 0x10001 and 0x10002 are loadable figure models (the second built at scale 2.0), and 0x10003
    // holds unparseable bytes to force a failed load. Cloth files exist only for numbers 0, 1, 2
    // and 5, so number 9 is missing.
    files.files[0x10001] = figure;
    files.files[0x10002] = Text(datagen::BuildXvmd(datagen::DemoFigureModel(2.0f)));
    files.files[0x10003] = "bad";
    files.files[0x650007] = "texture 7";
    files.files[0x650008] = "texture 8";
    for (DWORD n : {0u, 1u, 2u, 5u}) files.files[0x960000 + n] = "cloth " + std::to_string(n);
  }

  coretest::CScriptedFileManager files;
  coretest::CTextCreator texts;
  CModelDataCreator models;
  CResourceManager manager;
};

TEST_F(CharaRequests, PartModelWaitsReplacesAndEmpties) {
  CChildModelObject part;
  CQSCharaPartModelRequest request;
  request.SetManager(&manager);
  request.SetTarget(&part);

  request.Request(0x10001);
  request.Request(0x10001);  // the same id: one load
  // files.requests counts file reads, so asking again for the id already loading starts no second
  // read.
  EXPECT_EQ(files.requests, 1);
  EXPECT_TRUE(request.IsPending());
  EXPECT_EQ(part.GetModelData(), nullptr);

  // A newer id replaces the older one: only the newer model reaches the part.
  request.Request(0x10002);
  files.CompleteAll();
  EXPECT_FALSE(request.IsPending());
  ASSERT_NE(part.GetModelData(), nullptr);
  EXPECT_EQ(part.GetModelData()->GetId(), 0x10002u);
  // Once replaced, the older id is not left in the manager's cache.
  EXPECT_EQ(manager.FindResource(kResourceModelData, 0x10001), nullptr);
  EXPECT_EQ(part.GetModelData()->GetRefCount(), 1);  // the part's own reference

  // A failed load and the empty id both clear the part.
  request.Request(0x10003);
  files.CompleteAll();
  EXPECT_EQ(part.GetModelData(), nullptr);
  request.Request(0x10002);
  files.CompleteAll();
  ASSERT_NE(part.GetModelData(), nullptr);
  request.Request(CResourceRequest::kNoId);
  EXPECT_EQ(part.GetModelData(), nullptr);
  EXPECT_FALSE(request.IsPending());
}

TEST_F(CharaRequests, CachedResourcesArriveInsideTheCall) {
  // Holding a reference first keeps the texture cached, so the request finishes inside Request.
  // The count is then 2: this reference plus the part's. After Cancel and clearing the part,
  // Release returns 0.
  C3DResource* held = manager.GetResource(kResourceCharacterPartTexture, 0x650007);
  ASSERT_NE(held, nullptr);
  CChildModelObject part;
  CQSCharaPartTextureRequest request;
  request.SetManager(&manager);
  request.SetTarget(&part);
  request.Request(0x650007);
  EXPECT_FALSE(request.IsPending());
  EXPECT_EQ(part.GetTexture(), held);
  EXPECT_EQ(held->GetRefCount(), 2);
  request.Cancel();
  part.SetTexture(nullptr, 0);
  EXPECT_EQ(held->Release(), 0);
}

TEST_F(CharaRequests, ModelPointerKeepsOneReference) {
  C3DResource* face = nullptr;
  {
    CQSModelDataRequest request;
    request.SetManager(&manager);
    request.SetTarget(&face);
    request.Request(0x10001);
    files.CompleteAll();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetRefCount(), 1);
    // A wrong type of resource counts as a failure.
    request.Request(0x650007);
    files.CompleteAll();
    EXPECT_EQ(face, nullptr);
    request.Request(0x10002);
    files.CompleteAll();
    ASSERT_NE(face, nullptr);
    request.Request(0x10003);
    files.CompleteAll();
    EXPECT_EQ(face, nullptr);
  }
  // A request destroyed while its load is pending is never called back.
  {
    CQSModelDataRequest request;
    request.SetManager(&manager);
    request.SetTarget(&face);
    request.Request(0x10001);
  }
  // The destroyed request's load still completes here, yet face stays null.
  files.CompleteAll();
  EXPECT_EQ(face, nullptr);
}

struct ClothCase {
  const char* name;
  WORD count, c0, c1, c2;
  std::vector<std::string> cloths;  // in the order they were added
  int requests;                     // file reads
};

TEST_F(CharaRequests, ClothChainsTextureThenClothsFromTheLast) {
  // Cloths are added from the last listed number back to the first. For "three" that is cloth 2,
  // 1, 0, with 4 reads: the texture plus three cloths. In "absent number skipped", 0xFFFF is
  // passed over, leaving 5 then 0 and 3 reads. In "missing file skipped", count 2 uses numbers 9
  // and 1; the read of 9 finds nothing, so only cloth 1 is added. With count 0 not even the
  // texture is read.
  const ClothCase cases[] = {
      {"three", 3, 0, 1, 2, {"cloth 2", "cloth 1", "cloth 0"}, 4},
      {"one", 1, 5, 1, 2, {"cloth 5"}, 2},
      {"none", 0, 0, 1, 2, {}, 0},
      {"count above three counts as three", 4, 0, 1, 2, {"cloth 2", "cloth 1", "cloth 0"}, 4},
      {"absent number skipped", 3, 0, 0xFFFF, 5, {"cloth 5", "cloth 0"}, 3},
      {"missing file skipped", 2, 9, 1, 0, {"cloth 1"}, 3},
  };
  for (const ClothCase& c : cases) {
    SCOPED_TRACE(c.name);
    files.requests = 0;
    FakeClothManager cloth;
    CQSCharacterClothRequest request;
    request.SetManager(&manager);
    // The key given here is the one every added object receives through SetKey (4 in this test).
    request.SetTarget(&cloth, 4);
    const auto record = Variant(1, 7, c.count, c.c0, c.c1, c.c2);
    request.Start(record.data());
    while (!files.queued.empty()) files.CompleteNext();
    EXPECT_FALSE(request.IsRunning());
    EXPECT_FALSE(request.IsPending());
    EXPECT_EQ(files.requests, c.requests);
    std::vector<std::string> added;
    for (const auto& o : cloth.objects) {
      added.push_back(o.data);
      EXPECT_EQ(o.texture, "texture 7");
      EXPECT_EQ(o.textureImage, 0);
      EXPECT_EQ(o.key, 4);
      EXPECT_EQ(o.groups, (std::vector<std::pair<int, DWORD>>{{1, 0}, {2, 1}}));
      EXPECT_TRUE(o.reset);
    }
    EXPECT_EQ(added, c.cloths);
    EXPECT_EQ(request.GetHeldTexture(), nullptr);
    for (int a : cloth.anchors) EXPECT_EQ(a, 0);
  }
  // Every cloth and texture resource was released once the chains ended.
  EXPECT_EQ(CTextResource::live, 0);
}

TEST_F(CharaRequests, ClothChainFinishesInsideStartWhenCached) {
  std::vector<C3DResource*> held;
  // Holding texture 8 and cloths 0 and 1 keeps them cached, so the whole chain runs inside Start;
  // the third number, 0xFFFF, is skipped.
  for (DWORD id : {0x650008u}) held.push_back(manager.GetResource(kResourceCharacterPartTexture, id));
  for (DWORD id : {0x960000u, 0x960001u}) held.push_back(manager.GetResource(kResourceClothData, id));
  FakeClothManager cloth;
  CQSCharacterClothRequest request;
  request.SetManager(&manager);
  request.SetTarget(&cloth, 2);
  const auto record = Variant(1, 8, 2, 0, 1, 0xFFFF);
  request.Start(record.data());
  EXPECT_FALSE(request.IsRunning());
  ASSERT_EQ(cloth.objects.size(), 2u);
  EXPECT_EQ(cloth.objects[0].data, "cloth 1");
  EXPECT_EQ(cloth.objects[1].data, "cloth 0");
  EXPECT_EQ(cloth.objects[1].texture, "texture 8");
  // Each release reaching 0 shows the request kept no reference after finishing.
  for (C3DResource* r : held) EXPECT_EQ(r->Release(), 0);
}

TEST_F(CharaRequests, ClothStartAgainDropsTheOldChain) {
  FakeClothManager cloth;
  CQSCharacterClothRequest request;
  request.SetManager(&manager);
  request.SetTarget(&cloth, 1);
  const auto first = Variant(1, 7, 1, 0, 0, 0);
  const auto second = Variant(1, 8, 1, 5, 0, 0);
  request.Start(first.data());
  // Starting again before completion drops the first chain, so only cloth 5 with texture 8
  // arrives.
  request.Start(second.data());
  files.CompleteAll();
  ASSERT_EQ(cloth.objects.size(), 1u);
  EXPECT_EQ(cloth.objects[0].data, "cloth 5");
  EXPECT_EQ(cloth.objects[0].texture, "texture 8");
  request.Start(first.data());
  // Cancel right after Start leaves the queued load with nothing to deliver, so no object is
  // added.
  request.Cancel();
  files.CompleteAll();
  EXPECT_EQ(cloth.objects.size(), 1u);
  // A null record starts nothing.
  request.Start(nullptr);
  EXPECT_FALSE(request.IsRunning());
}

}  // namespace

}  // namespace chara_request_tests
