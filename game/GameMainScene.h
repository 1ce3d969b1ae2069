// What the game state asks of the current main (land or sea) scene: its
// character models, its ground, its camera and effect managers, the sea
// surface, and the refresh requests after notify records. The main scene
// implements it beside the framework's main-scene interface and installs
// itself while it runs (SetGameMainScene); with none installed the game state
// skips its scene calls and takes the defaults given here.
#pragma once

#include "platform/d3dx9/D3DX9.h"
#include "platform/win32/Win32Types.h"

class CDX3DDevice;
class CQSCharacter;
class CGroundObjectManager;
class CSceneCamera;
class CEffectManager;
struct SGroundInfo;

class IGameMainScene {
 public:
  virtual ~IGameMainScene() = default;

  // Builds and attaches the character's land or ship model once its base
  // info is ready and the scene has none for its id.
  virtual BOOL CreateCharacterModel(CQSCharacter* character) = 0;
  // Drops the scene's model of the id.
  virtual BOOL ReleaseCharacterModel(int id) = 0;
  // The ground height at (x, z); 0 where the scene has no ground.
  virtual float GetGroundHeight(float x, float z) = 0;
  // The land scene's ground objects with the navigation mesh; null at sea.
  virtual CGroundObjectManager* GetLandTerrain() = 0;
  // The ground record at (x, z); left alone where the scene has no ground.
  virtual void QueryLandTerrain(float x, float z, SGroundInfo* info) = 0;
  // Moves a position handed in by a notify record into the field and onto
  // its ground (the land scene); other scenes leave it.
  virtual void ClampToField(D3DXVECTOR4* position) = 0;
  virtual void RequestObjectRefresh() = 0;
  virtual void RequestStateRefresh() = 0;
  virtual void RequestFieldRefresh() = 0;
  // The scene camera; null when the scene has none.
  virtual CSceneCamera* GetCamera() = 0;
  // The scene's two effect managers (general and foam); null when absent.
  virtual CEffectManager* GetEffectManager() = 0;
  virtual CEffectManager* GetFoamEffectManager() = 0;
  virtual BOOL IsBeachWaveEnabled() = 0;
  // The sea surface height at a world position.
  virtual float GetSeaHeight(const D3DXVECTOR4& position) = 0;
  // Sets the scene's character light on the device for a character model at
  // `position` whose ground shade is `shade` (0 unlit .. 1 lit); scenes
  // without one leave the lights alone.
  virtual void ApplyCharacterLight(CDX3DDevice* /*device*/, const D3DXVECTOR4& /*position*/, float /*shade*/) {}
};

// The running main scene, or null. The caller keeps ownership.
IGameMainScene* GetGameMainScene();
void SetGameMainScene(IGameMainScene* scene);

// The UI's name-plate balloons as the characters ask about them.
class INameBalloonQuery {
 public:
  virtual ~INameBalloonQuery() = default;
  // Balloon list 0 holds a balloon for the character id.
  virtual BOOL HasNameBalloon(int characterId) = 0;
};

INameBalloonQuery* GetNameBalloonQuery();
void SetNameBalloonQuery(INameBalloonQuery* query);
