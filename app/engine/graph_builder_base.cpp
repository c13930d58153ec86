// The primitive steps of the graph builder: pins, filters by class,
// splitter and decoder searches through the filter mapper, compressor lookup
// and the few facts read out of a pin's first media type.
#include "graph_builder_base.h"

#include "engine_strings.h"
#include "graph_media_type.h"

#include <dshow/base/mediatype.h>
#include <filters/interfaces.h>
#include <win32/text.h>

#include <strings.h>

namespace {

// The lowest merit accepted by the splitter and audio decoder searches; it shuts out filters
// registered as not to be used. FindDecoder passes MERIT_DO_NOT_USE itself and so lets those in as
// well.
constexpr DWORD kMeritAboveDoNotUse = MERIT_DO_NOT_USE + 1;

std::u16string Wide(const std::string& text) { return Utf8ToWide(text); }

// "FriendlyName" of a mapper or device moniker; false when it cannot be read.
bool ReadFriendlyName(IMoniker* moniker, std::string& name) {
  CComPtr<IPropertyBag> bag;
  if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
    return false;
  VARIANT value;
  VariantInit(&value);
  // The type set before the call asks the property bag for a string; the result is still checked,
  // since only then is bstrVal valid.
  value.vt = VT_BSTR;
  const HRESULT hr = bag->Read(u"FriendlyName", &value, nullptr);
  const bool ok = SUCCEEDED(hr) && value.vt == VT_BSTR;
  if (ok) name = BstrToUtf8(value.bstrVal);
  // This frees the string, so the name has to be copied out first.
  VariantClear(&value);
  return ok;
}

}  // namespace

// For texts that do not come from the string table, such as the caller's own failure text in
// CreateGraph.
void ThrowErrorText(HRESULT hr, const std::string& text) { throw new tag_ErrorDesk(hr, text); }

CGraphBuilderBase::CGraphBuilderBase() = default;

CGraphBuilderBase::~CGraphBuilderBase() = default;

void CGraphBuilderBase::SetDuration(REFERENCE_TIME) {}

// Lets the methods hand out plain pointers. The entry in m_kept holds the object after the local
// smart pointer is gone, so callers must not release what they get, and the pointer is good only
// until CreateGraph empties the list. Null passes through and is not recorded.
template <class T>
T* CGraphBuilderBase::Keep(T* object) {
  if (object) m_kept.emplace_back(static_cast<IUnknown*>(object));
  return object;
}

// Starts over with an empty graph. If creation fails, m_pGraph stays null and the error carries
// the caller's text.
void CGraphBuilderBase::CreateGraph(const std::string& failureText) {
  // A new graph starts with nothing kept from the one before.
  m_pAudioMuxPin.Release();
  m_pVideoMuxPin.Release();
  m_pAudioSourcePin.Release();
  m_pVideoSourcePin.Release();
  m_pSoundbaler.Release();
  m_pResizer.Release();
  m_pMultiplexer.Release();
  m_pImageFileWriter.Release();
  m_pFileWriter.Release();
  m_kept.clear();
  m_pGraph.Release();
  CComPtr<IGraphBuilder> graph;
  const HRESULT hr = graph.CoCreateInstance(CLSID_FilterGraph);
  // A success code with a null pointer is reported as E_FAIL, so the error never carries a success
  // code. The other creation steps do the same.
  if (FAILED(hr) || !graph) ThrowErrorText(FAILED(hr) ? hr : E_FAIL, failureText);
  m_pGraph = graph;
}

// Index counts from 0 among the pins of the wanted direction only. For pins in, out, out, index 1
// with PINDIR_OUTPUT gives the third pin. Null means there is no such pin.
IPin* CGraphBuilderBase::FindPin(IBaseFilter* filter, int index, PIN_DIRECTION direction) {
  if (!filter) return nullptr;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG fetched = 0;
    // The end of the list is reported as S_FALSE, which SUCCEEDED would accept, so the test is for
    // S_OK exactly.
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1) return nullptr;
    // The order of the tests matters: index is decremented only when the direction matches.
    PIN_DIRECTION dir;
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && index-- == 0) return Keep(pin.get());
  }
}

