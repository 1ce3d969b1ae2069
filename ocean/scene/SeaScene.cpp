/*
 * Builds, updates and tears down the voyage at sea: colours, sky, clouds, rain and snow, lens
 * flare, storm, terrain, shore, beach waves, shoal data, ocean, and one ship model per character.
 * Create loads the area map and installs a CSeaRenderer with this scene as its host.
 * CreateSceneObjects then builds the rest, and a failure of the colours, terrain, ocean, sky,
 * clouds or fall particles stops the scene. Each frame, UpdateSceneObjects advances weather,
 * lights and lightning. Render3D prepares terrain, lights and shoal, queues the ships and draws
 * the ocean's targets. RenderScene then runs the renderer, which calls back the host steps. The
 * file-level g_seaWind reaches the effect system through SeaWindProvider.
 */
#include "ocean/scene/SeaScene.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "app/RenderSettings.h"
#include "app/SoundService.h"
#include "app/tour/BenchmarkNPC.h"
#include "app/tour/BenchmarkSession.h"
#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/MathUtil.h"
#include "core/Random.h"
#include "core/VectorOps.h"
#include "effect/EffectVectorProviders.h"
#include "game/GameCore.h"
#include "game/QSCharacter.h"
#include "game/QSSeagull.h"
#include "game/ShipResourceRequest.h"
#include "land/LODTerrain.h"
#include "ocean/DXOcean.h"
#include "ocean/Ocean.h"
#include "ocean/OceanFactory.h"
#include "ocean/QSOceanEnvironment.h"
#include "ocean/SeaAreaMap.h"
#include "ocean/scene/BeachWave.h"
#include "ocean/scene/SeaSceneCamera.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/DX3DDevice.h"
#include "render/TextureCreator.h"
#include "sky/CloudManager.h"
#include "sky/CloudPlane.h"
#include "sky/ColorManager.h"
#include "sky/FallParticleManager.h"
#include "sky/LensFlare.h"
#include "sky/ScatteringSkyDome.h"
#include "sky/Sky.h"
#include "sky/SkyPack.h"
#include "sky/StormParticle.h"
#include "sky/SunMoon.h"
#include "sky/WeatherState.h"
#include "ui/Accessory.h"

IMPLEMENT_DYNCREATE(CSeaScene, CMainScene)

using namespace vecops;

namespace {

// The effect system's wind: the current sea scene's wind record, 0 when
// none.
D3DXVECTOR4 g_seaWind(0.0f, 0.0f, 0.0f, 0.0f);
// The incoming vector is ignored; every query gets the wind record the scene last wrote in
// UpdateSceneObjects.
void SeaWindProvider(D3DXVECTOR4* out, const D3DXVECTOR4&) {
  if (out) *out = g_seaWind;
}

// The pass limits along the view.
constexpr float kReflectionReach = 200000.0f;
// NearShips compares each reach with a ship's depth along the view axis, not its straight
// distance.
constexpr float kRefractionReach = 150000.0f;
constexpr float kShadowReach = 150000.0f;

// Landmark effects: a copy slot per effect id below the slot count.
constexpr unsigned kLandmarkCopyCapacity = 8;
// The radius passed to CreateCopyEffect for each landmark slot.
constexpr float kLandmarkCopyRadius = 50000.0f;
// The value LandmarkEffect gives when a landmark kind has no effect; such landmarks are skipped.
constexpr int kNoEffect = 272;

// Ambience sounds.
constexpr int kWindCalm = 3328, kWindFresh = 3329, kWindStrong = 3330;
// PlayAmbience picks a rain loop by rain intensity against kHeavyRain and kLightRain.
constexpr int kRainLight = 3331, kRainHeavy = 3335, kStormLoop = 3336;
constexpr int kShipEffectLoop = 3344;
// The player's trouble loops by bits 11, 10 and 9 of its trouble word, the
// highest set bit first.
constexpr struct {
  int bit;
  int loop;
} kTroubleLoops[] = {{0x800, 3338}, {0x400, 3337}, {0x200, 3340}};
// Each strike picks one of the two ids with a coin flip.
constexpr int kThunderNear[2] = {774, 775};
constexpr int kThunderFar[2] = {776, 777};

constexpr float kDegree = 0.017453292f;

// The storm particles: spread around the player and count.
constexpr float kStormRadius = 200000.0f;
// Passed with kStormRadius to CStormParticle::Create, along with the scene's effect manager.
constexpr int kStormParticles = 300;
// Rain above this share brings the lightning nearby and its heavy loop;
// above the lower one the light rain's loop.
constexpr float kHeavyRain = 0.2f;
constexpr float kLightRain = 0.1f;

// The sun's lens flare: kind (image), position on the axis from the sun
// through the screen centre, size, alpha and colour (sun: the sky's sun
// colour at creation).
struct SSeaFlareElement {
  DWORD kind;
  float position, size, alpha;
  bool sun;
  float r, g, b;
};
// CreateLensFlare adds these elements in table order. For rows marked sun, the stored r, g and b
// are ignored and the sky's sun colour is used instead.
constexpr SSeaFlareElement kSeaFlareElements[] = {
    {4, 0.78f, 1.5f, 0.07f, true, 0, 0, 0},        {4, 0.67f, 0.7f, 0.07f, true, 0, 0, 0},
    {1, 0.56f, 1.0f, 0.1f, false, 1, 0.1f, 0.1f},  {3, 0.48f, 0.3f, 0.7f, true, 0, 0, 0},
    {3, 0.37f, 0.2f, 0.7f, true, 0, 0, 0},         {4, 0.25f, 0.6f, 0.05f, false, 0.1f, 0.6f, 1},
    {2, 0.21f, 0.8f, 0.19f, false, 0.1f, 0.6f, 1}, {4, 0.21f, 1.2f, 0.07f, false, 1, 0.1f, 0.1f},
    {2, 0.1f, 0.2f, 0.5f, false, 1, 1, 1},         {5, 0.0f, 1.6f, 0.5f, false, 0.5f, 0, 0},
    {1, -0.18f, 0.7f, 0.05f, false, 1, 1, 0.1f},   {4, -0.36f, 1.5f, 0.03f, true, 0, 0, 0},
};

const SRenderSettings& Settings() {
  return GetRenderSettings().GetEffective();
}

// Null when there is no game core, so every caller tolerates a missing player.
CQSCharacter* PlayerCharacter() {
  return GetGameCore() ? GetPlayerCharacter() : nullptr;
}

// The line on standard error for the sea's own files, whose loss the
// voyage survives: the shoal data and the beach waves. (The sky's files,
// which the sky reads from its own folder, go through
// ReportSkyFileFailure.)
constexpr DataFileId kDataFileShoalGrid = 22;
constexpr DataFileId kDataFileShoalDepth = 23;
constexpr DataFileId kDataFileBeachWaves = 31;
// The failure is reported only when a path is known for the id; otherwise nothing is printed.
void ReportOceanFileFailure(DataFileId id, const char* what) {
  std::string path;
  if (GetDataFilePath(id, path)) ReportDataFileFailure(path, what);
}

// c must point at four floats, in red, green, blue and alpha order.
D3DCOLORVALUE ColorOf(const float* c) {
  return D3DCOLORVALUE{c[0], c[1], c[2], c[3]};
}

}  // namespace

CSeaScene::CSeaScene() : m_ships(true) {
  // The sun starts grey from a diagonal direction. The terrain, key and fill lights start grey and
  // point straight down until UpdateLights computes them.
  m_lights.sun = CParallelLight(D3DVECTOR{1.0f, -1.0f, -1.0f}, D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1.0f},
                                D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1.0f});
  const D3DCOLORVALUE grey{0.5f, 0.5f, 0.5f, 1.0f};
  for (CParallelLight* light : {&m_lights.terrain, &m_lights.key, &m_lights.fill}) {
    light->SetColor(grey);
    light->SetAmbient(grey);
    light->SetDirection(D3DVECTOR{0.0f, -1.0f, 0.0f});
  }
  // The flash light starts black, so it adds nothing until a strike sets its colour.
  m_flashLight.SetColor(D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f});
  m_flashLight.SetAmbient(D3DCOLORVALUE{0.0f, 0.0f, 0.0f, 0.0f});
  m_flashLight.SetDirection(D3DVECTOR{0.0f, -1.0f, 0.0f});
  m_lights.hemisphere.SetDirection(D3DVECTOR{0.0f, 1.0f, 0.0f});
}

