// Ground objects and their manager without a device: loading and the
// malformed-entry table, node matrices, the fade machine, detail hysteresis,
// depth, walls, texture animation, the tree walk against a flat scan, shadow
// receivers, and the ground queries over the field sections.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <vector>

#include "core/WinMemFile.h"
#include "land/GroundObjectManager.h"
#include "render/Camera.h"
#include "render/ViewFrustum.h"
#include "tools/datagen/GroundObjectWriter.h"
#include "tools/datagen/LandWriter.h"

namespace ground_object_tests {

namespace {

using datagen::Bytes;
using datagen::GroundObjectDesc;

// A point with w = 1, the form the positions, eyes and targets below take.
D3DXVECTOR4 P(float x, float y, float z) {
  return D3DXVECTOR4(x, y, z, 1.0f);
}

// One object whose local and world boxes both equal the given box, with the given class and
// controller kind bytes. It has one draw record of 4 vertices and 2 triangles, placed in range
// lists 0 and 6. The default kind 255 gives no controller, as the first test shows.
GroundObjectDesc Box(float x0, float y0, float z0, float x1, float y1, float z1, BYTE cls = 0, BYTE kind = 255) {
  GroundObjectDesc o;
  o.objectClass = cls;
  o.controllerKind = kind;
  const float mn[3] = {x0, y0, z0}, mx[3] = {x1, y1, z1};
  for (int i = 0; i < 3; ++i) {
    o.worldMin[i] = o.localMin[i] = mn[i];
    o.worldMax[i] = o.localMax[i] = mx[i];
  }
  SGroundDrawRecord r;
  r.vertexCount = 4;
  r.triangleCount = 2;
  o.ranges[0].push_back(r);
  o.ranges[6].push_back(r);
  return o;
}

struct Loaded {
  Bytes bytes;
  std::unique_ptr<CWinMemFile> file;
  SGroundObjectFileHeader header;
};

// Builds the file, optionally copies its bytes out for later patching, and loads from a memory
// file over the local copy. A header that fails to read returns FALSE without calling LoadObjects.
BOOL LoadInto(CGroundObjectManager& manager, const datagen::GroundObjectFileContent& content, Bytes* keep = nullptr) {
  const Bytes bytes = datagen::BuildGroundObjectFile(content);
  if (keep) *keep = bytes;
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SGroundObjectFileHeader header;
  if (!ReadGroundObjectFileHeader(file, header)) return FALSE;
  return manager.LoadObjects(file, header);
}

TEST(GroundObjectFile, ObjectsLoadWithTheirClassesControllersAndTree) {
  datagen::GroundObjectFileContent content;
  content.landNumber = 1;
  content.objects.push_back(Box(0, 0, 0, 100, 100, 100));
  GroundObjectDesc tree = Box(200, 0, 0, 300, 400, 100, 1, 0);
  // Node pairs are {parent, matrix number}: node 0 roots at itself with matrix 0, node 1 hangs
  // from node 0 with matrix 1, and node 2 hangs from node 1 with matrix 2. The malformed-entry
  // cases patch these same two bytes.
  tree.nodes = {{0, 0}, {0, 1}, {1, 2}};
  D3DXMATRIX m[3];
  D3DXMatrixTranslation(&m[0], 250, 0, 50);
  D3DXMatrixTranslation(&m[1], 0, 100, 0);
  D3DXMatrixTranslation(&m[2], 0, 200, 0);
  tree.matrices = {m[0], m[1], m[2]};
  // One triangle spanning the tree box's face at z = 0.
  datagen::CollisionData collision = datagen::MakeModelCollision({P(200, 0, 0), P(300, 0, 0), P(200, 400, 0)});
  tree.collision = collision;
  content.objects.push_back(tree);
  GroundObjectDesc wall = Box(0, 0, 500, 1000, 300, 510, 2);
  wall.plane = D3DXVECTOR4(0, 0, -1, 500);
  content.objects.push_back(wall);
  CGroundObjectManager manager;
  ASSERT_TRUE(LoadInto(manager, content));
  const auto& objects = manager.GetObjects();
  ASSERT_EQ(objects.size(), 3u);
  // IsTypeOf matches the exact class; IsKindOf also accepts a base class.
  EXPECT_TRUE(objects[0]->IsTypeOf(CQSGroundObject::ms_typeID));
  EXPECT_TRUE(objects[0]->IsKindOf(C3DObject::ms_typeID));
  EXPECT_EQ(objects[0]->GetController(), nullptr);
  // Class 1 makes an ignore object, its controller kind 0 gives a plant controller, and class 2
  // makes a wall.
  EXPECT_NE(dynamic_cast<CGroundIgnoreObject*>(objects[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<CQSGroundPlantModelController*>(objects[1]->GetController()), nullptr);
  ASSERT_NE(objects[1]->GetModelCollision(), nullptr);
  EXPECT_EQ(objects[1]->GetModelCollision()->GetVertices().size(), 3u);
  auto* w = dynamic_cast<CGroundWallObject*>(objects[2].get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->GetPlane().w, 500.0f);
  // World matrices: node 0 = local(0) x matrix 0; node i = local(i) x world(parent).
  D3DXMATRIX world;
  // Node 0 is matrix 0 times matrix 0 = (500, 0, 100). Node 1 adds matrix 1 to give (500, 100,
  // 100), and node 2 adds matrix 2 to give (500, 300, 100).
  objects[1]->GetNodeMatrix(&world, 2);
  EXPECT_FLOAT_EQ(world.m[3][0], 500.0f);  // 250 twice: node 0 applies matrix 0 twice
  EXPECT_FLOAT_EQ(world.m[3][1], 300.0f);
  EXPECT_FALSE(manager.GetTree().empty());
}

// Little-endian writes and reads at a given byte offset, used to patch built files in place.
void Put16(Bytes& b, std::size_t at, WORD v) {
  b[at] = BYTE(v);
  b[at + 1] = BYTE(v >> 8);
}
void Put32(Bytes& b, std::size_t at, DWORD v) {
  for (int i = 0; i < 4; ++i) b[at + i] = BYTE(v >> (8 * i));
}
DWORD Get32(const Bytes& b, std::size_t at) {
  return DWORD(b[at]) | DWORD(b[at + 1]) << 8 | DWORD(b[at + 2]) << 16 | DWORD(b[at + 3]) << 24;
}

// The header is thirteen little-endian words in a fixed order: each lands in
// its own member, and a file too short for all of them is refused without
// touching the caller's header.
// A town's files are numbered by the land number of its map record: a
// number at the top of int names a file past it (the number goes round)
// instead of overflowing.
TEST(GroundObjectFile, TheTownsFilesAreNumberedByTheLandNumber) {
  // Worked from the cases, the field file number is 65536 + n and the object file number 131072 +
  // n, in 32-bit int. 0x7FFFFFFF + 65536 goes round to -2147418113, and -1 gives 65535.
  const struct {
    int n;
    const char* field;
    const char* objects;
  } cases[] = {
      {1, "065537", "131073"},
      {0x7FFFFFFF, "-2147418113", "-2147352577"},
      {-1, "065535", "131071"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_NE(GetLandFieldFilePath(c.n).find(c.field), std::string::npos) << GetLandFieldFilePath(c.n);
    EXPECT_NE(GetGroundObjectFilePath(c.n).find(c.objects), std::string::npos) << GetGroundObjectFilePath(c.n);
  }
}

TEST(GroundObjectFile, HeaderWordsLandInTheirMembersInFileOrder) {
  Bytes bytes(kGroundObjectFileHeaderSize + 8, 0);
  // Each word gets 0x01020300 + its index, so a member that reads the wrong word shows a different
  // value.
  for (DWORD i = 0; i < kGroundObjectFileHeaderSize / 4; ++i) Put32(bytes, 4 * i, 0x01020300u + i);
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SGroundObjectFileHeader h;
  ASSERT_TRUE(ReadGroundObjectFileHeader(file, h));
  const DWORD got[] = {h.reserved0,       h.version,           h.fieldNumber,       h.objectTableOffset,
                       h.objectCount,     h.treeOffset,        h.treeNodeCount,     h.packOffset,
                       h.packLength,      h.vertexTableOffset, h.vertexBufferCount, h.indexTableOffset,
                       h.indexBufferCount};
  static_assert(std::size(got) == kGroundObjectFileHeaderSize / 4);
  for (DWORD i = 0; i < std::size(got); ++i) EXPECT_EQ(got[i], 0x01020300u + i) << "word " << i;

  // One byte short of the header.
  const Bytes shortFile(bytes.begin(), bytes.begin() + kGroundObjectFileHeaderSize - 1);
  CWinMemFile truncated(shortFile.data(), DWORD(shortFile.size()));
  SGroundObjectFileHeader untouched;
  untouched.version = 77;
  EXPECT_FALSE(ReadGroundObjectFileHeader(truncated, untouched));
  // A failed read leaves the header as it was: the version set above and the default reserved0 of
  // 0.
  EXPECT_EQ(untouched.version, 77u);
  EXPECT_EQ(untouched.reserved0, 0u);
}

TEST(GroundObjectFile, MalformedEntriesFailTheirLoad) {
  datagen::GroundObjectFileContent content;
  GroundObjectDesc o = Box(0, 0, 0, 100, 100, 100);
  o.nodes = {{0, 0}, {0, 0}};
  o.texAnims = {{4, 2, 8.0f}};
  o.ranges[0][0].texAnim = 0;
  o.collision = datagen::MakeModelCollision({P(0, 0, 0), P(1, 0, 0), P(0, 1, 0)});
  content.objects.push_back(o);
  Bytes good;
  {
    CGroundObjectManager manager;
    ASSERT_TRUE(LoadInto(manager, content, &good));
  }
  // Header word 3, at byte 12, is the object table offset, and the table's first word is the first
  // entry's offset. The entry's words at 72, 80 and 84 are the offsets of its node table, texture
  // animations and draw records, counted from the entry.
  const std::size_t entry = Get32(good, Get32(good, 12));
  const std::size_t nodeTable = entry + Get32(good, entry + 72);
  const std::size_t records = entry + Get32(good, entry + 84);
  const std::size_t anims = entry + Get32(good, entry + 80);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> mutate;
  };
  // The byte offsets in these cases follow the header order above: 16 is the object count, 20 the
  // tree offset and 24 the tree node count. A table slot's second word, at +4, is the entry's
  // length.
  const Case cases[] = {
      {"class byte 3", [&](Bytes& b) { b[entry + 2] = 3; }},
      {"no nodes", [&](Bytes& b) { b[entry + 5] = 0; }},
      {"parent after its child", [&](Bytes& b) { b[nodeTable + 2] = 1; }},
      {"matrix number past the block", [&](Bytes& b) { b[nodeTable + 1] = 200; }},
      {"ranges out of order", [&](Bytes& b) { Put16(b, entry + 10, 2); }},
      {"records past the block", [&](Bytes& b) { Put16(b, entry + 8, 500); }},
      {"record node missing", [&](Bytes& b) { b[records + 8] = 5; }},
      {"texture animation missing", [&](Bytes& b) { b[records + 5] = 7; }},
      {"zero columns", [&](Bytes& b) { Put16(b, anims, 0); }},
      {"node table past the block", [&](Bytes& b) { Put32(b, entry + 72, 0xFFFFFFF0u); }},
      {"data size beyond the entry", [&](Bytes& b) { Put32(b, entry + 88, 0x7FFFFFFF); }},
      {"collision counts beyond the entry", [&](Bytes& b) { Put32(b, entry + Get32(b, entry + 88), 1000000); }},
      {"entry past the file", [&](Bytes& b) { Put32(b, Get32(b, 12) + 4, 0x10000000); }},
      {"object table past the file", [&](Bytes& b) { Put32(b, 16, 0x01000000); }},
      {"tree leaf naming a missing object", [&](Bytes& b) { Put16(b, Get32(b, 20) + 24, 9); }},
      {"no tree", [&](Bytes& b) { Put32(b, 24, 0); }},
      {"tree past the file", [&](Bytes& b) { Put32(b, 24, 0x00FFFFFF); }},
  };
  // Each case patches a fresh copy of the good bytes, so exactly one thing is wrong; the header
  // still reads, and LoadObjects must fail.
  for (const Case& c : cases) {
    Bytes bytes = good;
    c.mutate(bytes);
    CWinMemFile file(bytes.data(), DWORD(bytes.size()));
    SGroundObjectFileHeader header;
    ASSERT_TRUE(ReadGroundObjectFileHeader(file, header));
    CGroundObjectManager manager;
    EXPECT_FALSE(manager.LoadObjects(file, header)) << c.what;
  }
}

// A hand-made table that names one entry 4,096 times would load those bytes
// as 4,096 objects (a 1 MB collision entry so asks for gigabytes): the
// entries together must fit the file, and the load stops before any of them.
TEST(GroundObjectFile, ATableNamingOneEntryManyTimesIsRefusedBeforeLoading) {
  datagen::GroundObjectFileContent content;
  GroundObjectDesc o = Box(0, 0, 0, 100, 100, 100);
  std::vector<D3DXVECTOR4> points;
  // A hundred triangles make the collision, and so the entry, large.
  for (int i = 0; i < 100; ++i) {
    points.push_back(P(float(i), 0, 0));
    points.push_back(P(float(i + 1), 0, 0));
    points.push_back(P(float(i), 1, 0));
  }
  o.collision = datagen::MakeModelCollision(points);
  content.objects.push_back(o);
  Bytes bytes;
  {
    CGroundObjectManager manager;
    ASSERT_TRUE(LoadInto(manager, content, &bytes));
    // The unpatched file parses its one entry.
    EXPECT_EQ(manager.EntriesParsed(), 1u);
  }
  const DWORD table = Get32(bytes, 12);
  // The first table slot holds the entry's offset and length.
  const DWORD entry = Get32(bytes, table), entryLength = Get32(bytes, table + 4);
  constexpr DWORD kNames = 4096;
  const DWORD aliases = DWORD(bytes.size());
  // Appends 4,096 slots that each name that same entry, then points the header's table offset
  // (byte 12) and count (byte 16) at them. Their lengths add up to 4,096 times the entry, far more
  // than the file, which grew by only 32 KB.
  bytes.resize(bytes.size() + 8 * kNames);
  for (DWORD i = 0; i < kNames; ++i) {
    Put32(bytes, aliases + 8 * i, entry);
    Put32(bytes, aliases + 8 * i + 4, entryLength);
  }
  Put32(bytes, 12, aliases);
  Put32(bytes, 16, kNames);
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SGroundObjectFileHeader header;
  ASSERT_TRUE(ReadGroundObjectFileHeader(file, header));
  CGroundObjectManager manager;
  EXPECT_FALSE(manager.LoadObjects(file, header));
  // Refused before any entry is parsed and with no objects created.
  EXPECT_EQ(manager.EntriesParsed(), 0u);
  EXPECT_TRUE(manager.GetObjects().empty());
}

// A loaded single object to poke at.
struct OneObject {
  CGroundObjectManager manager;
  // Points into the manager's list and stays null when nothing loaded; the tests assert against
  // that before using it.
  CQSGroundObject* object = nullptr;
  explicit OneObject(const GroundObjectDesc& desc) {
    datagen::GroundObjectFileContent content;
    content.objects.push_back(desc);
    EXPECT_TRUE(LoadInto(manager, content));
    if (!manager.GetObjects().empty()) object = manager.GetObjects()[0].get();
  }
};

// From the cases: 0 goes to 1 when blocked, and 1 goes to 2 after 500 ms blocked. In 2, alpha
// fades from 1 down to 0.3 over 500 ms, and a block still present at 800 ms holds it in 3.
// Unblocked, 3 goes to 4 and 4 goes to 5 after 500 ms, and 5 fades back up. A block in 4 returns
// it to 3. Unblocked past 800 ms (at 800 in state 5), states 2 to 5 drop back to 0 with alpha 1.
TEST(GroundIgnoreObject, FadeMachine) {
  struct Case {
    DWORD state;
    bool blocked;
    DWORD elapsed;
    DWORD newState;
    float alpha;     // expected alpha (start alpha 0.3 in states 3..5, else 1)
    bool timeReset;  // fade time set to now
  };
  const Case cases[] = {
      {0, true, 300, 1, 1.0f, true},
      {0, false, 300, 0, 1.0f, false},
      {1, true, 300, 1, 1.0f, false},
      {1, true, 500, 2, 1.0f, true},
      {1, false, 500, 0, 1.0f, false},
      {2, true, 300, 2, 1.0f - 300 * 0.7f / 500, false},
      {2, true, 500, 2, 0.3f, false},
      {2, true, 800, 3, 0.3f, true},
      {2, false, 300, 2, 1.0f - 300 * 0.7f / 500, false},
      {2, false, 800, 2, 1.0f, false},
      {2, false, 801, 0, 1.0f, false},
      {3, true, 300, 3, 0.3f, true},
      {3, false, 500, 4, 0.3f, true},
      {3, false, 800, 4, 0.3f, true},
      {3, false, 801, 0, 1.0f, true},
      {4, true, 300, 3, 0.3f, true},
      {4, false, 300, 4, 0.3f, false},
      {4, false, 500, 5, 0.3f, true},
      {4, false, 801, 0, 1.0f, false},
      {5, true, 300, 5, 0.3f + 300 * 0.7f / 500, false},
      {5, false, 500, 5, 1.0f, false},
      {5, false, 800, 0, 1.0f, false},
  };
  for (const Case& c : cases) {
    CGroundIgnoreObject o;
    // Start alpha is 0.3 once the fade has reached 3. For example, state 2 at 300 ms expects 1 -
    // 300 x 0.7 / 500 = 0.58.
    const float start = c.state >= 3 ? 0.3f : 1.0f;
    // 0xFFFFFF00 + 300 wraps to 0x2C, so the cases pass only if the elapsed time survives the
    // wrap.
    const DWORD fadeTime = 0xFFFFFF00u;  // the tick count wraps in between
    o.SetFadeState(c.state, fadeTime, start);
    const DWORD now = fadeTime + c.elapsed;
    o.AdvanceFade(c.blocked, now);
    SCOPED_TRACE(testing::Message() << "state " << c.state << " blocked " << c.blocked << " elapsed " << c.elapsed);
    EXPECT_EQ(o.GetFadeState(), c.newState);
    EXPECT_NEAR(o.GetAlpha(), c.alpha, 1e-5f);
    EXPECT_EQ(o.IsFading() != 0, o.GetAlpha() < 1.0f);
    // timeReset marks the transitions that restart the clock at now.
    EXPECT_EQ(o.GetFadeTime(), c.timeReset ? now : fadeTime);
  }
  // 3 -> 4 sets the fade time, so the 800 ms limit runs from there.
  CGroundIgnoreObject o;
  // From 3 at time 0, unblocked at 700 goes to 4 and restarts the clock. 400 ms later it is under
  // the 800 ms limit, so it reaches 5; counted from 0, the 1100 ms would have sent it to 0
  // instead.
  o.SetFadeState(3, 0, 0.3f);
  o.AdvanceFade(false, 700);
  ASSERT_EQ(o.GetFadeState(), 4u);
  o.AdvanceFade(false, 700 + 400);
  EXPECT_EQ(o.GetFadeState(), 5u);
}

TEST(GroundIgnoreObject, BlockedOnlyWhenBetweenEyeAndTarget) {
  OneObject one(Box(-100, 0, -100, 100, 300, 100, 1));
  // Class 1 makes an ignore object, so the cast holds once the load has succeeded.
  auto* o = static_cast<CGroundIgnoreObject*>(one.object);
  ASSERT_NE(o, nullptr);
  // The eye-to-target segment crosses the box, so it is blocked. A segment that ends before z =
  // -100, or that passes at x = 500, misses the box.
  EXPECT_TRUE(o->IsBlocking(P(0, 100, -1000), P(0, 100, 1000)));
  EXPECT_FALSE(o->IsBlocking(P(0, 100, -1000), P(0, 100, -500)));  // target before it
  EXPECT_FALSE(o->IsBlocking(P(500, 100, -1000), P(500, 100, 1000)));
  // With model collision the triangles decide, not the box.
  GroundObjectDesc shaped = Box(-100, 0, -100, 100, 300, 100, 1);
  shaped.collision = datagen::MakeModelCollision({P(-100, 0, 0), P(100, 0, 0), P(-100, 300, 0)});
  OneObject two(shaped);
  auto* s = static_cast<CGroundIgnoreObject*>(two.object);
  ASSERT_NE(s, nullptr);
  // The triangle's slanted edge from (100, 0) to (-100, 300) lies at y = 225 for x = -50, so y =
  // 50 is inside it. At x = 90 the edge lies at y = 15, so y = 250 is outside the triangle though
  // still in the box.
  EXPECT_TRUE(s->IsBlocking(P(-50, 50, -1000), P(-50, 50, 1000)));
  EXPECT_FALSE(s->IsBlocking(P(90, 250, -1000), P(90, 250, 1000)));  // inside the box, past the triangle
}

TEST(GroundObject, DetailHysteresisAndDepth) {
  OneObject one(Box(-100, 0, -100, 100, 100, 100));
  CQSGroundObject* o = one.object;
  ASSERT_NE(o, nullptr);
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  struct Step {
    float dist;
    bool detail;
  };
  // Detail comes on below about 9000 and goes off only beyond 10000; at 9500 it keeps whatever it
  // had, on after 8999 and off after 10001.
  const Step steps[] = {{9500, false}, {8999, true}, {9500, true}, {10000, true}, {10001, false}, {9500, false}};
  for (const Step& s : steps) {
    float depth = 0;
    EXPECT_TRUE(o->CheckVisibleFrom(P(0, 50, s.dist), P(0, 50, 0), view, 8, &depth));
    EXPECT_EQ((o->GetFlags() & kGroundDetail) != 0, s.detail) << s.dist;
  }
  // Fewer than two stages or the low texture size: no detail stage.
  float depth = 0;
  o->CheckVisibleFrom(P(0, 50, 100), P(0, 50, 0), view, 1, &depth);
  EXPECT_EQ(o->GetFlags() & kGroundDetail, 0u);
  one.manager.GetDeviceResources().SetTextureSize(2);
  o->CheckVisibleFrom(P(0, 50, 100), P(0, 50, 0), view, 8, &depth);
  EXPECT_EQ(o->GetFlags() & kGroundDetail, 0u);
  // Depth: the nearest point of the horizontal circle, view z.
  o->CheckVisibleFrom(P(0, 50, 1000), P(0, 50, 0), view, 8, &depth);
  // With the identity view, view z is world z. The footprint's circle of radius sqrt(2) x 100
  // about (0, 0) is nearest the eye at z = +141.4.
  EXPECT_NEAR(depth, std::sqrt(2.0f) * 100.0f, 1e-2f);
  // The eye at the box centre gives the centre's depth, not a NaN.
  o->CheckVisibleFrom(P(0, 50, 0), P(0, 50, 1), view, 8, &depth);
  EXPECT_FLOAT_EQ(depth, 0.0f);
  // Drawn ahead: sorted 10000 farther.
  GroundObjectDesc ahead = Box(-100, 0, -100, 100, 100, 100);
  ahead.flags = kGroundDrawnAhead;
  OneObject two(ahead);
  two.object->CheckVisibleFrom(P(0, 50, 1000), P(0, 50, 0), view, 8, &depth);
  // The same depth minus 10000.
  EXPECT_NEAR(depth, std::sqrt(2.0f) * 100.0f - 10000.0f, 1e-2f);
}

TEST(GroundObject, KindNoControllerDrawsWithTheIdentity) {
  GroundObjectDesc desc = Box(0, 0, 0, 10, 10, 10);
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, 100, 0, 0);
  desc.matrices = {m};
  OneObject plain(desc);
  // Kind 255 ignores the matrix and gives an identity world.
  const D3DXMATRIX w = plain.object->RecordWorldMatrix(plain.object->GetRecords()[0]);
  EXPECT_EQ(w.m[3][0], 0.0f);
  desc.controllerKind = 1;  // a ship: node matrices are used
  OneObject ship(desc);
  // 200 is the 100 translation applied twice, like node 0's matrix times matrix 0 in the first
  // test.
  EXPECT_EQ(ship.object->RecordWorldMatrix(ship.object->GetRecords()[0]).m[3][0], 200.0f);
}

TEST(GroundWallObject, HiddenFromBehindAndWhenItStandsBeforeTheTarget) {
  GroundObjectDesc desc = Box(-500, 0, 0, 500, 300, 0, 2);
  desc.plane = D3DXVECTOR4(0, 0, -1, 0);  // front faces -z
  OneObject one(desc);
  CQSGroundObject* w = one.object;
  D3DXMATRIX view;
  D3DXMatrixIdentity(&view);
  float depth;
  struct Case {
    const char* what;
    D3DXVECTOR4 eye, target;
    bool visible;
  };
  // The wall is visible only from its front side, and only when the target is not straight behind
  // it. A target behind the wall is seen only when the eye-to-target line passes beyond the wall's
  // 1000 x 300 extent.
  const Case cases[] = {
      {"in front, target in front", P(0, 100, -1000), P(0, 100, -10), true},
      {"behind", P(0, 100, 1000), P(0, 100, 0), false},
      {"edge-on", P(0, 100, 0), P(0, 100, -1000), false},
      {"target behind it through the wall", P(0, 100, -1000), P(0, 100, 1000), false},
      {"target behind it past its end", P(2000, 100, -1000), P(2000, 100, 1000), true},
      {"target behind it over its top", P(0, 900, -1000), P(0, 900, 1000), true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(w->CheckVisibleFrom(c.eye, c.target, view, 8, &depth) != 0, c.visible) << c.what;
}

TEST(GroundObject, TextureAnimationMovesOneCellPerFrame) {
  GroundObjectDesc desc = Box(0, 0, 0, 10, 10, 10);
  // With the third value 8, the cases fit frame = trunc(t x 8) mod 8, u = (frame mod 4) / 4 and v
  // = -(frame / 4) / 2. For example, t = 0.875 is frame 7, giving u 0.75 and v -0.5, and t = 1.2
  // is frame 9 mod 8 = 1.
  desc.texAnims = {{4, 2, 8.0f}};
  desc.ranges[0][0].texAnim = 0;
  OneObject one(desc);
  SSwayClock& clock = one.manager.GetSwayClock();
  struct Case {
    float t;
    float u, v;
  };
  const Case cases[] = {{0.0f, 0, 0},           {0.125f, 0.25f, 0}, {0.375f, 0.75f, 0},  {0.5f, 0.0f, -0.5f},
                        {0.875f, 0.75f, -0.5f}, {1.0f, 0, 0},       {1.2f, 0.25f, -0.0f}};
  for (const Case& c : cases) {
    // Nudged past each frame boundary so that float error cannot land on the previous frame.
    clock.totalTime = c.t + 1e-4f;
    const D3DXMATRIX m = one.object->TextureAnimationMatrix(0);
    EXPECT_FLOAT_EQ(m.m[2][0], c.u) << c.t;
    EXPECT_FLOAT_EQ(m.m[2][1], c.v) << c.t;
    // Only the translation row moves; the scale stays 1.
    EXPECT_EQ(m.m[0][0], 1.0f);
  }
}

TEST(GroundObjectManager, TreeWalkMatchesTestingEveryObject) {
  datagen::GroundObjectFileContent content;
  // A fixed seed, so the 300 boxes are the same on every run.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> pos(-20000.0f, 20000.0f), size(50.0f, 1500.0f);
  for (int i = 0; i < 300; ++i) {
    const float x = pos(random), z = pos(random), s = size(random);
    content.objects.push_back(Box(x, 0, z, x + s, s, z + s));
  }
  CGroundObjectManager manager;
  ASSERT_TRUE(LoadInto(manager, content));
  for (int view = 0; view < 6; ++view) {
    CCamera camera;
    camera.SetPerspective(0.8f, 1.0f, 10.0f, 15000.0f);
    const float a = float(view);
    // Six eyes on a circle of radius 5000 around the origin, each looking at it.
    camera.SetEyeTarget(P(std::cos(a) * 5000, 300, std::sin(a) * 5000), P(0, 0, 0));
    CViewFrustum frustum;
    frustum.Update(camera, 1.0f);
    std::set<const CQSGroundObject*> walked;
    manager.WalkTree(frustum, {}, false, [&](CQSGroundObject* o) { walked.insert(o); });
    std::set<const CQSGroundObject*> flat;
    for (const auto& o : manager.GetObjects()) {
      D3DXVECTOR4 mn, mx;
      o->GetWorldBox(&mn, &mx);
      BOOL crossing;
      if (frustum.ClassifyBox(mn, mx, &crossing)) flat.insert(o.get());
    }
    // The tree walk must give exactly the objects that a per-box frustum test accepts.
    EXPECT_EQ(walked, flat) << view;
    EXPECT_FALSE(flat.empty());
  }
  // Shadow receivers: the objects whose boxes meet centre +- 500.
  std::vector<CQSGroundObject*> receivers;
  const D3DXVECTOR4 centre = P(0, 0, 0);
  // The expected receivers are the boxes meeting the cube centre +- 500 on every axis, counted by
  // a flat scan.
  manager.CollectShadowReceivers(centre, receivers);
  std::size_t expected = 0;
  for (const auto& o : manager.GetObjects()) {
    D3DXVECTOR4 mn, mx;
    o->GetWorldBox(&mn, &mx);
    if (mx.x >= -500 && mn.x <= 500 && mx.y >= -500 && mn.y <= 500 && mx.z >= -500 && mn.z <= 500) ++expected;
  }
  EXPECT_EQ(receivers.size(), expected);
}

TEST(GroundObjectManager, OccludersCullTheWalk) {
  datagen::GroundObjectFileContent content;
  content.objects.push_back(Box(-50, 0, 950, 50, 100, 1050));  // behind the wall
  content.objects.push_back(Box(-50, 0, -50, 50, 100, 50));    // in front of it
  content.objects.push_back(Box(-50, 0, 950, 50, 900, 1050));  // tower over it
  CGroundObjectManager manager;
  ASSERT_TRUE(LoadInto(manager, content));
  CCamera camera;
  camera.SetPerspective(1.0f, 1.0f, 10.0f, 50000.0f);
  camera.SetEyeTarget(P(0, 100, -1000), P(0, 100, 0));
  CViewFrustum frustum;
  frustum.Update(camera, 1.0f);
  COcclusion wall;
  // A 1000 x 400 occluder in the plane z = 500, between the eye at z = -1000 and the first object.
  wall.SetPoints(P(-500, 400, 500), P(-500, 0, 500), P(500, 400, 500));
  ASSERT_TRUE(wall.BuildPlanes(camera.GetEye(), D3DXVECTOR4(0, 0, 1, 0)));
  std::vector<const CQSGroundObject*> walked;
  manager.WalkTree(frustum, {&wall}, false, [&](CQSGroundObject* o) { walked.push_back(o); });
  std::set<const CQSGroundObject*> got(walked.begin(), walked.end());
  // The first object is hidden behind the wall. The one in front, and the 900-high tower rising
  // past the wall's top at 400, are still walked.
  EXPECT_EQ(got.count(manager.GetObjects()[0].get()), 0u);
  EXPECT_EQ(got.count(manager.GetObjects()[1].get()), 1u);
  EXPECT_EQ(got.count(manager.GetObjects()[2].get()), 1u);
}

// A field: flat grid at 10, a roof at 500 over x, z in [0, 400], a wall
// across x = 2000, guide areas, wind and sway.
datagen::LandFieldContent Field() {
  // 10 x 10 cells of 400 make a 4000 x 4000 field, so 11 x 11 = 121 heights and 100 flags.
  datagen::LandFieldContent content;
  datagen::GroundGridData g;
  g.columns = g.rows = 10;
  g.cellSizeX = g.cellSizeZ = 400.0f;
  g.heights.assign(121, 10.0f);
  g.cellFlags.assign(100, 0);
  content.grid = g;
  // Two triangles at height 500 covering [0, 400] in x and z.
  content.floor = datagen::MakeFloor(
      {P(0, 500, 0), P(0, 500, 400), P(400, 500, 0), P(400, 500, 0), P(0, 500, 400), P(400, 500, 400)},
      {SFloorTriangleInfo{}, SFloorTriangleInfo{}});
  // One triangle in the plane x = 2000.
  content.walls = datagen::MakeWalls({P(2000, 0, 0), P(2000, 0, 4000), P(2000, 1000, 0)});
  SGuideArea seat;
  seat.type = 0;
  // The query below finds this area at x = 3079.9 but not at 3080, a's x being 3000.
  seat.a = P(3000, 10, 3000);
  seat.b = P(0, 0, 0);
  content.guideAreas = {seat};
  content.swayAmount = 30.0f;
  content.windZ = 0.6f;
  content.windX = 0.8f;
  return content;
}

TEST(GroundObjectManager, FieldSectionsAndGroundQueries) {
  const Bytes bytes = datagen::BuildLandFieldFile(Field());
  CWinMemFile file(bytes.data(), DWORD(bytes.size()));
  SLandFieldHeader header;
  ASSERT_TRUE(ReadLandFieldHeader(file, header));
  CGroundObjectManager manager;
  // Reads sway, wind, floor, walls and guide areas from the field's sections.
  ASSERT_TRUE(manager.LoadFieldSections(header, file));
  EXPECT_FLOAT_EQ(manager.GetSwayClock().swayAmount, 30.0f);
  EXPECT_FLOAT_EQ(manager.GetSwayClock().wind.windZ, 0.6f);
  EXPECT_FLOAT_EQ(manager.GetSwayClock().wind.windX, 0.8f);
  // Under the roof the roof's height, elsewhere the ground.
  EXPECT_FLOAT_EQ(manager.GetHeight(200, 100), 500.0f);
  EXPECT_FLOAT_EQ(manager.GetHeight(1000, 1000), 10.0f);
  SGroundInfo info;
  manager.GetGroundInfo(200, 100, info);
  EXPECT_FLOAT_EQ(info.height, 500.0f);
  // Unlike the land ground info in the ground flag test, the manager writes the queried x and z
  // into info.
  EXPECT_EQ(info.x, 200.0f);
  EXPECT_EQ(info.z, 100.0f);
  SGuideArea area;
  EXPECT_TRUE(manager.FindArea(3079.9f, 3000, area));
  EXPECT_FALSE(manager.FindArea(3080, 3000, area));
  // A level ray through the wall: mode 1 ignores walls, 2 hits, 3 drops a
  // wall hit (kind not 0).
  const D3DXVECTOR4 ray[2] = {P(1000, 100, 1000), P(3000, 100, 1000)};
  SGroundHit hit;
  EXPECT_FALSE(manager.RayTest(ray, 1, hit));
  hit = SGroundHit{};
  EXPECT_TRUE(manager.RayTest(ray, 2, hit));
  // The hit lies on the wall's plane, x = 2000.
  EXPECT_NEAR(hit.point.x, 2000.0f, 1e-2f);
  hit = SGroundHit{};
  EXPECT_FALSE(manager.RayTest(ray, 3, hit));
  // A ray down onto the ground counts in every mode.
  const D3DXVECTOR4 down[2] = {P(1000, 100, 1000), P(1000, -100, 1000)};
  for (int mode = 1; mode <= 3; ++mode) {
    hit = SGroundHit{};
    EXPECT_TRUE(manager.RayTest(down, mode, hit)) << mode;
  }
  // Sway: the clock advances and the wind updates.
  manager.Update(0.25f);
  EXPECT_FLOAT_EQ(manager.GetSwayClock().totalTime, 0.25f);
  EXPECT_FLOAT_EQ(manager.GetSwayClock().frameTime, 0.25f);

  // A malformed section fails the whole call.
  SLandFieldHeader bad = header;
  // A count of 1000000 guide areas alone spoils an otherwise good header.
  bad.guideAreaCount = 1000000;
  CGroundObjectManager other;
  EXPECT_FALSE(other.LoadFieldSections(bad, file));
}

}  // namespace

}  // namespace ground_object_tests
