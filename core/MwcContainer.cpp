/*
 * Decodes a compressed container held in memory. It checks the header against the input length,
 * allocates the declared decoded size once, then inflates into that block in bounded steps. Any
 * stream that does not produce exactly the declared size is refused, and on failure the block is
 * freed and nothing is handed out. Blocks live on the process heap, and FreeMwcBlock frees them
 * the same way.
 */
#include "core/MwcContainer.h"

#include <zlib.h>

#include "core/ByteReader.h"
#include "core/FormatKeys.h"
#include "platform/win32/Win32.h"

namespace {

// The most input and the most output given to one inflate call, so each call, and the progress
// message after it, covers a bounded stretch.
constexpr DWORD kStep = 8196;
// Deflate cannot expand data by more than about 1032:1; a header that claims
// more is damaged and is refused before anything is allocated.
constexpr unsigned long long kMaxExpansion = 1032;

void Notify(HWND window, UINT message) {
  if (window) SendMessageA(window, message, 0, 0);
}

}  // namespace

int DecodeMwcContainer(const void* input, DWORD inputLength, BYTE** outBlock, DWORD* outSize, HWND progressWindow,
                       UINT progressMessage) {
  if (outBlock) *outBlock = nullptr;
  if (outSize) *outSize = 0;
  if (!input || !outBlock || !outSize || inputLength < 4) return kMwcBadArgument;

  CByteReader header(input, inputLength);
  DWORD magic = 0, decodedSize = 0, compressedSize = 0;
  header.ReadU32(magic);
  if (magic != kMwcMagic) return kMwcBadMagic;
  if (!header.ReadU32(decodedSize) || !header.ReadU32(compressedSize)) return kMwcBadArgument;
  // The zlib stream must fill the rest of the input exactly. The sum is widened so a huge
  // compressed size cannot wrap around.
  if (static_cast<unsigned long long>(compressedSize) + kMwcHeaderSize != inputLength) return kMwcBadArgument;
  // Example: a compressed size of 100 allows at most 100 * 1032 + 64 = 103264 decoded bytes.
  if (decodedSize > static_cast<unsigned long long>(compressedSize) * kMaxExpansion + 64) return Z_DATA_ERROR;

  // A declared size of 0 still allocates one byte, so a valid empty stream yields a non-null
  // block.
  BYTE* block = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), 0, decodedSize ? decodedSize : 1));
  if (!block) return kMwcOutOfMemory;

  z_stream zs{};
  const BYTE* stream = static_cast<const BYTE*>(input) + kMwcHeaderSize;
  zs.next_in = const_cast<Bytef*>(stream);
  zs.avail_in = 0;
  int result = inflateInit(&zs);
  if (result == Z_OK) {
    bool ended = false;
    BYTE spill = 0;  // catches output beyond the declared size
    while (result == Z_OK && !ended) {
      // The pointers are rebuilt from the running totals each round, so each call sees at most
      // kStep bytes of what is left of the input and output.
      const DWORD inLeft = compressedSize - static_cast<DWORD>(zs.total_in);
      const DWORD outLeft = decodedSize - static_cast<DWORD>(zs.total_out);
      zs.next_in = const_cast<Bytef*>(stream + zs.total_in);
      zs.avail_in = inLeft < kStep ? inLeft : kStep;
      if (outLeft > 0) {
        zs.next_out = block + zs.total_out;
        zs.avail_out = outLeft < kStep ? outLeft : kStep;
      } else {
        // The declared size has been produced, so inflate gets a one-byte spill slot. Any byte
        // written there means the stream is longer than the header says.
        zs.next_out = &spill;
        zs.avail_out = 1;
      }
      const uLong inBefore = zs.total_in, outBefore = zs.total_out;
      const int step = inflate(&zs, Z_NO_FLUSH);
      if (outLeft == 0 && zs.total_out != outBefore) {
        result = Z_DATA_ERROR;  // the stream holds more than the header says
        break;
      }
      if (step == Z_STREAM_END) {
        ended = true;
      } else if (step < 0 && step != Z_BUF_ERROR) {
        result = step;
      } else if (zs.total_in == inBefore && zs.total_out == outBefore) {
        result = Z_BUF_ERROR;  // no progress possible: the stream is cut off
      }
      if (zs.total_in != inBefore || zs.total_out != outBefore) Notify(progressWindow, progressMessage);
    }
    if (result == Z_OK && zs.total_out != decodedSize) result = Z_DATA_ERROR;  // the stream ended early
    // inflateEnd runs on every path after a successful init, so zlib's state is released even when
    // decoding failed.
    const int end = inflateEnd(&zs);
    if (result == Z_OK && end < 0) result = end;
  }
  Notify(progressWindow, progressMessage);

  if (result != Z_OK) {
    HeapFree(GetProcessHeap(), 0, block);
    return result;
  }
  *outBlock = block;
  *outSize = decodedSize;
  return 0;
}

int FreeMwcBlock(void* block) {
  if (!block) return 0;
  return HeapFree(GetProcessHeap(), 0, block) ? 0 : kMwcBadArgument;
}
