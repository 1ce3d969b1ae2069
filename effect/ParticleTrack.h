// Tracks (`STrack`): every update a track writes one field of a destination
// record from an input of a source record: through an envelope, an
// expression, impulse keys, or a nested track whose output it converts.
// Emitters and force fields pass themselves as both records, pools pass the
// particle. Calls dispatch on the stored kind, checked at load; every write
// goes through the destination's span (a field outside it is not written).
#pragma once

#include "effect/ParticleExpression.h"

// The pool a particle track works for (kind 27 reads it): the byte offset of
// the particle's float alpha and the fade factor of the pool's owning system.
class ITrackPool {
 public:
  virtual ~ITrackPool() = default;
  virtual DWORD AlphaOffset() const = 0;
  virtual float FadeFactor() const = 0;
};

// What a track's operations see beside the two records: the reference
// resolver, and the bound pool (kinds other than 27 ignore it; the pool
// binds itself by passing itself here).
struct STrackEnv {
  const IRecordResolver* resolver = nullptr;
  const ITrackPool* pool = nullptr;
};

// Whether `available` bytes hold a track at nesting depth `depth` (1 for a
// track nothing wraps): kind 0..27, a record length (offset 0) inside the
// bytes and at least the kind's fields, its envelope, keys (sorted by time),
// expression or nested track valid, periods above 0. Nested tracks and the
// expressions' nodes together nest at most psys::expr::kMaxDepth deep.
bool ValidateTrack(const BYTE* record, DWORD available, DWORD depth, DWORD* length);
// Whether every field a valid track writes in its destination record lies at
// or after byte `first`. The nested tracks of kinds 24 and 25 write another
// record and are not counted.
bool TrackWritesFrom(const BYTE* record, DWORD size, DWORD first);
// Whether `allowed` accepts every field (offset and bytes) a valid track
// writes in its destination record; kinds 24 and 25 as above.
bool TrackWritesOnly(const BYTE* record, DWORD size, bool (*allowed)(DWORD offset, DWORD bytes));

// Prepare: prepares the track's expression or nested track; release undoes it.
void PrepareTrack(BYTE* record, DWORD size);
// Where PrepareTrack writes: the offset in the track of the prepared word of
// the expression it (or a track it wraps) holds, or 0 when it writes none.
DWORD TrackPreparedWord(const BYTE* record, DWORD size);
void ReleaseTrack(BYTE* record, DWORD size);

// Apply: reads the input from `source`, writes the value into `destination`.
void ApplyTrack(const BYTE* record, DWORD size, SRecordSpan destination, SRecordSpan source, float dt,
                const STrackEnv& env);
// Still active: whether the track will change its target again. `depth`
// counts the wrappers around it; deeper than a checked track may nest, it
// is not active.
bool TrackActive(const BYTE* record, DWORD size, SRecordSpan source, const STrackEnv& env, DWORD depth = 1);

// Sum of the values of the impulse keys (time, value pairs sorted by time)
// whose time lies in [from, to).
float ImpulseKeySum(const BYTE* keys, DWORD count, float from, float to);
