/*
 * Two parts work together here. CLODShoreSource hands out the LOD terrain's cells and patches as
 * opaque identities and turns a patch into coast spans, and CBeachWave keeps one strip of waves
 * per (cell, segment) pair. Update only adds up time. Build drops strips whose cell or segment has
 * gone, ages the rest by that time, gives new segments strips of randomly aged waves, rewrites the
 * dynamic vertex buffer from the waves left and zeroes the time, and Render draws what Build
 * wrote. A lost device frees only the buffer; the texture and strips stay until the reset makes a
 * new one.
 */
#include "ocean/scene/BeachWave.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/DataFiles.h"
#include "core/WinFile.h"
#include "land/LODMap.h"
#include "land/LODTerrain.h"
#include "ocean/QSOceanEnvironment.h"
#include "render/DX3DDevice.h"
#include "render/DXTexture.h"
#include "render/TextureCreator.h"

namespace {

constexpr DataFileId kDataFileBeachWave = 31;
// The span length per wave piece, the length of a wave's push across the shore, and the cap on a
// quad's width along it, in world units.
constexpr float kSpanPiece = 2400.0f;
constexpr float kPushLength = 1200.0f;
constexpr float kMaxWidth = 3600.0f;
constexpr float kPi = 3.14159265358979f;

// Uniform in [0, 1]: rand() % 32768 gives 0 to 32767, so both ends can be reached.
float RandUnit() {
  return static_cast<float>(std::rand() % 32768) / 32767.0f;
}

// White RGB with the clamped alpha in the top byte; alpha 0.5 gives 127 because the cast truncates
// 127.5.
D3DCOLOR White(float alpha) {
  const DWORD a = static_cast<DWORD>(std::clamp(alpha, 0.0f, 1.0f) * 255.0f);
  return (a << 24) | 0x00FFFFFFu;
}

}  // namespace

// --- the terrain's shore -------------------------------------------------------------------

void CLODShoreSource::GetCells(std::vector<const void*>* cells) {
  cells->clear();
  if (!m_terrain) return;
  // Null cells are skipped.
  for (CLODMap* cell : m_terrain->Cells())
    if (cell) cells->push_back(cell);
}

void CLODShoreSource::GetSegments(const void* cell, const D3DXVECTOR4& point, float range,
                                  std::vector<const void*>* segments) {
  segments->clear();
  if (!m_terrain) return;
  // A cell pointer that is not among the terrain's cells leaves the list empty.
  for (CLODMap* map : m_terrain->Cells()) {
    if (map != cell) continue;
    std::vector<CLODCell*> patches;
    map->CollectPatchesNear(D3DXVECTOR3(point.x, point.y, point.z), range, &patches);
    for (CLODCell* patch : patches) segments->push_back(patch);
  }
}

void CLODShoreSource::GetSpans(const void* cell, const void* segment, float waterHeight,
                               std::vector<SLODSegment>* spans) {
  spans->clear();
  if (!m_terrain) return;
  for (CLODMap* map : m_terrain->Cells()) {
    if (map != cell || !map->Params()) continue;
    // Only a patch of this cell that is still there.
    const CLODCell* patch = nullptr;
    // The segment is matched by address against the cell's current patches, so an identity whose
    // patch is gone yields no spans and is never dereferenced.
    for (const CLODCell& p : map->patches)
      if (&p == segment) patch = &p;
    if (!patch) return;
    // Cells with a positive maxlod read their vertices from the terrain's shared pool; the others
    // read their own corner vertices.
    if (map->Params()->maxlod > 0) {
      const STerrainVertexPool& pool = m_terrain->Pool();
      patch->GetCoastSegments(spans, waterHeight, pool.Data(), pool.Capacity());
    } else {
      patch->GetCoastSegments(spans, waterHeight, map->cornerVertices.data(),
                              static_cast<DWORD>(map->cornerVertices.size()));
    }
    return;
  }
}

// --- the waves -----------------------------------------------------------------------------

CBeachWave::~CBeachWave() {
  ReleaseAll();
}

void CBeachWave::ReleaseBuffer() {
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
}

