/*
 * Loads and runs the land scene: CreateSceneObjects builds the frame renderer, loads the ground
 * object manager and then the land field file, whose fogs, lights, shadow, sky, water, sounds and
 * effects LoadLandField applies in order, and finally the lens flare and the held NPC costumes.
 * Each frame, UpdateSceneObjects advances ground, ocean and sky; Render3D runs the offscreen
 * passes; RenderScene queues characters, ground objects and seagulls into the CLandRenderer, which
 * calls back into this scene as its ILandRenderHost for sky, fogs, water, shadows and flare.
 * Character models live in m_models, keyed by character id, and must leave the renderer before
 * they are deleted.
 */
#include "land/scene/LandScene.h"

#include "ui/Accessory.h"

#include <algorithm>
#include <cmath>

#include "app/QSOnlineApp.h"
#include "app/RenderSettings.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/WinFile.h"
#include "core/WinMemFile.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSCharacterModel.h"
#include "game/QSSeagull.h"
#include "land/GroundObjectManager.h"
#include "land/QSGroundInfo.h"
#include "land/scene/LandSceneCamera.h"
#include "land/scene/Shadow.h"
#include "ocean/DXFlatOcean.h"
#include "ocean/DXOcean.h"
#include "ocean/OceanFactory.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/DX3DDevice.h"
#include "sky/LandSky.h"
#include "sky/LensFlare.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/SunMoon.h"

IMPLEMENT_DYNCREATE(CLandScene, CMainScene)

namespace {

void ApplyLight(CParallelLight& light, const SLandLight& record) {
  light.SetColor(record.color);
  light.SetAmbient(record.ambient);
  light.SetDirection(record.direction);
}

// Clamps to [0, 1] and rounds to the nearest byte: 0.5 gives 128 (127.5 + 0.5), 1.2 gives 255,
// -0.1 gives 0.
BYTE ColorByte(float c) {
  return static_cast<BYTE>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
}

// Packs as A8R8G8B8, alpha in the top byte; a colour of r 1, g 0.5, b 0, a 1 becomes 0xFF FF 80
// 00.
D3DCOLOR PackColor(const D3DCOLORVALUE& c) {
  return D3DCOLOR(ColorByte(c.a)) << 24 | D3DCOLOR(ColorByte(c.r)) << 16 | D3DCOLOR(ColorByte(c.g)) << 8 |
         D3DCOLOR(ColorByte(c.b));
}

void ApplyFog(CDX3DDevice* device, const SFogSetting& fog) {
  if (!device) return;
  device->SetFog(static_cast<DWORD>(fog.mode), fog.start, fog.end, PackColor(fog.color));
}

// The NPC costumes held while the land scene lives: the character kinds 0
// to 9, each with these motion slots.
constexpr int kCostumeKinds = 10;
// The same slot list is passed to both the preload in CreateSceneObjects and the release in
// Destroy, so the two stay paired.
constexpr int kCostumeSlots[] = {0, 1, 2, 3, 4, 5, 43, 44, 45, 31, 32, 33};
constexpr int kCostumeSlotCount = static_cast<int>(sizeof(kCostumeSlots) / sizeof(kCostumeSlots[0]));

// The town's flare: kind (image), position on the axis from the sun
// through the centre, size, intensity and colour (alpha 1).
struct SLandFlareElement {
  DWORD kind;
  float position, size, intensity;
  float r, g, b;
};
constexpr SLandFlareElement kLandFlareElements[] = {
    {4, 1.0f, 1.5f, 0.05f, 1.0f, 1.0f, 1.0f},   {4, 0.87f, 0.7f, 0.04f, 1.0f, 1.0f, 1.0f},
    {4, 0.76f, 1.0f, 0.05f, 1.0f, 0.1f, 0.1f},  {3, 0.68f, 0.3f, 0.7f, 1.0f, 1.0f, 1.0f},
    {3, 0.57f, 0.2f, 0.7f, 1.0f, 1.0f, 1.0f},   {4, 0.25f, 0.6f, 0.04f, 0.1f, 0.6f, 1.0f},
    {2, 0.21f, 0.8f, 0.19f, 0.1f, 0.6f, 1.0f},  {4, 0.21f, 1.2f, 0.05f, 0.1f, 1.0f, 1.0f},
    {2, 0.1f, 0.2f, 0.5f, 1.0f, 1.0f, 1.0f},    {5, 0.0f, 1.6f, 1.0f, 0.5f, 0.0f, 0.0f},
    {4, -0.36f, 1.5f, 0.03f, 1.0f, 1.0f, 1.0f}, {1, -0.18f, 0.7f, 0.05f, 1.0f, 1.0f, 0.1f},
};

// The flat ocean's reach.
constexpr float kOceanReach = 50000.0f;
// The far distance of the land sky's own camera.
constexpr float kLandSkyFar = 50000.0f;

}  // namespace

