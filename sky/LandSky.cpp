/*
 * Builds and draws a land sky from its records. Create makes the dome and the sun while the sky
 * camera is current. CreateClouds then adds the optional cloud pieces, cloud plane and far clouds,
 * and each device object is added to the device's memory list. Update drifts the plane and the
 * pieces with the wind. PreRender fills their buffers and takes the sky camera again from the
 * scene camera. Render and the other draws make m_skyCamera current around the dome, sun and far
 * clouds, then make the scene camera current again; Destroy, also run by the destructor, removes
 * the clouds last.
 */
#include "sky/LandSky.h"

#include <string>

#include "app/RenderSettings.h"
#include "core/ByteReader.h"
#include "render/DX3DDevice.h"
#include "render/TextureCreator.h"
#include "sky/CloudPiecesOperator.h"
#include "sky/CloudPlane.h"
#include "sky/CloudPlaneRenderer.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SkyPack.h"
#include "sky/SkyWorld.h"
#include "sky/SunMoon.h"

namespace {

// Reads four consecutive 32-bit little-endian floats, 16 bytes in all, which is why the offsets in
// ReadLandCloudRecord step by 16 after each vector.
D3DXVECTOR4 ReadVector(const BYTE* p) {
  return D3DXVECTOR4(LoadLeF32(p), LoadLeF32(p + 4), LoadLeF32(p + 8), LoadLeF32(p + 12));
}

// The unsigned word is reinterpreted as signed, so 0xFFFFFFFF reads as -1; a negative wind speed
// then becomes 0 in CreateClouds.
int ReadInt(const BYTE* p) {
  return static_cast<int>(LoadLeU32(p));
}

// The byte of the sky parameter record holding the sky term's strength.
constexpr DWORD kSkyStrengthByte = 31;

// Accepts a null pointer and then does nothing; the pointer itself is left as it is, and each
// caller deletes and clears it afterwards.
template <typename T>
void Unlink(T*& object) {
  if (object) object->Unlink();
}

}  // namespace

// Fixed offsets: fogColour at 68 follows fogEnd at 64, and windZ at 84 follows that 16-byte
// colour. Bytes 100 to 103 are not read, and asymmetry starts at 104. On failure nothing is
// written, so out keeps whatever it held.
BOOL ReadLandCloudRecord(const BYTE* b, DWORD size, SLandCloudRecord* out) {
  if (b == nullptr || out == nullptr || size < kLandCloudRecordBytes) return FALSE;
  out->lightColour = ReadVector(b);
  out->baseColour = ReadVector(b + 16);
  out->lightDirection = ReadVector(b + 32);
  out->pieceCount = ReadInt(b + 48);
  out->planeWanted = ReadInt(b + 52);
  out->fogMode = ReadInt(b + 56);
  out->fogStart = LoadLeF32(b + 60);
  out->fogEnd = LoadLeF32(b + 64);
  out->fogColour = ReadVector(b + 68);
  out->windZ = LoadLeF32(b + 84);
  out->windX = LoadLeF32(b + 88);
  out->windSpeed = ReadInt(b + 92);
  out->sheetEntry = ReadInt(b + 96);
  out->asymmetry = LoadLeF32(b + 104);
  out->lightFactor = LoadLeF32(b + 108);
  return TRUE;
}

CLandSky::~CLandSky() {
  // A null device here means device objects are released without a device.
  Destroy(nullptr);
}

// Static: the position starts at the origin, so a missing world, a missing player or a failed
// query each gives 0.
float CLandSky::GetPlayerHeight() {
  ISkyWorld* world = GetSkyWorld();
  D3DXVECTOR4 position(0.0f, 0.0f, 0.0f, 1.0f);
  if (world == nullptr || !world->HasPlayer() || !world->GetPlayerPosition(&position)) return 0.0f;
  return position.y;
}

void CLandSky::RefreshSkyCamera(const CCamera& scene) {
  // The same view and view-plane size (the field of view), aspect and near
  // distance; the sky's own far distance.
  m_skyCamera.CopyMatrices(scene);
  m_skyCamera.SetClipRange(scene.GetNear(), m_far);
}

