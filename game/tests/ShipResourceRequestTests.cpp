#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/MemPack.h"
#include "core/tests/ResourceTestSupport.h"
#include "game/ShipDataTable.h"
#include "game/ShipResourceRequest.h"
#include "game/tests/GameTestSupport.h"
#include "tools/datagen/ShipTableWriter.h"

namespace {

using coretest::CScriptedFileManager;
using coretest::CTextCreator;
using coretest::CTextResource;

// Records every arrival and keeps its own reference, as the ship does.
class RecordingShip : public IShipResourceReceiver {
 public:
  ~RecordingShip() {
    for (C3DResource* r : held) r->Release();
  }
  void OnShipResourceArrived(int slot, C3DResource* resource) override { Take("model", slot, resource); }
  void OnSailImageArrived(int image, C3DResource* resource) override { Take("sail", image, resource); }
  void Take(const std::string& what, int slot, C3DResource* resource) {
    events.push_back(what + " " + std::to_string(slot));
    resource->AddRef();
    held.push_back(resource);
  }
  std::vector<std::string> events;
  std::vector<C3DResource*> held;
};

class ShipRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gametest::RegisterCreators(m_manager, &m_files, {}, &m_creator));
    for (DWORD id = 1; id <= 10; ++id) m_files.files[id] = "resource " + std::to_string(id);
  }
  // The model request's slots get ids 1..7 and the sail request's 8..10.
  void FillSlots(CQSShipModelRequest& model, CQSSailTextureRequest& sails) {
    for (int slot = 0; slot < kShipModelSlotCount; ++slot) model.SetSlot(slot, static_cast<DWORD>(slot + 1));
    for (int image = 0; image < 3; ++image) sails.SetSlot(image, static_cast<DWORD>(8 + image));
  }

  CScriptedFileManager m_files;
  CTextCreator m_creator;
  CResourceManager m_manager;
};

TEST_F(ShipRequestTest, CachedBatchIsDeliveredInsideStartInItsOrder) {
  // Everything is in the cache already: held by an earlier user.
  std::vector<C3DResource*> cached;
  const int types[] = {kResourceModelData, kResourceModelData, kResourceModelData,           kResourceModelData,
                       kResourceTexture,   kResourceTexture,   kResourceShipEffectPositions, kResourceTexture,
                       kResourceTexture,   kResourceTexture};
  for (DWORD id = 1; id <= 10; ++id) {
    C3DResource* r = m_manager.GetResource(types[id - 1], id);
    ASSERT_NE(r, nullptr) << id;
    cached.push_back(r);
  }
  RecordingShip ship;
  {
    CQSShipModelRequest model(&ship);
    CQSSailTextureRequest sails(&ship);
    FillSlots(model, sails);
    model.Start(&m_manager);
    sails.Start(&m_manager);
    EXPECT_FALSE(model.IsRunning());
    EXPECT_EQ(m_files.requests, 0);
    for (int slot = 0; slot < kShipModelSlotCount; ++slot)
      EXPECT_EQ(model.GetSlotId(slot), CShipResourceRequestBase::kNoId);
  }
  const std::vector<std::string> expected = {"model 0", "model 4", "model 5", "model 1", "model 3",
                                             "model 2", "model 6", "sail 0",  "sail 1",  "sail 2"};
  EXPECT_EQ(ship.events, expected);
  // The cache's user and the ship hold one reference each; the request none.
  for (C3DResource* r : cached) EXPECT_EQ(r->GetRefCount(), 2) << r->GetId();
  for (C3DResource* r : cached) r->Release();
}

TEST_F(ShipRequestTest, BatchWaitsForItsLastLoad) {
  RecordingShip ship;
  CQSShipModelRequest model(&ship);
  model.SetSlot(kShipSlotHull, 1);
  model.SetSlot(kShipSlotRig, 3);
  model.Start(&m_manager);
  EXPECT_TRUE(model.IsRunning());
  EXPECT_EQ(m_files.requests, 2);
  EXPECT_EQ(model.GetOutstanding(), 2);
  // Setting the id a slot already has, and starting again, does not request
  // a load in flight again.
  model.SetSlot(kShipSlotHull, 1);
  model.Start(&m_manager);
  EXPECT_EQ(model.GetOutstanding(), 2);
  EXPECT_EQ(m_files.requests, 2);
  m_files.CompleteNext();
  EXPECT_TRUE(ship.events.empty());
  m_files.CompleteAll();
  EXPECT_EQ(ship.events, (std::vector<std::string>{"model 0", "model 2"}));
  EXPECT_FALSE(model.IsRunning());
}