CSeaScene::~CSeaScene() {
  // Weather objects go first, then the ocean, then the ships. The wind provider is removed only if
  // it is still this file's, so a provider installed by something else stays.
  DestroyWeatherObjects();
  DestroyOcean();
  DeleteAllShips();
  if (GetEffectVectorProvider(kEffectWindProvider) == &SeaWindProvider)
    SetEffectVectorProvider(kEffectWindProvider, nullptr);
}

// --- the scene framework -------------------------------------------------------------------

BOOL CSeaScene::Create(CDX3DDevice* device, CGameMainFrame* frame, int parameter) {
  // The device and camera exist before CMainScene::Create runs.
  m_device = device;
  MakeCamera();
  if (!CMainScene::Create(device, frame, parameter)) return 0;
  m_areaMap = std::make_unique<CSeaAreaMap>();
  CGameCore* core = GetGameCore();
  if (!core) return 0;
  // The map is loaded for the game's current field. On failure, the map's own fault text is
  // appended to the report and the scene is not made.
  if (!m_areaMap->Load(core->GetMap().GetCurrentFieldId())) {
    std::string path;
    const char* fault = m_areaMap->GetFault();
    if (GetDataFilePath(kDataFileSeaAreas, path))
      ReportDataFileFailure(path, std::string("the sea-area map could not be read for the voyage's field") +
                                      (fault ? std::string(": ") + fault : std::string()));
    return 0;
  }
  // Any earlier renderer is freed. The scene is both the new renderer's owner and its host.
  delete m_renderer;
  m_renderer = new CSeaRenderer(this, this);
  return 1;
}

CSeaSceneCamera* CSeaScene::MakeCamera() {
  delete m_camera;
  // Allocation that fails leaves m_camera null, and the scene checks for that before every camera
  // use.
  auto* camera = new (std::nothrow) CSeaSceneCamera(this);
  m_camera = camera;
  return camera;
}

BOOL CSeaScene::CreateSceneObjects() {
  if (!CMainScene::CreateSceneObjects()) return 0;
  GetBenchmarkSession().NoteSceneLoad();
  CDX3DDevice* device = m_device;

  // The sun is reset to its constructor value and bound to light slot 0 before the colours
  // recompute it.
  m_lights.sun = CParallelLight(D3DVECTOR{1.0f, -1.0f, -1.0f}, D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1.0f},
                                D3DCOLORVALUE{0.5f, 0.5f, 0.5f, 1.0f});
  if (device) device->SetLight(0, &m_lights.sun);
  for (CParallelLight* light : {&m_lights.terrain, &m_lights.key, &m_lights.fill})
    light->SetDirection(D3DVECTOR{0.0f, -1.0f, 0.0f});

  // The colour manager is built once and kept if CreateSceneObjects runs again. The terrain below
  // is rebuilt on each call.
  if (!m_colorManager) {
    m_colorManager = std::make_unique<CColorManager>();
    // The tables colour the water, the sky and the lights: a damaged file
    // leaves the manager without them, and a voyage drawn and scored from
    // the all-zero colour set would be black. The scene is not made.
    if (!m_colorManager->Create() || !m_colorManager->HasTables()) {
      LogFailure("ColorManager.Create Error");
      const char* fault = m_colorManager->GetFault();
      ReportSkyFileFailure(kDataFileColorTables, std::string("the sea's colour tables could not be read") +
                                                     (fault ? std::string(": ") + fault : std::string()) +
                                                     "; the voyage has no colours");
      return 0;
    }
  }

  m_terrain = std::make_unique<CQSLODTerrain>();
  if (!m_terrain->Create(device, GetOceanServices().textureCreator)) {
    LogFailure("LODTerrain.Create Error");
    if (!m_terrain->GetFailedFile().empty())
      ReportDataFileFailure(m_terrain->GetFailedFile(), "the coast's terrain could not be made from this file");
    return 0;
  }
  // The terrain is placed at the area map's base cell. The shore source wraps this terrain and is
  // rebuilt whenever the terrain changes, as SetTerrain also does.
  int baseX = 0, baseZ = 0;
  m_areaMap->GetBaseCell(&baseX, &baseZ);
  m_terrain->SetOrigin(baseX, baseZ);
  m_shore = std::make_unique<CLODShoreSource>(m_terrain.get());

  // Shoal data is opened before the ocean is created, in the same order as ApplyOceanSettings. The
  // ocean gets this scene as its environment, whose shoal getters answer from that state.
  SetupShoal();
  // Without a device, no ocean is made and the scene still counts as created.
  if (!m_ocean && device) m_ocean = CreateOcean(device, static_cast<IOceanEnvironment*>(this), 0);
  // A voyage without its sea would be drawn and scored as something else:
  // the scene is not made (the ocean's data file is named when it is the
  // cause).
  if (!m_ocean && device) {
    LogFailure("Ocean.Create Error");
    return 0;
  }

  if (!m_sky) {
    m_sky = std::make_unique<CSky>();
    if (!m_sky->Create(device, GetOceanServices().textureCreator)) {
      LogFailure("Sky.Create Error");
      return 0;
    }
  }
  if (!CreateClouds(device)) return 0;
  if (!CreateFallParticles(device)) return 0;
  // The flare's result is ignored; a missing flare is not fatal.
  CreateLensFlare(device);

  // Beach waves need the terrain, since Render3D builds them along its shore.
  if (IsBeachWaveEnabled() && m_terrain) CreateBeachWaves();
  CreateStormParticles(device);

  // The effects blow with the scene's wind.
  SetEffectVectorProvider(kEffectWindProvider, &SeaWindProvider);
  // The landmark copy slots are prepared only when the effect system is ready;
  // UpdateLandmarkEffects checks the same flag.
  if (m_effectsReady) m_effManager.CreateCopyBuffers(kCopySlots, 0);

  if (device) m_screenFlash.Create(device);
  // The flash is white at zero alpha and covers the client area; OnSize keeps the rectangle in
  // step.
  m_screenFlash.SetColor(1.0f, 1.0f, 1.0f, 0.0f);
  m_screenFlash.SetRect(0, 0, ClientWidth(), ClientHeight());
  CAccessoryManager::GetInstance()->AttachScene(this, 1);
  // Stop later calls this with 0.
  RequestAllShipResources(1);
  return 1;
}

BOOL CSeaScene::CreateClouds(CDX3DDevice* device) {
  // Any previous clouds are destroyed before the replacement is made.
  if (m_clouds) m_clouds->Destroy();
  m_clouds = std::make_unique<CCloudManager>();
  if (!m_clouds->Create(device, GetOceanServices().textureCreator)) {
    LogFailure("Clouds.Create Error");
    // Either of the two cloud files can be the cause, so both paths are reported.
    ReportSkyFileFailure(kDataFileCloudSheets, "the clouds could not be made from this file or the next");
    ReportSkyFileFailure(kDataFileCloudLayer, "the clouds could not be made from this file or the previous");
    return 0;
  }
  return 1;
}

BOOL CSeaScene::CreateFallParticles(CDX3DDevice* device) {
  if (m_fallParticles) m_fallParticles->Destroy();
  m_fallParticles = std::make_unique<CFallParticleManager>();
  // The same oceanWave == 3 test decides whether ApplyOceanSettings creates or destroys the
  // splash.
  if (!m_fallParticles->Create(device, Settings().oceanWave == 3, GetOceanServices().textureCreator)) {
    LogFailure("FallParticle.Create Error");
    ReportSkyFileFailure(kDataFileSnowFlake, "the rain and snow could not be made");
    return 0;
  }
  return 1;
}

