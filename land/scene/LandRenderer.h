// CLandRenderer: draws the land scene's queued objects each frame in the
// scene's fixed pass order. Cull picks the character models to draw,
// nearest first: a model that a nearer occluder hides is marked out of the
// draw range and not counted, the others go through the visible-model and
// textured-model limits. Draw runs the sky, the fogged opaque objects, the
// water, the translucent objects (the character models and fading ground
// objects after the character shadows), the scene's effects (the main
// renderer's effects pass) and the lens flare.
#pragma once

#include <vector>

#include "app/tour/MainRenderer.h"

class CDX3DDevice;
class COcclusion;
class CLandScene;

// The scene's steps of a land frame, called by Draw in its pass order.
class ILandRenderHost {
 public:
  virtual void RenderSky(CDX3DDevice* device) = 0;
  virtual void ApplyLandFog(CDX3DDevice* device) = 0;
  virtual void ApplyWaterFog(CDX3DDevice* device) = 0;
  virtual void EnableExtraLights(CDX3DDevice* device) = 0;
  virtual void DisableExtraLights() = 0;
  // The water pass; FALSE (and nothing drawn) without water.
  virtual BOOL HasWaterPass() = 0;
  virtual void DrawWater(CDX3DDevice* device) = 0;
  virtual void RenderCharacterShadows(CDX3DDevice* device) = 0;
  // After the effects: the sun's lens flare over the finished frame (with
  // the land sky's far clouds drawn first), when the scene has one.
  virtual void RenderLensFlare(CDX3DDevice* device) = 0;

 protected:
  ~ILandRenderHost() = default;
};

class CLandRenderer : public CMainRenderer {
 public:
  // `scene` owns the renderer (may be null); `host` runs the frame's scene
  // steps (not owned; null: the objects alone are drawn).
  CLandRenderer(CMainScene* scene, ILandRenderHost* host);
  ~CLandRenderer() override = default;

  // Builds the draw list of character models (Cull).
  void CollectModels() override;
  // The land frame's passes (Draw); empties the queue.
  void Render() override;

  // Whether the occluder hides the object: the four top corners of its
  // box, through its node 0 matrix, lie inside all four planes.
  static BOOL IsHiddenBy(const COcclusion& occluder, I3DObject* object);

  // The two lists of the last Draw: ordinary objects, then character
  // models in range and fading ground objects.
  const std::vector<I3DObject*>& GetListA() const { return m_listA; }
  const std::vector<I3DObject*>& GetListB() const { return m_listB; }

 protected:
  ILandRenderHost* m_host;
  std::vector<I3DObject*> m_listA, m_listB;
};
