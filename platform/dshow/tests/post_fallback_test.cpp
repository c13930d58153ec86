/*
 * Runs a filter graph without any filters and checks, through two external counters, that its
 * completion event is announced by exactly one posted message carrying the registered number.
 */
#include <gtest/gtest.h>
#include <dshow/dshow.h>

#include <atomic>

extern std::atomic<int> g_fakeUiPosts;
extern std::atomic<UINT> g_fakeUiLastMessage;

namespace {

TEST(DshowNotify, WithoutAHookTheUiLayersPostMessageIsUsed) {
  CoInitialize(nullptr);
  {
    // This inner scope releases both interfaces before the live graphs are counted and COM is shut
    // down.
    CComPtr<IMediaEventEx> events;
    ASSERT_EQ(events.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ASSERT_EQ(events->SetNotifyWindow(static_cast<OAHWND>(0x42), 0x8001, 0), S_OK);
    CComPtr<IMediaControl> control;
    ASSERT_EQ(events.QueryInterface(&control), S_OK);
    ASSERT_EQ(control->Run(), S_OK);  // no sink: complete at once
    LONG code;
    LONG_PTR p1, p2;
    ASSERT_EQ(events->GetEvent(&code, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(g_fakeUiPosts.load(), 1);
    EXPECT_EQ(g_fakeUiLastMessage.load(), 0x8001u);
    control->Stop();
  }
  EXPECT_EQ(DShowLiveGraphs(), 0);  // also keeps the framework linked in
  CoUninitialize();
}

}  // namespace
