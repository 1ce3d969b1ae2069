#include "sky/CloudManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/RenderSettings.h"
#include "ocean/SeaAreaMap.h"
#include "render/Camera.h"
#include "render/DX3DDevice.h"
#include "render/Light.h"
#include "sky/CloudPlaneRenderer.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/WeatherState.h"

namespace {

constexpr float kCellQuarter = kCloudCellSize / 4.0f;  // the plane's overhang
constexpr float kCellHalf = kCloudCellSize / 2.0f;

float Rand(float scale) {
  return float(std::rand()) * scale / 32767.0f;
}

float Approach(float value, float target, float step) {
  if (value < target) return std::min(value + step, target);
  return std::max(value - step, target);
}

int Wrap3(int v) {
  return ((v % 3) + 3) % 3;
}

}  // namespace

// --- one entry -------------------------------------------------------------------------------

BOOL CCloudCell::InitCell(DWORD pieceCount, float far, CCloudPiecesOperatorRenderer* renderer) {
  SCloudOperatorParams params;
  params.fadeStart = kCellHalf;
  params.fadeEnd = std::sqrt(2.0f) * kCloudCellSize * 0.5f;
  params.radius = far;
  if (!Init(pieceCount, 0.5f, params, renderer, 0)) return FALSE;
  SCloudPlaneParams plane;
  plane.follow = 0;
  plane.cells = kCloudCellPlaneCells;
  plane.size = 1.5f * kCloudCellSize;
  plane.textureRepeat = 5.0f;
  plane.originX = plane.originZ = -0.75f * kCloudCellSize;
  if (!m_plane.Init(plane)) return FALSE;
  m_pieceSpeed = 0.0f;
  return TRUE;
}

SCloudVector2 CCloudCell::GetCellMiddle() const {
  return {float(m_cellX) * kCloudCellSize + kCellHalf, float(m_cellZ) * kCloudCellSize + kCellHalf};
}

void CCloudCell::Layout(const SCloudVector2& player, int x, int z, int kind, BOOL isCentre) {
  if (x == m_cellX && z == m_cellZ) {
    const DWORD count = GetPieceCount();
    if (m_isCentre && !isCentre) m_targetCount = std::min(m_targetCount / 2, count);
    if (!m_isCentre && isCentre) m_targetCount = std::min(m_targetCount * 2, count);
    m_isCentre = isCentre;
    return;
  }
  m_isCentre = isCentre;
  m_cellX = x;
  m_cellZ = z;
  m_kind = kind;
  const float baseX = float(x) * kCloudCellSize, baseZ = float(z) * kCloudCellSize;
  m_plane.SetOrigin(baseZ - kCellQuarter, baseX - kCellQuarter);
  ApplyWeather(TRUE);
  SetCentre(baseZ + kCellHalf, baseX + kCellHalf);
  if (isCentre) {
    Scatter(nullptr, nullptr);
    m_pieceSpeed = 1.0f;
  } else {
    const SCloudVector2 middle = GetCellMiddle();
    const SCloudVector2 toward{player.x - middle.x, player.z - middle.z};
    Scatter(nullptr, &toward);
    m_pieceSpeed = 0.1f;
  }
}

void CCloudCell::ApplyWeather(BOOL immediate) {
  float share = 0.0f;
  switch (m_kind) {
    case WEATHER_CLEAR:
      m_plane.Hide(immediate);
      share = Rand(0.5f);
      break;
    case WEATHER_CLOUDY:
      m_plane.Show(immediate);
      share = Rand(0.2f);
      break;
    case WEATHER_RAIN:
    case WEATHER_SNOW:
      m_plane.Show(immediate);
      share = Rand(0.5f);
      share = share < 0.2f ? 0.2f : Rand(0.5f);
      break;
    case WEATHER_STORM:
    case WEATHER_SNOWSTORM:
      m_plane.Show(immediate);
      share = 1.0f;
      break;
    default:
      break;
  }
  SetActiveShare(m_isCentre ? share : share / 2.0f);
}

void CCloudCell::UpdateCell(float dt, const CCamera* camera, int kind, const SCloudWind& wind, BOOL allowHide,
                            const SCloudVector2& player) {
  if (kind != m_kind) {
    m_kind = kind;
    ApplyWeather(FALSE);
  }
  m_pieceSpeed = Approach(m_pieceSpeed, m_isCentre ? 1.0f : 0.1f, 0.03f * dt);
  if (camera == nullptr) return;
  const float planeStep = dt * float(wind.speed) / 255.0f * 0.2f;
  m_plane.Update(camera, D3DXVECTOR4(wind.x * planeStep, 0.0f, wind.z * planeStep, 0.0f), dt, allowHide, 0.0f);
  const float pieceStep = dt * (float(wind.speed) * 0.03125f * 60000.0f + 100.0f) * m_pieceSpeed;
  SCloudVector2 direction{-wind.x, -wind.z};
  if (!m_isCentre) {
    const SCloudVector2 middle = GetCellMiddle();
    direction = {player.x - middle.x, player.z - middle.z};
  }
  Update(dt, camera, SCloudVector2{wind.x * pieceStep, wind.z * pieceStep}, direction);
}