CLandScene::CLandScene() = default;

// The flare, ocean and sky are torn down before the models; DestroyOcean and DestroySky both hand
// m_device to the objects' own Destroy calls.
CLandScene::~CLandScene() {
  m_lensFlare.reset();
  DestroyOcean();
  DestroySky();
  ReleaseAllModels();
}

void CLandScene::DestroySky() {
  if (m_sky) m_sky->Destroy(m_device);
  m_sky.reset();
}

// The land camera replaces any earlier one before the base Create runs; if the base Create fails,
// the balloons are never attached to this scene.
BOOL CLandScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  m_device = device;
  delete m_camera;
  m_camera = new CLandSceneCamera(this);
  if (!CMainScene::Create(device, frame, parameter)) return 0;
  // The message balloons follow this scene's characters.
  CAccessoryManager::GetInstance()->AttachScene(this, 1);
  return 1;
}

BOOL CLandScene::Destroy() {
  m_lensFlare.reset();
  DestroyOcean();
  DestroySky();
  m_shadow.reset();
  m_ground.reset();
  ReleaseAllModels();
  // Releases, for every kind, exactly the slots CreateSceneObjects preloaded, before the holder
  // model that keeps their references is freed.
  if (m_costumeHolder) {
    for (int kind = 0; kind < kCostumeKinds; ++kind)
      m_costumeHolder->ReleaseNpcCostumeResources(kind, kCostumeSlotCount, kCostumeSlots);
    m_costumeHolder.reset();
  }
  // The tour NPC is cleared only when it still points at this scene's camera, so a camera set by
  // another scene is left alone.
  if (m_camera && GetBenchmarkNPC().GetCamera() == m_camera) GetBenchmarkNPC().SetCamera(nullptr);
  return CMainScene::Destroy();
}

void CLandScene::Stop() {
  // Effect sounds stop before the base Stop; the models themselves are freed only after it.
  ReleaseCharacterEffects();
  CMainScene::Stop();
  ReleaseAllModels();
}

void CLandScene::ReleaseCharacterEffects() {
  for (const auto& [id, object] : m_models)
    if (auto* model = dynamic_cast<CQSCharacterModel*>(object)) model->StopStateEffectSounds();
}

// The renderer's list is emptied first, so it keeps no pointers to the models that DeleteAll
// removes.
void CLandScene::ReleaseAllModels() {
  if (m_renderer) m_renderer->ClearModels();
  // The characters forget the models before they go.
  for (const auto& [id, object] : m_models) {
    if (auto* model = dynamic_cast<CQSCharacterModel*>(object)) {
      if (CQSCharacter* character = model->GetMotionController().GetCharacter()) character->DetachLandModel();
    }
  }
  m_models.DeleteAll();
}

void CLandScene::CreateRenderer() {
  delete m_renderer;
  m_renderer = new CLandRenderer(this, this);
}

