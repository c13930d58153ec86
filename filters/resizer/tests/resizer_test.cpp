// Resizer in a chain of scripted source, filter and recording sink, on frames
// whose pixels carry their coordinates.
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "coord_picture.h"
#include "graph_fixture.h"
#include "resizer_filter.h"

using namespace coords;

namespace {

// One chain per test. The CComPtr members hold the references, while src and rec are plain
// pointers into the objects held by source and sink, so they are valid just as long as the chain.
// Tests set up config and the sink's preferred type after construction and before ConnectChain,
// because the output type is settled while connecting.
struct Chain {
  CComPtr<IBaseFilter> source, filter, sink;
  CScriptedSource* src = nullptr;
  CRecordingSink* rec = nullptr;
  CComPtr<IResizerConfig> config;
  CMediaType inType;

  // A sourceBuffer of 0 takes the buffer size from the type's lSampleSize. A test passes a larger
  // value when it must tell the buffer's size from the picture's.
  Chain(const CMediaType& type, LONG sourceBuffer = 0) : inType(type) {
    HRESULT hr = S_OK;
    filter = HoldFilter(CResizerFilter::CreateInstance(nullptr, &hr));
    EXPECT_EQ(hr, S_OK);
    filter->QueryInterface(IID_IResizerConfig, reinterpret_cast<void**>(&config));
    src = CScriptedSource::Create(type, sourceBuffer ? sourceBuffer : static_cast<LONG>(type.lSampleSize));
    source = HoldFilter(src);
    rec = CRecordingSink::Create();
    sink = HoldFilter(rec);
  }
  std::vector<IBaseFilter*> All() { return {source, filter, sink}; }
  // Also runs when an ASSERT leaves a test halfway. Stopping comes first because pins refuse to
  // disconnect while their filter is paused or running.
  ~Chain() {
    StopChain(All());
    DisconnectChain(All());
  }
};

// VIDEOINFOHEADER2 has extra fields ahead of its bitmap header, so the two layouts hold it at
// different offsets. Any other format type is read as VIDEOINFOHEADER, hence the type must be a
// video one with a format block. The reference points into that block and dies with the media
// type.
const BITMAPINFOHEADER& Bmi(const CMediaType& mt) {
  if (mt.formattype == FORMAT_VideoInfo2) return reinterpret_cast<VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
}

// Right and bottom are exclusive, and top counts from the upper edge although pixels are stored
// bottom line first. In a 5 x 3 picture, {1, 4, 0, 2} gives 3 x 2 pixels from stored rows 3 - 2 =
// 1 and 2.
struct Crop {
  int left, right, top, bottom;
};
// The table uses mode 0 for stretch, 1 for centred, 2 for keeping the aspect and 3 for the same
// without letterbox.
struct Resize {
  int width, height, mode;
};

struct ResizerCase {
  const char* name;
  int inW, inH;
  // An empty optional means the setter is not called at all, so the case runs on the filter's
  // defaults.
  std::optional<Crop> crop;
  std::optional<Resize> resize;
  int outW, outH;            // of the output type
  std::vector<Pos> expected;  // the frame, pixel by pixel
};

}  // namespace

