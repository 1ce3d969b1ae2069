// Shape regions (`SShapeRegion`): an emission shape placed in a frame of its
// own that kills or marks the particles of a pool by an inside test. This
// file holds the record's checks, the four kinds' answers and the test of
// one particle; the pool binds and updates the region's frame.
#pragma once

#include "effect/ParticleFormat.h"
#include "platform/d3dx9/D3DX9.h"

// What the pool does with the particle after a region's answer.
enum class ERegionAction { None, Kill, Restart };

// Whether `available` bytes at `record` hold a region: a kind 0..3 and a
// whole shape at offset 368. `length` receives 368 + the shape's length.
bool ValidateShapeRegion(const BYTE* record, DWORD available, DWORD* length);

// The region kind's answer to an inside result: updates the particle's flag
// word and tells what the pool must do (kill it, or run its restart program
// and then clear flag bits 0 and 2 with ClearRestartFlags).
ERegionAction ApplyRegionKind(DWORD kind, bool inside, WORD* flags);
void ClearRestartFlags(WORD* flags);

// The region's part of a reset: prepares its shape. (Binding and resetting
// the frame, then UpdateRegionToShape, are the pool's.)
void PrepareShapeRegion(BYTE* record, DWORD size);

// The record's kind, test mask and frame-to-shape matrix (offset 304).
DWORD RegionKind(const BYTE* record);
DWORD RegionMask(const BYTE* record);
// Sets the offset-304 matrix from the region's frame matrix: the inverse of
// the frame times the placement at offset 240.
void UpdateRegionToShape(BYTE* record, DWORD size, const D3DXMATRIX& frame);

// Tests one particle: with a nonzero mask the particle's counter is read,
// incremented, and the test skipped when (old value AND mask) is nonzero;
// otherwise the position is mapped into the shape's space and the kind
// answers the inside result.
ERegionAction TestShapeRegion(const BYTE* record, DWORD size, const D3DXVECTOR4& position, DWORD* counter, WORD* flags);
