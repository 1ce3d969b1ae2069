// Emission shapes (`SEmitterShape`): the one record kind behind every random
// point, random direction and inside test of the particle engine. Eleven
// kinds share eight operations; the record lives in a particle-system copy
// (layout in ParticleFormat.h) and calls dispatch on its checked kind.
//
// Local space has Y as the axis of symmetry: polar angles from +Y, azimuths
// from +Z towards +X, in radians. Random numbers come from the program's one
// generator (core/Random.h).
#pragma once

#include "effect/ParticleFormat.h"
#include "platform/d3dx9/D3DX9.h"

// Whether `available` bytes at `record` hold a shape: a kind 0..10 and a
// record length (offset 0) of at least the kind's size, inside the bytes.
// `length` receives the record length.
bool ValidateEmitterShape(const BYTE* record, DWORD available, DWORD* length);

// The kind's fixed answers (operations 0, 6 and 7).
DWORD ShapeDimension(DWORD kind);
DWORD ShapeFloatCount(DWORD kind);
DWORD ShapeParameterCount(DWORD kind);

// Derives the cached values from the parameters once (the prepared flag at
// offset 8 keeps it from running again). `size` is the record's span.
void PrepareEmitterShape(BYTE* record, DWORD size);
// Clears the prepared flag.
void ReleaseEmitterShape(BYTE* record, DWORD size);

// Operation 1: volume, area or length in the space of the shape matrix.
float ShapeMeasure(const BYTE* record, DWORD size);
// Operation 2: one random point, w = 1, transformed by the shape matrix (the
// point kind answers its translation row as it stands). False, and nothing
// written, when the span holds no shape.
bool SampleShapeRecord(const BYTE* record, DWORD size, D3DXVECTOR4* out);
// Operation 3: n independent samples.
bool SampleShapePoints(const BYTE* record, DWORD size, D3DXVECTOR4* out, DWORD n);
// Operation 4: whether a local-space point lies inside (kinds without an
// inside answer false).
bool ShapeContains(const BYTE* record, DWORD size, const D3DXVECTOR4& point);

// The azimuth test of the sector kinds: whether the direction (x, z) lies in
// the azimuth range [phi1, phi2] (t1, t2 their tangents).
bool AzimuthInside(float x, float z, float phi1, float phi2, float t1, float t2);

// The point shape the engine builds for spawning toward a target: length
// 80, kind 10, prepared, identity rotation, translation row = target.
inline constexpr DWORD kPointShapeSize = psys::shape::kParamsOffset;
void BuildPointShape(BYTE* out, const D3DXVECTOR4& target);
