/*
 * Shows the frame at time 0 of a source and lets the user set a crop rectangle on it. DoModal and
 * Create load the frame before the window exists, because OnInitDialog lays out the controls from
 * its size. The rectangle lives in four unsigned members in frame pixels; typing, dragging and the
 * default button change them and then call DrawFrame. OnSetCursor chooses which edge or corner the
 * pointer is on, and OnMouseMove moves it while the button is down. RunCropDialog wraps all this
 * for callers that hold plain integers.
 */
#include "crop_dialog.h"

#include "child_page.h"

#include "media_engine.h"
#include "options_resource.h"

#include <dshow/streams.h>
#include <win32/text.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrameTop = 11;

// Tolerance of the edge hit test: 100 and 103 are near, 100 and 104 are not.
bool Near(int a, int b) { return std::abs(a - b) <= 3; }

// COM for the frame's loading, on whatever thread shows the dialog.
struct ComScope {
  // A thread that already has COM in the same mode still succeeds here and needs the matching
  // CoUninitialize; a thread set up in another mode fails and must not be uninitialised.
  ComScope() : ok(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (ok) CoUninitialize();
  }
  bool ok;
};

// An edge dragged past its opposite swaps with it, each pushed 5 pixels out;
// near 0 the pushed edge stops at 0.
void MoveLowEdge(UINT& low, UINT& high, UINT value) {
  if (value > high) {
    // The old value is saved because the next line overwrites it. With low 10 and high 50, a drag
    // to 60 gives low 45 and high 65.
    const UINT oldHigh = high;
    high = value + 5;
    low = oldHigh >= 5 ? oldHigh - 5 : 0;
  } else {
    low = value;
  }
}

void MoveHighEdge(UINT& low, UINT& high, UINT value) {
  if (value < low) {
    // With low 40 and high 90, a drag to 3 gives low 0 and high 45. The test against 5 keeps the
    // unsigned subtraction from wrapping round to a huge edge.
    const UINT oldLow = low;
    low = value >= 5 ? value - 5 : 0;
    high = oldLow + 5;
  } else {
    high = value;
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CCropDialog, CDialog)
ON_WM_PAINT()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_BN_CLICKED(IDC_CROP_DEFAULT, OnGetDefault)
ON_EN_KILLFOCUS(IDC_CROP_LEFT, OnLeftKillFocus)
ON_EN_KILLFOCUS(IDC_CROP_RIGHT, OnRightKillFocus)
ON_EN_KILLFOCUS(IDC_CROP_TOP, OnTopKillFocus)
ON_EN_KILLFOCUS(IDC_CROP_BOTTOM, OnBottomKillFocus)
END_MESSAGE_MAP()

CCropDialog::CCropDialog() : CDialog(IDD_CROP) { m_pen.CreatePen(PS_DOT, 1, RGB(0, 0, 0)); }

CCropDialog::~CCropDialog() = default;

void CCropDialog::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_CROP_LEFT, m_nLeft);
  DDX_Text(dx, IDC_CROP_TOP, m_nTop);
  DDX_Text(dx, IDC_CROP_RIGHT, m_nRight);
  DDX_Text(dx, IDC_CROP_BOTTOM, m_nBottom);
}

