// The draws of a character land model: the dye colours into the materials,
// the parts and the cloth in the orders of the opaque, translucent and
// no-material passes, the whole figure blended while it fades, and the grey
// simplified body of far characters.
#include <cstring>

#include "game/GameMainScene.h"
#include "game/QSCharacterModel.h"
#include "render/DX3DDevice.h"
#include "render/DXModelDataXVM2.h"

namespace {

constexpr int kBodySlot = 2;
constexpr float kSimplifiedGrey = 0.25f;
constexpr float kPrepassAlphaReference = 0.95f;

// Materials of each holder that take dye pairs: first material, first pair,
// count.
struct SDyeRun {
  int slot;  // -1: the skeleton model
  int material, pair, count;
};
constexpr SDyeRun kDyeRuns[] = {{-1, 0, 0, 2}, {-1, 7, 7, 2}, {2, 0, 4, 3}, {3, 0, 2, 2}, {4, 0, 9, 1}, {5, 0, 10, 1}};

constexpr int kOpaqueOrder[] = {3, 1, 2, 4, 5, 0, 6, 7, 8};
constexpr int kNoMaterialOrder[] = {3, 1, 2, 4, 5, 0, 6, 8, 7};

}  // namespace

void CQSCharacterModel::ApplyDyeColors() {
  for (const SDyeRun& run : kDyeRuns) {
    // Cloth keyed with a part slot takes that slot's pairs.
    if (run.slot >= 0 && m_cloth)
      for (int i = 0; i < run.count; ++i)
        m_cloth->SetDyeColor(run.slot, run.material + i, m_dye[run.pair + i][0], m_dye[run.pair + i][1]);
    CDXModelDataXVM2* data = run.slot < 0 ? GetModelData() : m_parts[run.slot].GetModelData();
    if (data == nullptr) continue;
    for (int i = 0; i < run.count; ++i) {
      const DWORD material = static_cast<DWORD>(run.material + i);
      if (data->GetColourRecord(material) == nullptr) continue;
      const D3DXVECTOR4& a = m_dye[run.pair + i][0];
      const D3DXVECTOR4& b = m_dye[run.pair + i][1];
      data->ColourRecordSetDiffuse(material, a.x, a.y, a.z, a.w);
      data->ColourRecordSetAmbient(material, b.x, b.y, b.z, b.w);
    }
  }
}

void CQSCharacterModel::SetCharacterLight(CDX3DDevice* device) {
  device->SetLighting(TRUE);
  if (!m_landFlag) return;
  // The running scene's character light, scaled by the ground's shade.
  if (IGameMainScene* scene = GetGameMainScene()) {
    const D3DXMATRIX& world = GetWorldMatrix();
    scene->ApplyCharacterLight(device, D3DXVECTOR4(world.m[3][0], world.m[3][1], world.m[3][2], 1.0f), m_shade);
  }
}

BOOL CQSCharacterModel::RenderSimplified(CDX3DDevice* device, bool opaque) {
  if (!m_simplified || m_simplifiedModel == nullptr) return FALSE;
  auto* data = static_cast<CDXModelDataXVM2*>(m_simplifiedModel->CastTo(CDXModelDataXVM2::ms_typeID));
  if (data == nullptr) return FALSE;
  if (opaque) {
    D3DMATERIAL9 grey;
    std::memset(&grey, 0, sizeof(grey));
    grey.Diffuse = {kSimplifiedGrey, kSimplifiedGrey, kSimplifiedGrey, 1.0f};
    grey.Ambient = {kSimplifiedGrey, kSimplifiedGrey, kSimplifiedGrey, 1.0f};
    device->SetMaterial(&grey);
    device->SetTexture(0, nullptr);
  }
  // A stand-in object that wears the simplified body on this model's frames.
  CChildModelObject body;
  body.SetModelData(data);
  body.LinkFrames(this, -1);
  body.GetFrames().Update();
  data->RenderOpaqueNoMaterial(device, &body);
  body.SetModelData(nullptr);
  return TRUE;
}

void CQSCharacterModel::RenderBody(CDX3DDevice* device, bool opaque, bool material) {
  // The body with its own motion bends its normals: they are renormalised.
  const CCharacterPartData* body = m_partData[kBodySlot];
  const bool normalise = body != nullptr && ((body->GetFlags() >> 8) & 0xF) != 0;
  if (normalise) device->SetNormalizeNormals(TRUE);
  CQSCharacterPartModel& part = m_parts[kBodySlot];
  if (material)
    opaque ? part.RenderOpaque(device) : part.RenderTranslucent(device);
  else
    opaque ? part.RenderOpaqueNoMaterial(device) : part.RenderTranslucentNoMaterial(device);
  if (normalise) device->SetNormalizeNormals(FALSE);
}

