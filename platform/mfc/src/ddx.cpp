// Dialog data exchange: controls to members and back, with the framework's
// validation messages.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <mfc/app.h>
#include <mfc/ddx.h>

#include "window_table.h"

using namespace selvane::mfc;

// One object serves a single pass in one direction: TRUE moves control contents into members,
// FALSE writes members into the controls.
CDataExchange::CDataExchange(CWnd* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

// Remembers the control it finds, so that a validation call placed right after the exchange call
// sends focus back to the field it checked. A DDV call separated from its DDX call would point the
// user at another control. A missing control is logged and thrown without a message box.
HWND CDataExchange::PrepareCtrl(int id) {
  HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, id);
  if (!h) {
    std::fprintf(stderr, "data exchange: no control %d in the dialog\n", id);
    throw CUserException();
  }
  m_hWndLastControl = h;
  m_bEditLastControl = FALSE;
  return h;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
  HWND h = PrepareCtrl(id);
  // Set after PrepareCtrl, which clears the flag for the plain controls.
  m_bEditLastControl = TRUE;
  return h;
}

// Never returns. Callers depend on the throw to skip their assignment, so a rejected entry leaves
// the member unchanged. Focus and the select-all for edits happen only when saving.
void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_hWndLastControl) {
    ::SetFocus(m_hWndLastControl);
    if (m_bEditLastControl) ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
  }
  throw CUserException();
}

namespace {

std::string TextOf(HWND h) {
  int n = ::GetWindowTextLength(h);
  // One extra byte makes room for the terminator. The resize below then trims to the count
  // actually copied, and a negative count gives an empty string.
  std::string s(static_cast<size_t>(n) + 1, '\0');
  int got = ::GetWindowText(h, s.data(), n + 1);
  s.resize(static_cast<size_t>(got < 0 ? 0 : got));
  return s;
}

void Prompt(UINT id) { AfxMessageBox(id, MB_OK | MB_ICONEXCLAMATION); }

// Blanks, an optional sign (signed only), digits, blanks: anything else fails.
bool ParseInteger(const std::string& text, bool isSigned, long long lo, long long hi, long long& out) {
  const char* p = text.c_str();
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') {
    // Unsigned fields accept a plus sign but refuse any minus, even "-0".
    if (!isSigned && *p == '-') return false;
    neg = *p == '-';
    ++p;
  }
  if (*p < '0' || *p > '9') return false;
  long long v = 0;
  while (*p >= '0' && *p <= '9') {
    v = v * 10 + (*p - '0');
    // The cap lies above UINT_MAX and above the magnitude of INT_MIN, so what it rejects would
    // fail the range test anyway. Stopping here keeps a long run of digits from overflowing v.
    if (v > 0x1FFFFFFFFLL) return false;
    ++p;
  }
  while (*p == ' ' || *p == '\t') ++p;
  if (*p) return false;
  if (neg) v = -v;
  // Checked after the sign is applied: "-2147483648" builds 2147483648, becomes INT_MIN and
  // passes, while the same digits without the sign exceed INT_MAX and fail. On failure out is left
  // untouched.
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

// Shared by the integer DDX_Text overloads. The bounds passed in fit T, so the narrowing cast
// loses nothing. A number outside them gets the same message as malformed text.
template <class T>
void ExchangeInteger(CDataExchange* dx, int id, T& value, bool isSigned, long long lo, long long hi) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    long long v = 0;
    if (!ParseInteger(TextOf(h), isSigned, lo, hi, v)) {
      Prompt(isSigned ? AFX_IDP_PARSE_INT : AFX_IDP_PARSE_UINT);
      dx->Fail();
    }
    value = static_cast<T>(v);
  } else {
    char buf[32];
    if (isSigned) std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
    else std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    ::SetWindowText(h, buf);
  }
}

