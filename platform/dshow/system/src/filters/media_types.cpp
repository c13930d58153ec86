/*
 * Translates between stream facts and DirectShow media types in both directions. One way, a
 * demuxed stream or plain RGB or PCM parameters fill a CMediaType; the other way, a type received
 * from a peer is checked and turned into decoder parameters. The FOURCC and GUID conversions serve
 * both ways, so a subtype announced here can be recognised here again. No state is kept between
 * calls, and the builders reset the target type before they fill it. Two helpers at the end turn
 * errno values into HRESULTs and wide paths into UTF-8.
 */
#include "filters/media_types.h"

#include <win32/text.h>

#include <cerrno>
#include <cstring>

namespace dsys {

// Subtypes made from a FOURCC or a wave format tag differ only in Data1, and MEDIASUBTYPE_PCM is
// one of them (tag 1), so it serves as the template. Tag 0x55, for example, gives the MP3 subtype.
GUID FourccSubtype(std::uint32_t fourcc) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

// Puts the PCM value into Data1 and compares the whole GUID, which tests that everything but Data1
// matches the common pattern. MEDIASUBTYPE_RGB24 has a different tail and therefore gives 0.
std::uint32_t SubtypeFourcc(const GUID& subtype) {
  GUID base = subtype;
  base.Data1 = MEDIASUBTYPE_PCM.Data1;
  return base == MEDIASUBTYPE_PCM ? subtype.Data1 : 0;
}

GUID ContainerSubtype(ContainerKind kind) {
  switch (kind) {
    case ContainerKind::Avi: return MEDIASUBTYPE_Avi;
    case ContainerKind::Wave: return MEDIASUBTYPE_WAVE;
    case ContainerKind::Mpeg1System: return MEDIASUBTYPE_MPEG1System;
    case ContainerKind::Mpeg1Video: return MEDIASUBTYPE_MPEG1Video;
    case ContainerKind::MpegAudio: return MEDIASUBTYPE_MPEG1Audio;
    case ContainerKind::QuickTime: return MEDIASUBTYPE_QTMovie;
    case ContainerKind::Mpeg2Program: return MEDIASUBTYPE_MPEG2_PROGRAM;
    // Kinds without a subtype of their own give GUID_NULL, which a caller has to tell apart from a
    // real subtype.
    default: return GUID_NULL;
  }
}

RgbFormat RgbFormatOf(const GUID& s) {
  if (s == MEDIASUBTYPE_RGB32) return RgbFormat::Rgb32;
  if (s == MEDIASUBTYPE_RGB24) return RgbFormat::Rgb24;
  if (s == MEDIASUBTYPE_RGB565) return RgbFormat::Rgb565;
  if (s == MEDIASUBTYPE_RGB555) return RgbFormat::Rgb555;
  if (s == MEDIASUBTYPE_RGB8) return RgbFormat::Rgb8;
  // None doubles as the "not RGB" answer; CVideoRenderer::CheckMediaType refuses a type on it.
  return RgbFormat::None;
}

// Returns references to the GUID constants rather than copies, so MakeRgbType can pass the address
// straight on to SetSubtype.
const GUID& RgbSubtype(RgbFormat f) {
  switch (f) {
    case RgbFormat::Rgb32: return MEDIASUBTYPE_RGB32;
    case RgbFormat::Rgb24: return MEDIASUBTYPE_RGB24;
    case RgbFormat::Rgb565: return MEDIASUBTYPE_RGB565;
    case RgbFormat::Rgb555: return MEDIASUBTYPE_RGB555;
    case RgbFormat::Rgb8: return MEDIASUBTYPE_RGB8;
    default: return GUID_NULL;
  }
}

void MakeRgbType(RgbFormat format, int width, int height, REFERENCE_TIME avg, CMediaType* mt) {
  // Room behind the header: 256 palette entries of 4 bytes make 1024, three DWORD masks make 12.
  // The copies at the end of this function write exactly that much, so both places must change
  // together.
  const ULONG extra = format == RgbFormat::Rgb8 ? 1024 : format == RgbFormat::Rgb565 ? 12 : 0;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&RgbSubtype(format));
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  const ULONG size = ULONG(RgbFrameBytes(format, width, height));
  mt->SetSampleSize(size);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra));
  vih->rcSource = RECT{0, 0, width, height};
  vih->rcTarget = RECT{0, 0, width, height};
  vih->AvgTimePerFrame = avg;
  // Times are in 100 ns units, 10,000,000 to the second. A 320x240 RGB24 frame has 230,400 bytes;
  // at avg 400,000 (25 frames a second) that is 46,080,000 bits per second. The product needs 64
  // bits, the result is capped to fit the DWORD, and an avg of 0 must not reach the division.
  if (avg > 0) vih->dwBitRate = DWORD(std::min<LONGLONG>(0xFFFFFFFFLL, LONGLONG(size) * 8 * 10000000 / avg));
  BITMAPINFOHEADER& bi = vih->bmiHeader;
  bi.biSize = sizeof(BITMAPINFOHEADER);
  bi.biWidth = width;
  bi.biHeight = height;
  bi.biPlanes = 1;
  bi.biBitCount = WORD(RgbBits(format));
  // BI_RGB at 16 bits means 5-5-5, so RGB565 has to say BI_BITFIELDS and supply its masks to be
  // told apart.
  bi.biCompression = format == RgbFormat::Rgb565 ? BI_BITFIELDS : BI_RGB;
  bi.biSizeImage = size;
  BYTE* after = mt->Format() + sizeof(VIDEOINFOHEADER);
  if (format == RgbFormat::Rgb565) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(after, masks, sizeof masks);
  } else if (format == RgbFormat::Rgb8) {
    bi.biClrUsed = 256;
    std::memcpy(after, Rgb8Palette(), 1024);
  }
}

