// CMotionModelController: plays one motion on a model object, looping or
// once, and cross-fades from the previous motion when a new one starts with
// a blend time. SMotionTrack is one playing motion.
#pragma once

#include "render/ModelController.h"
#include "render/MotionData.h"

class CChildModelObject;
class CModelObject;

struct SMotionTrack {
  CMotionData* motion = nullptr;  // reference counted
  float time = 0.0f;
  DWORD loop = 0;

  // Takes a reference on the new motion, drops one on the old.
  void Set(CMotionData* newMotion, DWORD newLoop, float newTime);
  void Clear() { Set(nullptr, 0, 0.0f); }
  // 1 running, 0 a motion that does not loop reached its end (and stays at
  // its last instant).
  int Advance(float dt);
  void Apply(CChildModelObject* model) const;
  void ApplyBlended(CChildModelObject* model, float w) const;
};

class CMotionModelController : public IModelController {
 public:
  static constexpr DWORD kAdvanceCurrentWhileFading = 1;
  static constexpr DWORD kAdvanceFadingWhileFading = 2;

  CMotionModelController() = default;
  ~CMotionModelController() override;
  CMotionModelController(const CMotionModelController&) = delete;
  CMotionModelController& operator=(const CMotionModelController&) = delete;

  void Attach(CModelObject*) override {}
  void Detach(CModelObject*) override {}
  void Update(CModelObject* model, float dt) override;
  void OnMotionEnd() override {}

  void Play(CMotionData* motion, DWORD loop, float startTime, float blendLength);
  void UpdateModel(CModelObject* model, float dt);
  // Moves time without posing the model (a model that is not drawn).
  void Advance(float dt);

  const SMotionTrack& GetCurrent() const { return m_current; }
  const SMotionTrack& GetFading() const { return m_fading; }
  float GetBlendLength() const { return m_blendLength; }
  float GetElapsed() const { return m_elapsed; }
  DWORD GetFlags() const { return m_flags; }
  void SetFlags(DWORD flags) { m_flags = flags; }

 private:
  void EndCrossFade();

  SMotionTrack m_current;
  SMotionTrack m_fading;
  float m_blendLength = 0.0f;
  float m_elapsed = 0.0f;
  DWORD m_flags = 3;
  BYTE m_poseResetPending = 1;
};