BOOL CSeaScene::CreateLensFlare(CDX3DDevice* device) {
  // The flare is dropped first, so a disabled setting or a failed creation leaves the scene
  // without one.
  m_lensFlare.reset();
  if (Settings().lens == 0) return 0;
  auto flare = std::make_unique<CLensFlare>();
  if (!flare->Create(device, 1.0f)) {
    // Not fatal: the voyage goes on without a flare.
    LogFailure("LensFlare.Create Error");
    return 0;
  }
  // The sun colour is read once at creation, or white without a sky. Later sky colour changes do
  // not reach the flare.
  const D3DXVECTOR4 sun = m_sky ? m_sky->GetSunColor() : D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f);
  for (const SSeaFlareElement& e : kSeaFlareElements) {
    // Alpha in the colour is always 1; each element's own alpha goes in as a separate argument.
    const float colour[4] = {e.sun ? sun.x : e.r, e.sun ? sun.y : e.g, e.sun ? sun.z : e.b, 1.0f};
    flare->AddElement(e.kind, e.position, e.size, e.alpha, colour);
  }
  m_lensFlare = std::move(flare);
  return 1;
}

void CSeaScene::CreateStormParticles(CDX3DDevice* device) {
  if (m_storm) m_storm->Destroy();
  m_storm = std::make_unique<CStormParticle>();
  // Without its texture the storm has no sprites; the voyage goes on.
  m_storm->Create(device, kStormRadius, &m_effManager, kStormParticles);
}

void CSeaScene::DestroyWeatherObjects() {
  if (m_clouds) m_clouds->Destroy();
  m_clouds.reset();
  if (m_fallParticles) m_fallParticles->Destroy();
  m_fallParticles.reset();
  m_lensFlare.reset();
  // The storm gives its texture slot back while the effect system exists.
  if (m_storm) m_storm->Destroy();
  m_storm.reset();
}

void CSeaScene::SetFallParticles(std::unique_ptr<CFallParticleManager> particles) {
  // The old manager is destroyed before the new one, which may be null, takes its place.
  if (m_fallParticles) m_fallParticles->Destroy();
  m_fallParticles = std::move(particles);
}

void CSeaScene::SetupShoal() {
  int baseX = 0, baseZ = 0;
  if (m_areaMap) m_areaMap->GetBaseCell(&baseX, &baseZ);
  // Mode 2 opens the shoal grid, mode 1 the depth map, and any other mode neither. Each open flag
  // becomes 1 or 0.
  switch (GetShoalMode()) {
    case 2:
      m_shoalGridOpen = m_shoalGrid.Create(m_device, kShoalGridExtent, kShoalGridOrigin, baseX, baseZ) ? 1 : 0;
      if (!m_shoalGridOpen) ReportOceanFileFailure(kDataFileShoalGrid, "the shoal grid could not be read");
      break;
    case 1:
      m_shoalMapOpen = m_shoalMap.Create(m_device, kShoalMapExtent, kShoalMapOrigin, baseX, baseZ) ? 1 : 0;
      // A failed depth map is reported only when a device exists; a failed grid is always
      // reported.
      if (!m_shoalMapOpen && m_device)
        ReportOceanFileFailure(kDataFileShoalDepth, "the shoal depths could not be read");
      break;
    default:
      break;
  }
}

void CSeaScene::ReleaseShoal() {
  // Both sources are released whatever the mode. The flags drop to 0, so the getters and draws
  // stop using them.
  m_shoalGrid.Release();
  m_shoalMap.Release();
  m_shoalGridOpen = 0;
  m_shoalMapOpen = 0;
}

void CSeaScene::DestroyOcean() {
  // The ocean is freed through CDXOcean with the device. The pointer is then nulled, so a second
  // call does nothing.
  if (m_ocean) CDXOcean::Destroy(m_ocean, m_device);
  m_ocean = nullptr;
}

void CSeaScene::SetOcean(COcean* ocean) {
  // The previous ocean is destroyed, and the scene owns the new one until DestroyOcean.
  DestroyOcean();
  m_ocean = ocean;
}

void CSeaScene::SetSky(std::unique_ptr<CSky> sky) {
  // The old sky releases its device objects before being replaced.
  if (m_sky) m_sky->Destroy(m_device);
  m_sky = std::move(sky);
}

void CSeaScene::SetColorManager(std::unique_ptr<CColorManager> colors) {
  m_colorManager = std::move(colors);
}

void CSeaScene::SetAreaMap(std::unique_ptr<CSeaAreaMap> map) {
  m_areaMap = std::move(map);
}

void CSeaScene::SetTerrain(std::unique_ptr<CQSLODTerrain> terrain) {
  if (m_terrain) m_terrain->Release(m_device);
  // The shore source holds a pointer to the old terrain, so it is dropped before the swap and
  // rebuilt for the new terrain.
  m_shore.reset();
  m_terrain = std::move(terrain);
  if (m_terrain) m_shore = std::make_unique<CLODShoreSource>(m_terrain.get());
}

void CSeaScene::CreateBeachWaves() {
  // An existing object is kept as is. A failed Create also leaves the object in place, so later
  // calls do not retry.
  if (m_beachWaves) return;
  m_beachWaves = std::make_unique<CBeachWave>();
  // The waves are registered in the device's memory list before Create runs; DestroyBeachWaves
  // calls Unlink before freeing them.
  if (m_device) m_device->AddDeviceMemory(m_beachWaves.get());
  // Without its texture the coast has no breaking waves; the voyage goes on.
  if (!m_beachWaves->Create(m_device) && m_device && GetOceanServices().textureCreator)
    ReportOceanFileFailure(kDataFileBeachWaves, "the beach waves could not be made; the coast has none");
}

void CSeaScene::DestroyBeachWaves() {
  if (!m_beachWaves) return;
  m_beachWaves->Unlink();
  m_beachWaves.reset();
}

// Rebuilds the sea after a settings change. The shoal is released and the ocean destroyed, then
// the shoal is reopened before the ocean is created again, and every ship drops its wake effects.
// Returns whether an ocean exists afterwards.
BOOL CSeaScene::ApplyOceanSettings(CDX3DDevice* device) {
  if (device) m_device = device;
  ReleaseShoal();
  DestroyOcean();
  SetupShoal();
  if (m_device) m_ocean = CreateOcean(m_device, static_cast<IOceanEnvironment*>(this), 0);
  m_ships.ForEach([](int, CModelObject* object) {
    if (auto* ship = dynamic_cast<CQSShipModel*>(object)) ship->ReleaseWakeEffects();
  });
  // The steps below follow the settings whether or not an ocean came back.
  if (!IsBeachWaveEnabled()) {
    DestroyBeachWaves();
  } else {
    CreateBeachWaves();
  }
  // The terrain's water modes follow two settings: oceanReflect == 3 and oceanSun == 4.
  if (m_terrain) m_terrain->SetWaterModes(m_device, Settings().oceanReflect == 3, Settings().oceanSun == 4);
  if (m_fallParticles) {
    if (Settings().oceanWave == 3) {
      m_fallParticles->CreateSplash(m_device, GetOceanServices().textureCreator);
    } else {
      m_fallParticles->DestroySplash();
    }
  }
  return m_ocean != nullptr;
}

