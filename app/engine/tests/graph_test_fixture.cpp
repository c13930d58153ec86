/*
 * Shells out to ffmpeg and ffprobe for test media and its properties, builds job records, and
 * reads finished DirectShow graphs back as lists of filter names. The filter libraries have to be
 * registered first: CRegisteredFilters points an environment variable at a folder of its own and
 * runs the registration tool, and ClassAvailable then tells a test whether a class can be created.
 * A test fills a CTestBuilder through Conversion or Player, lets the base class build the graph,
 * checks it with ChainFrom or ChainAfter, and plays it with RunToEnd. Failures mostly come back as
 * empty strings, null pointers or negative codes for the tests to check.
 */
#include "graph_test_fixture.h"

#include <filters/interfaces.h>
#include <win32/text.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace graphtest {

namespace {

std::string BuildDir() {
  if (const char* b = std::getenv("SELVANE_BUILD_DIR"); b && *b) return b;
  return SELVANE_TEST_BUILD_DIR;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// mkdtemp rewrites the X's in place, so it needs a writable, NUL-terminated copy of the template.
// If it fails, m_path stays empty, which the fixtures assert against and the destructor checks.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/graphs-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data())) m_path = buf.data();
}

TempDir::~TempDir() {
  if (!m_path.empty()) Sh("rm -rf '" + m_path + "'");
}

bool Sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// The exit status is dropped, so callers see a failed command only through its missing or partial
// output.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool MakeMedia(const std::string& arguments, const std::string& output) {
  return Sh("ffmpeg -nostdin -v error -y " + arguments + " '" + output + "'") && Exists(output);
}

// The output format strips section wrappers and keys, leaving one value per line: width and height
// of a 322x240 stream come back as "322\n240".
std::string Probe(const std::string& file, const std::string& entries, const std::string& streams) {
  std::string command = "ffprobe -v error ";
  if (!streams.empty()) command += "-select_streams " + streams + " ";
  command += "-show_entries " + entries + " -of default=nw=1:nk=1 '" + file + "' 2>/dev/null";
  std::string out = Capture(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// No output gives -1, while text that is not a number gives 0, as atof does.
double ProbeDuration(const std::string& file) {
  const std::string text = Probe(file, "format=duration");
  return text.empty() ? -1.0 : std::atof(text.c_str());
}

CTestBuilder::CTestBuilder() = default;

CTestBuilder::~CTestBuilder() {
  for (BSTR* s : {&mpegAudio.bstrDeEmphasis, &mpegAudio.bstrSampleRate, &mpegAudio.bstrChannelMode})
    ReplaceOwnedString(*s, nullptr);
  for (BSTR* s : {&mpegVideo.bstrProfile, &mpegVideo.bstrFrameRate, &mpegVideo.bstrGopPattern,
                  &mpegVideo.bstrPrecision, &mpegVideo.bstrQuantMatrix, &mpegVideo.bstrReference})
    ReplaceOwnedString(*s, nullptr);
}

BOOL CTestBuilder::NeedResize(BITMAPINFOHEADER* header) {
  ++needResizeCalls;
  // The header is copied before the answer overwrites it, so askedHeader keeps the size the graph
  // offered, e.g. 322x240, when the caller's header leaves as 100x75.
  if (header) askedHeader = *header;
  if (resizeAnswer && header) {
    header->biWidth = fitWidth;
    header->biHeight = fitHeight;
  }
  return resizeAnswer;
}

// Only the job is reset; the option records keep what a test put in them earlier. The job points
// into this builder, so those pointers must not be used after it is destroyed.
void CTestBuilder::Conversion(const std::string& source, int kind) {
  job = tag_JobRequest{};
  job.strSource = source;
  job.nOutputKind = kind;
  job.bIncludeAudio = TRUE;
  job.bIncludeVideo = TRUE;
  job.strVideoCodec = "Uncompressed (RGB)";
  job.strAudioCodec = kind == OUTPUT_MP3 ? "MPEG Layer-3" : "No compressed (PCM)";
  job.strImageFormat = "BMP";
  job.nTargetFrameDuration = TARGET_FRAME_DURATION;
  job.nJpegQuality = 80;
  job.pResize = &resize;
  job.pColour = &colour;
  job.pPcmFormat = &pcm;
  job.pMpegAudio = &mpegAudio;
  job.pMpegVideo = &mpegVideo;
  job.pImage = &image;
  colour.nInputIndex = 1;   // RGB24
  colour.nOutputIndex = 1;
  // The sample rate string marks whether the audio defaults were filled in. A test that sets it
  // beforehand must supply the other audio fields too, because the whole block is then skipped.
  if (!mpegAudio.bstrSampleRate) {
    ReplaceOwnedString(mpegAudio.bstrDeEmphasis, SysAllocString(u"None"));
    ReplaceOwnedString(mpegAudio.bstrSampleRate, SysAllocString(u"44100"));
    ReplaceOwnedString(mpegAudio.bstrChannelMode, SysAllocString(u"Stereo"));
    mpegAudio.nBitrate = 192;
    mpegAudio.nLayer = 1;
  }
  if (!mpegVideo.nBitrate) mpegVideo.nBitrate = 1500000 / 8;
}

void CTestBuilder::Player(const std::string& source) {
  job = tag_JobRequest{};
  job.strSource = source;
}

std::string FilterName(IBaseFilter* filter) {
  if (!filter) return "";
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info))) return "";
  // QueryFilterInfo hands out a counted reference to the graph; without this release the graph
  // would never be freed.
  if (info.pGraph) info.pGraph->Release();
  return WideToUtf8(info.achName);
}