BOOL CLandSky::Create(CDX3DDevice* device, CTextureCreator* creator, const SkyParams& skyRecord, float far,
                      const BYTE* cloudRecord, const BYTE* farCloudRecord) {
  // Destroy first, so that a second Create starts from nothing.
  Destroy(device);
  m_far = far;
  CCamera* scene = device ? device->GetCamera() : nullptr;
  if (scene) RefreshSkyCamera(*scene);
  if (device) device->SetCamera(&m_skyCamera);
  // On failure the scene camera becomes current again; a dome or sun already allocated stays for
  // Destroy to remove.
  auto fail = [&]() {
    if (device) device->SetCamera(scene);
    return FALSE;
  };
  m_dome = new CScatteringSkyDome;
  if (device) device->AddDeviceMemory(m_dome);
  // The caller's record is copied, and only the copy's sky-strength byte is set to 100.
  SkyParams params = skyRecord;
  params.bytes[kSkyStrengthByte] = 100;
  // Dome radius is 0.9 x far. With far = 50,000 the dome is 45,000, the sun sits at 0.94 of that
  // (42,300) and is 4,500 in size.
  if (!m_dome->Create(device, params, 0.9f * far, kSkyModeStatic)) return fail();
  m_sun = new CSun;
  if (device) device->AddDeviceMemory(m_sun);
  if (!m_sun->Create(device, creator, 0.94f * 0.9f * far, 0.1f * 0.9f * far, 0)) return fail();
  m_sun->Place(device, GetSunDirection());
  // The scene camera is current again before the clouds are made, because CreateClouds reads its
  // far distance.
  if (device) device->SetCamera(scene);

  SLandCloudRecord clouds;
  // The full size is always passed, so a non-null record is always read. A null record keeps the
  // defaults: no pieces, no plane, fog mode 0.
  if (cloudRecord) ReadLandCloudRecord(cloudRecord, kLandCloudRecordBytes, &clouds);
  SFarCloudParams farClouds;
  farClouds.pieceCount = 0;
  if (farCloudRecord) ReadFarCloudParams(farCloudRecord, kFarCloudRecordSize, &farClouds);
  return CreateClouds(device, creator, clouds, farClouds);
}

// Fog, lighting and wind are stored before any object is made, so they stay even if a later step
// fails; each of the three cloud parts is optional.
BOOL CLandSky::CreateClouds(CDX3DDevice* device, CTextureCreator* creator, const SLandCloudRecord& record,
                            const SFarCloudParams& farRecord) {
  DestroyClouds(device);
  m_fogMode = record.fogMode;
  m_fogStart = record.fogStart;
  m_fogEnd = record.fogEnd;
  m_fogColour = record.fogColour;
  m_lighting.SetLighting(record.lightDirection, record.lightColour, record.baseColour, 1.0f, 1.0f, record.asymmetry);
  m_lighting.bumpEnabled = GetRenderSettings().GetEffective().multiTexture;
  m_windZ = record.windZ;
  m_windX = record.windX;
  // Any negative speed becomes 0, because the member is unsigned.
  m_windSpeed = record.windSpeed > 0 ? static_cast<unsigned>(record.windSpeed) : 0;
  CCamera* scene = device ? device->GetCamera() : nullptr;
  // Without a device camera, the far distance comes from the effective render settings.
  const float sceneFar = scene ? scene->GetFar() : GetRenderSettings().GetEffective().GetFarDistance();

  const DWORD pieces = ClampCloudPieceCount(record.pieceCount);
  if (pieces > 0) {
    m_pieceRenderer = new CCloudPiecesOperatorRenderer;
    if (device) device->AddDeviceMemory(m_pieceRenderer);
    m_operator = new CCloudPiecesOperator;
    SetCloudLightFactor(record.lightFactor);
    if (!m_operator->InitAround(pieces, 0.3f, sceneFar, m_pieceRenderer)) return FALSE;
    std::string path;
    if (!GetSkyDataFilePath(kDataFileCloudSheets, path)) return FALSE;
    if (!m_pieceRenderer->Create(device, creator, {m_operator}, &m_lighting, path.c_str(), record.sheetEntry, TRUE))
      return FALSE;
    m_operator->SetActiveShare(1.0f);
    m_operator->Scatter(nullptr, nullptr);
  }
  if (record.planeWanted != 0) {
    m_plane = new CCloudPlane;
    SCloudPlaneParams params;
    params.follow = 1;
    // The plane spans 2.5 x the scene's far distance; a scene far of 10,000 gives 25,000 across,
    // in 8 cells with the texture repeated 4 times.
    params.size = 2.5f * sceneFar;
    params.cells = 8;
    params.textureRepeat = 4.0f;
    if (!m_plane->Init(params)) return FALSE;
    m_planeRenderer = new CCloudPlaneRenderer;
    if (device) device->AddDeviceMemory(m_planeRenderer);
    std::string path;
    if (!GetSkyDataFilePath(kDataFileCloudLayer, path)) return FALSE;
    if (!m_planeRenderer->Create(device, creator, &m_lighting, path.c_str(), {m_plane})) return FALSE;
    m_plane->Show(TRUE);
  }
  // The ring's radius, 0.9 x m_far, is the dome's radius; the far clouds' Create result becomes
  // the result of the whole call.
  if (ClampCloudPieceCount(farRecord.pieceCount) > 0) {
    m_farClouds = new CFarClouds;
    if (device) device->AddDeviceMemory(m_farClouds);
    std::string path;
    if (!GetSkyDataFilePath(kDataFileFarClouds, path)) return FALSE;
    return m_farClouds->Create(device, creator, 0.9f * m_far, farRecord, &m_lighting, path.c_str());
  }
  return TRUE;
}

