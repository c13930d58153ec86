// File and folder pickers and ShellExecute, each with its test seam. Without a
// display and without a seam a picker is cancelled (nobody can answer it).
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <mfc/shell.h>
#include <mfc/wnd.h>

#include "seams.h"
#include "text_util.h"
#include "ui.h"
#include "window_table.h"

using namespace selvane::mfc;

namespace {

thread_local DWORD t_commDlgError = 0;

// The filter is a run of null-terminated strings ended by an empty one: "Text\0*.txt\0\0" gives
// {"Text", "*.txt"}.
std::vector<std::string> SplitFilter(LPCSTR filter) {
  std::vector<std::string> parts;
  if (!filter) return parts;
  for (const char* p = filter; *p; p += std::strlen(p) + 1) parts.emplace_back(p);
  return parts;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes the chosen path and its derived fields back to the caller's structure; both the seam and
// the real dialog end here.
BOOL FinishFileDialog(LPOPENFILENAME ofn, const std::string& path, int filterIndex) {
  // nMaxFile counts the terminator, so a 10-character path needs a buffer of 11.
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    t_commDlgError = FNERR_BUFFERTOOSMALL;
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      // The original puts the needed size in the first two bytes.
      WORD need = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(ofn->lpstrFile, &need, 2);
    }
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.find_last_of('/');
  // For "/tmp/a.txt" the last slash is at 4, so the name starts at 5, and with the dot at 6 the
  // extension starts at 7.
  size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.find_last_of('.');
  ofn->nFileOffset = static_cast<WORD>(nameAt);
  // A dot in a folder name does not count. "/a.b/c" has its dot at 2, before the name at 5, so the
  // offset becomes 6, the terminator.
  ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= nameAt ? dot + 1 : path.size());
  ofn->nFilterIndex = static_cast<DWORD>(filterIndex);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) CopyToBuffer(path.substr(nameAt), ofn->lpstrFileTitle, static_cast<int>(ofn->nMaxFileTitle));
  return TRUE;
}

BOOL RunFileDialog(LPOPENFILENAME ofn, bool save) {
  // Reset first, so that a plain cancel leaves the code at 0.
  t_commDlgError = 0;
  if (!ofn) return FALSE;
  testing::FileDialogCall call;
  call.save = save;
  call.title = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  call.filter = SplitFilter(ofn->lpstrFilter);
  call.filterIndex = static_cast<int>(ofn->nFilterIndex);
  call.flags = ofn->Flags;
  call.initialFile = ofn->lpstrFile ? std::string(ofn->lpstrFile) : std::string();
  call.initialDir = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  Seams& seams = GetSeams();
  {
    std::unique_lock<std::mutex> lock(seams.lock);
    if (seams.fileDialog) {
      seams.fileCalls.push_back(call);
      // With the seam on and no answer queued, the dialog counts as cancelled.
      if (seams.fileAnswers.empty()) return FALSE;
      testing::FileDialogAnswer answer = seams.fileAnswers.front();
      seams.fileAnswers.pop_front();
      // The answer has been copied out, so the lock is not held while the caller's structure is
      // filled.
      lock.unlock();
      if (!answer.ok) return FALSE;
      return FinishFileDialog(ofn, answer.path, answer.filterIndex);
    }
  }
  if (IsHeadless()) {
    std::fprintf(stderr, "%s: no display to choose a file\n", call.title.c_str());
    return FALSE;
  }
  BOOL result = FALSE;
  RunOnUi([&] {
    QFileDialog dialog(ActiveModalWidget(ofn->hwndOwner), QString::fromUtf8(call.title.c_str()));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile
                            : ((ofn->Flags & OFN_FILEMUSTEXIST) ? QFileDialog::ExistingFile : QFileDialog::AnyFile));
    if (!(ofn->Flags & OFN_OVERWRITEPROMPT)) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    // Entries come in pairs of description and patterns; an odd one at the end is ignored.
    // "Sources" with "*.c;*.h" becomes "Sources (*.c *.h)", the form Qt expects.
    for (size_t i = 0; i + 1 < call.filter.size(); i += 2) {
      QString patterns = QString::fromUtf8(call.filter[i + 1].c_str());
      patterns.replace(';', ' ');
      filters << QString::fromUtf8(call.filter[i].c_str()) + " (" + patterns + ")";
    }
    if (!filters.isEmpty()) {
      dialog.setNameFilters(filters);
      int index = static_cast<int>(ofn->nFilterIndex);
      // nFilterIndex counts from 1. A 0 or a number past the list leaves Qt's own choice.
      if (index >= 1 && index <= filters.size()) dialog.selectNameFilter(filters[index - 1]);
    }
    QFileInfo initial(QString::fromUtf8(call.initialFile.c_str()));
    // An explicit folder wins over the one in the initial file name, which is used only if it
    // exists.
    if (!call.initialDir.empty()) dialog.setDirectory(QString::fromUtf8(call.initialDir.c_str()));
    else if (!call.initialFile.empty() && initial.dir().exists()) dialog.setDirectory(initial.dir());
    if (!call.initialFile.empty()) dialog.selectFile(initial.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    std::string path = dialog.selectedFiles().front().toUtf8().toStdString();
    // Back to counting from 1; a filter not in the list gives -1 + 1 = 0, which is reported as 1
    // below.
    int chosen = filters.indexOf(dialog.selectedNameFilter()) + 1;
    result = FinishFileDialog(ofn, path, chosen > 0 ? chosen : 1);
  });
  return result;
}

