// CMainRenderer: the object renderer of a main scene. The depth-ordered draw
// queue of C3DObjectRenderer, plus the list of the scene's own models (ships
// at sea, characters on land) chosen nearest first each frame, so that the
// scene keeps to the two model-count settings: "visible_model" (how many are
// drawn at all) and "tex_model" (how many of those get full textures). The
// land and sea renderers derive from it and say which queued objects are
// their models, and draw the scene's effects in their effects pass.
#pragma once

#include <vector>

#include "app/MainRendererModel.h"
#include "render/3DObjectRenderer.h"

class CEffectManager;
class CMainScene;
class I3DObject;

class CMainRenderer : public C3DObjectRenderer {
 public:
  // `scene` owns the renderer (not owned here; may be null in tests).
  explicit CMainRenderer(CMainScene* scene) : m_scene(scene) {}
  ~CMainRenderer() override = default;

  // Rebuilds the model list from the draw queue (once a frame, after the
  // objects were added).
  virtual void CollectModels() = 0;

  // In range while fewer than "visible_model" models are listed; the model
  // is told either way. Answers whether it is in range (then the caller
  // appends it).
  BOOL CheckVisibleModelLimit(IMainRendererModel* model);
  // The first "tex_model" listed models are drawn with full textures, the
  // later ones simplified.
  void ApplyTexModelLimit();

  void ClearModels() { m_models.clear(); }
  void AppendModel(IMainRendererModel* model) { m_models.push_back(model); }
  // Takes a model that goes away out of the list.
  void RemoveModel(IMainRendererModel* model) { std::erase(m_models, model); }
  const std::vector<IMainRendererModel*>& GetModels() const { return m_models; }
  CMainScene* GetScene() const { return m_scene; }

 protected:
  // The collection the subclasses run: the list is emptied, the queue is
  // walked nearest first (from its greatest depth key), each object that
  // `asModel` answers a model for goes through the visible-model limit and
  // is appended when in range; then the textured-model limit. `asModel`
  // answers null for objects of other kinds.
  template <typename AsModel>
  void CollectModelsOf(AsModel asModel) {
    m_models.clear();
    for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
      IMainRendererModel* model = asModel(it->second);
      if (model && CheckVisibleModelLimit(model)) m_models.push_back(model);
    }
    ApplyTexModelLimit();
  }

  // The effects pass, between BeginScene and EndScene with the scene camera
  // current: the scene's effect manager queues what it has in view,
  // QueueSceneEffects adds the items of the scene's other drawers to the
  // same queue, and everything queued draws far to near (depth tested as
  // the caller left it, without depth writes; the states it changes are
  // restored). FALSE, with nothing drawn, while the scene's effects are not
  // ready or the queue cannot be prepared.
  BOOL RenderEffects();
  // Nothing by default; the sea queues its storm particles here.
  virtual void QueueSceneEffects(CEffectManager& /*effects*/) {}

 private:
  CMainScene* m_scene;
  std::vector<IMainRendererModel*> m_models;
};
