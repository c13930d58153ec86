// The conversion graph: audio chain, video chain, the multiplexer of the
// output kind and the File Writer.
#include "graph_builder_base.h"
#include "graph_steps.h"
#include "option_records.h"

#include <filters/interfaces.h>
#include <outside/outside.h>

namespace {

// BuildAudioChain compares the job's codec name with this text exactly, so a difference in case or
// spacing selects the compressed path.
const char kNoCompressedAudio[] = "No compressed (PCM)";

// `pcm_SamplingRate`: 0 keeps the input's rate. Index 7 is 41000, as stored
// settings have always meant it; 44100 follows as 8.
int PcmRate(LONG index) {
  // Index 0 and everything outside the table give 0, so index 3 yields 16000 while -1 or 10 falls
  // back to the input's rate.
  static const int rates[] = {0, 8000, 11025, 16000, 22050, 24000, 32000, 41000, 44100, 48000};
  return index >= 0 && index < LONG(sizeof rates / sizeof rates[0]) ? rates[index] : 0;
}

// Writes straight into the job's own record, replacing whatever the caller had stored in these
// fields; the other fields pass through to the encoder unchanged.
void SetFixedMpegVideoFields(tag_MpegVideoSettings& v) {
  v.nQuantI = 8;
  v.nQuantP = 10;
  v.nQuantB = 25;
  v.nBitrateMode = 1;
  v.nField20 = 12;
  v.nField24 = 1;
  v.nField28 = 0;
  v.nField32 = 0;
  ReplaceOwnedString(v.bstrProfile, SysAllocString(u"SIMPLE"));
  v.nField40 = 0;
  ReplaceOwnedString(v.bstrFrameRate, SysAllocString(u"25"));
  ReplaceOwnedString(v.bstrGopPattern, SysAllocString(u"IBBPBBPBBPBBPBB"));
  ReplaceOwnedString(v.bstrPrecision, SysAllocString(u"HALF"));
  ReplaceOwnedString(v.bstrQuantMatrix, SysAllocString(u"LOGARITHMIC"));
  ReplaceOwnedString(v.bstrReference, SysAllocString(u"DECODED"));
  // The loop variable is a reference, so the zeros land in the record and not in copies.
  for (LONG& r : v.aReserved) r = 0;
}

}  // namespace

// CreateGraph has to come first because both chains add filters to the new graph. The chains are
// built up to their last output pins, then joined at the multiplexer; a null pin simply leaves
// that stream out.
void CGraphBuilderBase::BuildConversionGraph() {
  CGraphSteps steps(*this);
  const tag_JobRequest* job = GetSettings();
  const int kind = job ? job->nOutputKind : -1;
  CreateGraph(LoadEngineString(25));

  IPin* audio = BuildAudioChain();
  // MP3 and WAV files carry only audio: a video chain would be built only to
  // stay unconnected, yet it would decode the whole video, and its pin would
  // set the duration, cutting the audio short when the video ends first.
  IPin* video = (kind == OUTPUT_MP3 || kind == OUTPUT_WAV) ? nullptr : BuildVideoChain();

  CComPtr<IBaseFilter> mux;
  switch (kind) {
    case OUTPUT_AVI:
      mux = steps.Create(CLSID_MuxFilter, LoadEngineString(83));
      steps.Add(mux, "MUX", LoadEngineString(138));
      break;
    case OUTPUT_MP3:
    case OUTPUT_WAV:
      mux = steps.Create(CLSID_WavDest, LoadEngineString(145));
      steps.Add(mux, "MUX", LoadEngineString(146));
      break;
    case OUTPUT_MPEG1:
      mux = steps.Create(CLSID_MpegMultiplexer, LoadEngineString(141));
      steps.Add(mux, "MUX", LoadEngineString(142));
      break;
    default:
      break;
  }
  if (mux) {
    m_pMultiplexer = mux;
    if (kind == OUTPUT_AVI || kind == OUTPUT_MPEG1) {
      const bool avi = kind == OUTPUT_AVI;
      if (video) {
        // Video is connected before the audio pin is looked up, since a multiplexer may offer its
        // next input only once the previous one is taken.
        m_pVideoMuxPin = FindPin(mux, 0, PINDIR_INPUT);
        steps.Connect(video, m_pVideoMuxPin, LoadEngineString(avi ? 139 : 143));
      }
      if (audio) {
        // Audio takes input 1 behind a video stream, but input 0 when it is alone.
        m_pAudioMuxPin = FindPin(mux, video ? 1 : 0, PINDIR_INPUT);
        steps.Connect(audio, m_pAudioMuxPin, LoadEngineString(avi ? 140 : 144));
      }
    } else if (audio) {
      m_pAudioMuxPin = FindPin(mux, 0, PINDIR_INPUT);
      steps.Connect(audio, m_pAudioMuxPin, LoadEngineString(147));
    }
    if (IPin* out = FindPin(mux, 0, PINDIR_OUTPUT)) {
      CComPtr<IBaseFilter> writer = steps.Create(CLSID_FileWriter, LoadEngineString(148));
      m_pFileWriter = writer;
      steps.Add(writer, "File Writer", LoadEngineString(149));
      // The writer was added to the graph above because the graph connects only pins of filters it
      // already holds.
      steps.Connect(out, FindPin(writer, 0, PINDIR_INPUT), LoadEngineString(150));
      CComPtr<IFileSinkFilter2> sink;
      // Overwrite mode starts the file afresh; otherwise an older, longer file of the same name
      // could keep its tail.
      if (SUCCEEDED(writer.QueryInterface(&sink))) sink->SetMode(AM_FILE_OVERWRITE);
    }
  }

  // The video pin decides the length whenever a video chain found its stream; audio counts only
  // without one. With neither pin, SetDuration is not called.
  IPin* timed = m_pVideoSourcePin ? m_pVideoSourcePin.get() : m_pAudioSourcePin.get();
  if (timed) {
    CComPtr<IMediaSeeking> seeking;
    LONGLONG current = 0, stop = 0;
    HRESULT hr = timed->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking));
    if (SUCCEEDED(hr)) hr = seeking->GetPositions(&current, &stop);
    if (FAILED(hr)) ThrowErrorText(hr, LoadEngineString(151));
    // Positions of 0 and 50000000 give 50000000 units of 100 ns, which is five seconds.
    SetDuration(stop - current);
  }
}

