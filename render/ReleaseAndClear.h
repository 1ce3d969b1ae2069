// Releases a COM-style object held by a raw pointer and clears the pointer,
// so that a second release (a device reset after a failed restore, a
// destructor after Release) does nothing.
#pragma once

template <typename T>
void ReleaseAndClear(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}
