/*
 * Joins a preview player, a thumbnail grabber and a list of ranges in one dialog, which inherits
 * both engines and answers their callbacks by passing them to its panes, sliders and toolbars.
 * Menu and toolbar commands meet in the same handlers, and these turn to the player or the grabber
 * according to m_nMode. New positions come in through OnPositionChanged, which stores the time and
 * updates panes, sliders and page buttons. Times are in units of 100 ns while the sliders count
 * frames, so m_tFrameDuration converts between them. The grab worker has to end before the grid it
 * draws into.
 */
#include "ranges_dialog.h"

#include "editor_messages.h"
#include "ranges_timeline.h"

#include <cstdio>

namespace {

// The hourglass while a command rebuilds pages or grabs.
class CBusyCursor {
public:
  // SetCursor returns the cursor it replaces, and the destructor puts that one back. Handlers keep
  // this object on the stack, so early returns restore the cursor too.
  CBusyCursor() : m_previous(::SetCursor(::LoadCursor(nullptr, IDC_WAIT))) {}
  ~CBusyCursor() { ::SetCursor(m_previous); }
  // A copy would restore the cursor a second time, at the end of its own life.
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;

private:
  HCURSOR m_previous;
};

struct ToolButton {
  UINT id;
  BYTE style;   // TBSTYLE_SEP for a separator
  UINT bitmap;  // 0 for a separator
};

// Buttons from left to right. Play, Pause and Stop stand together as one check group between
// separators, so checking one releases the other two. An entry added before index 12 shifts the
// gap meant for the interval combo.
const ToolButton kMainButtons[] = {
    {ID_TB_MODE, TBSTYLE_CHECK, IDB_TB_MODE},
    {ID_TB_SEPARATOR, TBSTYLE_SEP, 0},
    {ID_TB_PLAY, TBSTYLE_CHECKGROUP, IDB_TB_PLAY},
    {ID_TB_PAUSE, TBSTYLE_CHECKGROUP, IDB_TB_PAUSE},
    {ID_TB_STOP, TBSTYLE_CHECKGROUP, IDB_TB_STOP},
    {ID_TB_SEPARATOR, TBSTYLE_SEP, 0},
    {ID_TB_FIRST_PAGE, TBSTYLE_BUTTON, IDB_TB_FIRST},
    {ID_TB_PREV_PAGE, TBSTYLE_BUTTON, IDB_TB_PREV},
    {ID_TB_NEXT_PAGE, TBSTYLE_BUTTON, IDB_TB_NEXT},
    {ID_TB_LAST_PAGE, TBSTYLE_BUTTON, IDB_TB_LAST},
    {0, TBSTYLE_SEP, 0},
    {ID_TB_INTERVAL_COARSER, TBSTYLE_BUTTON, IDB_TB_COARSER},
    // index 12: the interval combo, put in by the toolbar itself
    {ID_TB_INTERVAL_FINER, TBSTYLE_BUTTON, IDB_TB_FINER},
    {0, TBSTYLE_SEP, 0},
    {ID_TB_INSERT_START, TBSTYLE_BUTTON, IDB_TB_START_POINT},
    {ID_TB_INSERT_END, TBSTYLE_BUTTON, IDB_TB_END_POINT},
    {0, TBSTYLE_SEP, 0},
    {ID_TB_PROPERTIES, TBSTYLE_BUTTON, IDB_TB_FORM},
};

const ToolButton kAuxButtons[] = {
    {ID_TB_AUX_NEW, TBSTYLE_BUTTON, IDB_TB_BLANK},      {ID_TB_AUX_SAVE, TBSTYLE_BUTTON, IDB_TB_FLOPPY},
    {ID_TB_AUX_OPEN, TBSTYLE_BUTTON, IDB_TB_FOLDER},    {0, TBSTYLE_SEP, 0},
    {ID_TB_AUX_LIST, TBSTYLE_BUTTON, IDB_TB_LIST_WINDOW}, {0, TBSTYLE_SEP, 0},
    {ID_TB_AUX_PLUS, TBSTYLE_BUTTON, IDB_TB_PLUS},      {ID_TB_AUX_MINUS, TBSTYLE_BUTTON, IDB_TB_MINUS},
    {0, TBSTYLE_SEP, 0},                                {ID_TB_AUX_PROPERTIES, TBSTYLE_BUTTON, IDB_TB_FORM},
};

// N is deduced from the table, so a table can grow without a count to keep in step.
template <size_t N>
void AddButtons(CToolBarCtrl& bar, const ToolButton (&buttons)[N]) {
  for (const ToolButton& b : buttons) {
    TBBUTTON button{};
    button.idCommand = static_cast<int>(b.id);
    button.fsState = TBSTATE_ENABLED;
    button.fsStyle = b.style;
    // For a separator iBitmap is its width in pixels, here 8. For a button it is the image index,
    // which AddBitmap returns for the single bitmap it has just added.
    button.iBitmap = b.style == TBSTYLE_SEP ? 8 : bar.AddBitmap(1, b.bitmap);
    bar.AddButtons(1, &button);
  }
}

}  // namespace

