// IDirect3DStateBlock9: a copy of device state and the mask of what it
// holds. Blocks made by CreateStateBlock hold every state of their type;
// recorded blocks (BeginStateBlock/EndStateBlock) hold exactly what was set
// while recording. Capture refreshes the held states from the device; Apply
// writes them to the device.
#pragma once

#include "platform/d3d9/DeviceState.h"

namespace d3d9 {

class StateBlock final : public IDirect3DStateBlock9, public DeviceChild {
 public:
  explicit StateBlock(Device* device);
  ~StateBlock() override;
  DeviceState& State() { return m_state; }
  StateMask& Mask() { return m_mask; }

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefChild(); }
  ULONG Release() override { return ReleaseChild(); }
  HRESULT GetDevice(IDirect3DDevice9** device) override { return GetDeviceInterface(device); }
  HRESULT Capture() override;
  HRESULT Apply() override;

 private:
  DeviceState m_state;
  StateMask m_mask;
};

// Copies the pieces of state `mask` names from `from` to `to`. `applying`
// a block to the device: a block without a vertex declaration leaves the
// device's declaration and FVF as they are.
void CopyMaskedState(const StateMask& mask, const DeviceState& from, DeviceState& to, bool applying = false);

}  // namespace d3d9
