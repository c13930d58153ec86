/*
 * Turns a static control into a link that sizes itself to its text, shows its state by colour and
 * opens its target. PreSubclassWindow prepares fonts, cursor and tooltip when the window is bound,
 * and picks up a target that SetUrl stored earlier. OnMouseMove starts hovering and a timer,
 * OnTimer ends both once the pointer is outside, and CtlColor reads the shared m_bHovering when
 * painting. A click goes to OpenUrl, which tries the shell first and then the program named in the
 * registry; its numeric result decides between the visited state and an error box.
 */
#include "about_hyperlink.h"

#include <win32/registry.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The command line of the web-page program is built in a buffer of this size.
constexpr size_t kCommandSize = 520;
constexpr size_t kRegistryValueSize = 260;

// Splits a command line into its arguments: blanks separate, double quotes
// group; nothing else is interpreted.
std::vector<std::string> SplitCommandLine(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  // "any" records that an argument has begun, even an empty one: a pair of quotes with nothing
  // inside still yields an argument, while a run of blanks yields none. For example, "/opt/my
  // app/web" -new gives two arguments, /opt/my app/web and -new.
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

// Runs the program with its arguments and the target as one more argument,
// without a shell, so the target never becomes part of a command. Returns
// as WinExec: greater than 31 once the program started.
INT_PTR RunProgram(const std::vector<std::string>& args) {
  // This code is 2, which OpenErrorText turns into "The specified file was not found."; a failed
  // start below reports the same.
  if (args.empty()) return ERROR_FILE_NOT_FOUND;
  std::vector<char*> argv;
  // The pointers refer to the strings in args, so args must stay unchanged until the program has
  // been started.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The first argument is both the program and its argv[0]; a name without a slash is looked up in
  // PATH.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return ERROR_FILE_NOT_FOUND;
  // The program opens the page on its own; only its end is collected.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  // Has to exceed 32, the limit OnClicked tests for success.
  return 33;
}

}  // namespace

BEGIN_MESSAGE_MAP(CHyperlinkStatic, CStatic)
  ON_WM_CTLCOLOR_REFLECT()
  ON_WM_SETCURSOR()
  ON_WM_MOUSEMOVE()
  ON_WM_TIMER()
  ON_CONTROL_REFLECT(STN_CLICKED, OnClicked)
  ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CHyperlinkStatic::CHyperlinkStatic() = default;

CHyperlinkStatic::~CHyperlinkStatic() {
  m_underlinedFont.DeleteObject();
  m_normalFont.DeleteObject();
}

void CHyperlinkStatic::SetUrl(LPCSTR url) {
  m_strUrl = url;
  // Without a window there is nothing to measure and no tooltip to update.
  if (::IsWindow(m_hWnd)) {
    FitToText();
    m_toolTip.UpdateTipText(m_strUrl, this, 1);
  }
}

void CHyperlinkStatic::SetVisited(BOOL visited) {
  m_bVisited = visited;
  if (::IsWindow(m_hWnd)) Invalidate(TRUE);
}

void CHyperlinkStatic::SetUnderlineMode(int mode) {
  if (mode == m_nUnderlineMode) return;
  if (::IsWindow(m_hWnd)) {
    // Modes -1 and 0 both rest on the normal font; they differ only in OnMouseMove, which
    // underlines for -1.
    CFont& font = mode == 1 ? m_underlinedFont : m_normalFont;
    if (font.m_hObject) SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font.m_hObject), TRUE);
    Invalidate(TRUE);
  }
  m_nUnderlineMode = mode;
}

void CHyperlinkStatic::PreSubclassWindow() {
  // Without SS_NOTIFY a static control sends no STN_CLICKED, and OnClicked would not run.
  ModifyStyle(0, SS_NOTIFY);
  CString text;
  GetWindowText(text);
  // Target and label stand in for each other: a missing target is taken from the label, an empty
  // label shows the target.
  if (m_strUrl.IsEmpty()) m_strUrl = text;
  if (text.IsEmpty()) SetWindowText(m_strUrl);
  HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
  if (!current) current = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  if (!current) current = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  LOGFONT lf{};
  CFont::FromHandle(current)->GetLogFont(&lf);
  // Both fonts come from the control's own font and differ only in the underline, so switching
  // between them keeps face and size.
  m_normalFont.CreateFontIndirect(&lf);
  lf.lfUnderline = TRUE;
  m_underlinedFont.CreateFontIndirect(&lf);
  // Needs the underlined font made above, which it measures with, and comes before the client
  // rectangle is read, so that the tooltip covers the fitted size.
  FitToText();
  LoadHandCursor();
  SetUnderlineMode(-1);
  RECT client{};
  GetClientRect(&client);
  m_toolTip.Create(this);
  m_toolTip.AddTool(this, m_strUrl, &client, 1);
  CStatic::PreSubclassWindow();
}

