/*
 * Runs one of two modes: a command-line job when there is any command line, otherwise the modal
 * main dialog. InitInstance does all the work and returns FALSE on both paths, so the framework
 * ends the process instead of entering its message loop; the outcome travels in the exit status.
 */
#include "converter_app.h"

#include "command_line_job.h"
#include "engine_ui.h"
#include "main_dialog.h"
#include "settings_table.h"

#include <memory>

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
  auto dialog = std::make_unique<CMainDialog>();
  dialog->LoadSettings(GetApplicationProfile(), defaultDestination);
  m_pMainWnd = dialog.get();
  const INT_PTR result = dialog->DoModal();
  m_pMainWnd = nullptr;
  if (result == IDOK) dialog->SaveSettings(GetApplicationProfile());
  SetExitStatus(result == IDOK ? 0 : 1);
  return FALSE;
}