BOOL CLandScene::CreateSceneObjects() {
  // Order matters here: the ground manager must be in m_ground before LoadLandField, which reads
  // its field sections into it, and the sky made by LoadLandField must exist before
  // CreateLensFlare checks it for a cloud plane.
  if (!CMainScene::CreateSceneObjects()) return 0;
  const int n = GetGameCore()->GetMap().GetCurrentLandNumber();
  GetBenchmarkSession().NoteSceneLoad();
  CreateRenderer();
  auto ground = std::make_unique<CGroundObjectManager>();
  std::string path;
  if (!GetNumberedDataFilePath(13, LandFileNumber(kGroundObjectFileBase, n), path)) return 0;
  DWORD options = 0;
  int textureSize = 0;
  GetTextureLoadOptions(GetRenderSettings(), &options, &textureSize);
  // The manager is loaded into a local and moved into m_ground only on success; a failed load
  // leaves m_ground as it was.
  if (!ground->Load(m_device, n, options, textureSize, path.c_str())) {
    ReportDataFileFailure(path, "the town's ground object file could not be loaded");
    return 0;
  }
  m_ground = std::move(ground);
  if (!LoadLandField(n)) {
    std::string field;
    GetNumberedDataFilePath(13, LandFileNumber(kLandFieldFileBase, n), field);
    ReportDataFileFailure(field, "the town's land field file could not be loaded");
    return 0;
  }
  CreateLensFlare();
  // The NPC costumes' motions stay loaded while the scene lives.
  if (!m_costumeHolder) {
    m_costumeHolder = std::make_unique<CQSCharacterModel>(1);
    for (int kind = 0; kind < kCostumeKinds; ++kind)
      m_costumeHolder->PreloadNpcCostumeResources(kind, kCostumeSlotCount, kCostumeSlots);
  }
  return 1;
}

void CLandScene::GetTextureLoadOptions(const CRenderSettings& settings, DWORD* flags, int* textureSize) {
  const SRenderSettings& effective = settings.GetEffective();
  DWORD f = 0;
  // Bits as set below: mipmap on gives 1, dxt off gives 2, video memory at or under the low limit
  // gives 4; all three together give 7.
  if (effective.mipmap != 0) f |= 1;
  if (effective.dxt == 0) f |= 2;
  if (settings.GetVideoMemoryMB() <= CRenderSettings::kLowVideoMemoryMB) f |= 4;
  if (flags) *flags = f;
  if (textureSize) *textureSize = effective.tex3DSize;
}

void CLandScene::UpdateSceneObjects(float dt) {
  // Each part is advanced only when present, so a scene without water or sky still updates its
  // ground.
  if (m_ground) m_ground->Update(dt);
  if (m_ocean) m_ocean->Advance(dt);
  if (m_sky) m_sky->Update(m_device, dt);
  CMainScene::UpdateSceneObjects(dt);
}

void CLandScene::OnStartPlay() {
  CMainScene::OnStartPlay();
  // The tour's camera actions drive this scene's camera.
  GetBenchmarkNPC().SetCamera(m_camera);
  // The player gets its controller only once play starts, after the base class has begun it.
  if (CQSCharacter* player = GetPlayerCharacter()) player->CreateController(1);
}

BOOL CLandScene::LoadLandField(int n) {
  std::string path;
  if (!GetNumberedDataFilePath(13, LandFileNumber(kLandFieldFileBase, n), path)) return 0;
  CWinFile file;
  if (!file.Open(path.c_str())) return 0;
  // Reads the whole file into memory; a read shorter than the file's length fails the load before
  // parsing.
  std::vector<BYTE> bytes(file.GetLength());
  if (!bytes.empty() && file.Read(bytes.data(), static_cast<DWORD>(bytes.size())) != bytes.size()) return 0;
  file.Close();
  return LoadLandField(bytes.data(), bytes.size(), n);
}