// Each simulation object is deleted before its renderer. Every pointer is cleared, so a second
// call finds nothing to remove.
void CLandSky::DestroyClouds(CDX3DDevice* device) {
  delete m_plane;
  m_plane = nullptr;
  if (m_planeRenderer) {
    Unlink(m_planeRenderer);
    m_planeRenderer->Release();
    delete m_planeRenderer;
    m_planeRenderer = nullptr;
  }
  delete m_operator;
  m_operator = nullptr;
  if (m_pieceRenderer) {
    Unlink(m_pieceRenderer);
    m_pieceRenderer->ReleaseDeviceObjects(device);
    delete m_pieceRenderer;
    m_pieceRenderer = nullptr;
  }
  if (m_farClouds) {
    Unlink(m_farClouds);
    m_farClouds->ReleaseDeviceObjects(device);
    delete m_farClouds;
    m_farClouds = nullptr;
  }
}

void CLandSky::Destroy(CDX3DDevice* device) {
  if (m_dome) {
    Unlink(m_dome);
    m_dome->ReleaseDeviceObjects(device);
    delete m_dome;
    m_dome = nullptr;
  }
  if (m_sun) {
    Unlink(m_sun);
    delete m_sun;
    m_sun = nullptr;
  }
  DestroyClouds(device);
}

// The dome's light direction is negated in x, y and z with w kept; without a dome the result
// points straight up.
D3DXVECTOR4 CLandSky::GetSunDirection() const {
  if (m_dome == nullptr) return D3DXVECTOR4(0.0f, 1.0f, 0.0f, 0.0f);
  const float* l = m_dome->GetLightDirection();
  return D3DXVECTOR4(-l[0], -l[1], -l[2], l[3]);
}

BOOL CLandSky::IsSunVisible() const {
  return m_sun != nullptr && m_sun->IsVisible();
}

void CLandSky::Update(CDX3DDevice* device, float dt) {
  const float h = GetPlayerHeight();
  CCamera* camera = device ? device->GetCamera() : nullptr;
  if (m_plane) {
    // Plane drift per update: speed x 0.005 / 255, so a speed of 255 with windX 2 gives an x step
    // of 0.01.
    const float s = float(m_windSpeed) * 0.005f / 255.0f;
    m_plane->Update(camera, D3DXVECTOR4(m_windX * s, 0.0f, m_windZ * s, 0.0f), dt, 1, h);
  }
  if (m_operator) {
    // The pieces' speed is scaled by the camera's far / 100,000; a far of 50,000 and speed 10 give
    // s = 5. The second vector is the wind reversed.
    const float c = camera ? camera->GetFar() / 100000.0f : 1.0f;
    const float s = float(m_windSpeed) * c;
    m_operator->Update(dt, camera, SCloudVector2{m_windX * s, m_windZ * s}, SCloudVector2{-m_windX, -m_windZ});
  }
}