void CHyperlinkStatic::FitToText() {
  if (!::IsWindow(m_hWnd) || !m_bFitToText) return;
  CWnd* parent = GetParent();
  RECT window{}, client{};
  GetWindowRect(&window);
  GetClientRect(&client);
  ClientToScreen(&client);
  if (parent) {
    parent->ScreenToClient(&window);
    parent->ScreenToClient(&client);
  }
  CString text;
  GetWindowText(text);
  SIZE extent{};
  if (CDC* dc = GetDC()) {
    // The old font is selected back before the DC is released, so that the DC doesn't keep hold of
    // m_underlinedFont.
    CFont* old = m_underlinedFont.m_hObject ? dc->SelectObject(&m_underlinedFont) : nullptr;
    extent = dc->GetTextExtent(text);
    if (old) dc->SelectObject(old);
    ReleaseDC(dc);
  }
  const DWORD style = GetStyle();
  // The text size plus whatever the window has beyond its client area, so borders are kept.
  const int height = extent.cy + ((window.bottom - window.top) - (client.bottom - client.top));
  if (style & SS_CENTERIMAGE) {
    const int grow = height - (window.bottom - window.top);
    window.top -= grow / 2;
    window.bottom = window.top + height;
  } else {
    window.bottom = window.top + height;
  }
  const int width = extent.cx + ((window.right - window.left) - (client.right - client.left));
  // The two low style bits hold the alignment, and the edge or centre it names stays in place.
  // With a window 100 wide, a client area of 96 and text of 60, the new width is 64: centred text
  // moves the left edge by 18, right-aligned text by 36, left-aligned text not at all.
  const DWORD align = style & 0x3;
  if (align == SS_CENTER) {
    const int grow = width - (window.right - window.left);
    window.left -= grow / 2;
    window.right = window.left + width;
  } else if (align == SS_RIGHT) {
    window.left = window.right - width;
  } else {
    window.right = window.left + width;
  }
  SetWindowPos(nullptr, window.left, window.top, window.right - window.left, window.bottom - window.top, SWP_NOZORDER);
}

// The system's own hand; the Windows folder's help program, where the
// original took it from, does not exist here.
HCURSOR CHyperlinkStatic::LoadHandCursor() {
  if (m_hHandCursor) return m_hHandCursor;
  // A copy is kept for later calls; if loading fails the member stays null, and OnSetCursor then
  // returns FALSE and sets no cursor.
  if (HCURSOR hand = ::LoadCursor(nullptr, IDC_HAND))
    m_hHandCursor = reinterpret_cast<HCURSOR>(::CopyIcon(reinterpret_cast<HICON>(hand)));
  return m_hHandCursor;
}

BOOL CHyperlinkStatic::DestroyWindow() {
  // The timer belongs to this window, so it is stopped while the handle is still valid.
  KillTimer(m_nTimerId);
  return CStatic::DestroyWindow();
}

BOOL CHyperlinkStatic::PreTranslateMessage(MSG* msg) {
  // The tooltip sees the mouse only through the messages relayed here.
  if (::IsWindow(m_toolTip.m_hWnd)) m_toolTip.RelayEvent(msg);
  return CStatic::PreTranslateMessage(msg);
}

HBRUSH CHyperlinkStatic::CtlColor(CDC* dc, UINT) {
  // Hovering wins over visited, and visited over the plain link colour.
  dc->SetTextColor(m_bHovering ? m_crHover : m_bVisited ? m_crVisited : m_crLink);
  dc->SetBkMode(TRANSPARENT);
  // The text is drawn without a background of its own; OnEraseBkgnd fills the area instead.
  return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

BOOL CHyperlinkStatic::OnEraseBkgnd(CDC* dc) {
  RECT client{};
  GetClientRect(&client);
  dc->FillSolidRect(&client, ::GetSysColor(COLOR_BTNFACE));
  return TRUE;
}

BOOL CHyperlinkStatic::OnSetCursor(CWnd*, UINT, UINT) {
  if (!m_hHandCursor) return FALSE;
  ::SetCursor(m_hHandCursor);
  return TRUE;
}

void CHyperlinkStatic::OnMouseMove(UINT, CPoint) {
  // Only the first move after entering does the work; later ones would repaint and restart the
  // timer for nothing.
  if (!m_bHovering) {
    m_bHovering = TRUE;
    if (m_nUnderlineMode == -1 && m_underlinedFont.m_hObject)
      SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_underlinedFont.m_hObject), TRUE);
    Invalidate(TRUE);
    // No mouse move arrives once the pointer has left, so OnTimer checks its position every 100
    // ms.
    SetTimer(m_nTimerId, 100);
  }
  Default();
}