// Both toolbars share one click handler, which tells buttons apart by id. OnMenuCommand is reached
// only for ids numbered from ID_PLAY to ID_REMOVE_FRAGMENT, so a new menu id must lie within that
// range.
BEGIN_MESSAGE_MAP(CRangesDialog, CDialog)
  ON_WM_DESTROY()
  ON_WM_TIMER()
  ON_WM_HSCROLL()
  ON_NOTIFY(NM_CLICK, IDC_MAIN_TOOLBAR, OnToolbarClick)
  ON_NOTIFY(NM_CLICK, IDC_AUX_TOOLBAR, OnToolbarClick)
  ON_NOTIFY(NM_RELEASEDCAPTURE, IDC_MAIN_SLIDER, OnMainSliderReleased)
  ON_COMMAND_RANGE(ID_PLAY, ID_REMOVE_FRAGMENT, OnMenuCommand)
  ON_MESSAGE(WM_GET_CURRENT_FRAME, OnGetCurrentFrame)
  ON_MESSAGE(WM_SLIDER_DRAG_END, OnSliderDragEnd)
  ON_MESSAGE(WM_SLIDER_POSITION, OnSliderPosition)
  ON_MESSAGE(WM_GRID_CELL_OPEN, OnGridCellOpen)
  ON_MESSAGE(WM_GRID_CELL_SELECTED, OnGridCellSelected)
  ON_MESSAGE(WM_INTERVAL_CHANGED, OnIntervalChanged)
  ON_MESSAGE(WM_QUERY_COMMAND_ENABLED, OnQueryCommandEnabled)
END_MESSAGE_MAP()

CRangesDialog::CRangesDialog(CWnd* parent) : CDialog(IDD_RANGES, parent) {}

// The stop belongs in this body, where the panes are still whole. The CFrameGrabber base is
// destroyed only after the members, too late for a worker that still uses them.
CRangesDialog::~CRangesDialog() {
  // The worker draws into the grid through this object: it ends first.
  CFrameGrabber::StopWorker();
}

// The base OnInitDialog runs this through UpdateData, and from then on the controls are attached.
// Later UpdateData(FALSE) calls use it to put the two captions on screen. The toolbars are missing
// here because CreateToolBars makes them in code.
void CRangesDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_MAIN_SLIDER, m_mainSlider);
  DDX_Control(dx, IDC_PLAYER_VIEW, m_playerView);
  DDX_Control(dx, IDC_GRABBER_VIEW, m_grabberView);
  DDX_Control(dx, IDC_SUB_SLIDER, m_subSlider);
  DDX_Text(dx, IDC_MAIN_CAPTION, m_strMainCaption);
  DDX_Text(dx, IDC_SUB_CAPTION, m_strSubCaption);
}

// The steps depend on each other: the toolbars must exist before the intervals are filled, the
// media must be open to know its length, and the chosen interval decides the page span and the
// first page.
BOOL CRangesDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CreateToolBars();

  CPreviewPlayer::Open(m_strSourcePath);
  // The grabber, not the player, supplies the duration, frame duration and frame count that the
  // rest of the setup uses.
  m_tDuration = CFrameGrabber::Open(m_strSourcePath);
  m_tFrameDuration = CFrameGrabber::m_frameDuration;
  m_nFrameCount = CFrameGrabber::m_frameCount;
  // The casts to the common base give the braced list a single element type.
  for (CPreviewPane* view : {static_cast<CPreviewPane*>(&m_playerView), static_cast<CPreviewPane*>(&m_grabberView)}) {
    view->m_tLength = m_tDuration;
    view->m_tFrameDuration = m_tFrameDuration;
  }

  m_mainToolBar.FillIntervals(m_tFrameDuration, m_tDuration);
  const LONGLONG interval = m_mainToolBar.GetInterval();
  m_tPageSpan = PageSpanFor(interval, m_tDuration);

  m_bShowTime = m_mainToolBar.IsTimeBased();
  m_subSlider.m_bShowTime = m_mainToolBar.IsTimeBased();
  m_subSlider.m_tSpan = m_tPageSpan;
  m_subSlider.m_tLength = m_tDuration;
  m_subSlider.m_tFrameDuration = m_tFrameDuration;
  // The slider and the page both point at the dialog's one range list, so they need no update of
  // their own copy when a point is added.
  m_subSlider.m_pRangeList = &m_rangeList;
  m_page.m_length = m_tDuration;
  m_page.m_frameDuration = m_tFrameDuration;
  m_page.m_pRangeList = &m_rangeList;

  m_page.BuildPage(interval, 0, 0, TRUE);
  SetTimelineRange();

  CString caption;
  caption.Format("Ranges - %s", m_strSourcePath.GetString());
  SetWindowText(caption);

  UpdatePageButtons();
  // m_nMode starts at 1, so the dialog opens on the player with the grabber pane hidden, and
  // UpdateModeControls below sets the buttons to match.
  m_grabberView.ShowWindow(SW_HIDE);
  UpdateMainSliderTics();
  UpdateSliderCaptions();
  UpdateModeControls();

  m_rangeList.m_frameCount = m_nFrameCount;
  m_rangeList.m_notifyWindow = m_subSlider.GetSafeHwnd();
  // TRUE lets the dialog manager give the focus to the first control.
  return TRUE;
}

