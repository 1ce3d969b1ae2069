#include "app/MMORPGBaseApp.h"

#include <cstdlib>
#include <cstring>

#include "app/StartupUtility.h"
#include "core/DataFileReport.h"
#include "core/LocalizeInfo.h"
#include "platform/win32/StartupChecks.h"

IMPLEMENT_DYNAMIC(CMMORPGBaseApp, CGameWinApp)

namespace {

void Replace(LPCSTR& field, const std::string& value) {
  std::free(const_cast<char*>(field));
  field = strdup(value.c_str());
}

}  // namespace

CMMORPGBaseApp::CMMORPGBaseApp() : m_codePage(static_cast<int>(::GetACP())) {}

CMMORPGBaseApp::~CMMORPGBaseApp() {
  if (m_resourceLibrary) {
    if (win32::GetResourceModule() == m_resourceLibrary) win32::SetResourceModule(nullptr);
    AfxSetResourceHandle(nullptr);
    ::FreeLibrary(m_resourceLibrary);
    m_resourceLibrary = nullptr;
  }
}

BOOL CMMORPGBaseApp::LoadAppTitle(CString& title) {
  return title.LoadString(57344);
}

void CMMORPGBaseApp::SetProfileKeys() {
  SetRegistryKey("VELK");
  Replace(m_pszProfileName, m_title);
  Replace(m_pszAppName, m_title);
}

BOOL CMMORPGBaseApp::LoadLocalizeFile(LPCSTR name, DWORD key) {
  if (!name) return 0;
  std::string path;
  BuildModulePath(name, path);
  CLocalizeInfo info("", 932);
  const int result = key != 0 ? info.LoadEncodedFile(path.c_str(), key) : info.LoadText(path.c_str());
  if (result != CLocalizeInfo::kOk) return 0;
  m_codePage = ChooseCodePage(info.GetCodePage());
  m_title = info.GetTitle();
  return 1;
}

BOOL CMMORPGBaseApp::LoadLocalizeResource(int id, DWORD key, LPCSTR type) {
  CLocalizeInfo info("", 932);
  if (info.LoadResource(id, key, type) != CLocalizeInfo::kOk) return 0;
  m_codePage = ChooseCodePage(info.GetCodePage());
  m_title = "QS Online Benchmark";
  return 1;
}

BOOL CMMORPGBaseApp::RegisterMainWindowClass() {
  const LPCSTR name = GetMainWindowClassName();
  WNDCLASSEXA existing{};
  existing.cbSize = sizeof existing;
  if (::GetClassInfoExA(AfxGetInstanceHandle(), name, &existing)) return 1;
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof wc;
  wc.style = GetWindowClassStyle();
  wc.lpfnWndProc = AfxWndProc;
  wc.hInstance = AfxGetInstanceHandle();
  wc.hCursor = GetWindowClassCursor();
  wc.hbrBackground = GetWindowClassBrush();
  wc.hIcon = GetWindowClassIcon();
  wc.hIconSm = GetWindowClassSmallIcon();
  wc.lpszClassName = name;
  return ::RegisterClassExA(&wc) != 0;
}

BOOL CMMORPGBaseApp::InitInstance() {
  // The localisation record: the file beside the program, else the
  // resource of the program.
  if (!LoadLocalizeFile(GetLocalizeFileName(), GetLocalizeKey())) {
    int id = 0, type = 10;
    if (!GetLocalizeResource(id, type) ||
        !LoadLocalizeResource(id, GetLocalizeKey(), MAKEINTRESOURCEA(static_cast<WORD>(type)))) {
      std::string path;
      BuildModulePath(GetLocalizeFileName(), path);
      ReportDataFileFailure(path, "the localisation record could not be read");
      ReportStartupError(kErrorNoLocalize);
      return FALSE;
    }
  }
  SetProfileKeys();
  LoadProfileSettings();

  // One instance: an existing mutex means another instance runs (it is
  // brought forward); creating it tells the same when two start together.
  ResetMultiInstance();
  if (!m_skipSingleInstance) {
    bool running = IsAlreadyRunning(GetMutexName(), GetMainWindowClassName());
    if (!running && m_mutex.Create(GetMutexName()) && m_mutex.AlreadyExisted()) {
      m_mutex.Close();
      BringInstanceForward(GetMainWindowClassName());
      running = true;
    }
    if (running) {
      // The other instance is brought forward; the one that leaves says why.
      const std::string lock = win32::NamedMutexFile(GetMutexName());
      PrintStartupDetail(std::string("another instance is running (it holds the lock ") +
                         (lock.empty() ? GetMutexName() : lock.c_str()) + "); ending");
      return FALSE;
    }
  }
  ::SetThreadLocale(::GetSystemDefaultLCID());

  if (const LPCSTR library = GetResourceLibraryName()) {
    std::string path;
    BuildModulePath(library, path);
    m_resourceLibrary = ::LoadLibraryA(path.c_str());
    if (!m_resourceLibrary) {
      ReportDataFileFailure(path, "the resource library could not be loaded");
      ReportStartupError(kErrorNoResourceLibrary);
      return FALSE;
    }
    win32::SetResourceModule(m_resourceLibrary);
    AfxSetResourceHandle(m_resourceLibrary);
  }
  if (!RegisterMainWindowClass()) {
    ReportStartupError(kErrorWindowClass);
    return FALSE;
  }
  if (const DWORD code = CheckStartup(); code != 0) {
    ReportStartupError(code);
    return FALSE;
  }
  return CWinApp::InitInstance();
}

int CMMORPGBaseApp::ExitInstance() {
  SaveProfileSettings();
  OnShutdown();
  StopFileService();
  const int code = CWinApp::ExitInstance();
  // A run whose start did not come through ends with a failure code.
  return m_startSucceeded ? code : 1;
}

BOOL CMMORPGBaseApp::PreTranslateMessage(MSG* msg) {
  return CWinApp::PreTranslateMessage(msg);
}