IBaseFilter* FindFilter(IGraphBuilder* graph, const std::string& name) {
  // The smart pointer gives up its reference on return, so the result is borrowed: callers must
  // not release it or use it once the graph has dropped the filter.
  CComPtr<IBaseFilter> filter;
  if (!graph || FAILED(graph->FindFilterByName(Utf8ToWide(name).c_str(), &filter))) return nullptr;
  return filter.get();  // the graph keeps it
}

std::vector<std::string> FilterNames(IGraphBuilder* graph) {
  std::vector<std::string> names;
  CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters))) return names;
  for (;;) {
    CComPtr<IBaseFilter> f;
    ULONG n = 0;
    if (filters->Next(1, &f, &n) != S_OK || n != 1) break;
    names.push_back(FilterName(f));
  }
  return names;
}

namespace {

// Input pins and unconnected outputs are passed over, and the first connected output decides the
// path, so later branches are not followed. The holder owns the filter found; the returned pointer
// is the same one, borrowed.
IBaseFilter* NextFilter(IBaseFilter* filter, CComPtr<IBaseFilter>& holder) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG n = 0;
    if (pins->Next(1, &pin, &n) != S_OK || n != 1) return nullptr;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    CComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    PIN_INFO info{};
    if (FAILED(peer->QueryPinInfo(&info))) continue;
    // QueryPinInfo already added a reference to the filter, so Attach takes it over instead of
    // counting it twice.
    holder.Attach(info.pFilter);
    return holder.get();
  }
}

std::vector<std::string> Walk(IBaseFilter* first) {
  std::vector<std::string> names;
  CComPtr<IBaseFilter> current = first;
  // The limit of 64 filters ends the walk even if the connections form a loop. Normally it ends
  // when NextFilter leaves the holder null.
  for (int guard = 0; current && guard < 64; ++guard) {
    names.push_back(FilterName(current));
    CComPtr<IBaseFilter> next;
    NextFilter(current, next);
    current = next;
  }
  return names;
}

}  // namespace

std::vector<std::string> ChainFrom(IGraphBuilder* graph, const std::string& start) {
  IBaseFilter* first = FindFilter(graph, start);
  return first ? Walk(first) : std::vector<std::string>{};
}