// Tears down every scene object with the device still set. It then resets the shared wind to zero
// and removes the wind provider if it is this file's. If the tour NPC still drives this camera, it
// is released. The base Destroy runs last.
BOOL CSeaScene::Destroy() {
  if (m_sky) m_sky->Destroy(m_device);
  m_sky.reset();
  if (m_clouds) m_clouds->Destroy();
  m_clouds.reset();
  if (m_fallParticles) m_fallParticles->Destroy();
  m_fallParticles.reset();
  m_lensFlare.reset();
  DestroyOcean();
  if (m_terrain) m_terrain->Release(m_device);
  m_terrain.reset();
  m_shore.reset();
  DestroyBeachWaves();
  if (m_areaMap) m_areaMap->Release();
  m_areaMap.reset();
  if (m_colorManager) m_colorManager->Destroy();
  m_colorManager.reset();
  ReleaseShoal();
  if (m_storm) m_storm->Destroy();
  m_storm.reset();
  m_screenFlash.ReleaseDeviceObjects(m_device);
  m_screenFlash.Unlink();
  DeleteAllShips();
  // The effect system sees no wind after this scene is gone.
  g_seaWind = D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f);
  if (GetEffectVectorProvider(kEffectWindProvider) == &SeaWindProvider)
    SetEffectVectorProvider(kEffectWindProvider, nullptr);
  if (m_camera && GetBenchmarkNPC().GetCamera() == m_camera) GetBenchmarkNPC().SetCamera(nullptr);
  return CMainScene::Destroy();
}

void CSeaScene::Stop() {
  CMainScene::Stop();
  // Ships are deleted and their resources released (argument 0, against 1 in CreateSceneObjects).
  DeleteAllShips();
  RequestAllShipResources(0);
}

void CSeaScene::DeleteAllShips() {
  // The renderer's models are cleared first, so it holds no pointers to the ships about to be
  // deleted.
  if (m_renderer) m_renderer->ClearModels();
  // The characters forget their ships before they go.
  m_ships.ForEach([](int, CModelObject* object) {
    if (auto* ship = dynamic_cast<CQSShipModel*>(object)) {
      if (CQSCharacter* owner = ship->GetOwner()) owner->DetachShipModel();
    }
  });
  m_ships.DeleteAll();
}

void CSeaScene::OnSize(int width, int height) {
  m_screenFlash.SetRect(0, 0, width, height);
  CMainScene::OnSize(width, height);
}

void CSeaScene::Clear(CDX3DDevice* device) {
  // Only depth and stencil are reset here; colour is left as it is.
  if (device) device->Clear(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, D3DCOLOR(0), 1.0f, 0);
}

void CSeaScene::OnStartPlay() {
  CMainScene::OnStartPlay();
  // The tour's camera actions drive this scene's camera.
  GetBenchmarkNPC().SetCamera(m_camera);
  CQSCharacter* player = PlayerCharacter();
  // The player gets controller 0.
  if (player) player->CreateController(0);
  if (m_colorManager && m_areaMap && player) {
    int x = 0, z = 0;
    GlobalCell(player->GetPositionVector(), &x, &z);
    // The colour manager starts from the player's global cell. The clouds, sky weather factors and
    // fall particles then start over.
    m_colorManager->Start(SColorCell{x, z});
  }
  if (m_clouds) m_clouds->Reset();
  if (m_sky) m_sky->UpdateWeatherFactors();
  if (m_fallParticles) m_fallParticles->Reset();
}

void CSeaScene::OnFarDistanceChanged() {
  if (m_sky) m_sky->ApplyViewDistance(m_device);
  // The terrain's far distance is set only when a camera exists.
  if (m_terrain && m_camera) m_terrain->SetFarDistance(m_camera->GetFar());
}

void CSeaScene::GlobalCell(const D3DXVECTOR4& position, int* x, int* z) const {
  *x = 0;
  *z = 0;
  if (m_areaMap) m_areaMap->WorldToGlobalCell(position, x, z);
}

// --- ships ---------------------------------------------------------------------------------

BOOL CSeaScene::CreateCharacterModel(CQSCharacter* character) {
  // A character needs a ready position. A character that already has a ship gets success without a
  // new model. The model is stored under the character id before being attached to the character.
  if (!character || !character->IsPositionReady()) return 0;
  const int id = character->GetId();
  if (m_ships.Find(id)) return 1;
  auto* ship = new (std::nothrow) CQSShipModel;
  if (!ship) return 0;
  m_ships.SetAt(id, ship);
  ship->GetShipController().SetScene(GetGameSceneInterface());
  character->AttachShipModel(ship);
  return 1;
}

BOOL CSeaScene::ReleaseCharacterModel(int characterId) {
  CQSShipModel* ship = m_ships.Find(characterId);
  if (!ship) return 0;
  // The ship leaves the renderer and its owner before it is deleted; the result is Delete's.
  if (m_renderer) m_renderer->RemoveModel(ship);
  if (CQSCharacter* owner = ship->GetOwner()) owner->DetachShipModel();
  return m_ships.Delete(characterId);
}

void CSeaScene::ReleaseStateEffects() {
  m_ships.ForEach([](int, CModelObject* object) {
    if (auto* ship = dynamic_cast<CQSShipModel*>(object)) ship->ReleaseStateEffectSounds();
  });
}

CQSShipModel* CSeaScene::GetPlayerShipModel() {
  CQSCharacter* player = PlayerCharacter();
  if (!player) return nullptr;
  // The model attached to the character wins; the id lookup covers a ship that is not attached.
  if (CQSShipModel* ship = player->GetShipModel()) return ship;
  return m_ships.Find(player->GetId());
}

// --- ground and sea ------------------------------------------------------------------------

float CSeaScene::GetSeaHeight(const D3DXVECTOR4& position) {
  // The ocean's height is used unless it is exactly 0. Otherwise a synthetic swell is used, from
  // two sine terms: one in time and one in x + z. Its amplitude a is the wind length / 20, capped
  // at 250. For example, a wind vector of length 1000 gives a = 50 and heights within ±100. A
  // length of 5000 or more caps a at 250, and calm gives 0.
  if (m_ocean) {
    const float h = m_ocean->GetHeight(position);
    if (h != 0.0f) return h;
  }
  const D3DXVECTOR4 wind = GetWindVector();
  const float a = std::min(Length3(wind) / 20.0f, 250.0f);
  if (a == 0.0f) return 0.0f;
  const float t = m_ocean ? m_ocean->GetTime() : 0.0f;
  float s1 = 0.0f, c1 = 0.0f, s2 = 0.0f, c2 = 0.0f;
  // The fast sine-cosine answers half angles: sin x = 2 s c.
  FastSinCos(&s1, &c1, 2.0f * (2.0f * t));
  FastSinCos(&s2, &c2, 2.0f * (position.x + position.z) / 1000.0f);
  return a * (2.0f * s1 * c1 + 2.0f * s2 * c2);
}

float CSeaScene::GetGroundHeight(float x, float z) {
  // The ocean's highest wave is the floor. The terrain counts only while the camera follows a
  // target, and the higher of the two wins.
  float h = m_ocean ? m_ocean->GetMaxWaveHeight() : 0.0f;
  if (m_terrain && m_camera && m_camera->HasFollowTarget()) {
    float terrain = 0.0f;
    if (m_terrain->GetHeight(x, z, &terrain) && terrain > h) h = terrain;
  }
  return h;
}

BOOL CSeaScene::IntersectRay(const D3DXVECTOR4& from, const D3DXVECTOR4& to, SSceneRayHit* hit) {
  // Only the terrain is tested, and only while the camera follows a target.
  if (!m_terrain || !m_camera || !m_camera->HasFollowTarget()) return 0;
  STerrainHit record;
  const STerrainSegment segment{D3DXVECTOR3(from.x, from.y, from.z), D3DXVECTOR3(to.x, to.y, to.z)};
  if (!m_terrain->IntersectSegment(&record, segment)) return 0;
  return TerrainRayHit(record, from, to, hit);
}

