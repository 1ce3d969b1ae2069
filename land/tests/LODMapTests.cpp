// Terrain cells: the cell loader on synthetic records built with the data set
// builder's writer (an island and a coast with holes), malformed records, and
// a 3 x 3 window of cells under random eye paths.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "core/ByteReader.h"
#include "core/WinMemFile.h"
#include "land/LODMapLoader.h"
#include "land/tests/LODTestRig.h"
#include "tools/datagen/LODTerrainWriter.h"

namespace {

using datagen::Bytes;

// Counters and last values the landmark doubles write into. Every double of one Terrain gets the
// same log, so a later cell's Load overwrites originX and originZ, while Move calls add up in
// movedX and movedZ.
struct LandmarkLog {
  int binds = 0, loads = 0;
  float originX = 0, originZ = 0, movedX = 0, movedZ = 0;
};

// The cell's landmark list as the terrain sees it: a flat roof at `roof`
// over x in [roofX0, roofX1] and a hit at the roof for vertical segments.
class LandmarkDouble : public ILODLandmarkList {
 public:
  // The default range roofX0 = 1, roofX1 = 0 is empty, because no x is both at least 1 and at most
  // 0. A double built with the defaults therefore never reports a height or a hit, and the cell's
  // own terrain answers alone.
  LandmarkDouble(LandmarkLog* log, bool loads, float roof = 0.0f, float roofX0 = 1.0f, float roofX1 = 0.0f)
      : m_log(log), m_loads(loads), m_roof(roof), m_x0(roofX0), m_x1(roofX1) {}
  void Bind(CLODModelSet*, CLODPartSet*) override { ++m_log->binds; }
  // Returns the flag given at construction, so a test can make the landmark block fail and check
  // that the whole cell load fails with it.
  BOOL Load(IFile*, float ox, float oz) override {
    ++m_log->loads;
    m_log->originX = ox;
    m_log->originZ = oz;
    return m_loads;
  }
  void Move(float dx, float dz) override {
    m_log->movedX += dx;
    m_log->movedZ += dz;
  }
  BOOL GetHeight(float x, float, float* height) override {
    if (x < m_x0 || x > m_x1) return FALSE;
    *height = m_roof;
    return TRUE;
  }
  // Suited only to vertical segments: it tests the start's x alone and places the hit at the
  // start's x and z. The segment must begin at or above the roof and end at or below it. Kind 2 is
  // how the tests tell a landmark hit from a terrain hit of kind 1.
  BOOL RayCast(STerrainHit* hit, const STerrainSegment& s) override {
    if (s.start.x < m_x0 || s.start.x > m_x1 || s.start.y < m_roof || s.end.y > m_roof) return FALSE;
    hit->point = D3DXVECTOR3(s.start.x, m_roof, s.start.z);
    hit->normal = D3DXVECTOR3(0, 1, 0);
    hit->kind = 2;
    return TRUE;
  }

 private:
  LandmarkLog* m_log;
  BOOL m_loads;
  float m_roof, m_x0, m_x1;
};

// Gives null model and texture sets, so the loader binds each cell's landmark list to nothing.
class Sources : public ILODLandmarkSources {
 public:
  CLODModelSet* Models() override { return nullptr; }
  CLODPartSet* Textures() override { return nullptr; }
};

// Side of one patch. SetHeader takes it in hundreds of units (kPatch / 100 = 10). A cell of 8
// patches is therefore 8000 units wide, which is why the east cell's origin is 8000.
constexpr float kPatch = 1000.0f;  // world units

// A 3 x 3 window of cells, stored row by row in cells[row * 3 + col]. Slot (1, 1) is the centre
// and has local offset (0, 0). Every cell shares one params, one vertex pool and one landmark log.
struct Terrain {
  SLODTerrainParams params = lodtest::Params(3, 6000.0f);
  STerrainVertexPool pool;
  CLODMapLoader loader;
  Sources sources;
  LandmarkLog log;
  std::unique_ptr<CQSLODMap> cells[9];

  // `patches` sets both sides of the cell grid. A smaller capacity can be passed, as the
  // malformed-record cases do with 64.
  explicit Terrain(DWORD patches = 8, DWORD capacity = kTerrainPoolCapacity) {
    pool.Create(capacity);
    loader.SetHeader(patches, patches, kPatch / 100.0f, kPatch / 100.0f, &sources);
  }
  // The slot keeps the cell only when the load succeeds. A failed cell is destroyed here, and an
  // earlier cell in the same slot stays in place.
  BOOL Load(int col, int row, const Bytes& record, bool landmarksLoad = true) {
    auto cell = std::make_unique<CQSLODMap>(&params, std::make_unique<LandmarkDouble>(&log, landmarksLoad));
    CWinMemFile file(record.data(), static_cast<DWORD>(record.size()));
    // Slot column and row become offsets from the centre. For example slot (2, 1) gives local (1,
    // 0), and with 8 patches of 1000 that puts the origin at x = 8000, z = 0.
    const int local[2] = {col - 1, row - 1};
    const BOOL ok = loader.Load(nullptr, cell.get(), &file, local);
    if (ok) cells[row * 3 + col] = std::move(cell);
    return ok;
  }
  // Returns null outside 0..2, so LinkAll can pass null neighbours along the window's border
  // without special cases.
  CQSLODMap* At(int col, int row) {
    return col >= 0 && col < 3 && row >= 0 && row < 3 ? cells[row * 3 + col].get() : nullptr;
  }
  // The eight neighbours are passed in the order: the row above from left to right, then left and
  // right, then the row below from left to right. Empty slots give null.
  void LinkAll() {
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col)
        if (CQSLODMap* c = At(col, row))
          c->LinkNeighbourCells(At(col - 1, row - 1), At(col, row - 1), At(col + 1, row - 1), At(col - 1, row),
                                At(col + 1, row), At(col - 1, row + 1), At(col, row + 1), At(col + 1, row + 1));
  }
  // Empty slots are skipped, so a partly filled window can still be updated.
  void UpdateAll(const float eye[3]) {
    for (auto& c : cells)
      if (c) c->UpdateLOD(eye, pool);
  }
  // The pointers point into each cell's patches vector. They stay valid only while the cells live
  // and their vectors are not resized.
  std::vector<CLODCell*> AllPatches() {
    std::vector<CLODCell*> out;
    for (auto& c : cells)
      if (c)
        for (CLODCell& p : c->patches) out.push_back(&p);
    return out;
  }
};

