/*
 * Answers the ocean environment queries with defaults: ocean options read from the effective
 * render settings on every call, fixed colours and constants, and a few application services.
 * Those services (texture creator, resource manager, camera) live in one static SOceanServices
 * that the application fills in. Without them, the queries that need them answer null.
 */
#include "ocean/QSOceanEnvironment.h"

#include "app/RenderSettings.h"
#include "core/BuiltinTables.h"
#include "core/DataFileReport.h"
#include "core/DataFiles.h"
#include "core/ResourceManager.h"
#include "core/WinFile.h"
#include "render/DXTexture.h"
#include "render/Light.h"
#include "render/TextureCreator.h"

namespace {

// The ocean's data texture described in ocean/OceanDataFormat.h.
constexpr DataFileId kDataFileOceanData = 24;
constexpr int kWaveTextureEffect = 20;
constexpr DWORD kWaveTextureIdBase = 0x2010000;
constexpr int kResourceTypeTexture = 0;

const SRenderSettings& Settings() {
  return GetRenderSettings().GetEffective();
}

// Scales 0..255 channels to 0..1; for example (68, 112, 151) gives about (0.267, 0.439, 0.592).
D3DCOLORVALUE Rgb255(int r, int g, int b, float a) {
  return D3DCOLORVALUE{r / 255.0f, g / 255.0f, b / 255.0f, a};
}

}  // namespace

SOceanServices& GetOceanServices() {
  // Built on first call with every service null until the application installs them.
  static SOceanServices services;
  return services;
}

CQSOceanEnvironment::CQSOceanEnvironment()
    : m_waterColor(Rgb255(68, 112, 151, 1.0f)),
      m_deepWaterColor(Rgb255(19, 25, 50, 1.0f)),
      m_shallowWaterColor(Rgb255(90, 180, 190, 0.75f)),
      m_skyColorFactor{1.0f, 1.0f, 1.0f, 1.0f} {}

int CQSOceanEnvironment::GetOceanType() {
  return Settings().oceanType;
}

CDXTexture* CQSOceanEnvironment::LoadOceanData() {
  CTextureCreator* creator = GetOceanServices().textureCreator;
  // A missing texture creator or data path answers null without a report. Only a file that cannot
  // be opened or read is reported.
  if (creator == nullptr) return nullptr;
  std::string path;
  if (!GetDataFilePath(kDataFileOceanData, path)) return nullptr;
  CWinFile file;
  CDXTexture* texture = file.Open(path.c_str()) ? creator->LoadTexture(&file, TRUE) : nullptr;
  // The ocean cannot be made without it, nor the voyage without the ocean.
  if (!texture) ReportDataFileFailure(path, "the ocean's wave data could not be read; the sea cannot be made");
  return texture;
}

C3DResource* CQSOceanEnvironment::GetWaveTexture() {
  // Only wave level 3 has a texture, the same level that IsWaveTextureEnabled tests.
  if (Settings().oceanWave != 3) return nullptr;
  CResourceManager* resources = GetOceanServices().resources;
  SEffectTableEntry entry{};
  if (resources == nullptr || !GetEffectTableEntry(kWaveTextureEffect, &entry)) return nullptr;
  // The id takes the high 16 bits of the entry's resource ids ORed into the base; for example
  // resourceIds 0x00050000 gives 0x2010005.
  return resources->FindResource(kResourceTypeTexture, (entry.resourceIds >> 16) | kWaveTextureIdBase);
}

BOOL CQSOceanEnvironment::IsReflectionEnabled() {
  return Settings().oceanReflect != 0;
}
BOOL CQSOceanEnvironment::IsReflectionDetailed() {
  // A detailed reflection also needs reflection itself switched on.
  return Settings().oceanReflect != 0 && Settings().detailedReflect != 0;
}
BOOL CQSOceanEnvironment::IsRefractionEnabled() {
  return Settings().oceanRefract != 0;
}
int CQSOceanEnvironment::GetShoalMode() {
  return Settings().oceanShoal;
}
BOOL CQSOceanEnvironment::IsBeachWaveEnabled() {
  return Settings().oceanWave != 0;
}
BOOL CQSOceanEnvironment::IsSunReflectionEnabled() {
  return Settings().oceanSun != 0;
}
BOOL CQSOceanEnvironment::IsSunReflectionDetailed() {
  // Every sun level other than 0 and 1 counts as detailed, including 3 and 4, which also switch on
  // shadows.
  return Settings().oceanSun != 0 && Settings().oceanSun != 1;
}
BOOL CQSOceanEnvironment::IsWaveTextureEnabled() {
  return Settings().oceanWave == 3;
}
BOOL CQSOceanEnvironment::UsePartialPrecision() {
  return Settings().partialPrecision != 0;
}
D3DFORMAT CQSOceanEnvironment::GetRenderTargetFormat() {
  // The setting is taken as a raw format value, so 0 means no render targets.
  return static_cast<D3DFORMAT>(Settings().reflectFormat);
}

D3DCOLORVALUE CQSOceanEnvironment::GetSkyColor() {
  const CParallelLight* sun = GetSunLight();
  // A null sun counts as white, so the sky colour is then the factor alone.
  const D3DCOLORVALUE colour = sun != nullptr ? sun->GetColor() : D3DCOLORVALUE{1, 1, 1, 1};
  return D3DCOLORVALUE{colour.r * m_skyColorFactor.r, colour.g * m_skyColorFactor.g, colour.b * m_skyColorFactor.b,
                       colour.a * m_skyColorFactor.a};
}

const CParallelLight* CQSOceanEnvironment::GetSunLight() {
  // Points straight down (negative y), with a white colour.
  static const CParallelLight sun(D3DVECTOR{0.0f, -1.0f, 0.0f}, D3DCOLORVALUE{1, 1, 1, 1}, D3DCOLORVALUE{0, 0, 0, 0});
  return &sun;
}

CCamera* CQSOceanEnvironment::GetCamera() {
  return GetOceanServices().camera;
}

BOOL CQSOceanEnvironment::SupportsPixelShader(CDX3DDevice* device, DWORD major, DWORD minor) {
  return SupportsPixelShaderVersion(device, major, minor);
}

int CQSOceanEnvironment::GetTargetSize() {
  // Example: "ocean_tex" 1 gives 256-texel targets; 0, 2 or any other value gives 512.
  return Settings().oceanTex == 1 ? 256 : 512;
}

// Level 3 passes both this test and IsTerrainReflectionEnabled, so it adds terrain to the scene
// reflection of level 2.
BOOL CQSOceanEnvironment::IsSceneReflectionEnabled() const {
  return Settings().oceanReflect == 2 || Settings().oceanReflect == 3;
}
BOOL CQSOceanEnvironment::IsSceneRefractionEnabled() const {
  return Settings().oceanRefract == 2 || Settings().oceanRefract == 3;
}
BOOL CQSOceanEnvironment::IsShipShadowEnabled() const {
  // Sun levels 3 and 4 add ship shadows, and level 4 also adds terrain shadows.
  return Settings().oceanSun == 3 || Settings().oceanSun == 4;
}
BOOL CQSOceanEnvironment::IsTerrainReflectionEnabled() const {
  return Settings().oceanReflect == 3;
}
BOOL CQSOceanEnvironment::IsHullRefractionEnabled() const {
  return Settings().oceanRefract == 3;
}
BOOL CQSOceanEnvironment::IsTerrainShadowEnabled() const {
  return Settings().oceanSun == 4;
}
