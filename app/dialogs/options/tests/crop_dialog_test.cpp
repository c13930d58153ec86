// The Crop dialog on the first frame of a source made with ffmpeg: the frame
// and the dotted rectangle read back from the window's pixels, the mouse
// dragging edges, and the checks of the four fields.
#include "crop_dialog.h"
#include "options_resource.h"

#include "option_test_support.h"

using namespace option_tests;

namespace {

// Matches the colour MakeBlueClip passes to ffmpeg; the two have to change together or the pixel
// checks fail.
constexpr std::uint32_t kBlue = 0x2040C0;  // the source's colour

// Drops the top byte, so a captured pixel can be compared with a plain 0xRRGGBB value whatever its
// alpha.
std::uint32_t Rgb(std::uint32_t argb) { return argb & 0xFFFFFF; }
// Compares channel by channel with a tolerance of 6: 0x2646BA still counts as 0x2040C0, while
// 0x2740C0 does not, its red being 7 away.
bool NearColour(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 6) return false;
  return true;
}

// A window capture stored row by row, so pixel (x, y) sits at y * width + x. At does no range
// check; callers keep their coordinates within the captured size.
struct Pixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;
  std::uint32_t At(int x, int y) const { return Rgb(argb[size_t(y) * size_t(width) + size_t(x)]); }
};

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed grab
// the test goes on, so a caller should check the size before it reads pixels.
Pixels Grab(HWND w) {
  Pixels p;
  EXPECT_TRUE(seams::GrabWindow(w, p.width, p.height, p.argb));
  return p;
}

// GetWindowRect answers in screen coordinates. Both corners are converted to the dialog's client
// area, so the expected positions don't depend on where the window stands on the screen.
RECT ClientRectOf(HWND dialog, int id) {
  RECT r{};
  ::GetWindowRect(Item(dialog, id), &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ::ScreenToClient(dialog, &tl);
  ::ScreenToClient(dialog, &br);
  return RECT{tl.x, tl.y, br.x, br.y};
}

// Adds COM to the shared set-up. CoInitialize comes after the base SetUp and CoUninitialize before
// the base TearDown, so the two nest and stay balanced for each test.
class CropDialogTest : public OptionDialogTest {
protected:
  void SetUp() override {
    OptionDialogTest::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    CoUninitialize();
    OptionDialogTest::TearDown();
  }
  // Has to run before Run(), since the dialog fills its fields from these members as it opens. The
  // numbers go left, top, right, bottom, in pixels of the source frame.
  void Seed(CCropDialog& d, const std::string& source, UINT l, UINT t, UINT r, UINT b) {
    d.m_strSource = source.c_str();
    d.m_nLeft = l;
    d.m_nTop = t;
    d.m_nRight = r;
    d.m_nBottom = b;
  }
  // gtest builds a new fixture for each test, so each one gets its own folder. It is removed when
  // the fixture is destroyed, after TearDown, by which time the dialog that read the clip is gone.
  TempDir dir;
};

}  // namespace

