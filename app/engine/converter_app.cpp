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
  const std::string defaultDestination = DefaultDestinationFolder();

  CCommandLineJob job(m_lpCmdLine ? m_lpCmdLine : "");
  if (job.HasCommandLine()) {
    SetExitStatus(job.Run());
    return FALSE;
  }
  // The main dialog takes the settings with defaultDestination for Upload;
  // until it exists the empty command line shows how to give a job.
  (void)defaultDestination;
  ShowEngineMessage(g_pszCommandLineUsage, EMessageIcon::None);
  SetExitStatus(0);
  return FALSE;
}
