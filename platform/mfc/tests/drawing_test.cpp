// Device-context drawing read back as pixels, painting and invalidation, and
// the mouse as a user moves it.
#include <mfc/mfc.h>
#include <mfc/testing.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace seams = selvane::mfc::testing;

// Draws through device contexts into windows and memory bitmaps, then reads pixels back and
// compares them with the expected colours. CCanvas is the shared window: a test hangs its drawing
// on the paint callback before Make creates the window, and the handlers leave paints, erases and
// mouse messages in public members for the checks. MemCanvas gives the same drawing surface
// without a window. The fixture starts the application and the user interface first, and resets
// the seams around each test; the seams also send the mouse input and grab window images. The
// control classes near the end count which object, child or parent, gets a message.
CWinApp& TestApp();

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// build/test-output: the test binary lives in build/tests.
std::string OutputDir() {
  // With the variable unset or empty, two path parts are cut from the running binary, so
  // build/tests/some_test gives build.
  std::string build;
  if (const char* env = std::getenv("SELVANE_BUILD_DIR"); env && *env) build = env;
  else build = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string();
  // Creating a directory that already exists is no error here, so repeated calls are fine.
  std::filesystem::create_directories(build + "/test-output");
  return build + "/test-output";
}

// A plain window that paints white and then whatever the test asks, and
// records its mouse messages.
class CCanvas : public CWnd {
 public:
  // Runs inside OnPaint while the paint context is alive, so its output is clipped to the invalid
  // area. It may stay empty; the window is then just white.
  std::function<void(CDC&)> paint;
  // Its result becomes the answer to the cursor request. When empty, the base class answers.
  std::function<BOOL(UINT hit, UINT message)> setCursor;
  // Grows by one entry per paint, in step with paintErase, so back() of both describes the same
  // paint.
  std::vector<RECT> paintRects;
  std::vector<BOOL> paintErase;
  int erases = 0;
  // Mouse entries read "down 10,10 1": name, client point, button bits. Cursor entries read
  // "cursor 1 513": hit code, then the message that caused the request.
  std::vector<std::string> log;

  // The default style is a visible popup without caption or border, so the client area is as large
  // as the window and tests can use the given size directly as pixel coordinates. Being visible at
  // once, the window may paint early, so callbacks belong in place before this call.
  BOOL Make(int x, int y, int w, int h, DWORD style = WS_POPUP | WS_VISIBLE, CWnd* parent = nullptr, UINT id = 0) {
    if (parent) return Create(nullptr, "canvas", style | WS_CHILD, CRect(x, y, x + w, y + h), parent, id);
    return CreateEx(0, "SelvaneCanvas", "canvas", style, x, y, w, h, nullptr, nullptr);
  }

 protected:
  afx_msg void OnPaint() {
    // Needed even without a callback: constructing it begins the paint, which marks the area as
    // valid and sends a pending erase first. Without it the paint message would keep coming back.
    CPaintDC dc(this);
    paintRects.push_back(dc.m_ps.rcPaint);
    // FALSE means the erase was already done by OnEraseBkgnd, which returns TRUE; it does not mean
    // that no erase was asked for.
    paintErase.push_back(dc.m_ps.fErase);
    if (paint) paint(dc);
  }
  afx_msg BOOL OnEraseBkgnd(CDC* dc) {
    ++erases;
    CRect r;
    GetClientRect(&r);
    dc->FillSolidRect(&r, kWhite);
    return TRUE;
  }
  void Note(const char* what, UINT flags, CPoint p) {
    // Other flag bits, such as Shift or Ctrl, are masked away so that the text depends on the
    // buttons alone: 1 is left, 2 is right, 3 is both.
    log.push_back(std::string(what) + " " + std::to_string(p.x) + "," + std::to_string(p.y) + " " +
                  std::to_string(flags & (MK_LBUTTON | MK_RBUTTON)));
  }
  afx_msg void OnLButtonDown(UINT f, CPoint p) { Note("down", f, p); }
  afx_msg void OnLButtonUp(UINT f, CPoint p) { Note("up", f, p); }
  afx_msg void OnLButtonDblClk(UINT f, CPoint p) { Note("dbl", f, p); }
  afx_msg void OnRButtonDown(UINT f, CPoint p) { Note("rdown", f, p); }
  afx_msg void OnMouseMove(UINT f, CPoint p) { Note("move", f, p); }
  afx_msg BOOL OnSetCursor(CWnd*, UINT hit, UINT message) {
    // Logged before the callback runs, so the order against the mouse entries shows that the
    // cursor is asked for first.
    log.push_back("cursor " + std::to_string(hit) + " " + std::to_string(message));
    if (setCursor) return setCursor(hit, message);
    return CWnd::OnSetCursor(nullptr, hit, message);
  }
  afx_msg void OnCaptureChanged(CWnd*) { log.push_back("capturechanged"); }
  DECLARE_MESSAGE_MAP()
};

