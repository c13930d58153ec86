// The application object, the process entry and the settings profile.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unistd.h>

#include <mfc/app.h>
#include <mfc/wnd.h>
#include <win32/module.h>
#include <win32/registry.h>
#include <win32/threads.h>
#include <chrono>

#include "resources_internal.h"
#include "ui.h"
#include "window_table.h"

namespace {

// Process-wide state that ties these functions together. The CWinApp constructor registers the
// object in g_app, where AfxWinMain looks it up, so the application object must exist before
// AfxWinMain runs. The quit code and flag are written by PostQuitMessage and read by Run.
CWinApp* g_app = nullptr;
QEventLoop* g_runLoop = nullptr;
int g_quitCode = 0;
bool g_quitPosted = false;

std::string ExecutablePath() {
  char buf[4096];
  // readlink does not terminate its result, so one byte is kept back for the zero written below.
  // Failure gives an empty string, which SetCommandLine replaces with argv[0].
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Only the last extension goes, and a leading dot is kept: "/opt/tool.bin" gives "tool", "a.b.c"
  // gives "a.b" and ".tool" stays whole.
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

bool IsSwitchToken(const char* a) {
  // Accepts exactly two characters, such as "-x" or "/x"; "-xy" fails on a[2]. The a[0] test must
  // come first, because strchr also finds the terminating zero.
  return a[0] && std::strchr("-/\\", a[0]) && a[1] && a[1] != '"' && a[1] != ' ' && a[2] == 0;
}

}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) {
  if (appName) {
    appName_ = appName;
    m_pszAppName = appName_.c_str();
  }
  g_app = this;
}

CWinApp::~CWinApp() {
  // A later application object may have taken over g_app, and destroying this one must not
  // unregister it.
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return m_nExitStatus; }

int CWinApp::Run() {
  if (!m_pMainWnd || !::IsWindow(m_pMainWnd->m_hWnd)) return ExitInstance();
  // A quit posted during InitInstance may be delivered while g_runLoop is still null and so stop
  // nothing; the flag keeps Run from then entering a loop that nobody ends.
  if (!g_quitPosted) {
    QEventLoop loop;
    g_runLoop = &loop;
    loop.exec();
    // The loop lives on this stack frame, so the pointer is cleared before a late quit callback
    // could use it.
    g_runLoop = nullptr;
  }
  // A nonzero status already set by the application wins over the posted quit code.
  if (g_quitPosted && m_nExitStatus == 0) m_nExitStatus = g_quitCode;
  return ExitInstance();
}

void CWinApp::OnHelp() {}

void CWinApp::SetCommandLine(int argc, char** argv) {
  std::string exe = ExecutablePath();
  if (exe.empty() && argc > 0 && argv && argv[0]) exe = argv[0];
  exeName_ = BaseName(exe);
  m_pszExeName = exeName_.c_str();
  // A name given to the constructor takes precedence, then the title string resource, then the
  // executable's base name.
  if (!m_pszAppName) {
    const char* title = selvane::mfc::FindString(AFX_IDS_APP_TITLE);
    appName_ = title ? title : exeName_;
    m_pszAppName = appName_.c_str();
  }
  cmdLine_ = AfxBuildCommandLine(argc, argv);
  m_lpCmdLine = cmdLine_.data();
}

void CWinApp::SetRegistryKey(LPCSTR key) {
  registryKey_ = key ? key : "";
  m_pszRegistryKey = registryKey_.c_str();
  // The profile name is settled on the first call; later calls change only the registry key. This
  // may run before SetCommandLine, so the executable name is worked out here if needed.
  if (profileName_.empty()) {
    if (m_pszAppName) profileName_ = m_pszAppName;
    else {
      if (exeName_.empty()) exeName_ = BaseName(ExecutablePath());
      profileName_ = exeName_;
    }
  }
  m_pszProfileName = profileName_.c_str();
}

void CWinApp::SetRegistryKey(UINT keyStringId) {
  CString key;
  key.LoadString(keyStringId);
  SetRegistryKey(key.GetString());
}