TEST_F(CropDialogTest, ShowsTheFirstFrameWithTheRectangleAndLaysTheFieldsOutUnderIt) {
  // Two vertical offsets matter in these tests: in the captured pixels the frame's first row is at
  // y = 11, while the mouse tests treat client y = 10 as row 0.
  CCropDialog dialog;
  Seed(dialog, MakeBlueClip(dir), 40, 30, 200, 150);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    EXPECT_EQ(Text(w, IDC_CROP_LEFT), "40");
    EXPECT_EQ(Text(w, IDC_CROP_TOP), "30");
    EXPECT_EQ(Text(w, IDC_CROP_RIGHT), "200");
    EXPECT_EQ(Text(w, IDC_CROP_BOTTOM), "150");
    // The dialog is sized to the frame (its outer size 30 and 125 pixels
    // more), the fields under it.
    RECT client{};
    ::GetClientRect(w, &client);
    // The outer width is 320 + 30 = 350; the range leaves up to 6 pixels for the window borders.
    // The height range likewise leaves up to 25 for caption and borders.
    EXPECT_GE(client.right, 320 + 24);
    EXPECT_LE(client.right, 320 + 30);
    EXPECT_GE(client.bottom, 240 + 100);
    EXPECT_LE(client.bottom, 240 + 125);
    EXPECT_EQ(ClientRectOf(w, IDC_CROP_LEFT).left, 60);
    EXPECT_EQ(ClientRectOf(w, IDC_CROP_LEFT).top, 240 + 34);
    EXPECT_EQ(ClientRectOf(w, IDC_CROP_DEFAULT).left, 290);
    EXPECT_EQ(ClientRectOf(w, IDOK).right, 320 + 12);
    EXPECT_EQ(ClientRectOf(w, IDOK).top, 240 + 42);
    EXPECT_EQ(ClientRectOf(w, IDCANCEL).top, 240 + 67);

    // Captured before Default is clicked, while the seeded rectangle is still the one drawn.
    const Pixels p = Grab(w);
    // The reads below go as far as column x0 + 319, so a capture that failed or came out too
    // narrow must stop here.
    ASSERT_GT(p.width, 320);
    // The title shows the size of the rectangle, not of the frame: 200 - 40 = 160 and 150 - 30 =
    // 120.
    EXPECT_EQ(Text(w), "Crop - width: 160, height: 120");
    const int x0 = dialog.FrameLeft();
    // Samples just inside two opposite corners, then just outside the left and bottom sides.
    // Together they pin the picture to its place and to its unscaled 320 x 240 size.
    EXPECT_TRUE(NearColour(p.At(x0 + 5, 11 + 5), kBlue)) << std::hex << p.At(x0 + 5, 16);
    EXPECT_TRUE(NearColour(p.At(x0 + 319, 11 + 239), kBlue));
    EXPECT_FALSE(NearColour(p.At(x0 - 3, 100), kBlue));
    EXPECT_FALSE(NearColour(p.At(x0 + 100, 11 + 241), kBlue));
    // The dotted frame: white dots on the top row of the rectangle, none beside it.
    int dots = 0, strays = 0;
    // The rectangle's top is 30, so its line lies on captured row 41. The scan covers columns 41
    // to 198, leaving out the corners, where the vertical sides would add dots of their own.
    for (int x = x0 + 41; x < x0 + 199; ++x) dots += p.At(x, 30 + 11) == 0xFFFFFF;
    for (int x = x0 + 41; x < x0 + 199; ++x) strays += p.At(x, 30 + 12) == 0xFFFFFF;
    EXPECT_GT(dots, 30);
    EXPECT_EQ(strays, 0);
    int leftDots = 0;
    // The same count down the left side, column 40, again without the corners: rows 42 to 159.
    for (int y = 30 + 12; y < 150 + 10; ++y) leftDots += p.At(x0 + 40, y) == 0xFFFFFF;
    EXPECT_GT(leftDots, 20);
    // A point well inside the rectangle keeps the frame's colour, so the selection is an outline
    // and not a fill.
    EXPECT_TRUE(NearColour(p.At(x0 + 100, 80), kBlue));
    SaveImage(w, "crop_dialog");

    // Default selects the whole frame. The fields and the title follow at once, and the OK below
    // then stores these values instead of the seeded ones.
    seams::Click(Item(w, IDC_CROP_DEFAULT));
    EXPECT_EQ(Text(w, IDC_CROP_LEFT), "0");
    EXPECT_EQ(Text(w, IDC_CROP_TOP), "0");
    EXPECT_EQ(Text(w, IDC_CROP_RIGHT), "320");
    EXPECT_EQ(Text(w, IDC_CROP_BOTTOM), "240");
    EXPECT_EQ(Text(w), "Crop - width: 320, height: 240");
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nLeft, 0u);
  EXPECT_EQ(dialog.m_nRight, 320u);
  EXPECT_EQ(dialog.m_nBottom, 240u);
}

