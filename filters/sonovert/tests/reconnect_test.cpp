// Sonovert in a filter graph: when the codec takes another PCM format than the
// one arriving, the graph reconnects the source with it.
#include <acm/msacm.h>
#include <filters/interfaces.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "graph_fixture.h"
#include "sonovert_filter.h"

namespace {

// Derives the dependent fields, so they cannot contradict each other: 44100 Hz, 2 channels and 8
// bits give a block of 2 bytes and 88200 bytes per second. cbSize stays 0, as PCM has no extra
// bytes.
WAVEFORMATEX Pcm(DWORD rate, WORD channels, WORD bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = channels;
  w.nSamplesPerSec = rate;
  w.wBitsPerSample = bits;
  w.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  return w;
}

CMediaType PcmType(const WAVEFORMATEX& w) {
  CMediaType mt;
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof(w));
  mt.SetSampleSize(w.nBlockAlign);
  return mt;
}

// Offers one PCM format but takes any, and makes a tone in whatever format
// it is connected with.
class CToneSource : public CBaseFilter {
 public:
  explicit CToneSource(const WAVEFORMATEX& offered)
      : CBaseFilter(nullptr, nullptr, &m_lock, GUID_NULL), m_offered(offered) {
    HRESULT hr = S_OK;
    m_pPin = new OutPin(this, &hr);
  }
  ~CToneSource() override { delete m_pPin; }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? m_pPin : nullptr; }

  // Refers into the pin's current type, so it shows the format after a reconnect. Call it only
  // while the pin is connected.
  const WAVEFORMATEX& Current() { return *reinterpret_cast<const WAVEFORMATEX*>(m_pPin->CurrentMediaType().pbFormat); }

  // `seconds` of a 440 Hz tone in pieces of a tenth of a second.
  HRESULT Push(double seconds) {
    // Read at the start of each push, so the tone follows whatever format the graph settled on,
    // not the one offered.
    const WAVEFORMATEX w = Current();
    const long long frames = static_cast<long long>(seconds * w.nSamplesPerSec);
    for (long long at = 0; at < frames;) {
      IMediaSample* s = nullptr;
      HRESULT hr = m_pPin->GetDeliveryBuffer(&s, nullptr, nullptr, 0);
      if (FAILED(hr)) return hr;
      BYTE* p = nullptr;
      s->GetPointer(&p);
      // At 44100 Hz a piece has 4410 frames and at 8000 Hz 800, so one second makes ten pieces.
      // The last piece takes what is left.
      const long long n = std::min<long long>(frames - at, w.nSamplesPerSec / 10);
      for (long long i = 0; i < n; ++i) {
        const double v = std::sin(2 * M_PI * 440.0 * static_cast<double>(at + i) / w.nSamplesPerSec);
        for (int c = 0; c < w.nChannels; ++c) {
          // 8-bit PCM is unsigned with silence at 128, so the tone runs from 68 to 188; 16-bit
          // samples are signed around 0.
          if (w.wBitsPerSample == 8) {
            *p++ = static_cast<BYTE>(128 + std::lround(60 * v));
          } else {
            const int16_t x = static_cast<int16_t>(std::lround(12000 * v));
            std::memcpy(p, &x, 2);
            p += 2;
          }
        }
      }
      s->SetActualDataLength(static_cast<LONG>(n * w.nBlockAlign));
      // Times are in units of 100 ns and come from the absolute frame position, so rounding does
      // not add up: the second piece at 44100 Hz runs from 1000000 to 2000000.
      REFERENCE_TIME t0 = at * 10000000LL / w.nSamplesPerSec, t1 = (at + n) * 10000000LL / w.nSamplesPerSec;
      s->SetTime(&t0, &t1);
      hr = m_pPin->Deliver(s);
      s->Release();
      if (FAILED(hr)) return hr;
      at += n;
    }
    // Without this the filter would keep the last piece, which it holds back until the stream
    // ends.
    return m_pPin->DeliverEndOfStream();
  }

 private:
  class OutPin : public CBaseOutputPin {
   public:
    OutPin(CToneSource* f, HRESULT* phr) : CBaseOutputPin(nullptr, f, &f->m_lock, phr, u"Out"), m_f(f) {}
    // Wider than what GetMediaType offers: any PCM format passes, which is what lets the filter
    // reconnect this pin with 16-bit samples.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
      return pmt->formattype == FORMAT_WaveFormatEx && pmt->cbFormat >= sizeof(WAVEFORMATEX) &&
                     reinterpret_cast<const WAVEFORMATEX*>(pmt->pbFormat)->wFormatTag == WAVE_FORMAT_PCM
                 ? S_OK
                 : S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
      if (i != 0) return VFW_S_NO_MORE_ITEMS;
      *pmt = PcmType(m_f->m_offered);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
      const auto* w = reinterpret_cast<const WAVEFORMATEX*>(m_mt.pbFormat);
      // A single buffer is enough because the filter copies each sample's bytes before Receive
      // returns.
      req->cBuffers = 1;
      // Taken from the connected type, so the buffer grows with the format after a reconnect. One
      // second is ten times what Push puts into a sample.
      req->cbBuffer = static_cast<LONG>(w->nAvgBytesPerSec);
      req->cbAlign = 1;
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(req, &actual);
    }
    CToneSource* m_f;
  };
  CCritSec m_lock;
  OutPin* m_pPin;
  WAVEFORMATEX m_offered;
};