BOOL CLandScene::LoadLandField(const BYTE* data, size_t size, int n) {
  // CWinMemFile takes a DWORD size, so anything beyond 32 bits is refused rather than truncated.
  if (!data || size > 0xFFFFFFFFu) return 0;
  CWinMemFile file(data, static_cast<DWORD>(size));
  SLandFieldSettings settings;
  // Fogs and lights are applied only after the settings parse; a parse failure leaves the scene's
  // previous values untouched.
  if (!ReadLandFieldSettings(file, n, settings)) return 0;
  m_landFog = settings.landFog;
  m_waterFog = settings.waterFog;
  for (int i = 0; i < 3; ++i) ApplyLight(m_lights[i], settings.lights[i]);
  m_shadowDirection = settings.shadowDirection;
  m_shadowColor = settings.shadowColor;
  m_shadow.reset();
  // The shadow is rebuilt from the new direction and colour, or left null when there is no device.
  if (m_device) m_shadow = std::make_unique<CShadow>(m_device, m_shadowDirection, m_shadowColor, 0);
  // The land sky from the sky and cloud records; its failure fails the
  // load ("Sky.Create Error"). A scene without a device or a texture
  // creator (tools, device-less tests) has none.
  DestroySky();
  // A creator set through SetTextureCreator takes precedence over the application's.
  CTextureCreator* creator = m_textureCreator;
  if (creator == nullptr) {
    if (CQSOnlineApp* app = GetOnlineApp()) creator = &app->GetTextureCreator();
  }
  if (m_device && creator) {
    m_sky = std::make_unique<CLandSky>();
    SkyParams sky;
    std::copy(settings.skyRecord.begin(), settings.skyRecord.end(), sky.bytes);
    // A failure here returns with the fogs, lights and shadow above already applied, and the
    // ocean, sounds and effects below not loaded.
    if (!m_sky->Create(m_device, creator, sky, kLandSkyFar, settings.cloudRecord.data(),
                       settings.cloudRecord.data() + kLandCloudRecordBytes))
      return 0;
  }
  // The water's sun: the ocean record's colours, shining the way the sky's
  // sun does (straight down without a sky).
  m_lights[3].SetColor(settings.ocean.sunColor);
  m_lights[3].SetAmbient(settings.ocean.sunAmbient);
  D3DVECTOR sunDirection{0.0f, -1.0f, 0.0f};
  if (m_sky && m_sky->GetDome()) {
    const float* d = m_sky->GetDome()->GetSunDirection();
    // The dome's sun direction is normalised before becoming light 3, so the ocean sees a unit
    // vector.
    sunDirection = NormalizeLightDirection(D3DVECTOR{d[0], d[1], d[2]});
  }
  m_lights[3].SetDirection(sunDirection);
  m_hasWater = settings.ocean.hasWater ? 1 : 0;
  m_detailDistance = settings.ocean.detailDistance;
  if (m_hasWater) {
    m_waterColor = settings.ocean.waterColor;
    // Without water the previous water colours are kept, not cleared.
    m_deepWaterColor = settings.ocean.deepWaterColor;
  }
  // The ocean is rebuilt only after m_hasWater and light 3 are set, because CreateOcean checks
  // m_hasWater and the ocean reads its sun light from this scene.
  DestroyOcean();
  CreateOcean();
  const SLandFieldHeader& h = settings.header;
  // Sounds and effects are located by header offsets into the raw file bytes, so they take data
  // and size rather than the memory file.
  if (!LoadLoopSounds(SSceneObjectBlock{h.loopSoundOffset, h.loopSoundCount}, data, size)) return 0;
  if (!LoadPlacedEffects(SSceneObjectBlock{h.lifeSoundOffset, h.lifeSoundCount}, data, size)) return 0;
  if (m_ground && !m_ground->LoadFieldSections(h, file)) return 0;
  return 1;
}

BOOL CLandScene::IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, SSceneRayHit* hit) {
  if (!m_ground) return 0;
  const D3DXVECTOR4 ray[2] = {from, to};
  SGroundHit record;
  if (!m_ground->RayTest(ray, 2, record)) return 0;
  if (hit) {
    // The hit distance is Euclidean over x, y and z only, measured from the ray's start.
    const D3DXVECTOR4 d = record.point - from;
    hit->distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    hit->point = record.point;
    hit->normal = record.normal;
    hit->kind = record.kind;
  }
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
    // Field size is columns times cell size: 64 columns of 100 units give 6400, so x 7000 becomes
    // 6400 and x -5 becomes 0.
    const float width = static_cast<float>(grid->GetColumns()) * grid->GetCellSizeX();
    const float depth = static_cast<float>(grid->GetRows()) * grid->GetCellSizeZ();
    // NaN goes to the origin edge.
    position->x = position->x > 0.0f ? std::min(position->x, width) : 0.0f;
    position->z = position->z > 0.0f ? std::min(position->z, depth) : 0.0f;
  }
  // The height is taken after the clamp, and without a ground grid it is set even though x and z
  // are unchanged.
  position->y = GetGroundHeight(position->x, position->z);
}