// Three ways to have no picture: no file, a file with sound alone, and text under a video
// extension. In each case DoModal returns -1 after one message, and the hook that would drive the
// dialog is not reached.
TEST_F(CropDialogTest, ASourceWithoutAFrameDoesNotOpen) {
  const std::string wav = dir.File("tone.wav");
  ASSERT_TRUE(MakeMedia("-f lavfi -i sine=d=1 -c:a pcm_s16le", wav));
  const std::string text = dir.File("notes.avi");
  { std::FILE* f = std::fopen(text.c_str(), "w"); std::fputs("not a video", f); std::fclose(f); }
  for (const std::string& source : {dir.File("missing.avi"), wav, text}) {
    SCOPED_TRACE(source);
    CCropDialog dialog;
    Seed(dialog, source, 1, 2, 3, 4);
    bool shown = false;
    EXPECT_EQ(Run(dialog, [&](HWND) { shown = true; }), -1);
    EXPECT_FALSE(shown);
    // Taking the calls also empties the record, so each source is judged on its own single
    // message.
    const auto calls = seams::TakeMessageBoxCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "Invalid media source.");
    EXPECT_EQ(calls[0].type, UINT(MB_OK));
    // The seeded rectangle survives the failed opening.
    EXPECT_EQ(dialog.m_nRight, 3u);
  }
}

TEST_F(CropDialogTest, FieldsAreCheckedWhenLeftAndRefusedOnesTakeTheFocusBack) {
  const std::string source = MakeBlueClip(dir);
  // The four numbers seed the dialog; then the one field is overwritten with the typed text and
  // left.
  struct Case {
    int field;
    const char* typed;
    UINT left, top, right, bottom;
    const char* refusal;  // null: accepted
  };
  // Right and bottom are checked against the frame and the opposite edge: 400 exceeds the width of
  // 320, 100 lies left of 120, and 320 itself passes. Left is checked against the right field, not
  // the frame, so 400 passes when right is 400 too.
  const Case cases[] = {
      {IDC_CROP_RIGHT, "400", 0, 0, 200, 240, "Invalid value for the right field."},
      {IDC_CROP_RIGHT, "100", 120, 0, 200, 240, "Invalid value for the right field."},
      {IDC_CROP_RIGHT, "320", 120, 0, 200, 240, nullptr},
      {IDC_CROP_LEFT, "250", 0, 0, 200, 240, "Invalid value for the left field."},
      {IDC_CROP_LEFT, "400", 0, 0, 400, 240, nullptr},  // drawn clipped to the frame
      {IDC_CROP_TOP, "200", 0, 0, 320, 150, "Invalid value for the top field."},
      {IDC_CROP_BOTTOM, "300", 0, 0, 320, 150, "Invalid value for the bottom field."},
      {IDC_CROP_BOTTOM, "10", 0, 20, 320, 150, "Invalid value for the bottom field."},
      {IDC_CROP_BOTTOM, "10", 0, 250, 320, 150, nullptr},  // a top beyond the frame lets any bottom pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.typed);
    CCropDialog dialog;
    Seed(dialog, source, c.left, c.top, c.right, c.bottom);
    Run(dialog, [&](HWND w) {
      HWND field = Item(w, c.field);
      // Throws away messages from before the edit, so that what is taken below belongs to leaving
      // the field.
      seams::TakeMessageBoxCalls();
      ::SetWindowText(field, c.typed);
      // Leaving the field, as the edit reports it.
      ::SendMessage(w, WM_COMMAND, MAKEWPARAM(c.field, EN_KILLFOCUS), reinterpret_cast<LPARAM>(field));
      const auto calls = seams::TakeMessageBoxCalls();
      if (c.refusal) {
        bool refused = false;
        // Other fields may report as well when the focus moves, so the expected text is searched
        // for among the calls instead of being the sole one allowed.
        for (const auto& call : calls) {
          if (call.text != c.refusal) continue;
          refused = true;
          EXPECT_EQ(call.type, UINT(MB_OK));
        }
        EXPECT_TRUE(refused);
        EXPECT_EQ(::GetFocus(), field);
      } else {
        // An accepted field may still come with complaints about another one. With left at 400,
        // for instance, the right field's 400 is beyond the frame, so a message fails the test
        // only if it names the field under test.
        const std::string field_name = c.field == IDC_CROP_LEFT ? "left" : c.field == IDC_CROP_RIGHT ? "right"
                                       : c.field == IDC_CROP_TOP ? "top" : "bottom";
        for (const auto& call : calls) EXPECT_EQ(call.text.find(field_name), std::string::npos) << call.text;
        EXPECT_EQ(Text(w, c.field), c.typed);
      }
      Cancel(w);
    });
  }
}