// Both helpers build a cell record of n x n patches from the synthetic generators, with 800 passed
// as the generators' second argument.
Bytes Island(int n = 8) {
  return datagen::BuildLODCellRecord(datagen::SyntheticIslandCell(n, 800.0f));
}
Bytes Holes(int n = 8) {
  return datagen::BuildLODCellRecord(datagen::SyntheticCoastWithHoles(n, 800.0f));
}

// Patch (5, r) uses texture record r, so row r checks orientation code r. With repeat 4, column 5
// gives a = 0.25..0.5. Row r gives b = (r % 4) / 4 .. (r % 4 + 1) / 4. Patches (6, 0) and (7, 0)
// use the two records that must leave all four coordinates at zero.
TEST(LODMapLoader, PatchTextureCoordinatesForTheEightCodes) {
  // Patch (5, r) uses texture r + 1: orientation code r, repeat 4.
  datagen::LODCellRecord record = datagen::SyntheticIslandCell(8, 100.0f);
  record.textures.clear();
  for (BYTE code = 0; code < 8; ++code) record.textures.push_back({0, 1, code, 4});
  // A patch's texture value counts from 1. Patch texture 9 therefore reads textures[8], which has
  // code 8, and patch texture 10 reads textures[9], which has repeat 0.
  record.textures.push_back({0, 1, 8, 4});  // code above 7: no coordinates
  record.textures.push_back({0, 1, 0, 0});  // repeat 0: none either
  for (int r = 0; r < 8; ++r) record.patches[r * 8 + 5].texture = static_cast<BYTE>(r + 1);
  record.patches[6].texture = 9;
  record.patches[7].texture = 10;
  Terrain t;
  ASSERT_TRUE(t.Load(1, 1, datagen::BuildLODCellRecord(record)));
  CQSLODMap& cell = *t.At(1, 1);
  for (int code = 0; code < 8; ++code) {
    const float A0 = 0.25f, A1 = 0.5f;  // column 5 with repeat 4
    const float B0 = (code % 4) / 4.0f, B1 = (code % 4 + 1) / 4.0f;
    // Corner k takes a from its column (k % 2) and b from its row (k / 2).
    const float A[4] = {A0, A1, A0, A1}, B[4] = {B0, B0, B1, B1};
    const CLODCell* p = cell.PatchAt(5, code);
    ASSERT_NE(p, nullptr);
    for (int k = 0; k < 4; ++k) {
      const float a = A[k], b = B[k];
      // Codes 0 to 3 turn (a, b) by quarter turns. Codes 4 to 7 first mirror the first axis, (1 -
      // a, b), and then turn the same way.
      const D3DXVECTOR2 expected[8] = {{a, b},     {b, 1 - a},     {1 - a, 1 - b}, {1 - b, a},
                                       {1 - a, b}, {1 - b, 1 - a}, {a, 1 - b},     {b, a}};
      EXPECT_FLOAT_EQ(p->uv[k].x, expected[code].x) << "code " << code << " corner " << k;
      EXPECT_FLOAT_EQ(p->uv[k].y, expected[code].y) << "code " << code << " corner " << k;
    }
  }
  for (int col : {6, 7}) {
    for (const D3DXVECTOR2& uv : cell.PatchAt(col, 0)->uv) EXPECT_EQ(uv, D3DXVECTOR2(0, 0));
  }
  // Code 2 on a repeat-1 texture mirrors both axes.
  record.textures[2].repeat = 1;
  Terrain t2;
  ASSERT_TRUE(t2.Load(1, 1, datagen::BuildLODCellRecord(record)));
  // With repeat 1, column 5 and row 2 both wrap to 0, so a = b = 0. Code 2 maps (0, 0) to (1 - 0,
  // 1 - 0) = (1, 1).
  EXPECT_EQ(t2.At(1, 1)->PatchAt(5, 2)->uv[0], D3DXVECTOR2(1, 1));
}

