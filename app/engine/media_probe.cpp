// What the engine learns about a source through MediaDet, and the default
// audio format of a compressor.
#include "media_engine.h"

#include "engine_strings.h"
#include "graph_media_type.h"

#include <dshow/base/mediatype.h>
#include <win32/shell_path.h>
#include <win32/text.h>

#include <cstdio>
#include <cstring>

namespace {

// A MediaDet object on the file; null with the failing result.
CComPtr<IMediaDet> OpenMediaDet(const std::string& path, HRESULT& hr) {
  CComPtr<IMediaDet> det;
  hr = det.CoCreateInstance(CLSID_MediaDet);
  if (FAILED(hr) || !det) {
    // A success code without an object becomes a failure, so callers may test either the pointer
    // or the result.
    if (SUCCEEDED(hr)) hr = E_FAIL;
    return nullptr;
  }
  // The filename is an input argument, so the string stays ours and is freed whether or not the
  // call succeeds.
  BSTR name = SysAllocStringFromUtf8(path.c_str());
  hr = det->put_Filename(name);
  SysFreeString(name);
  if (FAILED(hr)) return nullptr;
  return det;
}

// The format strings come from the string table; the arguments are passed
// as arguments, so a percent sign in a file name is printed as it stands.
template <class... Args>
std::string Format(const std::string& format, Args... args) {
  // The first pass only measures. The buffer gets one byte more for the terminator that snprintf
  // writes, and the resize below removes it again. An empty or failed result gives an empty
  // string.
  const int n = std::snprintf(nullptr, 0, format.c_str(), args...);
  if (n <= 0) return std::string();
  std::string text(size_t(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), args...);
  text.resize(size_t(n));
  return text;
}

// Frees the format block on every way out of a scope. The zeroed start means a probe that filled
// nothing leaves nothing to free.
struct MediaTypeHolder {
  AM_MEDIA_TYPE mt{};
  ~MediaTypeHolder() { FreeMediaType(mt); }
};

}  // namespace

HRESULT GetStreamMediaType(const std::string& path, AM_MEDIA_TYPE* mt, REFGUID majorType) {
  HRESULT hr = S_OK;
  CComPtr<IMediaDet> det = OpenMediaDet(path, hr);
  if (!det) return hr;
  LONG streams = 0;
  // A failed count is treated as no streams, so the caller gets VFW_E_INVALIDMEDIATYPE as for a
  // file without that type.
  if (FAILED(det->get_OutputStreams(&streams))) streams = 0;
  for (LONG i = 0; i < streams; ++i) {
    if (FAILED(det->put_CurrentStream(i))) continue;
    GUID type = GUID_NULL;
    // The current stream must be selected first, since MediaDet answers the type queries for it. A
    // stream that can't be selected or read is skipped, not reported.
    if (FAILED(det->get_StreamType(&type)) || type != majorType) continue;
    return det->get_StreamMediaType(mt);
  }
  return VFW_E_INVALIDMEDIATYPE;
}

const BITMAPINFOHEADER* FindBitmapHeader(const AM_MEDIA_TYPE& mt) { return AnyVideoBitmapHeader(mt); }

HRESULT CMediaEngine::GetVideoMediaType(const std::string& path, AM_MEDIA_TYPE* mt) {
  return GetStreamMediaType(path, mt, MEDIATYPE_Video);
}

HRESULT CMediaEngine::GetAudioMediaType(const std::string& path, AM_MEDIA_TYPE* mt) {
  return GetStreamMediaType(path, mt, MEDIATYPE_Audio);
}

// Walks the pins in the filter's own order and returns null for a null filter or when the pins run
// out.
CComPtr<IPin> CMediaEngine::FindPin(IBaseFilter* filter, PIN_DIRECTION direction, int index) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins)) || !pins) return nullptr;
  for (;;) {
    CComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1) return nullptr;
    PIN_DIRECTION dir;
    // The index counts down only on pins of the wanted direction, because the decrement comes last
    // in the condition. With pins in, out, out and index 1, the third pin is returned.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == direction && index-- == 0) return pin;
  }
}

CComPtr<IAMStreamConfig> CMediaEngine::GetStreamConfig(const std::string& audioCompressorName) {
  // An unknown compressor name is covered by FindPin, which accepts a null filter.
  CComPtr<IPin> pin = FindPin(FindAudioCompressorFilter(audioCompressorName), PINDIR_OUTPUT, 0);
  CComPtr<IAMStreamConfig> config;
  if (pin) pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
  return config;
}

// Returns an empty text on failure, with the reason in the optional result. AnalyseSource tells an
// unreadable file by that result, not by the text.
std::string CMediaEngine::GetMediaLengthText(const std::string& path, HRESULT* result) {
  HRESULT hr = S_OK;
  CComPtr<IMediaDet> det = OpenMediaDet(path, hr);
  double seconds = 0;
  if (det) hr = det->get_StreamLength(&seconds);
  if (result) *result = hr;
  if (!det || FAILED(hr)) return std::string();
  return FormatTime(seconds, TRUE);
}

