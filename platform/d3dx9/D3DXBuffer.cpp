#include "platform/d3dx9/D3DXBuffer.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// The interface identifiers this object answers to.
constexpr GUID kIID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kIID_ID3DXBuffer = {0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

}  // namespace

CD3DXBuffer* CD3DXBuffer::Create(size_t size) {
  if (size > std::numeric_limits<DWORD>::max()) return nullptr;
  std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size == 0 ? 1 : size]());
  if (!data) return nullptr;
  return new (std::nothrow) CD3DXBuffer(std::move(data), static_cast<DWORD>(size));
}

CD3DXBuffer* CD3DXBuffer::FromBytes(const void* data, size_t size) {
  CD3DXBuffer* b = Create(size);
  if (b && size) std::memcpy(b->data_.get(), data, size);
  return b;
}

HRESULT CD3DXBuffer::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == kIID_IUnknown || riid == kIID_ID3DXBuffer) {
    AddRef();
    *object = static_cast<ID3DXBuffer*>(this);
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CD3DXBuffer::AddRef() {
  return ++refs_;
}

ULONG CD3DXBuffer::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = CD3DXBuffer::Create(numBytes);
  return *buffer ? S_OK : E_OUTOFMEMORY;
}
