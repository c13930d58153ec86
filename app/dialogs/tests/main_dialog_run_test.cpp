// The main dialog with the real program around it: a conversion started with
// "Run" (filter libraries registered in the test's own registry, source made
// with ffmpeg, clips read back with ffprobe), the settings saved on close and
// read again by the application object, and the about box with its links.
#include "about_dialog.h"
#include "converter_app.h"
#include "job_test_support.h"
#include "main_dialog.h"
#include "main_resource.h"
#include "progress_dialogs.h"
#include "registration_fixture.h"
#include "settings_table.h"

#include <mfc/testing.h>
#include <win32/registry.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace seams = selvane::mfc::testing;
namespace fs = std::filesystem;
using namespace jobtest;

namespace {

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

std::string Text(HWND h) {
  char text[1024] = {0};
  GetWindowText(h, text, sizeof text);
  return text;
}

void SetText(HWND edit, const std::string& text) { seams::TypeText(edit, text.c_str()); }

// Runs `body` on every modal dialog of `Type` once it shows.
template <class Type>
void OnDialog(const std::function<void(Type&)>& body) {
  seams::SetModalHook([body](CDialog& shown) {
    AfxPumpMessages(50);  // the window becomes active, so focus changes notify
    if (auto* dialog = dynamic_cast<Type*>(&shown)) body(*dialog);
  });
}

class MainDialogRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    seams::EnsureUi();
    seams::ResetSeams();
    seams::EnableMessageBoxSeam();
  }
  void TearDown() override { seams::ResetSeams(); }
  TempDir dir;
};

}  // namespace

