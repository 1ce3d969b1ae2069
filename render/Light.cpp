#include "render/Light.h"

#include <cmath>

void CParallelLight::SetDirection(const D3DVECTOR& direction) {
  float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
  if (length > 0) {
    m_direction[0] = direction.x / length;
    m_direction[1] = direction.y / length;
    m_direction[2] = direction.z / length;
  } else {
    m_direction[0] = m_direction[1] = m_direction[2] = 0;
  }
  m_direction[3] = 0;
}