void CRangesDialog::CreateToolBars() {
  RECT client{};
  GetClientRect(&client);
  // CCS_NORESIZE keeps the rectangles given below; without it a toolbar picks its own size and
  // position in the parent. WS_VISIBLE is absent, hence the ShowWindow calls.
  const DWORD style = WS_CHILD | TBSTYLE_FLAT | TBSTYLE_TRANSPARENT | TBSTYLE_TOOLTIPS | CCS_NORESIZE;
  m_mainToolBar.Create(style, RECT{10, client.top + 327, client.right - 10, client.top + 357}, this, IDC_MAIN_TOOLBAR);
  m_mainToolBar.ShowWindow(SW_SHOW);
  m_mainToolBar.SetButtonSize(CSize(16, 16));
  // A toolbar accepts a bitmap size only before its first bitmap is added, so this has to precede
  // AddButtons.
  m_mainToolBar.SetBitmapSize(CSize(16, 16));
  AddButtons(m_mainToolBar, kMainButtons);

  m_auxToolBar.Create(style, RECT{20, client.top + 505, client.right - 22, client.top + 535}, this, IDC_AUX_TOOLBAR);
  m_auxToolBar.ShowWindow(SW_SHOW);
  m_auxToolBar.SetButtonSize(CSize(16, 16));
  m_auxToolBar.SetBitmapSize(CSize(16, 16));
  AddButtons(m_auxToolBar, kAuxButtons);

  // The combo goes in once the buttons exist, because its place is counted among them.
  m_mainToolBar.CreateIntervalCombo();
  for (CToolBarCtrl* bar : {static_cast<CToolBarCtrl*>(&m_mainToolBar), &m_auxToolBar})
    if (CToolTipCtrl* tips = bar->GetToolTips()) tips->Activate(TRUE);
}

// Sees messages before they are dispatched, which lets the tooltips follow the mouse over the
// buttons. The window check covers messages that arrive before the toolbars are created.
BOOL CRangesDialog::PreTranslateMessage(MSG* msg) {
  for (CToolBarCtrl* bar : {static_cast<CToolBarCtrl*>(&m_mainToolBar), &m_auxToolBar})
    if (bar->GetSafeHwnd())
      if (CToolTipCtrl* tips = bar->GetToolTips()) tips->RelayEvent(msg);
  return CDialog::PreTranslateMessage(msg);
}

// Runs ahead of the message map. Graph events are handled here, the player is closed while the
// window still exists, and each message is offered to the player before normal dispatch.
LRESULT CRangesDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) CPreviewPlayer::Close();
  if (message == WM_GRAPH_NOTIFY) CPreviewPlayer::HandleGraphEvents();
  CPreviewPlayer::ForwardOwnerMessage(GetSafeHwnd(), message, wParam, lParam);
  return CDialog::WindowProc(message, wParam, lParam);
}

// ---------------------------------------------------------------- engine operations

void CRangesDialog::OnStatusText(CString text) {
  // A state that is neither stopped nor paused checks Play. In grabber mode the group is left
  // alone, since OnToggleMode has set it to Pause.
  const int state = CPreviewPlayer::GetState();
  if (IsPlayerMode() && m_mainToolBar.GetSafeHwnd()) {
    const UINT button = state == STATE_STOPPED ? ID_TB_STOP : state == STATE_PAUSED ? ID_TB_PAUSE : ID_TB_PLAY;
    m_mainToolBar.CheckButton(button, TRUE);
  }
  // SendMessage returns only after the pane has handled the text, so the pointer into this
  // parameter stays valid for that long. A posted message would arrive after the string is gone.
  if (m_playerView.GetSafeHwnd())
    m_playerView.SendMessage(WM_PANE_SET_STATUS, reinterpret_cast<WPARAM>(text.GetString()), state);
}