// The handlers are reached through this map, not as virtual functions; a handler without its entry
// here would compile but not be called.
BEGIN_MESSAGE_MAP(CCanvas, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_RBUTTONDOWN()
ON_WM_MOUSEMOVE()
ON_WM_SETCURSOR()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called for its effect alone; the application object has to exist before windows are made.
    TestApp();
    seams::EnsureUi();
    seams::ResetSeams();
  }
  // Also runs after a failed ASSERT, so an aborted test does not hand its seam state on.
  void TearDown() override { seams::ResetSeams(); }
};

// A memory context holding a bitmap of the given size, filled with a colour.
struct MemCanvas {
  CDC dc;
  // Declared after dc and therefore destroyed before it, which works because the destructor body
  // has already taken the bitmap out of the context.
  CBitmap bitmap;
  CBitmap* old = nullptr;
  MemCanvas(int w, int h, COLORREF fill) {
    dc.CreateCompatibleDC(nullptr);
    bitmap.CreateCompatibleBitmap(&dc, w, h);
    old = dc.SelectObject(&bitmap);
    // A new bitmap has no defined contents, so the fill makes every later pixel check meaningful.
    dc.FillSolidRect(0, 0, w, h, fill);
  }
  // A bitmap can't be deleted properly while it is selected, so the previous one goes back in
  // before the members are destroyed.
  ~MemCanvas() { dc.SelectObject(old); }
};

TEST_F(DrawingTest, LinesLeaveOutTheirLastPointAndRectanglesStayInsideTheirRightAndBottomEdges) {
  CCanvas c;
  c.paint = [](CDC& dc) {
    CPen black(PS_SOLID, 1, kBlack);
    CBrush red(kRed), blue(kBlue), green(kGreen);
    // The earlier pen is kept because black lives only as long as this callback and must not stay
    // selected after it.
    CPen* oldPen = dc.SelectObject(&black);
    dc.MoveTo(10, 10);
    dc.LineTo(20, 10);
    CBrush* oldBrush = dc.SelectObject(&red);
    dc.Rectangle(30, 10, 40, 20);
    // Without a pen there is no frame, and the fill stops one pixel earlier on the right and
    // bottom: 50 to 60 colours 50 through 58, while the framed rectangle from 30 to 40 reaches 39.
    dc.SelectStockObject(NULL_PEN);
    dc.SelectObject(&blue);
    dc.Rectangle(50, 10, 60, 20);
    CRect g(70, 10, 80, 20);
    // The brush is passed directly, so neither the selected pen nor the selected brush plays a
    // part, and 70 to 80 fills 70 through 79.
    dc.FillRect(&g, &green);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
  };
  ASSERT_TRUE(c.Make(0, 0, 100, 40));
  struct Case {
    int x, y;
    COLORREF want;
  } cases[] = {
      {10, 10, kBlack}, {19, 10, kBlack}, {20, 10, kWhite},                        // line
      {30, 10, kBlack}, {39, 19, kBlack}, {40, 20, kWhite}, {35, 15, kRed},       // framed rectangle
      {50, 10, kBlue},  {58, 18, kBlue},  {59, 19, kWhite}, {59, 15, kWhite},     // no pen: one pixel short
      {70, 10, kGreen}, {79, 19, kGreen}, {80, 15, kWhite}, {75, 20, kWhite},     // FillRect
      {5, 30, kWhite},
  };
  for (const Case& k : cases) EXPECT_EQ(seams::PixelAt(c.m_hWnd, k.x, k.y), k.want) << k.x << "," << k.y;
  EXPECT_TRUE(seams::SaveWindowImage(c.m_hWnd, (OutputDir() + "/mfc_drawing_shapes.png").c_str()));
}