// Expected pixels name positions in the uncropped source, bottom line first, even after two steps.
// For "crop then centred" the crop leaves 3 x 2 pixels starting at source 1,1; centring one pixel
// skips (3 - 1) / 2 = 1 column and (2 - 1) / 2 = 0 rows, which lands on source 1,2.
TEST(Resizer, CropsAndResizesInEveryMode) {
  const ResizerCase cases[] = {
      {"crop only", 5, 3, Crop{1, 4, 0, 2}, {}, 3, 2, Rows({"1,1 1,2 1,3", "2,1 2,2 2,3"})},
      {"crop odd middle", 5, 3, Crop{1, 4, 1, 3}, {}, 3, 2, Rows({"0,1 0,2 0,3", "1,1 1,2 1,3"})},
      {"stretch", 5, 3, {}, Resize{3, 2, 0}, 3, 2, Rows({"0,0 0,1 0,3", "1,0 1,1 1,3"})},
      {"crop then stretch up", 5, 3, Crop{1, 4, 0, 2}, Resize{7, 3, 0}, 7, 3,
       Rows({"1,1 1,1 1,1 1,2 1,2 1,3 1,3", "1,1 1,1 1,1 1,2 1,2 1,3 1,3", "2,1 2,1 2,1 2,2 2,2 2,3 2,3"})},
      // The crop result is larger than the output picture.
      {"crop then stretch down", 5, 3, Crop{0, 5, 0, 3}, Resize{2, 1, 0}, 2, 1, Rows({"0,0 0,2"})},
      {"centred, one larger", 5, 3, {}, Resize{6, 4, 1}, 6, 4,
       Rows({"0,0 0,1 0,2 0,3 0,4 --", "1,0 1,1 1,2 1,3 1,4 --", "2,0 2,1 2,2 2,3 2,4 --", "-- -- -- -- -- --"})},
      {"crop then centred", 5, 3, Crop{1, 4, 0, 2}, Resize{1, 1, 1}, 1, 1, Rows({"1,2"})},
      {"aspect", 3, 3, {}, Resize{5, 4, 2}, 5, 4,
       Rows({"0,0 0,0 0,1 0,2 --", "0,0 0,0 0,1 0,2 --", "1,0 1,0 1,1 1,2 --", "2,0 2,0 2,1 2,2 --"})},
      {"aspect, no letterbox", 3, 3, {}, Resize{5, 4, 3}, 5, 4,
       Rows({"0,0 0,0 0,1 0,2 --", "0,0 0,0 0,1 0,2 --", "1,0 1,0 1,1 1,2 --", "2,0 2,0 2,1 2,2 --"})},
      // The crop result passes through the output buffer, so the top band
      // keeps some of it.
      {"crop then aspect", 5, 3, Crop{0, 4, 0, 2}, Resize{4, 4, 2}, 4, 4,
       Rows({"?? ?? ?? ??", "1,0 1,1 1,2 1,3", "2,0 2,1 2,2 2,3", "-- -- -- --"})},
      // Rectangles that do not fit the picture are refused: no crop, and the
      // output type keeps the input's size.
      {"crop too wide", 5, 3, Crop{0, 9, 0, 2}, {}, 5, 3, Identity(5, 3)},
      {"crop placed outside", 5, 3, Crop{3, 7, 0, 2}, {}, 5, 3, Identity(5, 3)},
      {"crop inverted", 5, 3, Crop{4, 1, 0, 2}, {}, 5, 3, Identity(5, 3)},
      {"crop negative", 5, 3, Crop{-1, 2, 0, 2}, {}, 5, 3, Identity(5, 3)},
      {"refused crop, stretch", 5, 3, Crop{0, 6, 0, 3}, Resize{2, 1, 0}, 2, 1, Rows({"0,0 0,2"})},
  };
  for (const ResizerCase& c : cases) {
    for (int bpp : {3, 4}) {
      SCOPED_TRACE(std::string(c.name) + " bpp " + std::to_string(bpp));
      CMediaType type = MakeVideoType(bpp == 3 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, c.inW, c.inH,
                                      static_cast<WORD>(bpp * 8), 400000);
      Chain chain(type);
      if (c.resize) {
        chain.config->SetSize(c.resize->width, c.resize->height);
        chain.config->SetMode(c.resize->mode);
      }
      // The result of SetCrop is not looked at: a refused rectangle shows in the output size and
      // pixels checked below.
      if (c.crop) chain.config->SetCrop(c.crop->left, c.crop->right, c.crop->top, c.crop->bottom);
      ASSERT_EQ(ConnectChain(chain.All()), S_OK);
      CMediaType out = chain.rec->ConnectionType();
      EXPECT_EQ(Bmi(out).biWidth, c.outW);
      EXPECT_EQ(Bmi(out).biHeight, c.outH);
      EXPECT_EQ(Bmi(out).biBitCount, bpp * 8);
      // Pausing is enough to stream here, as it commits the allocators and the sink records frames
      // without the graph running.
      ASSERT_EQ(PauseChain(chain.All()), S_OK);
      // Twice: the second frame finds the output buffer already filled.
      for (int round = 0; round < 2; ++round) {
        // The second frame starts at 400000, so the last check of the round can tell its time
        // stamp from the first frame's.
        ASSERT_EQ(chain.src->Push({MakePicture(c.inW, c.inH, bpp), 400000LL * round, 400000LL * round + 1, {}, {}}),
                  S_OK);
      }
      ASSERT_EQ(chain.rec->frames.size(), 2u);
      for (const RecordedFrame& f : chain.rec->frames) {
        // Rows are packed without padding to four bytes: 7 x 3 pixels of 3 bytes make 63 bytes,
        // where padded rows would make 72.
        EXPECT_EQ(f.data.size(), static_cast<size_t>(c.outW * c.outH * bpp));
      }
      // Margins keep whatever the buffer held before: exact on the fresh
      // buffer, compared where pixels are written on the second frame.
      for (int round = 0; round < 2; ++round) {
        std::vector<Pos> got = DecodeAll(chain.rec->frames[round].data, bpp, c.inW);
        // Must stop the test on a mismatch, since the loop below uses one index for both vectors.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
          // Decode reports a zeroed pixel as kNone, which is how an untouched margin shows on the
          // first frame. By the second frame the same margin may hold older pixels, so it is not
          // compared.
          if (c.expected[i] == kAny || (round == 1 && c.expected[i] == kNone)) continue;
          EXPECT_EQ(got[i], c.expected[i]) << "frame " << round << " pixel " << i;
        }
      }
      EXPECT_EQ(chain.rec->frames[1].start, 400000);
    }
  }
}