// Tells the user the allowed bounds, then throws through Fail. The message comes first because
// nothing after Fail runs.
void RangeFail(CDataExchange* dx, const std::string& lo, const std::string& hi) {
  CString text;
  AfxFormatString2(text, AFX_IDP_PARSE_INT_RANGE, lo.c_str(), hi.c_str());
  AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}

// Collects the radio buttons from first up to the next sibling with WS_GROUP, in the parent's
// child order. Other controls in between are skipped and take no index: radio, label, radio gives
// indexes 0 and 1. An unknown window or parent gives an empty group.
std::vector<HWND> RadioGroup(CDataExchange* dx, HWND first) {
  std::vector<HWND> group;
  RecordPtr rec = Find(first);
  if (!rec) return group;
  RecordPtr parent = Find(rec->parent);
  if (!parent) return group;
  const auto& kids = parent->children;
  bool in = false;
  for (HWND c : kids) {
    RecordPtr r = Find(c);
    if (!r) continue;
    // Tested before WS_GROUP, since the first button normally carries that style itself and would
    // otherwise end its own group.
    if (c == first) in = true;
    else if (in && (r->style & WS_GROUP)) break;
    if (!in) continue;
    DWORD t = r->style & BS_TYPEMASK;
    if (r->kind == WndKind::Button && (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON)) group.push_back(c);
  }
  (void)dx;
  return group;
}

}  // namespace

// Binds once: a control object that already has a window returns at once, so later passes in
// either direction cost nothing.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  if (control.m_hWnd) return;
  HWND h = dx->PrepareCtrl(id);
  if (!control.SubclassWindow(h)) {
    std::fprintf(stderr, "data exchange: control %d is already bound\n", id);
    throw CUserException();
  }
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) value = CString(TextOf(h));
  else ::SetWindowText(h, value.GetString());
}

void DDX_Text(CDataExchange* dx, int id, int& value) { ExchangeInteger(dx, id, value, true, INT_MIN, INT_MAX); }
void DDX_Text(CDataExchange* dx, int id, UINT& value) { ExchangeInteger(dx, id, value, false, 0, UINT_MAX); }
// long is as wide as the original's 32-bit LONG.
void DDX_Text(CDataExchange* dx, int id, long& value) { ExchangeInteger(dx, id, value, true, INT_MIN, INT_MAX); }
void DDX_Text(CDataExchange* dx, int id, unsigned long& value) {
  ExchangeInteger(dx, id, value, false, 0, UINT_MAX);
}

void DDX_Text(CDataExchange* dx, int id, double& value) {
  HWND h = dx->PrepareEditCtrl(id);
  if (dx->m_bSaveAndValidate) {
    std::string t = TextOf(h);
    const char* p = t.c_str();
    char* end = nullptr;
    // strtod reports overflow through errno but does not reset it on success, so a stale value
    // would reject good input.
    errno = 0;
    double v = std::strtod(p, &end);
    while (end && (*end == ' ' || *end == '\t')) ++end;
    // Refuses text with no number ("abc"), trailing characters ("1.5x"), overflow ("1e400") and
    // the words "inf" and "nan", which strtod itself accepts.
    if (end == p || (end && *end) || errno == ERANGE || !std::isfinite(v)) {
      Prompt(AFX_IDP_PARSE_REAL);
      dx->Fail();
    }
    value = v;
  } else {
    char buf[64];
    // Fifteen significant digits show 0.1 as "0.1" rather than its long binary expansion. Loading
    // and saving an unedited field can therefore change the last bits of the value.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    ::SetWindowText(h, buf);
  }
}

// The raw check state is exchanged, so a three-state box can store 2 as well as 0 and 1.
void DDX_Check(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessage(h, BM_GETCHECK, 0, 0));
  else ::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

