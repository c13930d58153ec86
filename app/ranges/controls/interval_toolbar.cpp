/*
 * Keeps a table of grab intervals in 100 ns units and offers in a drop-down list those that suit
 * the current media. Entries are reordered and left out, so each one carries its table index as
 * item data, and the getters go through that index rather than the list position.
 * CreateIntervalCombo has to run first, as it makes the combo and sets the fixed intervals;
 * FillIntervals then sets the media-dependent ones and rebuilds the list.
 */
#include "interval_toolbar.h"

#include "ranges_messages.h"

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr LONGLONG kFifteenSeconds = 15 * kSecond;

// Item text by table index.
const char* const kIntervalTexts[CIntervalToolBar::kIntervalCount] = {
    "All", "30 s.", "15 s.", "8 s.", "4 s.", "2 s.", "1 s.", "10 frms", "Every frame", "1 m.", "2 m.", "4 m."};

// Longest interval first, after "All".
const int kListOrder[] = {11, 10, 9, 1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

BEGIN_MESSAGE_MAP(CIntervalToolBar, CToolBarCtrl)
  ON_CBN_SELCHANGE(IDC_INTERVAL_COMBO, OnIntervalSelChange)
END_MESSAGE_MAP()

CIntervalToolBar::CIntervalToolBar() {
  m_comboFont.CreateFont(14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS, "Microsoft Sans Serif");
}

CIntervalToolBar::~CIntervalToolBar() {
  m_comboFont.DeleteObject();
  if (m_intervalCombo.GetSafeHwnd()) m_intervalCombo.DestroyWindow();
  if (GetSafeHwnd()) DestroyWindow();
}

void CIntervalToolBar::CreateIntervalCombo() {
  SendMessage(TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);

  // The separator reserves a gap in the button row; the combo is then laid over the rectangle the
  // toolbar reports for it.
  TBBUTTON separator{};
  separator.iBitmap = 80;  // a separator's width
  separator.idCommand = 12;
  separator.fsState = TBSTATE_ENABLED;
  separator.fsStyle = TBSTYLE_SEP;
  SendMessage(TB_INSERTBUTTON, 12, reinterpret_cast<LPARAM>(&separator));

  RECT rect{};
  SendMessage(TB_GETITEMRECT, 12, reinterpret_cast<LPARAM>(&rect));
  rect.top = 1;
  rect.bottom = 281;  // the height of the dropped list
  m_intervalCombo.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, rect, this,
                         IDC_INTERVAL_COMBO);
  m_intervalCombo.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_comboFont.GetSafeHandle()), TRUE);

  m_intervals[1] = 30 * kSecond;
  m_intervals[2] = 15 * kSecond;
  m_intervals[3] = 8 * kSecond;
  m_intervals[4] = 4 * kSecond;
  m_intervals[5] = 2 * kSecond;
  m_intervals[6] = 1 * kSecond;
  m_intervals[9] = 60 * kSecond;
  m_intervals[10] = 120 * kSecond;
  m_intervals[11] = 240 * kSecond;
}

void CIntervalToolBar::FillIntervals(LONGLONG frameDuration, LONGLONG length) {
  m_intervals[0] = length;
  m_intervals[7] = 10 * frameDuration;
  m_intervals[8] = frameDuration;
  m_intervalCombo.ResetContent();
  m_intervalCombo.SetItemData(m_intervalCombo.AddString(kIntervalTexts[0]), 0);
  // A 60 s clip at 25 frames a second (frame duration 400000) gets "4 s.", since 15 * 4 s is
  // exactly 60 s, but not "8 s.", which would need 120 s. After "All" its list reads 4 s., 2 s., 1
  // s., 10 frms, Every frame.
  for (int index : kListOrder) {
    // Offered only when 15 of them fit into the media; an interval of 0 (no
    // frame duration known) is never offered.
    if (m_intervals[index] > 0 && length >= 15 * m_intervals[index])
      m_intervalCombo.SetItemData(m_intervalCombo.AddString(kIntervalTexts[index]), static_cast<DWORD_PTR>(index));
  }
  m_intervalCombo.SetCurSel(0);
}

LONGLONG CIntervalToolBar::GetInterval() const {
  const int selection = m_intervalCombo.GetCurSel();
  if (selection < 0) return m_intervals[0];
  // If the combo reports an error here, CB_ERR turns into a huge unsigned index, fails the range
  // check and yields the whole length.
  const DWORD_PTR index = m_intervalCombo.GetItemData(selection);
  return index < kIntervalCount ? m_intervals[index] : m_intervals[0];
}

int CIntervalToolBar::IsTimeBased() const {
  const int selection = m_intervalCombo.GetCurSel();
  const DWORD_PTR index = selection < 0 ? 0 : m_intervalCombo.GetItemData(selection);
  if (index == 7 || index == 8) return 0;
  // "All" counts as time based only from 15 s on: a 10 s clip returns 0, a 20 s clip returns 1.
  if (index == 0 && m_intervals[0] < kFifteenSeconds) return 0;
  return 1;
}

int CIntervalToolBar::IsAllSelected() const { return m_intervalCombo.GetCurSel() == 0; }
int CIntervalToolBar::GetCurSel() const { return m_intervalCombo.GetCurSel(); }
int CIntervalToolBar::GetCount() const { return m_intervalCombo.GetCount(); }
int CIntervalToolBar::SetCurSel(int index) { return m_intervalCombo.SetCurSel(index); }

void CIntervalToolBar::OnIntervalSelChange() {
  ::SendMessage(::GetParent(GetSafeHwnd()), WM_INTERVAL_CHANGED, static_cast<WPARAM>(m_intervalCombo.GetCurSel()),
                0);
}
