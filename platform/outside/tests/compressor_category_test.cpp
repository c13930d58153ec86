// The audio compressor category as the engine walks it: one device per
// compressing tag, named after the tag, whose output pin lists that tag's
// formats; and one of them compressing for real into WavDest.
#include "harness.h"

#include <com/com.h>
#include <gtest/gtest.h>

#include <map>

using namespace harness;

namespace {

// Declare it first in a test: locals are destroyed in reverse order, so CoUninitialize then runs
// after the other locals have gone. Raw interface pointers are not covered and must be released
// before the scope ends.
struct ComInit {
  ComInit() { CoInitialize(nullptr); }
  ~ComInit() { CoUninitialize(); }
};

// Plain pair without a destructor. The filter pointer carries one reference that passes to whoever
// takes the vector, and copying a Device adds none, so that reference must be released just once.
struct Device {
  std::string name;
  IBaseFilter* filter;
};

std::vector<Device> Enumerate() {
  std::vector<Device> out;
  ICreateDevEnum* devs = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                             reinterpret_cast<void**>(&devs)),
            S_OK);
  if (!devs) return out;
  IEnumMoniker* e = nullptr;
  // An empty category makes CreateClassEnumerator return S_FALSE and no enumerator. The S_OK check
  // therefore also demands at least one device, and the null tests on e let the function carry on
  // to its cleanup.
  EXPECT_EQ(devs->CreateClassEnumerator(CLSID_AudioCompressorCategory, &e, 0), S_OK);
  IMoniker* m = nullptr;
  while (e && e->Next(1, &m, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    Device d{"", nullptr};
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
      VARIANT v{};
      // The preset type asks the bag for a string. VariantClear then frees what Read stored, and
      // after a failed Read it meets a null string, which is harmless.
      v.vt = VT_BSTR;
      if (SUCCEEDED(bag->Read(u"FriendlyName", &v, nullptr))) d.name = BstrToUtf8(v.bstrVal);
      VariantClear(&v);
      bag->Release();
    }
    // The result is not checked here. When binding yields no filter the entry keeps its null
    // pointer and is still listed, so callers must test for null before using or releasing it.
    m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&d.filter));
    out.push_back(d);
    m->Release();
  }
  if (e) e->Release();
  devs->Release();
  return out;
}

TEST(AudioCompressorCategory, OneDevicePerTagWithItsFormats) {
  ComInit com;
  std::vector<Device> devices = Enumerate();
  std::vector<std::string> names;
  for (auto& d : devices) names.push_back(d.name);
  // The vectors are compared element by element, so the order of enumeration is checked along with
  // the names and the number of devices.
  const std::vector<std::string> expected = {"IMA ADPCM", "Microsoft ADPCM", "CCITT A-Law", "CCITT u-Law", "GSM 6.10",
                                             "MPEG Layer-3"};
  EXPECT_EQ(names, expected);
  // The keys must match the friendly names exactly, because tags.at below throws on a name it does
  // not hold.
  const std::map<std::string, WORD> tags = {{"IMA ADPCM", 0x11}, {"Microsoft ADPCM", 0x02}, {"CCITT A-Law", 0x06},
                                            {"CCITT u-Law", 0x07}, {"GSM 6.10", 0x31},       {"MPEG Layer-3", 0x55}};
  for (Device& d : devices) {
    SCOPED_TRACE(d.name);
    ASSERT_NE(d.filter, nullptr);
    IPin* out = FindPin(d.filter, PINDIR_OUTPUT, 0);
    ASSERT_NE(out, nullptr);
    IAMStreamConfig* config = nullptr;
    ASSERT_EQ(out->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)), S_OK);
    int count = 0, size = 0;
    // The capability size has to be known before the loop, since GetStreamCaps fills a buffer that
    // the caller supplies.
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    EXPECT_GT(count, 0);
    EXPECT_EQ(size, int(sizeof(AUDIO_STREAM_CONFIG_CAPS)));
    std::vector<BYTE> caps(size);
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* mt = nullptr;
      ASSERT_EQ(config->GetStreamCaps(i, &mt, caps.data()), S_OK);
      ASSERT_TRUE(mt->formattype == FORMAT_WaveFormatEx);
      const WAVEFORMATEX* w = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
      EXPECT_EQ(w->wFormatTag, tags.at(d.name));
      EXPECT_NE(w->nBlockAlign, 0);
      // The fields of WAVEFORMATEX up to and including cbSize take 18 bytes, and cbSize counts the
      // codec bytes behind them. With a cbSize of 2 the format block must hold at least 20 bytes.
      EXPECT_GE(mt->cbFormat, 18u + w->cbSize);
      DeleteMediaType(mt);
    }
    AM_MEDIA_TYPE* none = nullptr;
    // Valid indexes run from 0 to count - 1. The first one past the end has to answer S_FALSE,
    // which is how a caller walking the list finds its end.
    EXPECT_EQ(config->GetStreamCaps(count, &none, caps.data()), S_FALSE);
    config->Release();
    out->Release();
    d.filter->Release();
  }
}