// ---------------------------------------------------------------- item lists
LPITEMIDLIST MakeItemList(const std::string& path) {
  size_t cb = 2 + path.size() + 1;
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(cb + 2));
  if (!p) return nullptr;
  USHORT c = static_cast<USHORT>(cb);
  std::memcpy(p, &c, 2);
  std::memcpy(p + 2, path.c_str(), path.size() + 1);
  USHORT end = 0;
  std::memcpy(p + cb, &end, 2);
  return reinterpret_cast<LPITEMIDLIST>(p);
}

std::string PathOfItemList(LPCITEMIDLIST pidl) {
  if (!pidl) return std::string();
  USHORT cb;
  // Copied rather than read through a cast, as the pointer need not be aligned.
  std::memcpy(&cb, pidl, 2);
  // A size of 2 or less holds no path, as in a list that is only the end mark.
  if (cb <= 2) return std::string();
  const char* text = reinterpret_cast<const char*>(pidl) + 2;
  // The search for the terminator stops at the item's stated size.
  return std::string(text, strnlen(text, cb - 2));
}

class DesktopFolder : public IShellFolder {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IShellFolder) {
      *ppv = static_cast<IShellFolder*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The fixed counts mean that nothing is tracked: the only instance is the static one in
  // SHGetDesktopFolder, and Release must never delete it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE ParseDisplayName(HWND, void* bindContext, LPOLESTR name, ULONG* eaten,
                                             LPITEMIDLIST* pidl, ULONG* attributes) override {
    return SHParseDisplayName(name, bindContext, pidl, attributes ? *attributes : 0, attributes);
    (void)eaten;
  }
};

// The folder browser is a window of its own while it runs, so that its callback
// can send it BFFM_SETSELECTION.
struct BrowserState {
  std::string selection;
  std::string status;
};

}  // namespace

BOOL GetOpenFileName(LPOPENFILENAME ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileName(LPOPENFILENAME ofn) { return RunFileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return t_commDlgError; }

HRESULT SHGetMalloc(IMalloc** malloc) { return CoGetMalloc(1, malloc); }

void ILFree(LPITEMIDLIST pidl) { CoTaskMemFree(pidl); }

HRESULT SHParseDisplayName(LPCWSTR name, void*, LPITEMIDLIST* pidl, ULONG, ULONG* sfgaoOut) {
  if (!pidl) return E_POINTER;
  *pidl = nullptr;
  // Both outputs are cleared before the checks, so a failed call leaves no stale values behind.
  if (sfgaoOut) *sfgaoOut = 0;
  std::string path = Utf16ToUtf8(name);
  struct stat st;
  // The path must exist on disk when it is parsed; an empty one is reported as not found.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *pidl = MakeItemList(path);
  return *pidl ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST pidl, LPSTR path) {
  if (!path) return FALSE;
  // The buffer holds an empty string if the call fails from here on.
  path[0] = 0;
  std::string p = PathOfItemList(pidl);
  // The caller's buffer is taken to be MAX_PATH bytes, so the path must be shorter to leave room
  // for the terminator.
  if (p.empty() || p.size() >= MAX_PATH) return FALSE;
  std::memcpy(path, p.c_str(), p.size() + 1);
  return TRUE;
}

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
  if (!folder) return E_POINTER;
  static DesktopFolder desktop;
  *folder = &desktop;
  return S_OK;
}

