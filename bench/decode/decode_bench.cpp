// Decoding speed of the system filters: file source, splitter, decoder and
// colour space converter into the null renderer, against the ffmpeg tool
// decoding the same file to the same RGB format. Prints the time ratio
// (ours / ffmpeg's); the target is 1.15 or less.
//
//   bench_decode [source file]     (without one, a 20 s MPEG-4 AVI is made)
#include <com/com.h>
#include <dshow/streams.h>
#include <win32/text.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The steady clock never runs backwards, so a change of the system time during a run cannot spoil
// the result.
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns the first pin with the wanted direction, or null. Next hands over a reference, and
// Attach takes it without adding another, so pins passed over are released at the end of each
// round.
CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION dir) {
  CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    PIN_DIRECTION d;
    held->QueryDirection(&d);
    if (d == dir) return held;
  }
  return nullptr;
}

// Judges each pin by the first media type it offers. The result is noted before DeleteMediaType,
// because the type is gone afterwards.
CComPtr<IPin> VideoPin(IBaseFilter* splitter) {
  CComPtr<IEnumPins> pins;
  splitter->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    CComPtr<IPin> held;
    held.Attach(pin);
    CComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* mt = nullptr;
    if (SUCCEEDED(held->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
      const bool video = mt->majortype == MEDIATYPE_Video;
      DeleteMediaType(mt);
      if (video) return held;
    }
  }
  return nullptr;
}

// One run of the graph; the time from Run to EC_COMPLETE, or a negative value.
double RunGraph(const std::string& path) {
  CComPtr<IGraphBuilder> graph;
  if (FAILED(graph.CoCreateInstance(CLSID_FilterGraph))) return -1;
  CComPtr<IBaseFilter> source, splitter, decoder, colour, null;
  source.CoCreateInstance(CLSID_AsyncReader);
  splitter.CoCreateInstance(CLSID_AviSplitter);
  decoder.CoCreateInstance(CLSID_AVIDec);
  colour.CoCreateInstance(CLSID_Colour);
  null.CoCreateInstance(CLSID_NullRenderer);
  CComPtr<IFileSourceFilter> load;
  if (!source || !splitter || !decoder || !colour || !null || FAILED(source.QueryInterface(&load))) return -1;
  if (FAILED(load->Load(Utf8ToWide(path).c_str(), nullptr))) return -1;
  // The filters must join the graph before they are connected, since ConnectDirect works only
  // between filters of the same graph.
  graph->AddFilter(source, u"File Source: 0");
  graph->AddFilter(splitter, u"Splitter");
  graph->AddFilter(decoder, u"Decoder");
  graph->AddFilter(colour, u"Color");
  graph->AddFilter(null, u"Null rendering");
  if (FAILED(graph->ConnectDirect(PinOf(source, PINDIR_OUTPUT), PinOf(splitter, PINDIR_INPUT), nullptr))) return -1;
  // The splitter creates its output pins after its input is connected and it has read the file, so
  // the video pin can be looked up only now.
  if (FAILED(graph->ConnectDirect(VideoPin(splitter), PinOf(decoder, PINDIR_INPUT), nullptr))) return -1;
  // Both sides decode to 24-bit RGB.
  AM_MEDIA_TYPE rgb{};
  CComPtr<IEnumMediaTypes> offers;
  PinOf(decoder, PINDIR_OUTPUT)->EnumMediaTypes(&offers);
  AM_MEDIA_TYPE* mt = nullptr;
  bool found = false;
  // Testing found first stops the loop before another type is fetched. Each fetched type is
  // deleted in its round; the match lives on as a deep copy in rgb.
  while (!found && offers->Next(1, &mt, nullptr) == S_OK) {
    if (mt->subtype == MEDIASUBTYPE_RGB24) {
      CopyMediaType(&rgb, mt);
      found = true;
    }
    DeleteMediaType(mt);
  }
  if (!found || FAILED(graph->ConnectDirect(PinOf(decoder, PINDIR_OUTPUT), PinOf(colour, PINDIR_INPUT), &rgb))) return -1;
  // The same type on both sides of the converter fixes its output to RGB24 as well.
  const HRESULT hr = graph->ConnectDirect(PinOf(colour, PINDIR_OUTPUT), PinOf(null, PINDIR_INPUT), &rgb);
  FreeMediaType(rgb);
  if (FAILED(hr)) return -1;
  CComPtr<IMediaControl> control;
  CComPtr<IMediaEvent> events;
  graph.QueryInterface(&control);
  graph.QueryInterface(&events);
  // Started after the graph is built and connected, so loading and connecting are not counted.
  const auto start = std::chrono::steady_clock::now();
  if (FAILED(control->Run())) return -1;
  for (;;) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // The limit is ten minutes for each event, not for the whole run. A timeout counts as a failed
    // run.
    if (events->GetEvent(&code, &p1, &p2, 600000) != S_OK) return -1;
    // Event parameters can own memory, so they are freed for each event, before the code decides
    // whether the loop ends.
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) break;
    if (code == EC_ERRORABORT || code == EC_USERABORT) return -1;
  }
  // Taken before Stop, which keeps the shutdown of the filters out of the time.
  const double took = Seconds(start);
  control->Stop();
  return took;
}

// Times the whole child process, including its start and the opening of the file, whereas RunGraph
// counts from Run. The bgr24 format has the byte order of RGB24 in DirectShow, and the null output
// discards the frames. A non-zero exit status gives -1.
double RunFfmpeg(const std::string& path) {
  const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -pix_fmt bgr24 -f null -";
  const auto start = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) return -1;
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
  char dir[] = "/tmp/bench-decode-XXXXXX";
  const bool made = argc < 2;
  if (made) {
    // Exit code 2 means the test clip could not be prepared; 1 means that a timed run failed.
    if (!mkdtemp(dir)) return 2;
    path = std::string(dir) + "/source.avi";
    // 20 seconds at 30000/1001 frames per second come to about 600 frames, without B-frames.
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1280x720:r=30000/1001:d=20 "
                             "-c:v mpeg4 -bf 0 -q:v 3 '" + path + "'";
    if (std::system(make.c_str()) != 0) return 2;
  } else {
    path = argv[1];
  }
  // The COM pointers live inside RunGraph and its helpers, so they are released before
  // CoUninitialize is reached.
  CoInitialize(nullptr);
  // Best of three each, so a busy machine disturbs both sides alike.
  double ours = 1e9, theirs = 1e9;
  for (int i = 0; i < 3; ++i) {
    // The two runs take turns and never overlap, so neither competes with the other for the
    // processor.
    const double a = RunGraph(path), b = RunFfmpeg(path);
    if (a < 0 || b < 0) {
      std::fprintf(stderr, "bench_decode: a run failed\n");
      return 1;
    }
    // Starting from 1e9 seconds, the first successful run always replaces the initial value.
    ours = std::min(ours, a);
    theirs = std::min(theirs, b);
  }
  CoUninitialize();
  std::printf("decode %s: filters %.3f s, ffmpeg %.3f s, ratio %.3f (target <= 1.15)\n", path.c_str(), ours, theirs,
              ours / theirs);
  // Only the directory made above is removed; a file named on the command line stays.
  if (made) std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  return 0;
}