// Finds the first output pin that offers the major type anywhere in its list of types, not just as
// its first one. Pins whose types cannot be listed are passed over.
IPin* CGraphBuilderBase::FindPinByMajorType(IBaseFilter* filter, REFGUID majorType) {
  if (!filter) return nullptr;
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1) return nullptr;
    PIN_DIRECTION dir;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    CComPtr<IEnumMediaTypes> types;
    if (FAILED(pin->EnumMediaTypes(&types)) || !types) continue;
    for (;;) {
      AM_MEDIA_TYPE* mt = nullptr;
      ULONG got = 0;
      if (types->Next(1, &mt, &got) != S_OK || got != 1 || !mt) break;
      // The comparison is stored because the media type is freed before the result is used.
      const bool match = mt->majortype == majorType;
      DeleteMediaType(mt);
      if (match) return Keep(pin.get());
    }
  }
}

IBaseFilter* CGraphBuilderBase::GetPinFilter(IPin* pin) {
  if (!pin) return nullptr;
  PIN_INFO info{};
  if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
  CComPtr<IBaseFilter> filter;
  // QueryPinInfo has already added a reference for the caller. Attach takes it over without adding
  // another, and Keep then holds its own.
  filter.Attach(info.pFilter);
  return Keep(filter.get());
}

// Creates a filter, adds it to the graph and connects its first input to upstream; the result is
// its first output pin, ready for the next step. With quiet set, a failure gives null instead of
// an error. Null can also follow a successful connection, when the filter has no output pin.
IPin* CGraphBuilderBase::AddAndConnectFilter(IPin* upstream, REFCLSID clsid, const std::string& name, BOOL quiet) {
  CComPtr<IBaseFilter> filter;
  HRESULT hr = filter.CoCreateInstance(clsid);
  if (FAILED(hr) || !filter) {
    if (quiet) return nullptr;
    ThrowErrorDesk(FAILED(hr) ? hr : E_FAIL, 130, name);
  }
  const std::u16string wide = Wide(name);
  hr = m_pGraph ? m_pGraph->AddFilter(filter, wide.c_str()) : E_POINTER;
  if (FAILED(hr)) {
    if (quiet) return nullptr;
    ThrowErrorDesk(hr, 131, name);
  }
  IPin* input = FindPin(filter, 0, PINDIR_INPUT);
  // A filter without an input pin is treated like a failed connection.
  hr = input ? m_pGraph->Connect(upstream, input) : E_FAIL;
  if (FAILED(hr)) {
    if (quiet) {
      // A quiet step that failed leaves nothing behind in the graph.
      m_pGraph->RemoveFilter(filter);
      return nullptr;
    }
    ThrowErrorDesk(hr, 132, name);
  }
  Keep(filter.get());
  return FindPin(filter, 0, PINDIR_OUTPUT);
}

// Takes the same steps as AddAndConnectFilter but hands back the filter itself, so it also suits
// filters without an output. There is no quiet mode: each failure throws, and the result is never
// null.
IBaseFilter* CGraphBuilderBase::CreateConnectedFilter(IPin* upstream, REFCLSID clsid, const std::string& name) {
  CComPtr<IBaseFilter> filter;
  HRESULT hr = filter.CoCreateInstance(clsid);
  if (FAILED(hr) || !filter) ThrowErrorDesk(FAILED(hr) ? hr : E_FAIL, 130, name);
  const std::u16string wide = Wide(name);
  hr = m_pGraph ? m_pGraph->AddFilter(filter, wide.c_str()) : E_POINTER;
  if (FAILED(hr)) ThrowErrorDesk(hr, 131, name);
  IPin* input = FindPin(filter, 0, PINDIR_INPUT);
  hr = input ? m_pGraph->Connect(upstream, input) : E_FAIL;
  if (FAILED(hr)) ThrowErrorDesk(hr, 132, name);
  return Keep(filter.get());
}

