#include "tools/datagen/DemoTownObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "land/PackTextureReader.h"
#include "tools/datagen/DemoTown.h"
#include "tools/datagen/ResPackWriter.h"

namespace datagen {

namespace {

// Texture numbers of the town's pack.
enum TownTexture : WORD {
  kTexCobbles,
  kTexEarth,
  kTexPlaster,
  kTexBrick,
  kTexTimber,
  kTexRoof,
  kTexWindow,
  kTexBalcony,
  kTexFoliage,
  kTexBark,
  kTexWater,
  kTexPierWood,
  kTexQuayStone,
  kTexCanvas,
  kTexLaundry,
  kTexFlag,
  kTexHull,
  kTexGrass,
  kTexShore,
  kTexWallStone,
  kTexMoss,
  kTexCount
};

// How far beside a walk (beyond the street's half width) trees stand where
// the follow camera passes behind them.
constexpr float kBesideWalk = 1200.0f;
constexpr DWORD kStaticFvf = 0x002 | 0x040 | 0x100;  // XYZ, diffuse, one texture
constexpr DWORD kStaticStride = 24;
constexpr DWORD kBlendFvf = 0x006 | 0x040 | 0x100;  // XYZB1, diffuse, one texture
constexpr DWORD kBlendStride = 28;

DWORD Hash(DWORD x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

DWORD Shade(DWORD rgb, int delta) {
  DWORD out = 0xFF000000u;
  for (int s = 0; s < 24; s += 8) {
    const int c = std::clamp(int((rgb >> s) & 0xFF) + delta, 0, 255);
    out |= DWORD(c) << s;
  }
  return out;
}

// A procedural image: base colour with a pattern, alpha from `alpha`.
PackTextureImage Image(DWORD format, WORD w, WORD h, BYTE stored, BYTE wanted, DWORD base, int pattern) {
  PackTextureImage image;
  image.sourceFormat = format;
  image.width = w;
  image.height = h;
  image.storedLevels = stored;
  image.wantedLevels = wanted;
  image.texels.resize(std::size_t(w) * h);
  for (WORD y = 0; y < h; ++y) {
    for (WORD x = 0; x < w; ++x) {
      const DWORD noise = Hash(x * 7919u + y * 104729u + DWORD(pattern) * 31u);
      int delta = int(noise % 24) - 12;
      DWORD alpha = 0xFF;
      switch (pattern) {
        case 1:  // cobbles: rounded stones in a grid
          delta += ((x % 16) < 2 || (y % 16) < 2) ? -50 : 0;
          break;
        case 2:  // brick courses
          delta += ((y % 8) == 0 || ((x + (y / 8 % 2) * 8) % 16) == 0) ? -45 : 0;
          break;
        case 3:  // timber frame
          delta += ((x % 32) < 4 || (y % 32) < 4 || (x + y) % 32 < 3) ? -90 : 0;
          break;
        case 4:  // roof tiles
          delta += (y % 8) < 2 ? -40 : 0;
          break;
        case 5:  // window: frame opaque, panes half clear
          alpha = ((x % 32) < 4 || (y % 32) < 4) ? 0xFF : 0x60;
          break;
        case 6:  // balcony rail mask
          alpha = ((x % 8) < 2 || y < 6) ? 0xFF : 0x00;
          break;
        case 7: {  // foliage: clumps cut out at 0.8
          const int dx = int(x % 32) - 16, dy = int(y % 32) - 16;
          alpha = dx * dx + dy * dy < 160 + int(noise % 60) ? 0xFF : 0x00;
          break;
        }
        case 8:  // water cells: 4 x 2 frames of ripples
          delta += int(std::sin(float(x + y * 3) * 0.2f + float(x / (w / 4) + 4 * (y / (h / 2)))) * 30.0f);
          break;
        case 9:  // planks
          delta += (y % 16) == 0 ? -60 : 0;
          break;
        case 10:  // flag stripes
          delta += (y / 16) % 2 ? -120 : 0;
          break;
        default:
          break;
      }
      image.texels[std::size_t(y) * w + x] = (Shade(base, delta) & 0x00FFFFFFu) | alpha << 24;
    }
  }
  return image;
}

// ---- geometry ---------------------------------------------------------------

struct Vertex {
  float x, y, z;
  float weight;  // blended vertices only
  DWORD colour;
  float u, v;
};

class Geometry {
 public:
  explicit Geometry(GroundObjectFileContent& content) : m_content(content) {
    m_content.vertexBuffers.resize(2);
    m_content.vertexBuffers[0].fvf = kStaticFvf;
    m_content.vertexBuffers[0].stride = kStaticStride;
    m_content.vertexBuffers[1].fvf = kBlendFvf;
    m_content.vertexBuffers[1].stride = kBlendStride;
    m_content.indexBuffers.emplace_back();
  }

  // A draw record over the mesh, appended to the buffers.
  SGroundDrawRecord Add(bool blended, const std::vector<Vertex>& vertices, const std::vector<WORD>& indices,
                        WORD texture, WORD material) {
    SGroundDrawRecord r;
    const BYTE vb = blended ? 1 : 0;
    Bytes& bytes = m_content.vertexBuffers[vb].bytes;
    const DWORD stride = blended ? kBlendStride : kStaticStride;
    r.baseVertex = std::int32_t(bytes.size() / stride);
    for (const Vertex& v : vertices) {
      for (float f : {v.x, v.y, v.z}) AppendF(bytes, f);
      if (blended) AppendF(bytes, v.weight);
      AppendU32(bytes, v.colour);
      AppendF(bytes, v.u);
      AppendF(bytes, v.v);
    }
    if (m_content.indexBuffers.back().size() / 2 + indices.size() > 60000) m_content.indexBuffers.emplace_back();
    Bytes& ib = m_content.indexBuffers.back();
    r.startIndex = WORD(ib.size() / 2);
    for (WORD i : indices) AppendU16(ib, i);
    r.vertexBuffer = vb;
    r.indexBuffer = BYTE(m_content.indexBuffers.size() - 1);
    r.vertexCount = WORD(vertices.size());
    r.triangleCount = WORD(indices.size() / 3);
    r.texture = texture;
    r.material = material;
    return r;
  }

 private:
  static void AppendF(Bytes& out, float f) {
    DWORD d;
    std::memcpy(&d, &f, 4);
    AppendU32(out, d);
  }
  GroundObjectFileContent& m_content;
};

struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<WORD> indices;
  // A quad p0..p3, counter-clockwise seen from its front; uv repeats.
  void Quad(const float (&p)[4][3], float uRepeat, float vRepeat, DWORD colour = 0xFFFFFFFF, float weight = 1.0f) {
    const WORD base = WORD(vertices.size());
    const float uv[4][2] = {{0, vRepeat}, {uRepeat, vRepeat}, {uRepeat, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i) vertices.push_back({p[i][0], p[i][1], p[i][2], weight, colour, uv[i][0], uv[i][1]});
    for (WORD i : {0, 1, 2, 0, 2, 3}) indices.push_back(WORD(base + i));
  }
  // The four sides of a box (no top, no bottom), facing out.
  void Sides(float x0, float y0, float z0, float x1, float y1, float z1, float texel, DWORD colour = 0xFFFFFFFF) {
    const float w = (x1 - x0) / texel, d = (z1 - z0) / texel, h = (y1 - y0) / texel;
    Quad({{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}}, w, h, colour);
    Quad({{x1, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}}, d, h, colour);
    Quad({{x1, y0, z1}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}}, w, h, colour);
    Quad({{x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}}, d, h, colour);
  }
  void Top(float x0, float y, float z0, float x1, float z1, float texel) {
    Quad({{x0, y, z1}, {x1, y, z1}, {x1, y, z0}, {x0, y, z0}}, (x1 - x0) / texel, (z1 - z0) / texel);
  }
};

void SetBoxes(GroundObjectDesc& o, float x0, float y0, float z0, float x1, float y1, float z1) {
  const float mn[3] = {x0, y0, z0}, mx[3] = {x1, y1, z1};
  for (int i = 0; i < 3; ++i) {
    o.worldMin[i] = o.localMin[i] = mn[i];
    o.worldMax[i] = o.localMax[i] = mx[i];
  }
}

// The box around a mesh's vertices, as both boxes of an object without
// matrices.
void SetBoxesAround(GroundObjectDesc& o, const Mesh& mesh) {
  float mn[3] = {3.4e38f, 3.4e38f, 3.4e38f}, mx[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
  for (const Vertex& v : mesh.vertices) {
    const float p[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) mn[i] = std::min(mn[i], p[i]), mx[i] = std::max(mx[i], p[i]);
  }
  SetBoxes(o, mn[0], mn[1], mn[2], mx[0], mx[1], mx[2]);
}

// Moves a mesh built in a street's frame (x across, y up, z along the street)
// to `centre`, its z axis along the unit direction (dirX, dirZ), lifted by
// `baseY`. A rotation, so the winding is kept.
void PlaceAlong(Mesh& mesh, const TownPoint& centre, float dirX, float dirZ, float baseY) {
  for (Vertex& v : mesh.vertices) {
    const float x = v.x, z = v.z;
    v.x = centre.x + x * dirZ + z * dirX;
    v.z = centre.z - x * dirX + z * dirZ;
    v.y += baseY;
  }
}

// The streets the walkers of the town parts follow, with the follow camera
// behind them: the part-0 chords and the part-2 parade.
std::vector<const TownStreet*> WalkStreets(const DemoTownPlan& plan) {
  std::vector<const TownStreet*> out;
  for (const TownStreet& s : plan.streets)
    if (s.name.rfind("P0-", 0) == 0 || s.name == "parade") out.push_back(&s);
  return out;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

float Ground(float x, float z) {
  return DemoTownGroundHeight(x, z);
}

// Plaza cells' centres, every `step`-th.
std::vector<TownPoint> PlazaSpots(const DemoTownPlan& plan, int step) {
  std::vector<TownPoint> out;
  int n = 0;
  for (int r = 0; r < plan.rows; ++r)
    for (int c = 0; c < plan.columns; ++c)
      if (plan.Cell(c, r) == kTownPlaza && (n++ % step) == 0)
        out.push_back({(c + 0.5f) * plan.cellSize, (r + 0.5f) * plan.cellSize});
  return out;
}

// ---- content ----------------------------------------------------------------

void AddGroundTiles(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  const int tileCells = 8;  // 3200 units
  const float S = plan.cellSize;
  for (int tr = 0; tr * tileCells < plan.rows; ++tr) {
    for (int tc = 0; tc * tileCells < plan.columns; ++tc) {
      const int c0 = tc * tileCells, r0 = tr * tileCells;
      const int c1 = std::min(c0 + tileCells, plan.columns), r1 = std::min(r0 + tileCells, plan.rows);
      Mesh mesh;
      int plazas = 0;
      float lo = 1e9f, hi = -1e9f;
      for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
          const float y = Ground(c * S, r * S);
          lo = std::min(lo, y);
          hi = std::max(hi, y);
          mesh.vertices.push_back({c * S, y, r * S, 1.0f, 0xFFFFFFFF, float(c - c0), float(r - r0)});
        }
      const int w = c1 - c0 + 1;
      for (int r = 0; r < r1 - r0; ++r)
        for (int c = 0; c < c1 - c0; ++c) {
          plazas += plan.Cell(c0 + c, r0 + r) == kTownPlaza;
          const WORD a = WORD(r * w + c), b = WORD(a + 1), d = WORD(a + w), e = WORD(d + 1);
          // The height grid's diagonal of the cell (its flag (c + r) & 1):
          // set, corner (c, r) to (c + 1, r + 1); clear, the other one.
          if (((c0 + c + r0 + r) & 1) != 0) {
            for (WORD i : {a, d, e, a, e, b}) mesh.indices.push_back(i);
          } else {
            for (WORD i : {a, d, b, d, e, b}) mesh.indices.push_back(i);
          }
        }
      GroundObjectDesc o;
      SetBoxes(o, c0 * S, lo, r0 * S, c1 * S, hi, r1 * S);
      const WORD texture = plazas * 2 > (c1 - c0) * (r1 - r0) ? kTexEarth : kTexCobbles;
      const SGroundDrawRecord record = g.Add(false, mesh.vertices, mesh.indices, texture, 0);
      o.ranges[0].push_back(record);
      o.ranges[3].push_back(record);  // seen in the water's refraction too
      o.ranges[6].push_back(record);  // the projected shadow falls on it
      out.objects.push_back(o);
    }
  }
}

void AddQuayAndPiers(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  const float q = plan.quayZ;
  Mesh quay;
  quay.Quad({{37200, -600, q}, {4800, -600, q}, {4800, 400, q}, {37200, 400, q}}, 40, 2);
  GroundObjectDesc o;
  SetBoxes(o, 4800, -600, q - 10, 37200, 400, q + 10);
  const SGroundDrawRecord r = g.Add(false, quay.vertices, quay.indices, kTexQuayStone, 0x10);
  o.ranges[0].push_back(r);
  o.ranges[3].push_back(r);
  out.objects.push_back(o);
  for (const auto& pier : plan.piers) {
    Mesh deck, posts;
    deck.Top(pier[0], 400, pier[1], pier[2], pier[3], 400);
    for (float z = pier[1] + 400; z < pier[3]; z += 800)
      for (float x : {pier[0] + 40, pier[2] - 80}) posts.Sides(x, -700, z, x + 40, 400, z + 40, 100);
    // The torch poles at the pier head.
    float top = 400.0f;
    for (const TownPlacedEffect& t : DemoTownPierTorches(pier)) {
      const float h = t.halfWidth;
      posts.Sides(t.x - h, t.foot, t.z - h, t.x + h, t.top, t.z + h, 100);
      top = std::max(top, t.top);
    }
    GroundObjectDesc p;
    SetBoxes(p, pier[0], -700, pier[1], pier[2], top, pier[3]);
    const SGroundDrawRecord d = g.Add(false, deck.vertices, deck.indices, kTexPierWood, 0);
    const SGroundDrawRecord s = g.Add(false, posts.vertices, posts.indices, kTexPierWood, 0x10);
    p.ranges[0] = {d, s};
    p.ranges[3] = {s};  // the posts stand in the water
    p.ranges[6] = {d};
    out.objects.push_back(p);
  }
}

void AddHouses(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  int n = 0;
  for (const TownBuilding& b : plan.buildings) {
    const TownRoof shape = DemoTownRoof(plan, b);
    const float x0 = shape.x0, x1 = shape.x1, z0 = shape.z0, z1 = shape.z1;
    const float foot = shape.foot, eaves = shape.eaves, ridge = shape.ridge;
    const WORD wallTexture = WORD(kTexPlaster + n % 3);
    Mesh walls, roof, windows, balconies;
    walls.Sides(x0, foot, z0, x1, eaves, z1, 256);
    // A chimney through the ridge, in the walls' plaster.
    TownPlacedEffect chimney;
    const bool hasChimney = DemoTownChimney(plan, static_cast<std::size_t>(n), &chimney);
    if (hasChimney) {
      const float h = chimney.halfWidth;
      walls.Sides(chimney.x - h, chimney.foot, chimney.z - h, chimney.x + h, chimney.top, chimney.z + h, 256);
      walls.Top(chimney.x - h, chimney.top, chimney.z - h, chimney.x + h, chimney.z + h, 256);
    }
    // Hip roof: four slopes to a ridge along the longer side.
    const float mx = (x0 + x1) * 0.5f, mz = (z0 + z1) * 0.5f, inset = std::min(x1 - x0, z1 - z0) * 0.5f;
    if (x1 - x0 >= z1 - z0) {
      roof.Quad({{x0, eaves, z0}, {x1, eaves, z0}, {x1 - inset, ridge, mz}, {x0 + inset, ridge, mz}}, 8, 4);
      roof.Quad({{x1, eaves, z1}, {x0, eaves, z1}, {x0 + inset, ridge, mz}, {x1 - inset, ridge, mz}}, 8, 4);
      roof.Quad({{x1, eaves, z0}, {x1, eaves, z1}, {x1 - inset, ridge, mz}, {x1 - inset, ridge, mz}}, 4, 4);
      roof.Quad({{x0, eaves, z1}, {x0, eaves, z0}, {x0 + inset, ridge, mz}, {x0 + inset, ridge, mz}}, 4, 4);
    } else {
      roof.Quad({{x1, eaves, z0}, {x1, eaves, z1}, {mx, ridge, z1 - inset}, {mx, ridge, z0 + inset}}, 8, 4);
      roof.Quad({{x0, eaves, z1}, {x0, eaves, z0}, {mx, ridge, z0 + inset}, {mx, ridge, z1 - inset}}, 8, 4);
      roof.Quad({{x0, eaves, z0}, {x1, eaves, z0}, {mx, ridge, z0 + inset}, {mx, ridge, z0 + inset}}, 4, 4);
      roof.Quad({{x1, eaves, z1}, {x0, eaves, z1}, {mx, ridge, z1 - inset}, {mx, ridge, z1 - inset}}, 4, 4);
    }
    // Windows on the south facade, a balcony over the middle one.
    const float wy = eaves - 350;
    for (float x = x0 + 200; x + 200 < x1; x += 400)
      windows.Quad({{x, wy, z0 - 2}, {x + 160, wy, z0 - 2}, {x + 160, wy + 220, z0 - 2}, {x, wy + 220, z0 - 2}}, 1, 1);
    const float bx = mx - 200;
    balconies.Quad(
        {{bx, wy - 60, z0 - 60}, {bx + 400, wy - 60, z0 - 60}, {bx + 400, wy + 60, z0 - 60}, {bx, wy + 60, z0 - 60}}, 4,
        1);
    GroundObjectDesc o;
    SetBoxes(o, x0, foot, z0 - 60, x1, hasChimney ? std::max(ridge, chimney.top) : ridge, z1);
    o.ranges[0] = {g.Add(false, walls.vertices, walls.indices, wallTexture, kGroundCullClockwise),
                   g.Add(false, roof.vertices, roof.indices, kTexRoof, kGroundCullClockwise)};
    o.ranges[1] = {g.Add(false, balconies.vertices, balconies.indices, kTexBalcony,
                         kGroundAlphaMask | kGroundAlphaTest0 | kGroundTextureAlpha)};
    if (!windows.vertices.empty())
      o.ranges[2] = {g.Add(false, windows.vertices, windows.indices, kTexWindow,
                           kGroundTextureAlpha | kGroundNoDepthWrite | kGroundDepthBias)};
    out.objects.push_back(o);
    ++n;
  }
}

// A tree: node 0 the base, node 1 the trunk top (the wind's axes), node 2
// the crown that sways; the crown's vertices blend between node 0 (weight 1
// at the bottom) and node 2.
GroundObjectDesc Tree(Geometry& g, float x, float z, bool ignore, bool collision) {
  const float y = Ground(x, z);
  Mesh trunk, crown;
  trunk.Sides(-30, 0, -30, 30, 500, 30, 100);
  for (int i = 0; i < 3; ++i) {
    const float a = float(i) * 1.0471976f, cx = std::cos(a) * 260, cz = std::sin(a) * 260;
    crown.Quad({{-cx, 350, -cz}, {cx, 350, cz}, {cx, 950, cz}, {-cx, 950, -cz}}, 1, 1, 0xFFFFFFFF, 1.0f);
    // Upper vertices follow node 2 (weight 0 for node 0), relative to it.
    for (std::size_t k = crown.vertices.size() - 2; k < crown.vertices.size(); ++k) {
      crown.vertices[k].weight = 0.0f;
      crown.vertices[k].y -= 500.0f;
    }
  }
  GroundObjectDesc o;
  o.objectClass = ignore ? 1 : 0;
  o.controllerKind = 0;  // plant
  // Matrix 0 places the tree; node 1 is the trunk top, node 2 the crown at
  // rest on it (its translation is the controller's offset).
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  o.nodes = {{0, 2}, {0, 1}, {1, 2}};
  o.matrices = {Translation(x, y, z), Translation(0, 500, 0), identity};
  SetBoxes(o, -260, 0, -260, 260, 950, 260);
  for (int i = 0; i < 3; ++i) {
    const float at = i == 0 ? x : i == 1 ? y : z;
    o.worldMin[i] = o.localMin[i] + at;
    o.worldMax[i] = o.localMax[i] + at;
  }
  SGroundDrawRecord bark = g.Add(false, trunk.vertices, trunk.indices, kTexBark, 0);
  SGroundDrawRecord leaves =
      g.Add(true, crown.vertices, crown.indices, kTexFoliage, kGroundAlphaTest08 | kGroundTextureAlpha);
  leaves.node = 0;
  leaves.blendNode = 2;
  leaves.secondMatrix = 2;
  o.ranges[0] = {bark, leaves};
  if (collision) {
    o.collision = MakeModelCollision({D3DXVECTOR4(x - 260, y + 350, z, 1), D3DXVECTOR4(x + 260, y + 350, z, 1),
                                      D3DXVECTOR4(x, y + 950, z, 1), D3DXVECTOR4(x, y + 350, z - 260, 1),
                                      D3DXVECTOR4(x, y + 350, z + 260, 1), D3DXVECTOR4(x, y + 950, z, 1)});
  }
  return o;
}

// Trees beside the walks are ignore objects: the follow camera passes behind
// them and they fade instead of hiding the walker; every other one of those
// has model collision. The rest are plain plants.
void AddTrees(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  const auto walks = WalkStreets(plan);
  int beside = 0;
  for (const TownPoint& p : PlazaSpots(plan, 5)) {
    bool ignore = false;
    for (const TownStreet* s : walks) ignore = ignore || DistanceToPath(p, s->path) < s->width * 0.5f + kBesideWalk;
    out.objects.push_back(Tree(g, p.x, p.z, ignore, ignore && beside % 2 == 0));
    if (ignore) ++beside;
  }
}

void AddTownWall(Geometry& g, GroundObjectFileContent& out) {
  // Along the south edge of the upper town, facing north into it.
  const float z = 15200.0f;
  for (float x = 30000.0f; x < 56000.0f; x += 3200.0f) {
    const float x1 = std::min(x + 3200.0f, 56000.0f);
    const float foot = std::min(Ground(x, z), Ground(x1, z)) - 50, top = std::max(Ground(x, z), Ground(x1, z)) + 600;
    Mesh wall;
    wall.Quad({{x1, foot, z}, {x, foot, z}, {x, top, z}, {x1, top, z}}, (x1 - x) / 400, (top - foot) / 400);
    GroundObjectDesc o;
    o.objectClass = 2;
    o.plane = D3DXVECTOR4(0, 0, 1, -z);
    SetBoxes(o, x, foot, z - 10, x1, top, z + 10);
    o.ranges[0] = {g.Add(false, wall.vertices, wall.indices, kTexWallStone, 0)};
    out.objects.push_back(o);
  }
}

void AddFountain(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  const auto spots = PlazaSpots(plan, 7);
  if (spots.empty()) return;
  const TownPoint p = spots[spots.size() / 2];
  const float y = Ground(p.x, p.z);
  Mesh basin, water;
  basin.Sides(p.x - 200, y, p.z - 200, p.x + 200, y + 120, p.z + 200, 100);
  water.Top(p.x - 190, y + 100, p.z - 190, p.x + 190, p.z + 190, 380);
  for (Vertex& v : water.vertices) {
    v.u *= 0.25f;  // one cell of 4 x 2
    v.v *= 0.5f;
  }
  GroundObjectDesc o;
  SetBoxes(o, p.x - 200, y, p.z - 200, p.x + 200, y + 120, p.z + 200);
  o.texAnims = {{4, 2, 8.0f}};
  SGroundDrawRecord w = g.Add(false, water.vertices, water.indices, kTexWater, kGroundTextureAlpha);
  w.texAnim = 0;
  o.ranges[0] = {g.Add(false, basin.vertices, basin.indices, kTexQuayStone, 0)};
  o.ranges[2] = {w};
  out.objects.push_back(o);
}

void AddShips(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  BYTE type = 1;
  for (const auto& pier : plan.piers) {
    for (float side : {-1.0f, 1.0f}) {
      if (type > 3) return;
      const float x = side < 0 ? pier[0] - 700 : pier[2] + 700, z = (pier[1] + pier[3]) * 0.5f;
      Mesh hull, sail;
      hull.Sides(-300, -200, -1200, 300, 300, 1200, 200);
      hull.Top(-300, 300, -1200, 300, 1200, 400);
      sail.Quad({{0, 400, -600}, {0, 400, 600}, {0, 1800, 600}, {0, 1800, -600}}, 1, 1);
      GroundObjectDesc o;
      o.controllerKind = type;
      o.matrices = {Translation(x, 0, z)};
      SetBoxes(o, -300, -200, -1200, 300, 1800, 1200);
      o.worldMin[0] += x - 200, o.worldMax[0] += x + 200, o.worldMin[2] += z, o.worldMax[2] += z;
      o.worldMax[1] += 200;
      o.ranges[0] = {g.Add(false, hull.vertices, hull.indices, kTexHull, 0x10)};
      o.ranges[2] = {g.Add(false, sail.vertices, sail.indices, kTexCanvas, kGroundTextureAlpha)};
      o.ranges[3] = o.ranges[0];
      // Node 0's own matrix is the identity; matrix 0 places the ship.
      D3DXMATRIX identity;
      D3DXMatrixIdentity(&identity);
      o.matrices.push_back(identity);
      o.nodes[0].matrix = 1;
      out.objects.push_back(o);
      ++type;
    }
  }
}

// A swaying cloth on three nodes (laundry line, tent roof, flag): `cloth`
// is in the object's frame at (x, y, z), its vertices of weight 0 (the free
// edges) follow node 2; `rigid`, when not empty, is drawn with node 0 (the
// line or the tent's poles).
GroundObjectDesc Cloth(Geometry& g, BYTE kind, float x, float y, float z, const Mesh& cloth, WORD texture,
                       const Mesh& rigid = Mesh{}, WORD rigidTexture = 0) {
  GroundObjectDesc o;
  o.controllerKind = kind;
  o.nodes = {{0, 1}, {0, 1}, {1, 1}};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  o.matrices = {Translation(x, y, z), identity};
  Mesh all = cloth;
  all.vertices.insert(all.vertices.end(), rigid.vertices.begin(), rigid.vertices.end());
  SetBoxesAround(o, all);
  // The world box leaves room for the swing.
  const float at[3] = {x, y, z};
  for (int i = 0; i < 3; ++i) {
    o.worldMin[i] = o.localMin[i] + at[i] - 100;
    o.worldMax[i] = o.localMax[i] + at[i] + 100;
  }
  SGroundDrawRecord r = g.Add(true, cloth.vertices, cloth.indices, texture, kGroundTextureAlpha | kGroundAlphaTest0);
  r.node = 0;
  r.blendNode = 2;
  r.secondMatrix = 2;
  o.ranges[0] = {r};
  if (!rigid.vertices.empty()) o.ranges[0].push_back(g.Add(false, rigid.vertices, rigid.indices, rigidTexture, 0));
  return o;
}

// A hanging rectangle, its top edge at y = 0 fixed and its lower edge free.
void AddHanging(Mesh& mesh, float x0, float x1, float height, float z = 0.0f) {
  mesh.Quad({{x0, -height, z}, {x1, -height, z}, {x1, 0, z}, {x0, 0, z}}, 1, 1);
  const std::size_t n = mesh.vertices.size();
  mesh.vertices[n - 4].weight = mesh.vertices[n - 3].weight = 0.0f;
}

// A flag: one hanging sheet.
Mesh FlagSheet(float width, float height) {
  Mesh m;
  AddHanging(m, -width / 2, width / 2, height);
  return m;
}

// A laundry line across `span`: the cord (rigid) and garments of varied
// widths and lengths pegged along it.
void LaundryLine(float span, Mesh& garments, Mesh& cord) {
  cord.Quad({{-span / 2, -6, 0}, {span / 2, -6, 0}, {span / 2, 0, 0}, {-span / 2, 0, 0}}, 8, 1, 0xFF606060);
  const float widths[] = {110, 70, 140, 90}, lengths[] = {160, 120, 90, 140};
  float x = -span / 2 + 60;
  for (int i = 0; i < 4 && x + widths[i] < span / 2; ++i) {
    AddHanging(garments, x, x + widths[i], lengths[i]);
    x += widths[i] + 50;
  }
}

// A market tent: a ridged roof of two sloping sheets (the ridge fixed, the
// eaves free) on four poles; the object's origin is the ridge's middle.
void MarketTent(float width, float depth, Mesh& roof, Mesh& poles) {
  const float w = width / 2, d = depth / 2, drop = 120;
  roof.Quad({{-w, -drop, -d}, {w, -drop, -d}, {w, 0, 0}, {-w, 0, 0}}, 2, 1);
  roof.Quad({{w, -drop, d}, {-w, -drop, d}, {-w, 0, 0}, {w, 0, 0}}, 2, 1);
  for (std::size_t k : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(5)}) roof.vertices[k].weight = 0.0f;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f})
      poles.Sides(sx * w - 8, -300, sz * d - 8, sx * w + 8, -drop, sz * d + 8, 100, 0xFF806040);
}