// The result points into the caller's format block and is valid only as long as that block is. The
// size tests make sure the whole header lies inside it. The MPEG blocks begin with the plain
// VideoInfo or VideoInfo2 structure, which is why they can share the casts.
const BITMAPINFOHEADER* VideoHeader(const AM_MEDIA_TYPE* mt) {
  if (!mt || !mt->pbFormat) return nullptr;
  if ((mt->formattype == FORMAT_VideoInfo || mt->formattype == FORMAT_MPEGVideo) &&
      mt->cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
  if ((mt->formattype == FORMAT_VideoInfo2 || mt->formattype == FORMAT_MPEG2Video) &&
      mt->cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->pbFormat)->bmiHeader;
  return nullptr;
}

REFERENCE_TIME AvgTimePerFrame(const AM_MEDIA_TYPE* mt) {
  // Used only as a check that a block of a known kind and sufficient size exists; without it the
  // cast below could read a null or short block.
  if (!VideoHeader(mt)) return 0;
  // The field sits at the same place in all the video format blocks.
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)->AvgTimePerFrame;
}

// On false the type may already be partly filled, so callers must not use it then. That happens
// for compressed video without a FOURCC, for audio without a format tag, and for other stream
// kinds.
bool StreamMediaType(const StreamInfo& info, CMediaType* mt) {
  mt->InitMediaType();
  const AVCodecParameters* par = info.par;
  if (info.kind == StreamKind::Video) {
    // Uncompressed frames get a type with a fixed sample size from MakeRgbType and skip the
    // compressed path below.
    if (info.rawRgbBits) {
      const RgbFormat f = info.rawRgbBits == 32 ? RgbFormat::Rgb32 : info.rawRgbBits == 24 ? RgbFormat::Rgb24 : RgbFormat::Rgb555;
      MakeRgbType(f, par->width, par->height, info.frameDuration, mt);
      return true;
    }
    mt->SetType(&MEDIATYPE_Video);
    mt->SetTemporalCompression(TRUE);
    mt->SetVariableSize();
    mt->SetSampleSize(0);
    const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
    // In an intra-only codec each frame decodes by itself, so samples do not depend on earlier
    // ones. A codec without a descriptor keeps the cautious TRUE set above.
    if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY)) mt->SetTemporalCompression(FALSE);
    const bool mpeg1 = par->codec_id == AV_CODEC_ID_MPEG1VIDEO &&
                       (info.par->codec_tag == 0);  // from a system or elementary stream
    const ULONG extra = ULONG(par->extradata_size > 0 ? par->extradata_size : 0);
    BITMAPINFOHEADER* bi;
    VIDEOINFOHEADER* vih;
    if (mpeg1) {
      mt->SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
      mt->SetFormatType(&FORMAT_MPEGVideo);
      const ULONG size = ULONG(offsetof(MPEG1VIDEOINFO, bSequenceHeader)) + extra;
      // The structure declares one byte of sequence header and may end in padding, so with no
      // extradata the computed size is smaller than the structure. The maximum keeps the whole
      // structure inside the buffer.
      auto* info1 = reinterpret_cast<MPEG1VIDEOINFO*>(mt->AllocFormatBuffer(std::max<ULONG>(size, sizeof(MPEG1VIDEOINFO))));
      info1->cbSequenceHeader = extra;
      if (extra) std::memcpy(info1->bSequenceHeader, par->extradata, extra);
      vih = &info1->hdr;
      bi = &vih->bmiHeader;
      // biSize stays at the bare header here because cbSequenceHeader counts the extra bytes; the
      // other branch has no such field and counts them in biSize.
      bi->biSize = sizeof(BITMAPINFOHEADER);
    } else {
      if (!info.fourcc) return false;
      const GUID sub = FourccSubtype(info.fourcc);
      mt->SetSubtype(&sub);
      mt->SetFormatType(&FORMAT_VideoInfo);
      vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + extra));
      bi = &vih->bmiHeader;
      // VideoParamsFromType finds the codec data by this sum: with 30 extra bytes biSize is 70,
      // and subtracting the 40 of the header gives 30 again.
      bi->biSize = sizeof(BITMAPINFOHEADER) + extra;
      if (extra) std::memcpy(mt->Format() + sizeof(VIDEOINFOHEADER), par->extradata, extra);
      bi->biCompression = info.fourcc;
    }
    vih->rcSource = RECT{0, 0, par->width, par->height};
    vih->rcTarget = vih->rcSource;
    vih->AvgTimePerFrame = info.frameDuration;
    // A bit rate that is unknown or does not fit the DWORD is given as 0 rather than a truncated
    // number.
    vih->dwBitRate = DWORD(par->bit_rate > 0 && par->bit_rate < 0xFFFFFFFFLL ? par->bit_rate : 0);
    bi->biWidth = par->width;
    bi->biHeight = par->height;
    bi->biPlanes = 1;
    bi->biBitCount = WORD(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    bi->biSizeImage = DWORD(par->width) * par->height * bi->biBitCount / 8;
    return true;
  }
  if (info.kind == StreamKind::Audio) {
    if (!info.formatTag) return false;
    // cbSize is a WORD, so extradata too long for it is left out entirely instead of being cut in
    // the middle.
    const ULONG extra = ULONG(par->extradata_size > 0 && par->extradata_size < 0xFFFF ? par->extradata_size : 0);
    mt->SetType(&MEDIATYPE_Audio);
    const GUID sub = FourccSubtype(info.formatTag);
    mt->SetSubtype(&sub);
    mt->SetFormatType(&FORMAT_WaveFormatEx);
    auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX) + extra));
    wf->wFormatTag = info.formatTag;
    wf->nChannels = WORD(par->ch_layout.nb_channels);
    wf->nSamplesPerSec = DWORD(par->sample_rate);
    const int bits = av_get_bits_per_sample(par->codec_id);
    if (info.pcm) {
      wf->wBitsPerSample = WORD(bits);
      // For 16-bit stereo at 44,100 Hz this gives 2 * 2 = 4 bytes per block and 176,400 bytes per
      // second. The block is also the fixed sample size; compressed audio below is marked as
      // variable.
      wf->nBlockAlign = WORD(bits / 8 * wf->nChannels);
      wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
      mt->SetSampleSize(wf->nBlockAlign);
    } else {
      wf->wBitsPerSample = WORD(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 0);
      // Falls back to 1 so that a reader dividing by nBlockAlign does not divide by zero.
      wf->nBlockAlign = WORD(par->block_align > 0 ? par->block_align : 1);
      wf->nAvgBytesPerSec = DWORD(par->bit_rate > 0 ? par->bit_rate / 8 : 0);
      mt->SetVariableSize();
      mt->SetSampleSize(0);
    }
    wf->cbSize = WORD(extra);
    if (extra) std::memcpy(mt->Format() + sizeof(WAVEFORMATEX), par->extradata, extra);
    return true;
  }
  return false;
}