void CHyperlinkStatic::OnTimer(UINT_PTR) {
  const DWORD pos = ::GetMessagePos();
  // Each half is a signed 16-bit coordinate: on a screen left of the main one, 0xFFF6 must become
  // -10 and not 65526.
  POINT point{static_cast<short>(LOWORD(pos)), static_cast<short>(HIWORD(pos))};
  ScreenToClient(&point);
  RECT client{};
  GetClientRect(&client);
  if (!::PtInRect(&client, point)) {
    m_bHovering = FALSE;
    KillTimer(m_nTimerId);
    if (m_nUnderlineMode != 1 && m_normalFont.m_hObject)
      SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_normalFont.m_hObject), TRUE);
    client.bottom += 10;
    InvalidateRect(&client, TRUE);
  }
  Default();
}

void CHyperlinkStatic::OnClicked() {
  m_bHovering = FALSE;
  const INT_PTR result = reinterpret_cast<INT_PTR>(OpenUrl(m_strUrl, SW_SHOW));
  // A failed open also clears a visited state left by an earlier click.
  m_bVisited = result > 32;
  if (m_bVisited) {
    SetVisited(TRUE);
  } else {
    MessageBeep(MB_ICONEXCLAMATION);
    ShowOpenError(static_cast<int>(result));
  }
}

HINSTANCE CHyperlinkStatic::OpenUrl(LPCSTR target, int showCommand) {
  // This result is kept, so that when the registry names no usable program the caller still
  // reports the shell's own error.
  HINSTANCE result = ShellExecute(nullptr, "open", target, nullptr, nullptr, showCommand);
  if (reinterpret_cast<INT_PTR>(result) > 32) return result;

  // The program that opens web pages, as the registry names it.
  CString type, command;
  if (ReadRegistryValue(HKEY_CLASSES_ROOT, ".htm", type) != ERROR_SUCCESS) return result;
  if (ReadRegistryValue(HKEY_CLASSES_ROOT, type + "\\shell\\open\\command", command) != ERROR_SUCCESS) return result;
  std::string line = command.str();
  if (line.empty()) return result;  // a key without a readable program
  // The command is cut at its placeholder, and the target later becomes a separate argument;
  // whatever followed the placeholder is dropped. A command of web -new "%1" leaves web -new.
  size_t cut = line.find("\"%1\"");
  if (cut == std::string::npos) cut = line.find("%1");
  if (cut != std::string::npos) line.resize(cut);
  const std::string target_text = target ? target : "";
  // The two extra characters are a blank between command and target and the end of the string: a
  // command of 10 characters leaves room for a target of 508.
  if (line.size() + 1 + target_text.size() + 1 > kCommandSize) return result;  // would not fit
  std::vector<std::string> args = SplitCommandLine(line);
  args.push_back(target_text);
  (void)showCommand;
  return reinterpret_cast<HINSTANCE>(RunProgram(args));
}

LONG CHyperlinkStatic::ReadRegistryValue(HKEY root, LPCSTR subKey, CString& value) {
  HKEY key = nullptr;
  const LONG status = RegOpenKeyEx(root, subKey, 0, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) return status;
  char data[kRegistryValueSize] = {0};
  // One byte is held back so that the text stays terminated even if the stored value has no end of
  // its own.
  DWORD size = sizeof data - 1;
  DWORD type = 0;
  // An unreadable or too long value becomes an empty string while the method still returns
  // ERROR_SUCCESS, so callers must check for empty text too.
  if (RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(data), &size) != ERROR_SUCCESS) data[0] = 0;
  data[sizeof data - 1] = 0;
  value = data;
  RegCloseKey(key);
  return ERROR_SUCCESS;
}

CString CHyperlinkStatic::OpenErrorText(int code) {
  const char* text = nullptr;
  switch (code) {
    case 0: text = "The operating system is out\nof memory or resources."; break;
    case 2: text = "The specified file was not found."; break;
    case 3: text = "The specified path was not found."; break;
    case 5: text = "The operating system denied\naccess to the specified file."; break;
    case 8: text = "There was not enough memory to complete the operation."; break;
    case 11: text = "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."; break;
    case 26: text = "A sharing violation occurred. "; break;
    case 27: text = "The filename association is\nincomplete or invalid."; break;
    case 28: text = "The DDE transaction could not\nbe completed because the request timed out."; break;
    case 29: text = "The DDE transaction failed."; break;
    case 30: text = "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed."; break;
    case 31: text = "There is no application associated\nwith the given filename extension."; break;
    case 32: text = "The specified dynamic-link library was not found."; break;
    default: break;
  }
  // Codes without a text of their own are shown by number: 4 gives "Unknown Error (4) occurred."
  CString message = "Unable to open hyperlink:\n\n";
  if (text) {
    message += text;
  } else {
    CString unknown;
    unknown.Format("Unknown Error (%d) occurred.", code);
    message += unknown;
  }
  return message;
}

void CHyperlinkStatic::ShowOpenError(int code) { AfxMessageBox(OpenErrorText(code), MB_ICONEXCLAMATION); }