TEST(Resizer, WithoutCropOrResizeCopiesFramesAndType) {
  CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000);
  // The 64-byte source buffer is larger than the 45-byte picture, so the checks below can tell
  // whether the output buffer follows the input allocator or the picture size. The recorded data
  // must still be 45 bytes long.
  Chain chain(type, 64);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  EXPECT_TRUE(chain.rec->ConnectionType() == type);  // rectangles included
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  PushedFrame f{MakePicture(5, 3, 3), 7, 9, 1, 2};
  ASSERT_EQ(chain.src->Push(f), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  const RecordedFrame& r = chain.rec->frames[0];
  EXPECT_EQ(r.data, f.data);
  EXPECT_EQ(r.bufferSize, 64);  // the input allocator's buffer size
  EXPECT_EQ(r.start, 7);
  EXPECT_EQ(r.stop, 9);
  EXPECT_EQ(r.mediaTimeResult, S_OK);
  EXPECT_EQ(r.mediaStart, 1);
}

// The crop result, 5 x 3 x 3 = 45 bytes, passes through the output buffer before it is stretched
// down to 2 x 1 x 3 = 6 bytes. The media type must announce the 6, while the buffer has room for
// the 45.
TEST(Resizer, CropAndResizeBufferHoldsTheLargerPicture) {
  CMediaType type = MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000);
  Chain chain(type);
  chain.config->SetSize(2, 1);
  chain.config->SetMode(0);
  chain.config->SetCrop(0, 5, 0, 3);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  EXPECT_EQ(chain.rec->ConnectionType().lSampleSize, 6u);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  EXPECT_GE(chain.rec->frames[0].bufferSize, 45);
}

// Mode 7 matches no resize operation, so no pixel is written and the fresh buffer's zeros come
// through. The length still follows the output type: 4 x 2 x 3 = 24 bytes.
TEST(Resizer, UnknownModeKeepsTheBufferAndSetsTheImageLength) {
  Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
  chain.config->SetSize(4, 2);
  chain.config->SetMode(7);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  EXPECT_EQ(chain.rec->frames[0].data, std::vector<BYTE>(24, 0));
}

