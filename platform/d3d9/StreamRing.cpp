#include "platform/d3d9/StreamRing.h"

#include <algorithm>

#include "platform/d3d9/GlApi.h"

namespace d3d9 {

StreamRing::StreamRing(size_t initialBytes, size_t maxBytes, size_t alignment)
    : m_alignment(std::max<size_t>(alignment, 16)), m_maxBytes(std::max(maxBytes, initialBytes)) {
  Create(initialBytes);
}

StreamRing::~StreamRing() {
  Release();
}

bool StreamRing::Create(size_t bytes) {
  // The new buffer is made before the old one goes, so that it never gets
  // the old one's name: bindings compared by name see the change.
  unsigned buffer = 0;
  glCreateBuffers(1, &buffer);
  const GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  glNamedBufferStorage(buffer, GLsizeiptr(bytes), nullptr, flags);
  auto* data = static_cast<uint8_t*>(glMapNamedBufferRange(buffer, 0, GLsizeiptr(bytes), flags));
  Release();
  ++m_lap;
  if (!data) {
    glDeleteBuffers(1, &buffer);
    return false;
  }
  m_buffer = buffer;
  m_data = data;
  m_capacity = bytes;
  m_head = 0;
  m_written = m_retired = m_fenced = 0;
  return true;
}

void StreamRing::Release() {
  for (Fence& f : m_fences) glDeleteSync(static_cast<GLsync>(f.sync));
  m_fences.clear();
  // Draws already issued keep the old storage alive in the driver.
  if (m_buffer) glDeleteBuffers(1, &m_buffer);
  m_buffer = 0;
  m_data = nullptr;
  m_capacity = 0;
}

void StreamRing::EndFrame() {
  if (!m_buffer || m_written == m_fenced) return;
  GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!sync) return;
  m_fences.push_back({sync, m_written});
  m_fenced = m_written;
}

bool StreamRing::Retire(bool wait) {
  if (m_fences.empty()) return false;
  GLsync sync = static_cast<GLsync>(m_fences.front().sync);
  for (;;) {
    GLenum r = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, wait ? 1000000000ull : 0);
    if (r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED) break;
    if (!wait) return false;
  }
  if (wait) ++m_waits;
  glDeleteSync(sync);
  m_retired = m_fences.front().written;
  m_fences.pop_front();
  return true;
}

bool StreamRing::Allocate(size_t bytes, Span& span) {
  if (bytes > MaxAllocation()) return false;
  for (;;) {
    if (!m_buffer || bytes > m_capacity / 4) {
      size_t size = std::max(m_capacity, size_t(1) << 20);
      while (size / 4 < bytes) size *= 2;
      if (!Create(std::min(size, m_maxBytes))) return false;
      ++m_grows;
      continue;
    }
    size_t start = (m_head + m_alignment - 1) & ~(m_alignment - 1);
    size_t need;
    if (start + bytes <= m_capacity) {
      need = start - m_head + bytes;
    } else {
      start = 0;
      need = m_capacity - m_head + bytes;
    }
    if (m_written - m_retired + need <= m_capacity) {
      if (start == 0 && m_head != 0) ++m_lap;
      m_head = start + bytes;
      m_written += need;
      span = {m_buffer, start, m_data + start};
      return true;
    }
    // Frames the GPU has finished give back their room first (the writes
    // of the frame under way are fenced too, for a frame that fills the
    // ring alone or a program that never presents); then a larger buffer;
    // at the largest size, the oldest frame in flight is waited for.
    if (Retire(false)) continue;
    EndFrame();
    if (Retire(false)) continue;
    if (m_capacity < m_maxBytes) {
      if (!Create(std::min(m_capacity * 2, m_maxBytes))) return false;
      ++m_grows;
      continue;
    }
    if (!Retire(true)) return false;
  }
}

}  // namespace d3d9