LPITEMIDLIST SHBrowseForFolder(LPBROWSEINFO info) {
  if (!info) return nullptr;
  EnsureUi();
  LPITEMIDLIST result = nullptr;
  RunOnUi([&] {
    auto state = std::make_shared<BrowserState>();
    // A hidden window stands for the browser while its callback runs.
    RecordPtr rec = NewRecord(WndKind::Browser);
    rec->className = "#32770";
    rec->style = WS_POPUP;
    rec->isDialog = false;
    HWND browser = rec->hwnd;
    auto* stand = new QWidget();
    BindWidget(*rec, stand);
    // Receives what the callback sends to the browser window and stores it in the shared state.
    struct BrowserProc : CWnd {
      std::shared_ptr<BrowserState> s;
      LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
          case BFFM_SETSELECTIONA:
            // A nonzero wParam says that lParam is a string; zero says that it is an item list.
            s->selection = wParam ? std::string(lParam ? reinterpret_cast<const char*>(lParam) : "")
                                  : PathOfItemList(reinterpret_cast<LPCITEMIDLIST>(lParam));
            return TRUE;
          case BFFM_SETSELECTIONW:
            s->selection = wParam ? Utf16ToUtf8(reinterpret_cast<const char16_t*>(lParam))
                                  : PathOfItemList(reinterpret_cast<LPCITEMIDLIST>(lParam));
            return TRUE;
          case BFFM_SETSTATUSTEXT:
            s->status = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return TRUE;
          default:
            return 0;
        }
      }
    } proc;
    proc.s = state;
    proc.m_hWnd = browser;
    rec->wnd = &proc;
    // This runs before the call record is built, so a selection set by the callback reaches both
    // the seam and the start folder of the real dialog.
    if (info->lpfn) info->lpfn(browser, BFFM_INITIALIZED, 0, info->lParam);

    bool ok = false;
    std::string chosen;
    testing::FolderBrowserCall call{info->lpszTitle ? info->lpszTitle : "", info->ulFlags, state->selection};
    Seams& seams = GetSeams();
    bool seamOn;
    {
      std::lock_guard<std::mutex> lock(seams.lock);
      seamOn = seams.folderBrowser;
      if (seamOn) {
        seams.folderCalls.push_back(call);
        // With no answer queued, ok stays false and the browser counts as cancelled.
        if (!seams.folderAnswers.empty()) {
          ok = seams.folderAnswers.front().first;
          chosen = seams.folderAnswers.front().second;
          seams.folderAnswers.pop_front();
        }
      }
    }
    if (!seamOn) {
      if (IsHeadless()) {
        std::fprintf(stderr, "%s: no display to choose a folder\n", call.title.c_str());
      } else {
        QString start = QString::fromUtf8(state->selection.c_str());
        QString dir = QFileDialog::getExistingDirectory(ActiveModalWidget(info->hwndOwner),
                                                        QString::fromUtf8(call.title.c_str()), start);
        if (!dir.isEmpty()) {
          ok = true;
          chosen = dir.toUtf8().toStdString();
        }
      }
    }
    // The folder check applies to seam answers as well as to the dialog's.
    if (ok && (info->ulFlags & BIF_RETURNONLYFSDIRS) && !IsDirectory(chosen)) ok = false;
    if (ok && !chosen.empty()) {
      if (info->lpfn) {
        // The callback gets a list of its own, valid only during the call; the one returned is
        // made separately.
        LPITEMIDLIST sel = MakeItemList(chosen);
        info->lpfn(browser, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(sel), info->lParam);
        CoTaskMemFree(sel);
      }
      result = MakeItemList(chosen);
      if (info->pszDisplayName) {
        size_t slash = chosen.find_last_of('/');
        // The display name is the last part of the path. If the path ends in a slash, as "/" does,
        // the whole path is used.
        std::string name = slash == std::string::npos || slash + 1 == chosen.size() ? chosen : chosen.substr(slash + 1);
        CopyToBuffer(name, info->pszDisplayName, MAX_PATH);
      }
    }
    // proc lives on this stack frame, so record and object are unlinked before the window is
    // destroyed and proc goes out of scope.
    rec->wnd = nullptr;
    proc.m_hWnd = nullptr;
    ::DestroyWindow(browser);
  });
  return result;
}

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
  // The result is a number in the guise of a handle; by the Windows convention a value above 32
  // means success.
  auto code = [](INT_PTR v) { return reinterpret_cast<HINSTANCE>(v); };
  testing::ShellExecuteCall call{verb ? verb : "", file ? file : "", parameters ? parameters : "",
                                 directory ? directory : "", show};
  Seams& seams = GetSeams();
  {
    std::lock_guard<std::mutex> lock(seams.lock);
    // The seam comes before the argument checks, so it records calls with an empty file or an
    // unusual verb too.
    if (seams.shellExecute) {
      seams.shellCalls.push_back(call);
      // The answer when none is queued, which counts as success.
      INT_PTR r = 42;
      if (!seams.shellResults.empty()) {
        r = seams.shellResults.front();
        seams.shellResults.pop_front();
      }
      return code(r);
    }
  }
  if (!file || !*file) return code(SE_ERR_FNF);
  // A null or empty verb means open; other verbs are refused.
  if (verb && *verb && std::strcmp(verb, "open") != 0) return code(SE_ERR_NOASSOC);
  // Only the target itself goes to the opener; parameters are never joined into a command.
  QUrl url = QUrl::fromUserInput(QString::fromUtf8(file), directory ? QString::fromUtf8(directory) : QString(),
                                 QUrl::AssumeLocalFile);
  if (!url.isValid()) return code(SE_ERR_FNF);
  // Only local files can be checked for existence; other URLs go to the opener as they are.
  if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) return code(SE_ERR_FNF);
  // Tested after the checks above, so a missing file gives the same code with or without a
  // display.
  if (IsHeadless()) {
    std::fprintf(stderr, "open %s: no desktop to open it\n", file);
    return code(SE_ERR_NOASSOC);
  }
  bool opened = false;
  RunOnUi([&] { opened = QDesktopServices::openUrl(url); });
  return code(opened ? 42 : SE_ERR_NOASSOC);
}
