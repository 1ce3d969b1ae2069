// The stream source: opens a sound container (SndStrContainer.h) from a
// path, a file handle of the caller or a block of memory at a byte offset,
// and decodes it to signed 16-bit little-endian PCM through vorbisfile with
// read, seek, close and tell callbacks of its own that unscramble the
// payload.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "platform/dsound/DSound.h"
#include "platform/win32/Win32.h"

namespace sndstr {

class SndStrSource {
 public:
  enum Kind : int { Closed = 0, OwnFile = 1, CallerFile = 2, Memory = 3 };

  SndStrSource();
  ~SndStrSource();
  SndStrSource(const SndStrSource&) = delete;
  SndStrSource& operator=(const SndStrSource&) = delete;

  // E_FAIL: file not opened, header unreadable, wrong magic, a file shorter
  // than the payload its header declares, vorbisfile refuses the stream or
  // has no information, a negative length, or a loop start at or past the
  // end; E_UNEXPECTED: 2^32 frames or more.
  HRESULT OpenPath(const char* path, uint64_t sourceOffset);
  HRESULT OpenHandle(HANDLE file, uint64_t sourceOffset);
  // The caller guarantees the whole container is readable.
  HRESULT OpenMemory(const void* memory, uint64_t sourceOffset);
  void Close();

  // `bytes` in: room; out: bytes written (0 at the end of the music).
  // CO_E_NOTINITIALIZED when closed, E_FAIL on a decode error. Holes in the
  // stream (lost pages) are skipped.
  HRESULT ReadPcm(void* buffer, DWORD& bytes);
  HRESULT Seek(uint64_t frame);

  const WAVEFORMATEX& Format() const { return m_format; }
  uint64_t TotalBytes() const { return uint64_t(m_format.nChannels) * 2 * m_totalFrames; }
  uint64_t LoopRegionBytes() const { return uint64_t(m_totalFrames - m_loopStart) * 2 * m_format.nChannels; }
  DWORD BlockAlign() const { return m_format.nBlockAlign; }
  uint32_t TotalFrames() const { return m_totalFrames; }
  uint32_t LoopStartFrame() const { return m_loopStart; }
  Kind GetKind() const { return m_kind; }

  // The vorbisfile callbacks (public for the tests of their rules).
  static size_t ReadCallback(void* buffer, size_t size, size_t count, void* source);
  static int SeekCallback(void* source, ogg_int64_t offset, int whence);
  static int CloseCallback(void* source);
  static long TellCallback(void* source);

  // Opens only the payload window (no vorbisfile): for the callback tests.
  HRESULT OpenRawForTests(const void* memory, uint64_t sourceOffset);

  // A seam on the length in frames that vorbisfile reports (tests of the
  // limits); null restores ov_pcm_total.
  using PcmTotalFunction = ogg_int64_t (*)(OggVorbis_File*, int);
  static void SetPcmTotalSeam(PcmTotalFunction function);
  // A seam on vorbisfile's PCM read (tests of decode errors and stalls);
  // null restores ov_read.
  using PcmReadFunction = long (*)(OggVorbis_File*, char*, int, int, int, int, int*);
  static void SetPcmReadSeam(PcmReadFunction function);

 private:
  HRESULT ReadHeader(uint64_t sourceOffset);
  HRESULT OpenStream();
  void Fail();

  Kind m_kind = Closed;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  const uint8_t* m_memory = nullptr;
  uint32_t m_payloadSize = 0;
  uint64_t m_payloadBase = 0;
  uint64_t m_position = 0;
  OggVorbis_File m_vorbis{};
  bool m_vorbisOpen = false;
  WAVEFORMATEX m_format{};
  uint32_t m_totalFrames = 0;
  uint32_t m_loopStart = 0;
};

}  // namespace sndstr
