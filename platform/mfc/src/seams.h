// State of the test seams, shared by the parts of the layer that consult them.
#pragma once

#include <mfc/testing.h>

#include <deque>
#include <mutex>

namespace selvane::mfc {

struct Seams {
  // Guards the fields below. It is not recursive, so code holding it must not call the testing
  // setters, which lock it themselves.
  std::mutex lock;
  bool messageBox = false;
  // Answers are queued at the back, so the order of the pushes is kept.
  std::deque<int> messageBoxAnswers;
  std::vector<testing::MessageBoxCall> messageBoxCalls;
  // Unlike the call lists, reading this count does not clear it; ResetSeams does.
  int beeps = 0;

  testing::ModalHook modalHook;

  bool fileDialog = false;
  std::deque<testing::FileDialogAnswer> fileAnswers;
  std::vector<testing::FileDialogCall> fileCalls;

  bool folderBrowser = false;
  std::deque<std::pair<bool, std::string>> folderAnswers;
  std::vector<testing::FolderBrowserCall> folderCalls;

  bool shellExecute = false;
  std::deque<INT_PTR> shellResults;
  std::vector<testing::ShellExecuteCall> shellCalls;

  bool manualTimers = false;

  bool popupMenu = false;
  std::deque<UINT> popupAnswers;
  std::vector<testing::PopupMenuCall> popupCalls;
};

Seams& GetSeams();

}  // namespace selvane::mfc