// The target is reset only once the header has passed its checks. A later false, for an unknown
// codec, leaves it partly filled.
bool VideoParamsFromType(const AM_MEDIA_TYPE* mt, VideoStreamParams* p) {
  if (!mt || mt->majortype != MEDIATYPE_Video) return false;
  const BITMAPINFOHEADER* bi = VideoHeader(mt);
  if (!bi || bi->biWidth <= 0 || bi->biHeight == 0) return false;
  *p = VideoStreamParams();
  p->width = bi->biWidth;
  // A negative height marks a top-down picture; -240 becomes 240, since only the size matters to
  // the decoder parameters.
  p->height = bi->biHeight < 0 ? -bi->biHeight : bi->biHeight;
  p->bitsPerSample = bi->biBitCount;
  const BYTE* headerEnd = reinterpret_cast<const BYTE*>(bi) + sizeof(BITMAPINFOHEADER);
  const BYTE* formatEnd = mt->pbFormat + mt->cbFormat;
  if (mt->formattype == FORMAT_MPEGVideo || mt->subtype == MEDIASUBTYPE_MPEG1Payload ||
      mt->subtype == MEDIASUBTYPE_MPEG1Packet) {
    p->codec = AV_CODEC_ID_MPEG1VIDEO;
    if (mt->formattype == FORMAT_MPEGVideo && mt->cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
      const auto* info = reinterpret_cast<const MPEG1VIDEOINFO*>(mt->pbFormat);
      const BYTE* seq = mt->pbFormat + offsetof(MPEG1VIDEOINFO, bSequenceHeader);
      // The length comes from the type's creator, so it is compared with the bytes really left in
      // the block. If it claims too much, the sequence header is dropped but the type is still
      // accepted.
      if (info->cbSequenceHeader <= std::size_t(formatEnd - seq)) p->extradata.assign(seq, seq + info->cbSequenceHeader);
    }
    return true;
  }
  if (mt->subtype == MEDIASUBTYPE_MPEG2_VIDEO) {
    p->codec = AV_CODEC_ID_MPEG2VIDEO;
    return true;
  }
  std::uint32_t fourcc = SubtypeFourcc(mt->subtype);
  // The subtype has priority; biCompression is asked only when the subtype was not made from a
  // FOURCC.
  if (!fourcc) fourcc = bi->biCompression;
  // BI_RGB is 0, so this turns away both forms of uncompressed video, which need no decoder.
  if (!fourcc || fourcc == BI_BITFIELDS) return false;
  p->fourcc = fourcc;
  p->codec = CodecFromFourcc(fourcc);
  if (p->codec == AV_CODEC_ID_NONE) return false;
  if (bi->biSize > sizeof(BITMAPINFOHEADER) && headerEnd <= formatEnd) {
    // Takes the smaller of what biSize claims and what the block holds: a biSize of 70 asks for 30
    // bytes, but if only 20 follow the header, 20 are copied.
    const std::size_t extra = std::min<std::size_t>(bi->biSize - sizeof(BITMAPINFOHEADER), std::size_t(formatEnd - headerEnd));
    p->extradata.assign(headerEnd, headerEnd + extra);
  }
  return true;
}