void CBeachWave::ReleaseAll() {
  ReleaseBuffer();
  // Clearing the strips means the next Build spawns every segment afresh with random ages.
  C3DResource::Release(m_texture);
  m_texture = nullptr;
  m_strips.clear();
  m_quadCount = 0;
}

BOOL CBeachWave::CreateBuffer(CDX3DDevice* device) {
  ReleaseBuffer();
  if (!device) return 0;
  // Room for kCapacity quads of six 24-byte vertices (144000 bytes). The buffer is dynamic in the
  // default pool, so the lost-device path frees it and the reset makes it again.
  m_buffer =
      device->CreateVertexBuffer(kCapacity * kQuadBytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kFVF, D3DPOOL_DEFAULT);
  return m_buffer != nullptr;
}

BOOL CBeachWave::Create(CDX3DDevice* device) {
  ReleaseAll();
  m_time = 0.0f;
  m_device = device;
  std::string path;
  // A missing path or a file that won't open returns 0 after ReleaseAll, leaving neither texture
  // nor buffer.
  if (!GetDataFilePath(kDataFileBeachWave, path)) return 0;
  CWinFile file;
  if (!file.Open(path.c_str())) return 0;
  return Create(device, &file);
}

BOOL CBeachWave::Create(CDX3DDevice* device, IFile* textureFile) {
  ReleaseAll();
  m_time = 0.0f;
  m_device = device;
  CTextureCreator* creator = GetOceanServices().textureCreator;
  if (!creator || !textureFile) return 0;
  m_texture = creator->LoadTexture(textureFile, TRUE);
  if (!m_texture) return 0;
  return CreateBuffer(device);
}

void CBeachWave::OnLostDevice(CDX3DDevice*) {
  ReleaseBuffer();
}

BOOL CBeachWave::OnResetDevice(CDX3DDevice* device) {
  // A null device keeps the one remembered from Create or the previous reset.
  if (device) m_device = device;
  return CreateBuffer(m_device);
}

void CBeachWave::ReleaseDeviceObjects(CDX3DDevice*) {
  ReleaseBuffer();
}

// Example: 6000 gives 6000 / 2400 + 0.5 = 3.0, so 3 waves; 5000 gives 2.58, truncated to 2, which
// falls back to 1. A NaN length fails the comparison and also gets 1.
int CBeachWave::WaveCountForSpan(float length) {
  if (!(length > kSpanPiece)) return 1;
  // No span gets more waves than the buffer holds quads: a longer one (an
  // endless one too) is cut into that many pieces, so the count fits an int
  // and a span's spawning stays short however wide the terrain's patches.
  const float pieces = std::min(length / kSpanPiece + 0.5f, static_cast<float>(kCapacity));
  const int n = static_cast<int>(pieces);
  return n <= 2 ? 1 : n;
}

void CBeachWave::QuadAlphas(float p, float* nearAlpha, float* farAlpha) {
  // q = (2p - 1)^2. Before half age the near edge fades in (p = 0.25: near 0.75) while the far
  // edge stays clear. After it the far edge rises to 1 at p = 0.75 and falls back to 0 at p = 1 (p
  // = 0.75: near 0.9375, far 1). Near alpha is 0 at both p = 0 and p = 1.
  const float q = (2.0f * p - 1.0f) * (2.0f * p - 1.0f);
  if (p < 0.5f) {
    *nearAlpha = 1.0f - q;
    *farAlpha = 0.0f;
  } else {
    *nearAlpha = 1.0f - q * q;
    *farAlpha = 1.0f - 16.0f * (0.75f - p) * (0.75f - p);
  }
}