// Runs from the source through decoder, ACM wrapper and Soundbaler to a Wav Parser, then branches
// by output kind. Returns null when audio is switched off or the source has no audio stream.
IPin* CGraphBuilderBase::BuildAudioChain() {
  const tag_JobRequest* job = GetSettings();
  if (!job || !job->bIncludeAudio) return nullptr;
  CGraphSteps steps(*this);
  // Audio uses source index 1 and video index 0, so each chain reads through a file source and
  // splitter of its own.
  IBaseFilter* splitter = AddSourceFile(1);
  IPin* source = FindPinByMajorType(splitter, MEDIATYPE_Audio);
  if (!source) return nullptr;
  // This is the splitter's pin, ahead of any decoder; BuildConversionGraph later asks it for the
  // stream positions.
  m_pAudioSourcePin = source;
  IPin* current = FindAudioDecoder(source);

  current = steps.Chain(current, CLSID_ACMWrapper, "Audio Decoder",
                        {"Cannot create Audio Decoder filter.", "Cannot add Audio Decoder filter",
                         "Cannot connect Audio Decoder filter"});
  CComPtr<IBaseFilter> baler = steps.Create(CLSID_SoundbalerFilter, "Cannot create Soundbaler filter.");
  m_pSoundbaler = baler;
  steps.Add(baler, "Soundbaler", "Cannot add Soundbaler filter");
  current = steps.ConnectInput(current, baler, "Cannot connect Soundbaler filter");

  // A missing record is replaced by a value-initialised one, so the lambda below needs no null
  // check.
  const tag_PcmFormatSettings pcm = job->pPcmFormat ? *job->pPcmFormat : tag_PcmFormatSettings{};
  // The format is set before the pins are connected, because connecting is when the filters settle
  // their media type.
  auto addWavParser = [&](IPin* upstream) {
    CComPtr<IBaseFilter> parser = steps.Create(CLSID_WavParser, "Cannot create Wav Parser filter.");
    steps.Add(parser, "Wav Parser", "Cannot add Wav Parser filter");
    CComPtr<IWavParserFormat> format;
    if (SUCCEEDED(parser.QueryInterface(&format)))
      format->SetFormat(pcm.nChannels, pcm.nPrecision, PcmRate(pcm.nRateIndex));
    return steps.ConnectInput(upstream, parser, "Cannot connect Wav Parser filter");
  };
  auto addSonovert = [&](IPin* upstream) {
    CComPtr<IBaseFilter> sonovert = steps.Create(CLSID_SonovertFilter, "Cannot create Sonovert filter.");
    steps.Add(sonovert, "Sonovert", "Cannot add Sonovert filter");
    // Both MP3 output and compressed AVI or WAV output need the audio format record; without it
    // the build stops with an error.
    if (!job->pAudioFormat) ThrowErrorDesk(E_FAIL, 163);
    CComPtr<ISonovertConfig> config;
    if (SUCCEEDED(sonovert.QueryInterface(&config))) config->SetOutputFormat(job->pAudioFormat);
    return steps.ConnectInput(upstream, sonovert, "Cannot connect Sonovert filter.");
  };
  current = addWavParser(current);

  switch (job->nOutputKind) {
    case OUTPUT_MP3:
      return addSonovert(current);
    case OUTPUT_AVI:
    case OUTPUT_WAV:
      // Uncompressed output ends at the first Wav Parser. With any other codec name a second
      // parser, set to the same format, sits between it and Sonovert.
      if (job->strAudioCodec == kNoCompressedAudio) return current;
      return addSonovert(addWavParser(current));
    case OUTPUT_MPEG1: {
      CComPtr<IBaseFilter> encoder = steps.Create(CLSID_MpegAudioEncoder, "Cannot create Mpeg Audio filter.");
      steps.Add(encoder, "MPEG Audio", "Cannot add MPEG Audio filter");
      CComPtr<IMpegAudioEncoderParams> params;
      if (job->pMpegAudio && SUCCEEDED(encoder.QueryInterface(&params))) params->SetParams(job->pMpegAudio);
      return steps.ConnectInput(current, encoder, "Cannot connect MPEG Audio filter.");
    }
    default:
      return nullptr;
  }
}

