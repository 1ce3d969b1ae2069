/*
 * Opens a sound container held in a file path, a caller's handle or memory, checks its header,
 * then lets vorbisfile decode the payload through callbacks of its own. ReadHeader checks the
 * magic and records the payload size, the loop start and where the payload begins. OpenStream then
 * opens vorbisfile on that window and derives a 16-bit PCM WAVEFORMATEX and the length in frames.
 * The callbacks see only the payload: m_position counts bytes from its start, and every read
 * passes through ApplyPayloadMask with that position. A failed open calls Fail, which closes, so a
 * failed source is Closed.
 */
#include "sndstr/SndStrSource.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sndstr/SndStrContainer.h"

namespace sndstr {
namespace {

// Null means ov_pcm_total. g_pcmRead, by contrast, is atomic and is loaded on every read attempt.
SndStrSource::PcmTotalFunction g_pcmTotal = nullptr;
std::atomic<SndStrSource::PcmReadFunction> g_pcmRead{nullptr};

// Little-endian: the bytes 01 02 03 04 give 0x04030201.
uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Sets the file pointer to an absolute position; false when the call fails
// or lands elsewhere.
bool SeekFile(HANDLE file, uint64_t position) {
  LARGE_INTEGER distance{};
  distance.QuadPart = static_cast<LONGLONG>(position);
  LARGE_INTEGER reached{};
  if (!SetFilePointerEx(file, distance, &reached, FILE_BEGIN)) return false;
  // reached is where the pointer actually ended up. Any other spot counts as failure.
  return static_cast<uint64_t>(reached.QuadPart) == position;
}

}  // namespace

void SndStrSource::SetPcmTotalSeam(PcmTotalFunction function) {
  g_pcmTotal = function;
}

void SndStrSource::SetPcmReadSeam(PcmReadFunction function) {
  g_pcmRead = function;
}

SndStrSource::SndStrSource() = default;

SndStrSource::~SndStrSource() {
  Close();
}

// ov_clear runs first. Its close callback does nothing, so handle ownership is decided only by the
// test below.
void SndStrSource::Close() {
  if (m_vorbisOpen) {
    ov_clear(&m_vorbis);
    m_vorbisOpen = false;
  }
  // Only an OwnFile handle is closed here. A CallerFile handle remains the caller's to close.
  if (m_kind == OwnFile && m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_kind = Closed;
  m_file = INVALID_HANDLE_VALUE;
  m_memory = nullptr;
  m_payloadSize = 0;
  m_payloadBase = 0;
  m_position = 0;
  m_format = WAVEFORMATEX{};
  m_totalFrames = 0;
  m_loopStart = 0;
}

void SndStrSource::Fail() {
  Close();
}

// The source owns the handle from here on. On any failure below, Fail closes it.
HRESULT SndStrSource::OpenPath(const char* path, uint64_t sourceOffset) {
  Close();
  if (path == nullptr) return E_FAIL;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return E_FAIL;
  m_kind = OwnFile;
  m_file = file;
  HRESULT hr = ReadHeader(sourceOffset);
  if (SUCCEEDED(hr)) hr = OpenStream();
  if (FAILED(hr)) Fail();
  return hr;
}

// The handle is borrowed, so Close leaves it open.
HRESULT SndStrSource::OpenHandle(HANDLE file, uint64_t sourceOffset) {
  Close();
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return E_FAIL;
  m_kind = CallerFile;
  m_file = file;
  HRESULT hr = ReadHeader(sourceOffset);
  if (SUCCEEDED(hr)) hr = OpenStream();
  if (FAILED(hr)) Fail();
  return hr;
}

HRESULT SndStrSource::OpenMemory(const void* memory, uint64_t sourceOffset) {
  Close();
  if (memory == nullptr) return E_FAIL;
  m_kind = Memory;
  m_memory = static_cast<const uint8_t*>(memory);
  HRESULT hr = ReadHeader(sourceOffset);
  if (SUCCEEDED(hr)) hr = OpenStream();
  if (FAILED(hr)) Fail();
  return hr;
}

// vorbisfile stays closed, so ReadPcm and Seek return CO_E_NOTINITIALIZED while the callbacks
// still work on the payload window.
HRESULT SndStrSource::OpenRawForTests(const void* memory, uint64_t sourceOffset) {
  Close();
  if (memory == nullptr) return E_FAIL;
  m_kind = Memory;
  m_memory = static_cast<const uint8_t*>(memory);
  HRESULT hr = ReadHeader(sourceOffset);
  if (FAILED(hr)) Fail();
  return hr;
}

// For files, reading the header leaves the file pointer at the payload start. ReadCallback reads
// from the current pointer, which matches m_position being reset to 0.
HRESULT SndStrSource::ReadHeader(uint64_t sourceOffset) {
  uint8_t header[kContainerHeaderBytes];
  if (m_kind == Memory) {
    std::memcpy(header, m_memory + sourceOffset, sizeof header);
  } else {
    if (!SeekFile(m_file, sourceOffset)) return E_FAIL;
    DWORD read = 0;
    if (!ReadFile(m_file, header, sizeof header, &read, nullptr) || read != sizeof header) return E_FAIL;
  }
  if (std::memcmp(header, kContainerMagic, 4) != 0) return E_FAIL;
  m_payloadSize = ReadLe32(header + kContainerPayloadSizeOffset);
  m_loopStart = ReadLe32(header + kContainerLoopStartOffset);
  // Payload offsets used by the callbacks are relative to this base.
  m_payloadBase = sourceOffset + kContainerHeaderBytes;
  // A file must hold the whole payload its header declares: a cut file
  // would decode as a shorter music and loop early, as if it were whole.
  if (m_kind != Memory) {
    LARGE_INTEGER size{};
    // Example: a header at offset 100 with payload size 5000 needs a file of at least 100 +
    // kContainerHeaderBytes + 5000 bytes. Memory has no such check.
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) < m_payloadBase + m_payloadSize)
      return E_FAIL;
  }
  m_position = 0;
  return S_OK;
}