// Accepts a block two bytes short of WAVEFORMATEX, the older PCM layout without cbSize. Callers
// must therefore check cbFormat before they read cbSize, as AudioParamsFromType does.
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* mt) {
  if (!mt || mt->formattype != FORMAT_WaveFormatEx || !mt->pbFormat || mt->cbFormat < sizeof(WAVEFORMATEX) - 2)
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

bool AudioParamsFromType(const AM_MEDIA_TYPE* mt, AudioStreamParams* p) {
  if (!mt || mt->majortype != MEDIATYPE_Audio) return false;
  const WAVEFORMATEX* wf = WaveFormat(mt);
  if (!wf || wf->nChannels == 0 || wf->nSamplesPerSec == 0) return false;
  *p = AudioStreamParams();
  std::uint16_t tag = wf->wFormatTag;
  // A subtype that fits a 16-bit tag overrides wFormatTag; other subtypes leave the tag from the
  // structure in force.
  if (const std::uint32_t sub = SubtypeFourcc(mt->subtype); sub && sub <= 0xFFFF) tag = std::uint16_t(sub);
  p->codec = CodecFromFormatTag(tag);
  // The PCM tag says nothing about sample width, so the codec follows from the bit count: 8-bit
  // samples are unsigned, wider ones signed little-endian. Other widths are refused.
  if (tag == WAVE_FORMAT_PCM) {
    switch (wf->wBitsPerSample) {
      case 8: p->codec = AV_CODEC_ID_PCM_U8; break;
      case 16: p->codec = AV_CODEC_ID_PCM_S16LE; break;
      case 24: p->codec = AV_CODEC_ID_PCM_S24LE; break;
      case 32: p->codec = AV_CODEC_ID_PCM_S32LE; break;
      default: return false;
    }
  }
  if (p->codec == AV_CODEC_ID_NONE) return false;
  p->sampleRate = int(wf->nSamplesPerSec);
  p->channels = wf->nChannels;
  p->bitsPerSample = wf->wBitsPerSample;
  p->blockAlign = wf->nBlockAlign;
  p->bitRate = std::int64_t(wf->nAvgBytesPerSec) * 8;
  // The extra bytes are taken only if cbSize exists in the block and the claimed length fits
  // behind it; otherwise extradata stays empty and the type still passes.
  if (mt->cbFormat >= sizeof(WAVEFORMATEX) && wf->cbSize && sizeof(WAVEFORMATEX) + wf->cbSize <= mt->cbFormat)
    p->extradata.assign(mt->pbFormat + sizeof(WAVEFORMATEX), mt->pbFormat + sizeof(WAVEFORMATEX) + wf->cbSize);
  return true;
}

void MakePcmType(int rate, int channels, int bits, CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt->AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  wf->wFormatTag = WAVE_FORMAT_PCM;
  wf->nChannels = WORD(channels);
  wf->nSamplesPerSec = DWORD(rate);
  wf->wBitsPerSample = WORD(bits);
  wf->nBlockAlign = WORD(channels * bits / 8);
  wf->nAvgBytesPerSec = wf->nBlockAlign * wf->nSamplesPerSec;
  // The buffer is exactly one structure long, so no extra bytes may be announced.
  wf->cbSize = 0;
  mt->SetSampleSize(wf->nBlockAlign);
  mt->SetTemporalCompression(FALSE);
}

// Several errno values share one result, so the original error cannot be recovered from it. Values
// not listed become E_FAIL.
HRESULT HresultFromErrno(int err) {
  switch (err) {
    case 0: return S_OK;
    case ENOENT: return SELVANE_HR(0x80070000u | ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS: return E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT: return STG_E_MEDIUMFULL;
    case EISDIR: return E_ACCESSDENIED;
    case ENOMEM: return E_OUTOFMEMORY;
    case EIO: return STG_E_WRITEFAULT;
    default: return E_FAIL;
  }
}

std::string PathFromWide(LPCWSTR path) {
  // A string_view built from a null pointer would search it for a terminator, so null becomes an
  // empty path first.
  if (!path) return std::string();
  return WideToUtf8(std::u16string_view(path));
}

}  // namespace dsys