// Only this entry honours bIncludeVideo; the preview and grab graphs call the body directly and
// get video regardless of it.
IPin* CGraphBuilderBase::BuildVideoChain() {
  const tag_JobRequest* job = GetSettings();
  if (!job || !job->bIncludeVideo) return nullptr;
  return BuildVideoChainBody();
}

IPin* CGraphBuilderBase::BuildVideoChainBody() {
  const tag_JobRequest* job = GetSettings();
  if (!job) return nullptr;
  CGraphSteps steps(*this);
  IBaseFilter* splitter = AddSourceFile(0);
  IPin* source = FindPinByMajorType(splitter, MEDIATYPE_Video);
  if (!source) return nullptr;
  m_pVideoSourcePin = source;
  const DWORD sourceDuration = GetSourceFrameDuration(source);
  IPin* current = FindDecoder(source);

  IBaseFilter* tee = nullptr;
  // The tee stands before the Cadencer and Resizer, so the thumbnail branch receives decoded
  // frames untouched by the conversion's frame rate and size.
  if (job->bThumbnail && job->pImage && job->pImage->nImageSource != 0) {
    current = AddAndConnectFilter(current, CLSID_InfiniteTee, "InfTeeSelvane", FALSE);
    tee = GetPinFilter(current);
  }

  CComPtr<IBaseFilter> cadencer = steps.Create(CLSID_CadencerFilter, "Could not create Cadencer converter!");
  CComPtr<ICadencerConfig> cadence;
  if (SUCCEEDED(cadencer.QueryInterface(&cadence))) {
    // A target of 0 keeps the source rate: a source duration of 400000 is then passed as both
    // values, while a target of 333333 gives 333333 and 400000.
    const DWORD target = job->nTargetFrameDuration ? DWORD(job->nTargetFrameDuration) : sourceDuration;
    cadence->SetFrameDurations(target, sourceDuration);
  }
  steps.Add(cadencer, "Cadencer", "Cannot add Cadencer to Graph");
  current = steps.ConnectInput(current, cadencer, "Cannot connect to Cadencer!");

  if (tee) {
    // Must follow the Cadencer's connection. The tee offers a further output only after the
    // existing one is connected, so output 1 appears once the Cadencer occupies output 0.
    const HRESULT hr = BuildImageChainFromTee(tee, 1, sourceDuration);
    if (FAILED(hr)) ThrowErrorText(hr, "Cannot create Stillpress.");
  }

  BITMAPINFOHEADER decoded{};
  // The header is read behind the Cadencer and stays zeroed when the pin yields none.
  GetVideoHeader(current, &decoded);
  // A resize record always brings in the Resizer, and NeedResize is then not asked, so the decoded
  // size stays as read.
  const bool resizer = job->pResize ? true : NeedResize(&decoded) != FALSE;
  if (resizer) {
    CComPtr<IBaseFilter> filter = steps.Create(CLSID_ResizerFilter, "Cannot create Resizer Filter.");
    m_pResizer = filter;
    m_pGraph->AddFilter(filter, u"Resizer");
    CComPtr<IResizerConfig> config;
    if (SUCCEEDED(filter.QueryInterface(&config))) {
      if (job->bResize && job->pResize) {
        config->SetSize(job->pResize->nWidth, job->pResize->nHeight);
        config->SetMode(job->pResize->nMode);
      } else {
        // Reached in two cases: NeedResize asked for the filter and may have rewritten the size,
        // or a record exists with bResize off. In the second case 720 by 576 stays 720 by 576, and
        // the filter serves for cropping.
        config->SetSize(decoded.biWidth, decoded.biHeight);
        config->SetMode(RESIZE_MODE_STRETCH);
      }
      // Cropping does not depend on bResize, so here a job can both crop and resize, unlike in the
      // image chain.
      if (job->pResize && job->pResize->bCrop)
        config->SetCrop(job->pResize->nCropLeft, job->pResize->nCropRight, job->pResize->nCropTop,
                        job->pResize->nCropBottom);
    }
    current = steps.ConnectInput(current, filter, "Cannot connect Risze filter.");
  }

  const StepTexts colour{"Cannot connect Colour filter.", "Cannot add Colour filter.", "Cannot connect Colour Codec."};
  if (job->pColour) {
    current = steps.Chain(current, CLSID_Colour, "Color", colour);
    CComPtr<IBaseFilter> tintwell = steps.Create(CLSID_TintwellFilter, "Cannot create Tintwell filter.");
    steps.Add(tintwell, "Tintwell", "Cannot create Tintwell filter.");
    CComPtr<ITintwellConfig> config;
    if (SUCCEEDED(tintwell.QueryInterface(&config))) {
      // For MPEG-1 both subtypes are fixed at 1, whatever indexes the colour record holds.
      const bool mpeg = job->nOutputKind == OUTPUT_MPEG1;
      config->SetInputSubtype(mpeg ? 1 : job->pColour->nInputIndex);
      config->SetOutputSubtype(mpeg ? 1 : job->pColour->nOutputIndex);
    }
    current = steps.ConnectInput(current, tintwell, "Cannot connect Tintwell filter.");
  }

  if (job->nOutputKind == OUTPUT_MPEG1) {
    // Checked after the Resizer, so it is the output size that must suit MPEG-1 and not the
    // source's.
    if (!IsMpeg1SizeValid(current)) ThrowErrorDesk(E_FAIL, 162);
    current = steps.Chain(current, CLSID_Colour, "Color", colour);
    CComPtr<IBaseFilter> encoder = steps.Create(CLSID_MpegVideoEncoder, LoadEngineString(75));
    m_pGraph->AddFilter(encoder, u"Video Codec");
    current = steps.ConnectInput(current, encoder, "Cannot connect Mpeg Codec.");
    if (job->pMpegVideo) {
      // Has to precede SetParams, which hands this same record to the encoder.
      SetFixedMpegVideoFields(*job->pMpegVideo);
      CComPtr<IMpegVideoEncoderParams> params;
      if (SUCCEEDED(encoder.QueryInterface(&params))) {
        const HRESULT hr = params->SetParams(job->pMpegVideo);
        if (FAILED(hr)) ThrowErrorDesk(hr, 78);
      }
    }
  } else if (job->nOutputKind == OUTPUT_AVI) {
    // FindVideoCompressor leaves the pointer alone when no name matches, so the null set here is
    // what the test below relies on. Without a match the chain stays uncompressed.
    IBaseFilter* compressor = nullptr;
    FindVideoCompressor(job->strVideoCodec, &compressor);
    if (compressor) {
      current = steps.Chain(current, CLSID_Colour, "Color", colour);
      steps.Add(compressor, "Video Codec", "Cannot add Video Codec.");
      current = steps.ConnectInput(current, compressor, "Cannot connect Video Codec.");
    }
  }
  return current;
}
