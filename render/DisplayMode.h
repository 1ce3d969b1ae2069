// One usable combination of adapter, device type and display mode, with the
// capabilities and behaviour the device would be created with.
#pragma once

#include "platform/d3d9/D3D9.h"

struct SDisplayMode {
  UINT adapter = 0;
  D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
  D3DCAPS9 caps{};
  DWORD behavior = 0;           // D3DCREATE_* flags for CreateDevice
  DWORD windowedCapable = 0;    // nonzero: a windowed device may use this mode
  DWORD fullScreenCapable = 0;  // 2 when a full-screen device may use it
  UINT width = 0;
  UINT height = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;       // adapter and back-buffer format
  D3DFORMAT depthFormat = D3DFMT_UNKNOWN;  // 0: no depth buffer
  DWORD valid = 0;
};