BOOL CBeachWave::MakeWave(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, BOOL randomPhase, SWave* wave) {
  const float dx = p1.x - p0.x, dz = p1.z - p0.z;
  const float l = std::sqrt(dx * dx + dz * dz);
  // A vertical span has no direction along the shore.
  if (!(l > 1e-6f) || !std::isfinite(l)) return 0;
  SWave w;
  // The push is the span's horizontal direction turned a quarter turn, (-dz, dx) / l, scaled to
  // 1200, and the height difference is ignored. Example: a span from (0,0,0) to (1000,0,0) gives
  // pushX 0 and pushZ 1200.
  w.pushX = kPushLength * -dz / l;
  w.pushZ = kPushLength * dx / l;
  // The quad is twice the span's horizontal length, at most 3600, centred on the span's midpoint;
  // the example gives extentX 2000 and startX -500 before the random offset.
  const float width = std::min(2.0f * l, kMaxWidth);
  w.extentX = width * dx / l;
  w.extentZ = width * dz / l;
  w.startX = (p0.x + p1.x) * 0.5f - w.extentX * 0.5f;
  w.startZ = (p0.z + p1.z) * 0.5f - w.extentZ * 0.5f;
  // s lies in [0, 0.6] of the push and u in [-0.3, 0.3] of the extent, so each wave is shifted by
  // a random part of both.
  const float s = (2.0f * static_cast<float>(std::rand() % 32768) / 32767.0f - 1.0f) * 0.3f + 0.3f;
  const float u = (2.0f * static_cast<float>(std::rand() % 32768) / 32767.0f - 1.0f) * 0.3f;
  w.startX += w.pushX * s + w.extentX * u;
  w.startZ += w.pushZ * s + w.extentZ * u;
  // Chooses which half of the texture's v range the quad shows.
  w.half = std::rand() % 2;
  w.phase = randomPhase ? RandUnit() : 0.0f;
  *wave = w;
  return 1;
}

BOOL CBeachWave::MakeQuad(const SWave& w, SVertex out[6]) {
  float a = 0.0f, b = 0.0f;
  QuadAlphas(w.phase, &a, &b);
  // Waves at phase 0 (fresh spawns) and at phase 1 have near alpha 0 and take no slot in the
  // buffer.
  if (a == 0.0f) return 0;
  // e moves the near edge along the push: 1 at phase 0, -0.2 at phase 5/6 where the cosine is -1,
  // and about -0.09 at phase 1.
  const float e = std::cos(w.phase * 1.2f * kPi) * 0.6f + 0.4f;
  const float fx = w.startX + e * w.pushX, fz = w.startZ + e * w.pushZ;
  const D3DCOLOR nearColor = White(a), farColor = White(b);
  // Half 0 maps v from 1 to 0.5 across the push and half 1 from 0.5 to 0; u runs from 1 to 0 along
  // the extent. Every vertex lies at y = 0.
  const float vNear = w.half ? 0.5f : 1.0f;
  const float vFar = w.half ? 0.0f : 0.5f;
  const SVertex f{fx, 0.0f, fz, nearColor, 1.0f, vNear};
  const SVertex fp{fx + w.pushX, 0.0f, fz + w.pushZ, farColor, 1.0f, vFar};
  const SVertex fe{fx + w.extentX, 0.0f, fz + w.extentZ, nearColor, 0.0f, vNear};
  const SVertex fep{fx + w.extentX + w.pushX, 0.0f, fz + w.extentZ + w.pushZ, farColor, 0.0f, vFar};
  // Two triangles share the diagonal fe-fp; Render turns culling off, so their winding does not
  // matter.
  out[0] = f;
  out[1] = fp;
  out[2] = fe;
  out[3] = fe;
  out[4] = fp;
  out[5] = fep;
  return 1;
}

void CBeachWave::Spawn(SStrip& strip, IShoreSource* shore, float waterHeight, BOOL randomPhase) {
  std::vector<SLODSegment> spans;
  // Spans are fetched again on each spawn, so a changed water height or coast shows up in the next
  // waves.
  shore->GetSpans(strip.cell, strip.segment, waterHeight, &spans);
  for (const SLODSegment& span : spans) {
    const D3DXVECTOR3 d = span.end - span.start;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Each span is cut into n equal pieces with one wave each; MakeWave drops any piece without
    // horizontal length.
    const int n = WaveCountForSpan(length);
    for (int i = 0; i < n; ++i) {
      const D3DXVECTOR3 a = span.start + d * (static_cast<float>(i) / static_cast<float>(n));
      const D3DXVECTOR3 b = span.start + d * (static_cast<float>(i + 1) / static_cast<float>(n));
      SWave wave;
      if (MakeWave(a, b, randomPhase, &wave)) strip.waves.push_back(wave);
    }
  }
}