TEST(AudioCompressorCategory, GsmCompressorFeedsWavDest) {
  ComInit com;
  TempDir dir;
  std::vector<Device> devices = Enumerate();
  IBaseFilter* gsm = nullptr;
  // Enumerate handed over a reference for every bound filter, so the ones this test does not keep
  // are released here.
  for (Device& d : devices) {
    if (d.name == "GSM 6.10")
      gsm = d.filter;
    else if (d.filter)
      d.filter->Release();
  }
  ASSERT_NE(gsm, nullptr);
  IPin* gIn = FindPin(gsm, PINDIR_INPUT, 0);
  IPin* gOut = FindPin(gsm, PINDIR_OUTPUT, 0);
  IAMStreamConfig* config = nullptr;
  ASSERT_EQ(gOut->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)), S_OK);
  AM_MEDIA_TYPE* mt = nullptr;
  std::vector<BYTE> caps(sizeof(AUDIO_STREAM_CONFIG_CAPS));
  ASSERT_EQ(config->GetStreamCaps(0, &mt, caps.data()), S_OK);  // 8 kHz mono
  // The format is set before any pin is connected, so the connections below are negotiated with it
  // already in place.
  ASSERT_EQ(config->SetFormat(mt), S_OK);
  DeleteMediaType(mt);
  config->Release();

  WAVEFORMATEX pcm = Pcm(8000, 1, 16);
  // 8 kHz mono 16-bit runs at 16000 bytes a second, so 3200 bytes hold 0.2 s and have room for the
  // 3000-byte pieces pushed below.
  auto* source = new PushSource(AudioType(&pcm), 3200);
  source->NonDelegatingAddRef();
  auto* sink = new CaptureSink;
  sink->NonDelegatingAddRef();
  IBaseFilter* dest = Create(CLSID_WavDest);
  IPin* dIn = FindPin(dest, PINDIR_INPUT, 0);
  IPin* dOut = FindPin(dest, PINDIR_OUTPUT, 0);
  WAVEFORMATEX stereo = Pcm(8000, 2, 16);
  auto* wrong = new PushSource(AudioType(&stereo), 3200);
  wrong->NonDelegatingAddRef();
  // The refused stereo source goes first on purpose: the same input pin must still be free to
  // accept the mono source on the next line.
  EXPECT_NE(wrong->Pin()->Connect(gIn, nullptr), S_OK);  // GSM is mono
  ASSERT_EQ(source->Pin()->Connect(gIn, nullptr), S_OK);
  ASSERT_EQ(gOut->Connect(dIn, nullptr), S_OK);
  ASSERT_EQ(dOut->Connect(sink->Pin(), nullptr), S_OK);
  std::vector<BYTE> tone = Tone(dir, 8000, 1, 2.0, 440);
  // Filters are paused from the sink up to the source, so each receiver is ready before anything
  // upstream can deliver. Pausing also makes the source's buffers available to Push. Nothing needs
  // to run, as the capturing pin accepts samples while paused.
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(sink), dest, gsm, static_cast<IBaseFilter*>(source)}) f->Pause();
  REFERENCE_TIME t = 0;
  for (size_t at = 0; at < tone.size(); at += 3000) {
    LONG n = static_cast<LONG>(std::min<size_t>(3000, tone.size() - at));
    // Times count 100 ns units. A 3000-byte piece lasts 3000 * 10000000 / 16000 = 1875000 units,
    // or 0.1875 s, and t carries the end of one piece over as the start of the next.
    ASSERT_EQ(source->Pin()->Push(&tone[at], n, t, t + n * UNITS / 16000), S_OK);
    t += n * UNITS / 16000;
  }
  source->Pin()->DeliverEndOfStream();
  for (IBaseFilter* f : {static_cast<IBaseFilter*>(source), gsm, dest, static_cast<IBaseFilter*>(sink)}) f->Stop();
  std::string wav = dir / "gsm.wav";
  WriteFile(wav, sink->Pin()->file);
  EXPECT_EQ(Probe(wav, "stream=codec_name,sample_rate,channels"), "gsm_ms\n8000\n1");
  int rc = 1;
  // Shell folds the error stream into its result, so an empty string means the decoder had nothing
  // to report.
  EXPECT_EQ(Shell("ffmpeg -v error -i '" + wav + "' -f null -", &rc), "");
  // A block of this format holds 320 samples, 40 ms at 8 kHz, so one block more or less still fits
  // the tolerance.
  EXPECT_NEAR(std::stod(Probe(wav, "format=duration")), 2.0, 0.05);
  // Naming the two middle filters is enough: the peers of their pins are disconnected as well,
  // which covers source and sink.
  DisconnectAll({gsm, dest});
  for (IPin* p : {gIn, gOut, dIn, dOut}) p->Release();
  gsm->Release();
  dest->Release();
  source->NonDelegatingRelease();
  wrong->NonDelegatingRelease();
  sink->NonDelegatingRelease();
}

}  // namespace