// Puts the job's source file into the graph and returns the splitter connected behind it, not the
// file reader. The index only numbers the reader's name in the graph.
IBaseFilter* CGraphBuilderBase::AddSourceFile(int index) {
  const tag_JobRequest* job = GetSettings();
  CComPtr<IBaseFilter> source;
  HRESULT hr = source.CoCreateInstance(CLSID_AsyncReader);
  if (FAILED(hr) || !source) ThrowErrorDesk(FAILED(hr) ? hr : E_FAIL, 156);
  CComPtr<IFileSourceFilter> file;
  hr = source.QueryInterface(&file);
  const std::string path = job ? job->strSource : std::string();
  // The file is loaded before the splitter search because the reader's output pin gets its media
  // type from the loaded file, and FindSplitter chooses by that type.
  if (SUCCEEDED(hr)) hr = file->Load(Wide(path).c_str(), nullptr);
  if (FAILED(hr)) ThrowErrorDesk(hr, 133, path);
  std::string name = LoadEngineString(134);
  const size_t at = name.find("%d");
  if (at != std::string::npos) name.replace(at, 2, std::to_string(index));
  hr = m_pGraph ? m_pGraph->AddFilter(source, Wide(name).c_str()) : E_POINTER;
  if (FAILED(hr)) ThrowErrorText(hr, "Could not add FileSource to Graph");
  Keep(source.get());
  IBaseFilter* splitter = FindSplitter(FindPin(source, 0, PINDIR_OUTPUT));
  if (!splitter) ThrowErrorDesk(E_FAIL, 164);
  return splitter;
}

// Tries the mapper's candidates in order: the first that connects to `pin`
// stays in the graph. Candidates that cannot be read, bound, added or
// connected are passed over and leave nothing in the graph.
IBaseFilter* CGraphBuilderBase::ConnectFirstCandidate(IPin* pin, IEnumMoniker* candidates) {
  if (!candidates) return nullptr;
  for (;;) {
    CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (candidates->Next(1, &moniker, &fetched) != S_OK || fetched != 1 || !moniker) return nullptr;
    std::string name;
    // The name is needed for AddFilter below, so a candidate without a readable one is skipped.
    if (!ReadFriendlyName(moniker, name)) continue;
    CComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) ||
        !filter)
      continue;
    // The graph connects only filters it already holds, so each candidate has to be added before
    // it can be tried.
    if (FAILED(m_pGraph->AddFilter(filter, Wide(name).c_str()))) continue;
    IPin* input = FindPin(filter, 0, PINDIR_INPUT);
    if (input && SUCCEEDED(m_pGraph->Connect(pin, input))) return Keep(filter.get());
    // Without this, each rejected candidate would stay in the graph, unconnected, while the next
    // one is tried.
    m_pGraph->RemoveFilter(filter);
  }
}

// Chooses the splitter by the first media type of the reader's output. Null means no type, no
// mapper or no candidate that connects, and AddSourceFile turns it into an error. MPEG-2 program
// streams are refused here with a message of their own, before any search.
IBaseFilter* CGraphBuilderBase::FindSplitter(IPin* sourceOutput) {
  MediaTypePtr mt = FirstMediaType(sourceOutput);
  if (!mt || mt->majortype == GUID_NULL) return nullptr;
  if (mt->subtype == MEDIASUBTYPE_MPEG2_PROGRAM) ThrowErrorDesk(E_FAIL, 152);
  CComPtr<IFilterMapper2> mapper;
  if (FAILED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) ||
      !mapper)
    return nullptr;
  // The mapper reads types as pairs of major type and subtype, so the count passed with these two
  // GUIDs is 1.
  const GUID types[2] = {mt->majortype, mt->subtype};
  CComPtr<IEnumMoniker> candidates;
  if (FAILED(mapper->EnumMatchingFilters(&candidates, 0, TRUE, kMeritAboveDoNotUse, TRUE, 1, types, nullptr, nullptr,
                                         FALSE, TRUE, 0, nullptr, nullptr, nullptr)))
    return nullptr;
  return ConnectFirstCandidate(sourceOutput, candidates);
}

