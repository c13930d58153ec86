// A program of its own for the process-entry tests: prints what the framework
// handed it and ends with the status its job chose.
#include <mfc/app.h>
#include <win32/module.h>

#include <cstdio>

namespace {

class CProbeApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    char module[4096] = "";
    GetModuleFileName(AfxGetInstanceHandle(), module, sizeof module);
    std::printf("exe=%s app=%s cmd=[%s] module=%s\n", m_pszExeName, m_pszAppName, m_lpCmdLine, module);
    std::fflush(stdout);
    int answer = AfxMessageBox("Probe question?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    std::printf("answer=%d\n", answer);
    CString cmd(m_lpCmdLine);
    SetExitStatus(cmd.Find("fail") >= 0 ? 3 : 0);
    return FALSE;
  }
};

CProbeApp theApp;

}  // namespace

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