// Hovering alone sets both cursor and drag mode; no button is pressed here. The cases give the
// modes: 1 top, 2 bottom, 3 right, 4 left, 5 top left, 6 top right, 7 bottom left, 8 bottom right.
TEST_F(CropDialogTest, TheCursorShowsWhichEdgeOrCornerCanBeDragged) {
  CCropDialog dialog;
  Seed(dialog, MakeBlueClip(dir), 40, 30, 200, 150);
  Run(dialog, [&](HWND w) {
    const int x0 = dialog.FrameLeft();
    // Window coordinates of the seeded rectangle's edges; the mouse rows are the field values plus
    // 10.
    const int xL = x0 + 40, xR = x0 + 200, yT = 40, yB = 160;
    struct Case {
      int x, y;
      LPCSTR cursor;
      int mode;
    };
    // Offsets of up to 3 pixels to either side still hit an edge. The last case must leave mode 3
    // behind, because the check after the loop relies on it.
    const Case cases[] = {
        {xL, yT, IDC_SIZENWSE, 5},     {xR + 3, yT - 3, IDC_SIZENESW, 6}, {xL - 2, yB + 1, IDC_SIZENESW, 7},
        {xR, yB, IDC_SIZENWSE, 8},     {x0 + 100, yT + 3, IDC_SIZENS, 1}, {x0 + 100, yB - 3, IDC_SIZENS, 2},
        {xL, 100, IDC_SIZEWE, 4},      {xR - 3, 100, IDC_SIZEWE, 3},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x - x0) + "," + std::to_string(c.y));
      seams::MouseMove(w, c.x, c.y);
      // LoadCursor with a null instance returns the shared system cursor, so comparing handles is
      // enough.
      EXPECT_EQ(seams::CurrentCursor(), ::LoadCursor(nullptr, c.cursor));
      EXPECT_EQ(dialog.m_nDragMode, c.mode);
    }
    // Four pixels off an edge is not near it: the mode stays.
    seams::MouseMove(w, xL + 4, 100);
    // A point near the left edge would have set 4; the 3 left over from the last case shows that
    // the move changed nothing.
    EXPECT_EQ(dialog.m_nDragMode, 3);
    Cancel(w);
  });
}