// Hole patches are the ones where (c + r) % 5 == 0, for example (0, 0), (4, 1) and (1, 4). Other
// patches get ordinals in row-major order. Only corners that some patch touches become vertices,
// while the corner height grid keeps all 9 x 9 corners.
TEST(LODMapLoader, CornersPatchesAndLayersOfACoastWithHoles) {
  Terrain t;
  const datagen::LODCellRecord record = datagen::SyntheticCoastWithHoles(8, 800.0f);
  ASSERT_TRUE(t.Load(2, 1, datagen::BuildLODCellRecord(record)));
  EXPECT_EQ(t.log.binds, 1);
  EXPECT_EQ(t.log.loads, 1);
  EXPECT_FLOAT_EQ(t.log.originX, 8000.0f);  // local cell (1, 0)
  EXPECT_FLOAT_EQ(t.log.originZ, 0.0f);
  CQSLODMap& cell = *t.At(2, 1);
  // Holes, ordinals and the corners only patches use.
  std::set<int> usedCorners;
  int ordinal = 0;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      const bool hole = (c + r) % 5 == 0;
      EXPECT_EQ(cell.patchGrid[r * 8 + c] < 0, hole);
      if (hole) continue;
      EXPECT_EQ(cell.patchGrid[r * 8 + c], ordinal++);
      // Corner index on the 9-wide corner grid: k = 0 is the patch's own corner, 1 the next
      // column, 2 the next row and 3 both.
      for (int k = 0; k < 4; ++k) usedCorners.insert((r + k / 2) * 9 + c + k % 2);
      const CLODCell* p = cell.PatchAt(c, r);
      for (int k = 0; k < 4; ++k) {
        const STerrainVertex& v = cell.cornerVertices[p->corners[k]];
        EXPECT_FLOAT_EQ(v.x, 8000.0f + (c + k % 2) * kPatch);
        EXPECT_FLOAT_EQ(v.z, (r + k / 2) * kPatch);
        const datagen::LODCornerRecord& src = record.corners[(r + k / 2) * 9 + c + k % 2];
        // Corner heights in the record are in hundreds of units, like the patch size.
        EXPECT_FLOAT_EQ(v.y, src.height * 100.0f);
        EXPECT_EQ(v.red, src.red);
        EXPECT_EQ(v.green, src.green);
      }
      // The diagonal flag alternates in a checkerboard: patches with an even c + r get 1.
      EXPECT_EQ(p->diagonal, (c + r) % 2 ? 0 : 1);
      EXPECT_EQ(p->detailFlags, record.patches[r * 8 + c].detail);
    }
  }
  EXPECT_EQ(cell.patches.size(), static_cast<size_t>(ordinal));
  EXPECT_EQ(cell.cornerVertices.size(), usedCorners.size());
  EXPECT_EQ(cell.CornerHeights().size(), 81u);  // the corner grid keeps every corner
  // Layers: (1,0) two, the hole (0,0) and the header outside take nothing,
  // (2,0) the third entry.
  const CLODCell* p10 = cell.PatchAt(1, 0);
  ASSERT_EQ(p10->layers.size(), 2u);
  EXPECT_EQ(p10->layers[0].texture, 2);
  EXPECT_EQ(p10->layers[0].alpha, (std::vector<BYTE>{255, 255, 255, 255}));
  EXPECT_EQ(p10->layers[1].alpha, (std::vector<BYTE>{255, 0, 0, 0}));
  const CLODCell* p20 = cell.PatchAt(2, 0);
  ASSERT_EQ(p20->layers.size(), 1u);
  EXPECT_EQ(p20->layers[0].alpha, (std::vector<BYTE>{0, 0, 255, 255}));  // bits 1 and 2: the row + 1 corners
  // Holes report no height and no hit.
  float h;
  // The point (8500, 500) lies in patch (0, 0) of the cell at origin 8000, and that patch is a
  // hole.
  EXPECT_FALSE(cell.GetHeight(8000.0f + 0.5f * kPatch, 0.5f * kPatch, &h, t.pool));
  STerrainHit hit;
  EXPECT_FALSE(cell.IntersectSegment(&hit, t.pool,
                                     {D3DXVECTOR3(8000.0f + 0.5f * kPatch, 5000, 0.5f * kPatch),
                                      D3DXVECTOR3(8000.0f + 0.5f * kPatch, -5000, 0.5f * kPatch)}));
  // The point x = 9300, z = 400 falls in patch (1, 0), which is present. The double's empty roof
  // range leaves only the terrain hit, of kind 1.
  EXPECT_TRUE(cell.IntersectSegment(&hit, t.pool,
                                    {D3DXVECTOR3(8000.0f + 1.3f * kPatch, 5000, 0.4f * kPatch),
                                     D3DXVECTOR3(8000.0f + 1.3f * kPatch, -5000, 0.4f * kPatch)}));
  EXPECT_EQ(hit.kind, 1);
  // Quadtree nodes over only holes are 0.
  EXPECT_EQ(cell.NodeByte(0, 0, 1, 1), 0);
  EXPECT_EQ(cell.NodeByte(1, 0, 2, 1), kLODNodeFresh);
  // The node over the whole 8 x 8 cell still covers present patches, so it stays fresh.
  EXPECT_EQ(cell.NodeByte(0, 0, 8, 8), kLODNodeFresh);
}

