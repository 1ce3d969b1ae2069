/*
 * Applies the two model-count settings to the renderer's model list and runs the effects pass.
 * Each candidate model is checked against the visible limit before it is appended, and the texture
 * limit then walks the finished list.
 */
#include "app/tour/MainRenderer.h"

#include "app/RenderSettings.h"
#include "app/tour/MainScene.h"
#include "effect/EffectManager.h"

BOOL CMainRenderer::CheckVisibleModelLimit(IMainRendererModel* model) {
  const int limit = GetRenderSettings().GetEffective().visibleModel;
  // The check counts the models already listed. With visible_model 3, the first three candidates
  // pass (list sizes 0, 1 and 2) and the fourth is refused.
  const BOOL inRange = static_cast<long long>(m_models.size()) < limit;
  if (model) model->SetInDrawRange(inRange);
  return inRange;
}

void CMainRenderer::ApplyTexModelLimit() {
  const long long limit = GetRenderSettings().GetEffective().texModel;
  long long index = 0;
  // List positions below tex_model get 0 (full textures) and the rest get 1. With tex_model 2,
  // models at indices 0 and 1 stay full.
  for (IMainRendererModel* model : m_models) model->SetSimplified(index++ < limit ? 0 : 1);
}

BOOL CMainRenderer::RenderEffects() {
  // The scene's link answers no manager until both started.
  CEffectManager* effects = m_scene ? m_scene->GetGameSceneInterface()->GetEffectManager() : nullptr;
  if (!effects || !effects->PrepareDraw()) return 0;
  QueueSceneEffects(*effects);
  return effects->DrawQueued() ? 1 : 0;
}