HWND CRangesDialog::GetVideoOwnerWindow() { return m_playerView.GetSafeHwnd(); }
HWND CRangesDialog::GetMessageDrainWindow() { return m_playerView.GetSafeHwnd(); }
// Notifications go to the dialog itself, because its WindowProc is where WM_GRAPH_NOTIFY is
// handled.
HWND CRangesDialog::GetNotifyWindow() { return GetSafeHwnd(); }

// Stopping first keeps at most one position timer alive. It ticks every 100 ms and OnTimer then
// asks the player for its position.
void CRangesDialog::StartPositionTimer() {
  StopPositionTimer();
  m_positionTimer = SetTimer(POSITION_TIMER_ID, 100, nullptr);
}

// Clearing the id makes a repeated call harmless, as when OnStop is followed by OnDestroy.
void CRangesDialog::StopPositionTimer() {
  if (m_positionTimer) KillTimer(m_positionTimer);
  m_positionTimer = 0;
}

// A step is as long as the current page, which UpdateSliders shortens on the last page.
LONGLONG CRangesDialog::GetStepLength() { return m_tPageSpan; }

void CRangesDialog::GetViewClientRect(RECT* rect) { m_playerView.GetClientRect(rect); }

void CRangesDialog::StoreVideoRect(int left, int top, int right, int bottom) {
  m_playerView.m_videoRect[0] = left;
  m_playerView.m_videoRect[1] = top;
  m_playerView.m_videoRect[2] = right;
  m_playerView.m_videoRect[3] = bottom;
}

void CRangesDialog::RepaintGrid() { m_grabberView.RepaintGrid(); }
void CRangesDialog::DeliverFrame(const tag_GrabbedFrame& frame) { m_grabberView.PutFrame(frame); }
int CRangesDialog::FindFrameAtTime(LONGLONG time) { return m_grabberView.SelectTime(time); }
HWND CRangesDialog::GetGridWindow() { return m_grabberView.GetSafeHwnd(); }
LONGLONG CRangesDialog::GetInterval() { return m_mainToolBar.GetInterval(); }

// Each parameter is the address of a pointer owned by the sender, or zero if that part is not
// wanted. Only pointers into the frame buffer are handed out; no pixels are copied here.
LRESULT CRangesDialog::OnGetCurrentFrame(WPARAM wParam, LPARAM lParam) {
  if (wParam) *reinterpret_cast<BYTE**>(wParam) = m_frameBuffer.Pixels();
  if (lParam) *reinterpret_cast<BYTE**>(lParam) = m_frameBuffer.Format();
  return 0;
}

// ---------------------------------------------------------------- commands

void CRangesDialog::OnToolbarClick(NMHDR* header, LRESULT* result) {
  // For a toolbar, dwItemSpec holds the command id of the clicked button. A click beside the
  // buttons gives -1, which ends in the default case of the switch.
  DispatchToolbarCommand(static_cast<UINT>(reinterpret_cast<NMMOUSE*>(header)->dwItemSpec));
  *result = 0;
}

void CRangesDialog::DispatchToolbarCommand(UINT id) {
  switch (id) {
    case ID_TB_MODE: OnToggleMode(); break;
    case ID_TB_PLAY: OnPlay(); break;
    case ID_TB_PAUSE: OnPause(); break;
    case ID_TB_STOP: OnStop(); break;
    case ID_TB_FIRST_PAGE: OnFirstPage(); break;
    case ID_TB_LAST_PAGE: OnLastPage(); break;
    case ID_TB_NEXT_PAGE: OnNextPage(); break;
    case ID_TB_PREV_PAGE: OnPreviousPage(); break;
    case ID_TB_INTERVAL_COARSER: OnIntervalCoarser(); break;
    case ID_TB_INTERVAL_FINER: OnIntervalFiner(); break;
    case ID_TB_INSERT_START: OnInsertStartPoint(); break;
    case ID_TB_INSERT_END: OnInsertEndPoint(); break;
    case ID_TB_PROPERTIES: OnProperties(); break;
    default: break;  // the auxiliary buttons have no action
  }
}

// Mirrors DispatchToolbarCommand with the menu's own ids, so a command offered in both places
// needs a case in both. Removing a fragment is offered only here.
void CRangesDialog::OnMenuCommand(UINT id) {
  switch (id) {
    case ID_TOGGLE_MODE: OnToggleMode(); break;
    case ID_PLAY: OnPlay(); break;
    case ID_PAUSE: OnPause(); break;
    case ID_STOP: OnStop(); break;
    case ID_FIRST_PAGE: OnFirstPage(); break;
    case ID_LAST_PAGE: OnLastPage(); break;
    case ID_NEXT_PAGE: OnNextPage(); break;
    case ID_PREV_PAGE: OnPreviousPage(); break;
    case ID_INTERVAL_COARSER: OnIntervalCoarser(); break;
    case ID_INTERVAL_FINER: OnIntervalFiner(); break;
    case ID_INSERT_START_POINT: OnInsertStartPoint(); break;
    case ID_INSERT_END_POINT: OnInsertEndPoint(); break;
    case ID_REMOVE_FRAGMENT: OnRemoveFragment(); break;
    case ID_PROPERTIES: OnProperties(); break;
    default: break;
  }
}