// The two stream flags are cleared first, so an early return for a missing or unreadable file
// leaves neither set from the previous source.
std::string CMediaEngine::AnalyseSource(const std::string& path) {
  m_bSourceHasAudio = FALSE;
  m_bSourceHasVideo = FALSE;
  if (!PathFileExists(path.c_str())) return LoadEngineString(127);
  HRESULT hr = S_OK;
  const std::string length = GetMediaLengthText(path, &hr);
  if (FAILED(hr)) return LoadEngineString(128);
  const std::string name = PathFindFileName(path.c_str());

  LONG width = 0, height = 0;
  {
    MediaTypeHolder video;
    if (SUCCEEDED(GetVideoMediaType(path, &video.mt))) {
      if (const BITMAPINFOHEADER* header = FindBitmapHeader(video.mt)) {
        width = header->biWidth;
        height = header->biHeight;
      }
      // A video stream counts even when its format block holds no bitmap header; the caption then
      // shows 0 by 0.
      m_bSourceHasVideo = TRUE;
      REFERENCE_TIME duration = 0;
      m_llSourceFrameDuration = FrameDurationOf(video.mt, duration) ? duration : 0;
    }
  }
  {
    MediaTypeHolder audio;
    if (SUCCEEDED(GetAudioMediaType(path, &audio.mt))) {
      // wBitsPerSample ends the plain wave format record at 16 bytes.
      if (audio.mt.pbFormat && audio.mt.cbFormat >= 16) {
        WAVEFORMATEX format{};
        // The block may be shorter or longer than the structure. Copying the smaller size into a
        // zeroed record leaves absent tail fields 0.
        std::memcpy(&format, audio.mt.pbFormat, std::min<size_t>(audio.mt.cbFormat, sizeof format));
        m_bSourceHasAudio = TRUE;
        m_nSourceSampleRate = LONG(format.nSamplesPerSec);
        m_nSourceChannels = format.nChannels;
        // Compressed formats may state 0 bits, and then 2 bytes per sample are assumed; 8 bits
        // give 1 and 16 bits give 2.
        m_nSourceBytesPerSample = format.wBitsPerSample ? format.wBitsPerSample / 8 : 2;
      }
      if (!m_bSourceHasVideo) m_llSourceFrameDuration = 0;
    }
  }
  if (m_bSourceHasVideo) {
    // Whole frames per second, cut off and not rounded: a duration of 400000 gives 25, and 333667
    // gives 29. The test avoids dividing by an unknown duration of 0.
    const int fps = m_llSourceFrameDuration ? int(10000000LL / m_llSourceFrameDuration) : 0;
    return Format(LoadEngineString(95), name.c_str(), int(width), int(height), length.c_str(), fps);
  }
  return Format(LoadEngineString(129), name.c_str(), length.c_str());
}

void CMediaEngine::ProbeVideoSize(const std::string& path) {
  // A size counts as set only when both sides are nonzero; if either is 0, both are replaced
  // together so that they come from one source.
  if (m_resizeSettings.nWidth != 0 && m_resizeSettings.nHeight != 0) return;
  MediaTypeHolder video;
  if (FAILED(GetVideoMediaType(path, &video.mt))) return;
  if (const BITMAPINFOHEADER* header = FindBitmapHeader(video.mt)) {
    m_resizeSettings.nWidth = header->biWidth;
    m_resizeSettings.nHeight = header->biHeight;
  }
}

// Takes the wave format tag from the first capability that carries one, such as 0x0055 for MP3.
// Returns -1 when the entry, its stream configuration or such a capability is missing.
int CMediaEngine::GetCompressorFormatTag(const tag_CompressorEntry* entry) {
  if (!entry) return -1;
  CComPtr<IAMStreamConfig> config = GetStreamConfig(entry->strName);
  if (!config) return -1;
  int count = 0, size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) return -1;
  // GetStreamCaps writes its capability record here, in the size the filter reported plus 64 spare
  // bytes. The contents are not used.
  std::vector<BYTE> caps(size_t(size > 0 ? size : 0) + 64);
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (config->GetStreamCaps(i, &mt, caps.data()) != S_OK || !mt) {
      if (mt) DeleteMediaType(mt);
      continue;
    }
    int tag = -1;
    // Only the tag is read, so two bytes of format block are enough.
    if (mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat && mt->cbFormat >= sizeof(WORD)) {
      WORD formatTag = 0;
      std::memcpy(&formatTag, mt->pbFormat, sizeof formatTag);
      tag = formatTag;
    }
    // The media type is ours to delete, and the tag has already been copied out of it.
    DeleteMediaType(mt);
    if (tag >= 0) return tag;
  }
  return -1;
}

// Picks the catalogue format that has the compressor's tag and the remembered list position. The
// result points into the codec catalogue, so the caller must not free it.
WAVEFORMATEX* CMediaEngine::GetDefaultAudioFormat(const tag_CompressorEntry* entry) {
  // A failed tag lookup, -1, becomes 0xFFFF here and is compared like any other tag.
  const WORD tag = WORD(GetCompressorFormatTag(entry));
  // Unsigned, so a negative index turns into a huge position and takes the first match below.
  const ULONG position = ULONG(m_nAudioFormatIndex);
  WAVEFORMATEX* remembered = nullptr;
  LONG k = 0;
  for (const auto& driver : m_codecCatalog.m_drivers) {
    for (const auto& format : driver->formats) {
      WAVEFORMATEX* f = format->Format();
      if (f->wFormatTag != tag) continue;
      // A position beyond this driver's whole list can't be meant for it, so its first matching
      // format is used: position 7 with 5 formats returns at once.
      if (position >= driver->formats.size()) return f;
      // The counter runs over matching formats only and is not reset between drivers. Position 2
      // selects the third match; with fewer matches the result stays null.
      if (position == ULONG(k)) remembered = f;
      ++k;
    }
  }
  return remembered;
}
