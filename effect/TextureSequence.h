// Texture-frame sequences (`STextureSequence`): pick a particle's texture
// sub-rectangle from its index, age or life. Kinds 0 fixed, 1 by age, 2 by
// life, 3 grid; five operations each (advance, frame at, start, entry,
// wrap). Frame counts (and the grid's columns and rows) are checked nonzero
// at load, so no operation divides by zero.
#pragma once

#include "effect/ParticleFormat.h"

// Whether `available` bytes hold a sequence: a kind 0..3, a nonzero frame
// count (grid: columns and rows, their product inside 32 bits), a finite
// rate, and the whole frame table. `length` receives the record's length.
bool ValidateTextureSequence(const BYTE* record, DWORD available, DWORD* length);

// Advance: the state's current frame from its start, age and life.
void AdvanceTextureFrame(const BYTE* record, psys::seq::SFrameState* state);
// Frame at index a, time t and life L.
DWORD TextureFrameAt(const BYTE* record, DWORD a, float t, float life);
// Start: the state's start and current frame from a seed.
void StartTextureFrame(const BYTE* record, psys::seq::SFrameState* state, DWORD seed);
// Byte offset (from the record's start) of frame f's 16-byte entry.
DWORD TextureFrameEntryOffset(const BYTE* record, DWORD frame);
// Wrap: an index into the sequence's range.
DWORD WrapTextureFrame(const BYTE* record, DWORD a);