void CLandScene::SetLandTerrain(std::unique_ptr<CGroundObjectManager> ground) {
  m_ground = std::move(ground);
}

// --- water ---------------------------------------------------------------------------------

void CLandScene::DestroyOcean() {
  if (m_ocean) CDXOcean::Destroy(m_ocean, m_device);
  m_ocean = nullptr;
}

void CLandScene::CreateOcean() {
  // A field without water never gets an ocean.
  if (!m_hasWater || !m_device) return;
  m_ocean = CreateFlatOcean(m_device, static_cast<IOceanEnvironment*>(this), kOceanReach);
}

// A non-null device replaces the scene's device; the result is whether an ocean now exists, so it
// is 0 for a field without water.
BOOL CLandScene::ApplyOceanSettings(CDX3DDevice* device) {
  if (device) m_device = device;
  DestroyOcean();
  CreateOcean();
  return m_ocean != nullptr;
}

BOOL CLandScene::IsReflectionEnabled() {
  return GetRenderSettings().GetEffective().landReflect != 0;
}

BOOL CLandScene::IsRefractionEnabled() {
  return GetRenderSettings().GetEffective().landRefract != 0;
}

// The reflection shows the dome, ground objects and seagulls; character models are not drawn into
// it.
void CLandScene::RenderReflection(CDX3DDevice* device) {
  if (!device || !m_ocean) return;
  if (m_sky) m_sky->RenderDome(device);
  m_ocean->ClipBelowWaves(device);
  C3DObjectRenderer renderer(device);
  if (m_ground) m_ground->AddToRenderer(device, &renderer);
  GetSeagulls().GetList().Draw(device);
  renderer.Render();
}

void CLandScene::RenderRefraction(CDX3DDevice* device) {
  if (!device || !m_ocean) return;
  // Fog is switched off for the refraction so the below-water objects are not hazed by the land
  // fog.
  m_ocean->ClipAboveHeight(device, 4.0f, m_detailDistance);
  device->SetFogEnable(FALSE);
  C3DObjectRenderer renderer(device);
  if (m_ground) m_ground->AddRefractionToRenderer(device, &renderer);
  renderer.Render();
}

// --- the frame -----------------------------------------------------------------------------

BOOL CLandScene::Render3D(CDX3DDevice* device) {
  // Marked by pass for the device's debug switch that leaves passes out.
  d3d9::MarkDrawPass("water");
  // These offscreen passes run before the base Render3D, which sets the common states and clears,
  // so their results are ready for the main frame.
  if (device && m_ocean) m_ocean->RenderTargets(device);
  d3d9::MarkDrawPass("sky");
  if (device && m_sky) m_sky->PreRender(device);
  d3d9::MarkDrawPass("shadows");
  if (device && m_shadow && m_shadow->HasProjection()) {
    // The shadow texture is drawn from the player's model only; other characters get blob shadows
    // later.
    if (CQSCharacterModel* player = GetPlayerCharacterModel()) m_shadow->RenderShadowTexture(device, player);
  }
  d3d9::MarkDrawPass(nullptr);
  return CMainScene::Render3D(device);
}

void CLandScene::Clear(CDX3DDevice* device) {
  if (!device) return;
  if (m_sky) {
    // The sky is the first draw and covers the colour buffer.
    device->Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR(0), 1.0f, 0);
    return;
  }
  // Without a sky the colour buffer starts as the haze.
  device->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, PackColor(m_landFog.color), 1.0f, 0);
}

D3DCOLORVALUE CLandScene::GetSkyColor() {
  CCamera* camera = GetCamera();
  if (m_sky && m_sky->GetDome() && camera) {
    const D3DXVECTOR4 c = m_sky->GetDome()->GetHorizonColor(*camera);
    // The horizon colour's w component becomes the colour's alpha.
    return D3DCOLORVALUE{c.x, c.y, c.z, c.w};
  }
  return CMainScene::GetSkyColor();
}

