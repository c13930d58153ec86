#include "converter_app.h"

#include "command_line_job.h"
#include "command_line_text.h"
#include "engine_ui.h"
#include "settings_table.h"

BEGIN_MESSAGE_MAP(CConverterApp, CWinApp)
  ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

CConverterApp::CConverterApp() = default;

BOOL CConverterApp::InitInstance() {
  AfxEnableControlContainer();
  SetRegistryKey("Selvane");
  Enable3dControlsStatic();
  CCommandLineJob job(m_lpCmdLine ? m_lpCmdLine : "");
  if (job.HasCommandLine()) {
    SetExitStatus(job.Run());
    return FALSE;
  }
  // Dialog mode: the main dialog loads the settings, with
  // DefaultDestinationFolder() for Upload, and saves them on IDOK. Until it
  // exists, the empty command line shows how to give a job.
  ShowEngineMessage(g_pszCommandLineUsage, EMessageIcon::None);
  SetExitStatus(0);
  return FALSE;
}