// --- the manager -----------------------------------------------------------------------------

CCloudManager::CCloudManager() {
  SetCloudLightFactor(0.1f);
}

CCloudManager::~CCloudManager() {
  Destroy();
}

BOOL CCloudManager::Create(CDX3DDevice* device, CTextureCreator* creator) {
  m_created = 0;
  Destroy();
  m_lighting.bumpEnabled = GetRenderSettings().GetEffective().multiTexture;
  m_pieceRenderer = new CCloudPiecesOperatorRenderer;
  m_planeRenderer = new CCloudPlaneRenderer;
  if (device) {
    device->AddDeviceMemory(m_pieceRenderer);
    device->AddDeviceMemory(m_planeRenderer);
  }
  CCamera* camera = device ? device->GetCamera() : nullptr;
  const float far = camera ? camera->GetFar() : GetRenderSettings().GetEffective().GetFarDistance();
  m_cells = new CCloudCell[9];
  std::vector<CCloudPiecesOperator*> operators;
  std::vector<CCloudPlane*> planes;
  for (int i = 0; i < 9; ++i) {
    if (!m_cells[i].InitCell(kCloudCellPieces, far, m_pieceRenderer)) return FALSE;
    m_order[i] = static_cast<BYTE>(i);
    operators.push_back(&m_cells[i]);
    planes.push_back(&m_cells[i].GetPlane());
  }
  std::string sheets, layer;
  if (!GetSkyDataFilePath(kDataFileCloudSheets, sheets) || !GetSkyDataFilePath(kDataFileCloudLayer, layer))
    return FALSE;
  if (!m_pieceRenderer->Create(device, creator, operators, &m_lighting, sheets.c_str(), 0, TRUE)) return FALSE;
  return m_planeRenderer->Create(device, creator, &m_lighting, layer.c_str(), planes);
}

void CCloudManager::Destroy() {
  m_created = 0;
  delete[] m_cells;
  m_cells = nullptr;
  if (m_planeRenderer) {
    m_planeRenderer->Unlink();
    m_planeRenderer->Release();
    delete m_planeRenderer;
    m_planeRenderer = nullptr;
  }
  if (m_pieceRenderer) {
    m_pieceRenderer->Unlink();
    m_pieceRenderer->ReleaseDeviceObjects(nullptr);
    delete m_pieceRenderer;
    m_pieceRenderer = nullptr;
  }
}

bool CCloudManager::GetPlayer(SCloudVector2* player, D3DXVECTOR4* position) {
  ISkyWorld* world = GetSkyWorld();
  D3DXVECTOR4 p(0.0f, 0.0f, 0.0f, 1.0f);
  if (world == nullptr || !world->HasPlayer() || !world->GetPlayerPosition(&p)) return false;
  if (position) *position = p;
  if (player) *player = {p.x, p.z};
  return true;
}

void CCloudManager::ReadWind(float* z, float* x, unsigned* speed) const {
  *z = g_weatherState.windDirection[2];
  *x = g_weatherState.windDirection[0];
  *speed = GetWindSpeed();
}

void CCloudManager::LayoutAll(const SCloudVector2& player, int cellX, int cellZ) {
  m_centreCellX = cellX;
  m_centreCellZ = cellZ;
  for (int slot = 0; slot < 9; ++slot)
    m_cells[m_order[slot]].Layout(player, cellX + slot % 3 - 1, cellZ + slot / 3 - 1, GetCellWeather(slot), slot == 4);
}

void CCloudManager::Reset() {
  if (m_cells == nullptr) return;
  ReadWind(&m_windZ, &m_windX, &m_windSpeed);
  m_previousWindZ = m_windZ;
  m_previousWindX = m_windX;
  m_previousWindSpeed = m_windSpeed;
  m_windBlend = 1.0f;
  m_usedWind = {m_windZ, m_windX, m_windSpeed};
  SCloudVector2 player;
  D3DXVECTOR4 position;
  if (GetPlayer(&player, &position)) {
    int cx = 0, cz = 0;
    CSeaAreaMap::WorldToCell(position, &cx, &cz);
    for (int i = 0; i < 9; ++i) m_order[i] = static_cast<BYTE>(i);
    LayoutAll(player, cx, cz);
    m_created = 1;
  }
  const int k = m_cells[m_order[4]].GetKind();
  const bool unfair = k >= WEATHER_RAIN && k <= WEATHER_SNOWSTORM;
  m_overcast = unfair ? 1.0f : 0.0f;
  m_clearFactor = unfair ? 0.0f : 1.0f;
  m_calmFactor = IsStormWeather(k) ? 0.0f : 1.0f;
  m_viewCover = m_lightCover = 0.0f;
}

