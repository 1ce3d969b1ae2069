// The settings program's application: checks once that the machine has a
// usable Direct3D 9 device, loads the graphics settings for it, and runs the
// settings dialog modally; the program ends after the dialog.
#pragma once

#include "app/RenderSettings.h"
#include "platform/mfc/Mfc.h"
#include "render/DX3DDevice.h"
#include "render/DeviceRequirement.h"

class CQSBenchSetApp : public CWinApp {
 public:
  CQSBenchSetApp();
  ~CQSBenchSetApp() override;

  // Always FALSE: the framework ends the program after the dialog.
  BOOL InitInstance() override;
  int ExitInstance() override;

  // TRUE when the device check passed now or before; otherwise FALSE with
  // the message to show.
  BOOL CheckDevice(CString& message);
  BOOL IsDevicePassed() const { return m_devicePassed; }
  // The graphics settings for the device, from the profile.
  void LoadSettings();
  // The settings recommended for this machine's device; FALSE before the
  // device check passed.
  BOOL GetRecommendedSettings(SRenderSettings* record);
  CDX3DDevice* GetDevice() { return m_devicePassed ? &m_device : nullptr; }

 private:
  CDX3DDevice m_device;
  CAppDX3DDeviceRequirement m_requirement;
  HRESULT m_comResult = 1;
  BOOL m_devicePassed = FALSE;
};

// The application object of the running program (null before one exists).
CQSBenchSetApp* GetBenchSetApp();