// The first video stream decides: a failure on it ends the search instead of trying a later
// stream. Every break leaves loaded false, which leads to the message and an empty m_frame.
BOOL CCropDialog::LoadFrame() {
  m_frame.clear();
  bool loaded = false;
  {
    // Declared before the detector so that it is destroyed after it; COM must not be shut down
    // while the interface is still held.
    ComScope com;
    CComPtr<IMediaDet> det;
    const std::u16string path = Utf8ToWide(m_strSource.GetString());
    BSTR name = SysAllocString(path.c_str());
    LONG streams = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaDet,
                                   reinterpret_cast<void**>(&det))) &&
        det && SUCCEEDED(det->put_Filename(name)) && SUCCEEDED(det->get_OutputStreams(&streams))) {
      for (LONG i = 0; i < streams && !loaded; ++i) {
        GUID type = GUID_NULL;
        if (FAILED(det->put_CurrentStream(i)) || FAILED(det->get_StreamType(&type))) break;
        if (type != MEDIATYPE_Video) continue;
        AM_MEDIA_TYPE mt{};
        if (FAILED(det->get_StreamMediaType(&mt))) break;
        // Both sizes are taken before FreeMediaType, since the header may lie in the format block
        // that call frees.
        const BITMAPINFOHEADER* header = FindBitmapHeader(mt);
        const LONG width = header ? header->biWidth : 0;
        // A negative height marks rows stored top-down, so only its magnitude is the frame's
        // height.
        const LONG height = header ? std::abs(header->biHeight) : 0;
        FreeMediaType(mt);
        // With a null buffer the first call only reports how many bytes are needed; the second
        // call below fills a buffer of that size.
        LONG size = 0;
        if (width <= 0 || height <= 0 || FAILED(det->GetBitmapBits(0, &size, nullptr, width, height)) ||
            size < LONG(sizeof(BITMAPINFOHEADER)))
          break;
        std::vector<BYTE> dib(size_t(size), 0);
        if (FAILED(det->GetBitmapBits(0, &size, reinterpret_cast<char*>(dib.data()), width, height))) break;
        // Rows come unpadded; a device-independent bitmap pads them to 4 bytes.
        BITMAPINFOHEADER bih;
        std::memcpy(&bih, dib.data(), sizeof bih);
        // A frame 101 pixels wide has rows of 303 bytes and a stride of 304; at 100 pixels both
        // are 300.
        const size_t row = size_t(width) * 3, stride = (row + 3) & ~size_t(3);
        // The row copies below rely on this check not to read past the end of the buffer.
        if (dib.size() < sizeof bih + row * size_t(height)) break;
        m_frame.assign(sizeof bih + stride * size_t(height), 0);
        // The header is rewritten to describe the padded rows. The positive height means
        // bottom-up, and the copy keeps the rows in the order they came.
        bih.biSize = sizeof bih;
        bih.biWidth = width;
        bih.biHeight = height;
        bih.biPlanes = 1;
        bih.biBitCount = 24;
        bih.biCompression = BI_RGB;
        bih.biSizeImage = DWORD(stride * size_t(height));
        std::memcpy(m_frame.data(), &bih, sizeof bih);
        for (LONG y = 0; y < height; ++y)
          std::memcpy(m_frame.data() + sizeof bih + stride * size_t(y), dib.data() + sizeof bih + row * size_t(y), row);
        m_nFrameWidth = width;
        m_nFrameHeight = height;
        loaded = true;
      }
    }
    SysFreeString(name);
  }
  if (!loaded) {
    m_frame.clear();
    AfxMessageBox("Invalid media source.", MB_OK);
    return FALSE;
  }
  return TRUE;
}

INT_PTR CCropDialog::DoModal() {
  // The -1 differs from IDOK, so RunCropDialog treats a source that cannot be loaded like a
  // cancelled dialog.
  if (!LoadFrame()) return -1;
  return CDialog::DoModal();
}

BOOL CCropDialog::Create(CWnd* parent) {
  if (!LoadFrame()) return FALSE;
  return CDialog::Create(IDD_CROP, parent);
}

// Centres the frame: a client area 700 wide and a frame 640 wide give 30. It is worked out on each
// call, and drawing and mouse handling both use it so that they agree.
int CCropDialog::FrameLeft() const {
  RECT client{};
  GetClientRect(&client);
  return ((client.right - client.left) - m_nFrameWidth) / 2;
}

