/*
 * Runs one decoder thread per started ring that keeps a circular PCM buffer filled from a stream
 * source while a consumer drains it with Read. Allocate fixes the byte size, and Start stops any
 * earlier decoder, seeks the source and launches a thread that shares a Decoder with the ring;
 * Read, GetFilled, GetFill and WaitFull reach that same Decoder through CurrentDecoder. Two
 * auto-reset events pace the pair: wanted wakes the decoder when room may exist, and progress
 * wakes waiters when data arrived or decoding failed. A process-wide count tracks decoder threads
 * that have not yet ended, including any that Stop abandoned.
 */
#include "sndstr/SndStrRing.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>

namespace sndstr {
namespace {

// Shared by every ring. It starts at kStallLimitMs and bounds both the join in Stop and the
// default WaitFull.
std::atomic<DWORD> g_stallLimit{SndStrRing::kStallLimitMs};

// Decoder threads that have not ended, of every ring.
std::mutex g_runningLock;
// Notified on each change of g_running, so WaitForDecoders can wake when the count reaches zero.
std::condition_variable g_runningChanged;
int g_running = 0;

// The count changes under the lock before the notify, so a waiter's predicate sees the new value.
// Start adds one before CreateThread and DecoderMain subtracts one after Run returns, so the
// decrement can never come first.
void ChangeRunning(int delta) {
  std::lock_guard<std::mutex> lock(g_runningLock);
  g_running += delta;
  g_runningChanged.notify_all();
}

}  // namespace

// The destructor closes both events and deletes the section, so they live until the last holder
// lets go, whether that is the ring or the thread.
struct SndStrRing::Decoder {
  Decoder() { InitializeCriticalSection(&data); }
  ~Decoder() {
    if (wanted != nullptr) CloseHandle(wanted);
    if (progress != nullptr) CloseHandle(progress);
    DeleteCriticalSection(&data);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  void Run();

  CRITICAL_SECTION data;  // readPos and filled
  std::shared_ptr<BYTE[]> memory;
  std::shared_ptr<SndStrSource> source;
  DWORD size = 0;
  // Offset of the oldest unread byte. The filled bytes follow it and wrap at size, and filled
  // never exceeds size.
  DWORD readPos = 0;
  DWORD filled = 0;
  uint32_t loopStart = 0;
  HANDLE wanted = nullptr;    // auto-reset: the consumer took data
  HANDLE progress = nullptr;  // auto-reset: the decoder added data or ended
  // Set by Stop. Run checks it after each wake and again after each read returns.
  std::atomic<bool> quit{false};
  // Set once when ReadPcm or the loop seek fails; the thread then sets progress and ends.
  std::atomic<bool> failed{false};
};

DWORD SndStrRing::StallLimit() {
  return g_stallLimit.load();
}

void SndStrRing::SetStallLimit(DWORD ms) {
  g_stallLimit = ms;
}

int SndStrRing::RunningDecoders() {
  std::lock_guard<std::mutex> lock(g_runningLock);
  return g_running;
}

// True if the count reached zero within ms. wait_for rechecks the predicate after spurious wakes.
bool SndStrRing::WaitForDecoders(DWORD ms) {
  std::unique_lock<std::mutex> lock(g_runningLock);
  return g_runningChanged.wait_for(lock, std::chrono::milliseconds(ms), [] { return g_running == 0; });
}

SndStrRing::SndStrRing() {
  InitializeCriticalSection(&m_control);
}

SndStrRing::~SndStrRing() {
  Free();
  DeleteCriticalSection(&m_control);
}

std::shared_ptr<SndStrRing::Decoder> SndStrRing::CurrentDecoder() {
  std::lock_guard<std::mutex> lock(m_decoderLock);
  return m_decoder;
}

// Freeing first stops or detaches any decoder that uses the old memory before the new block is
// taken. With 0, the default of 512 KiB applies.
HRESULT SndStrRing::Allocate(DWORD bytes) {
  Free();
  if (bytes == 0) bytes = kDefaultBytes;
  if (bytes < kMinBytes || bytes > kMaxBytes) return E_INVALIDARG;
  m_memory.reset(new (std::nothrow) BYTE[bytes]);
  if (!m_memory) return E_OUTOFMEMORY;
  m_allocated = bytes;
  m_size = bytes;
  return S_OK;
}

void SndStrRing::Free() {
  Stop();
  std::lock_guard<std::mutex> lock(m_decoderLock);
  m_decoder.reset();
  m_memory.reset();
  m_allocated = 0;
  m_size = 0;
}

// Converts start to a frame, seeks, then hands a fresh Decoder to a new thread. Milliseconds: 1500
// at 44100 Hz gives 66150 frames. TenThousandths: 2500 of 1,000,000 frames gives 250000.
HRESULT SndStrRing::Start(std::shared_ptr<SndStrSource> source, uint64_t start, StartUnit unit, uint32_t loopStart) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(m_decoderLock);
    m_decoder.reset();
  }
  if (!source || !m_memory || source->BlockAlign() == 0) return E_INVALIDARG;
  // Whole frames only: a read of less than one frame fails in vorbisfile.
  m_size = m_allocated - m_allocated % source->BlockAlign();
  const uint64_t total = source->TotalFrames();
  uint64_t frame = start;
  if (unit == StartUnit::Milliseconds) {
    frame = start * source->Format().nSamplesPerSec / 1000;
  } else if (unit == StartUnit::TenThousandths) {
    frame = start * total / 10000;
  }
  // A start at or past the end is refused. Because TotalFrames is a uint32_t, this also makes the
  // cast below lossless.
  if (frame >= total) return E_INVALIDARG;
  if (FAILED(source->Seek(frame))) return E_FAIL;
  m_startFrame = static_cast<uint32_t>(frame);
  // Any loopStart at or above the total, for example 0xFFFFFFFF, falls back to the container's
  // loop start.
  m_loopStart = loopStart < total ? loopStart : source->LoopStartFrame();

