// The compressed container: "MWC" 0x1A, the decoded size, the compressed size
// (all 32-bit little-endian), then one zlib stream of exactly that size.
#pragma once

#include "platform/win32/Win32Types.h"

// Result codes of DecodeMwcContainer besides 0 (decoded) and the negative zlib
// codes.
inline constexpr int kMwcOutOfMemory = 2;
inline constexpr int kMwcBadMagic = 3;
inline constexpr int kMwcBadArgument = 6;

// Decodes a whole container held in memory. On success answers 0 with the
// decoded block (process heap; free it with FreeMwcBlock) and its size. On
// failure answers the code and hands out no block (*outBlock null, *outSize
// 0). Success needs the zlib stream to end exactly at the declared decoded
// size; a stream that ends early, runs past the declared size or is cut off
// fails with Z_DATA_ERROR or Z_BUF_ERROR. When `progressWindow` is given it is
// sent `progressMessage` (wParam 0, lParam 0) after each inflate step that made
// progress and once at the end.
int DecodeMwcContainer(const void* input, DWORD inputLength, BYTE** outBlock, DWORD* outSize, HWND progressWindow,
                       UINT progressMessage);

// Frees a block of DecodeMwcContainer: 0 when freed or null, 6 when the heap
// refuses.
int FreeMwcBlock(void* block);