void CQSCharacterModel::RenderPartList(CDX3DDevice* device, const int* order, int count, bool opaque, bool material) {
  for (int i = 0; i < count; ++i) {
    const int slot = order[i];
    if (slot < 0) {
      if (m_cloth) {
        if (material)
          opaque ? m_cloth->RenderOpaque(device) : m_cloth->RenderTranslucent(device);
        else
          opaque ? m_cloth->RenderOpaqueNoMaterial(device) : m_cloth->RenderTranslucentNoMaterial(device);
      }
    } else if (slot == kBodySlot) {
      RenderBody(device, opaque, material);
    } else if (material) {
      opaque ? m_parts[slot].RenderOpaque(device) : m_parts[slot].RenderTranslucent(device);
    } else {
      opaque ? m_parts[slot].RenderOpaqueNoMaterial(device) : m_parts[slot].RenderTranslucentNoMaterial(device);
    }
  }
}

void CQSCharacterModel::RenderOpaque(CDX3DDevice* device) {
  if (device == nullptr || m_alpha < 1.0f || m_notReady) return;
  SetCharacterLight(device);
  if (RenderSimplified(device, true)) return;
  ApplyDyeColors();
  if (m_cloth) m_cloth->RenderOpaque(device);
  RenderPartList(device, kOpaqueOrder, 9, true, true);
}

void CQSCharacterModel::RenderTranslucent(CDX3DDevice* device) {
  if (device == nullptr || m_alpha < 1.0f / 255.0f || m_notReady) return;
  SetCharacterLight(device);
  if (m_simplified && m_simplifiedModel != nullptr) return;
  ApplyDyeColors();
  if (m_alpha >= 1.0f) {
    static constexpr int kOrder[] = {0, 5, 4, 2, 1, 3, -1, 6, 8, 7};
    RenderPartList(device, kOrder, 10, false, true);
    return;
  }
  // Fading: the whole figure blends here.
  if (ms_depthPrepass) {
    device->SetColorWriteEnable(FALSE);
    D3DMATERIAL9 white;
    std::memset(&white, 0, sizeof(white));
    white.Diffuse = white.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    device->SetMaterial(&white);
    device->SetAlphaTestEnable(TRUE);
    device->SetAlphaFunc(D3DCMP_GREATER, kPrepassAlphaReference);
    static constexpr int kCutOut[] = {1, 2, -1};
    RenderPartList(device, kCutOut, 3, false, false);
    device->SetAlphaTestEnable(FALSE);
    static constexpr int kDepth[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    RenderPartList(device, kDepth, 9, true, true);
    if (m_cloth) m_cloth->RenderOpaqueNoMaterial(device);
    device->SetColorWriteEnable(TRUE);
  } else {
    device->SetCullMode(D3DCULL_CW);
  }
  static constexpr int kOpaque[] = {0, 5, 4, 1, 2, 3, -1, 6, 8, 7};
  RenderPartList(device, kOpaque, 10, true, true);
  static constexpr int kTranslucentFront[] = {0, 5, 4};
  RenderPartList(device, kTranslucentFront, 3, false, true);
  // The hair and the body blend without the depth bias their lists ask
  // for: held at the unit, which every bias step is multiplied by.
  const float biasUnit = device->GetDepthBiasUnit();
  device->SetDepthBiasUnit(0.0f);
  static constexpr int kUnbiased[] = {1, 2};
  RenderPartList(device, kUnbiased, 2, false, true);
  device->SetDepthBiasUnit(biasUnit);
  static constexpr int kTranslucentBack[] = {3, -1, 6, 8, 7};
  RenderPartList(device, kTranslucentBack, 5, false, true);
  if (!ms_depthPrepass) device->SetCullMode(D3DCULL_NONE);
}

void CQSCharacterModel::RenderOpaqueNoMaterial(CDX3DDevice* device) {
  if (device == nullptr || m_notReady) return;
  if (RenderSimplified(device, false)) return;
  if (m_cloth) m_cloth->RenderOpaqueNoMaterial(device);
  RenderPartList(device, kNoMaterialOrder, 9, true, false);
}

void CQSCharacterModel::RenderTranslucentNoMaterial(CDX3DDevice* device) {
  if (device == nullptr || m_notReady || (m_simplified && m_simplifiedModel != nullptr)) return;
  static constexpr int kOrder[] = {0, 5, 4, 2, 1, 3, -1, 6, 8, 7};
  RenderPartList(device, kOrder, 10, false, false);
}