BOOL CCropDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  m_bDrawing = 1;
  // The controls go below the frame, so every y starts from its height: with 240 rows the left
  // field is placed at 274.
  const int h = m_nFrameHeight;
  struct Place {
    int id, x, y;
  };
  const Place places[] = {
      {IDC_CROP_SIZE_GROUP, 10, h + 20},   {IDC_CROP_LEFT_LABEL, 20, h + 38},  {IDC_CROP_TOP_LABEL, 20, h + 64},
      {IDC_CROP_LEFT, 60, h + 34},         {IDC_CROP_TOP, 60, h + 62},         {IDC_CROP_RIGHT_LABEL, 150, h + 38},
      {IDC_CROP_BOTTOM_LABEL, 150, h + 64}, {IDC_CROP_RIGHT, 190, h + 34},      {IDC_CROP_BOTTOM, 190, h + 62},
      {IDC_CROP_DEFAULT, 290, h + 34},
  };
  for (const Place& p : places)
    if (CWnd* c = GetDlgItem(p.id)) c->SetWindowPos(nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  RECT group{};
  GetDlgItem(IDC_CROP_SIZE_GROUP)->GetWindowRect(&group);
  const UINT groupWidth = UINT(group.right - group.left);
  // A narrow frame must still leave room for the group box and the buttons. A frame 160 wide with
  // a group 270 wide gives 350, and a window 380 wide.
  const int w = UINT(m_nFrameWidth) < groupWidth ? int(groupWidth) + 80 : m_nFrameWidth;
  SetWindowPos(nullptr, 0, 0, w + 30, h + 125, SWP_NOMOVE | SWP_NOZORDER);
  // Aligns a button by its right edge, 12 pixels beyond w, whatever its own width.
  auto placeButton = [&](int id, int y) {
    CWnd* button = GetDlgItem(id);
    RECT r{};
    button->GetWindowRect(&r);
    button->SetWindowPos(nullptr, w + 12 - (r.right - r.left), y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  };
  placeButton(IDOK, h + 42);
  placeButton(IDCANCEL, h + 67);
  UpdateData(FALSE);
  return TRUE;
}

// Draws straight to the client area, so it can be called outside WM_PAINT. Painting the frame
// first wipes out the rectangle drawn before.
void CCropDialog::DrawFrame() {
  if (m_frame.size() < sizeof(BITMAPINFOHEADER)) return;
  const int x0 = FrameLeft();
  const UINT width = UINT(m_nFrameWidth), height = UINT(m_nFrameHeight);
  // Clamping is for the drawing only; the members keep the values that were typed or dragged.
  const int L = int(std::min(m_nLeft, width)), R = int(std::min(m_nRight, width));
  const int T = int(std::min(m_nTop, height)), B = int(std::min(m_nBottom, height));
  CDC* dc = GetDC();
  if (dc) {
    const auto* info = reinterpret_cast<const BITMAPINFO*>(m_frame.data());
    ::SetDIBitsToDevice(dc->GetSafeHdc(), x0, kFrameTop, DWORD(m_nFrameWidth), DWORD(m_nFrameHeight), 0, 0, 0,
                        UINT(m_nFrameHeight), m_frame.data() + sizeof(BITMAPINFOHEADER), info, DIB_RGB_COLORS);
    // This mode combines the inverse of the pen with the screen, so the black pen leaves white
    // dots on the frame.
    const int oldRop = dc->SetROP2(R2_MERGEPENNOT);
    CPen* oldPen = dc->SelectObject(&m_pen);
    dc->SelectClipRgn(nullptr);
    // Right and bottom lie just past the last pixel kept. A right of 320 draws at x0 + 319, and a
    // bottom of 240 at y 250, which is row 239 below the frame's top at 11.
    dc->MoveTo(x0 + L, T + kFrameTop);
    dc->LineTo(x0 + R - 1, T + kFrameTop);
    dc->LineTo(x0 + R - 1, B + 10);
    dc->LineTo(x0 + L, B + 10);
    dc->LineTo(x0 + L, T + kFrameTop);
    // The old pen goes back before the DC is released, so that m_pen is not left selected in it.
    dc->SelectObject(oldPen);
    dc->SetROP2(oldRop);
    ReleaseDC(dc);
  }
  CString caption;
  caption.Format("Crop - width: %d, height: %d", int(m_nRight - m_nLeft), int(m_nBottom - m_nTop));
  SetWindowText(caption);
}

void CCropDialog::OnPaint() {
  // DrawFrame uses a DC of its own, but this one is still needed: it validates the window, without
  // which WM_PAINT would keep coming.
  CPaintDC dc(this);
  if (m_bDrawing) DrawFrame();
}

BOOL CCropDialog::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT pt{};
  ::GetCursorPos(&pt);
  ScreenToClient(&pt);
  const int x0 = FrameLeft();
  const UINT width = UINT(m_nFrameWidth), height = UINT(m_nFrameHeight);
  const int xL = x0 + int(std::min(m_nLeft, width)), xR = x0 + int(std::min(m_nRight, width));
  const int yT = int(std::min(m_nTop, height)) + 10, yB = int(std::min(m_nBottom, height)) + 10;
  const int x = pt.x, y = pt.y;
  LPCSTR cursor = nullptr;
  int mode = 0;
  // Corners are tested before edges because a point near a corner is also near an edge. With the
  // left edge at 100 and the top at 50, the point 102, 48 gives mode 5 and not 1 or 4.
  if (Near(x, xL) && Near(y, yT)) cursor = IDC_SIZENWSE, mode = 5;
  else if (Near(x, xR) && Near(y, yT)) cursor = IDC_SIZENESW, mode = 6;
  else if (Near(y, yB) && Near(x, xL)) cursor = IDC_SIZENESW, mode = 7;
  else if (Near(y, yB) && Near(x, xR)) cursor = IDC_SIZENWSE, mode = 8;
  else if (xL <= x && x <= xR && Near(y, yT)) cursor = IDC_SIZENS, mode = 1;
  else if (xL <= x && x <= xR && Near(y, yB)) cursor = IDC_SIZENS, mode = 2;
  else if (yT <= y && y <= yB && Near(x, xL)) cursor = IDC_SIZEWE, mode = 4;
  else if (yT <= y && y <= yB && Near(x, xR)) cursor = IDC_SIZEWE, mode = 3;
  if (!cursor) return CDialog::OnSetCursor(wnd, hitTest, message);
  ::SetCursor(::LoadCursor(nullptr, cursor));
  // A miss leaves the mode as it was, so a drag that outruns its edge goes on moving that edge.
  m_nDragMode = mode;
  return TRUE;
}