BOOL CSeaScene::TerrainRayHit(const STerrainHit& terrain, const D3DXVECTOR4& from, const D3DXVECTOR4& to,
                              SSceneRayHit* hit) {
  const D3DXVECTOR4 point(terrain.point.x, terrain.point.y, terrain.point.z, 1.0f);
  const D3DXVECTOR4 ray = Sub3(to, from);
  const float length = Length3(ray);
  // The distance is the hit's projection onto the ray. For example, from (0,0,0) to (10,0,0) with
  // a hit at (4,3,0), it is 4. A zero-length ray uses the straight distance, and a hit behind the
  // start is rejected.
  const float distance = length > 0.0f ? Dot3(Sub3(point, from), ray) / length : Length3(Sub3(point, from));
  if (distance < 0.0f) return 0;
  if (hit) {
    hit->distance = distance;
    hit->point = point;
    hit->normal = D3DXVECTOR4(terrain.normal.x, terrain.normal.y, terrain.normal.z, 0.0f);
    hit->kind = terrain.kind == 2 ? 3 : 0;
  }
  return 1;
}

BOOL CSeaScene::IsInsideField(float x, float z) {
  if (!m_areaMap) return 0;
  // Height is ignored; only x and z decide.
  return m_areaMap->IsInside(D3DXVECTOR4(x, 0.0f, z, 1.0f));
}

float CSeaScene::LatitudeForZ(float z) {
  // z = 0 gives 90 degrees, z = kEquatorZ gives 0, and z = 2·kEquatorZ gives −90. Anything farther
  // is clamped, then scaled by kDegree.
  const float degrees = (kEquatorZ - z) / kEquatorZ * 90.0f;
  return std::clamp(degrees, -90.0f, 90.0f) * kDegree;
}

float CSeaScene::FlashLevelForDistance(float distance) {
  // Zero, negative or NaN distances give the maximum. Otherwise the level falls off as 50000 /
  // distance. For example, a distance of 100000 gives the smaller of 0.5 and kMaxFlash.
  if (!(distance > 0.0f)) return kMaxFlash;
  return std::min(50000.0f / distance, kMaxFlash);
}

float CSeaScene::CloudPlaneHeightAt(float h, float r, float x, float z) {
  const float d = 0.9f * r;
  const float e = 0.12f * d;
  if (!(d > 0.0f) || !(e > 0.0f)) return h;
  // A dome peaking at h + e over the centre and falling with x² + z². For example, with r = 1000
  // and h = 0: d = 900 and e = 108, so the centre is at 108 and the height reaches 0 about 986
  // out. A non-positive r returns h.
  return h + e - (h / e + 1.0f) * (0.1f / d) * (x * x + z * z);
}

const D3DXVECTOR4& CSeaScene::GetWindRecord() const {
  // One record is shared by every sea scene; UpdateSceneObjects overwrites it each frame.
  return g_seaWind;
}

// --- the frame's update --------------------------------------------------------------------

void CSeaScene::UpdateSceneObjects(float dt) {
  // The record is twice the weather's wind vector.
  g_seaWind = GetWindVector() * 2.0f;
  CQSCharacter* player = PlayerCharacter();

  if (m_colorManager && m_areaMap && player) {
    int x = 0, z = 0;
    GlobalCell(player->GetPositionVector(), &x, &z);
    m_colorManager->Update(SColorCell{x, z}, dt);
  }
  // The sky advances only while the camera follows a target and colours exist. Its latitude comes
  // from the area origin's z plus the player's z.
  if (m_sky && m_camera && m_camera->HasFollowTarget() && m_colorManager) {
    const float z = (m_areaMap ? m_areaMap->GetAreaOrigin().z : 0.0f) + (player ? player->GetPositionVector().z : 0.0f);
    m_sky->Update(dt, LatitudeForZ(z));
    m_sky->SetSkyState(CurrentColorSet.sky);
  }
  if (m_clouds) {
    const float blend = m_sky ? SeaWeatherClamp(m_sky->GetWeatherDarkness()) : 0.0f;
    // The cloud light comes from the sky, or from the sun light's direction when there is no sky.
    D3DXVECTOR4 light = m_sky ? m_sky->GetLightDirection() : D3DXVECTOR4(0.0f, -1.0f, 0.0f, 0.0f);
    if (!m_sky) {
      const D3DVECTOR d = m_lights.sun.GetDirection();
      light = D3DXVECTOR4(d.x, d.y, d.z, 0.0f);
    }
    m_clouds->Update(m_camera, dt, blend, light);
  }
  if (m_ocean) m_ocean->Advance(dt);
  if (m_beachWaves) m_beachWaves->Update(dt);
  if (m_storm) m_storm->Update(dt, m_ocean);
  if (m_fallParticles) m_fallParticles->Update(dt, m_clouds && m_clouds->IsCentrePlaneShown());
  // Lightning runs only while the player is valid and ready; the flash still fades every frame.
  if (player && player->IsValidAndReady()) UpdateLightning(dt);
  m_screenFlash.UpdateAlpha(dt);
  // The base update runs after the weather has advanced.
  CMainScene::UpdateSceneObjects(dt);
}

void CSeaScene::UpdateLightning(float dt) {
  // Outside a storm the strike timer resets, so the next storm starts slowly.
  if (GetWeather() != WEATHER_STORM) {
    m_strikeTimer = 0.0f;
    return;
  }
  if (m_flashLevel > 0.00390625f) {
    // The flash decays by 2·level·dt each frame. For example, level 1 with dt = 0.1 gives 0.8.
    // Below the small threshold it snaps to 0, and SetObjectLights then clears light slot 4.
    m_flashLevel -= 2.0f * m_flashLevel * dt;
    m_flashLight.SetColor(D3DCOLORVALUE{m_flashLevel, m_flashLevel, m_flashLevel, m_flashLevel});
  } else {
    m_flashLevel = 0.0f;
  }
  if (!m_camera) return;
  const D3DXVECTOR4 eye = m_camera->GetEye();
  // Strikes nearby come with heavy rain, more often the longer it lasts.
  if (m_fallParticles && m_fallParticles->GetRainIntensity() > kHeavyRain) {
    // The timer rises by 2 per second up to 0.2, and p = 1 − e^(−dt·timer) is the chance of a
    // strike this frame. At the cap and 60 frames a second, p ≈ 0.0033, about one strike every
    // five seconds.
    m_strikeTimer = std::min(m_strikeTimer + 2.0f * dt, 0.2f);
    const float p = 1.0f - std::exp(-dt * m_strikeTimer);
    if (RandomFloat() < p) {
      const float a = RandomFloat() * 6.2831853f;
      const float u = RandomFloat();
      // The square root of a uniform u gives an even spread by area. The ring runs from
      // kStrikeNear out to √((kStrikeNear² + kStrikeFar²)/2), and the strike sits on the cloud
      // plane above that point.
      const float r =
          std::sqrt(kStrikeNear * kStrikeNear + u * (kStrikeFar * kStrikeFar - kStrikeNear * kStrikeNear) * 0.5f);
      const float x = r * std::sin(a), z = r * std::cos(a);
      StrikeAt(D3DXVECTOR4(eye.x + x, eye.y + CloudHeightAt(x, z), eye.z + z, 1.0f));
    }
  }
  // At full sky darkness, distant thunder rolls at about 0.25 per second from within kStrikeNear,
  // with sound only and no flash.
  if (m_sky && m_sky->GetWeatherDarkness() >= 1.0f) {
    const float p = 1.0f - std::exp(-0.25f * dt);
    if (RandomFloat() < p) {
      const float a = RandomFloat() * 6.2831853f;
      const float r = RandomFloat() * kStrikeNear;
      const D3DXVECTOR4 point(eye.x + r * std::sin(a), eye.y, eye.z + r * std::cos(a), 1.0f);
      PlayThunder(kThunderFar[RandomFloat() < 0.5f ? 0 : 1], eye, point, 0.05f);
    }
  }
}

float CSeaScene::CloudHeightAt(float x, float z) const {
  if (m_clouds) {
    // Slot 4's cell supplies the plane. Without it, the dome formula is used with base 0 and the
    // camera's far distance as radius.
    if (const CCloudCell* centre = m_clouds->GetSlotCell(4)) return centre->GetPlane().GetHeightAt(x, z);
  }
  return CloudPlaneHeightAt(0.0f, m_camera ? m_camera->GetFar() : 0.0f, x, z);
}

