// The application object: decides between the command-line job and the
// dialog mode, and holds the settings' registry key.
#pragma once

#include <mfc/app.h>

class CConverterApp : public CWinApp {
public:
  CConverterApp();
  BOOL InitInstance() override;

  DECLARE_MESSAGE_MAP()
};
