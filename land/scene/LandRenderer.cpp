#include "land/scene/LandRenderer.h"

#include "land/GroundObject.h"
#include "land/Occlusion.h"
#include "platform/d3d9/D3D9Ext.h"
#include "render/3DObject.h"
#include "render/DX3DDevice.h"
#include "ui/Accessory.h"

namespace {

// Every object that takes the main renderer's model switches is a
// character model here (the land scene queues no other kind of model).
IMainRendererModel* AsModel(I3DObject* object) {
  return dynamic_cast<IMainRendererModel*>(object);
}

// Room for the occluders of one frame.
constexpr size_t kOccluderReserve = 100;

}  // namespace

CLandRenderer::CLandRenderer(CMainScene* scene, ILandRenderHost* host) : CMainRenderer(scene), m_host(host) {}

BOOL CLandRenderer::IsHiddenBy(const COcclusion& occluder, I3DObject* object) {
  auto* attachment = dynamic_cast<IAttachment*>(object);
  if (!object || !attachment) return 0;
  D3DXVECTOR4 lo, hi;
  object->GetBoundingBox(&lo, &hi);
  D3DXMATRIX node;
  attachment->GetNodeLocalMatrix(&node, 0);
  const D3DXVECTOR4 corners[4] = {
      {lo.x, hi.y, lo.z, 1.0f}, {hi.x, hi.y, lo.z, 1.0f}, {lo.x, hi.y, hi.z, 1.0f}, {hi.x, hi.y, hi.z, 1.0f}};
  for (const D3DXVECTOR4& corner : corners) {
    D3DXVECTOR4 world;
    D3DXVec4Transform(&world, &corner, &node);
    if (!IsPointBehindOccluder(occluder, world)) return 0;
  }
  return 1;
}

void CLandRenderer::CollectModels() {
  ClearModels();
  std::vector<COcclusion*> occluders;
  occluders.reserve(kOccluderReserve);
  // Nearest first: the greatest depth key first.
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    I3DObject* object = it->second;
    if (IMainRendererModel* model = AsModel(object)) {
      bool hidden = false;
      for (const COcclusion* occluder : occluders) {
        if (IsHiddenBy(*occluder, object)) {
          hidden = true;
          break;
        }
      }
      // A hidden model is marked out of range so that neither it nor its
      // blob shadow is drawn this frame.
      if (hidden) {
        model->SetInDrawRange(0);
      } else if (CheckVisibleModelLimit(model)) {
        AppendModel(model);
      }
    } else if (auto* occluder = dynamic_cast<COcclusion*>(object)) {
      occluders.push_back(occluder);
    }
  }
  ApplyTexModelLimit();
}

void CLandRenderer::Render() {
  CDX3DDevice* device = m_device;
  // The two lists in depth order (nearest first).
  m_listA.clear();
  m_listB.clear();
  m_listA.reserve(m_queue.size());
  m_listB.reserve(m_queue.size());
  const std::vector<IMainRendererModel*>& models = GetModels();
  for (auto it = m_queue.rbegin(); it != m_queue.rend(); ++it) {
    I3DObject* object = it->second;
    if (IMainRendererModel* model = AsModel(object)) {
      // In range exactly when Cull listed it.
      bool listed = false;
      for (IMainRendererModel* m : models) listed = listed || m == model;
      if (listed) m_listB.push_back(object);
    } else if (auto* ground = dynamic_cast<CQSGroundObject*>(object); ground && ground->IsFading()) {
      m_listB.push_back(object);
    } else {
      m_listA.push_back(object);
    }
  }

  // The draws are marked by pass for the device's debug switch that leaves
  // passes out (to measure what each costs).
  if (device) device->SetDefaultRenderStates();
  d3d9::MarkDrawPass("sky");
  if (m_host) m_host->RenderSky(device);
  if (device) {
    device->SetAlphaBlendEnable(FALSE);
    device->SetCullMode(D3DCULL_NONE);
  }
  if (m_host) {
    m_host->ApplyLandFog(device);
    m_host->EnableExtraLights(device);
  }
  d3d9::MarkDrawPass("ground");
  for (I3DObject* object : m_listA) object->RenderOpaque(device);
  d3d9::MarkDrawPass("characters");
  for (I3DObject* object : m_listB) object->RenderOpaque(device);
  if (m_host) m_host->DisableExtraLights();

  if (m_host && m_host->HasWaterPass()) {
    if (device) device->SetAlphaTestEnable(FALSE);
    m_host->ApplyWaterFog(device);
    d3d9::MarkDrawPass("water");
    m_host->DrawWater(device);
    m_host->ApplyLandFog(device);
  }

  // The balloons over the characters.
  d3d9::MarkDrawPass("ui");
  CAccessoryManager* accessories = CAccessoryManager::GetInstance();
  accessories->PreRender(device);
  accessories->Render(device);

  if (m_host) m_host->EnableExtraLights(device);
  if (device) {
    device->SetAlphaBlendEnable(TRUE);
    device->SetCullMode(D3DCULL_NONE);
  }
  d3d9::MarkDrawPass("ground");
  for (auto it = m_listA.rbegin(); it != m_listA.rend(); ++it) (*it)->RenderTranslucent(device);
  d3d9::MarkDrawPass("shadows");
  if (m_host) m_host->RenderCharacterShadows(device);
  d3d9::MarkDrawPass("characters");
  for (auto it = m_listB.rbegin(); it != m_listB.rend(); ++it) (*it)->RenderTranslucent(device);
  if (m_host) m_host->DisableExtraLights();
  if (device) device->SetAlphaTestEnable(FALSE);
  // The scene's effects, far to near over everything drawn so far.
  d3d9::MarkDrawPass("effects");
  RenderEffects();
  // The flare measures the sun against everything drawn so far.
  d3d9::MarkDrawPass("flare");
  if (m_host) m_host->RenderLensFlare(device);
  if (device) device->SetFogEnable(FALSE);
  d3d9::MarkDrawPass("ui");
  accessories->PostRender(device);
  d3d9::MarkDrawPass(nullptr);
  m_queue.clear();
}
