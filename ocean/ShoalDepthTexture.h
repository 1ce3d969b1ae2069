// SShoalDepthTexture: the texture of shallow areas around the camera that
// the environment may hand to its ocean (shoal mode 1), with the world
// placement of its first texel corner and the world width it covers.
#pragma once

class CDXTexture;

struct SShoalDepthTexture {
  CDXTexture* texture = nullptr;  // one image; the holder keeps one reference
  float cornerX = 0;
  float cornerZ = 0;
  float width = 0;  // world units across the texture's full width
  float depth = 0;  // minus the world height of the deepest point
};
