/*
 * Checks the memory allocator through its COM interface: how sizes are negotiated and committed,
 * what a sample keeps when its buffer is reused, how waiting callers are woken, and how sample
 * properties are set in bulk. The sample tests use an allocator with a single buffer, which makes
 * reuse and blocking predictable. Properties have to be set before Commit, and GetBuffer works
 * only between Commit and Decommit.
 */
#include <gtest/gtest.h>
#include <dshow/streams.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Returns the allocator uncommitted, so callers must Commit before asking for buffers. ASSERT
// macros need a void function, so a step that fails here is reported but does not stop the calling
// test.
CComPtr<IMemAllocator> MakeAllocator(LONG buffers, LONG size, LONG align = 1) {
  CComPtr<IMemAllocator> a;
  EXPECT_EQ(CreateMemoryAllocator(&a), S_OK);
  ALLOCATOR_PROPERTIES want{buffers, size, align, 0}, got{};
  EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
  return a;
}

TEST(DshowAllocator, GrantsRoundedSizesAndRefusesToCommitWithoutSize) {
  CComPtr<IMemAllocator> a;
  ASSERT_EQ(CreateMemoryAllocator(&a), S_OK);
  EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);

  ALLOCATOR_PROPERTIES want{3, 10, 8, 0}, got{};
  ASSERT_EQ(a->SetProperties(&want, &got), S_OK);
  EXPECT_EQ(got.cBuffers, 3);
  EXPECT_EQ(got.cbBuffer, 16);  // rounded up to the alignment
  EXPECT_EQ(got.cbAlign, 8);

  ALLOCATOR_PROPERTIES bad{1, 10, 3, 0};
  EXPECT_EQ(a->SetProperties(&bad, &got), VFW_E_BADALIGN);

  // A size of zero is accepted by SetProperties and refused only at Commit, so success from the
  // first does not mean the allocator is ready.
  ALLOCATOR_PROPERTIES zero{1, 0, 1, 0};
  ASSERT_EQ(a->SetProperties(&zero, &got), S_OK);
  EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);

  // The usable size has to be restored before Commit can succeed. Once committed, even the same
  // properties are refused.
  ASSERT_EQ(a->SetProperties(&want, &got), S_OK);
  ASSERT_EQ(a->Commit(), S_OK);
  EXPECT_EQ(a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
  a->Decommit();
}

TEST(DshowAllocator, SamplesAreZeroedBoundedAndKeepTheirLength) {
  auto a = MakeAllocator(1, 64);
  ASSERT_EQ(a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  BYTE* p = nullptr;
  s->GetPointer(&p);
  ASSERT_EQ(s->GetSize(), 64);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(s->SetActualDataLength(65), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(20), S_OK);

  // Times: none, start only, both.
  REFERENCE_TIME t0 = -1, t1 = -1;
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME start = 100;
  s->SetTime(&start, nullptr);
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(t0, 100);
  REFERENCE_TIME stop = 200;
  s->SetTime(&start, &stop);
  EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
  EXPECT_EQ(t1, 200);
  // Set so that the later check on the reused buffer has a flag to find cleared.
  s->SetSyncPoint(TRUE);
  s->Release();

  // The same buffer comes back: its length stays, its times and flags do not.
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 20);
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  s->Release();
  a->Decommit();
}

// One sample is held throughout to keep the only buffer busy. The 50 ms sleeps give each thread
// time to block in GetBuffer, but the expected results are the same if a thread starts late.
TEST(DshowAllocator, GetBufferWaitsForTheLastBufferAndFailsOnceDecommitted) {
  auto a = MakeAllocator(1, 16);
  ASSERT_EQ(a->Commit(), S_OK);
  IMediaSample* held = nullptr;
  ASSERT_EQ(a->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  IMediaSample* other = nullptr;
  EXPECT_EQ(a->GetBuffer(&other, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // A waiting caller gets the buffer once it is released.
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    if (a->GetBuffer(&s, nullptr, nullptr, 0) == S_OK) {
      got = true;
      s->Release();
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got);
  held->Release();
  waiter.join();
  EXPECT_TRUE(got);

  // A caller waiting when the allocator is decommitted is woken with a failure.
  ASSERT_EQ(a->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  // Starts as S_OK so that the final comparison fails unless the thread has stored the error.
  std::atomic<HRESULT> result{S_OK};
  std::thread blocked([&] {
    IMediaSample* s = nullptr;
    result = a->GetBuffer(&s, nullptr, nullptr, 0);
    if (s) s->Release();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  a->Decommit();
  blocked.join();
  EXPECT_EQ(result.load(), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(a->GetBuffer(&other, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

  // The allocator lives as long as a sample is out.
  IMemAllocator* raw = a.Detach();
  raw->Release();
  BYTE* p = nullptr;
  held->GetPointer(&p);
  p[0] = 1;
  held->Release();
}

TEST(DshowAllocator, SamplePropertiesRoundTrip) {
  auto a = MakeAllocator(1, 32);
  ASSERT_EQ(a->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  CComPtr<IMediaSample2> s2;
  ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
  AM_SAMPLE2_PROPERTIES props{};
  props.dwSampleFlags = AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
  props.tStart = 5;
  props.tStop = 9;
  props.lActual = 12;
  // The byte count stops at dwStreamId, so the stream id and the fields after it are not passed
  // in. Reading the whole structure back therefore shows the allocator's 32-byte size and the
  // default stream id, not the zeros in props.
  ASSERT_EQ(s2->SetProperties(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), reinterpret_cast<BYTE*>(&props)), S_OK);
  REFERENCE_TIME t0, t1;
  EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
  EXPECT_EQ(t0, 5);
  EXPECT_EQ(t1, 9);
  EXPECT_EQ(s->IsSyncPoint(), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 12);
  AM_SAMPLE2_PROPERTIES back{};
  ASSERT_EQ(s2->GetProperties(sizeof(back), reinterpret_cast<BYTE*>(&back)), S_OK);
  EXPECT_EQ(back.cbBuffer, 32);
  EXPECT_EQ(back.dwStreamId, static_cast<DWORD>(AM_STREAM_MEDIA));
  s2.Release();
  s->Release();
  a->Decommit();
}

}  // namespace