namespace {

// Key "K", profile "P" and section "View" give Software\K\P\View; a null or empty section gives
// the application key itself. Callers check HasKey first, since both pointers must be non-null
// here.
std::string SectionPath(const CWinApp& app, LPCSTR section) {
  std::string path = std::string("Software\\") + app.m_pszRegistryKey + "\\" + app.m_pszProfileName;
  if (section && *section) path += std::string("\\") + section;
  return path;
}

bool HasKey(const CWinApp& app) { return app.m_pszRegistryKey && *app.m_pszRegistryKey && app.m_pszProfileName; }

}  // namespace

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
  if (!HasKey(*this)) return static_cast<UINT>(defaultValue);
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return static_cast<UINT>(defaultValue);
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS st = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
  RegCloseKey(key);
  // A value of another type or width counts as absent. A negative default comes back as its
  // unsigned bit pattern, so -1 returns as 4294967295 and the caller casts it back.
  if (st != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return static_cast<UINT>(defaultValue);
  return value;
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
  CString fallback(defaultValue ? defaultValue : "");
  if (!HasKey(*this)) return fallback;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0, size = 0;
  // The first query passes no buffer and learns only type and size; the second fills a string of
  // that size.
  LSTATUS st = RegQueryValueEx(key, entry, nullptr, &type, nullptr, &size);
  if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    RegCloseKey(key);
    return fallback;
  }
  std::string data(size, '\0');
  st = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(data.data()), &size);
  RegCloseKey(key);
  if (st != ERROR_SUCCESS) return fallback;
  data.resize(size);
  // The stored size normally counts the terminator, so the text is cut at the first zero: four
  // bytes "abc\0" become "abc". Data without a terminator is kept whole.
  size_t nul = data.find('\0');
  if (nul != std::string::npos) data.resize(nul);
  return CString(data);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  if (!HasKey(*this)) return FALSE;
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  DWORD v = static_cast<DWORD>(value);
  LSTATUS st = RegSetValueEx(key, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(key);
  return st == ERROR_SUCCESS;
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  if (!HasKey(*this)) return FALSE;
  if (!entry) {
    // No entry: the whole section goes (never the application key itself).
    if (!section || !*section) return FALSE;
    return RegDeleteTree(HKEY_CURRENT_USER, SectionPath(*this, section).c_str()) == ERROR_SUCCESS;
  }
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, SectionPath(*this, section).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                     KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return FALSE;
  LSTATUS st;
  // A null value deletes the entry, while an empty string is stored as a single zero byte. The
  // section key has already been created by then if it was missing.
  if (!value) st = RegDeleteValue(key, entry);
  else
    st = RegSetValueEx(key, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(std::strlen(value) + 1));
  RegCloseKey(key);
  return st == ERROR_SUCCESS;
}

HICON CWinApp::LoadIcon(UINT id) const { return ::LoadIcon(m_hInstance, MAKEINTRESOURCE(id)); }
HICON CWinApp::LoadIcon(LPCSTR name) const { return ::LoadIcon(m_hInstance, name); }

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? g_app->m_pMainWnd : nullptr; }
HINSTANCE AfxGetInstanceHandle() { return g_app ? g_app->m_hInstance : nullptr; }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
LPCSTR AfxGetAppName() {
  if (g_app && g_app->m_pszAppName) return g_app->m_pszAppName;
  // Static storage keeps the returned pointer valid after the call, and the name is computed only
  // once.
  static std::string name;
  if (name.empty()) name = BaseName(ExecutablePath());
  return name.c_str();
}

// Skips argv[0] and quotes everything but two-character switches: the arguments -x and my file
// become -x "my file".
std::string AfxBuildCommandLine(int argc, char** argv) {
  std::string out;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (!out.empty()) out += ' ';
    if (IsSwitchToken(argv[i])) {
      out += argv[i];
    } else {
      out += '"';
      out += argv[i];
      out += '"';
    }
  }
  return out;
}

BOOL AfxEnableControlContainer() { return TRUE; }
void Enable3dControlsStatic() {}
void Enable3dControls() {}

void PostQuitMessage(int exitCode) {
  g_quitCode = exitCode;
  g_quitPosted = true;
  // Code and flag are set before posting, so Run finds them once its loop ends. g_runLoop is read
  // when the callback runs, not now.
  selvane::mfc::PostToUi([] {
    if (g_runLoop) g_runLoop->quit();
  });
}

// Runs a nested event loop for about waitMs, so other handlers can run before this returns and
// callers must tolerate reentry. Without a UI, or off its thread, it returns at once without
// waiting.
void AfxPumpMessages(int waitMs) {
  using namespace selvane::mfc;
  if (!HaveUi() || !IsUiThread()) return;
  QEventLoop loop;
  QTimer::singleShot(std::max(0, waitMs), &loop, &QEventLoop::quit);
  loop.exec();
}

DWORD AfxWaitPumping(HANDLE handle, DWORD timeoutMs) {
  using namespace selvane::mfc;
  if (!HaveUi() || !IsUiThread()) return WaitForSingleObject(handle, timeoutMs);
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The handle is tested before the clock, so one signalled right at the deadline still counts
    // as success, and a timeout of 0 tests once without pumping. Slow handlers inside the 2 ms
    // pump can stretch the total wait beyond timeoutMs.
    DWORD r = WaitForSingleObject(handle, 0);
    if (r != WAIT_TIMEOUT) return r;
    if (timeoutMs != INFINITE) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (spent.count() >= static_cast<long long>(timeoutMs)) return WAIT_TIMEOUT;
    }
    AfxPumpMessages(2);
  }
}

int AfxWinMain(int argc, char** argv) {
  using namespace selvane::mfc;
  EnsureUi(argc, argv);
  InstallInputFilter();
  CWinApp* app = AfxGetApp();
  if (!app) {
    std::fprintf(stderr, "no application object\n");
    return 1;
  }
  // The program's own module, so GetModuleFileName(m_hInstance) names the executable.
  app->m_hInstance = GetModuleHandle(nullptr);
  // Names and command line must be in place before InitInstance, which may read them.
  app->SetCommandLine(argc, argv);
  try {
    // A FALSE from InitInstance skips the message loop, but ExitInstance still runs and supplies
    // the exit code. An escaping exception instead ends in status 1.
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "unexpected error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unexpected error\n");
  }
  return 1;
}
