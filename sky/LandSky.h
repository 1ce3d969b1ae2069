// CLandSky: the sky of the harbour-town scene. A compact sky with its own
// camera: a scattering dome and a sun drawn through a sky camera whose far
// distance fits the sky, a ring of far clouds, one cloud piece operator
// that follows the camera and one following cloud plane, all lit by one
// cloud lighting record. It also carries the town's cloud fog and a fixed
// wind. The land scene creates it from its land field file's records,
// updates it, prepares it before the frame and draws it first in the frame;
// it asks it for the dome alone (the water's reflection) and for a depth
// mask of the far clouds (the lens flare's occlusion).
//
// The "scene camera" of every operation is the device's current camera
// when it is called; the sky makes its own camera current around the dome,
// the sun and the far clouds and the scene camera current again after.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "render/Camera.h"
#include "sky/CloudLighting.h"
#include "sky/FarClouds.h"
#include "sky/SkyState.h"

class CCloudPiecesOperator;
class CCloudPiecesOperatorRenderer;
class CCloudPlane;
class CCloudPlaneRenderer;
class CDX3DDevice;
class CScatteringSkyDome;
class CSun;
class CTextureCreator;

inline constexpr DWORD kLandCloudRecordBytes = 112;

// The land field's cloud record (112 bytes, little-endian).
struct SLandCloudRecord {
  D3DXVECTOR4 lightColour{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 baseColour{0.0f, 0.0f, 0.0f, 0.0f};
  D3DXVECTOR4 lightDirection{0.0f, 0.0f, 0.0f, 0.0f};
  int pieceCount = 0;   // 0: no operator
  int planeWanted = 0;  // 0: no plane
  int fogMode = 0;      // 0 none, 1 exponential, 2 squared exponential, 3 linear
  float fogStart = 0.0f;
  float fogEnd = 0.0f;
  D3DXVECTOR4 fogColour{0.0f, 0.0f, 0.0f, 0.0f};
  float windZ = 0.0f;
  float windX = 0.0f;
  int windSpeed = 0;
  int sheetEntry = 0;  // entry of the operator's sheet in the cloud sheets
  float asymmetry = 0.0f;
  float lightFactor = 0.0f;  // the process-wide cloud light factor
};
// Reads the record; FALSE when fewer than 112 bytes are given.
BOOL ReadLandCloudRecord(const BYTE* bytes, DWORD size, SLandCloudRecord* out);

class alignas(16) CLandSky {
 public:
  CLandSky() = default;
  ~CLandSky();
  CLandSky(const CLandSky&) = delete;
  CLandSky& operator=(const CLandSky&) = delete;

  // Builds the dome (from `skyRecord`, its sky term at full strength,
  // radius 0.9 x far), the sun and the clouds from the 112-byte cloud record
  // and the 16-byte far-cloud record (null: a zero record). The land scene
  // passes far = 50,000. FALSE on any failure; what was made stays until
  // Destroy, and the scene camera is current again.
  BOOL Create(CDX3DDevice* device, CTextureCreator* creator, const SkyParams& skyRecord, float far,
              const BYTE* cloudRecord, const BYTE* farCloudRecord);
  BOOL CreateClouds(CDX3DDevice* device, CTextureCreator* creator, const SLandCloudRecord& record,
                    const SFarCloudParams& farRecord);
  void Destroy(CDX3DDevice* device);
  // The plane's and the pieces' drift with the wind (per update, not per
  // second) at the player's height.
  void Update(CDX3DDevice* device, float dt);
  // Fills the cloud buffers, refreshes the sky camera and places the sun.
  void PreRender(CDX3DDevice* device);
  // The first draw of the frame: dome, sun, far clouds (sky camera), then
  // the plane and the pieces in the cloud fog (scene camera). Fog is on
  // again afterwards.
  void Render(CDX3DDevice* device);
  // The dome alone through the current camera (the water's mirrored one)
  // with the sky's far distance.
  void RenderDome(CDX3DDevice* device);
  // The far clouds into the depth buffer only (reference 0), through the
  // sky camera, before the lens flare's occlusion test.
  void RenderFarClouds(CDX3DDevice* device);

  CScatteringSkyDome* GetDome() const { return m_dome; }
  CSun* GetSun() const { return m_sun; }
  // The sun exists and its last placement was in view.
  BOOL IsSunVisible() const;
  // Toward the sun: the dome's light direction negated (0, 1, 0 without a
  // dome).
  D3DXVECTOR4 GetSunDirection() const;
  CCloudPiecesOperator* GetOperator() const { return m_operator; }
  CCloudPiecesOperatorRenderer* GetPieceRenderer() const { return m_pieceRenderer; }
  CCloudPlane* GetPlane() const { return m_plane; }
  CCloudPlaneRenderer* GetPlaneRenderer() const { return m_planeRenderer; }
  // Both the plane and its renderer exist (the land scene then makes no
  // lens flare).
  BOOL HasCloudPlane() const { return m_plane != nullptr && m_planeRenderer != nullptr; }
  CFarClouds* GetFarClouds() const { return m_farClouds; }
  const CCamera& GetSkyCamera() const { return m_skyCamera; }
  float GetFar() const { return m_far; }
  const SCloudLighting& GetLighting() const { return m_lighting; }
  int GetFogMode() const { return m_fogMode; }
  float GetFogStart() const { return m_fogStart; }
  float GetFogEnd() const { return m_fogEnd; }
  const D3DXVECTOR4& GetFogColour() const { return m_fogColour; }
  float GetWindZ() const { return m_windZ; }
  float GetWindX() const { return m_windX; }
  unsigned GetWindSpeed() const { return m_windSpeed; }

  // The player's height (0 without a player).
  static float GetPlayerHeight();

 private:
  void DestroyClouds(CDX3DDevice* device);
  // The sky camera takes the scene camera's view, field of view, aspect and
  // near distance, with the sky's far distance.
  void RefreshSkyCamera(const CCamera& scene);
  void DrawDome(CDX3DDevice* device, bool withSun);

  CScatteringSkyDome* m_dome = nullptr;
  CSun* m_sun = nullptr;
  SCloudLighting m_lighting;
  int m_fogMode = 0;
  float m_fogStart = 0.0f;
  float m_fogEnd = 0.0f;
  D3DXVECTOR4 m_fogColour{0.0f, 0.0f, 0.0f, 0.0f};
  float m_windZ = 0.0f;
  float m_windX = 0.0f;
  unsigned m_windSpeed = 0;
  CCloudPiecesOperator* m_operator = nullptr;
  CCloudPiecesOperatorRenderer* m_pieceRenderer = nullptr;
  CCloudPlane* m_plane = nullptr;
  CCloudPlaneRenderer* m_planeRenderer = nullptr;
  CFarClouds* m_farClouds = nullptr;
  CCamera m_skyCamera;
  float m_far = 2000000.0f;
};