// No timer is started here; the player does that through the StartPositionTimer override.
void CRangesDialog::OnPlay() { CPreviewPlayer::Run(); }
void CRangesDialog::OnPause() { CPreviewPlayer::Pause(FALSE); }

void CRangesDialog::OnStop() {
  CPreviewPlayer::Stop();
  StopPositionTimer();
}

// The intervals are listed from coarse to fine, so coarser means a lower index and finer a higher
// one.
void CRangesDialog::OnIntervalCoarser() { SelectPreviousInterval(); }
void CRangesDialog::OnIntervalFiner() { SelectNextInterval(); }

void CRangesDialog::OnToggleMode() {
  CBusyCursor busy;
  if (IsPlayerMode()) {
    // The mode changes before the calls below, because callbacks they may cause, such as
    // OnStatusText and OnPositionChanged, branch on it.
    m_nMode = 0;
    UpdateModeControls();
    m_mainToolBar.CheckButton(ID_TB_PAUSE, TRUE);
    m_mainToolBar.CheckButton(ID_TB_MODE, TRUE);
    CPreviewPlayer::Pause(FALSE);
    // The grid opens around the player's current time, so the user stays at the same place in the
    // media when the view changes.
    CFrameGrabber::ShowPageAt(m_tCurrentPosition, TRUE);
    m_grabberView.ShowWindow(SW_SHOW);
    m_playerView.ShowWindow(SW_HIDE);
  } else {
    SwitchToPlayerMode();
  }
}

// Used by the toggle and by opening a grid cell. It does not start playback: a player paused on
// entering the grabber is still paused afterwards.
void CRangesDialog::SwitchToPlayerMode() {
  m_nMode = 1;
  UpdateModeControls();
  CPreviewPlayer::ShowVideo();
  m_grabberView.ShowWindow(SW_HIDE);
  m_playerView.ShowWindow(SW_SHOW);
  m_mainToolBar.CheckButton(ID_TB_MODE, FALSE);
}

// Play, Pause and Stop work in player mode only. The page and interval commands exist in both
// modes, so their buttons depend on their own limits instead.
void CRangesDialog::UpdateModeControls() {
  for (UINT id : {ID_TB_PLAY, ID_TB_PAUSE, ID_TB_STOP}) m_mainToolBar.EnableButton(id, IsPlayerMode());
  UpdateIntervalButtons();
  UpdatePageButtons();
}

// Previous goes off at time 0 and next on the last page. With "All" a single page covers the
// media, so both are off.
void CRangesDialog::UpdatePageButtons() {
  m_mainToolBar.EnableButton(ID_TB_PREV_PAGE, GetPageStart() != 0);
  m_mainToolBar.EnableButton(ID_TB_NEXT_PAGE, !CFrameGrabber::IsLastPage());
}

void CRangesDialog::UpdateIntervalButtons() {
  const int selection = m_mainToolBar.GetCurSel();
  m_mainToolBar.EnableButton(ID_TB_INTERVAL_FINER, selection != m_mainToolBar.GetCount() - 1);
  m_mainToolBar.EnableButton(ID_TB_INTERVAL_COARSER, selection != 0);
}

// The page ids use the same tests as UpdatePageButtons, so menu and toolbar agree. An id without a
// case here gets 0.
LRESULT CRangesDialog::OnQueryCommandEnabled(WPARAM wParam, LPARAM) {
  switch (static_cast<UINT>(wParam)) {
    case ID_FIRST_PAGE:
    case ID_LAST_PAGE: return 1;
    case ID_PREV_PAGE: return GetPageStart() != 0;
    case ID_NEXT_PAGE: return !CFrameGrabber::IsLastPage();
    case ID_INTERVAL_COARSER: return m_mainToolBar.GetCurSel() > 0;
    case ID_INTERVAL_FINER: return m_mainToolBar.GetCurSel() != m_mainToolBar.GetCount() - 1;
    default: return 0;
  }
}

// ---------------------------------------------------------------- page commands

void CRangesDialog::OnFirstPage() {
  CBusyCursor busy;
  if (!IsPlayerMode()) return CFrameGrabber::ShowFirstPage();
  // In player mode the page is rebuilt before the player moves, so that a position report caused
  // by the seek finds the new page when UpdateSliders reads its start. The other three page
  // commands keep the same order.
  m_page.BuildPage(GetInterval(), 0, 0, TRUE);
  CPreviewPlayer::SeekToStart();
}