void AddCloths(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  // Laundry across lanes beside buildings, tents in plazas, flags on the
  // harbour office (the building nearest the first pier).
  // A line hangs across a lane cell with a building on each side (east and
  // west, or north and south: then the line runs along z).
  int laundry = 0, candidates = 0;
  const float S = plan.cellSize;
  for (int r = 1; r < plan.rows - 2 && laundry < 12; ++r)
    for (int c = 1; c < plan.columns - 2 && laundry < 12; ++c) {
      if (plan.Cell(c, r) != kTownLane) continue;
      // Lanes are two cells wide: building, lane, lane, building.
      const bool eastWest = plan.Cell(c - 1, r) == kTownBuilding && plan.Cell(c + 1, r) == kTownLane &&
                            plan.Cell(c + 2, r) == kTownBuilding;
      const bool northSouth = plan.Cell(c, r - 1) == kTownBuilding && plan.Cell(c, r + 1) == kTownLane &&
                              plan.Cell(c, r + 2) == kTownBuilding;
      if (!eastWest && !northSouth) continue;
      if (candidates++ % 4 != 0) continue;
      const float x = eastWest ? (c + 1) * S : (c + 0.5f) * S, z = eastWest ? (r + 0.5f) * S : (r + 1) * S;
      Mesh garments, cord;
      LaundryLine(760, garments, cord);
      GroundObjectDesc line = Cloth(g, 4, x, Ground(x, z) + 500, z, garments, kTexLaundry, cord, kTexTimber);
      if (!eastWest) {
        D3DXMATRIX turn, place;
        D3DXMatrixRotationY(&turn, 1.5707964f);
        D3DXMatrixMultiply(&place, &turn, &line.matrices[0]);
        line.matrices[0] = place;
      }
      out.objects.push_back(line);
      ++laundry;
    }
  const auto spots = PlazaSpots(plan, 11);
  for (std::size_t i = 0; i < spots.size() && i < 6; ++i) {
    Mesh roof, poles;
    MarketTent(400, 300, roof, poles);
    out.objects.push_back(Cloth(g, 5, spots[i].x + 150, Ground(spots[i].x, spots[i].z) + 300, spots[i].z, roof,
                                kTexCanvas, poles, kTexPierWood));
  }
  if (plan.buildings.empty()) return;
  const TownBuilding* office = &plan.buildings[0];
  float best = 1e30f;
  for (const TownBuilding& b : plan.buildings) {
    const float dx = (b.c0 + b.c1) * 0.5f * S - 15000.0f, dz = (b.r0 + b.r1) * 0.5f * S - 38000.0f;
    if (dx * dx + dz * dz < best) best = dx * dx + dz * dz, office = &b;
  }
  const float fx = office->c0 * S + 300, fz = office->r1 * S + 60;
  const float top = Ground(fx, fz) + office->height + 300;
  out.objects.push_back(Cloth(g, 6, fx, top, fz, FlagSheet(300, 200), kTexFlag));
  out.objects.push_back(Cloth(g, 7, fx + 600, top, fz, FlagSheet(200, 300), kTexFlag));
}

