#include "platform/mfc/WinApp.h"

#include "platform/win32/Sdl.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

IMPLEMENT_DYNAMIC(CWinApp, CWinThread)

int CWinApp::s_argc = 0;
char** CWinApp::s_argv = nullptr;

namespace {

CWinApp* g_app = nullptr;
HINSTANCE g_resource = nullptr;

LPCSTR Duplicate(LPCSTR s) {
  return s ? strdup(s) : nullptr;
}

void Release(LPCSTR& s) {
  std::free(const_cast<char*>(s));
  s = nullptr;
}

}  // namespace

CWinApp* AFXAPI AfxGetApp() {
  return g_app;
}

LPCSTR AFXAPI AfxGetAppName() {
  return g_app && g_app->m_pszAppName ? g_app->m_pszAppName : "";
}

HINSTANCE AFXAPI AfxGetInstanceHandle() {
  if (g_app && g_app->m_hInstance) return g_app->m_hInstance;
  return ::GetModuleHandleA(nullptr);
}

HINSTANCE AFXAPI AfxGetResourceHandle() {
  return g_resource ? g_resource : AfxGetInstanceHandle();
}

void AFXAPI AfxSetResourceHandle(HINSTANCE resource) {
  g_resource = resource;
}

CWinApp::CWinApp(LPCSTR appName) {
  g_app = this;
  m_pszAppName = Duplicate(appName);
}

CWinApp::~CWinApp() {
  Release(m_pszAppName);
  Release(m_pszExeName);
  Release(m_pszProfileName);
  Release(m_pszRegistryKey);
  Release(m_pszHelpFilePath);
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitApplication() {
  return TRUE;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::ExitInstance() {
  return CWinThread::ExitInstance();
}

BOOL CWinApp::OnIdle(LONG count) {
  if (count <= 0) {
    CWinThread::OnIdle(count);
    return TRUE;
  }
  if (count == 1) CWinThread::OnIdle(count);
  return FALSE;
}

int CWinApp::DoMessageBox(LPCSTR prompt, UINT type, UINT /*helpId*/) {
  // Without an icon of its own a box gets the one its buttons suggest.
  if ((type & MB_ICONMASK) == 0) {
    switch (type & MB_TYPEMASK) {
      case MB_OK:
      case MB_OKCANCEL:
        type |= MB_ICONEXCLAMATION;
        break;
      case MB_YESNO:
      case MB_YESNOCANCEL:
        type |= MB_ICONQUESTION;
        break;
      case MB_ABORTRETRYIGNORE:
      case MB_RETRYCANCEL:
        break;
      default:
        break;
    }
  }
  CWnd* main = AfxGetMainWnd();
  return ::MessageBoxA(main ? main->m_hWnd : nullptr, prompt, AfxGetAppName(), type);
}

int AFXAPI AfxMessageBox(LPCSTR text, UINT type, UINT helpId) {
  if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(text, type, helpId);
  return ::MessageBoxA(nullptr, text, "", type);
}

int AFXAPI AfxMessageBox(UINT idPrompt, UINT type, UINT helpId) {
  CString text;
  text.LoadString(idPrompt);
  return AfxMessageBox(text, type, helpId == UINT(-1) ? idPrompt : helpId);
}

void CWinApp::SetRegistryKey(LPCSTR key) {
  Release(m_pszRegistryKey);
  m_pszRegistryKey = Duplicate(key);
  Release(m_pszProfileName);
  m_pszProfileName = Duplicate(m_pszAppName);
}

void CWinApp::SetRegistryKey(UINT idKey) {
  CString key;
  key.LoadString(idKey);
  SetRegistryKey(key);
}

HKEY CWinApp::GetAppRegistryKey() {
  if (!m_pszRegistryKey || !m_pszProfileName) return nullptr;
  HKEY software = nullptr, company = nullptr, app = nullptr;
  DWORD disposition;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_WRITE | KEY_READ, &software) == ERROR_SUCCESS) {
    if (RegCreateKeyExA(software, m_pszRegistryKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                        &company, &disposition) == ERROR_SUCCESS) {
      RegCreateKeyExA(company, m_pszProfileName, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr,
                      &app, &disposition);
    }
  }
  if (software) RegCloseKey(software);
  if (company) RegCloseKey(company);
  return app;
}

