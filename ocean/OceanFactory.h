// The ocean factories: the sea scene's CreateOcean, which picks the ocean
// model for the environment and device, and the land scene's flat ocean.
// Both answer null on failure; owners release with CDXOcean::Destroy.
#pragma once

class COcean;
class CDX3DDevice;
class CDXFlatOcean;
class IOceanEnvironment;

// The model CreateOcean builds: 0 flat, 1 simple waves, 2 statistical.
int ChooseOceanModel(int oceanType, unsigned vertexShaderVersion, unsigned pixelShaderVersion, int flat);

COcean* CreateOcean(CDX3DDevice* device, IOceanEnvironment* environment, int flat);
CDXFlatOcean* CreateFlatOcean(CDX3DDevice* device, IOceanEnvironment* environment, float reach);