  auto decoder = std::make_shared<Decoder>();
  decoder->memory = m_memory;
  decoder->source = source;
  decoder->size = m_size;
  decoder->loopStart = m_loopStart;
  // wanted starts signalled, so the decoder's first wait returns at once and it begins filling the
  // empty ring.
  decoder->wanted = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  decoder->progress = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Here the local decoder is the only holder, so its destructor closes whichever event was
  // created.
  if (decoder->wanted == nullptr || decoder->progress == nullptr) return E_FAIL;
  // The thread gets a heap shared_ptr, so its reference exists before CreateThread returns.
  // DecoderMain deletes it.
  auto* shared = new std::shared_ptr<Decoder>(decoder);
  ChangeRunning(+1);
  m_thread = CreateThread(nullptr, 0, &DecoderMain, shared, 0, &m_threadId);
  if (m_thread == nullptr) {
    delete shared;
    ChangeRunning(-1);
    return E_FAIL;
  }
  // Source and decoder are published only once the thread exists. Until then CurrentDecoder gives
  // null and Read answers 1.
  m_source = std::move(source);
  std::lock_guard<std::mutex> lock(m_decoderLock);
  m_decoder = std::move(decoder);
  return S_OK;
}

void SndStrRing::Stop() {
  if (m_thread != nullptr) {
    // Start sets m_thread and m_decoder together, and Stop clears both by its end, so decoder is
    // not null here.
    const std::shared_ptr<Decoder> decoder = CurrentDecoder();
    decoder->quit = true;
    // Wakes a decoder blocked on wanted so that it sees quit.
    SetEvent(decoder->wanted);
    if (WaitForSingleObject(m_thread, StallLimit()) != WAIT_OBJECT_0) {
      // Stuck inside a read: the thread keeps what it uses and ends on its
      // own; this ring forgets it and takes fresh memory.
      {
        std::lock_guard<std::mutex> lock(m_decoderLock);
        m_decoder.reset();
      }
      // Fresh memory keeps the abandoned thread's late writes away from the next decoder. If the
      // allocation fails, the ring is left at size 0 and a later Start returns E_INVALIDARG.
      m_memory.reset(new (std::nothrow) BYTE[m_allocated]);
      if (!m_memory) {
        m_allocated = 0;
        m_size = 0;
      }
    }
    CloseHandle(m_thread);
    m_thread = nullptr;
    m_threadId = 0;
  }
  // Drops only the ring's reference. A decoder that still runs keeps the source open.
  m_source.reset();
}

DWORD WINAPI SndStrRing::DecoderMain(LPVOID shared) {
  {
    // The unique_ptr's scope ends before ChangeRunning, so the thread's hold on the Decoder is
    // released before the count drops.
    const std::unique_ptr<std::shared_ptr<Decoder>> decoder(static_cast<std::shared_ptr<Decoder>*>(shared));
    (*decoder)->Run();
  }
  ChangeRunning(-1);
  return 0;
}