BOOL CLandScene::RenderScene(CDX3DDevice* device) {
  if (!m_renderer || !device) return 0;
  if (!device->BeginScene()) return 0;
  m_renderer->SetDevice(device);
  // Models whose character exists but is not valid and ready are skipped; a model with no
  // character is always queued.
  for (const auto& [id, object] : m_models) {
    if (auto* model = dynamic_cast<CQSCharacterModel*>(object)) {
      CQSCharacter* character = model->GetMotionController().GetCharacter();
      if (character && !character->IsValidAndReady()) continue;
    }
    m_renderer->Add(object);
  }
  if (m_ground) m_ground->AddToRenderer(device, m_renderer);
  GetSeagulls().GetList().AddToRenderer(m_renderer);
  // Culling runs after everything is queued and before drawing, so the character limits see the
  // full list.
  m_renderer->CollectModels();
  m_renderer->Render();
  device->EndScene();
  return 1;
}

void CLandScene::RenderSky(CDX3DDevice* device) {
  if (device && m_sky) m_sky->Render(device);
}

BOOL CLandScene::CreateLensFlare() {
  m_lensFlare.reset();
  // m_lensFlare is reset first, so every path that returns 0 leaves the scene with no flare.
  if (m_device == nullptr || GetRenderSettings().GetEffective().lens == 0) return 0;
  // A cloud layer over the town hides the sun: no flare.
  if (m_sky && m_sky->HasCloudPlane()) return 0;
  auto flare = std::make_unique<CLensFlare>();
  if (!flare->Create(m_device, 1.0f)) return 0;
  for (const SLandFlareElement& e : kLandFlareElements) {
    // Every element is given alpha 1, whatever its colour.
    const float colour[4] = {e.r, e.g, e.b, 1.0f};
    flare->AddElement(e.kind, e.position, e.size, e.intensity, colour);
  }
  m_lensFlare = std::move(flare);
  return 1;
}

void CLandScene::RenderLensFlare(CDX3DDevice* device) {
  CCamera* camera = device ? device->GetCamera() : nullptr;
  // Nothing is drawn without a flare, a sky, a device camera, or while the sky reports the sun
  // hidden.
  if (!m_lensFlare || !m_sky || camera == nullptr || !m_sky->IsSunVisible()) return;
  const CSun* sun = m_sky->GetSun();
  // The far clouds go into the depth buffer first, so that they hide the
  // sun from the flare's occlusion test.
  m_sky->RenderFarClouds(device);
  // From the sun billboard toward the eye: the sunlight's direction.
  const D3DXMATRIX& at = sun->GetWorldMatrix();
  const D3DXVECTOR4& eye = camera->GetEye();
  D3DXVECTOR3 light(eye.x - at._41, eye.y - at._42, eye.z - at._43);
  const float length = D3DXVec3Length(&light);
  // A zero length, or NaN, stops here before the division.
  if (!(length > 0.0f)) return;
  light /= length;
  // With a far distance of 10000, s is 9000 and Render receives 8460 and 900.
  const float s = 0.9f * camera->GetFar();
  m_lensFlare->Render(device, D3DXVECTOR4(light.x, light.y, light.z, 0.0f), 0.94f * s, 0.1f * s, 1.0f);
}

void CLandScene::ApplyLandFog(CDX3DDevice* device) {
  ApplyFog(device, m_landFog);
}

void CLandScene::ApplyWaterFog(CDX3DDevice* device) {
  ApplyFog(device, m_waterFog);
}

void CLandScene::DrawWater(CDX3DDevice* device) {
  if (device && m_ocean) m_ocean->Draw(device);
}