// An archway across each leg of the walks, where the follow camera passes
// under it (ignore objects: they fade while the camera looks through them;
// every other one has model collision on the front of its beam), moss
// decals on the plazas (drawn ahead of the others) and the gate in the town
// wall (its detail stage at any distance).
void AddArchesDecalsAndGate(const DemoTownPlan& plan, Geometry& g, GroundObjectFileContent& out) {
  int arches = 0;
  for (const TownStreet* street : WalkStreets(plan))
    for (std::size_t leg = 1; leg < street->path.size(); ++leg) {
      const TownPoint a = street->path[leg - 1], b = street->path[leg];
      const float length = std::hypot(b.x - a.x, b.z - a.z);
      if (length < 1.0f) continue;
      const TownPoint centre{(a.x + b.x) * 0.5f, (a.z + b.z) * 0.5f};
      const float dirX = (b.x - a.x) / length, dirZ = (b.z - a.z) / length, half = street->width * 0.5f;
      const float y = Ground(centre.x, centre.z);
      Mesh arch;
      arch.Sides(-half - 80, -50, -60, -half, 900, 60, 100);
      arch.Sides(half, -50, -60, half + 80, 900, 60, 100);
      arch.Sides(-half - 80, 900, -60, half + 80, 1100, 60, 100);
      arch.Top(-half - 80, 1100, -60, half + 80, 60, 100);
      PlaceAlong(arch, centre, dirX, dirZ, y);
      GroundObjectDesc o;
      o.objectClass = 1;
      SetBoxesAround(o, arch);
      o.ranges[0] = {g.Add(false, arch.vertices, arch.indices, kTexWallStone, 0)};
      if (arches % 2 == 0) {
        // The beam's face towards the walk's start: the first quad of its
        // sides, (-x, 900, -z) to (+x, 1100, -z).
        Mesh face;
        face.Quad({{-half - 80, 900, -60}, {half + 80, 900, -60}, {half + 80, 1100, -60}, {-half - 80, 1100, -60}}, 1,
                  1);
        PlaceAlong(face, centre, dirX, dirZ, y);
        auto at = [&face](int i) { return D3DXVECTOR4(face.vertices[i].x, face.vertices[i].y, face.vertices[i].z, 1); };
        o.collision = MakeModelCollision({at(0), at(1), at(3), at(1), at(2), at(3)});
      }
      out.objects.push_back(o);
      ++arches;
    }
  int decals = 0;
  for (const TownPoint& p : PlazaSpots(plan, 13)) {
    if (decals++ >= 16) break;
    const float y = Ground(p.x, p.z) + 2.0f;
    Mesh moss;
    moss.Top(p.x - 150, y, p.z - 150, p.x + 150, p.z + 150, 300);
    GroundObjectDesc o;
    o.flags = kGroundDrawnAhead;
    SetBoxes(o, p.x - 150, y, p.z - 150, p.x + 150, y, p.z + 150);
    o.ranges[2] = {g.Add(false, moss.vertices, moss.indices, kTexMoss,
                         kGroundTextureAlpha | kGroundNoDepthWrite | kGroundDepthBias)};
    out.objects.push_back(o);
  }
  const float gx = 43000.0f, gz = 15260.0f, gy = Ground(gx, gz);
  Mesh posts, grille;
  posts.Sides(gx - 500, gy - 50, gz - 60, gx - 400, gy + 800, gz + 60, 100);
  posts.Sides(gx + 400, gy - 50, gz - 60, gx + 500, gy + 800, gz + 60, 100);
  grille.Quad({{gx + 400, gy, gz}, {gx - 400, gy, gz}, {gx - 400, gy + 700, gz}, {gx + 400, gy + 700, gz}}, 8, 7);
  GroundObjectDesc gate;
  gate.flags = kGroundDetailAlways;
  SetBoxes(gate, gx - 500, gy - 50, gz - 60, gx + 500, gy + 800, gz + 60);
  gate.ranges[0] = {g.Add(false, posts.vertices, posts.indices, kTexWallStone, 0)};
  gate.ranges[1] = {g.Add(false, grille.vertices, grille.indices, kTexBalcony,
                          kGroundAlphaMask | kGroundAlphaTest0 | kGroundTextureAlpha)};
  out.objects.push_back(gate);
}