void CLandSky::PreRender(CDX3DDevice* device) {
  if (device == nullptr) return;
  // Buffers are filled even when the refresh below is skipped.
  if (m_planeRenderer) m_planeRenderer->Fill(device);
  if (m_pieceRenderer) m_pieceRenderer->Fill(device, GetPlayerHeight());
  CCamera* scene = device->GetCamera();
  // When the sky camera is already current, it is not copied onto itself and the sun is left where
  // it is.
  if (scene == nullptr || scene == &m_skyCamera) return;
  RefreshSkyCamera(*scene);
  if (m_dome && m_sun) {
    device->SetCamera(&m_skyCamera);
    m_sun->Place(device, GetSunDirection());
    device->SetCamera(scene);
  }
}

void CLandSky::DrawDome(CDX3DDevice* device, bool withSun) {
  if (m_dome) {
    const D3DXVECTOR4& eye = m_skyCamera.GetEye();
    // The dome follows the eye in x and z but stays centred at height 0.
    const float centre[4] = {eye.x, 0.0f, eye.z, 1.0f};
    m_dome->Render(device, centre);
  }
  if (withSun && m_sun) m_sun->Draw(device);
}

void CLandSky::Render(CDX3DDevice* device) {
  if (device == nullptr) return;
  CCamera* scene = device->GetCamera();
  // Fog and depth writes are off for the dome, so it never hides later geometry; depth writes come
  // back on before the far clouds, which do write depth.
  device->SetFogEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  if (scene) device->SetCamera(&m_skyCamera);
  DrawDome(device, true);
  device->SetZWriteEnable(TRUE);
  if (m_farClouds) m_farClouds->Render(device);
  if (scene) device->SetCamera(scene);
  // The cloud fog applies to the plane and the pieces only; fog is switched on at the end whatever
  // its state before.
  device->SetFog(static_cast<DWORD>(m_fogMode), m_fogStart, m_fogEnd,
                 PackColorARGB(m_fogColour.x, m_fogColour.y, m_fogColour.z, m_fogColour.w));
  if (m_planeRenderer) m_planeRenderer->Render(device);
  if (m_pieceRenderer) m_pieceRenderer->Render(device);
  device->SetFogEnable(TRUE);
}

void CLandSky::RenderDome(CDX3DDevice* device) {
  if (device == nullptr) return;
  CCamera* scene = device->GetCamera();
  device->SetFogEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  if (scene) {
    // The current camera may be the water's mirrored one: the dome follows
    // it with the sky's far distance, and the sky camera stays as it is.
    CCamera mirrored(*scene);
    mirrored.SetClipRange(scene->GetNear(), m_far);
    device->SetCamera(&mirrored);
    if (m_dome) {
      const D3DXVECTOR4& eye = mirrored.GetEye();
      const float centre[4] = {eye.x, 0.0f, eye.z, 1.0f};
      m_dome->Render(device, centre);
    }
    device->SetCamera(scene);
  } else {
    // Without a scene camera no camera is switched; the dome is centred on the sky camera's eye.
    DrawDome(device, false);
  }
  device->SetZWriteEnable(TRUE);
  device->SetFogEnable(TRUE);
}

void CLandSky::RenderFarClouds(CDX3DDevice* device) {
  if (device == nullptr || m_farClouds == nullptr) return;
  CCamera* scene = device->GetCamera();
  // The sky camera is used, so the depth written matches the far clouds drawn in Render.
  if (scene) device->SetCamera(&m_skyCamera);
  m_farClouds->RenderDepthMask(device, 0.0f);
  if (scene) device->SetCamera(scene);
}
