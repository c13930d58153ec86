// The application object and the process entry.
//
// The program defines one static object derived from CWinApp and calls
// AfxWinMain(argc, argv) from main(). AfxWinMain builds the UI (offscreen when
// there is no display), rebuilds m_lpCmdLine from argv, runs InitInstance and
// returns the exit status the application set with SetExitStatus.
#pragma once

#include <mfc/cstring.h>
#include <mfc/msgmap.h>

#define ID_HELP 0xE146
#define AFX_IDS_APP_TITLE 0xE000

class CWinApp : public CCmdTarget {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  virtual BOOL InitInstance();
  virtual int ExitInstance();
  // Runs the UI until PostQuitMessage or until the main window is destroyed.
  virtual int Run();

  // Settings under HKEY_CURRENT_USER\Software\<key>\<application name>; section ""
  // is that key itself. A missing value gives the default; write failures are ignored.
  void SetRegistryKey(LPCSTR key);
  void SetRegistryKey(UINT keyStringId);
  UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
  CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
  BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
  BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

  HICON LoadIcon(UINT id) const;
  HICON LoadIcon(LPCSTR name) const;

  // The process's exit status: 0 when the job or dialog session succeeded.
  void SetExitStatus(int status) { m_nExitStatus = status; }
  int GetExitStatus() const { return m_nExitStatus; }

  afx_msg void OnHelp();

  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;  // arguments after the program name
  int m_nCmdShow = 1;
  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszExeName = nullptr;
  LPCSTR m_pszRegistryKey = nullptr;
  LPCSTR m_pszProfileName = nullptr;
  CWnd* m_pMainWnd = nullptr;

  // Used by AfxWinMain.
  void SetCommandLine(int argc, char** argv);

 protected:
  int m_nExitStatus = 0;

 private:
  std::string cmdLine_, appName_, exeName_, registryKey_, profileName_;
  DECLARE_MESSAGE_MAP()
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCSTR AfxGetAppName();

int AfxWinMain(int argc, char** argv);

// The command-line text the framework hands to the application: arguments
// joined by single blanks, each that is not a switch token (like /M) quoted.
std::string AfxBuildCommandLine(int argc, char** argv);

// Kept for the start-up sequence; nothing to do on this platform.
BOOL AfxEnableControlContainer();
void Enable3dControlsStatic();
void Enable3dControls();

int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT textId, UINT type = MB_OK, UINT helpId = (UINT)-1);

// Handles pending UI work (posted messages, calls from other threads, timers)
// for up to waitMs; lets a UI-thread wait for a worker without blocking it.
void AfxPumpMessages(int waitMs = 10);
// Waits for a handle (a worker thread, an event) while the UI keeps handling
// messages, so a worker that sends to a window or asks for a message box is
// never stuck on a UI thread that waits for it. Returns as WaitForSingleObject.
DWORD AfxWaitPumping(HANDLE handle, DWORD timeoutMs = 0xFFFFFFFFu);
