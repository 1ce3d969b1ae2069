// The scene accessories: the plate balloons' show rules, life, anchors,
// projection and layout, the glyph layers of a frame and their cut, the draw
// on the recording device, and device loss; the accessory manager's scene
// binding and its balloon query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/MainSceneInterface.h"
#include "app/SceneCamera.h"
#include "core/WinMemFile.h"
#include "game/GameParameter.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"
#include "render/ModelDataTables.h"
#include "tools/datagen/ModelWriter.h"
#include "ui/Accessory.h"
#include "ui/tests/TextDeviceSupport.h"

namespace accessory_tests {

namespace {

// The characters, by id, and the player's position.
class CWorldDouble : public IBalloonWorld {
 public:
  BOOL FindSpeaker(int id, SBalloonSpeaker* speaker) override {
    auto it = speakers.find(id);
    if (it == speakers.end()) return FALSE;
    *speaker = it->second;
    return TRUE;
  }
  BOOL GetPlayerPosition(D3DXVECTOR4* position) override {
    *position = player;
    return TRUE;
  }
  BOOL GetBalloonAnchor(int id, D3DXVECTOR4* anchor) override {
    SBalloonSpeaker s;
    if (!FindSpeaker(id, &s)) return FALSE;
    *anchor = ComputeBalloonAnchor(s, SAnchorModel{});
    return TRUE;
  }
  BOOL GetPlateAnchor(int id, D3DXVECTOR4* anchor) override {
    SBalloonSpeaker s;
    if (!FindSpeaker(id, &s)) return FALSE;
    *anchor = ComputePlateAnchor(s, SAnchorModel{});
    return TRUE;
  }
  void Add(int id, float x, float z, BOOL atSea = FALSE, int type = 0, BOOL ready = TRUE) {
    SBalloonSpeaker s;
    s.type = type;
    s.ready = ready;
    s.atSea = atSea;
    // Low enough that a balloon over it fits the 64-pixel back buffer.
    s.position = D3DXVECTOR4(x, -700, z, 1);
    speakers[id] = s;
  }
  std::map<int, SBalloonSpeaker> speakers;
  D3DXVECTOR4 player{0, -700, 0, 1};
};

class CTestCamera : public CSceneCamera {
 public:
  CTestCamera() : CSceneCamera(nullptr) {}
  void Update(float) override {}
};

// A scene whose camera looks from (0, 500, 2000) at the origin.
class CSceneDouble : public IMainScene {
 public:
  CSceneDouble() {
    camera.SetPerspective(0.8f, 1.0f, 10.0f, 20000.0f);
    camera.SetEyeTarget(D3DXVECTOR4(0, 500, 2000, 1), D3DXVECTOR4(0, 0, 0, 1));
  }
  void RequestReturnToStart() override {}
  UINT GetDragFlags() const override { return 0; }
  void ClearDragFlags() override {}
  CSceneCamera* GetSceneCamera() override { return &camera; }
  void ApplyAspectCorrection() override {}
  BOOL ApplyDetailSettings(CDX3DDevice*) override { return TRUE; }
  BOOL ApplyOceanSettings(CDX3DDevice*) override { return TRUE; }
  CTestCamera camera;
};

// The balloons with their list open to the test.
class CBalloonsUnderTest : public CPlateBalloon {
 public:
  explicit CBalloonsUnderTest(IBalloonWorld* world) : CPlateBalloon(world) {}
  void Show(int id, const std::u16string& text) {
    const SShow show{id, &text};
    Command(0, &show);
  }
  CBalloonParam& At(int index) { return *m_balloons[static_cast<size_t>(index)]; }
  // A balloon with a text as it stands (no wrapping), shown at `rect`.
  void Put(int id, const std::u16string& text, RECT rect) {
    auto b = std::make_unique<CBalloonParam>();
    b->speaker = id;
    b->text = text;
    b->visible = TRUE;
    b->balloon = rect;
    m_balloons.push_back(std::move(b));
  }
};

class AccessoryTest : public uitest::TextDeviceTest {
 protected:
  void SetUp() override {
    uitest::TextDeviceTest::SetUp();
    if (shared == nullptr) return;
    m_flags = GetGameParameter()->GetFlags();
    GetGameParameter()->SetFlag(0x80, 1);
  }
  void TearDown() override {
    if (shared == nullptr) return;
    GetGameParameter()->SetFlag(0xFFFF, 0);
    GetGameParameter()->SetFlag(m_flags, 1);
    uitest::TextDeviceTest::TearDown();
  }
  CWorldDouble world;
  CSceneDouble scene;