HKEY CWinApp::GetSectionKey(LPCSTR section) {
  HKEY app = GetAppRegistryKey();
  if (!app) return nullptr;
  HKEY key = nullptr;
  DWORD disposition;
  RegCreateKeyExA(app, section, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_READ, nullptr, &key, &disposition);
  RegCloseKey(app);
  return key;
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
  HKEY key = GetSectionKey(section);
  if (!key) return static_cast<UINT>(defaultValue);
  DWORD value = 0, type = 0, size = sizeof value;
  const LSTATUS r = RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(defaultValue);
  return value;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
  HKEY key = GetSectionKey(section);
  if (!key) return CString(defaultValue);
  DWORD type = 0, size = 0;
  CString result(defaultValue);
  if (RegQueryValueExA(key, entry, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
    std::string text(size, '\0');
    if (RegQueryValueExA(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(text.data()), &size) == ERROR_SUCCESS) {
      text.resize(std::min<size_t>(size, text.size()));
      while (!text.empty() && text.back() == '\0') text.pop_back();
      result = CString(text);
    }
  }
  RegCloseKey(key);
  return result;
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  const DWORD v = static_cast<DWORD>(value);
  const LSTATUS r = RegSetValueExA(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  LSTATUS r;
  if (!entry) {
    HKEY app = GetAppRegistryKey();
    if (!app) return FALSE;
    r = RegDeleteKeyA(app, section);
    RegCloseKey(app);
    return r == ERROR_SUCCESS;
  }
  HKEY key = GetSectionKey(section);
  if (!key) return FALSE;
  if (!value) {
    r = RegDeleteValueA(key, entry);
  } else {
    r = RegSetValueExA(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
  }
  RegCloseKey(key);
  return r == ERROR_SUCCESS;
}

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
  for (int i = 1; i < s_argc; ++i) {
    const char* param = s_argv[i];
    BOOL flag = FALSE;
    const BOOL last = (i + 1) == s_argc;
    if (param[0] == '-' || param[0] == '/') {
      flag = TRUE;
      ++param;
    }
    info.ParseParam(param, flag, last);
  }
}

HCURSOR CWinApp::LoadCursor(UINT id) const {
  return ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

HICON CWinApp::LoadIcon(UINT id) const {
  return ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id));
}

// ---------------------------------------------------------------------------

void CCommandLineInfo::ParseParam(const char* param, BOOL flag, BOOL last) {
  if (flag)
    ParseParamFlag(param);
  else
    ParseParamNotFlag(param);
  ParseLast(last);
}

void CCommandLineInfo::ParseParamFlag(const char* param) {
  if (strcasecmp(param, "pt") == 0) {
    m_nShellCommand = FilePrintTo;
  } else if (strcasecmp(param, "p") == 0) {
    m_nShellCommand = FilePrint;
  } else if (strcasecmp(param, "Register") == 0 || strcasecmp(param, "Regserver") == 0) {
    m_nShellCommand = AppRegister;
  } else if (strcasecmp(param, "Unregister") == 0 || strcasecmp(param, "Unregserver") == 0) {
    m_nShellCommand = AppUnregister;
  } else if (strcasecmp(param, "dde") == 0) {
    m_nShellCommand = FileDDE;
  } else if (strcasecmp(param, "Embedding") == 0) {
    m_bRunEmbedded = TRUE;
    m_bShowSplash = FALSE;
  } else if (strcasecmp(param, "Automation") == 0) {
    m_bRunAutomated = TRUE;
    m_bShowSplash = FALSE;
  }
}

void CCommandLineInfo::ParseParamNotFlag(const char* param) {
  if (m_strFileName.IsEmpty())
    m_strFileName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
    m_strPrinterName = param;
  else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
    m_strDriverName = param;
  else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
    m_strPortName = param;
}

void CCommandLineInfo::ParseLast(BOOL last) {
  if (last && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
  if (last) m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}

// ---------------------------------------------------------------------------

namespace {

void OnQuitRequest(int) {
  CWnd* main = AfxGetMainWnd();
  if (main && main->m_hWnd)
    main->PostMessage(WM_CLOSE, 0, 0);
  else
    ::PostQuitMessage(0);
}

int ExitCodeAfterQuitRequest(int code) {
  const int signal = win32::QuitRequestSignal();
  return signal ? 128 + signal : code;
}

}  // namespace

int AFXAPI AfxWinMain(int argc, char** argv) {
  CWinApp::s_argc = argc;
  CWinApp::s_argv = argv;
  CWinApp* app = AfxGetApp();
  if (!app) return -1;
  app->m_hInstance = ::GetModuleHandleA(nullptr);
  // The command line after the program's name.
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  static std::string s_line;
  s_line = line;
  app->m_lpCmdLine = s_line.data();
  if (!app->m_pszExeName) {
    const char* base = argc > 0 && argv[0] ? argv[0] : "";
    if (const char* slash = std::strrchr(base, '/')) base = slash + 1;
    std::string exe = base;
    if (const auto dot = exe.rfind('.'); dot != std::string::npos && dot > 0) exe.resize(dot);
    app->m_pszExeName = strdup(exe.c_str());
  }
  if (!app->m_pszAppName) {
    CString title;
    app->m_pszAppName = strdup(title.LoadString(AFX_IDS_APP_TITLE) ? (LPCSTR)title : app->m_pszExeName);
  }
  if (!app->m_pszProfileName) app->m_pszProfileName = strdup((std::string(app->m_pszExeName) + ".INI").c_str());

  // SIGINT, SIGTERM and the desktop session's quit request close the main
  // window, as the program's own quit does; a signal still gives the exit
  // code a shell expects of it.
  win32::InstallQuitRequests(&OnQuitRequest);
  int code = -1;
  if (!app->InitApplication()) return ExitCodeAfterQuitRequest(code);
  if (!app->InitInstance()) {
    if (app->m_pMainWnd) app->m_pMainWnd->DestroyWindow();
    return ExitCodeAfterQuitRequest(app->ExitInstance());
  }
  return ExitCodeAfterQuitRequest(app->Run());
}
