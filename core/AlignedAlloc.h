// The 16-byte aligned allocator of the cloth and effect objects and their
// arrays, and the program-wide up axis. Blocks come from the run-time
// library's aligned heap and go back to it through AlignedFree.
#pragma once

#include <cstddef>

#include "platform/d3dx9/D3DX9.h"

// A block of `bytes` aligned to 16 bytes, or null when memory is short (or
// for 0 bytes).
void* AlignedAlloc(std::size_t bytes);
// The same, zero-filled.
void* AlignedAllocZero(std::size_t bytes);
// Frees a block of AlignedAlloc; null is allowed.
void AlignedFree(void* block);

// The world's up vector (0, 1, 0, 0).
const D3DXVECTOR4& GetUpAxis();