void AddScenery(Geometry& g, GroundObjectFileContent& out) {
  // Hills south of the town and the far shore across the basin.
  Mesh hills, shore;
  for (float x = 0; x < 57600; x += 9600) {
    const float h0 = 2600 + 500 * std::sin(x * 0.0003f), h1 = 2600 + 500 * std::sin((x + 9600) * 0.0003f);
    hills.Quad({{x + 9600, Ground(x + 9600, 12000), 12000},
                {x, Ground(x, 12000), 12000},
                {x, h0 + 1500, 0},
                {x + 9600, h1 + 1500, 0}},
               24, 12);
  }
  shore.Quad({{-20000, -100, 60000}, {80000, -100, 60000}, {80000, 1200, 66000}, {-20000, 1200, 66000}}, 100, 8);
  GroundObjectDesc h;
  SetBoxes(h, 0, 0, 0, 57600, 5000, 12000);
  h.ranges[0] = {g.Add(false, hills.vertices, hills.indices, kTexGrass, 0)};
  out.objects.push_back(h);
  GroundObjectDesc s;
  SetBoxes(s, -20000, -100, 60000, 80000, 1200, 66000);
  s.ranges[0] = {g.Add(false, shore.vertices, shore.indices, kTexShore, 0)};
  s.ranges[3] = s.ranges[0];
  out.objects.push_back(s);
}

}  // namespace