void CSeaScene::PlayThunder(int id, const D3DXVECTOR4& eye, const D3DXVECTOR4& point, float share) {
  ISoundService* sound = GetSoundService();
  if (!sound) return;
  // The sound is placed a share of the way from the eye to the point. For example, 0.02 of a
  // strike 50000 away puts it 1000 from the eye.
  const D3DXVECTOR4 at = eye + (point - eye) * share;
  sound->PlaySe3D(id, 0, at.x, at.y, at.z, 0);
}

void CSeaScene::StrikeAt(const D3DXVECTOR4& strike) {
  const D3DXVECTOR4 eye = m_camera ? m_camera->GetEye() : D3DXVECTOR4(0.0f, 0.0f, 0.0f, 1.0f);
  if (m_effectsReady) {
    // The lightning effect's parameter 3 follows the strike height over 700.
    m_effManager.SetEmitterParameter(kLightningEffect, 3, strike.y / 700.0f);
    D3DXMATRIX at;
    D3DXMatrixTranslation(&at, strike.x, strike.y, strike.z);
    m_effManager.EmitAtMatrix(kLightningEffect, &at, 1);
  }
  PlayThunder(kThunderNear[RandomFloat() < 0.5f ? 0 : 1], eye, strike, 0.02f);
  const D3DXVECTOR4 toEye = Sub3(eye, strike);
  // The flash level follows the strike's distance, and the flash light turns white along the
  // strike-to-eye direction.
  m_flashLevel = FlashLevelForDistance(Length3(toEye));
  // The flash light shines from the strike towards the eye.
  const D3DXVECTOR4 direction = Normalize3(toEye);
  m_flashLight.SetColor(D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f});
  m_flashLight.SetDirection(D3DVECTOR{direction.x, direction.y, direction.z});
  D3DXVECTOR4 view(0.0f, 0.0f, 1.0f, 0.0f);
  if (m_camera) view = Normalize3(Sub3(m_camera->GetTarget(), eye));
  // The screen flashes brightest for a strike ahead, whose light comes
  // against the view (view . direction = -1), and least for one behind.
  const float strength = std::min(1.0f, (1.5f - Dot3(view, direction)) * 2.0f * m_flashLevel);
  m_screenFlash.StartAlphaAnimation(2, 0.1f, strength, 0.0f);
}

// --- lights and environment ----------------------------------------------------------------

float CSeaScene::GetWeatherDarkness() const {
  return SeaWeatherDarkness(m_sky ? m_sky->GetWeatherDarkness() : 0.0f, m_clouds ? m_clouds->GetOvercast() : 0.0f);
}

void CSeaScene::UpdateLights() {
  // Needs the camera, colours and sky. The inputs are gathered, then the object lights and cloud
  // light are computed.
  if (!m_camera || !m_colorManager || !m_sky) return;
  SSeaLightInputs in;
  in.colors = &CurrentColorSet;
  in.weather = m_sky->GetWeatherDarkness();
  in.hasDome = m_sky->GetDome() != nullptr;
  in.sunLight = m_sky->GetDaylight();
  in.moonLight = m_sky->GetMoonLight();
  in.sunDirection = m_sky->GetLightDirection();
  in.sunColor = m_sky->GetSunColor();
  in.horizonColor = m_sky->GetHorizonColor(*m_camera);
  in.viewDirection = Sub3(m_camera->GetTarget(), m_camera->GetEye());
  if (m_clouds) {
    in.hasClouds = 1;
    in.clouds = m_clouds.get();
    in.cloudDarkness = m_clouds->GetOvercast();
  }
  ComputeSeaObjectLights(in, &m_lights);
  if (m_clouds) {
    // The clouds take their light, then the fog their colour; their
    // vertices follow the camera once the voyage has started.
    m_clouds->SetLighting(m_lights.cloud);
    // The clouds must take their light before their plane colour is read, because the fog and
    // hemisphere computation uses that colour.
    if (m_camera->HasFollowTarget() && m_device) m_clouds->Prepare(m_device);
    in.cloudColor = m_clouds->GetPlaneColour();
  }
  ComputeSeaFogAndHemisphere(in, &m_lights);
  // This fog colour feeds ApplySceneFog, ApplyOceanFog and the clouds' render.
  m_fogColor = m_lights.fogColor;
}

D3DCOLORVALUE CSeaScene::GetWaterColor() {
  // Rows 0 to 2 of the current colour set give the normal, deep and shallow water; without
  // colours, the environment defaults are used.
  return m_colorManager ? ColorOf(CurrentColorSet.water[0]) : CQSOceanEnvironment::GetWaterColor();
}

D3DCOLORVALUE CSeaScene::GetDeepWaterColor() {
  return m_colorManager ? ColorOf(CurrentColorSet.water[1]) : CQSOceanEnvironment::GetDeepWaterColor();
}

D3DCOLORVALUE CSeaScene::GetShallowWaterColor() {
  return m_colorManager ? ColorOf(CurrentColorSet.water[2]) : CQSOceanEnvironment::GetShallowWaterColor();
}

D3DCOLORVALUE CSeaScene::GetSkyColor() {
  if (!m_sky) return CQSOceanEnvironment::GetSkyColor();
  // A sky without a dome, or a missing camera, gives white.
  if (!m_sky->GetDome() || !m_camera) return D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
  const D3DXVECTOR4 c = m_sky->GetHorizonColor(*m_camera);
  return D3DCOLORVALUE{c.x, c.y, c.z, c.w};
}

float CSeaScene::GetSpecularScale() {
  // For example, darkness 0.5 gives 0.025.
  return 0.05f * (1.0f - GetWeatherDarkness());
}

D3DXVECTOR4 CSeaScene::GetWindVector() {
  // All four components, w included, are scaled by the wind speed × 100.
  const float speed = static_cast<float>(::GetWindSpeed()) * 100.0f;
  const float* d = g_weatherState.windDirection;
  return D3DXVECTOR4(d[0] * speed, d[1] * speed, d[2] * speed, d[3] * speed);
}

const CParallelLight* CSeaScene::GetSunLight() {
  // Recomputed on every call. The pointer refers to a member, which the next call overwrites.
  m_waterSun = SeaWaterSun(m_lights.sun, GetWeatherDarkness());
  return &m_waterSun;
}

SShoalDepthTexture* CSeaScene::GetShoalDepthMap() {
  // Answers only in depth-map mode with the map open; grid mode gives null. The next getter
  // answers the same way.
  return m_shoalMapOpen ? m_shoalMap.GetTexture() : nullptr;
}

SShoalDepthTexture* CSeaScene::GetShoalDepthTexture() {
  return m_shoalMapOpen ? m_shoalMap.GetTexture() : nullptr;
}

// --- the frame's preparation ---------------------------------------------------------------

