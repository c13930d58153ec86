// Puts the system filters into the platform's class table and the filter
// mapper, and the compressors into their device category, when the module loads.
#include "engine/codec_tags.h"
#include "engine/encoders.h"
#include "filters/async_reader.h"
#include "filters/compressor.h"
#include "filters/decoder_filters.h"
#include "filters/file_writer.h"
#include "filters/media_det.h"
#include "filters/media_types.h"
#include "filters/renderers.h"
#include "filters/sample_grabber.h"
#include "filters/splitter.h"

#include <deque>
#include <utility>
#include <vector>

namespace dsys {
namespace {

// Common body of the class creation functions. *ppv is cleared first so that it is null on every
// later failure, as COM callers expect.
HRESULT CreateFrom(LPFNNewCOMObject make, IUnknown* outer, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // Under aggregation the outer object must ask for IUnknown, because it needs the inner object's
  // own non-delegating one to control its lifetime.
  if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* object = make(outer, &hr);
  if (!object) return E_OUTOFMEMORY;
  // A constructor cannot return an error, so it reports through hr while the object still exists.
  // No reference has been handed out yet, so a plain delete is right.
  if (FAILED(hr)) {
    delete object;
    return hr;
  }
  // The temporary reference keeps the object alive during the query. If the query succeeds, the
  // caller's reference remains after the release; if it fails, the release drops the last one and
  // destroys the object. The non-delegating calls count on the object itself, not on an outer one.
  object->NonDelegatingAddRef();
  hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// The class table stores bare function pointers without a context argument, so the factory is
// baked in as a template argument and each class gets its own function.
template <LPFNNewCOMObject Make>
HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFrom(Make, outer, riid, ppv);
}

// Bakes the index into the function in the same way, since LPFNNewCOMObject has no parameter for
// it.
template <int Index>
CUnknown* MakeCompressor(LPUNKNOWN pUnk, HRESULT* phr) {
  return CreateCompressor(Index, pUnk, phr);
}

// Expands to one function per index: for a sequence of 9 the entries run from MakeCompressor<0> to
// MakeCompressor<8>, with entry i building compressor i. RegisterAll depends on that order.
template <int... I>
constexpr std::array<PlatformCreateFn, sizeof...(I)> CompressorFactories(std::integer_sequence<int, I...>) {
  return {&Create<&MakeCompressor<I>>...};
}

// Storage for the mapper records: GUIDs and type pairs live as long as the module.
struct Records {
  // A deque does not move its elements when it grows at the end, so the addresses returned by Keep
  // stay valid. A vector would reallocate and leave earlier records pointing at freed memory.
  std::deque<GUID> guids;
  std::deque<std::vector<REGPINTYPES>> types;
  std::deque<std::vector<REGFILTERPINS2>> pins;