void CCropDialog::OnLButtonDown(UINT flags, CPoint point) {
  m_bDragging = 1;
  CDialog::OnLButtonDown(flags, point);
}

void CCropDialog::OnLButtonUp(UINT flags, CPoint point) {
  m_bDragging = 0;
  m_nDragMode = 0;
  CDialog::OnLButtonUp(flags, point);
}

void CCropDialog::OnMouseMove(UINT flags, CPoint point) {
  const int x0 = FrameLeft();
  const int x = point.x, y = point.y;
  // The mouse is not captured, so a release far outside might never be seen; leaving the frame by
  // more than a small margin ends the drag instead.
  if (y < 8 || y > m_nFrameHeight + 12 || x < x0 - 2 || x > x0 + m_nFrameWidth + 2) {
    m_bDragging = 0;
  } else if (m_bDragging && m_nDragMode) {
    // The margin lets the pointer be slightly left of or above the frame, where the unsigned
    // offsets below would wrap; these flags keep such offsets from being used.
    const bool horizontal = x >= x0, vertical = y >= 10;
    const UINT hx = UINT(x - x0), vy = UINT(y - 10);
    const int mode = m_nDragMode;
    // A corner mode matches one horizontal and one vertical line here: mode 5 moves left and top,
    // mode 8 right and bottom.
    if (horizontal && (mode == 5 || mode == 7 || mode == 4)) MoveLowEdge(m_nLeft, m_nRight, hx);
    if (horizontal && (mode == 6 || mode == 8 || mode == 3)) MoveHighEdge(m_nLeft, m_nRight, hx);
    if (vertical && (mode == 5 || mode == 6 || mode == 1)) MoveLowEdge(m_nTop, m_nBottom, vy);
    if (vertical && (mode == 7 || mode == 8 || mode == 2)) MoveHighEdge(m_nTop, m_nBottom, vy);
    UpdateData(FALSE);
    DrawFrame();
  }
  CDialog::OnMouseMove(flags, point);
}