TEST(Resizer, StretchOf240LinesTo352) {
  Chain chain(MakeVideoType(MEDIASUBTYPE_RGB32, 3, 240, 32, 400000));
  chain.config->SetSize(3, 352);
  chain.config->SetMode(0);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  ASSERT_EQ(chain.src->Push({MakePicture(3, 240, 4), 0, 1, {}, {}}), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  std::vector<Pos> px = DecodeAll(chain.rec->frames[0].data, 4, 3);
  ASSERT_EQ(px.size(), 3u * 352);
  EXPECT_EQ(px[22 * 3 + 1], (Pos{14, 1}));  // 22 x 240/352 is just below 15
  EXPECT_EQ(px[23 * 3 + 1], (Pos{15, 1}));
  EXPECT_EQ(px[351 * 3 + 2], (Pos{239, 2}));
}

TEST(Resizer, VideoInfo2InputGivesVideoInfo2Output) {
  Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000, true));
  chain.config->SetSize(3, 2);
  chain.config->SetMode(0);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  CMediaType out = chain.rec->ConnectionType();
  ASSERT_EQ(out.formattype, FORMAT_VideoInfo2);
  auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(out.pbFormat);
  EXPECT_EQ(v->bmiHeader.biWidth, 3);
  EXPECT_EQ(v->bmiHeader.biHeight, 2);
  // 3 x 2 pixels of 3 bytes, again without row padding, which would have made 24.
  EXPECT_EQ(v->bmiHeader.biSizeImage, 18u);
  // The source rectangle is empty once the size changes; a plain copy, tested above, keeps the
  // input's rectangles.
  EXPECT_EQ(v->rcSource.right, 0);
  EXPECT_EQ(v->AvgTimePerFrame, 400000);
  EXPECT_EQ(v->dwPictAspectRatioX, 4u);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  EXPECT_EQ(DecodeAll(chain.rec->frames[0].data, 3, 5), Rows({"0,0 0,1 0,3", "1,0 1,1 1,3"}));
}

TEST(Resizer, OutputAcceptsOnlyTheInputBitCount) {
  Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
  CComPtr<IPin> out = PinOf(chain.filter, u"Out");
  // Its size differs from the 5 x 3 input on purpose: once the input is connected this type is
  // accepted, so the bit count decides and the size does not.
  CMediaType same = MakeVideoType(MEDIASUBTYPE_RGB24, 640, 480, 24, 1);
  EXPECT_EQ(out->QueryAccept(&same), S_FALSE);  // nothing to compare with yet
  CComPtr<IPin> srcOut = PinOf(chain.source, u"Out"), in = PinOf(chain.filter, u"In");
  // Connects the input side alone, which gives the output pin a bit count to compare with.
  ASSERT_EQ(srcOut->Connect(in, nullptr), S_OK);
  EXPECT_EQ(out->QueryAccept(&same), S_OK);
  CMediaType deeper = MakeVideoType(MEDIASUBTYPE_RGB32, 5, 3, 32, 1);
  EXPECT_EQ(out->QueryAccept(&deeper), S_FALSE);
  CMediaType audio;
  audio.SetType(&MEDIATYPE_Audio);
  EXPECT_EQ(out->QueryAccept(&audio), S_FALSE);
}