void CRangesDialog::OnLastPage() {
  CBusyCursor busy;
  if (!IsPlayerMode()) return CFrameGrabber::ShowLastPage();
  const LONGLONG interval = GetInterval();
  const LONGLONG t = LastPageStartFor(Duration(), interval);
  m_page.BuildPage(interval, t, t, TRUE);
  CPreviewPlayer::SeekToEnd();
}

void CRangesDialog::OnNextPage() {
  CBusyCursor busy;
  if (!IsPlayerMode()) return CFrameGrabber::ShowNextPage();
  // The new start is worked out from the current page, so it must be read before BuildPage
  // replaces that page.
  const LONGLONG t = m_page.NextPageStart();
  m_page.BuildPage(GetInterval(), t, t, TRUE);
  CPreviewPlayer::StepForward();
}

void CRangesDialog::OnPreviousPage() {
  CBusyCursor busy;
  if (!IsPlayerMode()) return CFrameGrabber::ShowPreviousPage();
  const LONGLONG t = m_page.PreviousPageStart();
  m_page.BuildPage(GetInterval(), t, t, TRUE);
  CPreviewPlayer::StepBackward();
}

// ---------------------------------------------------------------- intervals

void CRangesDialog::SelectPreviousInterval() {
  const int selection = m_mainToolBar.GetCurSel();
  // Covers the first entry as well as a missing selection, which is negative.
  if (selection <= 0) return;
  m_mainToolBar.SetCurSel(selection - 1);
  ApplyInterval();
  UpdateIntervalButtons();
}

void CRangesDialog::SelectNextInterval() {
  const int selection = m_mainToolBar.GetCurSel();
  // With six entries a selection of 4 moves on to 5, and a selection of 5 returns here without
  // rebuilding anything.
  if (selection < 0 || selection >= m_mainToolBar.GetCount() - 1) return;
  m_mainToolBar.SetCurSel(selection + 1);
  ApplyInterval();
  UpdateIntervalButtons();
}

LRESULT CRangesDialog::OnIntervalChanged(WPARAM, LPARAM) {
  ApplyInterval();
  UpdateIntervalButtons();
  return 0;
}

// Common end of the combo and of the coarser and finer commands. The span has to be recomputed
// first, because RefreshTimeline hands it to the sub slider.
void CRangesDialog::ApplyInterval() {
  CBusyCursor busy;
  const LONGLONG interval = m_mainToolBar.GetInterval();
  m_tPageSpan = PageSpanFor(interval, m_tDuration);
  m_bShowTime = m_mainToolBar.IsTimeBased();
  if (IsPlayerMode()) {
    m_page.BuildPage(interval, m_tCurrentPosition, 0, FALSE);
  } else {
    CFrameGrabber::ShowPageAt(m_tCurrentPosition, FALSE);
    // Rebuilding the grid may select a slot whose time differs from the old position. Taking over
    // the selected time makes the seek below bring the player to that slot.
    m_tCurrentPosition = m_selectedTime;
  }
  RefreshTimeline();
  CPreviewPlayer::Seek(m_tCurrentPosition);
  UpdatePageButtons();
}

// ---------------------------------------------------------------- position and sliders

void CRangesDialog::OnPositionChanged(LONGLONG t) {
  // Stored first, since the insert commands and the grabber calls take their time from here.
  m_tCurrentPosition = t;
  if (m_playerView.GetSafeHwnd()) m_playerView.SendMessage(WM_PANE_SET_POSITION, reinterpret_cast<WPARAM>(&t), 0);
  if (m_grabberView.GetSafeHwnd()) m_grabberView.SendMessage(WM_PANE_SET_POSITION, reinterpret_cast<WPARAM>(&t), 0);
  UpdateSliders(t);
  UpdatePageButtons();
  // Only grabber mode passes the time on to the player. In player mode the player would be
  // repositioned by its own reports.
  if (!IsPlayerMode()) CPreviewPlayer::SetPositionQuiet(t);
}

