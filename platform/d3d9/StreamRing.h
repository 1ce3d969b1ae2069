// Data the device writes for one draw and the GL reads (the vertices and
// indices of user-pointer draws) goes into one persistently mapped buffer,
// written front to back at aligned offsets and bound by offset, instead of
// re-specifying a GL buffer for every draw.
//
// A frame's writes are fenced when the frame ends (EndFrame); the ring
// comes back to a region only when the fences of every frame that wrote in
// it have signalled. When the frames in flight fill the ring, it moves to a
// larger buffer (the old one lives on in the driver until its draws are
// done) instead of waiting; only at its largest size does it wait for the
// oldest frame. Rendering thread, context current.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace d3d9 {

class StreamRing {
 public:
  // `alignment`: every allocation starts at a multiple of it (a power of 2).
  StreamRing(size_t initialBytes, size_t maxBytes, size_t alignment);
  ~StreamRing();  // context current
  StreamRing(const StreamRing&) = delete;
  StreamRing& operator=(const StreamRing&) = delete;

  struct Span {
    unsigned buffer = 0;  // GL buffer name
    size_t offset = 0;    // in bytes, aligned
    uint8_t* data = nullptr;
  };
  // Room for `bytes` (at most MaxAllocation()); nothing when the GL buffer
  // could not be made.
  bool Allocate(size_t bytes, Span& span);
  size_t MaxAllocation() const { return m_maxBytes / 4; }
  // Fences what was written since the last call (a frame's work).
  void EndFrame();
  // Counts up whenever earlier spans may have been overwritten (the ring
  // went round, or moved to another buffer): a span kept to be bound again
  // is valid only while this value is unchanged.
  uint64_t Lap() const { return m_lap; }
  size_t Capacity() const { return m_capacity; }
  unsigned Buffer() const { return m_buffer; }
  // How often the ring waited for a frame, grew, and went round (for the
  // benchmarks and tests).
  uint64_t Waits() const { return m_waits; }
  uint64_t Grows() const { return m_grows; }

 private:
  bool Create(size_t bytes);
  void Release();
  // Frees the oldest fenced region; waits for it when `wait`. False when
  // there is none (or it has not signalled and `wait` is false).
  bool Retire(bool wait);

  struct Fence {
    void* sync;
    uint64_t written;  // m_written when the fence was set
  };
  size_t m_alignment;
  size_t m_maxBytes;
  unsigned m_buffer = 0;
  uint8_t* m_data = nullptr;
  size_t m_capacity = 0;
  size_t m_head = 0;       // next free byte
  uint64_t m_written = 0;  // bytes taken since the buffer was made (gaps at the end included)
  uint64_t m_retired = 0;  // of those, bytes the GPU is done with
  uint64_t m_fenced = 0;   // m_written at the last fence
  std::deque<Fence> m_fences;
  uint64_t m_lap = 0;
  uint64_t m_waits = 0;
  uint64_t m_grows = 0;
};

}  // namespace d3d9