TEST_F(MainDialogRunTest, RunConvertsTheSourceIntoClips) {
  RegisteredLibraries libs{{"libstillpress.so", "libresizer.so", "libsonovert.so", "libmux.so", "libtintwell.so",
                            "libcadencer.so", "libsoundbaler.so"}};
  ASSERT_TRUE(libs.ok) << libs.output;
  const std::string source = dir.File("walk.avi");
  const std::string out = dir.File("clips");
  ASSERT_TRUE(MakeClip(source, 4, 200, 40, 40));
  fs::create_directory(out);

  CMainDialog dialog;
  dialog.m_strSource = source;
  dialog.m_strDestination = out;
  dialog.m_bSplit = 1;
  dialog.m_nLength = 2;
  dialog.m_nOutputKind = OUTPUT_AVI;
  dialog.m_outputPage.m_bIncludeAudio = 1;
  dialog.m_outputPage.m_bIncludeVideo = 1;
  dialog.m_outputPage.m_strVideoCodec = "Uncompressed (RGB)";
  dialog.m_outputPage.m_strAudioCodec = "No compressed (PCM)";
  dialog.m_outputPage.m_strImageType = "JPEG";
  dialog.m_engine.m_colourSettings.nInputIndex = 1;  // RGB24
  bool statusShown = false;
  seams::SetModalHook([&](CDialog& shown) {
    if (&shown == &dialog) {
      AfxPumpMessages(50);
      seams::Click(Item(dialog.m_hWnd, IDOK));  // returns once the Status dialog has ended
      EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "Run leaves the dialog open";
      seams::Click(Item(dialog.m_hWnd, IDCANCEL));
    } else if (dynamic_cast<CStatusDialog*>(&shown)) {
      statusShown = true;  // ends by itself when the job has finished
    }
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(statusShown);
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
  ASSERT_EQ(Listing(out), (std::vector<std::string>{"walk000.avi", "walk001.avi"}));
  for (const auto& f : Listing(out)) {
    SCOPED_TRACE(f);
    const std::string streams = Capture("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 " +
                                        Quote(out + "/" + f));
    EXPECT_EQ(streams, "video\naudio\n");
    const double seconds = std::atof(
        Capture("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(out + "/" + f)).c_str());
    EXPECT_NEAR(seconds, 2.0, 0.1);
    const ImageFacts frame = ReadImage(out + "/" + f);
    EXPECT_EQ(frame.width, 160);
    EXPECT_NEAR(frame.r, 200, 12);
    EXPECT_NEAR(frame.g, 40, 12);
  }
}

// First start without a key: the destination is the program's folder and
// "Files/"; closing writes all 64 values. A second start reads them, and
// values no part of the dialog edits come back unchanged; long MPEG texts are cut.
TEST_F(MainDialogRunTest, SettingsAreSavedOnCloseAndReadAgain) {
  const std::string registry = dir.File("registry");
  fs::create_directory(registry);
  setenv("SELVANE_REGISTRY_DIR", registry.c_str(), 1);
  const std::string source = dir.File("tone.wav");
  ASSERT_TRUE(MakeAudioOnly(source, 1));

  CConverterApp app;
  std::string shownDestination;
  OnDialog<CMainDialog>([&](CMainDialog& d) {
    shownDestination = Text(Item(d.m_hWnd, IDC_DESTINATION));
    seams::Click(Item(d.m_hWnd, IDCANCEL));
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(app.GetExitStatus(), 0);
  EXPECT_EQ(shownDestination, DefaultDestinationFolder());
  EXPECT_EQ(std::string(app.GetProfileString("", "Upload", "none")), DefaultDestinationFolder());
  EXPECT_EQ(app.GetProfileInt("", "AvgTimePerFrame", -1), 400000u);
  EXPECT_EQ(std::string(app.GetProfileString("", "VideoCompressor", "none")), "Uncompressed (RGB)");

  app.WriteProfileString("", "ZoneMediaFile", "kept.avi");
  app.WriteProfileInt("", "Preload", 123);
  app.WriteProfileInt("", "mpeg_Codec", 7);
  app.WriteProfileInt("", "AvgTimePerFrame", 333667);
  app.WriteProfileString("", "mpeg_ChannelMode", std::string(300, 'x').c_str());
  app.WriteProfileString("", "Source", source.c_str());
  const std::string destination = dir.File("chosen");
  OnDialog<CMainDialog>([&](CMainDialog& d) {
    EXPECT_EQ(Text(Item(d.m_hWnd, IDC_SOURCE)), source);
    SetText(Item(d.m_hWnd, IDC_DESTINATION), destination);
    seams::PickItem(Item(d.m_hWnd, IDC_OUTPUT_KIND), OUTPUT_WAV);
    seams::Click(Item(d.m_hWnd, IDC_SPLIT));
    seams::PressKey(Item(d.m_hWnd, IDC_SOURCE), VK_ESCAPE);
  });
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(std::string(app.GetProfileString("", "Upload", "")), destination);
  EXPECT_EQ(app.GetProfileInt("", "OutputExtension", -1), 2u);
  EXPECT_EQ(app.GetProfileInt("", "IsSplit", -1), 1u);
  EXPECT_EQ(app.GetProfileInt("", "Video", -1), 0u);  // WAV output forces video off
  EXPECT_EQ(std::string(app.GetProfileString("", "ZoneMediaFile", "")), "kept.avi");
  EXPECT_EQ(app.GetProfileInt("", "Preload", 0), 123u);
  EXPECT_EQ(app.GetProfileInt("", "mpeg_Codec", 0), 7u);
  EXPECT_EQ(app.GetProfileInt("", "AvgTimePerFrame", 0), 333667u);
  EXPECT_EQ(std::string(app.GetProfileString("", "mpeg_ChannelMode", "")), std::string(255, 'x'));
  EXPECT_FALSE(fs::exists(destination)) << "closing creates no folder";
  for (const auto& call : seams::TakeMessageBoxCalls()) ADD_FAILURE() << call.text;
  unsetenv("SELVANE_REGISTRY_DIR");
}

// "About Selvane..." on the system menu opens the box; a link opens its
// target through the shell and turns visited; a failed open beeps and says why.
TEST_F(MainDialogRunTest, AboutBoxLinksOpenThroughTheShell) {
  seams::EnableShellExecuteSeam();
  CMainDialog dialog;
  bool aboutShown = false;
  seams::SetModalHook([&](CDialog& shown) {
    AfxPumpMessages(50);
    if (&shown == &dialog) {
      CMenu* menu = dialog.GetSystemMenu(FALSE);
      ASSERT_NE(menu, nullptr);
      const int count = menu->GetMenuItemCount();
      ASSERT_GE(count, 1);
      EXPECT_EQ(menu->GetMenuItemID(count - 1), static_cast<UINT>(IDM_ABOUTBOX));
      CString item;
      menu->GetMenuString(IDM_ABOUTBOX, item, MF_BYCOMMAND);
      EXPECT_EQ(std::string(item), "About Selvane...");
      dialog.SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
      seams::Click(Item(dialog.m_hWnd, IDCANCEL));
      return;
    }
    auto* about = dynamic_cast<CAboutDialog*>(&shown);
    ASSERT_NE(about, nullptr);
    aboutShown = true;
    EXPECT_EQ(Text(about->m_hWnd), "About Selvane");
    EXPECT_EQ(Text(about->m_homeLink.m_hWnd), "Home");
    EXPECT_EQ(std::string(about->m_homeLink.GetUrl()), g_pszHomeUrl);
    EXPECT_TRUE(about->m_homeLink.GetStyle() & SS_NOTIFY);
    // The tooltip of each link shows its target.
    CString tip;
    about->m_homeLink.m_toolTip.GetText(tip, &about->m_homeLink, 1);
    EXPECT_EQ(std::string(tip), g_pszHomeUrl);
    about->m_feedbackLink.m_toolTip.GetText(tip, &about->m_feedbackLink, 1);
    EXPECT_EQ(std::string(tip), g_pszFeedbackUrl);
    seams::Click(about->m_homeLink.m_hWnd);
    auto calls = seams::TakeShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, g_pszHomeUrl);
    EXPECT_EQ(calls[0].show, SW_SHOW);
    EXPECT_TRUE(about->m_homeLink.IsVisited());

    const int beeps = seams::MessageBeepCount();
    seams::PushShellExecuteResult(SE_ERR_FNF);
    seams::Click(about->m_feedbackLink.m_hWnd);
    calls = seams::TakeShellExecuteCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].file, g_pszFeedbackUrl);
    EXPECT_FALSE(about->m_feedbackLink.IsVisited());
    EXPECT_EQ(seams::MessageBeepCount(), beeps + 1);
    const auto boxes = seams::TakeMessageBoxCalls();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Unable to open hyperlink:\n\nThe specified file was not found.");
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    fs::create_directories(SELVANE_TEST_OUTPUT_DIR);
    seams::SaveWindowImage(about->m_hWnd, SELVANE_TEST_OUTPUT_DIR "/about_box.png");
    seams::Click(Item(about->m_hWnd, IDOK));
  });
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_TRUE(aboutShown);
}

TEST(HyperlinkStaticTest, OpenErrorTexts) {
  const std::pair<int, const char*> cases[] = {
      {0, "The operating system is out\nof memory or resources."},
      {26, "A sharing violation occurred. "},
      {31, "There is no application associated\nwith the given filename extension."},
      {4, "Unknown Error (4) occurred."},
      {-7, "Unknown Error (-7) occurred."},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(std::string(CHyperlinkStatic::OpenErrorText(code)), std::string("Unable to open hyperlink:\n\n") + text)
        << code;
}

// When the shell cannot open the target, the web-page program named in the
// registry runs with the target as its own argument, never through a shell.
TEST_F(MainDialogRunTest, OpenFallsBackToTheRegisteredWebProgram) {
  const std::string registry = dir.File("registry");
  fs::create_directory(registry);
  setenv("SELVANE_REGISTRY_DIR", registry.c_str(), 1);
  seams::EnableShellExecuteSeam();
  // One argument, blanks and all: a shell would have made two files of it.
  const std::string target = dir.File("page one;x.htm");

  // No registered program: the shell's own result.
  seams::PushShellExecuteResult(SE_ERR_NOASSOC);
  EXPECT_EQ(reinterpret_cast<INT_PTR>(CHyperlinkStatic::OpenUrl(target.c_str(), SW_SHOW)), SE_ERR_NOASSOC);

  auto setDefault = [](const char* key, const std::string& value) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegSetValueEx(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(h);
  };
  setDefault(".htm", "webpage");
  setDefault("webpage\\shell\\open\\command", "\"/usr/bin/touch\" \"%1\"");
  seams::PushShellExecuteResult(SE_ERR_NOASSOC);
  EXPECT_GT(reinterpret_cast<INT_PTR>(CHyperlinkStatic::OpenUrl(target.c_str(), SW_SHOW)), 32);
  for (int i = 0; i < 100 && !fs::exists(target); ++i) Sleep(20);
  EXPECT_TRUE(fs::exists(target));
  EXPECT_FALSE(fs::exists(dir.File("page")));
  unsetenv("SELVANE_REGISTRY_DIR");
}

// Fitted to its text, a link keeps its left, right or centre as its
// alignment says.
TEST_F(MainDialogRunTest, LinksFitTheirTextKeepingTheirAlignment) {
  CAboutDialog about;
  seams::SetModalHook([&](CDialog& shown) {
    if (&shown != &about) return;
    struct Case {
      DWORD align;
      const char* text;
    };
    for (const Case& c : {Case{SS_LEFT, "left link"}, Case{SS_RIGHT, "right"}, Case{SS_CENTER, "centred link text"}}) {
      SCOPED_TRACE(c.text);
      const RECT place{20, 20, 220, 40};
      CStatic plain;
      ASSERT_TRUE(plain.Create(c.text, WS_CHILD | WS_VISIBLE | c.align, place, &about, 2000));
      SIZE extent{};
      HDC dc = GetDC(plain.m_hWnd);
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessage(plain.m_hWnd, WM_GETFONT, 0, 0)));
      GetTextExtentPoint32(dc, c.text, static_cast<int>(std::strlen(c.text)), &extent);
      ReleaseDC(plain.m_hWnd, dc);
      const HWND h = plain.Detach();
      CHyperlinkStatic link;
      ASSERT_TRUE(link.SubclassWindow(h));
      EXPECT_EQ(std::string(link.GetUrl()), c.text);
      EXPECT_TRUE(link.GetStyle() & SS_NOTIFY);
      RECT now{};
      link.GetWindowRect(&now);
      about.ScreenToClient(&now);
      EXPECT_EQ(now.right - now.left, extent.cx);
      EXPECT_EQ(now.top, place.top);
      if (c.align == SS_LEFT) {
        EXPECT_EQ(now.left, place.left);
      } else if (c.align == SS_RIGHT) {
        EXPECT_EQ(now.right, place.right);
      } else {
        EXPECT_LE(std::abs((now.left + now.right) - (place.left + place.right)), 1);
      }
      link.DestroyWindow();
    }
    seams::Click(Item(about.m_hWnd, IDOK));
  });
  EXPECT_EQ(about.DoModal(), IDOK);
}

namespace {

bool Underlined(HWND link) {
  HFONT font = reinterpret_cast<HFONT>(SendMessage(link, WM_GETFONT, 0, 0));
  LOGFONT lf{};
  return font && CFont::FromHandle(font)->GetLogFont(&lf) && lf.lfUnderline;
}

// Of the link's three colours, the one some pixel of the control comes
// closest to (smoothed text never quite reaches its colour).
COLORREF NearestColour(CHyperlinkStatic& link) {
  AfxPumpMessages(20);  // the repaint the change asked for
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
  EXPECT_TRUE(seams::GrabWindow(link.m_hWnd, width, height, pixels));
  const COLORREF colours[] = {link.m_crLink, link.m_crVisited, link.m_crHover};
  long best[3] = {LONG_MAX, LONG_MAX, LONG_MAX};
  for (std::uint32_t p : pixels)
    for (int i = 0; i < 3; ++i) {
      const long dr = long((p >> 16) & 0xFF) - GetRValue(colours[i]), dg = long((p >> 8) & 0xFF) - GetGValue(colours[i]),
                 db = long(p & 0xFF) - GetBValue(colours[i]);
      best[i] = std::min(best[i], dr * dr + dg * dg + db * db);
    }
  return colours[std::min_element(best, best + 3) - best];
}

// The text colour and brush the link chooses when its parent asks, as the
// static asks before it draws its text.
COLORREF TextColour(CDialog& parent, HWND link) {
  HDC dc = GetDC(link);
  const LRESULT brush = SendMessage(parent.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                    reinterpret_cast<LPARAM>(link));
  const COLORREF colour = GetTextColor(dc);
  EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(brush), GetStockObject(NULL_BRUSH));
  ReleaseDC(link, dc);
  return colour;
}

}  // namespace

// The mouse over a link underlines it (mode -1), takes the hover colour and
// shows a hand; the hover timer finds the mouse gone and puts the
// normal font and the link colour back. Mode 1 keeps the underline, mode 0
// never underlines.
TEST_F(MainDialogRunTest, HoveringUnderlinesAndColoursTheLink) {
  seams::SetTimersManual(true);
  CAboutDialog about;
  seams::SetModalHook([&](CDialog& shown) {
    if (&shown != &about) return;
    AfxPumpMessages(50);
    CHyperlinkStatic& link = about.m_homeLink;
    const HWND h = link.m_hWnd;
    const HWND box = about.m_hWnd;
    RECT r{};
    link.GetWindowRect(&r);
    about.ScreenToClient(&r);
    const int inX = (r.left + r.right) / 2, inY = (r.top + r.bottom) / 2;
    for (int mode : {-1, 1, 0}) {
      SCOPED_TRACE("mode " + std::to_string(mode));
      link.SetUnderlineMode(mode);
      EXPECT_EQ(Underlined(h), mode == 1);
      EXPECT_EQ(NearestColour(link), link.m_crLink);
      EXPECT_EQ(TextColour(about, h), link.m_crLink);
      seams::MouseMove(box, inX, inY);
      EXPECT_TRUE(link.IsHovering());
      EXPECT_EQ(Underlined(h), mode != 0);
      EXPECT_EQ(TextColour(about, h), link.m_crHover);
      EXPECT_EQ(NearestColour(link), link.m_crHover);
      EXPECT_TRUE(SendMessage(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
      EXPECT_NE(seams::CurrentCursor(), nullptr);
      EXPECT_EQ(seams::CurrentCursor(), link.LoadHandCursor());
      EXPECT_EQ(seams::ActiveTimers(h), std::vector<UINT_PTR>{100});
      seams::FireTimer(h, 100);  // still inside: nothing changes
      EXPECT_TRUE(link.IsHovering());
      seams::MouseMove(box, 2, 2);
      seams::FireTimer(h, 100);
      EXPECT_FALSE(link.IsHovering());
      EXPECT_EQ(Underlined(h), mode == 1);
      EXPECT_TRUE(seams::ActiveTimers(h).empty());
      EXPECT_EQ(TextColour(about, h), link.m_crLink);
    }
    link.SetVisited(TRUE);
    EXPECT_EQ(TextColour(about, h), link.m_crVisited);
    EXPECT_EQ(NearestColour(link), link.m_crVisited);
    seams::Click(Item(box, IDOK));
  });
  EXPECT_EQ(about.DoModal(), IDOK);
}