void CLandScene::RenderCharacterShadows(CDX3DDevice* device) {
  if (!device || !m_shadow) return;
  CQSCharacterModel* player = GetPlayerCharacterModel();
  // The projected shadow needs a projection, a visible player and ground to receive it; it is
  // drawn onto the ground's shadow receivers around the player's position.
  if (m_shadow->HasProjection() && player && player->GetAlpha() > 0.0f && m_ground) {
    const D3DMATRIX& world = player->GetWorldMatrix();
    const D3DXVECTOR4 position(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    m_shadow->BeginPlayerShadow(device, position, player->GetBodyValue1(), player->GetAlpha());
    m_ground->DrawShadowReceivers(device, position);
    m_shadow->EndPlayerShadow(device);
  }
  if (!m_shadow->HasBlobs() || !m_renderer) return;
  m_shadow->BeginBlobShadows(device);
  for (IMainRendererModel* listed : m_renderer->GetModels()) {
    auto* model = dynamic_cast<CQSCharacterModel*>(listed);
    // The player is skipped here because the projected shadow above already covers it.
    if (!model || !model->IsTypeOf(CQSCharacterModel::ms_typeID) || model == player) continue;
    if (model->GetAlpha() <= 0.0f) continue;
    CQSCharacter* character = model->GetMotionController().GetCharacter();
    // A model with a character needs that character ready; a model with none needs its visible
    // flag.
    if (character ? !character->IsValidAndReady() : !model->IsVisibleFlag()) continue;
    SBlobShadow blob;
    blob.kind = model->GetCharaKind();
    blob.size = model->GetBodyValue3();
    blob.groundNormal = model->GetGroundNormal();
    const D3DMATRIX& world = model->GetWorldMatrix();
    // The forward axis comes from the world matrix's third row and the position from its fourth.
    blob.forward = D3DXVECTOR4(world.m[2][0], world.m[2][1], world.m[2][2], 0.0f);
    blob.position = D3DXVECTOR4(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    m_shadow->DrawBlobShadow(device, blob, model->GetAlpha());
  }
  m_shadow->EndBlobShadows(device);
}

void CLandScene::EnableExtraLights(CDX3DDevice* device) {
  // The flag is set even without a device, so ScaleSceneLight works from the next call that has
  // one.
  m_extraLights = 1;
  if (!device) return;
  device->SetLight(1, &m_lights[1]);
  device->SetLight(2, &m_lights[2]);
}

void CLandScene::ScaleSceneLight(CDX3DDevice* device, void*, float factor) {
  if (!m_extraLights || !device) return;
  // A copy of light 0 is scaled, so m_lights[0] keeps its colour: factor 0.5 turns (0.8, 0.6, 0.4)
  // into (0.4, 0.3, 0.2), alpha unchanged.
  CParallelLight light = m_lights[0];
  D3DCOLORVALUE c = light.GetColor();
  c.r *= factor;
  c.g *= factor;
  c.b *= factor;
  light.SetColor(c);
  device->SetLight(0, &light);
}

// --- character models ----------------------------------------------------------------------

BOOL CLandScene::CreateCharacterModel(CQSCharacter* character) {
  if (!character || !character->IsPositionReady()) return 0;
  const DWORD id = static_cast<DWORD>(character->GetId());
  // An id that already has a model succeeds without making another or reattaching.
  if (m_models.Find(id)) return 1;
  auto* model = dynamic_cast<CQSCharacterModel*>(m_models.Create(id));
  // An entry the table made that is not a character model is removed again, so the table never
  // keeps it.
  if (!model) {
    m_models.Delete(id);
    return 0;
  }
  character->AttachCharacterModel(model);
  return 1;
}

BOOL CLandScene::ReleaseCharacterModel(int characterId) {
  CModelObject* object = m_models.Find(static_cast<DWORD>(characterId));
  if (m_renderer && object) {
    // The renderer drops the model before the table deletes its entry, so it holds no pointer to
    // the removed object.
    if (auto* model = dynamic_cast<IMainRendererModel*>(object)) m_renderer->RemoveModel(model);
  }
  return m_models.Delete(static_cast<DWORD>(characterId)) ? 1 : 0;
}

CQSCharacterModel* CLandScene::GetPlayerCharacterModel() {
  CQSCharacter* player = GetGameCore() ? GetPlayerCharacter() : nullptr;
  if (!player) return nullptr;
  // The character's attached model is preferred; the table is searched by the player's id only
  // when none is attached.
  if (CQSCharacterModel* model = player->GetCharacterModel()) return model;
  return dynamic_cast<CQSCharacterModel*>(m_models.Find(static_cast<DWORD>(player->GetId())));
}

BOOL CLandScene::ApplyDetailSettings(CDX3DDevice* device) {
  if (m_shadow) {
    m_shadow->OnLostDevice(device);
    // Without a device argument the shadow is reset on the scene's own device; the result is
    // always 1.
    m_shadow->OnResetDevice(device ? device : m_device);
  }
  return 1;
}