// Returns a pin that delivers decoded video: videoPin itself when it has no readable type or
// already carries uncompressed RGB, otherwise the output of a decoder now connected to it. The
// mapper's candidates come first, the AVI Decompressor last, and an error follows if neither
// connects.
IPin* CGraphBuilderBase::FindDecoder(IPin* videoPin) {
  MediaTypePtr mt = FirstMediaType(videoPin);
  if (!mt) return videoPin;
  if (!mt->bTemporalCompression && IsUncompressedRgb(mt->subtype)) return videoPin;
  // For subtypes made from a FourCC, Data1 is that code; it is kept for the error text below.
  const DWORD formatCode = mt->subtype.Data1;
  CComPtr<IFilterMapper2> mapper;
  IBaseFilter* decoder = nullptr;
  if (SUCCEEDED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) &&
      mapper) {
    const GUID in[2] = {mt->majortype, mt->subtype};
    // GUID_NULL as the output subtype leaves it open, so a decoder to any video format qualifies.
    const GUID out[2] = {MEDIATYPE_Video, GUID_NULL};
    CComPtr<IEnumMoniker> candidates;
    if (SUCCEEDED(mapper->EnumMatchingFilters(&candidates, 0, TRUE, MERIT_DO_NOT_USE, TRUE, 1, in, nullptr, nullptr,
                                              FALSE, TRUE, 1, out, nullptr, nullptr)))
      decoder = ConnectFirstCandidate(videoPin, candidates);
  }
  if (decoder) return FindPin(decoder, 0, PINDIR_OUTPUT);
  IPin* decoded = AddAviDecompressor(videoPin);
  if (!decoded) ThrowErrorDesk(E_FAIL, 182, FourCCToText(formatCode));
  return decoded;
}

// PCM, or a pin without a readable type, passes straight through. Otherwise a decoder with PCM
// output is needed, and there is no fallback as there is for video: if no candidate connects, an
// error is thrown.
IPin* CGraphBuilderBase::FindAudioDecoder(IPin* audioPin) {
  MediaTypePtr mt = FirstMediaType(audioPin);
  if (!mt || mt->subtype == MEDIASUBTYPE_PCM) return audioPin;
  CComPtr<IFilterMapper2> mapper;
  IBaseFilter* decoder = nullptr;
  if (SUCCEEDED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)) &&
      mapper) {
    const GUID in[2] = {mt->majortype, mt->subtype};
    const GUID out[2] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
    CComPtr<IEnumMoniker> candidates;
    // Unlike the video search, this one does not ask for an exact match, so decoders registered
    // with wildcard types are candidates too.
    if (SUCCEEDED(mapper->EnumMatchingFilters(&candidates, 0, FALSE, kMeritAboveDoNotUse, TRUE, 1, in, nullptr,
                                              nullptr, FALSE, TRUE, 1, out, nullptr, nullptr)))
      decoder = ConnectFirstCandidate(audioPin, candidates);
  }
  if (!decoder) ThrowErrorDesk(E_FAIL, 183);
  return FindPin(decoder, 0, PINDIR_OUTPUT);
}

// Quiet, so that FindDecoder can raise its own error naming the format code.
IPin* CGraphBuilderBase::AddAviDecompressor(IPin* pin) {
  return AddAndConnectFilter(pin, CLSID_AVIDec, "AVI Decompressor", TRUE);
}

// Looks up an installed compressor by its friendly name, ignoring case, without adding it to the
// graph. The output is written only on success, so the caller must set it to null beforehand. Keep
// holds the filter; the caller gets no reference of its own.
void CGraphBuilderBase::FindVideoCompressor(const std::string& name, IBaseFilter** compressor) {
  if (!compressor || name.empty() || name == "Uncompressed (RGB)" || name == "MPEG-1") return;
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum)) || !devices) return;
  CComPtr<IEnumMoniker> monikers;
  // An empty category gives S_FALSE and no enumerator, hence the test against S_OK.
  if (devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0) != S_OK || !monikers) return;
  for (;;) {
    CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (monikers->Next(1, &moniker, &fetched) != S_OK || fetched != 1 || !moniker) return;
    std::string friendly;
    if (!ReadFriendlyName(moniker, friendly) || strcasecmp(friendly.c_str(), name.c_str()) != 0) continue;
    CComPtr<IBaseFilter> filter;
    if (FAILED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) ||
        !filter)
      continue;
    *compressor = Keep(filter.get());
    return;
  }
}