void SndStrRing::Decoder::Run() {
  for (;;) {
    WaitForSingleObject(wanted, INFINITE);
    EnterCriticalSection(&data);
    if (quit) {
      LeaveCriticalSection(&data);
      break;
    }
    // The ring is full, so there is nothing to write. The next wanted comes from Read.
    if (filled >= size) {
      LeaveCriticalSection(&data);
      continue;
    }
    const DWORD writePos = (readPos + filled) % size;
    // Example: size 8192, readPos 6000, filled 1000. Then writePos is 7000 and room is min(7192,
    // 1192, 4096) = 1192, so one write never wraps and never exceeds 4096 bytes.
    const DWORD room = std::min({size - filled, size - writePos, DWORD{4096}});
    LeaveCriticalSection(&data);

    // Only the decoder writes the free part of the ring, so it decodes
    // outside the lock.
    DWORD got = room;
    // got goes in as the room and comes back as the bytes written.
    if (FAILED(source->ReadPcm(memory.get() + writePos, got))) {
      failed = true;
      SetEvent(progress);
      break;
    }
    // After a stop, the bytes just written are never published.
    if (quit) break;  // stopped while reading
    // A zero read adds nothing below, but wanted is set again, so the next pass reads from the
    // loop start.
    if (got == 0) {
      // The end of the music: go on at the loop start.
      if (FAILED(source->Seek(loopStart))) {
        failed = true;
        SetEvent(progress);
        break;
      }
    }
    EnterCriticalSection(&data);
    filled += got;
    // Re-arms itself while room remains, so filling goes on without Read. Once the ring is full,
    // the auto-reset event keeps the thread waiting until Read takes data.
    if (filled < size) SetEvent(wanted);
    LeaveCriticalSection(&data);
    // Only real progress counts: a decoder that yields nothing must let
    // the bounded waits run out.
    if (got != 0) SetEvent(progress);
  }
}

// All or nothing: bytes are copied only when that many are filled. Two copies handle the wrap.
// Example: size 8192, readPos 8000, bytes 512 copies 192 from the tail and 320 from the start, and
// readPos becomes 320.
int SndStrRing::Read(void* destination, DWORD bytes) {
  const std::shared_ptr<Decoder> d = CurrentDecoder();
  if (!d) return 1;
  int answer = 1;
  EnterCriticalSection(&d->data);
  if (d->size != 0 && bytes <= d->filled) {
    const BYTE* memory = d->memory.get();
    const DWORD first = std::min(bytes, d->size - d->readPos);
    std::memcpy(destination, memory + d->readPos, first);
    std::memcpy(static_cast<BYTE*>(destination) + first, memory, bytes - first);
    d->readPos = (d->readPos + bytes) % d->size;
    d->filled -= bytes;
    answer = 0;
  }
  // Set even when nothing was taken, so every consumer request prods the decoder.
  SetEvent(d->wanted);
  LeaveCriticalSection(&d->data);
  return answer;
}

DWORD SndStrRing::GetFill() {
  EnterCriticalSection(&m_control);
  DWORD fill = 0;
  // A decoder thread that has already ended reports 0 here, even if bytes remain.
  if (m_thread != nullptr && WaitForSingleObject(m_thread, 0) != WAIT_OBJECT_0) {
    if (const std::shared_ptr<Decoder> d = CurrentDecoder()) {
      EnterCriticalSection(&d->data);
      // A fill of up to 4 MiB times 10000 exceeds 32 bits, hence the 64-bit product. Example: 3000
      // of 12000 gives 2500.
      if (d->size != 0) fill = static_cast<DWORD>(uint64_t(d->filled) * 10000 / d->size);
      LeaveCriticalSection(&d->data);
    }
  }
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
  const std::shared_ptr<Decoder> d = CurrentDecoder();
  if (!d) return 0;
  EnterCriticalSection(&d->data);
  const DWORD value = d->filled;
  LeaveCriticalSection(&d->data);
  return value;
}

DWORD SndStrRing::Size() {
  return m_size.load();
}

bool SndStrRing::Failed() {
  const std::shared_ptr<Decoder> d = CurrentDecoder();
  return d && d->failed.load();
}

// Each progress signal restarts the stallMs clock, so the total wait has no bound while data keeps
// arriving.
HRESULT SndStrRing::WaitFull(DWORD stallMs) {
  const std::shared_ptr<Decoder> d = CurrentDecoder();
  if (m_thread == nullptr || !d) return E_FAIL;
  for (;;) {
    if (d->failed) return E_FAIL;
    // Fill is checked before waiting, so a ring that is already full returns S_OK at once.
    if (GetFilled() >= Size()) return S_OK;
    if (WaitForSingleObject(d->progress, stallMs) != WAIT_OBJECT_0) return E_FAIL;
  }
}

}  // namespace sndstr