void CCropDialog::OnGetDefault() {
  m_nLeft = 0;
  m_nTop = 0;
  m_nRight = UINT(m_nFrameWidth);
  m_nBottom = UINT(m_nFrameHeight);
  UpdateData(FALSE);
  DrawFrame();
}

namespace {

// Exchanges one field into its member; FALSE (after the framework's message)
// when the text is not an unsigned number.
BOOL ExchangeField(CWnd* dialog, int id, UINT& value) {
  // Exchanging a single field, where UpdateData would read all four, keeps a bad value elsewhere
  // from stopping this one.
  CDataExchange dx(dialog, TRUE);
  try {
    DDX_Text(&dx, id, value);
  } catch (CUserException&) {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

void CCropDialog::RefuseField(int id, LPCSTR text) {
  AfxMessageBox(text, MB_OK);
  if (CWnd* field = GetDlgItem(id)) field->SetFocus();
}

void CCropDialog::OnLeftKillFocus() {
  if (!ExchangeField(this, IDC_CROP_LEFT, m_nLeft)) return;
  if (m_nLeft <= m_nRight) {
    // Writes the parsed number back, so that 007 becomes 7.
    SetDlgItemInt(IDC_CROP_LEFT, m_nLeft, FALSE);
    DrawFrame();
  } else {
    RefuseField(IDC_CROP_LEFT, "Invalid value for the left field.");
  }
}

void CCropDialog::OnRightKillFocus() {
  if (!ExchangeField(this, IDC_CROP_RIGHT, m_nRight)) return;
  const UINT width = UINT(m_nFrameWidth);
  // Right may not exceed the frame, and must not be less than left unless left itself is at or
  // past the frame's width. In a frame 320 wide, a left of 400 lets a right of 300 through.
  if (m_nRight <= width && (m_nLeft <= m_nRight || m_nLeft >= width)) {
    SetDlgItemInt(IDC_CROP_RIGHT, m_nRight, FALSE);
    DrawFrame();
  } else {
    RefuseField(IDC_CROP_RIGHT, "Invalid value for the right field.");
  }
}

void CCropDialog::OnTopKillFocus() {
  if (!ExchangeField(this, IDC_CROP_TOP, m_nTop)) return;
  if (m_nTop <= m_nBottom) {
    SetDlgItemInt(IDC_CROP_TOP, m_nTop, FALSE);
    DrawFrame();
  } else {
    RefuseField(IDC_CROP_TOP, "Invalid value for the top field.");
  }
}

void CCropDialog::OnBottomKillFocus() {
  if (!ExchangeField(this, IDC_CROP_BOTTOM, m_nBottom)) return;
  const UINT height = UINT(m_nFrameHeight);
  // The same rule as for the right field, with top and the frame's height.
  if (m_nBottom <= height && (m_nTop <= m_nBottom || m_nTop >= height)) {
    SetDlgItemInt(IDC_CROP_BOTTOM, m_nBottom, FALSE);
    DrawFrame();
  } else {
    RefuseField(IDC_CROP_BOTTOM, "Invalid value for the bottom field.");
  }
}

BOOL RunCropDialog(const CString& source, int& left, int& top, int& right, int& bottom) {
  CCropDialog crop;
  crop.m_strSource = source;
  crop.m_nLeft = UINT(left);
  crop.m_nTop = UINT(top);
  crop.m_nRight = UINT(right);
  crop.m_nBottom = UINT(bottom);
  // The caller's values change only after IDOK; a cancel or a failed load leaves them alone.
  if (crop.DoModal() != IDOK) return FALSE;
  left = int(crop.m_nLeft);
  top = int(crop.m_nTop);
  right = int(crop.m_nRight);
  bottom = int(crop.m_nBottom);
  return TRUE;
}
