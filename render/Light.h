// Light objects handed to the render-state cache. A light keeps two RGBA
// colours, the light colour and the ambient colour, and answers its type:
// 1 point, 2 spot, 3 directional (parallel), 4 hemisphere.
#pragma once

#include "platform/d3d9/D3D9.h"

class CLight {
 public:
  CLight() = default;
  CLight(const D3DCOLORVALUE& colour, const D3DCOLORVALUE& ambient) : m_colour(colour), m_ambient(ambient) {}
  virtual ~CLight() = default;

  virtual DWORD GetType() const = 0;

  const D3DCOLORVALUE& GetColor() const { return m_colour; }
  const D3DCOLORVALUE& GetAmbient() const { return m_ambient; }
  void SetColor(const D3DCOLORVALUE& colour) { m_colour = colour; }
  void SetAmbient(const D3DCOLORVALUE& ambient) { m_ambient = ambient; }

  // Geometry, as far as the light type has it.
  virtual D3DVECTOR GetPosition() const { return {0, 0, 0}; }
  virtual D3DVECTOR GetDirection() const { return {0, -1, 0}; }
  virtual float GetRange() const { return 0; }
  virtual float GetAttenuation(int index) const { return index == 0 ? 1.0f : 0.0f; }
  virtual float GetTheta() const { return 0; }
  virtual float GetPhi() const { return 0; }

 protected:
  D3DCOLORVALUE m_colour{1, 1, 1, 1};
  D3DCOLORVALUE m_ambient{0, 0, 0, 0};
};

// A directional light; the direction points from the light towards the
// scene and is kept normalised with w = 0.
class CParallelLight : public CLight {
 public:
  CParallelLight() = default;
  CParallelLight(const D3DVECTOR& direction, const D3DCOLORVALUE& colour, const D3DCOLORVALUE& ambient)
      : CLight(colour, ambient) {
    SetDirection(direction);
  }
  DWORD GetType() const override { return 3; }
  D3DVECTOR GetDirection() const override { return {m_direction[0], m_direction[1], m_direction[2]}; }
  void SetDirection(const D3DVECTOR& direction);

 protected:
  float m_direction[4] = {0, -1, 0, 0};
};

// A point light with a range and the three attenuation factors.
class CPointLight : public CLight {
 public:
  CPointLight() = default;
  CPointLight(const D3DVECTOR& position, const D3DCOLORVALUE& colour) : m_position(position) { m_colour = colour; }
  DWORD GetType() const override { return 1; }
  D3DVECTOR GetPosition() const override { return m_position; }
  float GetRange() const override { return m_range; }
  float GetAttenuation(int index) const override { return m_attenuation[index]; }
  void SetPosition(const D3DVECTOR& position) { m_position = position; }
  void SetRange(float range) { m_range = range; }
  void SetAttenuation(float a0, float a1, float a2) {
    m_attenuation[0] = a0;
    m_attenuation[1] = a1;
    m_attenuation[2] = a2;
  }

 protected:
  D3DVECTOR m_position{0, 0, 0};
  float m_range = 1e30f;
  float m_attenuation[3] = {1, 0, 0};
};

// A spot light: a point light with an axis and inner and outer cone angles.
class CSpotLight : public CPointLight {
 public:
  DWORD GetType() const override { return 2; }
  D3DVECTOR GetDirection() const override { return m_direction; }
  float GetTheta() const override { return m_theta; }
  float GetPhi() const override { return m_phi; }
  void SetDirection(const D3DVECTOR& direction) { m_direction = direction; }
  void SetCone(float theta, float phi) {
    m_theta = theta;
    m_phi = phi;
  }

 protected:
  D3DVECTOR m_direction{0, -1, 0};
  float m_theta = 0.5f;
  float m_phi = 1.0f;
};

// Lights surfaces facing its direction with its colour and those facing
// away with the opposite amount (the device draws it as two directional
// lights of opposite directions).
class CHemisphereLight : public CParallelLight {
 public:
  using CParallelLight::CParallelLight;
  DWORD GetType() const override { return 4; }
};