TEST_F(ShipRequestTest, SameIdIsNotRequestedTwice) {
  RecordingShip ship;
  CQSShipModelRequest model(&ship);
  model.SetSlot(kShipSlotHull, 1);
  model.SetSlot(kShipSlotHull, 1);
  model.Start(&m_manager);
  EXPECT_EQ(m_files.requests, 1);
  model.SetSlot(kShipSlotHull, 1);  // pending: the load stays wanted
  EXPECT_FALSE(model.IsCancelled(1));
  m_files.CompleteAll();
  EXPECT_EQ(ship.events, (std::vector<std::string>{"model 0"}));
}

TEST_F(ShipRequestTest, ChangedSlotDropsItsOldLoad) {
  RecordingShip ship;
  CQSShipModelRequest model(&ship);
  model.SetSlot(kShipSlotHull, 1);
  model.Start(&m_manager);
  model.SetSlot(kShipSlotHull, 2);  // the old load is no longer wanted
  EXPECT_TRUE(model.IsCancelled(1));
  m_files.CompleteAll();
  EXPECT_TRUE(ship.events.empty());
  EXPECT_EQ(model.GetSlotId(kShipSlotHull), 2u) << "the new id waits for the next start";
  model.Start(&m_manager);
  m_files.CompleteAll();
  ASSERT_EQ(ship.held.size(), 1u);
  EXPECT_EQ(ship.held[0]->GetId(), 2u);
}

TEST_F(ShipRequestTest, FailedLoadDeliversTheRest) {
  m_files.files.erase(5);
  RecordingShip ship;
  CQSShipModelRequest model(&ship);
  model.SetSlot(kShipSlotHull, 1);
  model.SetSlot(kShipSlotHullImage0, 5);
  model.Start(&m_manager);
  m_files.CompleteAll();
  EXPECT_EQ(ship.events, (std::vector<std::string>{"model 0"}));
  EXPECT_EQ(model.GetSlotId(kShipSlotHullImage0), CShipResourceRequestBase::kNoId);
}

TEST_F(ShipRequestTest, DestroyedMidBatchDeliversNothing) {
  RecordingShip ship;
  {
    auto model = std::make_unique<CQSShipModelRequest>(&ship);
    auto sails = std::make_unique<CQSSailTextureRequest>(&ship);
    FillSlots(*model, *sails);
    model->Start(&m_manager);
    sails->Start(&m_manager);
    m_files.CompleteNext();  // one resource arrived and is held by the request
    model.reset();
    sails.reset();
  }
  m_files.CompleteAll();
  EXPECT_TRUE(ship.events.empty());
  EXPECT_EQ(m_manager.GetPendingCount(), 0u);
  // Nothing holds the loaded resources but the cache.
  for (DWORD id = 1; id <= 10; ++id) {
    for (int type : {kResourceModelData, kResourceTexture, kResourceShipEffectPositions}) {
      if (C3DResource* r = m_manager.FindResource(type, id)) {
        EXPECT_LE(r->GetRefCount(), 0) << id;
      }
    }
  }
}

TEST_F(ShipRequestTest, PreloadThenReleaseLeavesReferenceCountsUnchanged) {
  datagen::ShipTableDef def;
  def.sails = {{1, 0, {1, 2, 0xFFFF, 3, 0x8001, 2}, 1.0f}};
  def.flags = {{4, {5, 6, 0xFFFF}}};
  def.sailTextureSet = 7;
  const datagen::Bytes bytes = datagen::BuildShipTableFile(def);
  datagen::Bytes copy = bytes;
  CMemPack stream(copy.data(), static_cast<DWORD>(copy.size()));
  CShipDataTable table;
  ASSERT_TRUE(table.Load(stream));
  for (DWORD n : {1u, 2u, 3u, 4u}) m_files.files[kShipModelIdBase + n] = "model";
  for (DWORD n : {5u, 6u}) m_files.files[kShipMotionIdBase + n] = "motion";
  m_files.files[kShipTextureIdBase + 7] = "texture";

  // A live sail owns model 2 already.
  C3DResource* live = m_manager.GetResource(kResourceModelData, kShipModelIdBase + 2);
  ASSERT_NE(live, nullptr);
  const int liveBefore = CTextResource::live;
  {
    CShipResourcePreload preload;
    EXPECT_EQ(preload.Preload(m_manager, table), 7);
    EXPECT_EQ(preload.Preload(m_manager, table), 7) << "a second preload keeps nothing twice";
    EXPECT_EQ(live->GetRefCount(), 2);
    preload.Release();
    EXPECT_EQ(preload.GetHeldCount(), 0);
    preload.Release();
  }
  EXPECT_EQ(live->GetRefCount(), 1);
  EXPECT_EQ(CTextResource::live, liveBefore) << "the preload's own loads are gone again";
  live->Release();
}

}  // namespace
