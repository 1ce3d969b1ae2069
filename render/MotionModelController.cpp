#include "render/MotionModelController.h"

#include <cmath>

#include "render/ModelObject.h"

namespace {
constexpr float kTiny = 1e-6f;
}

void SMotionTrack::Set(CMotionData* newMotion, DWORD newLoop, float newTime) {
  if (newMotion) newMotion->AddRef();
  if (motion) motion->Release();
  motion = newMotion;
  loop = newLoop;
  time = newTime;
}

int SMotionTrack::Advance(float dt) {
  if (!motion) return 1;
  time += dt;
  const float length = motion->GetLength();
  if (loop) {
    // fmod, not repeated subtraction: a huge step must not take forever.
    if (length < kTiny)
      time = 0.0f;
    else if (time >= length)
      time = std::fmod(time, length);
    return 1;
  }
  if (time > length - kTiny) {
    time = length - kTiny;
    return 0;
  }
  return 1;
}

void SMotionTrack::Apply(CChildModelObject* model) const {
  if (!motion || !model) return;
  model->GetFrames().stale = 1;
  motion->ApplyToModel(model->GetFrames(), time);
}

void SMotionTrack::ApplyBlended(CChildModelObject* model, float w) const {
  if (!motion || !model || !model->GetModelData()) return;
  motion->ApplyToModelBlended(model->GetFrames(), model->GetModelData()->GetRest(), time, w);
}

CMotionModelController::~CMotionModelController() {
  m_current.Clear();
  m_fading.Clear();
}

void CMotionModelController::Play(CMotionData* motion, DWORD loop, float startTime, float blendLength) {
  m_poseResetPending |= (motion != m_current.motion) ? 1 : 0;
  if (blendLength > 0.0f)
    m_fading.Set(m_current.motion, m_current.loop, m_current.time);
  else
    m_fading.Clear();
  m_current.Set(motion, loop, startTime);
  m_elapsed = 0.0f;
  m_blendLength = blendLength;
}

void CMotionModelController::EndCrossFade() {
  m_blendLength = 0.0f;
  m_elapsed = 0.0f;
  m_fading.Clear();
}

void CMotionModelController::Update(CModelObject* model, float dt) {
  UpdateModel(model, dt);
  if (model) model->GetFrames().UpdateWithRoot(model->GetWorldMatrix());
}

void CMotionModelController::UpdateModel(CModelObject* model, float dt) {
  CDXModelDataXVM2* data = model ? model->GetModelData() : nullptr;
  m_current.Apply(model);
  if (m_poseResetPending) {
    if (data) model->GetFrames().FillFromRestPose(data->GetRest());
    m_poseResetPending = 0;
  }
  if (m_fading.motion) {
    m_elapsed += dt;
    if (m_elapsed < m_blendLength) {
      const float w = 1.0f - m_elapsed / m_blendLength;
      m_fading.ApplyBlended(model, w);
      if (data) model->GetFrames().BlendTowardRestPose(data->GetRest(), w);
      if (m_flags & kAdvanceFadingWhileFading) m_fading.Advance(dt);
    } else {
      EndCrossFade();
      if (data) model->GetFrames().FillFromRestPose(data->GetRest());
    }
  }
  if (!m_fading.motion || (m_flags & kAdvanceCurrentWhileFading)) {
    if (m_current.Advance(dt) == 0) OnMotionEnd();
  }
}

void CMotionModelController::Advance(float dt) {
  if (m_fading.motion) {
    if ((m_flags & kAdvanceCurrentWhileFading) && m_current.Advance(dt) == 0) OnMotionEnd();
    if (m_flags & kAdvanceFadingWhileFading) m_fading.Advance(dt);
    m_elapsed += dt;
    if (m_elapsed >= m_blendLength) EndCrossFade();
  } else if (m_current.Advance(dt) == 0) {
    OnMotionEnd();
  }
}