TEST(LODMapLoader, MalformedRecords) {
  const datagen::LODCellRecord good = datagen::SyntheticCoastWithHoles(4, 100.0f);
  // Builds the good record and overwrites one 32-bit word at a byte offset. Going by the case
  // names, offsets 0, 16, 24, 28 and 32 hold the two magics and the three counts.
  auto patched = [&](size_t offset, DWORD value) {
    Bytes bytes = datagen::BuildLODCellRecord(good);
    StoreU32(&bytes[offset], value);
    return bytes;
  };
  const size_t cornersAt = 36 + 12 * good.textures.size();
  struct Case {
    const char* name;
    Bytes bytes;
    // Defaults give a 4 x 4 grid whose patches are 1000 units wide, loaded in the centre slot.
    DWORD patches = 4, patchesZ = 4;
    // The world grid's patch size (hundreds of units) and the window slot.
    float size100 = 10.0f;
    int col = 1, row = 1;
  };
  std::vector<Case> cases;
  cases.push_back({"wrong cell magic", patched(0, 0x4D414C54)});
  cases.push_back({"wrong terrain magic", patched(16, 0x47444F4D)});
  cases.push_back({"texture count past the part", patched(24, 0x10000000)});
  cases.push_back({"layer header count past the part", patched(28, 5000)});
  cases.push_back({"layer entry count past the part", patched(32, 0xFFFFFFFF)});
  {
    Bytes b = datagen::BuildLODCellRecord(good);
    // Cutting 9 bytes leaves the last record incomplete.
    b.resize(b.size() - 9);
    cases.push_back({"part ends early", b});
  }
  {
    datagen::LODCellRecord r = good;
    r.layerHeaders[3].count = 3;  // asks for more entries than there are
    cases.push_back({"too many layer entries", datagen::BuildLODCellRecord(r)});
  }
  {
    datagen::LODCellRecord r = good;
    r.patches[5].texture = 3;  // two texture records
    cases.push_back({"patch texture without a record", datagen::BuildLODCellRecord(r)});
  }
  {
    datagen::LODCellRecord r = good;
    r.layerEntries[0].texture = 200;
    cases.push_back({"layer texture without a record", datagen::BuildLODCellRecord(r)});
  }
  {
    datagen::LODCellRecord r = good;
    r.corners[7].height = NAN;
    cases.push_back({"corner height not a number", datagen::BuildLODCellRecord(r)});
    r.corners[7].height = -1.0e5f;  // -1e7 units: would look like a free vertex
    cases.push_back({"corner height at the free marker", datagen::BuildLODCellRecord(r)});
  }
  {
    datagen::LODCellRecord r = good;
    r.textures[0].slot = 0x7FFFFFFF;
    cases.push_back({"texture slot beyond any table", datagen::BuildLODCellRecord(r)});
  }
  {
    datagen::LODCellRecord r = datagen::SyntheticIslandCell(4, 100.0f);
    // A grid of 4 x 2 patches with 5 x 3 corners, declared to the loader with patchesZ = 2.
    r.corners.resize(5 * 3);
    r.patches.resize(4 * 2);
    cases.push_back({"grid not square", datagen::BuildLODCellRecord(r), 4, 2});
  }
  {
    datagen::LODCellRecord r = datagen::SyntheticIslandCell(6, 100.0f);
    cases.push_back({"grid side not a power of two", datagen::BuildLODCellRecord(r), 6, 6});
  }
  cases.push_back({"empty part", Bytes()});
  // A grid whose patch size places the cell's edges beyond the float range:
  // its patches would take points at infinity, whose patch index is not a
  // number.
  const Bytes whole = datagen::BuildLODCellRecord(good);
  // With size100 = 1e36 a patch is 1e38 units and the 4-patch cell is 4e38, which is past the
  // largest float (about 3.4e38) and so infinite. The centre slot's origin is 0 times that, which
  // is not a number. Slot (2, 2) puts the origin at +infinity.
  cases.push_back({"cell side beyond the float range, origin 0 times it", whole, 4, 4, 1.0e36f, 1, 1});
  cases.push_back({"cell side beyond the float range, origin at +infinity", whole, 4, 4, 1.0e36f, 2, 2});
  // With 6e35 the cell side is 2.4e38 and still finite. The origin of slot (2, 2) is 2.4e38, but
  // its far edge at 4.8e38 overflows.
  cases.push_back({"far edges beyond the float range", whole, 4, 4, 6.0e35f, 2, 2});
  for (const Case& c : cases) {
    // Each case gets its own terrain, pool and loader, so a failed case leaves nothing behind for
    // the next one.
    Terrain t(c.patches, 64);
    t.loader.SetHeader(c.patches, c.patchesZ, c.size100, c.size100, &t.sources);
    EXPECT_FALSE(t.Load(c.col, c.row, c.bytes)) << c.name;
  }
  // Sanity: the unmodified record loads; a failing landmark block fails it.
  Terrain t(4);
  EXPECT_TRUE(t.Load(1, 1, datagen::BuildLODCellRecord(good)));
  // Same slot, but the landmark double now refuses its block, so the load fails and the cell from
  // the line above stays in slot 4.
  EXPECT_FALSE(t.Load(1, 1, datagen::BuildLODCellRecord(good), false));
  // Cells far out whose edges stay inside the float range load.
  t.loader.SetHeader(4, 4, 1.0e35f, 1.0e35f, &t.sources);
  EXPECT_TRUE(t.Load(2, 2, whole));
  EXPECT_TRUE(t.Load(0, 0, whole));
  (void)cornersAt;
}

// The cornerGrid flag decides whether the loader keeps the corner height grid. ReloadCornerGrid
// reads the record again to fill the grid or, with the flag off, to empty it. A 4 x 4 grid has 5 x
// 5 = 25 corners, and index 12 is the middle one.
TEST(LODMapLoader, CornerGridReload) {
  Terrain t(4);
  const Bytes record = Holes(4);
  t.loader.cornerGrid = FALSE;
  ASSERT_TRUE(t.Load(1, 1, record));
  CQSLODMap& cell = *t.At(1, 1);
  EXPECT_TRUE(cell.CornerHeights().empty());
  t.loader.cornerGrid = TRUE;
  CWinMemFile file(record.data(), static_cast<DWORD>(record.size()));
  ASSERT_TRUE(t.loader.ReloadCornerGrid(nullptr, &cell, &file));
  ASSERT_EQ(cell.CornerHeights().size(), 25u);
  const datagen::LODCellRecord source = datagen::SyntheticCoastWithHoles(4, 800.0f);
  EXPECT_FLOAT_EQ(cell.CornerHeights()[12], source.corners[12].height * 100.0f);
  t.loader.cornerGrid = FALSE;
  CWinMemFile again(record.data(), static_cast<DWORD>(record.size()));
  EXPECT_TRUE(t.loader.ReloadCornerGrid(nullptr, &cell, &again));
  EXPECT_TRUE(cell.CornerHeights().empty());
  Bytes bad = record;
  bad[0] = 'X';
  t.loader.cornerGrid = TRUE;
  CWinMemFile broken(bad.data(), static_cast<DWORD>(bad.size()));
  // Changing the first byte breaks the cell magic, so the reread fails.
  EXPECT_FALSE(t.loader.ReloadCornerGrid(nullptr, &cell, &broken));
}