  const GUID* Keep(const GUID& g) {
    guids.push_back(g);
    return &guids.back();
  }
  const std::vector<REGPINTYPES>& Types(const std::vector<std::pair<GUID, GUID>>& list) {
    std::vector<REGPINTYPES> t;
    for (const auto& [major, minor] : list) t.push_back({Keep(major), Keep(minor)});
    types.push_back(std::move(t));
    return types.back();
  }
  // Builds at most one input and one output pin record, an empty list meaning no such pin. The
  // rendered flag marks the input as one that renders its data, and gives the filter an input
  // record even if its type list is empty.
  void Register(REFCLSID clsid, LPCWSTR name, DWORD merit, const std::vector<std::pair<GUID, GUID>>& in,
                const std::vector<std::pair<GUID, GUID>>& out, bool rendered = false) {
    std::vector<REGFILTERPINS2> p;
    if (!in.empty() || rendered) {
      const auto& t = Types(in);
      p.push_back({DWORD(rendered ? REG_PINFLAG_B_RENDERER : 0), 1, UINT(t.size()), t.data(), 0, nullptr, nullptr});
    }
    if (!out.empty()) {
      const auto& t = Types(out);
      p.push_back({DWORD(REG_PINFLAG_B_OUTPUT), 1, UINT(t.size()), t.data(), 0, nullptr, nullptr});
    }
    // Stored before rf is filled, because rgPins2 must point into the kept vector and not into the
    // local one.
    pins.push_back(std::move(p));
    REGFILTER2 rf{};
    // Version 2 selects the REGFILTERPINS2 member of the union, the form used for the pins here.
    rf.dwVersion = 2;
    rf.dwMerit = merit;
    rf.cPins2 = ULONG(pins.back().size());
    rf.rgPins2 = pins.back().data();
    DShowRegisterPlatformFilter(clsid, name, &rf);
  }
};

// Shared by the decoder outputs, the converter's inputs and the video renderer's input, so these
// can connect directly. RGB8 is absent because CVideoRenderer refuses it; the converter adds it to
// its own outputs.
std::vector<std::pair<GUID, GUID>> RgbOut() {
  return {{MEDIATYPE_Video, MEDIASUBTYPE_RGB32}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
          {MEDIATYPE_Video, MEDIASUBTYPE_RGB565}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB555}};
}

void RegisterAll() {
  // Static, so the GUIDs, types and pins that the registered records point to outlive this call.
  static Records r;
  // GUID_NULL as a subtype stands for any subtype in the filter mapper.
  const std::pair<GUID, GUID> anyVideo{MEDIATYPE_Video, GUID_NULL}, anyAudio{MEDIATYPE_Audio, GUID_NULL};
  const std::pair<GUID, GUID> pcm{MEDIATYPE_Audio, MEDIASUBTYPE_PCM};

  // Each filter is entered twice: in the class table, so it can be created by CLSID, and in the
  // mapper, so it can be found by media type.
  CoRegisterPlatformClass(CLSID_AsyncReader, "File Source (Async.)", &Create<&CAsyncFileSource::CreateInstance>);
  r.Register(CLSID_AsyncReader, u"File Source (Async.)", MERIT_UNLIKELY, {}, {{MEDIATYPE_Stream, GUID_NULL}});

  // One splitter class serves four CLSIDs. The template argument tells the instance which one it
  // was created as, and the registered input subtypes tell the mapper which container each is for.
  CoRegisterPlatformClass(CLSID_AviSplitter, "AVI Splitter", &Create<&CSplitterFilter::CreateInstance<&CLSID_AviSplitter>>);
  r.Register(CLSID_AviSplitter, u"AVI Splitter", MERIT_NORMAL, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}, {anyVideo, anyAudio});
  CoRegisterPlatformClass(CLSID_MPEG1Splitter, "MPEG-I Stream Splitter",
                          &Create<&CSplitterFilter::CreateInstance<&CLSID_MPEG1Splitter>>);
  r.Register(CLSID_MPEG1Splitter, u"MPEG-I Stream Splitter", MERIT_NORMAL,
             {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System},
              {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video},
              {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Audio}},
             {anyVideo, anyAudio});
  CoRegisterPlatformClass(CLSID_WAVEParser, "Wave Parser", &Create<&CSplitterFilter::CreateInstance<&CLSID_WAVEParser>>);
  r.Register(CLSID_WAVEParser, u"Wave Parser", MERIT_NORMAL, {{MEDIATYPE_Stream, MEDIASUBTYPE_WAVE}}, {anyAudio});
  CoRegisterPlatformClass(CLSID_MOVReader, "QuickTime Movie Parser", &Create<&CSplitterFilter::CreateInstance<&CLSID_MOVReader>>);
  r.Register(CLSID_MOVReader, u"QuickTime Movie Parser", MERIT_NORMAL, {{MEDIATYPE_Stream, MEDIASUBTYPE_QTMovie}},
             {anyVideo, anyAudio});

  // Decoders, for every compressed subtype the splitter may announce.
  std::vector<std::pair<GUID, GUID>> video;
  // Uses the same FourccSubtype conversion as StreamMediaType, so the registered subtypes compare
  // equal to those a splitter announces for these codes.
  for (std::uint32_t fourcc : DecodableVideoFourccs()) video.push_back({MEDIATYPE_Video, FourccSubtype(fourcc)});
  const std::vector<std::pair<GUID, GUID>> mpeg1Video{{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
                                                      {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet}};
  // The MPEG-1 subtypes do not follow the FOURCC pattern, so the loop above cannot produce them.
  video.insert(video.end(), mpeg1Video.begin(), mpeg1Video.end());
  CoRegisterPlatformClass(CLSID_SelvaneVideoDecoder, "Video Decoder",
                          &Create<&CVideoDecoderFilter::CreateInstance<&CLSID_SelvaneVideoDecoder>>);
  r.Register(CLSID_SelvaneVideoDecoder, u"Video Decoder", MERIT_NORMAL, video, RgbOut());
  CoRegisterPlatformClass(CLSID_CMpegVideoCodec, "MPEG Video Decoder",
                          &Create<&CVideoDecoderFilter::CreateInstance<&CLSID_CMpegVideoCodec>>);
  // The mapper tries higher merit first. For MPEG-1 input this decoder comes before the general
  // one at MERIT_NORMAL, and the AVI Decompressor, one below, comes last.
  r.Register(CLSID_CMpegVideoCodec, u"MPEG Video Decoder", MERIT_NORMAL + 1, mpeg1Video, RgbOut());
  CoRegisterPlatformClass(CLSID_AVIDec, "AVI Decompressor", &Create<&CVideoDecoderFilter::CreateInstance<&CLSID_AVIDec>>);
  r.Register(CLSID_AVIDec, u"AVI Decompressor", MERIT_NORMAL - 1, video, RgbOut());

  std::vector<std::pair<GUID, GUID>> audio;
  for (std::uint16_t tag : DecodableAudioTags()) audio.push_back({MEDIATYPE_Audio, FourccSubtype(tag)});
  const std::vector<std::pair<GUID, GUID>> mpegAudio{{MEDIATYPE_Audio, MEDIASUBTYPE_MP3},
                                                     {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload},
                                                     {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet}};
  CoRegisterPlatformClass(CLSID_SelvaneAudioDecoder, "Audio Decompressor",
                          &Create<&CAudioDecoderFilter::CreateInstance<&CLSID_SelvaneAudioDecoder>>);
  r.Register(CLSID_SelvaneAudioDecoder, u"Audio Decompressor", MERIT_NORMAL, audio, {pcm});
  CoRegisterPlatformClass(CLSID_CMpegAudioCodec, "MPEG Audio Decoder",
                          &Create<&CAudioDecoderFilter::CreateInstance<&CLSID_CMpegAudioCodec>>);
  r.Register(CLSID_CMpegAudioCodec, u"MPEG Audio Decoder", MERIT_NORMAL + 1, mpegAudio, {pcm});
  CoRegisterPlatformClass(CLSID_ACMWrapper, "ACM Wrapper", &Create<&CAudioDecoderFilter::CreateInstance<&CLSID_ACMWrapper>>);
  // Claims any audio subtype, so its lower merit lets the decoders with specific type lists be
  // tried first.
  r.Register(CLSID_ACMWrapper, u"ACM Wrapper", MERIT_NORMAL - 1, {anyAudio}, {pcm});

  std::vector<std::pair<GUID, GUID>> colourIn = RgbOut();
  for (const GUID* g : {&MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY, &MEDIASUBTYPE_YV12, &MEDIASUBTYPE_I420,
                        &MEDIASUBTYPE_IYUV, &MEDIASUBTYPE_NV12})
    colourIn.push_back({MEDIATYPE_Video, *g});
  auto colourOut = RgbOut();
  colourOut.push_back({MEDIATYPE_Video, MEDIASUBTYPE_RGB8});
  CoRegisterPlatformClass(CLSID_Colour, "Color Space Converter", &Create<&CColourConverterFilter::CreateInstance>);
  r.Register(CLSID_Colour, u"Color Space Converter", MERIT_UNLIKELY, colourIn, colourOut);

  CoRegisterPlatformClass(CLSID_FileWriter, "File writer", &Create<&CFileWriterFilter::CreateInstance>);
  // MERIT_DO_NOT_USE keeps a filter out of automatic graph building; an application has to create
  // and add it itself. The null renderer and the sample grabber accept any type and would
  // otherwise be candidates for every connection.
  r.Register(CLSID_FileWriter, u"File writer", MERIT_DO_NOT_USE, {{MEDIATYPE_Stream, GUID_NULL}}, {}, true);
  CoRegisterPlatformClass(CLSID_NullRenderer, "Null Renderer", &Create<&CNullRenderer::CreateInstance>);
  r.Register(CLSID_NullRenderer, u"Null Renderer", MERIT_DO_NOT_USE, {{GUID_NULL, GUID_NULL}}, {}, true);
  CoRegisterPlatformClass(CLSID_SampleGrabber, "SampleGrabber", &Create<&CSampleGrabberFilter::CreateInstance>);
  r.Register(CLSID_SampleGrabber, u"SampleGrabber", MERIT_DO_NOT_USE, {{GUID_NULL, GUID_NULL}}, {{GUID_NULL, GUID_NULL}});
  CoRegisterPlatformClass(CLSID_VideoRenderer, "Video Renderer", &Create<&CVideoRenderer::CreateInstance>);
  r.Register(CLSID_VideoRenderer, u"Video Renderer", MERIT_PREFERRED + 1, RgbOut(), {}, true);
  // Not a filter, so it goes into the class table only.
  CoRegisterPlatformClass(CLSID_MediaDet, "MediaDet", &Create<&CMediaDet::CreateInstance>);

  // The number of factories is fixed at compile time while the list of compressors is read at run
  // time. The loop stops at the shorter one, so compressors beyond the ninth are registered only
  // if this number grows.
  static constexpr auto factories = CompressorFactories(std::make_integer_sequence<int, 9>());
  const auto& compressors = AvailableCompressors();
  for (std::size_t i = 0; i < compressors.size() && i < factories.size(); ++i) {
    const CLSID clsid = CompressorClsid(compressors[i].id);
    // The position i ties the CLSID to its factory, so both must come from the same list index.
    CoRegisterPlatformClass(clsid, compressors[i].friendlyName, factories[i]);
    DShowRegisterDevice(CLSID_VideoCompressorCategory, clsid, compressors[i].friendlyName, MERIT_DO_NOT_USE);
  }
}

// Its initialiser runs the registration while the module's globals are being constructed.
// Everything RegisterAll calls must therefore work at that stage, without counting on globals of
// other source files being ready.
const bool kRegistered = [] {
  RegisterAll();
  return true;
}();

}  // namespace
}  // namespace dsys
