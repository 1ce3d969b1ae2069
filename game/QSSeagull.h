// The seagull flock of the current field. In towns and harbours every
// closed path of the field record gets a seagull with a model that flies
// the path as a smooth curve at a steady speed, banks into its turns, glides
// or flaps by how it flies, and cries now and then near the player. On the
// open sea one seagull without a model circles the camera and only cries.
// Positions follow the player's play time, not the frame rate.
#pragma once

#include <vector>

#include "core/KeyCurve.h"
#include "render/ModelObjectList.h"
#include "render/MotionModelObject.h"

class CCharacterPartTable;
class CResourceManager;
class I3DObjectRenderer;

class alignas(16) CQSChildSeagull : public CMotionModelObject {
 public:
  static constexpr int kPathMode = 0, kSeaMode = 1;
  static constexpr int kSeagullKind = 206;
  static constexpr int kSeagullPart = 20600;
  static constexpr float kSpeed = 350.0f;  // units a second
  // Farther than this (squared) from the player a path seagull keeps quiet.
  static constexpr float kQuietDistanceSq = 2.5e9f;

  // Sources default to the application's resources and part tables.
  explicit CQSChildSeagull(int mode, CResourceManager* resources = nullptr, const CCharacterPartTable* parts = nullptr);
  ~CQSChildSeagull() override;

  // A new kind stops the motion and loads the kind's skeleton; a new part
  // gives the body its model and texture (path seagulls only).
  void SetKindAndPart(int kind, int part);
  // The kind's motion on the skeleton, looping by its link (path seagulls).
  void SetMotion(int motion);
  // The flight curve through a closed path; 1 when it was built.
  BOOL SetPath(const std::vector<D3DXVECTOR4>& points);

  using CMotionModelObject::Update;
  void Update(float dt) override;
  BOOL CheckVisible(CDX3DDevice* device, float* depth) override;
  void RenderOpaque(CDX3DDevice* device) override;
  void RenderTranslucent(CDX3DDevice* device) override;
  void RenderOpaqueNoMaterial(CDX3DDevice* device) override;
  void RenderTranslucentNoMaterial(CDX3DDevice* device) override;
  void GetBoundingBox(D3DXVECTOR4* min, D3DXVECTOR4* max) override;
  BOOL GetMaterialOverride(_D3DMATERIAL9*) override { return 0; }

  int GetMode() const { return m_mode; }
  int GetKind() const { return m_kind; }
  int GetPart() const { return m_part; }
  int GetMotion() const { return m_motion; }
  BOOL IsPathReady() const { return m_pathReady; }
  float GetPeriod() const { return m_period; }
  float GetStateTimer() const { return m_stateTimer; }
  float GetCryTimer() const { return m_cryTimer; }
  void SetCryTimer(float seconds) { m_cryTimer = seconds; }
  CChildModelObject& GetBody() { return m_body; }
  const CKeyCurve& GetCurve() const { return m_curve; }
  // The curve time the seagull flies at for a play time.
  float CurveTime(DWORD playTimeMs) const;

 private:
  CDXModelDataXVM2* FetchModel(DWORD id) const;
  void ClearBody();
  void Cry(const D3DXVECTOR4& at, float dt);

  int m_mode;
  int m_kind = -1;
  int m_part = -1;
  int m_motion = -1;
  BOOL m_pathReady = 0;
  float m_stateTimer = 0.0f;
  float m_period = 0.0f;
  float m_cryTimer;
  CChildModelObject m_body;
  CKeyCurve m_curve;
  CResourceManager* m_resources;
  const CCharacterPartTable* m_parts;
};

// The flock's list; it owns its seagulls.
class CQSSeagullList : public CModelObjectListBase {
 public:
  ~CQSSeagullList() override { DeleteAll(); }
  void Update(float dt);
  // Draws each seagull that passes its visibility test: opaque, then
  // translucent.
  void Draw(CDX3DDevice* device);
  // Queues each seagull with the renderer.
  void AddToRenderer(I3DObjectRenderer* renderer);
};

class CQSSeagull {
 public:
  static constexpr float kSeaCircleRadius = 1000.0f;

  CQSSeagull() = default;
  ~CQSSeagull() { Release(); }
  CQSSeagull(const CQSSeagull&) = delete;
  CQSSeagull& operator=(const CQSSeagull&) = delete;

  // Where path seagulls load from; by default the application's.
  void SetSources(CResourceManager* resources, const CCharacterPartTable* parts) {
    m_resources = resources;
    m_parts = parts;
  }
  // The current field's flock, only when the list is empty: one circling
  // sea seagull on sea fields of kinds 6 to 8 (with a scene camera), else a
  // seagull per path of the field record.
  void Create();
  void Release() { m_list.DeleteAll(); }
  CQSSeagullList& GetList() { return m_list; }

 private:
  CQSSeagullList m_list;
  CResourceManager* m_resources = nullptr;
  const CCharacterPartTable* m_parts = nullptr;
};
