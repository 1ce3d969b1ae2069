// The controllers that run the tour's action lists: one per character of the
// field (CNPC_Controller, which can also make its character follow and face
// the player) and one for the camera (CCameraController), all owned by the
// tour singleton CBenchmarkNPC. It creates a controller for each character
// as it enters the field, updates them once per frame, resolves the camera's
// reference for the land and sea cameras and switches to the next camera
// tour at a part change. The lists themselves come from a builder table
// (the compiled-in tours install theirs; tests install their own).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/TourWorld.h"
#include "app/tour/ScriptedActions.h"
#include "render/DXDeviceMemory.h"

class CBenchmarkNPC;
class CCameraController;
class CSceneCamera;

// Writes the character's current position and direction fields, nothing else.
void SetCharacterPose(ITourCharacter* character, const D3DXVECTOR4& position, const D3DXVECTOR4& direction);

class CNPC_Controller {
 public:
  // Follow states.
  static constexpr int kApproach = 0, kNear = 1, kFollowing = 2, kOff = 3;

  explicit CNPC_Controller(int characterId);
  virtual ~CNPC_Controller();
  CNPC_Controller(const CNPC_Controller&) = delete;
  CNPC_Controller& operator=(const CNPC_Controller&) = delete;

  virtual void LoopActions();
  virtual void SetFollowRadius(float radius) { followRadius = radius; }
  virtual void SetFollowState(int state) { followState = state; }
  // 0 when the character is missing, else 1.
  virtual int Update(float dt);

  // Appends the action (owned from now on); 0 for null.
  int AddAction(CScriptedActions* action);
  // Deletes the list (opening a loop first).
  void ClearActions();
  void SetOffset(const D3DXVECTOR4& value) { offset = value; }
  void RunActions(ITourCharacter* character, const D3DXVECTOR4& playerPos, const D3DXVECTOR4& npcPos, float dt);

  // The tour that owns the controller (null: none); a camera reference into
  // a list it deletes is dropped.
  void SetOwner(CBenchmarkNPC* owner) { m_owner = owner; }
  int GetActionCount() const { return m_count; }

  int loopClosed = 0;
  int facePlayer = 0;
  int executed = 0;
  int followState = kOff;
  float followRadius = 400.0f;
  D3DXVECTOR4 offset{0, 0, 0, 0};
  int characterId;
  CScriptedActions* first = nullptr;
  CScriptedActions* current = nullptr;

 private:
  CBenchmarkNPC* m_owner = nullptr;
  int m_count = 0;
  // Changes whenever the list is deleted, so a run notices an action that
  // deleted its own list.
  unsigned m_generation = 0;
};

class CCameraController : public CNPC_Controller {
 public:
  CCameraController() : CNPC_Controller(0) {}
  void LoopActions() override {}
  void SetFollowRadius(float) override {}
  // Runs the list for the own character (null when missing), at the origin.
  int Update(float dt) override;
};

// The lists of a tour: the camera's, the own character's and, by the NPC's
// number (the controller count before it: the own character is number 0),
// each NPC's. An unset builder leaves the list empty.
struct STourBuilders {
  std::function<void(int tour, CCameraController& controller)> buildCamera;
  std::function<void(int tour, CNPC_Controller& controller)> buildOwn;
  std::function<void(int tour, int number, CNPC_Controller& controller)> buildNpc;
};

class CBenchmarkNPC : public CDXDeviceMemory {
 public:
  static constexpr int kControllerLimit[3] = {45, 76, 209};

  CBenchmarkNPC();
  ~CBenchmarkNPC() override;

  void OnLostDevice(CDX3DDevice*) override {}
  BOOL OnResetDevice(CDX3DDevice*) override { return 1; }
  void ReleaseDeviceObjects(CDX3DDevice*) override { Teardown(); }

  // The builders used from the next Reset or tour change on (copied).
  void SetBuilders(const STourBuilders& builders) { m_builders = builders; }
  // The scene camera the camera actions drive (not owned; null: none).
  void SetCamera(CSceneCamera* camera) { m_camera = camera; }
  CSceneCamera* GetCamera() const { return m_camera; }

  // Tour `tour` (0 to 2; anything else 0) from the start: its controllers'
  // limit and its camera list.
  void Reset(int tour = 0);
  // A character entered the field: its controller, while the limit allows.
  void SetupTour(int characterId);
  void NextCameraTour();
  int UpdateAll(float dt);
  // Keeps message balloons alive (game-parameter flag 0x80).
  void EnableBalloons();
  // The character id of controller i; 0 (no character) outside the array.
  int GetControllerCharacterId(int i) const;
  CNPC_Controller* GetController(int i) const;
  // In: the own character's id and position. Out: the character to track
  // and its point. 0: track the character; 1: the point is absolute. A
  // missing character leaves the outputs alone and answers 0.
  int GetCameraReference(int* ioCharacterId, D3DXVECTOR4* ioPos);
  // Every head turns to the camera; every NPC turns on the spot and waves
  // again and again.
  void FinalWave();
  void Teardown();
  // Clears the camera reference when it lies in the chain starting at
  // `start` (at most `count` actions).
  void DropCameraReferenceIn(const CScriptedActions* start, int count);

  // The character of an id: the own character for 1, else the game core's.
  static ITourCharacter* FindCharacter(int id);

  int tourIndex = 0;
  int controllerLimit = kControllerLimit[0];
  int userControl = 0;
  int followCamera = 0;
  CScriptedActions* cameraReference = nullptr;
  int nextTourRequested = 0;
  int cameraEnabled = 1;
  int controllerCount = 0;
  std::vector<std::unique_ptr<CNPC_Controller>> controllers;
  std::unique_ptr<CCameraController> cameraController;
  CNPC_Controller* updating = nullptr;

 private:
  void BuildCameraTour();

  STourBuilders m_builders;
  CSceneCamera* m_camera = nullptr;
};

// The process-wide tour, built (and reset) on first use.
CBenchmarkNPC& GetBenchmarkNPC();
