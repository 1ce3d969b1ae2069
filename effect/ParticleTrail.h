// Trail particles (pool kinds 4 to 6): a ring of points left behind the
// particle's head at a fixed spacing, fading with age; drawn as a
// camera-facing strip (kind 4), a line strip (kind 5) or a ribbon between
// two edges (kind 6). Layout in ParticleFormat.h (namespace trail).
#pragma once

#include <cstdint>

#include "effect/EffectDrawItems.h"
#include "platform/d3dx9/D3DX9.h"

class CParticlePool;
class CEffectDevice;

// One update of the trail: the points fade and age, new points are put in
// (on the line to the head for the first segment, on a cubic through the
// head afterwards; at most the point count an update), and the oldest point
// is held at the trail's length.
void AdvanceTrail(const CParticlePool& pool, BYTE* particle, float dt);
// The trail's start (initialiser opcode 16): one point at the head, no
// segment. Member 0 for kinds 4, 5, member 1 for kind 6.
void StartTrail(BYTE* particle, int member);
// Whether the trail lies in the view of `vp` (head to oldest point widened
// by the trail's width times sx, sy) and, when it does, its depth.
bool TrailInView(const CParticlePool& pool, const BYTE* particle, const D3DXMATRIX& vp, float sx, float sy,
                 float* depth);
// The drawer of a trail kind (the callback items of its particles name it).
// Callback slots 4, 5 and 6 belong to trail particles: the item lies in a
// particle record of the pool whose number it carries.
void DrawTrail(const SEffectCallbackItem& item, CEffectDevice& device, std::uint32_t poolId, const D3DXMATRIX* copy);
// Installs the drawer in the callback slots of kinds 4, 5 and 6.
void RegisterTrailDrawers();
