/*
 * Draws one sea frame for the main renderer. Objects are drawn here, and every scene-specific step
 * goes to an ISeaRenderHost. Render builds m_list from the queue, draws the opaque pass, stamps
 * each ship's water mask into the stencil buffer so the ocean skips hulls, draws the ocean, then
 * the translucent pass in reverse order, the effects and the accessory UI. With a null host, only
 * the objects, masks, effects and accessories are drawn. Render empties both the queue and m_list
 * at its end, so objects must be queued again before each frame.
 */
#include "ocean/scene/SeaRenderer.h"

#include "game/QSShipModel.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/DX3DDevice.h"
#include "ui/Accessory.h"

CSeaRenderer::CSeaRenderer(CMainScene* scene, ISeaRenderHost* host) : CMainRenderer(scene), m_host(host) {}

// Returns a ship only when the dynamic cast succeeds and the model reports the ship type id. Any
// other object, including a null one, gives null.
CQSShipModel* CSeaRenderer::AsShip(I3DObject* object) {
  auto* ship = dynamic_cast<CQSShipModel*>(object);
  return ship && ship->IsTypeOf(CQSShipModel::ms_typeID) ? ship : nullptr;
}

void CSeaRenderer::CollectModels() {
  // The lambda offers a queued object as a model only when AsShip accepts it. Any other object is
  // passed as null.
  CollectModelsOf([](I3DObject* object) -> IMainRendererModel* { return AsShip(object); });
}

// The base effects pass calls this, so the host can add the storm's sprites to the same
// far-to-near pass.
void CSeaRenderer::QueueSceneEffects(CEffectManager& effects) {
  if (m_host) m_host->QueueSceneEffects(effects);
}

void CSeaRenderer::RenderShipMasks(CDX3DDevice* device) {
  // With no stencil bits, no mask and no stencil test are set up, so the ocean also draws over the
  // hulls.
  if (!device || device->GetStencilBits() == 0) return;
  // The stencil is cleared to 0 everywhere. Depth testing is off so a hull hidden behind another
  // object still marks its pixels. Colour writes are off so the masks stay invisible.
  device->Clear(D3DCLEAR_STENCIL, D3DCOLOR(0), 1.0f, 0);
  device->SetZEnable(FALSE);
  device->SetZWriteEnable(FALSE);
  device->SetStencilEnable(TRUE);
  device->SetStencilFunc(D3DCMP_ALWAYS, 1);
  device->SetStencilMask(0xFFFFFFFF, 0xFFFFFFFF);
  device->SetStencilOp(D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE, D3DSTENCILOP_REPLACE);
  device->SetColorWriteEnable(FALSE);
  for (IMainRendererModel* model : GetModels()) {
    // Only models that cast to CQSShipModel write a mask; seagulls and other models leave the
    // stencil at 0.
    if (auto* ship = dynamic_cast<CQSShipModel*>(model)) ship->RenderWaterMask(device);
  }
  // Colour and depth are restored, but the stencil test stays on with EQUAL 0 and KEEP. Every
  // later draw touches only pixels outside a hull until Render turns the test off after the ocean.
  device->SetColorWriteEnable(TRUE);
  device->SetZEnable(TRUE);
  device->SetZWriteEnable(TRUE);
  device->SetStencilFunc(D3DCMP_EQUAL, 0);
  device->SetStencilOp(D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
}

void CSeaRenderer::Render() {
  CDX3DDevice* device = m_device;
  CAccessoryManager* accessories = CAccessoryManager::GetInstance();

  if (device) {
    // The default states and an identity world matrix are set before the host draws the sky and
    // terrain.
    device->SetDefaultRenderStates();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetWorldMatrix(&identity);
  }
  // The draws are marked by pass for the device's debug switch that leaves
  // passes out (to measure what each costs).
  if (m_host) {
    d3d9::MarkDrawPass("sky");
    m_host->RenderSky(device);
    d3d9::MarkDrawPass("ground");
    m_host->RenderTerrain(device);
  }

  if (device) {
    device->SetDefaultRenderStates();
    // The opaque pass runs with blending off and no culling, so both faces of the models are
    // drawn.
    device->SetAlphaBlendEnable(FALSE);
    device->SetCullMode(D3DCULL_NONE);
  }
  if (m_host) m_host->SetObjectLights(device);
  // Nearest first; a ship beyond the visible-model limit is left out.
  m_list.clear();
  m_list.reserve(m_queue.size());
  // Walks the queue backwards into m_list. Non-ship objects are always kept; a ship is kept only
  // while it reports itself in draw range.
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    I3DObject* object = it->second;
    if (CQSShipModel* ship = AsShip(object); ship && !ship->IsInDrawRange()) continue;
    m_list.push_back(object);
  }
  d3d9::MarkDrawPass("ships");
  for (I3DObject* object : m_list) object->RenderOpaque(device);
  // The object lights are swapped back to the sun before the water and UI passes.
  if (m_host) m_host->SetSunLights(device);

  d3d9::MarkDrawPass("water");
  // The masks must precede the ocean: the stencil test they leave on is what keeps water off the
  // decks.
  RenderShipMasks(device);
  if (m_host) {
    m_host->ApplyOceanFog(device);
    m_host->DrawOcean(device);
  }
  // The stencil test is switched off after the ocean, so the UI and translucent passes are not
  // clipped by the hulls.
  if (device) device->SetStencilEnable(FALSE);
  d3d9::MarkDrawPass("ui");
  accessories->PreRender(device);

  if (device) {
    device->SetAlphaBlendEnable(TRUE);
    device->SetCullMode(D3DCULL_NONE);
  }
  if (m_host) m_host->SetObjectLights(device);
  d3d9::MarkDrawPass("ships");
  // m_list is nearest first, so walking it backwards blends the translucent parts farthest first.
  for (auto it = m_list.rbegin(); it != m_list.rend(); ++it) (*it)->RenderTranslucent(device);
  if (m_host) m_host->SetSunLights(device);

  // The storm particles join the scene's effects in one far-to-near pass.
  d3d9::MarkDrawPass("effects");
  RenderEffects();
  if (m_host) {
    m_host->RenderFallParticles(device);
    d3d9::MarkDrawPass("flare");
    m_host->RenderLensFlare(device);
  }
  // The balloons over the ships, under the lightning's screen flash.
  d3d9::MarkDrawPass("ui");
  accessories->Render(device);
  if (m_host) {
    d3d9::MarkDrawPass("effects");
    m_host->RenderScreenFlash(device);
  }
  d3d9::MarkDrawPass("ui");
  accessories->PostRender(device);
  // A null pass ends the pass marking for this frame.
  d3d9::MarkDrawPass(nullptr);
  // Both containers are emptied, so GetDrawList is empty between frames until the next Render
  // fills it.
  m_queue.clear();
  m_list.clear();
}