TEST_F(CropDialogTest, DraggingAnEdgePastItsOppositeSwapsThemAndLeavingTheFrameEndsTheDrag) {
  CCropDialog dialog;
  Seed(dialog, MakeBlueClip(dir), 40, 30, 200, 150);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    const int x0 = dialog.FrameLeft();
    // The move comes before the press because hovering picks the edge that the press then drags.
    seams::MouseMove(w, x0 + 40, 100);  // the left edge
    seams::MouseDown(w, x0 + 40, 100);
    seams::MouseMove(w, x0 + 120, 100);
    EXPECT_EQ(Text(w, IDC_CROP_LEFT), "120");
    seams::MouseMove(w, x0 + 250, 100);  // past the right edge at 200
    // On crossing, the old right edge less 5 becomes the left, 200 - 5 = 195, and the mouse
    // position plus 5 becomes the right, 250 + 5 = 255.
    EXPECT_EQ(Text(w, IDC_CROP_LEFT), "195");
    EXPECT_EQ(Text(w, IDC_CROP_RIGHT), "255");
    EXPECT_EQ(Text(w), "Crop - width: 60, height: 120");
    seams::MouseUp(w, x0 + 250, 100);

    // The bottom-right corner, dragged up and out of the frame.
    seams::MouseMove(w, x0 + 255, 160);
    EXPECT_EQ(dialog.m_nDragMode, 8);
    seams::MouseDown(w, x0 + 255, 160);
    // Both edges follow the mouse: right is 240, and bottom is 140 - 10 = 130.
    seams::MouseMove(w, x0 + 240, 140);
    EXPECT_EQ(Text(w, IDC_CROP_RIGHT), "240");
    EXPECT_EQ(Text(w, IDC_CROP_BOTTOM), "130");
    seams::MouseMove(w, x0 + 240, 5);  // above the frame: the drag ends
    // Back inside the frame with no button release in between, yet the fields stay as they were:
    // re-entering doesn't resume the drag.
    seams::MouseMove(w, x0 + 230, 120);
    EXPECT_EQ(Text(w, IDC_CROP_RIGHT), "240");
    EXPECT_EQ(Text(w, IDC_CROP_BOTTOM), "130");
    seams::MouseUp(w, x0 + 230, 120);

    // The top edge dragged below the bottom, near the frame's top.
    seams::MouseMove(w, x0 + 220, 40);
    EXPECT_EQ(dialog.m_nDragMode, 1);
    seams::MouseDown(w, x0 + 220, 40);
    // The mouse is at frame row 200, past the bottom at 130. The swap works as it does sideways:
    // top 130 - 5 = 125, bottom 200 + 5 = 205.
    seams::MouseMove(w, x0 + 220, 10 + 200);
    EXPECT_EQ(Text(w, IDC_CROP_TOP), "125");
    EXPECT_EQ(Text(w, IDC_CROP_BOTTOM), "205");
    seams::MouseUp(w, x0 + 220, 210);
    Ok(w);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_nLeft, 195u);
  EXPECT_EQ(dialog.m_nRight, 240u);
  EXPECT_EQ(dialog.m_nTop, 125u);
  EXPECT_EQ(dialog.m_nBottom, 205u);
}

// For a 64-pixel frame the group box sets the width instead of the picture, while the height still
// follows the frame: 48 + 125 outside.
TEST_F(CropDialogTest, AFrameNarrowerThanTheSizeBoxWidensTheDialog) {
  CCropDialog dialog;
  Seed(dialog, MakeBlueClip(dir, "64x48"), 0, 0, 64, 48);
  Run(dialog, [&](HWND w) {
    RECT client{}, group{};
    ::GetClientRect(w, &client);
    ::GetWindowRect(Item(w, IDC_CROP_SIZE_GROUP), &group);
    // Outer width: the group box's width + 110.
    EXPECT_GE(client.right, (group.right - group.left) + 104);
    EXPECT_LE(client.right, (group.right - group.left) + 110);
    EXPECT_LE(client.bottom, 48 + 125);
    const Pixels p = Grab(w);
    // The sampled point is taken relative to FrameLeft(), as the picture's left margin differs
    // between a wide and a narrow frame. Point (30, 30) is far from the dotted outline on the
    // frame's border.
    const int x0 = dialog.FrameLeft();
    EXPECT_GT(x0, 0);
    EXPECT_TRUE(NearColour(p.At(x0 + 30, 11 + 30), kBlue));
    Cancel(w);
  });
}

TEST_F(CropDialogTest, OkRefusesAFieldThatIsNotAnUnsignedNumberAndCancelKeepsTheCallersRectangle) {
  CCropDialog dialog;
  Seed(dialog, MakeBlueClip(dir), 10, 20, 30, 40);
  const INT_PTR result = Run(dialog, [&](HWND w) {
    // The minus sign makes the text invalid as an unsigned number. OK then reports it and leaves
    // the window open, so Cancel is needed to end the modal run.
    Type(w, IDC_CROP_TOP, "-4");
    Ok(w);
    EXPECT_TRUE(::IsWindow(w));
    bool refused = false;
    for (const auto& call : seams::TakeMessageBoxCalls()) refused |= call.text == "Please enter a positive integer.";
    EXPECT_TRUE(refused);
    Cancel(w);
  });
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(dialog.m_nLeft, 10u);
}