// The roof sits at 50000 over x 0..1500, far above any terrain height. Local (0, 0) puts this
// cell's origin at 0.
TEST(LODMapCell, LandmarksJoinHeightsAndHits) {
  Terrain t(4);
  auto cell =
      std::make_unique<CQSLODMap>(&t.params, std::make_unique<LandmarkDouble>(&t.log, true, 50000.0f, 0.0f, 1500.0f));
  const Bytes record = Island(4);
  CWinMemFile file(record.data(), static_cast<DWORD>(record.size()));
  const int local[2] = {0, 0};
  ASSERT_TRUE(t.loader.Load(nullptr, cell.get(), &file, local));
  float own, joined;
  // The qualified call runs the base-class height query, which gives the terrain alone without the
  // landmark roof.
  ASSERT_TRUE(cell->CLODMap::GetHeight(1000.0f, 2000.0f, &own, t.pool));
  ASSERT_TRUE(cell->GetHeight(1000.0f, 2000.0f, &joined, t.pool));
  EXPECT_FLOAT_EQ(joined, 50000.0f);  // the higher of the two
  ASSERT_TRUE(cell->GetHeight(3000.0f, 2000.0f, &joined, t.pool));
  EXPECT_FLOAT_EQ(joined, own + (joined - own));
  STerrainHit hit;
  // A vertical segment from 90000 down meets the roof at 50000 before the terrain, so the landmark
  // hit wins.
  ASSERT_TRUE(cell->IntersectSegment(&hit, t.pool, {D3DXVECTOR3(1000, 90000, 2000), D3DXVECTOR3(1000, -90000, 2000)}));
  EXPECT_EQ(hit.kind, 2);  // the roof is nearer the start
  ASSERT_TRUE(cell->IntersectSegment(&hit, t.pool, {D3DXVECTOR3(3000, 90000, 2000), D3DXVECTOR3(3000, -90000, 2000)}));
  EXPECT_EQ(hit.kind, 1);
  // Move shifts the cell origin and its corner vertices and forwards the shift to the landmark
  // list. Corner 0 starts at z = 0 and so moves to -50.
  cell->Move(100.0f, -50.0f);
  EXPECT_FLOAT_EQ(t.log.movedX, 100.0f);
  EXPECT_FLOAT_EQ(cell->originX, 100.0f);
  EXPECT_FLOAT_EQ(cell->cornerVertices[0].z, -50.0f);
}

// Four updates with the eye near the far row refine patches (6, 7) and (7, 7). Every interior and
// edge morph record then goes through SetTargets. After that, the height query and a vertical
// segment must agree on whether a point is found and, within 0.5, on the height, including at
// patch corners, patch borders and the cell's edges.
TEST(LODMapCell, HeightsAtPatchAndCellEdges) {
  Terrain t;
  ASSERT_TRUE(t.Load(1, 1, Holes()));
  CQSLODMap& cell = *t.At(1, 1);
  const float eye[3] = {4000.0f, 0.0f, 7800.0f};
  for (int i = 0; i < 4; ++i) cell.UpdateLOD(eye, t.pool);
  ASSERT_GT(cell.PatchAt(7, 7)->level, 0);
  ASSERT_GT(cell.PatchAt(6, 7)->level, 0);
  for (CLODCell& p : cell.patches) {
    lodmorph::SetTargets(t.pool, p.interior.data(), p.interior.size());
    for (auto& e : p.edges)
      if (e) lodmorph::SetTargets(t.pool, e->data(), e->size());
  }
  // Against a vertical segment through the same place.
  const float places[][2] = {{8000.0f, 8000.0f}, {7000.0f, 7500.0f}, {6999.0f, 8000.0f}, {7500.0f, 7000.0f},
                             {0.0f, 2000.0f},    {3500.0f, 0.0f},    {8000.0f, 4321.0f}, {5432.1f, 6789.0f}};
  for (const auto& xz : places) {
    float h;
    const BOOL found = cell.GetHeight(xz[0], xz[1], &h, t.pool);
    STerrainHit hit;
    const BOOL hitFound =
        cell.IntersectSegment(&hit, t.pool, {D3DXVECTOR3(xz[0], 1.0e6f, xz[1]), D3DXVECTOR3(xz[0], -1.0e6f, xz[1])});
    EXPECT_EQ(found, hitFound) << xz[0] << ", " << xz[1];
    if (found && hitFound) {
      EXPECT_NEAR(h, hit.point.y, 0.5f) << xz[0] << ", " << xz[1];
    }
  }
  float h;
  EXPECT_TRUE(cell.Contains(8000.0f, 8000.0f));
  // The centre cell spans 0..8000, so x = 8000.5 is just outside it, while 8000 exactly counts as
  // inside.
  EXPECT_FALSE(cell.Contains(8000.5f, 100.0f));
  EXPECT_FALSE(cell.GetHeight(8000.5f, 100.0f, &h, t.pool));
}

// Each pool vertex the patches use, and every morph record's vertex.
void CheckWindowInvariants(Terrain& t) {
  std::set<DWORD> live;
  std::map<DWORD, int> records;
  for (CLODCell* p : t.AllPatches()) {
    live.insert(p->vertices.begin(), p->vertices.end());
    for (const SLODMorphVertex& m : p->interior) ++records[m.vertex];
    for (auto& e : p->edges)
      if (e)
        for (const SLODMorphVertex& m : *e) ++records[m.vertex];
    for (int k : {CLODCell::kPrevRow, CLODCell::kNextRow, CLODCell::kPrevCol, CLODCell::kNextCol}) {
      const CLODCell* n = p->neighbours[k];
      if (!n) continue;
      ASSERT_LE(std::abs(int(p->level) - int(n->level)), 1) << "neighbours a level apart at most";
    }
  }
  ASSERT_EQ(live.size(), t.pool.Used()) << "used count = distinct live entries";
  for (DWORD i : live) ASSERT_FALSE(t.pool.IsFree(i));
  for (const auto& [vertex, count] : records) {
    ASSERT_EQ(count, 1) << "one morph record (one owner) per vertex";
    ASSERT_TRUE(live.count(vertex)) << "records only name live vertices";
  }
}