void CSeaScene::UpdateLandmarkEffects() {
  if (!m_terrain || !m_effectsReady) return;
  const CScatteringSkyDome* dome = m_sky ? m_sky->GetDome() : nullptr;
  // Night here means the dome's sun direction has a positive y. Without a dome it is always day.
  const bool night = dome && dome->GetSunDirection()[1] > 0.0f;
  if (night) {
    // At night, all copies are cleared and rebuilt from the landmarks every frame.
    m_effManager.ClearAllCopies();
    const DWORD count = m_terrain->GetLandmarkCount();
    for (DWORD i = 0; i < count; ++i) {
      DWORD kind = 0;
      D3DXMATRIX world;
      if (!m_terrain->GetLandmark(i, &kind, &world)) continue;
      const int effect = CQSLODTerrain::LandmarkEffect(kind);
      // Only effect ids from 1 to kCopySlots have a slot, at id − 1; for example, effect 3 uses
      // slot 2. Each slot's copy effect is created on first use.
      if (effect == kNoEffect || effect < 1 || static_cast<unsigned>(effect) > kCopySlots) continue;
      const unsigned slot = static_cast<unsigned>(effect - 1);
      if (!m_effManager.GetCopyEffect(slot) &&
          !m_effManager.CreateCopyEffect(slot, effect, kLandmarkCopyCapacity, kLandmarkCopyRadius))
        continue;
      m_effManager.AddCopy(slot, &world);  // a full slot keeps the copies it has
    }
  } else {
    // By day every slot that still shows copies winds down: its instance
    // stops emitting, and once it has finished it starts afresh with no
    // copies, ready for the next night.
    for (unsigned slot = 0; slot < kCopySlots; ++slot) {
      SEffectInstance* instance = m_effManager.GetCopyEffect(slot);
      if (!instance || m_effManager.GetCopyPool().GetCopyCount(instance->GetContainer(0)) <= 0) continue;
      if (instance->IsAlive()) {
        instance->StopEmission();
      } else {
        instance->Restart();
        m_effManager.ClearCopies(slot);
      }
    }
  }
}

BOOL CSeaScene::Render3D(CDX3DDevice* device) {
  if (device) m_device = device;
  // Terrain streaming, the beach-wave build and the landmark effects need a followed camera, the
  // area map, the terrain and a device.
  if (m_camera && m_camera->HasFollowTarget() && m_areaMap && m_terrain && device) {
    int cell[2] = {0, 0};
    CSeaAreaMap::WorldToCell(m_camera->GetEye(), &cell[0], &cell[1]);
    m_terrain->Update(cell, device);
    if (m_ocean && m_beachWaves && m_shore)
      m_beachWaves->Build(m_camera->GetEye(), m_shore.get(), m_ocean->GetMaxWaveHeight(), Settings().oceanWave != 0);
    UpdateLandmarkEffects();
  }
  if (m_sky && m_colorManager) {
    m_sky->UpdateBodies(device, m_clouds ? m_clouds->GetOvercast() : 0.0f);
    // The lights are computed after the sky's bodies move, so they use this frame's sun and moon.
    UpdateLights();
  }
  if (m_fallParticles && device) m_fallParticles->Prepare(device);
  if (m_camera && m_areaMap) {
    int x = 0, z = 0;
    GlobalCell(m_camera->GetEye(), &x, &z);
    // The shoal source for the active mode follows the camera's global cell; the depth map is
    // tinted with the shallow water colour.
    if (GetShoalMode() == 2 && m_shoalGridOpen) {
      m_shoalGrid.UpdateWindow(x, z);
    } else if (GetShoalMode() == 1 && m_shoalMapOpen) {
      const D3DCOLORVALUE shallow = GetShallowWaterColor();
      m_shoalMap.Update(x, z, &shallow.r);
    }
  }
  if (m_renderer) {
    m_renderer->SetDevice(device);
    m_ships.ForEach([this](int, CModelObject* object) {
      auto* ship = dynamic_cast<CQSShipModel*>(object);
      if (!ship) return;
      CQSCharacter* owner = ship->GetOwner();
      // A ship whose owner is not yet ready is not queued; an ownerless ship is.
      if (owner && !owner->IsValidAndReady()) return;
      m_renderer->Add(ship);
    });
    GetSeagulls().GetList().AddToRenderer(m_renderer);
    // Models are collected only after every ship and seagull is queued.
    m_renderer->CollectModels();
  }
  // Marked by pass for the device's debug switch that leaves passes out.
  d3d9::MarkDrawPass("water");
  // The ocean's own render targets are drawn here, before the base Render3D.
  if (device && m_ocean) m_ocean->RenderTargets(device);
  d3d9::MarkDrawPass(nullptr);
  return CMainScene::Render3D(device);
}

void CSeaScene::PlayAmbience() {
  CQSCharacter* player = PlayerCharacter();
  ISoundService* sound = GetSoundService();
  if (!player || !player->IsValidAndReady() || !sound) return;
  const int wind = ::GetWindSpeed();
  // Wind loop by speed: 5 or less is calm, up to 15 is fresh, and anything above is strong. For
  // example, a speed of 12 plays the fresh loop.
  sound->PlayAmbientLoop(wind <= 5 ? kWindCalm : (wind <= 15 ? kWindFresh : kWindStrong), 0);
  // A snowstorm under the shown centre plane plays the storm loop in place of any rain loop.
  if (GetWeather() == WEATHER_SNOWSTORM && m_clouds && m_clouds->IsCentrePlaneShown()) {
    sound->PlayAmbientLoop(kStormLoop, 0);
  } else if (m_fallParticles) {
    const float rain = m_fallParticles->GetRainIntensity();
    if (rain > kHeavyRain) {
      sound->PlayAmbientLoop(kRainHeavy, 0);
    } else if (rain > kLightRain) {
      sound->PlayAmbientLoop(kRainLight, 0);
    }
  }
  const int trouble = player->GetTroubleWord();
  for (const auto& t : kTroubleLoops) {
    if (trouble & t.bit) {
      sound->PlayAmbientLoop(t.loop, 0);
      break;
    }
  }
  // The ship effect loop gets the argument −5000 and is skipped in sea battle mode.
  if (player->GetShipEffectFlag() && !player->IsSeaBattleMode()) sound->PlayAmbientLoop(kShipEffectLoop, -5000);
}

BOOL CSeaScene::RenderScene(CDX3DDevice* device) {
  // Ambience plays every frame, even when nothing can be drawn.
  PlayAmbience();
  if (!m_renderer || !device) return 0;
  if (!device->BeginScene()) return 0;
  // Slot 0 starts the frame with the sun, which is what the host expects before the sky and
  // terrain.
  device->SetLight(0, &m_lights.sun);
  m_renderer->SetDevice(device);
  m_renderer->Render();
  device->EndScene();
  return 1;
}

// --- the renderer's steps ------------------------------------------------------------------

void CSeaScene::RenderSky(CDX3DDevice* device) {
  // Without a sky, nothing is drawn and no fog is set.
  if (!m_sky || !device) return;
  m_sky->Render(device);
  // The clouds' depth keeps the stars out of them.
  if (m_clouds) m_clouds->RenderDepthMask(device, 0.2f);
  m_sky->RenderStars(device);
  // The depth is cleared so that nothing drawn later is hidden by the sky's depth.
  device->Clear(D3DCLEAR_ZBUFFER, D3DCOLOR(0), 1.0f, 0);
  if (m_clouds) m_clouds->Render(device, m_fogColor);
  ApplySceneFog(device);
}

void CSeaScene::ApplySceneFog(CDX3DDevice* device) {
  if (!device) return;
  CCamera* camera = device->GetCamera();
  const float far = camera ? camera->GetFar() : 0.0f;
  const float d = m_sky ? m_sky->GetFogFactor() : 0.0f;
  // For example, with far = 1000: d = 0 gives fog from 700 to 900, and d = 1 gives fog from 0 to
  // 700.
  const float start = (1.0f - d) * 0.7f * far;
  const float end = (1.0f - d) * 0.9f * far + d * 0.7f * far;
  device->SetFog(D3DFOG_LINEAR, start, end, PackColorARGBFromVector(&m_fogColor.x));
}

void CSeaScene::RenderTerrain(CDX3DDevice* device) {
  // The terrain is lit by the sun and the terrain light.
  if (m_terrain && device) m_terrain->RenderMain(device, &m_lights.sun, &m_lights.terrain);
}

void CSeaScene::SetObjectLights(CDX3DDevice* device) {
  if (!device) return;
  device->SetLight(0, &m_lights.key);
  device->SetLight(1, &m_lights.fill);
  device->SetLight(2, &m_lights.hemisphere);
  // Slot 4 holds the flash light only while its level is above 0.
  device->SetLight(4, m_flashLevel > 0.0f ? &m_flashLight : nullptr);
}