std::vector<Bytes> DemoTownTextureEntries() {
  std::vector<PackTextureImage> images(kTexCount);
  images[kTexCobbles] = Image(kPackSourceBGR, 128, 128, 8, 8, 0x807870, 1);
  images[kTexEarth] = Image(kPackSourceBGR, 128, 128, 1, 8, 0x8A6A48, 0);
  images[kTexPlaster] = Image(kPackSourceBGR, 64, 64, 7, 7, 0xE0D8C0, 0);
  images[kTexBrick] = Image(kPackSourceBGR, 64, 64, 1, 7, 0xA04830, 2);
  images[kTexTimber] = Image(kPackSourceBGR, 128, 128, 8, 8, 0xE8E0D0, 3);
  images[kTexRoof] = Image(kPackSourceBGR, 64, 64, 7, 7, 0xA84028, 4);
  images[kTexWindow] = Image(kPackSourceBGRA, 64, 64, 7, 7, 0x405060, 5);
  images[kTexBalcony] = Image(kPackSourceAlpha, 32, 32, 1, 6, 0x000000, 6);
  images[kTexFoliage] = Image(kPackSourceBGRA, 128, 128, 8, 8, 0x306020, 7);
  images[kTexBark] = Image(kPackSourceBGR, 32, 32, 1, 6, 0x503820, 3);
  images[kTexWater] = Image(kPackSourceBGRA, 256, 128, 1, 8, 0x3070A0, 8);  // 4 x 2 cells, not square
  images[kTexPierWood] = Image(kPackSourceBGR, 64, 64, 7, 7, 0x806040, 9);
  images[kTexQuayStone] = Image(kPackSourceBGR, 64, 64, 1, 7, 0x908880, 2);
  images[kTexCanvas] = Image(kPackSourceBGRA, 64, 64, 7, 7, 0xE8E0C8, 0);
  images[kTexLaundry] = Image(kPackSourceBGRA, 64, 32, 1, 7, 0xF0F0F8, 10);
  images[kTexFlag] = Image(kPackSourceBGRA, 64, 64, 7, 7, 0xC02020, 10);
  images[kTexHull] = Image(kPackSourceBGR, 128, 64, 1, 8, 0x604020, 9);
  images[kTexGrass] = Image(kPackSourceBGR, 256, 256, 9, 9, 0x507838, 0);
  images[kTexShore] = Image(kPackSourceBGR, 64, 64, 1, 7, 0x68784C, 0);
  images[kTexWallStone] = Image(kPackSourceBGR, 64, 64, 7, 7, 0x989080, 2);
  images[kTexMoss] = Image(kPackSourceBGRA, 64, 64, 7, 7, 0x486830, 7);
  std::vector<Bytes> entries;
  for (const PackTextureImage& image : images) entries.push_back(BuildPackTextureEntry(image));
  return entries;
}