 private:
  int m_flags = 0;
};

}  // namespace

TEST_F(AccessoryTest, ShowRules) {
  struct Case {
    const char* name;
    std::function<void(CWorldDouble&)> setUp;
    int speaker;
    const char16_t* text;
    bool shown;
  };
  const Case cases[] = {
      {"a ready speaker near the player", [](CWorldDouble& w) { w.Add(5, 100, 0); }, 5, u"Hello", true},
      {"balloons switched off", [](CWorldDouble& w) { w.Add(5, 100, 0), GetGameParameter()->SetFlag(0x80, 0); }, 5,
       u"Hello", false},
      {"speaker 0", [](CWorldDouble& w) { w.Add(0, 100, 0); }, 0, u"Hello", false},
      {"unknown speaker", [](CWorldDouble&) {}, 5, u"Hello", false},
      {"type 6", [](CWorldDouble& w) { w.Add(5, 100, 0, FALSE, 6); }, 5, u"Hello", false},
      {"not ready", [](CWorldDouble& w) { w.Add(5, 100, 0, FALSE, 0, FALSE); }, 5, u"Hello", false},
      {"empty text", [](CWorldDouble& w) { w.Add(5, 100, 0); }, 5, u"", false},
      {"1600 units away on land", [](CWorldDouble& w) { w.Add(5, 1600, 0); }, 5, u"Hello", false},
      {"just under 1600 on land", [](CWorldDouble& w) { w.Add(5, 1599, 0); }, 5, u"Hello", true},
      {"any distance at sea", [](CWorldDouble& w) { w.Add(5, 90000, 0, TRUE); }, 5, u"Hello", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GetGameParameter()->SetFlag(0x80, 1);
    CWorldDouble w;
    c.setUp(w);
    CBalloonsUnderTest balloons(&w);
    ASSERT_TRUE(balloons.Attach(&scene));
    balloons.Show(c.speaker, c.text);
    EXPECT_EQ(balloons.GetBalloonCount(), c.shown ? 1 : 0);
    EXPECT_EQ(balloons.HasBalloon(c.speaker) != 0, c.shown);
    balloons.Detach(&scene);
    EXPECT_FALSE(balloons.HasBalloon(c.speaker));
  }
}

TEST_F(AccessoryTest, TheSameSpeakerIsReplacedAndANinthRemovesTheNearestToExpiry) {
  for (int id = 1; id <= 9; ++id) world.Add(id, 10.0f * id, 0);
  CBalloonsUnderTest balloons(&world);
  ASSERT_TRUE(balloons.Attach(&scene));
  balloons.Show(1, u"first");
  balloons.Update(1.5f);
  balloons.Show(1, u"again");
  ASSERT_EQ(balloons.GetBalloonCount(), 1);
  EXPECT_FLOAT_EQ(balloons.FindBalloon(1)->remaining, 4.0f);
  EXPECT_EQ(balloons.FindBalloon(1)->text, u"again");
  // Balloons 1..8, each shown 0.25 s after the one before: 1 is the oldest.
  for (int id = 2; id <= 8; ++id) {
    balloons.Update(0.25f);
    balloons.Show(id, u"hi");
  }
  ASSERT_EQ(balloons.GetBalloonCount(), 8);
  balloons.Show(9, u"ninth");
  EXPECT_EQ(balloons.GetBalloonCount(), 8);
  EXPECT_FALSE(balloons.HasBalloon(1));
  EXPECT_TRUE(balloons.HasBalloon(2));
  EXPECT_TRUE(balloons.HasBalloon(9));
  // An empty text removes the speaker's balloon.
  balloons.Show(9, u"");
  EXPECT_FALSE(balloons.HasBalloon(9));
}

TEST_F(AccessoryTest, UpdateRemovesExpiredAndSilencedBalloons) {
  world.Add(1, 0, 0);
  world.Add(2, 0, 100);
  CBalloonsUnderTest balloons(&world);
  ASSERT_TRUE(balloons.Attach(&scene));
  balloons.Show(1, u"one");
  balloons.Show(2, u"two");
  balloons.Update(1.0f);
  EXPECT_EQ(balloons.GetBalloonCount(), 2);
  EXPECT_TRUE(balloons.FindBalloon(1)->visible);
  // The speaker leaves: its balloon goes at the next update.
  world.speakers.erase(2);
  balloons.Update(0.0f);
  EXPECT_EQ(balloons.GetBalloonCount(), 1);
  balloons.Update(3.0f);
  EXPECT_EQ(balloons.GetBalloonCount(), 0);
  // Switching balloons off removes them all.
  balloons.Show(1, u"one");
  GetGameParameter()->SetFlag(0x80, 0);
  balloons.Update(0.0f);
  EXPECT_EQ(balloons.GetBalloonCount(), 0);
}

TEST(BalloonAnchorTest, AnchorsPerKind) {
  SBalloonSpeaker s;
  s.position = D3DXVECTOR4(10, 20, 30, 1);
  struct Case {
    const char* name;
    int type;
    BOOL atSea;
    SAnchorModel model;
    float balloonY, plateY;
  };
  SAnchorModel ship;
  ship.hasShip = TRUE;
  ship.shipTop = 900, ship.shipBottom = -100;
  SAnchorModel body;
  body.hasLandModel = TRUE;
  body.bodyHeight = 165;
  SAnchorModel kind = body;
  kind.kindClass1To4 = TRUE;
  kind.hasReferenceNode = TRUE;
  kind.referenceNode = D3DXVECTOR4(10, 50, 30, 1);
  const Case cases[] = {
      {"type 6 keeps the position", 6, TRUE, ship, 20, 20},
      {"at sea without a ship", 0, TRUE, SAnchorModel{}, 2020, 1020},
      {"at sea over the ship's box", 0, TRUE, ship, 20 + 900 + 100, 20 + 500},
      {"on land without a model", 0, FALSE, SAnchorModel{}, 195, 195},
      {"on land, body height", 0, FALSE, body, 20 + 165 * 1.05f, 195},
      {"kind classes over the reference node", 0, FALSE, kind, 50 + 31, 195},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.type = c.type;
    s.atSea = c.atSea;
    EXPECT_FLOAT_EQ(ComputeBalloonAnchor(s, c.model).y, c.balloonY);
    EXPECT_FLOAT_EQ(ComputePlateAnchor(s, c.model).y, c.plateY);
    EXPECT_FLOAT_EQ(ComputeBalloonAnchor(s, c.model).x, 10);
  }
}

TEST(BalloonAnchorTest, TheCharacterModelGivesTheReferenceNodeAndPoints) {
  CQSCharacter c;
  c.SetPositionAndDirection(D3DXVECTOR4(100, 20, 300, 1), D3DXVECTOR4(0, 0, 1, 0));
  const SAnchorModel none = ReadAnchorModel(c);
  EXPECT_FALSE(none.hasShip);
  EXPECT_FALSE(none.hasLandModel);

  // The demo figure's skeleton as the character's land model.
  const datagen::Bytes file = datagen::BuildXvmd(datagen::DemoFigureModel());
  CWinMemFile mem(file.data(), static_cast<DWORD>(file.size()));
  CDataBlock chain;
  ASSERT_TRUE(ReadModelData(mem, chain));
  CDXModelDataXVM2* data = CDXModelDataXVM2::Create(nullptr, chain);
  ASSERT_NE(data, nullptr);
  CQSCharacterModel model(1);
  c.AttachCharacterModel(&model);
  model.SetModelData(data);
  data->Release();
  c.MarkReadyBaseInfo();
  c.MarkReadyPosition();
  model.Update(0.0f);
  ASSERT_GT(model.GetFrames().Count(), static_cast<DWORD>(CQSCharacterModel::kHeadFrame));

  const SAnchorModel m = ReadAnchorModel(c);
  EXPECT_TRUE(m.hasLandModel);
  EXPECT_FALSE(m.hasShip);
  // The reference node is the head frame's world position.
  ASSERT_TRUE(m.hasReferenceNode);
  const D3DXMATRIX& head = model.GetFrames().frames[CQSCharacterModel::kHeadFrame].world;
  EXPECT_FLOAT_EQ(m.referenceNode.x, head.m[3][0]);
  EXPECT_FLOAT_EQ(m.referenceNode.y, head.m[3][1]);
  EXPECT_FLOAT_EQ(m.referenceNode.z, head.m[3][2]);
  // The reference points are the capsule's ends, the upper one first.
  ASSERT_TRUE(m.hasReferencePoints);
  SCharacterCapsule capsule;
  ASSERT_TRUE(c.GetLandCapsule(&capsule));
  EXPECT_FLOAT_EQ(m.referencePoints[1].x, capsule.start.x);
  EXPECT_FLOAT_EQ(m.referencePoints[1].y, capsule.start.y);
  EXPECT_NEAR(m.referencePoints[0].y, capsule.start.y + capsule.axis.y * capsule.length, 1e-3f);
  EXPECT_NEAR(m.referencePoints[0].x, capsule.start.x + capsule.axis.x * capsule.length, 1e-3f);
  EXPECT_GT(m.referencePoints[0].y, m.referencePoints[1].y);
  // A plate three quarters of the way up from the lower point (the demo
  // kind is none of classes 1 to 3); the balloon over the body height.
  SBalloonSpeaker s;
  s.position = c.GetPositionVector();
  const D3DXVECTOR4 plate = ComputePlateAnchor(s, m);
  EXPECT_NEAR(plate.y, m.referencePoints[1].y + 0.75f * (m.referencePoints[0].y - m.referencePoints[1].y), 1e-3f);
  EXPECT_FLOAT_EQ(ComputeBalloonAnchor(s, m).y, s.position.y + m.bodyHeight * 1.05f);
  c.DetachLandModel();
}

TEST_F(AccessoryTest, ProjectionPutsTheTextInFrontAndHidesPointsOutOfView) {
  D3DXMATRIX projection;
  shared->device->BuildProjectionRH(&projection, &scene.camera);
  const D3DXMATRIX& view = scene.camera.GetViewMatrix();
  float x = 0, y = 0, frame = 0, text = 0;
  ASSERT_TRUE(ProjectBalloonAnchor(D3DXVECTOR4(0, 0, 0, 1), view, projection, 800, 600, &x, &y, &frame, &text));
  EXPECT_NEAR(x, 400.0f, 0.5f);
  EXPECT_NEAR(y, 300.0f, 0.5f);
  // The text is nearer the eye than the frame, the frame nearer than the
  // anchor itself would be.
  EXPECT_LT(text, frame);
  float x2, y2, anchorDepth, unused;
  ASSERT_TRUE(
      ProjectBalloonAnchor(D3DXVECTOR4(0, 0, -50, 1), view, projection, 800, 600, &x2, &y2, &anchorDepth, &unused));
  EXPECT_GT(anchorDepth, frame);
  // Behind the camera, and past the far plane.
  EXPECT_FALSE(ProjectBalloonAnchor(D3DXVECTOR4(0, 500, 3000, 1), view, projection, 800, 600, &x, &y, &frame, &text));
  EXPECT_FALSE(
      ProjectBalloonAnchor(D3DXVECTOR4(0, -5000, -30000, 1), view, projection, 800, 600, &x, &y, &frame, &text));
  // A balloon whose speaker walks behind the camera hides but stays.
  world.Add(1, 0, 0);
  CBalloonsUnderTest balloons(&world);
  ASSERT_TRUE(balloons.Attach(&scene));
  balloons.Show(1, u"here");
  balloons.Update(0.1f);
  EXPECT_TRUE(balloons.FindBalloon(1)->visible);
  world.Add(1, 0, 3000);
  world.player = D3DXVECTOR4(0, -700, 3000, 1);
  balloons.Update(0.1f);
  ASSERT_TRUE(balloons.HasBalloon(1));
  EXPECT_FALSE(balloons.FindBalloon(1)->visible);
  // Back in view it shows again; past the far plane it hides and stays.
  world.Add(1, 0, 0);
  balloons.Update(0.1f);
  EXPECT_TRUE(balloons.FindBalloon(1)->visible);
  world.Add(1, 0, -30000);
  balloons.Update(0.1f);
  ASSERT_TRUE(balloons.HasBalloon(1));
  EXPECT_FALSE(balloons.FindBalloon(1)->visible);
}

TEST(BalloonLayoutTest, TheBalloonLeansAwayFromTheEdgesAndTheTailSnapsTo8) {
  struct Case {
    const char* name;
    float x, y;
    RECT balloon, tail;
  };
  const Case cases[] = {
      {"middle", 400, 300, {342, 236, 458, 272}, {392, 269, 408, 285}},
      {"snapped up to 8", 401.5f, 297, {349, 236, 465, 272}, {400, 269, 416, 285}},
      {"left edge", 10, 300, {2, 236, 118, 272}, {8, 269, 24, 285}},
      {"right edge", 790, 300, {694, 236, 810, 272}, {784, 269, 800, 285}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT balloon{}, tail{};
    ASSERT_TRUE(CBalloonParam::LayoutRects(c.x, c.y, 100, 20, 800, 600, &balloon, &tail));
    EXPECT_EQ(balloon.left, c.balloon.left);
    EXPECT_EQ(balloon.top, c.balloon.top);
    EXPECT_EQ(balloon.right, c.balloon.right);
    EXPECT_EQ(balloon.bottom, c.balloon.bottom);
    EXPECT_EQ(tail.left, c.tail.left);
    EXPECT_EQ(tail.top, c.tail.top);
    EXPECT_EQ(tail.right - tail.left, 16);
    EXPECT_EQ(tail.bottom - tail.top, 16);
  }
  RECT b, t;
  EXPECT_FALSE(CBalloonParam::LayoutRects(400, -500, 100, 20, 800, 600, &b, &t));
  EXPECT_FALSE(CBalloonParam::LayoutRects(400, 300, 100, 20, 0, 0, &b, &t));
}

TEST_F(AccessoryTest, PrepareLaysTheGlyphsOutAndBreaksACrLfOnce) {
  CBalloonsUnderTest balloons(&world);
  ASSERT_TRUE(balloons.Attach(&scene));
  balloons.Put(1, u"ab\r\ncd\ne", RECT{100, 50, 200, 120});
  balloons.Prepare(shared->device);
  const CBalloonParam& b = balloons.At(0);
  ASSERT_EQ(b.words[0].size() + b.words[1].size(), 5u);
  std::vector<RECT> rects;
  for (const auto& list : b.words)
    for (const auto& w : list) rects.push_back(w.rect);
  std::sort(rects.begin(), rects.end(),
            [](const RECT& l, const RECT& r) { return l.top != r.top ? l.top < r.top : l.left < r.left; });
  EXPECT_EQ(rects[0].left, 108);
  EXPECT_EQ(rects[0].top, 58);
  EXPECT_EQ(rects[2].left, 108);
  EXPECT_EQ(rects[2].top, 78);
  EXPECT_EQ(rects[4].top, 98);
  EXPECT_EQ(balloons.GetTriangleCount(0), 20);
  EXPECT_EQ(balloons.GetTriangleCount(1) + balloons.GetTriangleCount(2), 10);
  EXPECT_EQ(balloons.GetNotedCellCount(), 5);
  // The next frame gives the cells back first.
  balloons.At(0).visible = FALSE;
  balloons.Prepare(shared->device);
  EXPECT_EQ(balloons.GetNotedCellCount(), 0);
  EXPECT_EQ(balloons.GetTriangleCount(0), 0);
}

TEST_F(AccessoryTest, AGlyphLayerTakesWordsInBalloonOrderUpToItsCapacity) {
  CBalloonsUnderTest balloons(&world);
  ASSERT_TRUE(balloons.Attach(&scene));
  balloons.Put(1, std::u16string(3000, u'a'), RECT{0, 0, 100, 100});
  balloons.Put(2, u"bb", RECT{0, 200, 100, 300});
  balloons.Prepare(shared->device);
  const size_t first = balloons.At(0).words[0].size() + balloons.At(0).words[1].size();
  EXPECT_EQ(first, static_cast<size_t>(CPlateBalloon::kGlyphQuads));
  EXPECT_EQ(balloons.GetTriangleCount(1) + balloons.GetTriangleCount(2), 2 * CPlateBalloon::kGlyphQuads);
  // The second balloon's words are skipped this frame, their cells noted.
  EXPECT_TRUE(balloons.At(1).words[0].empty());
  EXPECT_EQ(balloons.GetNotedCellCount(), 3002);
  balloons.Prepare(shared->device);
  EXPECT_EQ(balloons.GetNotedCellCount(), 3002);
}

TEST_F(AccessoryTest, TheManagerDrawsWithItsLightAndRestoresTheDevice) {
  world.Add(1, 0, 0);
  CAccessoryManager manager;
  manager.AttachScene(&scene, 1);
  auto* balloons = dynamic_cast<CPlateBalloon*>(manager.Find(ACCESSORY_PLATE_BALLOON));
  ASSERT_NE(balloons, nullptr);
  EXPECT_EQ(manager.Find(3), nullptr);
  EXPECT_TRUE(balloons->HasBuffers());
  CDX3DDevice* device = shared->device;
  device->LightEnable(3, TRUE);
  const DWORD lights = device->GetLightEnableMask();
  // The program's world has no such character: the balloon comes through
  // a test world instead.
  CBalloonsUnderTest own(&world);
  ASSERT_TRUE(own.Attach(&scene));
  own.Put(1, u"hi", RECT{100, 100, 200, 150});
  own.Prepare(device);
  shared->recorder->ClearCalls();
  SLightSet before;
  device->GetLightSet(before);
  device->PushStateBlock();
  own.Render(device);
  device->PopStateBlock();
  EXPECT_EQ(shared->recorder->CallsOf("DrawPrimitive").size(), 2u);
  manager.Render(device);
  EXPECT_EQ(device->GetLightEnableMask(), lights);
  EXPECT_FLOAT_EQ(manager.GetLight().GetColor().r, 0.8f);
  EXPECT_FLOAT_EQ(manager.GetLight().GetAmbient().g, 0.15f);
  const D3DVECTOR d = manager.GetLight().GetDirection();
  EXPECT_NEAR(d.z, -2000.0f / std::sqrt(2000.0f * 2000.0f + 500.0f * 500.0f), 1e-4);
  device->LightEnable(3, FALSE);

  // Device loss releases the buffers, the reset rebuilds them.
  manager.OnLostDevice(device);
  EXPECT_FALSE(balloons->HasBuffers());
  EXPECT_TRUE(manager.OnResetDevice(device));
  EXPECT_TRUE(balloons->HasBuffers());
  // The query of the characters, and detaching only the bound scene.
  EXPECT_FALSE(manager.HasNameBalloon(1));
  CSceneDouble other;
  manager.DetachScene(&other);
  EXPECT_NE(manager.Find(ACCESSORY_PLATE_BALLOON), nullptr);
  manager.ForgetScene();
  EXPECT_EQ(manager.GetScene(), nullptr);
  manager.AttachScene(&scene, 1);
  manager.DetachScene(&scene);
  EXPECT_EQ(manager.Find(ACCESSORY_PLATE_BALLOON), nullptr);
  EXPECT_EQ(manager.Command(ACCESSORY_PLATE_BALLOON, 0, nullptr), 0);
}

namespace {

// The index of the first call from `from` on that starts with `prefix`;
// the size of the list when there is none.
size_t CallIndex(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].rfind(prefix, 0) == 0) return i;
  return calls.size();
}

}  // namespace

TEST_F(AccessoryTest, TheManagerDrawsABalloonInItsLightWithTheStatesPushedAndPopped) {
  world.Add(1, 0, 0);
  CAccessoryManager manager;
  manager.SetBalloonWorld(&world);
  manager.AttachScene(&scene, 1);
  // 'h' takes a cell of glyph page 0 and fills it up, so that 'i' goes to
  // page 1: the balloon draws the frame and both glyph layers.
  const DWORD h = cache->AcquireGlyph(u'h');
  ASSERT_EQ(h >> 16, 0u);
  std::vector<DWORD> filler;
  for (WCHAR c = 0x4E00; c < 0x4E00 + 2048; ++c) {
    const DWORD handle = cache->AcquireGlyph(c);
    ASSERT_NE(handle, 0xFFFFFFFFu);
    if (handle >> 16 != 0) {
      cache->ReleaseGlyph(static_cast<int>(handle >> 16), static_cast<int>(handle & 0xFFFF));
      break;
    }
    filler.push_back(handle);
  }
  const std::u16string text = u"hi";
  const CPlateBalloon::SShow show{1, &text};
  manager.Command(ACCESSORY_PLATE_BALLOON, 0, &show);
  manager.Update(0.1f);
  ASSERT_TRUE(manager.HasNameBalloon(1));
  CDX3DDevice* device = shared->device;
  manager.Prepare(device);

  // States the draw must change, set the other way first; light 3 on. The
  // shared device gets its own states back at the end.
  ASSERT_TRUE(device->PushStateBlock());
  device->SetCullMode(D3DCULL_CW);
  device->SetLighting(TRUE);
  device->SetFogEnable(TRUE);
  device->SetAlphaBlendEnable(FALSE);
  device->SetAlphaTestEnable(FALSE);
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetVertexBlend(1);
  CParallelLight sceneLight;
  sceneLight.SetDirection(D3DVECTOR{0, -1, 0});
  device->SetLight(3, &sceneLight);
  device->LightEnable(3, TRUE);
  const DWORD lights = device->GetLightEnableMask();
  const DWORD flags = device->GetFlags();
  device->SetWriteThrough(TRUE);
  shared->recorder->ClearCalls();
  manager.Render(device);
  device->SetWriteThrough(FALSE);
  const std::vector<std::string> calls = shared->recorder->Calls();

  // The accessory light, antialiasing off, the identity world, the push.
  const size_t light = CallIndex(calls, "LightEnable(0, 1)");
  const size_t antialiasOff = CallIndex(calls, "SetRenderState(161, 0)", light);
  const size_t world0 = CallIndex(calls, "SetTransform(256,", antialiasOff);
  const size_t push = CallIndex(calls, "CreateStateBlock(", world0);
  ASSERT_LT(push, calls.size());
  EXPECT_LT(CallIndex(calls, "SetLight(0,"), light);
  // The states, all before the first layer.
  const size_t firstDraw = CallIndex(calls, "DrawPrimitive(", push);
  ASSERT_LT(firstDraw, calls.size());
  for (const char* state :
       {"SetRenderState(22, 1)",         "SetRenderState(137, 0)",        "SetRenderState(28, 0)",
        "SetRenderState(27, 1)",         "SetRenderState(19, 5)",         "SetRenderState(20, 6)",
        "SetRenderState(15, 1)",         "SetRenderState(25, 7)",         "SetRenderState(24, 80)",
        "SetRenderState(7, 1)",          "SetRenderState(14, 1)",         "SetRenderState(151, 0)",
        "SetSamplerState(0, 1, 3)",      "SetSamplerState(0, 2, 3)",      "SetFVF(324)",
        "SetTextureStageState(0, 1, 4)", "SetTextureStageState(0, 2, 2)", "SetTextureStageState(0, 3, 0)",
        "SetTextureStageState(0, 4, 4)", "SetTextureStageState(0, 5, 2)", "SetTextureStageState(0, 6, 0)"}) {
    SCOPED_TRACE(state);
    EXPECT_LT(CallIndex(calls, state, push), firstDraw);
  }
  // Three layers: the frame (ten quads) with linear filtering, then one
  // glyph on each cache page with point filtering.
  std::vector<size_t> draws;
  for (size_t i = CallIndex(calls, "DrawPrimitive("); i < calls.size(); i = CallIndex(calls, "DrawPrimitive(", i + 1))
    draws.push_back(i);
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_NE(calls[draws[0]].find(", 20)"), std::string::npos) << calls[draws[0]];
  EXPECT_NE(calls[draws[1]].find(", 2)"), std::string::npos) << calls[draws[1]];
  EXPECT_NE(calls[draws[2]].find(", 2)"), std::string::npos) << calls[draws[2]];
  EXPECT_LT(CallIndex(calls, "SetSamplerState(0, 5, 2)", push), draws[0]);
  EXPECT_LT(CallIndex(calls, "SetSamplerState(0, 5, 1)", draws[0]), draws[1]);
  EXPECT_LT(CallIndex(calls, "SetTexture(0, ptr)", draws[1]), draws[2]);
  // Stream and texture cleared, antialiasing on again, the lights back.
  const size_t stream = CallIndex(calls, "SetStreamSource(0, null", draws[2]);
  const size_t texture = CallIndex(calls, "SetTexture(0, null)", stream);
  const size_t antialiasOn = CallIndex(calls, "SetRenderState(161, 1)", texture);
  ASSERT_LT(antialiasOn, calls.size());
  EXPECT_LT(CallIndex(calls, "LightEnable(3, 1)", antialiasOn), calls.size());
  // The pop gave back the states the scene had.
  EXPECT_EQ(device->GetFlags(), flags);
  EXPECT_EQ(device->GetLightEnableMask(), lights);
  device->PopStateBlock();
  for (DWORD handle : filler) cache->ReleaseGlyph(static_cast<int>(handle >> 16), static_cast<int>(handle & 0xFFFF));
  cache->ReleaseGlyph(0, static_cast<int>(h & 0xFFFF));
}

}  // namespace accessory_tests