TEST_F(DrawingTest, RasterOperationsOfLinesAndBlocksCombinePenSourceAndDestination) {
  // In the rows below, R2_NOT ignores the pen and inverts the destination, 255 - 10 = 245.
  // R2_MERGEPENNOT is pen OR NOT destination, so a black pen gives that same inverse and a white
  // pen gives white.
  struct Rop2Case {
    int rop;
    COLORREF pen, dst, want;
  } lines[] = {
      {R2_COPYPEN, kBlack, kWhite, kBlack},
      {R2_NOT, kRed, RGB(10, 20, 30), RGB(245, 235, 225)},
      {R2_XORPEN, RGB(255, 0, 0), RGB(255, 255, 0), RGB(0, 255, 0)},
      {R2_MERGEPENNOT, kBlack, RGB(10, 20, 30), RGB(245, 235, 225)},
      {R2_MERGEPENNOT, kWhite, RGB(10, 20, 30), kWhite},
      {R2_MASKPEN, RGB(0x0F, 0xF0, 0xFF), RGB(0xFF, 0xFF, 0x0F), RGB(0x0F, 0xF0, 0x0F)},
      {R2_NOP, kBlack, RGB(1, 2, 3), RGB(1, 2, 3)},
      {R2_WHITE, kBlack, RGB(1, 2, 3), kWhite},
  };
  for (const Rop2Case& k : lines) {
    // A new canvas for each case keeps one operation's result from becoming the next one's
    // destination.
    MemCanvas m(4, 1, k.dst);
    CPen pen(PS_SOLID, 1, k.pen);
    CPen* old = m.dc.SelectObject(&pen);
    m.dc.SetROP2(k.rop);
    m.dc.MoveTo(0, 0);
    // Covers x 0 to 2 of the four pixels. Pixel 1 therefore shows the operation, and pixel 3, the
    // end point, must still have its old colour.
    m.dc.LineTo(3, 0);
    m.dc.SelectObject(old);
    EXPECT_EQ(m.dc.GetPixel(1, 0), k.want) << "rop2 " << k.rop;
    EXPECT_EQ(m.dc.GetPixel(3, 0), k.dst) << "last point of rop2 " << k.rop;
  }
  // The expected values combine source F0 0F 33 with destination 55 55 55 byte by byte: AND gives
  // 50 05 11, OR gives F5 5F 77.
  struct Rop3Case {
    DWORD rop;
    COLORREF want;
  } blocks[] = {
      {SRCCOPY, RGB(0xF0, 0x0F, 0x33)},  {SRCINVERT, RGB(0xF0 ^ 0x55, 0x0F ^ 0x55, 0x33 ^ 0x55)},
      {SRCAND, RGB(0x50, 0x05, 0x11)},   {SRCPAINT, RGB(0xF5, 0x5F, 0x77)},
      {NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)}, {DSTINVERT, RGB(0xAA, 0xAA, 0xAA)},
      {BLACKNESS, kBlack},               {WHITENESS, kWhite},
      {PATCOPY, kBlue},
  };
  for (const Rop3Case& k : blocks) {
    MemCanvas src(2, 2, RGB(0xF0, 0x0F, 0x33));
    MemCanvas dst(2, 2, RGB(0x55, 0x55, 0x55));
    CBrush blue(kBlue);
    // PATCOPY takes its colour from this brush; the other operations listed don't use it.
    CBrush* old = dst.dc.SelectObject(&blue);
    dst.dc.BitBlt(0, 0, 2, 2, &src.dc, 0, 0, k.rop);
    dst.dc.SelectObject(old);
    EXPECT_EQ(dst.dc.GetPixel(1, 1), k.want) << std::hex << "rop " << k.rop;
  }
}

TEST_F(DrawingTest, DottedPensLeaveGapsOrFillThemWithTheBackgroundColour) {
  for (int mode : {TRANSPARENT, OPAQUE}) {
    MemCanvas m(12, 1, kWhite);
    CPen dot(PS_DOT, 1, kBlack);
    CPen* old = m.dc.SelectObject(&dot);
    m.dc.SetBkMode(mode);
    m.dc.SetBkColor(kGreen);
    m.dc.MoveTo(0, 0);
    // Ends just outside the 12-pixel bitmap, so leaving out the last point costs no visible pixel
    // and two full periods of three on, three off are seen.
    m.dc.LineTo(12, 0);
    m.dc.SelectObject(old);
    std::string seen;
    for (int x = 0; x < 12; ++x) {
      COLORREF c = m.dc.GetPixel(x, 0);
      // An unexpected colour becomes a question mark, so a failure prints a readable picture of
      // the line.
      seen += c == kBlack ? 'x' : c == kGreen ? 'g' : c == kWhite ? '.' : '?';
    }
    EXPECT_EQ(seen, mode == OPAQUE ? "xxxgggxxxggg" : "xxx...xxx...") << mode;
  }
}