// Finds the first installed format with this tag, rate and channel count and returns the whole
// record, with the codec's extra bytes. An `avgBytes` of 0 accepts any byte rate. The result is
// empty when nothing matches.
std::vector<BYTE> AcmFormat(WORD tag, DWORD rate, WORD channels, DWORD avgBytes) {
  struct Query {
    WORD tag;
    DWORD rate;
    WORD channels;
    DWORD avgBytes;
    std::vector<BYTE> found;
  } q{tag, rate, channels, avgBytes, {}};
  auto formatCb = [](HACMDRIVERID, LPACMFORMATDETAILS pafd, DWORD_PTR instance, DWORD) -> BOOL {
    auto* q = reinterpret_cast<Query*>(instance);
    const WAVEFORMATEX* w = pafd->pwfx;
    if (w->wFormatTag != q->tag || w->nSamplesPerSec != q->rate || w->nChannels != q->channels ||
        (q->avgBytes && w->nAvgBytesPerSec != q->avgBytes))
      return TRUE;
    q->found.assign(reinterpret_cast<const BYTE*>(w), reinterpret_cast<const BYTE*>(w) + sizeof(WAVEFORMATEX) + w->cbSize);
    return FALSE;
  };
  // The driver callback must convert to a plain function pointer and so cannot capture anything; a
  // static variable is reachable without a capture.
  static ACMFORMATENUMCB s_formatCb = formatCb;
  auto driverCb = [](HACMDRIVERID id, DWORD_PTR instance, DWORD) -> BOOL {
    auto* q = reinterpret_cast<Query*>(instance);
    HACMDRIVER had = nullptr;
    // TRUE moves on to the next driver, so one that does not open does not end the search.
    if (acmDriverOpen(&had, id, 0) != MMSYSERR_NOERROR) return TRUE;
    std::vector<BYTE> buffer(256, 0);
    ACMFORMATDETAILS d{};
    d.cbStruct = sizeof d;
    d.pwfx = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
    d.cbwfx = static_cast<DWORD>(buffer.size());
    acmFormatEnum(had, &d, s_formatCb, instance, 0);
    acmDriverClose(had, 0);
    // Goes on only while nothing was found, so a later driver cannot replace the first match.
    return q->found.empty();
  };
  acmDriverEnum(driverCb, reinterpret_cast<DWORD_PTR>(&q), 0);
  return q.found;
}