bool BuildDemoTownGroundObjects(GroundObjectFileContent& out, std::string& error) {
  const DemoTownPlan& plan = DemoTown();
  out = GroundObjectFileContent{};
  out.landNumber = kDemoTownLandNumber;
  out.texturePack = BuildResPack(DemoTownTextureEntries());
  Geometry g(out);
  AddGroundTiles(plan, g, out);
  AddQuayAndPiers(plan, g, out);
  AddHouses(plan, g, out);
  AddTrees(plan, g, out);
  AddTownWall(g, out);
  AddFountain(plan, g, out);
  AddShips(plan, g, out);
  AddCloths(plan, g, out);
  AddArchesDecalsAndGate(plan, g, out);
  AddScenery(g, out);
  if (out.objects.size() > 0xFFFF) {
    error = "too many ground objects";
    return false;
  }
  return true;
}

void AddDemoTownFieldObjects(LandFieldContent& field) {
  const DemoTownPlan& plan = DemoTown();
  const float S = plan.cellSize;
  // An occluder on every facade of 1200 or more: A and C the upper corners,
  // B below A.
  for (const TownBuilding& b : plan.buildings) {
    const float x0 = b.c0 * S + 20, x1 = b.c1 * S - 20, z0 = b.r0 * S + 20, z1 = b.r1 * S - 20;
    const float foot = std::min({Ground(x0, z0), Ground(x1, z0), Ground(x0, z1), Ground(x1, z1)});
    const float top = foot + b.height;
    const float faces[4][4] = {{x0, z0, x1, z0}, {x1, z0, x1, z1}, {x1, z1, x0, z1}, {x0, z1, x0, z0}};
    for (const auto& f : faces) {
      const float length = std::fabs(f[2] - f[0]) + std::fabs(f[3] - f[1]);
      if (length < 1200.0f) continue;
      field.occluders.push_back(
          {D3DXVECTOR4(f[0], top, f[1], 1), D3DXVECTOR4(f[0], foot, f[1], 1), D3DXVECTOR4(f[2], top, f[3], 1)});
    }
  }
  // Guide areas: wells in plazas and bollards along the quay (circles),
  // free benches in plazas (bands), benches against the south facades
  // (bands reaching 25 towards the wall).
  auto area = [&field](int type, float ax, float az, float bx, float bz) {
    SGuideArea a;
    a.type = type;
    a.a = D3DXVECTOR4(ax, Ground(ax, az), az, 1);
    a.b = D3DXVECTOR4(bx, Ground(bx, bz), bz, 1);
    field.guideAreas.push_back(a);
  };
  const auto plazas = PlazaSpots(plan, 9);
  for (std::size_t i = 0; i < plazas.size(); ++i) {
    const TownPoint p = plazas[i];
    if (i % 2 == 0)
      area(0, p.x, p.z, p.x, p.z);
    else
      area(1, p.x - 200, p.z + 120, p.x + 200, p.z + 120);
  }
  for (float x = 6000; x < 37000; x += 2000) {
    bool onPier = false;
    for (const auto& pier : plan.piers) onPier = onPier || (x > pier[0] - 200 && x < pier[2] + 200);
    if (!onPier) area(0, x, plan.quayZ - 150, x, plan.quayZ - 150);
  }
  int benches = 0;
  for (const TownBuilding& b : plan.buildings) {
    if (benches >= 40) break;
    const int r = b.r0 - 1, c = (b.c0 + b.c1) / 2;
    if (r < 0 || !plan.Walkable(c, r)) continue;
    // Along -x so that N = (d.z, -d.x) / |d| points +z, towards the wall.
    const float z = b.r0 * S - 30, x1 = (b.c0 + b.c1) * 0.5f * S + 200, x0 = x1 - 400;
    area(2, x1, z, x0, z);
    ++benches;
  }
  field.swayAmount = 30.0f;
  // A unit wind from the south-west.
  field.windZ = 0.6f;
  field.windX = 0.8f;
}

}  // namespace datagen