TEST_F(DrawingTest, DeviceIndependentImagesKeepTheirOrientationPaddingAndPalette) {
  // 3 x 2 pixels: top row red, green, blue; bottom row white, black, grey.
  const COLORREF top[3] = {kRed, kGreen, kBlue};
  const COLORREF bottom[3] = {kWhite, kBlack, RGB(128, 128, 128)};
  auto put24 = [](std::vector<BYTE>& bits, int row, const COLORREF* px) {
    for (int x = 0; x < 3; ++x) {
      // Bytes are stored blue, green, red. A row holds 3 * 3 = 9 bytes and is padded to 12, so
      // pixel 2 of row 1 starts at 12 + 6 = 18.
      bits[row * 12 + x * 3 + 0] = GetBValue(px[x]);
      bits[row * 12 + x * 3 + 1] = GetGValue(px[x]);
      bits[row * 12 + x * 3 + 2] = GetRValue(px[x]);
    }
  };
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // The padding keeps the value 0xEE, so code that took rows as 9 bytes long would produce visibly
  // wrong colours.
  std::vector<BYTE> bottomUp(24, 0xEE), topDown(24, 0xEE);  // rows padded to 12 bytes
  // In a bottom-up image the first row in memory is the lowest one on screen, hence the swapped
  // order against topDown.
  put24(bottomUp, 0, bottom);
  put24(bottomUp, 1, top);
  put24(topDown, 0, top);
  put24(topDown, 1, bottom);

  for (bool down : {false, true}) {
    // A negative height marks the rows as stored from the top down. Both layouts must give the
    // same picture.
    bi.bmiHeader.biHeight = down ? -2 : 2;
    const BYTE* bits = down ? topDown.data() : bottomUp.data();
    MemCanvas m(8, 8, kBlack);
    // Draws at 1,1 rather than the origin, so an ignored offset would show. The result is the
    // number of scan lines set.
    EXPECT_EQ(SetDIBitsToDevice(m.dc, 1, 1, 3, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(m.dc.GetPixel(1 + x, 1), top[x]) << down << " top " << x;
      EXPECT_EQ(m.dc.GetPixel(1 + x, 2), bottom[x]) << down << " bottom " << x;
    }
    MemCanvas s(8, 8, kBlack);
    // Doubles both directions, so each source pixel covers 2 x 2: target 4,3 comes from source
    // 2,1, the grey one. Column 6 lies outside and stays black.
    StretchDIBits(s.dc, 0, 0, 6, 4, 0, 0, 3, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(s.dc.GetPixel(1, 1), kRed);
    EXPECT_EQ(s.dc.GetPixel(5, 0), kBlue);
    EXPECT_EQ(s.dc.GetPixel(4, 3), RGB(128, 128, 128));
    EXPECT_EQ(s.dc.GetPixel(6, 0), kBlack);
  }

  // 8 bits with a palette, bottom-up, 2 x 1 (one row padded to 4 bytes).
  struct {
    // Header and colours follow one another as in BITMAPINFO, whose own colour array has a single
    // entry. This layout is what the cast below relies on.
    BITMAPINFOHEADER h;
    RGBQUAD colors[2];
  } pal{};
  pal.h = bi.bmiHeader;
  pal.h.biWidth = 2;
  // Has to be set again, because the copied header still holds the -2 of the loop's last pass.
  pal.h.biHeight = 1;
  pal.h.biBitCount = 8;
  pal.h.biClrUsed = 2;
  // The fields run blue, green, red, reserved, so the 255 in third place is red.
  pal.colors[0] = RGBQUAD{0, 0, 255, 0};  // red
  pal.colors[1] = RGBQUAD{255, 0, 0, 0};  // blue
  // The first two bytes are palette indexes, giving blue then red; the last two are padding.
  const BYTE idx[4] = {1, 0, 0, 0};
  MemCanvas p(2, 1, kBlack);
  SetDIBitsToDevice(p.dc, 0, 0, 2, 1, 0, 0, 0, 1, idx, reinterpret_cast<const BITMAPINFO*>(&pal), DIB_RGB_COLORS);
  EXPECT_EQ(p.dc.GetPixel(0, 0), kBlue);
  EXPECT_EQ(p.dc.GetPixel(1, 0), kRed);
}

TEST_F(DrawingTest, AnInvalidatedRectangleIsAllThatTheNextPaintChanges) {
  CCanvas c;
  COLORREF fill = kWhite;
  // fill is captured by reference, so changing it later alters what the next paint draws without
  // replacing the callback.
  c.paint = [&fill](CDC& dc) { dc.FillSolidRect(0, 0, 100, 60, fill); };
  ASSERT_TRUE(c.Make(0, 0, 100, 60));
  c.UpdateWindow();
  ASSERT_FALSE(c.paintRects.empty());
  // The number of erases during creation is not fixed, so later checks compare against this count.
  int erases = c.erases;

  // The callback now fills the whole client area red, yet just the invalid part may change: 29,19
  // turns red and 30,19 stays white.
  fill = kRed;
  CRect part(10, 10, 30, 20);
  c.InvalidateRect(&part, FALSE);
  c.UpdateWindow();
  EXPECT_EQ(CRect(c.paintRects.back()), part);
  EXPECT_EQ(c.erases, erases);  // no erase asked for
  EXPECT_EQ(seams::PixelAt(c.m_hWnd, 10, 10), kRed);
  EXPECT_EQ(seams::PixelAt(c.m_hWnd, 29, 19), kRed);
  EXPECT_EQ(seams::PixelAt(c.m_hWnd, 30, 19), kWhite);
  EXPECT_EQ(seams::PixelAt(c.m_hWnd, 50, 40), kWhite);

  size_t paints = c.paintRects.size();
  // Invalidates everything and asks for an erase, which raises the count by exactly one.
  c.Invalidate(TRUE);
  c.UpdateWindow();
  EXPECT_EQ(c.erases, erases + 1);
  EXPECT_FALSE(c.paintErase.back());  // the erase handler did it
  EXPECT_EQ(CRect(c.paintRects.back()), CRect(0, 0, 100, 60));
  EXPECT_EQ(seams::PixelAt(c.m_hWnd, 50, 40), kRed);

  // Showing the window again paints nothing: the image is kept.
  paints = c.paintRects.size();
  seams::PixelAt(c.m_hWnd, 0, 0);
  EXPECT_EQ(c.paintRects.size(), paints);
}

TEST_F(DrawingTest, DrawingFromAWorkerShowsWithoutAPaintMessage) {
  CCanvas c;
  ASSERT_TRUE(c.Make(0, 0, 60, 40));
  c.UpdateWindow();
  size_t paints = c.paintRects.size();
  // The worker gets the plain handle, since MFC keeps its window objects in maps that belong to a
  // thread.
  HWND h = c.m_hWnd;
  std::thread worker([h] {
    HDC dc = GetDC(h);
    RECT r{5, 5, 25, 15};
    HBRUSH b = CreateSolidBrush(kBlue);
    FillRect(dc, &r, b);
    // FillRect took the brush as an argument and it was never selected, so it can be deleted
    // before the context is released.
    DeleteObject(b);
    ReleaseDC(h, dc);
  });
  worker.join();
  // Pumping after the join gives a paint message, had the drawing caused one, the chance to arrive
  // and be counted.
  AfxPumpMessages(20);
  EXPECT_EQ(seams::PixelAt(h, 5, 5), kBlue);
  EXPECT_EQ(seams::PixelAt(h, 24, 14), kBlue);
  EXPECT_EQ(seams::PixelAt(h, 25, 15), kWhite);
  EXPECT_EQ(c.paintRects.size(), paints);
}

TEST_F(DrawingTest, TextIsMeasuredPlacedAndCentredInItsRectangle) {
  MemCanvas m(120, 40, kWhite);
  CSize extent = m.dc.GetTextExtent("Hello");
  TEXTMETRIC tm{};
  ASSERT_TRUE(m.dc.GetTextMetrics(&tm));
  CRect calc(0, 0, 0, 0);
  // DT_CALCRECT draws nothing; it writes the needed size into the rectangle and returns the
  // height.
  int h = m.dc.DrawText("Hello", -1, &calc, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(calc.Width(), extent.cx);
  EXPECT_EQ(h, tm.tmHeight);
  CRect two(0, 0, 0, 0);
  // Without DT_SINGLELINE the newline breaks the text, so two line heights come back.
  EXPECT_EQ(m.dc.DrawText("a\nbb", -1, &two, DT_CALCRECT), 2 * tm.tmHeight);
  CRect amp(0, 0, 0, 0);
  m.dc.DrawText("&Hello", -1, &amp, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(amp.Width(), extent.cx);  // the prefix sign is not drawn

  CRect box(0, 0, 120, 40);
  m.dc.SetBkMode(TRANSPARENT);
  m.dc.SetTextColor(kBlack);
  m.dc.DrawText("Hello", -1, &box, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  // Start values for the box around the dark pixels. If nothing is drawn, right stays below left
  // and the assertion after the loops fails.
  int left = 1000, right = -1, top = 1000, bottom = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      COLORREF c = m.dc.GetPixel(x, y);
      // One channel is enough for black text on white; light, smoothed edge pixels are left out.
      if (GetRValue(c) < 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
    }
  ASSERT_GE(right, left);
  // The tolerances allow for the space that the font's measured cell leaves around the visible
  // letters.
  EXPECT_NEAR((left + right) / 2.0, 60, 4);
  EXPECT_NEAR((top + bottom) / 2.0, 20, 5);
}

TEST_F(DrawingTest, FontsMadeFromALogicalFontGiveItBack) {
  CFont bold;
  // A negative height asks for the height of the characters rather than of the whole cell, and it
  // must read back with its sign.
  ASSERT_TRUE(bold.CreateFont(-24, 0, 0, 0, FW_BOLD, FALSE, FALSE, 0, DEFAULT_CHARSET, OUT_TT_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_SWISS, "Tahoma"));
  LOGFONT lf{};
  ASSERT_EQ(bold.GetLogFont(&lf), static_cast<int>(sizeof(LOGFONT)));
  EXPECT_EQ(lf.lfHeight, -24);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, "Tahoma");
  // Reuses the structure just read, which shows that what GetLogFont returns is good enough to
  // make another font.
  lf.lfUnderline = TRUE;
  CFont underlined;
  ASSERT_TRUE(underlined.CreateFontIndirect(&lf));

  MemCanvas m(10, 10, kWhite);
  // Measured before bold is selected, so this is the context's initial font and serves as the
  // yardstick.
  CSize plain = m.dc.GetTextExtent("Selvane");
  CFont* old = m.dc.SelectObject(&bold);
  CSize big = m.dc.GetTextExtent("Selvane");
  m.dc.SelectObject(old);
  EXPECT_GT(big.cy, plain.cy);
  EXPECT_GT(big.cx, plain.cx);

  // A font without a logical font of its own still describes itself.
  LOGFONT gui{};
  EXPECT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof gui, &gui), static_cast<int>(sizeof gui));
  EXPECT_LT(gui.lfHeight, 0);
  // Detach takes ownership away from the CFont, so its destructor won't delete the handle a second
  // time.
  HGDIOBJ h = underlined.Detach();
  EXPECT_TRUE(DeleteObject(h));
  // Zero bytes show that the handle no longer names an object after the deletion.
  EXPECT_EQ(GetObject(h, sizeof lf, &lf), 0);
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
}

TEST_F(DrawingTest, MouseMessagesCarryClientPointsButtonsAndAskForTheCursorFirst) {
  CCanvas c;
  HCURSOR sizing = LoadCursor(nullptr, IDC_SIZEWE);
  ASSERT_NE(sizing, nullptr);
  // Loading a system cursor again returns the same shared handle, so the later check can compare
  // handles.
  EXPECT_EQ(LoadCursor(nullptr, IDC_SIZEWE), sizing);
  c.setCursor = [&](UINT, UINT) {
    SetCursor(sizing);
    return TRUE;
  };
  // Placed away from the screen origin so that client and screen coordinates differ and a missing
  // conversion would be noticed.
  ASSERT_TRUE(c.Make(20, 20, 100, 60));
  // Two steps from 10,10 to 50,30 give moves at the halfway point 30,20 and at the end. The
  // release reports 0 because the button is already up by then.
  seams::Drag(c.m_hWnd, 10, 10, 50, 30, 2);
  std::vector<std::string> want = {
      "cursor 1 513", "down 10,10 1", "cursor 1 512", "move 30,20 1", "cursor 1 512", "move 50,30 1",
      "cursor 1 514", "up 50,30 0",
  };
  EXPECT_EQ(c.log, want);
  EXPECT_EQ(seams::CurrentCursor(), sizing);
  POINT p{0, 0};
  GetCursorPos(&p);
  c.ScreenToClient(&p);
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 30);
  DWORD packed = GetMessagePos();
  // The position is packed as two signed 16-bit halves in screen coordinates; these macros keep
  // the sign.
  POINT q{GET_X_LPARAM(packed), GET_Y_LPARAM(packed)};
  c.ScreenToClient(&q);
  EXPECT_EQ(q.x, 50);

  c.log.clear();
  seams::DoubleClick(c.m_hWnd, 5, 6);
  ASSERT_GE(c.log.size(), 4u);
  EXPECT_NE(std::find(c.log.begin(), c.log.end(), "dbl 5,6 1"), c.log.end());
  c.log.clear();
  seams::MouseDown(c.m_hWnd, 7, 8, true);
  seams::MouseUp(c.m_hWnd, 7, 8, true);
  EXPECT_NE(std::find(c.log.begin(), c.log.end(), "rdown 7,8 2"), c.log.end());
}

TEST_F(DrawingTest, TheCaptureWindowGetsEveryMouseMessageInItsOwnCoordinates) {
  CCanvas a, b;
  ASSERT_TRUE(a.Make(0, 0, 50, 50));
  ASSERT_TRUE(b.Make(200, 100, 50, 50));
  // SetCapture returns the window that held the capture before, here none.
  EXPECT_EQ(a.SetCapture(), nullptr);
  EXPECT_EQ(::GetCapture(), a.m_hWnd);
  seams::MouseMove(b.m_hWnd, 5, 5);
  EXPECT_TRUE(b.log.empty());
  CRect ra, rb;
  a.GetWindowRect(&ra);
  b.GetWindowRect(&rb);
  // The expected point is computed through the screen: 5,5 in b is 205,105 on screen, and the same
  // in a, which sits at the origin. Computing it keeps the check right if the windows land
  // elsewhere.
  CPoint inA(5, 5);
  b.ClientToScreen(&inA);
  a.ScreenToClient(&inA);
  ASSERT_FALSE(a.log.empty());
  EXPECT_EQ(a.log.back(), "move " + std::to_string(inA.x) + "," + std::to_string(inA.y) + " 0");
  ReleaseCapture();
  // No messages are pumped in between, so the notice has to arrive during ReleaseCapture itself.
  EXPECT_EQ(a.log.back(), "capturechanged");
  EXPECT_EQ(::GetCapture(), nullptr);
  seams::MouseMove(b.m_hWnd, 6, 6);
  ASSERT_FALSE(b.log.empty());
  EXPECT_EQ(b.log.back(), "move 6,6 0");
}

// A check box whose object keeps the left button to itself, or passes it on.
class CKeepButton : public CButton {
 public:
  // Decides whether the base class sees the press. Without it the check box does not start its
  // click and so does not change state.
  bool passOn = false;
  int downs = 0;

 protected:
  afx_msg void OnLButtonDown(UINT f, CPoint p) {
    ++downs;
    if (passOn) CButton::OnLButtonDown(f, p);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeepButton, CButton)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A static whose own object takes its click (reflected), or lets the parent see it too.
class CClickStatic : public CStatic {
 public:
  bool letParentSee = false;
  int clicks = 0;

 protected:
  afx_msg BOOL OnClicked() {
    ++clicks;
    // TRUE ends the handling in the control; FALSE lets the notification go on to the parent's own
    // map.
    return letParentSee ? FALSE : TRUE;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CClickStatic, CStatic)
ON_CONTROL_REFLECT_EX(STN_CLICKED, OnClicked)
END_MESSAGE_MAP()

class CHolder : public CCanvas {
 public:
  int parentClicks = 0;

 protected:
  afx_msg void OnStaticClicked() { ++parentClicks; }
  DECLARE_MESSAGE_MAP()
};
// Chains to CCanvas, so a holder still logs its mouse messages. The 300 must match the id the test
// gives its label.
BEGIN_MESSAGE_MAP(CHolder, CCanvas)
ON_STN_CLICKED(300, OnStaticClicked)
END_MESSAGE_MAP()

TEST_F(DrawingTest, AControlsObjectSeesTheMouseFirstAndItsReflectedNotifications) {
  CHolder holder;
  ASSERT_TRUE(holder.Make(0, 0, 300, 120));
  CKeepButton keep, pass;
  pass.passOn = true;
  ASSERT_TRUE(keep.Create("keep", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 10, 210, 40), &holder, 100));
  ASSERT_TRUE(pass.Create("pass", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 50, 210, 80), &holder, 101));
  // The points are in the holder's client area: y 25 falls in the first check box and y 65 in the
  // second, so the input has to find the child under the mouse.
  seams::MouseDown(holder.m_hWnd, 20, 25);
  seams::MouseUp(holder.m_hWnd, 20, 25);
  seams::MouseDown(holder.m_hWnd, 20, 65);
  seams::MouseUp(holder.m_hWnd, 20, 65);
  EXPECT_EQ(keep.downs, 1);
  EXPECT_EQ(pass.downs, 1);
  EXPECT_EQ(keep.GetCheck(), BST_UNCHECKED);
  EXPECT_EQ(pass.GetCheck(), BST_CHECKED);

  CClickStatic label;
  // SS_NOTIFY makes the static take mouse input and report clicks.
  ASSERT_TRUE(label.Create("link", WS_CHILD | WS_VISIBLE | SS_NOTIFY, CRect(10, 90, 100, 110), &holder, 300));
  // A move over a static that takes the mouse is one message to the static, none to its parent;
  // a plain static lets the mouse through.
  CStatic plain;
  ASSERT_TRUE(plain.Create("plain", WS_CHILD | WS_VISIBLE, CRect(120, 90, 200, 110), &holder, 301));
  holder.log.clear();
  seams::MouseMove(holder.m_hWnd, 20, 95);
  // Counts entries that begin with "move", so cursor requests reaching the parent do not disturb
  // the result.
  EXPECT_EQ(std::count_if(holder.log.begin(), holder.log.end(), [](const std::string& e) { return e.rfind("move", 0) == 0; }), 0);
  seams::MouseMove(holder.m_hWnd, 130, 95);
  EXPECT_NE(std::find(holder.log.begin(), holder.log.end(), "move 130,95 0"), holder.log.end());
  seams::Click(label.m_hWnd);
  EXPECT_EQ(label.clicks, 1);
  EXPECT_EQ(holder.parentClicks, 0);
  label.letParentSee = true;
  seams::Click(label.m_hWnd);
  EXPECT_EQ(label.clicks, 2);
  EXPECT_EQ(holder.parentClicks, 1);
}

// A parent that colours one static's text; another static colours itself.
class CColourParent : public CCanvas {
 public:
  int asked = 0;

 protected:
  afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctl) {
    // Counted before the choice below, so requests from all the statics are included.
    ++asked;
    if (ctl == CTLCOLOR_STATIC && wnd->GetDlgCtrlID() == 401) {
      dc->SetTextColor(kRed);
      dc->SetBkMode(TRANSPARENT);
      // The empty brush and the transparent mode leave the parent's white showing behind the text.
      return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    }
    return CWnd::OnCtlColor(dc, wnd, ctl);  // the control's own object, then the default
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CColourParent, CCanvas)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

class CBlueStatic : public CStatic {
 protected:
  // Reached through the parent: its OnCtlColor calls the CWnd version, which offers the request to
  // the control first. The brush returned here then settles it.
  afx_msg HBRUSH CtlColor(CDC* dc, UINT) {
    dc->SetTextColor(kBlue);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBlueStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

TEST_F(DrawingTest, StaticsDrawTheirTextInTheColourTheirParentOrTheirOwnObjectChooses) {
  CColourParent parent;
  ASSERT_TRUE(parent.Make(0, 0, 200, 90));
  CStatic red, plain;
  CBlueStatic blue;
  ASSERT_TRUE(red.Create("WWWW", WS_CHILD | WS_VISIBLE, CRect(5, 5, 120, 25), &parent, 401));
  ASSERT_TRUE(blue.Create("WWWW", WS_CHILD | WS_VISIBLE, CRect(5, 30, 120, 50), &parent, 402));
  ASSERT_TRUE(plain.Create("WWWW", WS_CHILD | WS_VISIBLE, CRect(5, 55, 120, 75), &parent, 403));
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  // Fills in the size and one 32-bit value per pixel, row after row, with the children's text
  // included.
  ASSERT_TRUE(seams::GrabWindow(parent.m_hWnd, w, h, px));
  // Looks at a band 20 pixels high starting at top, which is the area of one static, and counts
  // the pixels that satisfy pred.
  auto count = [&](int top, auto pred) {
    int n = 0;
    for (int y = top; y < top + 20; ++y)
      for (int x = 5; x < 120; ++x) {
        std::uint32_t c = px[static_cast<size_t>(y) * w + x];
        if (pred((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)) ++n;
      }
    return n;
  };
  // The limits leave room for smoothed letter edges, while white and grey pixels match none of the
  // three tests.
  auto reddish = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
  auto bluish = [](int r, int g, int b) { return b > 150 && r < 90 && g < 90; };
  auto dark = [](int r, int g, int b) { return r < 90 && g < 90 && b < 90; };
  EXPECT_GT(count(5, reddish), 10);
  EXPECT_EQ(count(5, bluish), 0);
  EXPECT_GT(count(30, bluish), 10);
  EXPECT_EQ(count(30, reddish), 0);
  EXPECT_GT(count(55, dark), 10);
  EXPECT_EQ(count(55, reddish) + count(55, bluish), 0);
  // One request per static is the minimum; repainting may add more.
  EXPECT_GE(parent.asked, 3);
}

}  // namespace