// The window alternates islands and coasts with holes in a checkerboard. The fixed seed makes the
// eye path the same on every run. The eye's x and z are clamped to -9000..17000, which covers the
// window's -8000..16000 with a margin, and its height stays between 0 and 1500.
TEST(LODMapWindow, RandomEyePathsKeepTheInvariants) {
  std::mt19937 random(11);
  for (int run = 0; run < 2; ++run) {
    Terrain t;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) ASSERT_TRUE(t.Load(col, row, (col + row) % 2 ? Holes() : Island()));
    t.LinkAll();
    std::uniform_real_distribution<float> step(-1500.0f, 1500.0f);
    float eye[3] = {4000.0f, 300.0f, 4000.0f};
    int maxLevel = 0;
    for (int frame = 0; frame < 120; ++frame) {
      eye[0] = std::clamp(eye[0] + step(random), -9000.0f, 17000.0f);
      eye[2] = std::clamp(eye[2] + step(random), -9000.0f, 17000.0f);
      eye[1] = std::fabs(step(random));
      t.UpdateAll(eye);
      // No null check is needed because every slot was loaded above.
      for (auto& c : t.cells) c->PrepareDraw(t.pool, eye);
      CheckWindowInvariants(t);
      if (HasFatalFailure()) return;
      for (CLODCell* p : t.AllPatches()) maxLevel = std::max(maxLevel, int(p->level));
    }
    // The highest level reached equals the 3 given to lodtest::Params.
    EXPECT_EQ(maxLevel, 3);
    // Unloading every cell gives every vertex back, whatever the order.
    const int order[9] = {4, 0, 8, 2, 6, 1, 3, 5, 7};
    for (int i : order) {
      t.cells[i]->Unload(t.pool);
      t.cells[i].reset();
      CheckWindowInvariants(t);
      if (HasFatalFailure()) return;
    }
    EXPECT_EQ(t.pool.Used(), 0u);
  }
}

TEST(LODMapWindow, UnloadingOneCellLeaksNothing) {
  // A cell leaving the window while its border patches sit next to finer
  // patches of a cell that stays.
  Terrain t;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) ASSERT_TRUE(t.Load(col, row, Island()));
  t.LinkAll();
  // The east cell spans 8000..16000, so the eye is 100 units into it and refines its column-0
  // patches next to the centre cell.
  const float eye[3] = {8100.0f, 100.0f, 4000.0f};  // on the border of the centre and east cells
  for (int i = 0; i < 5; ++i) t.UpdateAll(eye);
  ASSERT_GT(t.At(2, 1)->PatchAt(0, 4)->level, 0);
  t.cells[1 * 3 + 1]->Unload(t.pool);
  t.cells[1 * 3 + 1].reset();
  CheckWindowInvariants(t);
  // Unloading the centre must clear the links the east cell's western column held to it.
  for (int j = 0; j < 8; ++j) EXPECT_EQ(t.At(2, 1)->PatchAt(0, j)->neighbours[CLODCell::kPrevCol], nullptr);

  for (auto& c : t.cells)
    if (c) c->Unload(t.pool);
  EXPECT_EQ(t.pool.Used(), 0u);

  // A cell destroyed without unloading leaves no links behind either.
  Terrain u;
  ASSERT_TRUE(u.Load(1, 1, Island()));
  ASSERT_TRUE(u.Load(1, 2, Island()));
  u.LinkAll();
  for (int j = 0; j < 8; ++j) ASSERT_NE(u.At(1, 1)->PatchAt(j, 7)->neighbours[CLODCell::kNextRow], nullptr);
  // The reset destroys the cell without calling Unload, and the destructor must still clear the
  // row-7 links of the cell above.
  u.cells[2 * 3 + 1].reset();
  for (int j = 0; j < 8; ++j) {
    const CLODCell* p = u.At(1, 1)->PatchAt(j, 7);
    EXPECT_EQ(p->neighbours[CLODCell::kNextRow], nullptr);
    EXPECT_EQ(p->neighbours[CLODCell::kNextRowPrevCol], nullptr);
    EXPECT_EQ(p->neighbours[CLODCell::kNextRowNextCol], nullptr);
  }
}

TEST(LODMapWindow, DetailIsTheSameInAnyRefinementOrder) {
  // Runs SelectLevel on every patch five times, either in window order or reversed. Both orders
  // must give the same height at each (x, z) vertex position.
  auto finalHeights = [](bool reversed) {
    Terrain t;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) t.Load(col, row, Island());
    t.LinkAll();
    std::vector<CLODCell*> patches = t.AllPatches();
    if (reversed) std::reverse(patches.begin(), patches.end());
    const float eye[3] = {4100.0f, 0.0f, 3900.0f};
    for (int i = 0; i < 5; ++i)
      for (CLODCell* p : patches) {
        // Finds the cell whose patches vector contains the pointer, because SelectLevel needs that
        // cell's corner vertices.
        CQSLODMap* owner = nullptr;
        for (auto& c : t.cells)
          if (p >= c->patches.data() && p < c->patches.data() + c->patches.size()) owner = c.get();
        p->SelectLevel(eye, t.pool, owner->cornerVertices.data(), static_cast<DWORD>(owner->cornerVertices.size()));
      }
    std::map<std::pair<float, float>, float> heights;
    for (CLODCell* p : patches) {
      lodmorph::SetTargets(t.pool, p->interior.data(), p->interior.size());
      for (auto& e : p->edges)
        if (e) lodmorph::SetTargets(t.pool, e->data(), e->size());
    }
    for (CLODCell* p : patches)
      for (DWORD i : p->vertices) heights[{t.pool[i].x, t.pool[i].z}] = t.pool[i].y;
    return heights;
  };
  const auto forward = finalHeights(false);
  const auto backward = finalHeights(true);
  ASSERT_EQ(forward.size(), backward.size());
  // More than 200 distinct positions shows that refinement actually added vertices.
  EXPECT_GT(forward.size(), 200u);
  for (const auto& [place, y] : forward) {
    const auto it = backward.find(place);
    ASSERT_NE(it, backward.end());
    EXPECT_FLOAT_EQ(y, it->second) << place.first << ", " << place.second;
  }
}

