// Base of every object that owns Direct3D resources. Such objects link
// themselves into the device's list (CDX3DDevice::AddDeviceMemory); the
// device walks the list, oldest first, when it is lost, reset or closed.
#pragma once

#include "platform/win32/Win32Types.h"
#include "render/LinkedListItem.h"

class CDX3DDevice;

class CDXDeviceMemory : public CLinkedListItem {
 public:
  CDXDeviceMemory() = default;
  virtual ~CDXDeviceMemory() = default;  // the item's destructor unlinks

  // Releases what lives in the default pool before the device is reset.
  virtual void OnLostDevice(CDX3DDevice* device) = 0;
  // Re-creates it after the reset; 0 means failure.
  virtual BOOL OnResetDevice(CDX3DDevice* device) = 0;
  // Releases every Direct3D object held, whatever its pool.
  virtual void ReleaseDeviceObjects(CDX3DDevice* device) = 0;
};