void CCloudManager::SetLighting(const CParallelLight& light) {
  const D3DVECTOR d = light.GetDirection();
  const D3DCOLORVALUE& c = light.GetColor();
  const D3DCOLORVALUE& a = light.GetAmbient();
  const D3DXVECTOR4 base = AdjustColour(D3DXVECTOR4(a.r, a.g, a.b, a.a));
  m_lighting.SetLighting(D3DXVECTOR4(d.x, d.y, d.z, 0.0f), D3DXVECTOR4(c.r, c.g, c.b, c.a), base, 1.0f,
                         1.0f - m_lightCover, 0.0f);
}

D3DXVECTOR4 CCloudManager::GetPlaneColour() const {
  return m_lighting.GetPlaneColour();
}

D3DXVECTOR4 CCloudManager::Desaturate(const D3DXVECTOR4& colour) const {
  const float m = std::min({colour.x, colour.y, colour.z});
  const D3DXVECTOR4 grey(m, m, m, 1.0f);
  const float t = m_clearFactor;
  return D3DXVECTOR4(grey.x + (colour.x - grey.x) * t, grey.y + (colour.y - grey.y) * t,
                     grey.z + (colour.z - grey.z) * t, grey.w + (colour.w - grey.w) * t);
}

D3DXVECTOR4 CCloudManager::AdjustColour(const D3DXVECTOR4& colour) const {
  const D3DXVECTOR4 d = Desaturate(colour);
  const float k = 0.7f + 0.3f * m_calmFactor;
  return D3DXVECTOR4(d.x * k, d.y * k, d.z * k, d.w * k);
}

void CCloudManager::RemapOrder(BYTE order[9], int dx, int dz) {
  for (int i = 0; i < 9; ++i) {
    const int e = order[i];
    order[i] = static_cast<BYTE>(Wrap3(e % 3 + dx) + 3 * Wrap3(e / 3 + dz));
  }
}

SCloudWind CCloudManager::BlendWind(float t) const {
  SCloudWind w;
  w.z = m_previousWindZ + (m_windZ - m_previousWindZ) * t;
  w.x = m_previousWindX + (m_windX - m_previousWindX) * t;
  const float speed = float(m_previousWindSpeed) + (float(m_windSpeed) - float(m_previousWindSpeed)) * t;
  w.speed = speed > 0.0f ? static_cast<unsigned>(speed) : 0;
  return w;
}