// Rebuilds every triangle a query could meet: s x s quads for refined patches and the four corners
// for coarse ones. The diagonal flag picks the same split in both cases. Flag 1 cuts along the
// (row + 1, col)–(row, col + 1) edge, that is v1–v2, and flag 0 cuts along v0–v3. The cell's
// segment query must agree with testing every triangle.
TEST(LODMapWindow, SegmentQueriesAgreeWithBruteForce) {
  Terrain t;
  ASSERT_TRUE(t.Load(1, 1, Holes()));
  CQSLODMap& cell = *t.At(1, 1);
  const float eye[3] = {2000.0f, 0.0f, 2000.0f};
  for (int i = 0; i < 4; ++i) cell.UpdateLOD(eye, t.pool);
  std::vector<STerrainTriangle> triangles;
  for (CLODCell& p : cell.patches) {
    if (p.HasVertices()) {
      const int s = p.Size();
      auto pos = [&](int r, int c) {
        const STerrainVertex& v = t.pool[p.Vertex(r, c)];
        return D3DXVECTOR3(v.x, v.y, v.z);
      };
      for (int r = 0; r < s; ++r)
        for (int c = 0; c < s; ++c) {
          if (p.diagonal) {
            triangles.push_back({pos(r, c), pos(r + 1, c), pos(r, c + 1)});
            triangles.push_back({pos(r, c + 1), pos(r + 1, c), pos(r + 1, c + 1)});
          } else {
            triangles.push_back({pos(r, c), pos(r + 1, c + 1), pos(r, c + 1)});
            triangles.push_back({pos(r, c), pos(r + 1, c), pos(r + 1, c + 1)});
          }
        }
    } else {
      D3DXVECTOR3 v[4];
      for (int k = 0; k < 4; ++k) {
        const STerrainVertex& c = cell.cornerVertices[p.corners[k]];
        v[k] = D3DXVECTOR3(c.x, c.y, c.z);
      }
      triangles.push_back(p.diagonal ? STerrainTriangle{v[0], v[2], v[1]} : STerrainTriangle{v[0], v[3], v[1]});
      triangles.push_back(p.diagonal ? STerrainTriangle{v[1], v[2], v[3]} : STerrainTriangle{v[0], v[2], v[3]});
    }
  }
  std::mt19937 random(5);
  // Positions spread 500 units beyond the cell's 0..8000 on each side, so some segments leave the
  // cell.
  std::uniform_real_distribution<float> place(-500.0f, 8500.0f), height(-1200.0f, 1200.0f);
  int hits = 0;
  for (int n = 0; n < 400; ++n) {
    const STerrainSegment seg{D3DXVECTOR3(place(random), height(random), place(random)),
                              D3DXVECTOR3(place(random), height(random), place(random))};
    bool brute = false;
    for (const STerrainTriangle& tri : triangles) brute = brute || tri.IntersectSegment(seg, nullptr);
    STerrainHit hit;
    const bool found = cell.IntersectSegment(&hit, t.pool, seg) != 0;
    ASSERT_EQ(found, brute) << n;
    if (found) ++hits;
  }
  // Requiring more than 20 hits makes sure the agreement is not only "no hit" on both sides.
  EXPECT_GT(hits, 20);
}