HRESULT SndStrSource::OpenStream() {
  ov_callbacks callbacks{&ReadCallback, &SeekCallback, &CloseCallback, &TellCallback};
  // this is the datasource, so each static callback recovers the SndStrSource. ov_open_callbacks
  // already reads through ReadCallback, so the header window must be set before this call.
  if (ov_open_callbacks(this, &m_vorbis, nullptr, 0, callbacks) != 0) return E_FAIL;
  // Set before the checks below, so a later failure's Close still calls ov_clear.
  m_vorbisOpen = true;
  const vorbis_info* info = ov_info(&m_vorbis, -1);
  if (info == nullptr || info->channels <= 0 || info->channels > 8 || info->rate <= 0 || info->rate > 0x7FFFFFFF)
    return E_FAIL;
  // Example: 2 channels at 44100 Hz give nBlockAlign 4 and nAvgBytesPerSec 176400.
  m_format.wFormatTag = WAVE_FORMAT_PCM;
  m_format.nChannels = static_cast<WORD>(info->channels);
  m_format.nSamplesPerSec = static_cast<DWORD>(info->rate);
  m_format.wBitsPerSample = 16;
  m_format.nBlockAlign = static_cast<WORD>(m_format.nChannels * 2);
  m_format.nAvgBytesPerSec = m_format.nBlockAlign * m_format.nSamplesPerSec;
  m_format.cbSize = 0;
  const ogg_int64_t total = g_pcmTotal != nullptr ? g_pcmTotal(&m_vorbis, -1) : ov_pcm_total(&m_vorbis, -1);
  // A negative answer is vorbisfile's error code, not a length.
  if (total < 0) return E_FAIL;
  // Frames must fit uint32_t. A length of 2^32 or more returns E_UNEXPECTED rather than being
  // truncated.
  if (total >= (ogg_int64_t(1) << 32)) return E_UNEXPECTED;
  m_totalFrames = static_cast<uint32_t>(total);
  // A loop start at or past the end leaves no loop region: the decoder
  // would seek without end and the voice's length test would underflow.
  if (m_loopStart >= m_totalFrames) return E_FAIL;
  return S_OK;
}

