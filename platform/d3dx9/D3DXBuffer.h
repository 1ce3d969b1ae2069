// The buffer object of the D3DX functions: a reference-counted block of bytes.
#pragma once

#include <atomic>
#include <memory>

#include "platform/d3dx9/D3DX9Shader.h"

class CD3DXBuffer final : public ID3DXBuffer {
 public:
  // Null when the bytes cannot be allocated. The block starts zeroed.
  static CD3DXBuffer* Create(size_t size);
  // A buffer holding a copy of the bytes.
  static CD3DXBuffer* FromBytes(const void* data, size_t size);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  LPVOID GetBufferPointer() override { return data_.get(); }
  DWORD GetBufferSize() override { return size_; }

 private:
  CD3DXBuffer(std::unique_ptr<unsigned char[]> data, DWORD size) : data_(std::move(data)), size_(size) {}
  ~CD3DXBuffer() = default;

  std::atomic<ULONG> refs_{1};
  std::unique_ptr<unsigned char[]> data_;
  DWORD size_;
};