// The id must name the first button of the group; value is a zero-based index within it. Saving
// gives -1 when none is checked, and loading -1 unchecks them all. With three buttons, value 1
// checks the second and clears the others.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  HWND first = dx->PrepareCtrl(id);
  std::vector<HWND> group = RadioGroup(dx, first);
  if (dx->m_bSaveAndValidate) {
    value = -1;
    for (size_t i = 0; i < group.size(); ++i)
      if (::SendMessage(group[i], BM_GETCHECK, 0, 0) == BST_CHECKED) {
        value = static_cast<int>(i);
        break;
      }
  } else {
    for (size_t i = 0; i < group.size(); ++i)
      ::SendMessage(group[i], BM_SETCHECK, static_cast<int>(i) == value ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

// No selection is CB_ERR, which is -1; loading -1 clears the selection.
void DDX_CBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessage(h, CB_GETCURSEL, 0, 0));
  else ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_LBIndex(CDataExchange* dx, int id, int& index) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) index = static_cast<int>(::SendMessage(h, LB_GETCURSEL, 0, 0));
  else ::SendMessage(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CString(TextOf(h));
    return;
  }
  // An exact item is selected; an editable combo otherwise shows the text as it
  // stands (never a longer item that merely starts with it).
  LPARAM text = reinterpret_cast<LPARAM>(value.GetString());
  LRESULT exact = ::SendMessage(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), text);
  RecordPtr rec = Find(h);
  // The low two style bits hold the combo type. A drop-down list has no text field to write to, so
  // without an exact item it falls back to CB_SELECTSTRING, which matches by prefix.
  bool editable = rec && (rec->style & 0x3) != CBS_DROPDOWNLIST;
  if (exact != CB_ERR) {
    ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(exact), 0);
    // Written after the selection, so the field ends up with the member's own text.
    if (editable) ::SetWindowText(h, value.GetString());
  } else if (editable) {
    ::SetWindowText(h, value.GetString());
  } else {
    ::SendMessage(h, CB_SELECTSTRING, static_cast<WPARAM>(-1), text);
  }
}

// Unlike DDX_CBString, this tries no prefix match and does not look at the combo style: without an
// exact item the text goes straight to the window.
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) {
    value = CString(TextOf(h));
    return;
  }
  LRESULT exact = ::SendMessage(h, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(value.GetString()));
  if (exact != CB_ERR) ::SendMessage(h, CB_SETCURSEL, static_cast<WPARAM>(exact), 0);
  else ::SetWindowText(h, value.GetString());
}

void DDX_Slider(CDataExchange* dx, int id, int& value) {
  HWND h = dx->PrepareCtrl(id);
  if (dx->m_bSaveAndValidate) value = static_cast<int>(::SendMessage(h, TBM_GETPOS, 0, 0));
  else ::SendMessage(h, TBM_SETPOS, TRUE, value);
}

// Bounds are inclusive and checked only when saving: with 1 to 10, 10 passes and 11 fails. The
// preceding DDX call has already stored the number by then, so the member keeps the rejected
// value.
void DDV_MinMaxInt(CDataExchange* dx, int value, int minimum, int maximum) {
  if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
  RangeFail(dx, std::to_string(minimum), std::to_string(maximum));
}

void DDV_MinMaxLong(CDataExchange* dx, long value, long minimum, long maximum) {
  if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
  RangeFail(dx, std::to_string(minimum), std::to_string(maximum));
}

void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minimum, UINT maximum) {
  if (!dx->m_bSaveAndValidate || (value >= minimum && value <= maximum)) return;
  RangeFail(dx, std::to_string(minimum), std::to_string(maximum));
}

void DDV_MinMaxDWord(CDataExchange* dx, DWORD value, DWORD minimum, DWORD maximum) {
  DDV_MinMaxUInt(dx, value, minimum, maximum);
}

// A length equal to maxChars passes. The limit is turned into text because the message template
// takes string arguments.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int maxChars) {
  if (!dx->m_bSaveAndValidate || value.GetLength() <= maxChars) return;
  CString text;
  std::string n = std::to_string(maxChars);
  AfxFormatString1(text, AFX_IDP_PARSE_STRING_SIZE, n.c_str());
  AfxMessageBox(text.GetString(), MB_OK | MB_ICONEXCLAMATION);
  dx->Fail();
}