std::vector<std::string> ChainAfter(IPin* pin) {
  CComPtr<IPin> peer;
  if (!pin || FAILED(pin->ConnectedTo(&peer)) || !peer) return {};
  PIN_INFO info{};
  if (FAILED(peer->QueryPinInfo(&info))) return {};
  CComPtr<IBaseFilter> filter;
  filter.Attach(info.pFilter);
  return Walk(filter);
}

CRegisteredFilters::CRegisteredFilters() {
  char templ[] = "/tmp/graphs_registry_XXXXXX";
  if (!::mkdtemp(templ)) return;
  m_dir = templ;
  // Set before the tool is started, because the child process inherits the environment at that
  // point.
  setenv("SELVANE_REGISTRY_DIR", m_dir.c_str(), 1);
  const std::string build = BuildDir();
  std::string command = "'" + build + "/bin/regsvr'";
  int count = 0;
  for (const char* f : {"libtintwell.so", "libcadencer.so", "libresizer.so", "libmux.so", "libsoundbaler.so",
                        "libsonovert.so", "libstillpress.so"}) {
    // A library not built yet stays unregistered; the tests that need it skip.
    const std::string path = build + "/lib/" + f;
    if (!Exists(path)) continue;
    command += " '" + path + "'";
    ++count;
  }
  // Error output is merged in so that the fixtures can print it as the reason for skipping.
  output = count ? Capture(command + " 2>&1") : std::string();
  // This says that the private folder is in place, not that the libraries registered successfully.
  ok = true;
}

CRegisteredFilters::~CRegisteredFilters() {
  if (m_dir.empty()) return;
  unsetenv("SELVANE_REGISTRY_DIR");
  Sh("rm -rf '" + m_dir + "'");
}

bool ClassAvailable(REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  return SUCCEEDED(filter.CoCreateInstance(clsid)) && filter;
}

// Negative results come from here, not from the graph: -1 for a missing control or event
// interface, -2 when Run fails, -3 when waiting fails or times out.
LONG RunToEnd(CGraphBuilderBase& builder, const std::string& output, REFERENCE_TIME stop,
              const std::string& imageOutput, int seconds) {
  auto name = [](IBaseFilter* writer, const std::string& path) {
    CComPtr<IFileSinkFilter> sink;
    if (writer && SUCCEEDED(writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink))))
      sink->SetFileName(Utf8ToWide(path).c_str(), nullptr);
  };
  if (builder.m_pFileWriter) name(builder.m_pFileWriter, output);
  if (builder.m_pImageFileWriter) name(builder.m_pImageFileWriter, imageOutput.empty() ? output : imageOutput);
  auto seek = [](IPin* pin, LONGLONG start, LONGLONG end) {
    CComPtr<IMediaSeeking> seeking;
    if (pin && SUCCEEDED(pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
      seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &end, AM_SEEKING_AbsolutePositioning);
  };
  seek(builder.m_pVideoSourcePin, 0, stop);
  if (builder.m_pAudioSourcePin) {
    LONGLONG from = 0, to = stop;
    CComPtr<ISoundbalerConfig> range;
    if (builder.m_pSoundbaler && SUCCEEDED(builder.m_pSoundbaler.QueryInterface(&range))) range->SetRange(&from, &to);
    // Times are in 100 ns units, so the audio source is asked for one second more than the range
    // given to the Soundbaler, which marks the exact end.
    seek(builder.m_pAudioSourcePin, 0, stop + 10000000);
  }
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  if (FAILED(builder.m_pGraph.QueryInterface(&control)) || FAILED(builder.m_pGraph.QueryInterface(&events))) return -1;
  if (FAILED(control->Run())) return -2;
  LONG code = 0;
  const HRESULT hr = events->WaitForCompletion(seconds * 1000, &code);
  control->Stop();
  return SUCCEEDED(hr) ? code : -3;
}

}  // namespace graphtest
