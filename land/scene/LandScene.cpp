#include "land/scene/LandScene.h"

#include "ui/Accessory.h"

#include <algorithm>
#include <cmath>

#include "app/RenderSettings.h"
#include "app/tour/BenchmarkSession.h"
#include "core/DataFiles.h"
#include "core/WinFile.h"
#include "core/WinMemFile.h"
#include "game/GameCore.h"
#include "land/GroundObjectManager.h"
#include "land/QSGroundInfo.h"

IMPLEMENT_DYNCREATE(CLandScene, CMainScene)

namespace {

void ApplyLight(CParallelLight& light, const SLandLight& record) {
  light.SetColor(record.color);
  light.SetAmbient(record.ambient);
  light.SetDirection(record.direction);
}

}  // namespace

CLandScene::CLandScene() = default;
CLandScene::~CLandScene() = default;

BOOL CLandScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_device = device;
  if (!CMainScene::Create(device, frame, parameter)) return 0;
  // The message balloons follow this scene's characters.
  CAccessoryManager::GetInstance()->AttachScene(this, 1);
  return 1;
}

BOOL CLandScene::Destroy() {
  m_ground.reset();
  return CMainScene::Destroy();
}

BOOL CLandScene::CreateSceneObjects() {
  if (!CMainScene::CreateSceneObjects()) return 0;
  const int n = GetGameCore()->GetMap().GetCurrentLandNumber();
  GetBenchmarkSession().NoteSceneLoad();
  auto ground = std::make_unique<CGroundObjectManager>();
  std::string path;
  if (!GetNumberedDataFilePath(13, kGroundObjectFileBase + n, path)) return 0;
  DWORD options = 0;
  int textureSize = 0;
  GetTextureLoadOptions(GetRenderSettings(), &options, &textureSize);
  if (!ground->Load(m_device, n, options, textureSize, path.c_str())) return 0;
  m_ground = std::move(ground);
  return LoadLandField(n);
}

void CLandScene::GetTextureLoadOptions(const CRenderSettings& settings, DWORD* flags, int* textureSize) {
  const SRenderSettings& effective = settings.GetEffective();
  DWORD f = 0;
  if (effective.mipmap != 0) f |= 1;
  if (effective.dxt == 0) f |= 2;
  if (settings.GetVideoMemoryMB() <= CRenderSettings::kLowVideoMemoryMB) f |= 4;
  if (flags) *flags = f;
  if (textureSize) *textureSize = effective.tex3DSize;
}

void CLandScene::UpdateSceneObjects(float dt) {
  if (m_ground) m_ground->Update(dt);
  CMainScene::UpdateSceneObjects(dt);
}

BOOL CLandScene::LoadLandField(int n) {
  std::string path;
  if (!GetNumberedDataFilePath(13, kLandFieldFileBase + n, path)) return 0;
  CWinFile file;
  if (!file.Open(path.c_str())) return 0;
  std::vector<BYTE> bytes(file.GetLength());
  if (!bytes.empty() && file.Read(bytes.data(), static_cast<DWORD>(bytes.size())) != bytes.size()) return 0;
  file.Close();
  return LoadLandField(bytes.data(), bytes.size(), n);
}

BOOL CLandScene::LoadLandField(const BYTE* data, size_t size, int n) {
  if (!data || size > 0xFFFFFFFFu) return 0;
  CWinMemFile file(data, static_cast<DWORD>(size));
  SLandFieldSettings settings;
  if (!ReadLandFieldSettings(file, n, settings)) return 0;
  m_landFog = settings.landFog;
  m_waterFog = settings.waterFog;
  for (int i = 0; i < 3; ++i) ApplyLight(m_lights[i], settings.lights[i]);
  m_shadowDirection = settings.shadowDirection;
  m_shadowColor = settings.shadowColor;
  // The water's sun: the ocean record's colours; it shines straight down
  // until a sky gives the sun's direction.
  m_lights[3].SetColor(settings.ocean.sunColor);
  m_lights[3].SetAmbient(settings.ocean.sunAmbient);
  m_lights[3].SetDirection(D3DVECTOR{0.0f, -1.0f, 0.0f});
  m_hasWater = settings.ocean.hasWater ? 1 : 0;
  m_detailDistance = settings.ocean.detailDistance;
  if (m_hasWater) {
    m_waterColor = settings.ocean.waterColor;
    m_deepWaterColor = settings.ocean.deepWaterColor;
  }
  const SLandFieldHeader& h = settings.header;
  if (!LoadLoopSounds(SSceneObjectBlock{h.loopSoundOffset, h.loopSoundCount}, data, size)) return 0;
  if (!LoadPlacedEffects(SSceneObjectBlock{h.lifeSoundOffset, h.lifeSoundCount}, data, size)) return 0;
  if (m_ground && !m_ground->LoadFieldSections(h, file)) return 0;
  return 1;
}

BOOL CLandScene::IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, D3DXVECTOR4* hit) {
  if (!m_ground) return 0;
  const D3DXVECTOR4 ray[2] = {from, to};
  SGroundHit record;
  if (!m_ground->RayTest(ray, 2, record)) return 0;
  if (hit) *hit = record.point;
  return 1;
}

float CLandScene::GetGroundHeight(float x, float z) {
  return m_ground ? m_ground->GetHeight(x, z) : 0.0f;
}

void CLandScene::QueryLandTerrain(float x, float z, SGroundInfo* out) {
  if (m_ground && out) m_ground->GetGroundInfo(x, z, *out);
}

void CLandScene::ClampToField(D3DXVECTOR4* position) {
  if (!m_ground || !position) return;
  if (const CQSGroundInfo* grid = m_ground->GetGroundInfo()) {
    const float width = static_cast<float>(grid->GetColumns()) * grid->GetCellSizeX();
    const float depth = static_cast<float>(grid->GetRows()) * grid->GetCellSizeZ();
    // NaN goes to the origin edge.
    position->x = position->x > 0.0f ? std::min(position->x, width) : 0.0f;
    position->z = position->z > 0.0f ? std::min(position->z, depth) : 0.0f;
  }
  position->y = GetGroundHeight(position->x, position->z);
}

void CLandScene::SetLandTerrain(std::unique_ptr<CGroundObjectManager> ground) {
  m_ground = std::move(ground);
}