void CCloudManager::Update(const CCamera* camera, float dt, float skyDarkness, const D3DXVECTOR4& lightDirection) {
  if (!m_created || m_cells == nullptr) return;
  SCloudVector2 player;
  D3DXVECTOR4 position;
  if (GetPlayer(&player, &position)) {
    int cx = 0, cz = 0;
    CSeaAreaMap::WorldToCell(position, &cx, &cz);
    if (cx != m_centreCellX || cz != m_centreCellZ) {
      const int dx = cx - m_centreCellX, dz = cz - m_centreCellZ;
      if (std::abs(dx) <= 1 && std::abs(dz) <= 1) {
        RemapOrder(m_order, dx, dz);
      } else {
        for (int i = 0; i < 9; ++i) m_order[i] = static_cast<BYTE>(i);
      }
      LayoutAll(player, cx, cz);
    }
    float z = 0.0f, x = 0.0f;
    unsigned speed = 0;
    ReadWind(&z, &x, &speed);
    if (z != m_windZ || x != m_windX || speed != m_windSpeed) {
      // A change mid-blend starts from the wind reached so far.
      const SCloudWind from = m_windBlend >= 1.0f ? SCloudWind{m_windZ, m_windX, m_windSpeed} : BlendWind(m_windBlend);
      m_previousWindZ = from.z;
      m_previousWindX = from.x;
      m_previousWindSpeed = from.speed;
      m_windBlend = 0.0f;
      m_windZ = z;
      m_windX = x;
      m_windSpeed = speed;
    }
    SCloudWind wind{m_windZ, m_windX, m_windSpeed};
    if (m_windBlend < 1.0f) {
      m_windBlend = std::min(m_windBlend + 0.04f * dt, 1.0f);
      wind = BlendWind(m_windBlend);
      const float length = std::sqrt(wind.z * wind.z + wind.x * wind.x);
      if (length > 0.0f) {
        wind.z /= length;
        wind.x /= length;
      }
    }
    m_usedWind = wind;
    for (int slot = 0; slot < 9; ++slot)
      m_cells[m_order[slot]].UpdateCell(dt, camera, GetCellWeather(slot), wind, skyDarkness < 0.2f, player);
  }

  const int k = m_cells[m_order[4]].GetKind();
  const float c = 0.2f * dt;
  if (k >= WEATHER_RAIN && k <= WEATHER_SNOWSTORM) {
    m_clearFactor = std::max(m_clearFactor - c, 0.0f);
    if (skyDarkness > 0.5f) m_overcast = std::min(m_overcast + c, 1.0f);
  } else {
    m_overcast = std::max(m_overcast - c, 0.0f);
    m_clearFactor = std::min(m_clearFactor + c, 1.0f);
  }
  m_calmFactor = IsStormWeather(k) ? std::max(m_calmFactor - c, 0.0f) : std::min(m_calmFactor + c, 1.0f);

  if (camera) {
    const D3DXVECTOR4& eye = camera->GetEye();
    const D3DXVECTOR4& target = camera->GetTarget();
    const float far = camera->GetFar();
    D3DXVECTOR4 view(target.x - eye.x, 0.0f, target.z - eye.z, 0.0f);
    const float length = std::sqrt(view.x * view.x + view.z * view.z);
    if (length > 0.0f) {
      m_viewCover = RayCover(eye, D3DXVECTOR4(far * view.x / length, 0.0f, far * view.z / length, 0.0f));
    } else {
      m_viewCover = 0.0f;
    }
    if (lightDirection.x != 0.0f || lightDirection.y != 0.0f || lightDirection.z != 0.0f) {
      const D3DXVECTOR4 toward(-lightDirection.x, std::max(-lightDirection.y, 0.0f), -lightDirection.z, 0.0f);
      m_lightCover = RayCover(eye, D3DXVECTOR4(far * toward.x, far * toward.y, far * toward.z, 0.0f));
    }
  }
}

float CCloudManager::RayCover(const D3DXVECTOR4& eye, const D3DXVECTOR4& span) const {
  if (m_cells == nullptr) return 0.0f;
  const D3DXVECTOR4 end(eye.x + span.x, eye.y + span.y, eye.z + span.z, 1.0f);
  float sum = 0.0f;
  for (int i = 0; i < 9; ++i) {
    float h = 0.0f;
    if (m_cells[i].GetPlane().RayHit(eye, end, &h)) sum = h + sum * (1.0f - h);
  }
  return sum;
}

BOOL CCloudManager::IsCentrePlaneShown() const {
  return m_cells != nullptr && m_cells[m_order[4]].GetPlane().IsShown();
}

void CCloudManager::Prepare(CDX3DDevice* device) {
  if (!m_created || device == nullptr) return;
  if (m_pieceRenderer) m_pieceRenderer->Fill(device, 0.0f);
  if (m_planeRenderer) m_planeRenderer->Fill(device);
}

void CCloudManager::Render(CDX3DDevice* device, const D3DXVECTOR4& fogColour) {
  if (!m_created || device == nullptr) return;
  CCamera* camera = device->GetCamera();
  const float far = camera ? camera->GetFar() : 0.0f;
  D3DXMATRIX world;
  D3DXMatrixIdentity(&world);
  device->SetWorldMatrix(&world);
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(TRUE);
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  const float c = std::max(m_viewCover, m_overcast);
  device->SetFog(D3DFOG_LINEAR, far * (1.0f - 0.7f * c) * 0.99f, far * (1.0f - 0.3f * c * c),
                 PackColorARGB(fogColour.x, fogColour.y, fogColour.z, fogColour.w));
  device->SetFogEnable(TRUE);
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetLighting(FALSE);
  if (m_planeRenderer) m_planeRenderer->Render(device);
  if (m_pieceRenderer) m_pieceRenderer->Render(device);
  device->SetLighting(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetZEnable(TRUE);
}

void CCloudManager::RenderDepthMask(CDX3DDevice* device, float alphaReference) {
  if (!m_created || device == nullptr) return;
  if (m_pieceRenderer) m_pieceRenderer->RenderDepthMask(device, alphaReference);
  if (m_planeRenderer) m_planeRenderer->RenderDepthMask(device, std::max(alphaReference, 0.6f));
}
