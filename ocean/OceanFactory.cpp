/*
 * Builds the ocean model that the environment's type and the device's shader versions allow, or a
 * flat ocean for the land scene, and destroys a half-built ocean whose Create fails so the caller
 * only ever gets a working ocean or null.
 */
#include "ocean/OceanFactory.h"

#include <new>

#include "ocean/DXFlatOcean.h"
#include "ocean/DXLODStatisticalOcean.h"
#include "ocean/DXSimpleWaveOcean.h"
#include "ocean/OceanEnvironment.h"
#include "render/DX3DDevice.h"

// A flat request of exactly 1 overrides every type. Type 2 becomes 1 when either shader version is
// below its threshold; for example, type 2 on a device whose pixel shader version is under
// 0xFFFF0200 gets simple waves. Any other type gives 0.
int ChooseOceanModel(int oceanType, unsigned vertexShaderVersion, unsigned pixelShaderVersion, int flat) {
  if (flat == 1) return 0;
  switch (oceanType) {
    case 1:
      return 1;
    case 2:
      return vertexShaderVersion >= 0xFFFE0101u && pixelShaderVersion >= 0xFFFF0200u ? 2 : 1;
    default:
      return 0;
  }
}

namespace {

// The ocean of a model.
CDXOcean* NewOcean(int model) {
  // Any model other than 1 or 2 builds a flat ocean. A failed allocation answers null instead of
  // throwing.
  switch (model) {
    case 1:
      return new (std::nothrow) CDXSimpleWaveOcean;
    case 2:
      return new (std::nothrow) CDXLODStatisticalOcean;
    default:
      return new (std::nothrow) CDXFlatOcean;
  }
}

}  // namespace

COcean* CreateOcean(CDX3DDevice* device, IOceanEnvironment* environment, int flat) {
  if (device == nullptr || environment == nullptr) return nullptr;
  const D3DCAPS9& caps = device->GetCaps();
  CDXOcean* ocean =
      NewOcean(ChooseOceanModel(environment->GetOceanType(), caps.VertexShaderVersion, caps.PixelShaderVersion, flat));
  if (ocean == nullptr) return nullptr;
  ocean->SetEnvironment(environment);
  if (!ocean->Create(device)) {
    // A failed ocean goes through Destroy with the device, not plain delete.
    CDXOcean::Destroy(ocean, device);
    return nullptr;
  }
  return ocean;
}

CDXFlatOcean* CreateFlatOcean(CDX3DDevice* device, IOceanEnvironment* environment, float reach) {
  // Unlike CreateOcean, the environment is not checked for null here.
  if (device == nullptr) return nullptr;
  auto* ocean = new (std::nothrow) CDXFlatOcean;
  if (ocean == nullptr) return nullptr;
  ocean->SetEnvironment(environment);
  if (!ocean->Create(device)) {
    CDXOcean::Destroy(ocean, device);
    return nullptr;
  }
  // The reach is set only after a successful Create.
  ocean->SetReach(reach);
  return ocean;
}