void CBeachWave::Advance(SStrip& strip, IShoreSource* shore, float waterHeight, float t) {
  // t is the time since the last full Build: phase grows by 0.2 t, and a wave is removed once it
  // reaches 1, five seconds after spawning at phase 0.
  strip.spawnTimer += t;
  for (SWave& wave : strip.waves) wave.phase += kAgeRate * t;
  std::erase_if(strip.waves, [](const SWave& wave) { return wave.phase >= 1.0f; });
  // Ageing and removal run before the spawn, so new waves start this frame at phase 0. The timer
  // is set to 0 rather than reduced by the period, so a long gap still spawns only one batch.
  if (strip.spawnTimer >= kSpawnPeriod) {
    Spawn(strip, shore, waterHeight, 0);
    strip.spawnTimer = 0.0f;
  }
}

void CBeachWave::Build(const D3DXVECTOR4& eye, IShoreSource* shore, float waterHeight, BOOL enabled) {
  m_quadCount = 0;
  // An early return leaves m_time and the strips untouched, so the next full build ages them by
  // the whole gap.
  if (!enabled || !shore || !m_buffer) return;
  const float t = m_time;

  std::vector<const void*> cells;
  shore->GetCells(&cells);
  // Strips of cells that the source no longer lists are dropped first.
  std::erase_if(m_strips, [&cells](const SStrip& strip) {
    return std::find(cells.begin(), cells.end(), strip.cell) == cells.end();
  });

  std::vector<SStrip> kept;
  kept.reserve(m_strips.size());
  std::vector<const void*> segments;
  for (const void* cell : cells) {
    shore->GetSegments(cell, eye, kGatherRange, &segments);
    for (SStrip& strip : m_strips) {
      if (strip.cell != cell) continue;
      // Erasing the matched segment leaves only new segments for the loop below; a second strip
      // for the same segment then finds no match and is dropped.
      auto listed = std::find(segments.begin(), segments.end(), strip.segment);
      if (listed == segments.end()) continue;  // left the neighbourhood: deleted
      segments.erase(listed);
      Advance(strip, shore, waterHeight, t);
      kept.push_back(std::move(strip));
    }
    // New segments get strips whose waves have random ages, so their waves do not all start at
    // phase 0 together.
    for (const void* segment : segments) {
      SStrip strip;
      strip.cell = cell;
      strip.segment = segment;
      Spawn(strip, shore, waterHeight, 1);
      kept.push_back(std::move(strip));
    }
  }
  // This replaces the moved-from strips left in m_strips.
  m_strips = std::move(kept);

  void* data = nullptr;
  // DISCARD gives a fresh buffer each frame; if the lock fails, m_quadCount stays 0 and Render
  // draws nothing.
  if (SUCCEEDED(m_buffer->Lock(0, 0, &data, D3DLOCK_DISCARD)) && data) {
    auto* out = static_cast<SVertex*>(data);
    int count = 0;
    for (const SStrip& strip : m_strips) {
      for (const SWave& wave : strip.waves) {
        // Waves past kCapacity quads keep ageing but are not drawn this frame; the break ends each
        // remaining strip's loop at once.
        if (count >= kCapacity) break;
        if (MakeQuad(wave, out + count * 6)) ++count;
      }
    }
    m_buffer->Unlock();
    m_quadCount = count;
  }
  // Zeroed even when the lock failed, because the strips were already advanced by this time.
  m_time = 0.0f;
}

void CBeachWave::Render(CDX3DDevice* device) {
  if (!device || !m_buffer || !m_texture || m_quadCount <= 0) return;
  device->SetLighting(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetSamplerAddress(0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Vertices are written in world coordinates, so the world matrix is the identity.
  device->SetWorldMatrix(&identity);
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  device->SetFVF(kFVF);
  device->SetStreamSource(0, m_buffer, kStride);
  m_texture->Apply(device, 0, 0);
  // Two triangles per quad.
  device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(2 * m_quadCount));
  // Sampler addressing, z writes and lighting are set back to wrap, on and on; culling and
  // blending stay as set above.
  device->SetSamplerAddress(0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP);
  device->SetZWriteEnable(TRUE);
  device->SetLighting(TRUE);
}
