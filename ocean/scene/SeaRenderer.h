// CSeaRenderer: draws one frame at sea in its fixed order: the sky with the
// stars behind everything and the scene's fog, the coast, the opaque
// objects nearest first under the object lights, the ships' water masks in
// the stencil buffer so that no water covers a deck, the ocean, the
// translucent objects farthest first, the effects, rain or snow, the lens
// flare and the screen flash. What the ocean shows in its own textures was
// drawn before, while the scene prepared the frame.
#pragma once

#include <vector>

#include "app/tour/MainRenderer.h"

class CDX3DDevice;
class CQSShipModel;

// The scene's steps of a sea frame, called by Render in its order.
class ISeaRenderHost {
 public:
  // The sky, the clouds' depth, the stars, a depth clear, the clouds, then
  // the scene's linear fog; nothing (and no fog) without a sky.
  virtual void RenderSky(CDX3DDevice* device) = 0;
  virtual void RenderTerrain(CDX3DDevice* device) = 0;
  // Slot 0 the key light, 1 the fill light, 2 the hemisphere light, 4 the
  // flash light while it shines (else empty).
  virtual void SetObjectLights(CDX3DDevice* device) = 0;
  // Slot 2 empty, lights 4 and 1 off, slot 0 the sun.
  virtual void SetSunLights(CDX3DDevice* device) = 0;
  virtual void ApplyOceanFog(CDX3DDevice* device) = 0;
  virtual void DrawOcean(CDX3DDevice* device) = 0;
  // Adds the scene's own drawers (the storm's spray) to the effects pass.
  virtual void QueueSceneEffects(CEffectManager& effects) = 0;
  virtual void RenderFallParticles(CDX3DDevice* device) = 0;
  virtual void RenderLensFlare(CDX3DDevice* device) = 0;
  virtual void RenderScreenFlash(CDX3DDevice* device) = 0;

 protected:
  ~ISeaRenderHost() = default;
};

class CSeaRenderer : public CMainRenderer {
 public:
  // `scene` owns the renderer (may be null); `host` runs the frame's scene
  // steps (not owned; null: the objects alone are drawn).
  CSeaRenderer(CMainScene* scene, ISeaRenderHost* host);
  ~CSeaRenderer() override = default;

  // The ship models of the queue, nearest first, within the model limits.
  void CollectModels() override;
  // One frame; empties the queue.
  void Render() override;

  // The ships' water masks into the stencil buffer (1 inside a hull) and
  // the stencil test that keeps water off them (reference 0, equal); the
  // test stays on. Nothing without stencil bits.
  void RenderShipMasks(CDX3DDevice* device);

  // The ship model of a queued object, or null.
  static CQSShipModel* AsShip(I3DObject* object);
  // The objects of the last frame, nearest first.
  const std::vector<I3DObject*>& GetDrawList() const { return m_list; }

 protected:
  void QueueSceneEffects(CEffectManager& effects) override;

 private:
  ISeaRenderHost* m_host;
  std::vector<I3DObject*> m_list;
};