// Gives the exit code, or -1 when the command could not be started or did not exit normally. Only
// standard output is collected, so a caller that wants error text has to redirect it.
int RunCommand(const std::string& command, std::string* output) {
  output->clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
  const int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace

TEST(SonovertInAGraph, SourceIsReconnectedToTheCodecsPcmFormat) {
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  char templ[] = "/tmp/sonovert_graph_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string dir = templ;
  struct {
    const char* what;
    WORD tag;
    DWORD rate;
    WORD channels;
    DWORD avgBytes;
    const char* codec;
  } cases[] = {
      {"MPEG Layer-3 from 8-bit stereo", WAVE_FORMAT_MPEGLAYER3, 44100, 2, 16000, "mp3"},
      {"A-law from 8-bit mono, whose numbers match A-law's", WAVE_FORMAT_ALAW, 8000, 1, 0, "pcm_alaw"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> format = AcmFormat(c.tag, c.rate, c.channels, c.avgBytes);
    ASSERT_FALSE(format.empty());
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    // Offering 8 bits is what forces the reconnect that this test is about.
    auto* tone = new CToneSource(Pcm(c.rate, c.channels, 8));
    CComPtr<IBaseFilter> source = HoldFilter(tone);
    HRESULT hr = S_OK;
    CUnknown* object = CSonovertFilter::CreateInstance(nullptr, &hr);
    auto* sonovert = static_cast<CSonovertFilter*>(object);
    CComPtr<IBaseFilter> filter = HoldFilter(object);
    CRecordingSink* rec = CRecordingSink::Create();
    CComPtr<IBaseFilter> sink = HoldFilter(rec);
    CComPtr<ISonovertConfig> config;
    filter->QueryInterface(IID_ISonovertConfig, reinterpret_cast<void**>(&config));
    // The filter keeps this pointer, so `format` is declared to outlive the filter within each
    // round.
    config->SetOutputFormat(reinterpret_cast<WAVEFORMATEX*>(format.data()));
    ASSERT_EQ(graph->AddFilter(source, u"Tone"), S_OK);
    ASSERT_EQ(graph->AddFilter(filter, u"Sonovert"), S_OK);
    ASSERT_EQ(graph->AddFilter(sink, u"Sink"), S_OK);
    ASSERT_EQ(graph->ConnectDirect(PinOf(source, u"Out"), PinOf(filter, u"In"), nullptr), S_OK);
    // The reconnect happens inside this call: only now does the filter know both formats and can
    // ask the source to change.
    ASSERT_EQ(graph->ConnectDirect(PinOf(filter, u"Out"), PinOf(sink, u"In"), nullptr), S_OK);
    EXPECT_EQ(tone->Current().wBitsPerSample, 16) << "the source now delivers what the codec takes";
    // In the A-law case both sides have 8000 Hz, one channel, 8 bits, 1 byte per block and 8000
    // bytes per second. Only the format tag keeps the filter from passing the samples through.
    EXPECT_FALSE(sonovert->IsPassThrough());

    const std::vector<IBaseFilter*> chain = {source, filter, sink};
    // One second arrives as ten pieces, enough to fill a batch of nine; 0.7 seconds makes seven,
    // which only the end of the stream flushes. Running twice on one connection also checks that
    // nothing of the first clip reaches the second.
    for (double seconds : {1.0, 0.7}) {
      rec->frames.clear();
      ASSERT_EQ(PauseChain(chain), S_OK);
      ASSERT_EQ(tone->Push(seconds), S_OK);
      ASSERT_EQ(StopChain(chain), S_OK);
      std::vector<BYTE> bytes;
      for (auto& r : rec->frames) bytes.insert(bytes.end(), r.data.begin(), r.data.end());
      ASSERT_FALSE(bytes.empty());
      // The codec's own stream: raw MP3, or A-law samples read as such by ffmpeg.
      const std::string path = dir + (c.tag == WAVE_FORMAT_MPEGLAYER3 ? "/out.mp3" : "/out.alaw");
      {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
      std::string out;
      const std::string input = c.tag == WAVE_FORMAT_MPEGLAYER3
                                    ? "-i '" + path + "'"
                                    : "-f alaw -ar " + std::to_string(c.rate) + " -ac 1 -i '" + path + "'";
      ASSERT_EQ(RunCommand("ffmpeg -v error -y " + input + " -f s16le '" + dir + "/out.s16' 2>&1", &out), 0) << out;
      // At this log level ffmpeg prints errors only, so any text means damaged data even when the
      // exit code is 0.
      EXPECT_EQ(out, "");
      std::ifstream decoded(dir + "/out.s16", std::ios::binary | std::ios::ate);
      // The decoded file holds 2 bytes per sample and channel, and the stream was opened at its
      // end, so the position is the file's size.
      const long long frames = static_cast<long long>(decoded.tellg()) / (2 * c.channels);
      const long long expected = static_cast<long long>(seconds * c.rate);
      EXPECT_GE(frames, expected);
      // A-law has one byte per sample, so the count must match exactly: 8000 and 5600 frames. MP3
      // is coded in frames of 1152 samples and gets padded, so up to 4561 extra are allowed, but
      // none may be lost.
      EXPECT_LE(frames, expected + (c.tag == WAVE_FORMAT_MPEGLAYER3 ? 1152 * 3 + 1105 : 0));
      if (c.tag != WAVE_FORMAT_MPEGLAYER3) {
        ASSERT_EQ(RunCommand("ffprobe -v error -f alaw -ar 8000 -ac 1 -show_entries stream=codec_name -of default=nw=1:nk=1 '" +
                          path + "'",
                      &out),
                  0);
        EXPECT_EQ(out, std::string(c.codec) + "\n");
      }
    }
    DisconnectChain(chain);
    graph->RemoveFilter(sink);
    graph->RemoveFilter(filter);
    graph->RemoveFilter(source);
  }
  std::system(("rm -rf '" + dir + "'").c_str());
  CoUninitialize();
}
