/*
 * Runs the settings program. InitInstance starts COM, shows the settings dialog modally and then
 * returns FALSE so the program ends. While the dialog is up, it calls CheckDevice, which creates
 * the device once and records that it passed. It then calls LoadSettings and
 * GetRecommendedSettings, and both rely on that device. ExitInstance closes the device before COM
 * is shut down.
 */
#include "benchset/QSBenchSetApp.h"

#include "app/RenderSettings.h"
#include "benchset/QSBenchSetDialog.h"
#include "benchset/Resource.h"

namespace {

// The error code when Direct3D 9 cannot be created.
constexpr DWORD kNoDirect3D = 0x82000001;

}  // namespace

// The two programs share one profile: the benchmark's key and title.
CQSBenchSetApp::CQSBenchSetApp() : CWinApp("QS Online Benchmark") {}

CQSBenchSetApp::~CQSBenchSetApp() = default;

CQSBenchSetApp* GetBenchSetApp() {
  // Gives null when there is no application object or it is of another class.
  return dynamic_cast<CQSBenchSetApp*>(AfxGetApp());
}

BOOL CQSBenchSetApp::InitInstance() {
  CWinApp::InitInstance();
  SetRegistryKey("VELK");
  // The header starts m_comResult at 1, so ExitInstance, which uninitializes only on S_OK, leaves
  // COM alone when initialization was never reached or failed.
  m_comResult = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(m_comResult)) return FALSE;
  CQSBenchSetDialog dialog;
  // The dialog is the main window while it runs, so CheckDevice can take its handle; the pointer
  // is cleared before the dialog leaves scope so it is not kept afterwards.
  m_pMainWnd = &dialog;
  dialog.DoModal();
  if (m_pMainWnd == &dialog) m_pMainWnd = nullptr;
  dialog.DestroyWindow();
  return FALSE;
}

int CQSBenchSetApp::ExitInstance() {
  // The device goes before COM does.
  m_device.Close();
  if (m_comResult == S_OK) CoUninitialize();
  return CWinApp::ExitInstance();
}

BOOL CQSBenchSetApp::CheckDevice(CString& message) {
  // After one pass, later calls return at once without creating the device again.
  if (m_devicePassed) return TRUE;
  DWORD error = 0;
  IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) {
    error = kNoDirect3D;
  } else {
    // Only a probe: the device makes its own Direct3D object.
    direct3D->Release();
    // Without a main window the device is created with a null window handle.
    HWND window = m_pMainWnd ? m_pMainWnd->m_hWnd : nullptr;
    if (m_device.Create(window, window, &m_requirement, &error)) {
      m_devicePassed = TRUE;
      return TRUE;
    }
  }
  // A zero error code gives the plain message; a nonzero one, such as kNoDirect3D, is formatted
  // into the message that carries the code.
  if (error) {
    CString format;
    format.LoadString(IDS_DEVICE_UNSUITABLE_CODE);
    message.Format(format, static_cast<unsigned>(error));
  } else {
    message.LoadString(IDS_DEVICE_UNSUITABLE);
  }
  return FALSE;
}

void CQSBenchSetApp::LoadSettings() {
  CRenderSettings& settings = GetRenderSettings();
  settings.Load();
  // The section names "render_s" and "render_d" are the same ones the dialog saves into.
  settings.LoadAll(&m_device);
  settings.LoadAntialias("render_s");
  settings.LoadTextureOptions("render_s");
  settings.LoadDetailOptions("render_d");
}

BOOL CQSBenchSetApp::GetRecommendedSettings(SRenderSettings* record) {
  // A null record is refused just like an unchecked device.
  if (!m_devicePassed || !record) return FALSE;
  GetRenderSettings().GetDefaultSettings(record, &m_device);
  return TRUE;
}