// Names are matched exactly, with case; an unknown name, like a missing job, falls back to BMP.
int CGraphBuilderBase::GetImageFormatCode() {
  const tag_JobRequest* job = GetSettings();
  if (!job) return IMAGE_FORMAT_BMP;
  const std::string& name = job->strImageFormat;
  if (name == "BMP") return IMAGE_FORMAT_BMP;
  if (name == "GIF") return IMAGE_FORMAT_GIF;
  if (name == "JPEG") return IMAGE_FORMAT_JPEG;
  if (name == "PNG") return IMAGE_FORMAT_PNG;
  if (name == "TIFF") return IMAGE_FORMAT_TIFF;
  return IMAGE_FORMAT_BMP;
}

int CGraphBuilderBase::GetImageQuality() {
  const tag_JobRequest* job = GetSettings();
  return job ? job->nJpegQuality : 0;
}

// TRUE says only that the pin has a media type. If that type carries no header
// VideoInfoBitmapHeader can find, the result is still TRUE and the header is all zeros, so callers
// must check its fields.
BOOL CGraphBuilderBase::GetVideoHeader(IPin* pin, BITMAPINFOHEADER* header) {
  // A header that cannot be found reads as zeros, never as what the caller's
  // stack held before.
  if (header) *header = BITMAPINFOHEADER{};
  MediaTypePtr mt = FirstMediaType(pin);
  if (!mt) return FALSE;
  if (const BITMAPINFOHEADER* found = VideoInfoBitmapHeader(*mt); found && header) *header = *found;
  return TRUE;
}

// The frame time in 100-ns units, 400000 at 25 frames per second; 0 means unknown.
DWORD CGraphBuilderBase::GetSourceFrameDuration(IPin* pin) {
  MediaTypePtr mt = FirstMediaType(pin);
  if (!mt) return 0;
  REFERENCE_TIME duration = 0;
  if (!FrameDurationOf(*mt, duration)) return 0;
  // Only the low 32 bits are kept, which leaves frame times under about 429 seconds unchanged.
  return static_cast<DWORD>(static_cast<ULONGLONG>(duration) & 0xFFFFFFFFu);
}

BOOL CGraphBuilderBase::IsMpeg1SizeValid(IPin* pin) {
  MediaTypePtr mt = FirstMediaType(pin);
  if (!mt) return TRUE;
  const BITMAPINFOHEADER* header = AnyVideoBitmapHeader(*mt);
  // Without a picture header there is no size to refuse; the encoder decides.
  if (!header) return TRUE;
  // Both sides must be multiples of 16: 352 x 240 passes, 360 x 240 does not, as 360 leaves 8. A
  // negative height, used for top-down pictures, gives the same answer as a positive one.
  return header->biWidth % 16 == 0 && header->biHeight % 16 == 0;
}

// A subtype not listed here, such as ARGB32, sends FindDecoder looking for a decoder.
BOOL CGraphBuilderBase::IsUncompressedRgb(REFGUID subtype) {
  return subtype == MEDIASUBTYPE_RGB8 || subtype == MEDIASUBTYPE_RGB555 || subtype == MEDIASUBTYPE_RGB565 ||
         subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32;
}

std::string CGraphBuilderBase::FourCCToText(DWORD code) {
  if (code == 0) return "Unknown";
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte is the first letter: 0x34363248 yields 0x48, 0x32, 0x36, 0x34 and so "H264".
    const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
    if (c == '\0') break;  // read as text, the code ends at its first zero byte
    text += c;
  }
  return text;
}
