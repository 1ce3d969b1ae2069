#include "sndstr/SndStrRing.h"

#include <algorithm>
#include <cstring>

namespace sndstr {
namespace {
std::atomic<DWORD> g_stallLimit{SndStrRing::kStallLimitMs};
}  // namespace

DWORD SndStrRing::StallLimit() {
  return g_stallLimit.load();
}

void SndStrRing::SetStallLimit(DWORD ms) {
  g_stallLimit = ms;
}

SndStrRing::SndStrRing() {
  InitializeCriticalSection(&m_control);
  InitializeCriticalSection(&m_data);
}

SndStrRing::~SndStrRing() {
  Free();
  DeleteCriticalSection(&m_data);
  DeleteCriticalSection(&m_control);
}

HRESULT SndStrRing::Allocate(DWORD bytes) {
  Free();
  if (bytes == 0) bytes = kDefaultBytes;
  if (bytes < kMinBytes || bytes > kMaxBytes) return E_INVALIDARG;
  m_memory = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, bytes));
  if (m_memory == nullptr) return E_OUTOFMEMORY;
  m_allocated = bytes;
  m_size = bytes;
  m_readPos = 0;
  m_filled = 0;
  return S_OK;
}

void SndStrRing::Free() {
  Stop();
  if (m_memory != nullptr) HeapFree(GetProcessHeap(), 0, m_memory);
  m_memory = nullptr;
  m_allocated = 0;
  m_size = 0;
  m_readPos = 0;
  m_filled = 0;
}

HRESULT SndStrRing::Start(SndStrSource* source, uint64_t start, StartUnit unit, uint32_t loopStart) {
  Stop();
  EnterCriticalSection(&m_data);
  m_readPos = 0;
  m_filled = 0;
  LeaveCriticalSection(&m_data);
  if (source == nullptr || m_memory == nullptr || source->BlockAlign() == 0) return E_INVALIDARG;
  m_source = source;
  // Whole frames only: a read of less than one frame fails in vorbisfile.
  m_size = m_allocated - m_allocated % source->BlockAlign();
  const uint64_t total = source->TotalFrames();
  uint64_t frame = start;
  if (unit == StartUnit::Milliseconds) {
    frame = start * source->Format().nSamplesPerSec / 1000;
  } else if (unit == StartUnit::TenThousandths) {
    frame = start * total / 10000;
  }
  if (frame >= total) {
    m_source = nullptr;
    return E_INVALIDARG;
  }
  if (FAILED(source->Seek(frame))) {
    m_source = nullptr;
    return E_FAIL;
  }
  m_startFrame = static_cast<uint32_t>(frame);
  m_loopStart = loopStart < total ? loopStart : source->LoopStartFrame();
  m_wanted = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  m_progress = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  m_quit = false;
  m_failed = false;
  if (m_wanted != nullptr && m_progress != nullptr)
    m_thread = CreateThread(nullptr, 0, &DecoderMain, this, 0, &m_threadId);
  if (m_thread == nullptr) {
    Stop();
    return E_FAIL;
  }
  return S_OK;
}

void SndStrRing::Stop() {
  if (m_thread != nullptr) {
    m_quit = true;
    SetEvent(m_wanted);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  if (m_wanted != nullptr) CloseHandle(m_wanted);
  if (m_progress != nullptr) CloseHandle(m_progress);
  m_wanted = nullptr;
  m_progress = nullptr;
  m_source = nullptr;
}

DWORD WINAPI SndStrRing::DecoderMain(LPVOID self) {
  static_cast<SndStrRing*>(self)->Decode();
  return 0;
}

void SndStrRing::Decode() {
  for (;;) {
    WaitForSingleObject(m_wanted, INFINITE);
    EnterCriticalSection(&m_data);
    if (m_quit) {
      LeaveCriticalSection(&m_data);
      break;
    }
    if (m_filled >= m_size) {
      LeaveCriticalSection(&m_data);
      continue;
    }
    const DWORD writePos = (m_readPos + m_filled) % m_size;
    const DWORD room = std::min({m_size - m_filled, m_size - writePos, DWORD{4096}});
    LeaveCriticalSection(&m_data);

    // Only the decoder writes the free part of the ring, so it decodes
    // outside the lock.
    DWORD got = room;
    if (FAILED(m_source->ReadPcm(m_memory + writePos, got))) {
      m_failed = true;
      SetEvent(m_progress);
      break;
    }
    if (got == 0) {
      // The end of the music: go on at the loop start.
      if (FAILED(m_source->Seek(m_loopStart))) {
        m_failed = true;
        SetEvent(m_progress);
        break;
      }
    }
    EnterCriticalSection(&m_data);
    m_filled += got;
    if (m_filled < m_size) SetEvent(m_wanted);
    LeaveCriticalSection(&m_data);
    // Only real progress counts: a decoder that yields nothing must let
    // the bounded waits run out.
    if (got != 0) SetEvent(m_progress);
  }
}

int SndStrRing::Read(void* destination, DWORD bytes) {
  int answer = 1;
  EnterCriticalSection(&m_data);
  if (m_memory != nullptr && m_size != 0 && bytes <= m_filled) {
    const DWORD first = std::min(bytes, m_size - m_readPos);
    std::memcpy(destination, m_memory + m_readPos, first);
    std::memcpy(static_cast<BYTE*>(destination) + first, m_memory, bytes - first);
    m_readPos = (m_readPos + bytes) % m_size;
    m_filled -= bytes;
    answer = 0;
  }
  if (m_wanted != nullptr) SetEvent(m_wanted);
  LeaveCriticalSection(&m_data);
  return answer;
}

DWORD SndStrRing::GetFill() {
  EnterCriticalSection(&m_control);
  EnterCriticalSection(&m_data);
  DWORD fill = 0;
  if (m_thread != nullptr && WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0 && m_size != 0)
    fill = static_cast<DWORD>(uint64_t(m_filled) * 10000 / m_size);
  LeaveCriticalSection(&m_data);
  LeaveCriticalSection(&m_control);
  return fill;
}

uint32_t SndStrRing::GetLoopStart() {
  EnterCriticalSection(&m_control);
  const uint32_t value = m_loopStart;
  LeaveCriticalSection(&m_control);
  return value;
}

DWORD SndStrRing::GetFilled() {
  EnterCriticalSection(&m_data);
  const DWORD value = m_filled;
  LeaveCriticalSection(&m_data);
  return value;
}

DWORD SndStrRing::Size() {
  EnterCriticalSection(&m_data);
  const DWORD value = m_size;
  LeaveCriticalSection(&m_data);
  return value;
}

HRESULT SndStrRing::WaitFull(DWORD stallMs) {
  if (m_thread == nullptr || m_progress == nullptr) return E_FAIL;
  for (;;) {
    if (m_failed) return E_FAIL;
    if (GetFilled() >= Size()) return S_OK;
    if (WaitForSingleObject(m_progress, stallMs) != WAIT_OBJECT_0) return E_FAIL;
  }
}

}  // namespace sndstr