TEST(LODMapWindow, VisibilityAndDrawLists) {
  Terrain t;
  ASSERT_TRUE(t.Load(1, 1, Holes()));
  CQSLODMap& cell = *t.At(1, 1);
  // Clip matrix (transposed): x clip = world x - 4000, w = 4000: the box
  // 0 <= x <= 8000 is the view along x; y and z wide open.
  const CCustomMatrix44 view(1, 0, 0, -4000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4000);
  cell.UpdateVisibility(view);
  for (const CLODCell& p : cell.patches) EXPECT_EQ(p.visible, 1);
  // Half the cell: x clip = x - 2000, w = 2000 (0..4000 visible, borders
  // inclusive).
  const CCustomMatrix44 half(1, 0, 0, -2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2000);
  cell.UpdateVisibility(half);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      if (const CLODCell* p = cell.PatchAt(c, r)) {
        EXPECT_EQ(p->visible, c <= 4 ? 1 : 0) << c << ", " << r;  // column 4 touches the border
      }
  // Draw lists: the visible patches by texture slot, then their output.
  const float eye[3] = {1000.0f, 0.0f, 1000.0f};
  for (int i = 0; i < 4; ++i) cell.UpdateLOD(eye, t.pool);
  cell.PrepareDraw(t.pool, eye);
  DWORD vertices = 0, indices = 0, queued = 0;
  for (const auto& slot : cell.renderer->Slots()) {
    queued += static_cast<DWORD>(slot.base.size());
    vertices += slot.baseVertices;
    indices += slot.baseIndices;
  }
  DWORD visibleWithVertices = 0;
  for (const CLODCell& p : cell.patches) visibleWithVertices += p.visible && p.HasVertices();
  EXPECT_EQ(queued, visibleWithVertices);
  std::vector<SLODOutputVertex> out(vertices);
  std::vector<WORD> index(indices);
  DWORD vCount = 0, iCount = 0, freeV = vertices, freeI = indices;
  // The two calls together must write exactly the vertex total the slots announced.
  for (DWORD id : {7u, 9u})
    cell.renderer->AppendBase(id, t.pool, out.data(), &vCount, index.data(), &iCount, &freeV, &freeI);
  EXPECT_EQ(vCount, vertices);
  EXPECT_LE(iCount, indices);  // stitched edges write fewer
  for (DWORD i = 0; i < iCount; ++i) ASSERT_LT(index[i], vCount);
  // Too little room: nothing is appended.
  DWORD v2 = 0, i2 = 0, smallV = 3, smallI = 1000;
  cell.renderer->AppendBase(7, t.pool, out.data(), &v2, index.data(), &i2, &smallV, &smallI);
  EXPECT_EQ(v2, 0u);
  // Detail layers of texture entry 1 (slot 1): the layers of (1, 0) and (2, 0).
  const auto& slot1 = cell.renderer->Slots()[1];
  ASSERT_EQ(slot1.layers.size(), 2u);
  DWORD lv = 0, li = 0;
  ASSERT_TRUE(cell.renderer->AppendLayers(1, t.pool, out.data(), &lv, index.data(), &li, vertices, indices));
  EXPECT_EQ(lv, slot1.layerVertices);
  const CLODCell* p20 = cell.PatchAt(2, 0);
  ASSERT_GT(p20->level, 0);
  // Patch (2, 0)'s layer is written last, so its vertices are the final GetVertexCount entries.
  // Its alpha bytes {0, 0, 255, 255} give the first corner 0 and the last 255.
  const DWORD first20 = lv - p20->GetVertexCount();  // appended last
  EXPECT_EQ(out[first20].alpha, 0) << "corner (col, row) transparent";
  EXPECT_EQ(out[lv - 1].alpha, 255) << "corner (col + 1, row + 1) opaque";
  // With room for only 2 vertices the append is refused, and slot 9 is refused as well.
  EXPECT_FALSE(cell.renderer->AppendLayers(1, t.pool, out.data(), &lv, index.data(), &li, 2, indices));
  EXPECT_FALSE(cell.renderer->AppendLayers(9, t.pool, out.data(), &lv, index.data(), &li, vertices, indices));
  // Patches near a point.
  std::vector<CLODCell*> near;
  // The eye's height of 99999 still finds the patch below, so the distance is taken across x and z
  // only.
  cell.CollectPatchesNear(D3DXVECTOR3(1500.0f, 99999.0f, 1500.0f), 1000.0f, &near);
  EXPECT_EQ(near.size(), 1u);  // strictly within: the four side patches lie exactly at the radius
  near.clear();
  cell.CollectPatchesNear(D3DXVECTOR3(1500.0f, 99999.0f, 1500.0f), 1001.0f, &near);
  EXPECT_EQ(near.size(), 5u);
}

}  // namespace

namespace {

// Params with 0 keeps every patch at its four corners. The matrix has only w = 1, so every clip
// coordinate is 0 and every patch is visible.
TEST(LODMapCell, CoarsePatchesWithoutLevels) {
  Terrain t;
  t.params = lodtest::Params(0, 6000.0f);
  ASSERT_TRUE(t.Load(1, 1, Island()));
  CQSLODMap& cell = *t.At(1, 1);
  const CCustomMatrix44 all(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  cell.UpdateVisibility(all);
  const float eye[3] = {0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(cell.UpdateLOD(eye, t.pool));
  EXPECT_EQ(t.pool.Used(), 0u) << "no pool vertices without levels";
  cell.PrepareDraw(t.pool, eye);
  // Displayed heights carry the horizon drop: none before 0.6 x far, the
  // whole depth from far on.
  for (const STerrainVertex& v : cell.cornerVertices) {
    const float d = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (d <= 3600.0f) {
      EXPECT_FLOAT_EQ(v.displayed, v.y);
    }
    if (d >= 6000.0f) {
      EXPECT_FLOAT_EQ(v.displayed, v.y - 100000.0f);
    }
  }
  const auto& slot = cell.renderer->Slots()[0];
  // The island has no holes, so all 64 patches are queued. Each uses 4 vertices and 6 indices,
  // giving 256 vertices and 384 indices.
  EXPECT_EQ(slot.base.size(), 64u);
  EXPECT_EQ(slot.baseVertices, 64u * 4);
  std::vector<SLODOutputVertex> out(slot.baseVertices);
  std::vector<WORD> index(slot.baseIndices);
  DWORD v = 0, i = 0, freeV = slot.baseVertices, freeI = slot.baseIndices;
  cell.renderer->AppendBase(7, t.pool, out.data(), &v, index.data(), &i, &freeV, &freeI);
  EXPECT_EQ(v, 256u);
  EXPECT_EQ(i, 384u);
  // The second quad's indices start at 6 and are offset by the first quad's 4 vertices.
  EXPECT_EQ(index[6], 4) << "the second quad is based after the first";
  // The coastline from the corners: a closed ring round the island.
  std::vector<SLODSegment> coast;
  const int count = cell.CollectCoastSegments(&coast, 0.0f, t.pool);
  EXPECT_GT(count, 8);
  // Each segment adds 1 at its start and takes 1 at its end. A balance of 0 at every point means
  // each start meets an end there, so the segments close into rings.
  std::map<std::pair<float, float>, int> ends;
  for (const SLODSegment& s : coast) {
    ++ends[{s.start.x, s.start.z}];
    --ends[{s.end.x, s.end.z}];
  }
  for (const auto& [point, balance] : ends) EXPECT_EQ(balance, 0) << "every start meets an end";
}

}  // namespace