void CRangesDialog::UpdateSliders(LONGLONG t) {
  const LONGLONG pageStart = GetPageStart();
  // The old span is kept so that the timeline is refreshed only when the span really changes, as
  // on entering or leaving the last page, and not at each position report.
  const LONGLONG oldSpan = m_tPageSpan;
  if (CFrameGrabber::IsLastPage()) {
    m_subSlider.m_bLastPage = TRUE;
    // The last page may be shorter than the others: one that starts at 15 s in 20 s of media spans
    // 5 s, while a full page at an interval of 1 s spans 15 s.
    m_tPageSpan = m_tDuration - pageStart;
  } else {
    if (!m_mainToolBar.IsAllSelected()) m_tPageSpan = GetInterval() * kSlotsPerPage;
    m_subSlider.m_bLastPage = FALSE;
  }
  if (m_tPageSpan != oldSpan) RefreshTimeline();
  // At 25 frames a second a frame lasts 400000 units, so 5 s, or 50000000, becomes slider position
  // 125. The test for zero guards the division.
  if (m_tFrameDuration > 0 && m_mainSlider.GetSafeHwnd()) m_mainSlider.SetPos(static_cast<int>(t / m_tFrameDuration));
  if (!m_page.IsEmpty()) m_subSlider.SetPosition(t, m_page.FirstSlotTime(), TRUE);
}

void CRangesDialog::SetTimelineRange() { m_subSlider.SetRangeFromLength(GetInterval()); }

// The display mode and span are set before the range is derived. The captions come last because
// they print the tic length that UpdateMainSliderTics has just stored.
void CRangesDialog::RefreshTimeline() {
  m_subSlider.m_bShowTime = m_mainToolBar.IsTimeBased();
  m_subSlider.m_tSpan = m_tPageSpan;
  SetTimelineRange();
  UpdateMainSliderTics();
  if (!m_page.IsEmpty()) m_subSlider.SetWindowStart(m_page.FirstSlotTime());
  UpdateSliderCaptions();
}

