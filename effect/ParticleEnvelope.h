// Envelopes (`SEnvelope`): attack-hold-release curves of twelve kinds built
// from linear (L), smoothstep (S) and exponential-approach (E) segments.
// E segments keep their state in the output: out = target + (out - target)
// / (1 + k dt) per update, an implicit step that never overshoots.
#pragma once

#include "effect/ParticleFormat.h"

// Whether `available` bytes hold an envelope: a kind 0..11, its size, and
// every E segment's rate above 0. `length` receives the kind's size.
bool ValidateEnvelope(const BYTE* record, DWORD available, DWORD* length);

// The value at x after an update of dt, written into *out (whose previous
// value is the start of an E step).
void EnvelopeValue(const BYTE* record, float* out, float x, float dt);
// Whether the envelope still changes at x.
bool EnvelopeActive(const BYTE* record, float x);
// The input at which the envelope stops changing (its last segment's end,
// or 8/k after an E segment's start).
float EnvelopeEnd(const BYTE* record);