void CSeaScene::SetSunLights(CDX3DDevice* device) {
  if (!device) return;
  device->SetLight(2, nullptr);
  device->LightEnable(4, FALSE);
  device->LightEnable(1, FALSE);
  device->SetLight(0, &m_lights.sun);
}

void CSeaScene::ApplyOceanFog(CDX3DDevice* device) {
  if (!device) return;
  CCamera* camera = device->GetCamera();
  const float far = camera ? camera->GetFar() : 0.0f;
  // The ocean's fog runs from 0.7·far to far with the same colour as the scene fog.
  device->SetFog(D3DFOG_EXP, 0.7f * far, far, PackColorARGBFromVector(&m_fogColor.x));
}

void CSeaScene::DrawOcean(CDX3DDevice* device) {
  if (m_ocean && device) m_ocean->Draw(device);
}

void CSeaScene::QueueSceneEffects(CEffectManager&) {
  // The storm's sprites join the effect manager's queue.
  if (m_storm) m_storm->Render(m_device);
}

void CSeaScene::RenderFallParticles(CDX3DDevice* device) {
  if (m_fallParticles && device) m_fallParticles->Render(device);
}

void CSeaScene::RenderLensFlare(CDX3DDevice* device) {
  CSun* sun = m_sky ? m_sky->GetSun() : nullptr;
  if (!m_lensFlare || !device || !sun || !sun->IsVisible()) return;
  // Weather darkness dims the flare. With darkness at 1 or more, the cloud depth mask is skipped.
  const float strength = 1.0f - GetWeatherDarkness();
  // The flare measures the sun against the clouds too.
  if (m_clouds && strength > 0.0f) m_clouds->RenderDepthMask(device, 0.0f);
  m_lensFlare->Render(device, m_sky->GetLightDirection(), sun->GetDistance(), sun->GetHalfSize(), strength);
}

void CSeaScene::RenderScreenFlash(CDX3DDevice* device) {
  if (device) m_screenFlash.Draw(device, 1);
}

// --- the ocean's passes --------------------------------------------------------------------

std::vector<CQSShipModel*> CSeaScene::NearShips(const std::vector<IMainRendererModel*>& models, const CCamera& view,
                                                float limit) {
  std::vector<CQSShipModel*> ships;
  const D3DXVECTOR4 eye = view.GetEye();
  // w makes n·p + w the depth of p in front of the eye along the view. For example, with the eye
  // at the origin looking along +z, a ship at z = 160000 has depth 160000.
  const D3DXVECTOR4 n = Normalize3(Sub3(view.GetTarget(), eye));
  const float w = -Dot3(n, eye);
  for (IMainRendererModel* model : models) {
    auto* ship = dynamic_cast<CQSShipModel*>(model);
    // Non-ships are skipped. The first ship beyond the limit ends the list, and any ships after it
    // are left out too.
    if (!ship) continue;
    const D3DXMATRIX& world = ship->GetWorldMatrix();
    const D3DXVECTOR4 p(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f);
    // The list is nearest first: the first ship too far ends it.
    if (Dot3(n, p) + w > limit) break;
    ships.push_back(ship);
  }
  return ships;
}

std::vector<CQSShipModel*> CSeaScene::CollectNearShips(float limit, BOOL allNear, const CCamera* view) {
  // Scene-wide passes use the renderer's nearest-first models. Otherwise, only the ready player's
  // ship is drawn.
  if (allNear && m_renderer && view) return NearShips(m_renderer->GetModels(), *view, limit);
  std::vector<CQSShipModel*> ships;
  CQSCharacter* player = PlayerCharacter();
  if (player && player->IsValidAndReady())
    if (CQSShipModel* ship = player->GetShipModel()) ships.push_back(ship);
  return ships;
}

void CSeaScene::RenderReflection(CDX3DDevice* device) {
  if (!device) return;
  // The fog state is saved here and restored at the end, because the sky pass turns on the scene
  // fog.
  const BOOL fog = (device->GetFlags() & RS_FOG) != 0;
  if (m_sky) {
    m_sky->Render(device);
    ApplySceneFog(device);
  }
  device->SetBlendFunc(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
  if (IsTerrainReflectionEnabled() && m_terrain && m_ocean) {
    m_ocean->ClipBelowWaves(device);
    m_terrain->RenderReflection(device, &m_lights.sun, &m_lights.terrain);
  }
  device->SetCullMode(D3DCULL_NONE);
  CCamera* sceneCamera = m_camera;
  CCamera* previous = device->GetCamera();
  for (CQSShipModel* ship : CollectNearShips(kReflectionReach, IsSceneReflectionEnabled(), sceneCamera)) {
    // Each ship is drawn with a camera mirrored about the sea height at its own position, then the
    // device's camera is restored. Without an ocean or camera, ships are drawn unmirrored.
    if (m_ocean && sceneCamera) {
      const D3DXMATRIX& world = ship->GetWorldMatrix();
      const float h = m_ocean->GetHeight(D3DXVECTOR4(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f));
      CCamera mirror(*sceneCamera);
      m_ocean->MirrorCamera(&mirror, sceneCamera, h);
      device->SetCamera(&mirror);
      device->ApplyCamera();
      m_ocean->ClipBelowWaterAtDepth(device, ship);
      ship->RenderOpaque(device);
      ship->RenderTranslucent(device);
      device->SetCamera(previous);
      device->ApplyCamera();
    } else {
      ship->RenderOpaque(device);
      ship->RenderTranslucent(device);
    }
  }
  // The effects are added to the reflection only when terrain reflection is on.
  if (IsTerrainReflectionEnabled() && m_effectsReady) m_effManager.Draw();
  device->SetFogEnable(fog);
}

void CSeaScene::RenderRefraction(CDX3DDevice* device) {
  if (!device) return;
  if (IsHullRefractionEnabled() && m_terrain && m_ocean) {
    m_ocean->ClipAboveWavesRange(device, GetDetailDistance2());
    m_terrain->RenderRefraction(device, &m_lights.sun, &m_lights.terrain);
  }
  device->SetCullMode(D3DCULL_NONE);
  device->SetAlphaBlendEnable(FALSE);
  // Only hulls are drawn, each clipped above the water at its ship, after its parts are updated
  // with zero time.
  for (CQSShipModel* ship : CollectNearShips(kRefractionReach, IsSceneRefractionEnabled(), device->GetCamera())) {
    if (m_ocean) m_ocean->ClipAboveWaterAt(device, ship);
    ship->UpdateParts(0.0f);
    ship->RenderHull(device);
  }
}

void CSeaScene::RenderShoal(CDX3DDevice* device) {
  if (device && m_shoalGridOpen) m_shoalGrid.Draw(device);
}

void CSeaScene::RenderSurfaceEffects(CDX3DDevice* device) {
  if (!device) return;
  // The foam of the main scene, then the surf.
  CMainScene::RenderSurfaceEffects(device);
  if (m_beachWaves) m_beachWaves->Render(device);
  if (m_fallParticles) m_fallParticles->RenderSplash(device);
}

void CSeaScene::RenderShadowCasters(CDX3DDevice* device) {
  // The shadow pass opens and closes its own scene, and does nothing if BeginScene fails.
  if (!device || !device->BeginScene()) return;
  device->SetCullMode(D3DCULL_NONE);
  for (CQSShipModel* ship : CollectNearShips(kShadowReach, IsShipShadowEnabled(), device->GetCamera())) {
    if (m_ocean) m_ocean->ClipBelowWaterAt(device, ship);
    ship->RenderOpaqueNoMaterial(device);
  }
  device->EndScene();
}

void CSeaScene::RenderShadowTexture(CDX3DDevice* device) {
  // Needs terrain shadows enabled, a terrain, and a scene that begins.
  if (!device || !IsTerrainShadowEnabled() || !m_terrain) return;
  if (!device->BeginScene()) return;
  m_terrain->RenderShadowTexture(device);
  device->EndScene();
}
