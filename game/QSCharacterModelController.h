// CQSCharacterModelController: animates a character land model. The base
// plays the skeleton's action motion and cross-fades from the previous one;
// this class adds the hand track (part slot 5), the body part's own motion,
// the motion of a held item or head part, and an emotion overlay over the
// whole skeleton. Motion numbers come from the built-in motion tables.
#pragma once

#include "render/MotionModelController.h"

class CChildModelObject;
class CMotionData;
class CQSCharacter;
class CQSCharacterModel;

class CQSCharacterModelController : public CMotionModelController {
 public:
  static constexpr float kBlendTime = 0.3f;
  static constexpr float kOverlayFade = 0.3f;

  CQSCharacterModelController() { Reset(); }
  ~CQSCharacterModelController() override;

  void SetCharacter(CQSCharacter* character) { m_character = character; }
  CQSCharacter* GetCharacter() const { return m_character; }
  int GetMotionId() const { return m_motionId; }
  int GetOverlayId() const { return m_overlayId; }

  // The action motion: falls back to the link's fallback motion when the
  // kind has none; keepPhase starts the new motion at the old one's phase.
  void PlayMotion(CQSCharacterModel* model, int motion, BOOL blend, BOOL keepPhase);
  // Plays the current motion again at the same phase (after a kind change).
  void RestartMotion(CQSCharacterModel* model);
  // The body part's own motion again (after a body change).
  void RestartBodyMotion(CQSCharacterModel* model);
  // The emotion over the action motion; -1 stops it. 0 when unchanged.
  BOOL PlayOverlayMotion(CQSCharacterModel* model, int motion, BOOL fade);
  // Seconds of the action motion; 0 without one.
  float GetMotionLength() const;
  // Seconds of the overlay motion; 0 without one.
  float GetOverlayDuration() const;
  // The weight the overlay is applied with at its current time: -1 full.
  float GetOverlayWeight() const;

  // The facial expression `index` (an idle pair entry) on the face part,
  // held for `time` seconds before the motion's own expression returns (0:
  // until the next change). 0 when the kind's expression set cannot load.
  BOOL PlayExtraMotion(CQSCharacterModel* model, int index, float time);
  // Drops the expression set; it loads again on the next use.
  void ReleaseExtraMotion();
  int GetExpressionIndex() const { return m_expressionIndex; }
  int GetExpressionFrame() const { return m_expressionFrame; }
  int GetPreviousExpressionFrame() const { return m_previousExpressionFrame; }
  float GetExpressionBlend() const { return m_expressionBlend; }
  const CMotionData* GetExpressionSet() const { return m_expression; }
  // One frame of the expression: blends, blinks, the hold timer; applied to
  // the face when the model shows its near face.
  void UpdateExpression(CQSCharacterModel* model, bool drawable, float dt);

  void SetHandMotion(CQSCharacterModel* model, CMotionData* motion, DWORD loop, float startTime);
  void CrossFadeItemMotion(CChildModelObject* target, CMotionData* motion, DWORD loop, float startTime, float blend);
  void CrossFadeBodyMotion(CMotionData* motion, DWORD loop, float startTime, float blend);
  void Reset();

  // IModelController.
  void Detach(CModelObject* model) override;
  void Update(CModelObject* model, float dt) override;
  // The action motion that does not loop ended: the character chooses what
  // follows.
  void OnMotionEnd() override;

  const SMotionTrack& GetHandTrack() const { return m_hand; }
  const SMotionTrack& GetBodyTrack() const { return m_body; }
  const SMotionTrack& GetBodyFadeTrack() const { return m_bodyFade; }
  const SMotionTrack& GetItemTrack() const { return m_item; }
  const SMotionTrack& GetItemFadeTrack() const { return m_itemFade; }
  const SMotionTrack& GetOverlayTrack() const { return m_overlay; }
  CChildModelObject* GetItemTarget() const { return m_itemTarget; }
  // The extra rotation of the head frame towards the character's look target.
  const D3DXQUATERNION& GetHeadTurn() const { return m_headTurn; }

 private:
  // The kind the motions are looked up for; -1 when there is none.
  int MotionKind(const CQSCharacterModel* model) const;
  // Motion (kind, motion, variant) with one reference for the caller, or null.
  CMotionData* FetchMotion(CQSCharacterModel* model, int kind, int motion, int variant) const;
  bool CrossFading() const { return GetFading().motion != nullptr && GetElapsed() < GetBlendLength(); }
  void UpdateOverlay(CQSCharacterModel* model, bool drawable, float dt);
  // Turns the head frame towards the character's head target, at most
  // 180 degrees a second.
  void UpdateHeadTurn(CQSCharacterModel* model, float dt);
  // The player's feet: their model-space positions before the pose, and the
  // step sounds after it.
  bool TakeFootPositions(CQSCharacterModel* model, D3DXVECTOR4 feet[2], float* threshold) const;
  void PlayFootsteps(CQSCharacterModel* model, const D3DXVECTOR4 before[2], float threshold);

  CQSCharacter* m_character = nullptr;
  int m_motionId = -1;
  SMotionTrack m_hand;
  SMotionTrack m_body, m_bodyFade;
  int m_overlayId = -1;
  float m_overlayFade = 0.0f;
  SMotionTrack m_overlay, m_overlayBody;
  CChildModelObject* m_itemTarget = nullptr;
  SMotionTrack m_item, m_itemFade;
  D3DXQUATERNION m_headTurn{0.0f, 0.0f, 0.0f, 1.0f};
  int m_expressionIndex = 0;
  CMotionData* m_expression = nullptr;  // one reference
  int m_expressionFrame = 0, m_previousExpressionFrame = 0;
  float m_expressionElapsed = 0.0f, m_expressionBlend = 0.0f;
  float m_expressionTimer = 0.0f;
};