void CRangesDialog::UpdateMainSliderTics() {
  RECT channel{};
  if (m_mainSlider.GetSafeHwnd()) m_mainSlider.SendMessage(TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
  // Computed even without a slider window, with a channel width of 0, since the caption needs a
  // tic length too.
  m_nMainTicLength = static_cast<LONG>(MainTicLength(m_nFrameCount, GetInterval(), m_tFrameDuration,
                                                     m_mainToolBar.IsAllSelected(), m_mainToolBar.IsTimeBased(),
                                                     channel.right - channel.left));
  if (!m_mainSlider.GetSafeHwnd()) return;
  m_mainSlider.SetTicFreq(m_nMainTicLength);
  // The range ends at the frame count itself, so 500 frames give 0 to 500 and a time equal to the
  // full duration still has a position.
  m_mainSlider.SetRange(0, static_cast<int>(m_nFrameCount), TRUE);
}

CString CRangesDialog::FormatSliderCaption(const char* name, LONGLONG ticLength) {
  // The leading :: is needed because this member hides the free function of the same name.
  return ::FormatSliderCaption(name, ticLength, m_tFrameDuration, m_mainToolBar.IsTimeBased()).c_str();
}

void CRangesDialog::UpdateSliderCaptions() {
  m_strMainCaption = FormatSliderCaption("Main", m_nMainTicLength);
  // The frames of one interval, or of one fifteenth of the media for "All",
  // as the sub slider last set its tics.
  const LONGLONG interval = GetInterval();
  // An interval of 1 s at 400000 units a frame gives 25 frames. For "All" on 20 s of media the
  // interval is the whole duration, 500 frames, and the division by 15 leaves 33.
  LONGLONG subTic = m_tFrameDuration > 0 ? interval / m_tFrameDuration : 0;
  if (interval == m_tDuration) subTic /= kSlotsPerPage;
  m_strSubCaption = FormatSliderCaption("Sub", subTic);
  UpdateData(FALSE);
}

CPreviewPane& CRangesDialog::VisibleView() {
  return IsPlayerMode() ? static_cast<CPreviewPane&>(m_playerView) : static_cast<CPreviewPane&>(m_grabberView);
}

void CRangesDialog::OnDestroy() {
  // A grab still running would draw into a grid whose window is going.
  CFrameGrabber::StopWorker();
  StopPositionTimer();
  CDialog::OnDestroy();
}

// The id is not tested because the position timer is the only one this dialog sets; a second timer
// would need a check here.
void CRangesDialog::OnTimer(UINT_PTR id) {
  CPreviewPlayer::UpdatePosition();
  CDialog::OnTimer(id);
}

// While the thumb is dragged the visible pane only previews the time. The player is suspended in
// player mode, and the actual seek waits for OnMainSliderReleased.
void CRangesDialog::OnHScroll(UINT, UINT, CScrollBar*) {
  if (IsPlayerMode()) CPreviewPlayer::Suspend();
  // The frame duration is a LONGLONG, so the product is formed in 64 bits. In an int, 5400 frames
  // of 400000 units would already overflow.
  const LONGLONG t = m_mainSlider.GetPos() * m_tFrameDuration;
  if (!m_page.IsEmpty()) m_subSlider.SetPosition(t, m_page.FirstSlotTime(), FALSE);
  VisibleView().ShowPosition(t, FALSE);
}

void CRangesDialog::OnMainSliderReleased(NMHDR*, LRESULT* result) {
  const LONGLONG t = m_mainSlider.GetPos() * m_tFrameDuration;
  if (IsPlayerMode()) {
    CPreviewPlayer::Seek(t);
    CPreviewPlayer::Resume();
  } else {
    CBusyCursor busy;
    // The seek comes first because it updates m_tCurrentPosition, which the next line uses to
    // choose the page.
    CPreviewPlayer::Seek(t);
    CFrameGrabber::ShowPageAt(m_tCurrentPosition, TRUE);
  }
  *result = 0;
}

// Follows the sub slider during a drag, with the frame number in wParam. The main slider and the
// visible view move along, and in player mode the player stays suspended until OnSliderDragEnd.
LRESULT CRangesDialog::OnSliderPosition(WPARAM wParam, LPARAM) {
  const LONGLONG frame = static_cast<LONGLONG>(wParam);
  const LONGLONG t = frame * m_tFrameDuration;
  m_mainSlider.SetPos(static_cast<int>(frame));
  if (!IsPlayerMode()) CFrameGrabber::SelectContainingTime(t);
  VisibleView().ShowPosition(t, FALSE);
  if (IsPlayerMode()) CPreviewPlayer::Suspend();
  return 0;
}

// Unlike a release of the main slider, this does not rebuild the page: the grabber only selects
// the cell that contains the time.
LRESULT CRangesDialog::OnSliderDragEnd(WPARAM, LPARAM) {
  const LONGLONG t = m_subSlider.GetPositionFrame() * m_tFrameDuration;
  if (IsPlayerMode()) {
    CPreviewPlayer::SetPositionQuiet(t);
    CPreviewPlayer::Resume();
  } else {
    CBusyCursor busy;
    CPreviewPlayer::SetPositionQuiet(t);
    CFrameGrabber::SelectContainingTime(t);
  }
  return 0;
}

// wParam is the address of the cell's time, so the message must be sent, not posted, if that time
// is a local of the sender. Zero switches the view without seeking.
LRESULT CRangesDialog::OnGridCellOpen(WPARAM wParam, LPARAM) {
  if (wParam) CPreviewPlayer::Seek(*reinterpret_cast<const LONGLONG*>(wParam));
  SwitchToPlayerMode();
  return 0;
}

LRESULT CRangesDialog::OnGridCellSelected(WPARAM wParam, LPARAM) {
  if (wParam) CPreviewPlayer::Seek(*reinterpret_cast<const LONGLONG*>(wParam));
  return 0;
}

// ---------------------------------------------------------------- points and fragments

void CRangesDialog::OnInsertStartPoint() {
  if (m_tFrameDuration <= 0) return;
  const LONGLONG f = m_tCurrentPosition / m_tFrameDuration;
  // Read before the insertion, because completing a range uses up the pending end and its frame is
  // still needed to mark the cells.
  const LONGLONG notedEnd = m_rangeList.m_pendingEnd;
  // A refused point leaves the marks in the grid as they were.
  if (!m_rangeList.InsertStartPoint(f)) return;
  if (m_rangeList.m_bPending)
    m_grabberView.MovePointMark();
  else
    m_grabberView.MarkRange(m_tCurrentPosition, notedEnd * m_tFrameDuration);
}

void CRangesDialog::OnInsertEndPoint() {
  if (m_tFrameDuration <= 0) return;
  const LONGLONG f = m_tCurrentPosition / m_tFrameDuration;
  // For a start noted at frame 100 and a position of 8 s, the insertion gives the range 100 to
  // 200, and 100 times 400000 turns the start back into 4 s for marking.
  const LONGLONG notedStart = m_rangeList.m_pendingStart;
  if (!m_rangeList.InsertEndPoint(f)) return;
  if (m_rangeList.m_bPending)
    m_grabberView.MovePointMark();
  else
    m_grabberView.MarkRange(notedStart * m_tFrameDuration, m_tCurrentPosition);
}

void CRangesDialog::OnRemoveFragment() {
  CFrameCell* cell = m_grabberView.Grid().GetSelectedCell();
  if (!cell || !cell->m_bRangeMarked || m_tFrameDuration <= 0) return;
  LONGLONG d = GetInterval();
  // For "All" the interval is the whole media, but a cell stands for one fifteenth of it. On 20 s
  // that is 13333333 units, so the second cell removes frames 33 to 66.
  if (d >= m_tDuration) d /= kSlotsPerPage;
  m_rangeList.RemoveInterval(cell->m_tSlotTime / m_tFrameDuration, (cell->m_tSlotTime + d) / m_tFrameDuration);
  m_grabberView.ClearMarks(cell);
}