TEST(Resizer, ForeignOutputSizesNeverOverrunTheBuffer) {
  // The downstream pin insists on a picture of its own size with the same bit
  // count; the stretch follows the connected type and its buffers hold it.
  for (auto [w, h] : {std::pair{9, 5}, std::pair{2, 1}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
    chain.config->SetSize(3, 2);
    chain.config->SetMode(0);
    // At 9 x 5 the sink's picture takes 135 bytes, more than both the configured 3 x 2 picture
    // (18) and the input (45), so a buffer sized from either would be too small. At 2 x 1 it is
    // smaller than both.
    chain.rec->Prefer(MakeVideoType(MEDIASUBTYPE_RGB24, w, h, 24, 400000));
    ASSERT_EQ(ConnectChain(chain.All()), S_OK);
    EXPECT_EQ(Bmi(chain.rec->ConnectionType()).biWidth, w);
    ASSERT_EQ(PauseChain(chain.All()), S_OK);
    ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
    ASSERT_EQ(chain.rec->frames.size(), 1u);
    const RecordedFrame& f = chain.rec->frames[0];
    EXPECT_GE(f.bufferSize, w * h * 3);
    EXPECT_EQ(f.data.size(), static_cast<size_t>(w * h * 3));
    // Pixel 0 comes from source 0,0 at any stretch ratio, so this check holds for both sizes.
    EXPECT_EQ(DecodeAll(f.data, 3, 5)[0], (Pos{0, 0}));
  }
}

namespace {

// Lives on the test's stack, so the reference counts are constants and Release deletes nothing. It
// must outlive its use by the filter.
class RecordingCallback : public IFrameCallback {
 public:
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP OnFrame(const BYTE* format, ULONG formatBytes, const BYTE* frame, long frameBytes) override {
    // Copies both blocks, as the test compares them after the call has returned.
    formats.emplace_back(format, format + formatBytes);
    frames.emplace_back(frame, frame + frameBytes);
    return E_FAIL;  // ignored by the filter
  }
  std::vector<std::vector<BYTE>> formats, frames;
};

}  // namespace

TEST(Resizer, CallbackSeesEveryFinishedFrame) {
  // Declared before the chain so that it is destroyed after it, when the filter has been stopped
  // and released.
  RecordingCallback cb;
  Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
  chain.config->SetSize(3, 2);
  chain.config->SetMode(0);
  chain.config->SetCallback(&cb);
  ASSERT_EQ(ConnectChain(chain.All()), S_OK);
  ASSERT_EQ(PauseChain(chain.All()), S_OK);
  ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
  ASSERT_EQ(cb.frames.size(), 1u);
  ASSERT_EQ(chain.rec->frames.size(), 1u);
  // Equality with the sink's data shows that the callback gets the resized picture, not the input.
  EXPECT_EQ(cb.frames[0], chain.rec->frames[0].data);
  CMediaType out = chain.rec->ConnectionType();
  EXPECT_EQ(cb.formats[0], std::vector<BYTE>(out.pbFormat, out.pbFormat + out.cbFormat));
  // Null removes the callback while the chain is still paused; the next frame passes without
  // reaching it.
  chain.config->SetCallback(nullptr);
  ASSERT_EQ(chain.src->Push({MakePicture(5, 3, 3), 1, 2, {}, {}}), S_OK);
  EXPECT_EQ(cb.frames.size(), 1u);
}

TEST(Resizer, EmptyOutputSizeFailsCleanly) {
  // The second size has a negative area, which would become a huge length if it were turned into
  // an unsigned value.
  for (auto [w, h] : {std::pair{0, 0}, std::pair{-3, 2}}) {
    for (int mode = 0; mode < 4; ++mode) {
      Chain chain(MakeVideoType(MEDIASUBTYPE_RGB24, 5, 3, 24, 400000));
      chain.config->SetSize(w, h);
      chain.config->SetMode(mode);
      // Connecting or pausing may refuse the size, and either refusal passes. A frame is pushed
      // only when both succeed, and then whatever the sink records must be empty.
      HRESULT hr = ConnectChain(chain.All());
      if (SUCCEEDED(hr)) hr = PauseChain(chain.All());
      if (SUCCEEDED(hr)) {
        // Whatever runs must not turn an empty picture into pixels.
        EXPECT_EQ(chain.src->Push({MakePicture(5, 3, 3), 0, 1, {}, {}}), S_OK);
        for (const RecordedFrame& f : chain.rec->frames) EXPECT_TRUE(f.data.empty());
      }
    }
  }
}