HRESULT SndStrSource::ReadPcm(void* buffer, DWORD& bytes) {
  if (m_kind == Closed || !m_vorbisOpen) return CO_E_NOTINITIALIZED;
  if (bytes == 0) return S_OK;
  // ov_read takes an int length, hence the clamp.
  const int room = bytes > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(bytes);
  long answer = OV_HOLE;
  // A hole (a lost page) is skipped; the stream goes on after it. The
  // number of tries is bounded by the payload so a stream of holes ends.
  for (int tries = 0; answer == OV_HOLE && tries < 64; ++tries) {
    int section = 0;
    const PcmReadFunction read = g_pcmRead.load();
    // bigendianp 0, word 2, sgned 1: ov_read yields little-endian signed 16-bit samples.
    answer = (read != nullptr ? read : &ov_read)(&m_vorbis, static_cast<char*>(buffer), room, 0, 2, 1, &section);
  }
  // A hole still reported after 64 tries, like any other negative answer, becomes E_FAIL.
  if (answer < 0) return E_FAIL;
  bytes = static_cast<DWORD>(answer);
  return S_OK;
}

HRESULT SndStrSource::Seek(uint64_t frame) {
  if (!m_vorbisOpen) return CO_E_NOTINITIALIZED;
  // frame is a PCM position per channel. A negative result from vorbisfile fails.
  if (ov_pcm_seek(&m_vorbis, static_cast<ogg_int64_t>(frame)) < 0) return E_FAIL;
  return S_OK;
}

// Follows fread's contract: it returns the bytes read, and 0 at the end of the payload or with
// errno set on error. Example: payload 1000, position 900, request 4096 returns at most 100.
size_t SndStrSource::ReadCallback(void* buffer, size_t size, size_t count, void* source) {
  auto* self = static_cast<SndStrSource*>(source);
  // Rejects a size times count product that would overflow size_t.
  if (size != 0 && count > SIZE_MAX / size) {
    errno = EINVAL;
    return 0;
  }
  uint64_t wanted = uint64_t(size) * count;
  if (self->m_position >= self->m_payloadSize) return 0;
  const uint64_t left = self->m_payloadSize - self->m_position;
  if (wanted > left) wanted = left;
  uint64_t got = 0;
  if (self->m_kind == Memory) {
    std::memcpy(buffer, self->m_memory + self->m_payloadBase + self->m_position, wanted);
    got = wanted;
  } else {
    if (self->m_file == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return 0;
    }
    DWORD read = 0;
    // ReadFile takes a DWORD. A short read is returned as it is.
    const DWORD ask = wanted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(wanted);
    if (!ReadFile(self->m_file, buffer, ask, &read, nullptr)) {
      errno = EINVAL;
      return 0;
    }
    got = read;
  }
  // Receives the payload position of the first byte read, before m_position moves on.
  ApplyPayloadMask(static_cast<uint8_t*>(buffer), got, self->m_position);
  self->m_position += got;
  return static_cast<size_t>(got);
}

// SEEK_SET past the end clamps to the end, while SEEK_CUR or SEEK_END outside 0..size fails.
// Example: size 1000 and SEEK_END -200 gives 800, and a file seeks to m_payloadBase + 800.
int SndStrSource::SeekCallback(void* source, ogg_int64_t offset, int whence) {
  auto* self = static_cast<SndStrSource*>(source);
  const int64_t size = self->m_payloadSize;
  int64_t target = 0;
  switch (whence) {
    case SEEK_SET:
      target = offset > size ? size : offset;
      break;
    case SEEK_CUR:
      // Guards the 64-bit sum below against overflow.
      if (offset > INT64_MAX - int64_t(self->m_position)) {
        errno = EINVAL;
        return -1;
      }
      target = int64_t(self->m_position) + offset;
      break;
    case SEEK_END:
      if (offset > 0) {
        errno = EINVAL;
        return -1;
      }
      target = size + offset;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  if (target < 0 || target > size) {
    errno = EINVAL;
    return -1;
  }
  if (self->m_kind != Memory) {
    if (self->m_file == INVALID_HANDLE_VALUE) {
      errno = EBADF;
      return -1;
    }
    if (!SeekFile(self->m_file, self->m_payloadBase + uint64_t(target))) {
      errno = EINVAL;
      return -1;
    }
  }
  self->m_position = uint64_t(target);
  return 0;
}

// Nothing to do here: Close owns the handle's lifetime.
int SndStrSource::CloseCallback(void*) {
  return 0;
}

long SndStrSource::TellCallback(void* source) {
  // The position is relative to the payload start, not to the file.
  return static_cast<long>(static_cast<SndStrSource*>(source)->m_position);
}

}  // namespace sndstr
