// The drivers and their formats. Each compressing driver lists the PCM formats
// it accepts (16-bit, at its own rates and channel counts) and its own formats
// with the records the codec writes into files.
#include "internal.h"

#include <cstdio>
#include <cstring>

namespace acm_impl {

namespace {

// Builds the fixed table of conversion drivers and decides which format pairs each one takes.
// Every driver's constructor fills its tags with complete format records made by the small builder
// functions, then calls Details, which derives counts and sizes from those tags. A request goes
// through CanConvert first, and Create then hands the accepted pair to the PCM converter or the
// encoder without checking it again. The builders and the ValidTarget checks share the block
// formulas, so a listed format also passes its own driver's check.
const DWORD kRates4[] = {8000, 11025, 22050, 44100};

// The remainder is padded to three digits, so 8000 reads "8,000" and 11025 reads "11,025".
std::string Thousands(DWORD v) {
  char buf[32];
  if (v >= 1000)
    std::snprintf(buf, sizeof(buf), "%u,%03u", v / 1000, v % 1000);
  else
    std::snprintf(buf, sizeof(buf), "%u", v);
  return buf;
}

// Kilohertz with three decimals: 11025 gives "11.025 kHz" and 8000 gives "8.000 kHz".
std::string Kilohertz(DWORD rate) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), "%u.%03u kHz", rate / 1000, rate % 1000);
  return buf;
}

const char* ChannelText(WORD ch) { return ch == 1 ? "Mono" : ch == 2 ? "Stereo" : "Multichannel"; }

// Copies size bytes, so callers pass the size of the whole codec structure and not just the basic
// header. The text is made from the copy, which therefore has to be filled first.
FormatEntry Entry(const void* record, size_t size) {
  FormatEntry e;
  e.wfx.assign(static_cast<const BYTE*>(record), static_cast<const BYTE*>(record) + size);
  e.text = FormatText(e.Get());
  return e;
}

// Derives the block size and byte rate the way IsValidPcm checks them: 44100 Hz, 2 channels and 16
// bits give 4 and 176400.
WAVEFORMATEX Pcm(DWORD rate, WORD ch, WORD bits) {
  WAVEFORMATEX w{};
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = ch;
  w.nSamplesPerSec = rate;
  w.nBlockAlign = static_cast<WORD>(ch * bits / 8);
  w.nAvgBytesPerSec = rate * w.nBlockAlign;
  w.wBitsPerSample = bits;
  w.cbSize = 0;
  return w;
}

// Block size in bytes, growing with the rate and the channel count: 22050 Hz stereo gives 512 * 2
// = 1024.
WORD AdpcmBlock(DWORD rate, WORD ch) {
  WORD perChannel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
  return static_cast<WORD>(perChannel * ch);
}
// Each channel has a 4-byte block header that carries one sample, and the rest holds 4-bit
// samples. A 1024-byte stereo block gives (1024 - 8) * 8 / 8 + 1 = 1017 samples per channel.
WORD ImaSamplesPerBlock(WORD block, WORD ch) { return static_cast<WORD>((block - 4 * ch) * 8 / (4 * ch) + 1); }
// Here the header takes 7 bytes per channel and carries two samples. A 256-byte mono block gives
// 249 * 8 / 4 + 2 = 500.
WORD MsSamplesPerBlock(WORD block, WORD ch) { return static_cast<WORD>((block - 7 * ch) * 8 / (4 * ch) + 2); }

// Copied into each listed record and compared byte for byte in ValidTarget, so a change here also
// changes which caller formats are accepted.
const ADPCMCOEFSET kMsCoefficients[7] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};

IMAADPCMWAVEFORMAT Ima(DWORD rate, WORD ch) {
  IMAADPCMWAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
  f.wfx.nChannels = ch;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nBlockAlign = AdpcmBlock(rate, ch);
  f.wfx.wBitsPerSample = 4;
  f.wfx.cbSize = 2;
  f.wSamplesPerBlock = ImaSamplesPerBlock(f.wfx.nBlockAlign, ch);
  // Rounds to the nearest byte by adding half the divisor. For 22050 Hz stereo, 22050 * 1024 /
  // 1017 gives 22202.
  f.wfx.nAvgBytesPerSec = static_cast<DWORD>((static_cast<unsigned long long>(rate) * f.wfx.nBlockAlign +
                                              f.wSamplesPerBlock / 2) / f.wSamplesPerBlock);
  return f;
}

ADPCMWAVEFORMAT MsAdpcm(DWORD rate, WORD ch) {
  ADPCMWAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_ADPCM;
  f.wfx.nChannels = ch;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nBlockAlign = AdpcmBlock(rate, ch);
  f.wfx.wBitsPerSample = 4;
  // The extra bytes are two WORDs, for samples per block and coefficient count, and seven pairs of
  // 2-byte coefficients: 4 + 28 = 32.
  f.wfx.cbSize = 32;
  f.wSamplesPerBlock = MsSamplesPerBlock(f.wfx.nBlockAlign, ch);
  f.wNumCoef = 7;
  std::memcpy(f.aCoef, kMsCoefficients, sizeof(kMsCoefficients));
  f.wfx.nAvgBytesPerSec = static_cast<DWORD>((static_cast<unsigned long long>(rate) * f.wfx.nBlockAlign +
                                              f.wSamplesPerBlock / 2) / f.wSamplesPerBlock);
  return f;
}

// Each sample takes one byte, so the block size equals the channel count: 22050 Hz stereo has
// blocks of 2 bytes and 44100 bytes per second.
WAVEFORMATEX G711(WORD tag, DWORD rate, WORD ch) {
  WAVEFORMATEX w{};
  w.wFormatTag = tag;
  w.nChannels = ch;
  w.nSamplesPerSec = rate;
  w.nBlockAlign = ch;
  w.nAvgBytesPerSec = rate * ch;
  w.wBitsPerSample = 8;
  w.cbSize = 0;
  return w;
}

GSM610WAVEFORMAT Gsm(DWORD rate) {
  GSM610WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_GSM610;
  f.wfx.nChannels = 1;
  f.wfx.nSamplesPerSec = rate;
  // A block packs 320 samples into 65 bytes, so 8000 Hz gives 8000 * 65 / 320 = 1625 bytes per
  // second. ValidTarget insists on both numbers.
  f.wfx.nBlockAlign = 65;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = 2;
  f.wSamplesPerBlock = 320;
  f.wfx.nAvgBytesPerSec = rate * 65 / 320;
  return f;
}

// Bitrates (kbit/s) of Layer III by MPEG version: 1 for 32 to 48 kHz, 2 for
// 16 to 24 kHz, 2.5 for 8 to 12 kHz.
const std::vector<DWORD>& Mp3Bitrates(DWORD rate) {
  static const std::vector<DWORD> v1 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  static const std::vector<DWORD> v2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  static const std::vector<DWORD> v25 = {8, 16, 24, 32, 40, 48, 56, 64};
  // Returned for a rate outside the three groups. Loops over it do nothing, so such a rate gets no
  // listed format and no valid target.
  static const std::vector<DWORD> none;
  switch (rate) {
    case 32000: case 44100: case 48000: return v1;
    case 16000: case 22050: case 24000: return v2;
    case 8000: case 11025: case 12000: return v25;
    default: return none;
  }
}

// kbps is in units of 1000 bits, so 128 becomes 16000 bytes per second. The block size stays 1,
// because frames vary in length and the output is handled as plain bytes.
MPEGLAYER3WAVEFORMAT Mp3(DWORD rate, WORD ch, DWORD kbps) {
  MPEGLAYER3WAVEFORMAT f{};
  f.wfx.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  f.wfx.nChannels = ch;
  f.wfx.nSamplesPerSec = rate;
  f.wfx.nAvgBytesPerSec = kbps * 1000 / 8;
  f.wfx.nBlockAlign = 1;
  f.wfx.wBitsPerSample = 0;
  f.wfx.cbSize = MPEGLAYER3_WFX_EXTRA_BYTES;
  f.wID = MPEGLAYER3_ID_MPEG;
  f.fdwFlags = MPEGLAYER3_FLAG_PADDING_OFF;
  DWORD samples = rate >= 32000 ? 1152 : 576;
  // Bytes of one frame without padding, rounded down: 1152 / 8 * 128 * 1000 / 44100 = 417, and for
  // 22050 Hz at 64 kbit/s 72 * 64000 / 22050 = 208.
  f.nBlockSize = static_cast<WORD>(samples / 8 * kbps * 1000 / rate);
  f.nFramesPerBlock = 1;
  f.nCodecDelay = 1393;
  return f;
}

// Call this last in a driver's constructor: cFormatTags and maxFormatSize are computed from the
// tags present at that moment, and a tag added later would be missing from both.
void Details(Driver* d, const char* shortName, const char* longName, DWORD support, WORD pid) {
  std::memset(&d->details, 0, sizeof(d->details));
  d->details.cbStruct = sizeof(ACMDRIVERDETAILS);
  d->details.fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
  d->details.fccComp = 0;
  d->details.wMid = 1;
  d->details.wPid = pid;
  d->details.vdwACM = 0x03320000;
  d->details.vdwDriver = 0x04000000;
  d->details.fdwSupport = support;
  d->details.cFormatTags = static_cast<DWORD>(d->tags.size());
  d->details.cFilterTags = 0;
  std::snprintf(d->details.szShortName, sizeof(d->details.szShortName), "%s", shortName);
  std::snprintf(d->details.szLongName, sizeof(d->details.szLongName), "%s", longName);
  std::snprintf(d->details.szCopyright, sizeof(d->details.szCopyright), "Selvane platform");
  std::snprintf(d->details.szLicensing, sizeof(d->details.szLicensing), "%s", "");
  std::snprintf(d->details.szFeatures, sizeof(d->details.szFeatures), "%s", "");
  d->maxFormatSize = 0;
  for (const TagEntry& t : d->tags) d->maxFormatSize = std::max(d->maxFormatSize, t.formatSize);
}

// Lists channels fastest, then sample widths, then rates. With widths 8 and 16 the list starts
// 8000 Hz 8-bit mono, 8-bit stereo, 16-bit mono, and callers that pick a format by index see this
// order.
TagEntry PcmTag(const std::vector<DWORD>& rates, const std::vector<WORD>& channels, const std::vector<WORD>& bits) {
  TagEntry t{WAVE_FORMAT_PCM, "PCM", sizeof(PCMWAVEFORMAT), {}};
  for (DWORD r : rates)
    for (WORD b : bits)
      for (WORD c : channels) {
        WAVEFORMATEX w = Pcm(r, c, b);
        t.formats.push_back(Entry(&w, sizeof(w)));
      }
  return t;
}

// The encoders neither resample nor mix channels, so the source must already have the target's
// rate and channel count, in 16 bits. IsValidPcm covers a null src, while dst must not be null.
bool SamePcmShape(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) {
  return IsValidPcm(src) && src->wBitsPerSample == 16 && src->nChannels == dst->nChannels &&
         src->nSamplesPerSec == dst->nSamplesPerSec;
}

bool ListedRate(const std::vector<DWORD>& rates, DWORD rate) {
  for (DWORD r : rates)
    if (r == rate) return true;
  return false;
}

// ---------------------------------------------------------------- PCM converter
struct PcmDriver : Driver {
  PcmDriver() {
    tags.push_back(PcmTag({8000, 11025, 16000, 22050, 32000, 44100, 48000}, {1, 2}, {8, 16}));
    Details(this, "Selvane PCM", "Selvane PCM Converter", ACMDRIVERDETAILS_SUPPORTF_CONVERTER, 1);
  }
  // Accepts any pair of valid PCM formats, not just the listed ones, so a rate such as 12000 Hz
  // also converts.
  MMRESULT CanConvert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const override {
    return IsValidPcm(src) && IsValidPcm(dst) ? MMSYSERR_NOERROR : ACMERR_NOTPOSSIBLE;
  }
  // Relies on CanConvert having passed: the converter divides by the block size and rate, which
  // IsValidPcm keeps above zero.
  std::unique_ptr<Converter> Create(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const override {
    return MakePcmConverter(src, dst);
  }
};

// ---------------------------------------------------------------- codecs
struct CodecDriver : Driver {
  std::vector<DWORD> rates;
  std::vector<WORD> channels;
  // Checks the codec's own fields. CanConvert calls it last, when dst is known to be non-null with
  // a listed rate and channel count.
  virtual bool ValidTarget(const WAVEFORMATEX* dst) const = 0;
  // The null test on dst has to come first, since the later checks read through it. A stereo
  // target for the GSM driver stops at the channel list, which holds just 1.
  MMRESULT CanConvert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const override {
    if (!dst || !ListedRate(rates, dst->nSamplesPerSec)) return ACMERR_NOTPOSSIBLE;
    bool channelsOk = false;
    for (WORD c : channels) channelsOk = channelsOk || c == dst->nChannels;
    if (!channelsOk || !SamePcmShape(src, dst) || !ValidTarget(dst)) return ACMERR_NOTPOSSIBLE;
    return MMSYSERR_NOERROR;
  }
  std::unique_ptr<Converter> Create(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const override {
    return MakeEncoder(src, dst);
  }
};

// Clearing the lowest set bit leaves 0 for a power of two: 1024 & 1023 is 0, but 1536 & 1535 is
// 1024. The first test rules out 0 itself.
bool PowerOfTwo(unsigned v) { return v && !(v & (v - 1)); }

struct ImaDriver : CodecDriver {
  // rates and channels are set before the tags because the loops read them, and CanConvert uses
  // the same lists later. Four rates by two channel counts give 8 IMA formats.
  ImaDriver() {
    rates.assign(std::begin(kRates4), std::end(kRates4));
    channels = {1, 2};
    tags.push_back(PcmTag(rates, channels, {16}));
    TagEntry t{WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", sizeof(IMAADPCMWAVEFORMAT), {}};
    for (DWORD r : rates)
      for (WORD c : channels) {
        IMAADPCMWAVEFORMAT f = Ima(r, c);
        t.formats.push_back(Entry(&f, sizeof(f)));
      }
    tags.push_back(t);
    Details(this, "Selvane IMA ADPCM", "Selvane IMA ADPCM CODEC", ACMDRIVERDETAILS_SUPPORTF_CODEC, 2);
  }
  // Block sizes other than the listed ones pass if they are a power of two between 64 bytes per
  // channel and 8192, and the sample count matches. At 22050 Hz mono, 1024 bytes with 2041 samples
  // is accepted although the list has 512.
  bool ValidTarget(const WAVEFORMATEX* d) const override {
    const WORD ch = d->nChannels;
    // cbSize is tested before wSamplesPerBlock is read, because that field lies in the extra
    // bytes.
    if (d->wFormatTag != WAVE_FORMAT_IMA_ADPCM || d->wBitsPerSample != 4 || d->cbSize < 2) return false;
    if (!PowerOfTwo(d->nBlockAlign) || d->nBlockAlign < 64 * ch || d->nBlockAlign > 8192) return false;
    WORD spb = reinterpret_cast<const IMAADPCMWAVEFORMAT*>(d)->wSamplesPerBlock;
    return spb == ImaSamplesPerBlock(d->nBlockAlign, ch);
  }
};

struct MsAdpcmDriver : CodecDriver {
  MsAdpcmDriver() {
    rates.assign(std::begin(kRates4), std::end(kRates4));
    channels = {1, 2};
    tags.push_back(PcmTag(rates, channels, {16}));
    TagEntry t{WAVE_FORMAT_ADPCM, "Microsoft ADPCM", sizeof(ADPCMWAVEFORMAT), {}};
    for (DWORD r : rates)
      for (WORD c : channels) {
        ADPCMWAVEFORMAT f = MsAdpcm(r, c);
        t.formats.push_back(Entry(&f, sizeof(f)));
      }
    tags.push_back(t);
    Details(this, "Selvane ADPCM", "Selvane Microsoft ADPCM CODEC", ACMDRIVERDETAILS_SUPPORTF_CODEC, 3);
  }
  // Besides the block rules of the IMA driver, the record must carry exactly the seven standard
  // coefficient pairs. The cbSize test comes first, as the cast below reads 32 extra bytes.
  bool ValidTarget(const WAVEFORMATEX* d) const override {
    const WORD ch = d->nChannels;
    if (d->wFormatTag != WAVE_FORMAT_ADPCM || d->wBitsPerSample != 4 || d->cbSize < 32) return false;
    if (!PowerOfTwo(d->nBlockAlign) || d->nBlockAlign < 64 * ch || d->nBlockAlign > 8192) return false;
    const ADPCMWAVEFORMAT* f = reinterpret_cast<const ADPCMWAVEFORMAT*>(d);
    return f->wSamplesPerBlock == MsSamplesPerBlock(d->nBlockAlign, ch) && f->wNumCoef == 7 &&
           std::memcmp(f->aCoef, kMsCoefficients, sizeof(kMsCoefficients)) == 0;
  }
};

struct G711Driver : CodecDriver {
  G711Driver() {
    rates.assign(std::begin(kRates4), std::end(kRates4));
    channels = {1, 2};
    tags.push_back(PcmTag(rates, channels, {16}));
    // One driver serves both laws, each with its own tag. A-law comes first, which fixes the order
    // seen by tag enumeration.
    for (WORD tag : {WORD(WAVE_FORMAT_ALAW), WORD(WAVE_FORMAT_MULAW)}) {
      TagEntry t{tag, tag == WAVE_FORMAT_ALAW ? "CCITT A-Law" : "CCITT u-Law", sizeof(WAVEFORMATEX), {}};
      for (DWORD r : rates)
        for (WORD c : channels) {
          WAVEFORMATEX w = G711(tag, r, c);
          t.formats.push_back(Entry(&w, sizeof(w)));
        }
      tags.push_back(t);
    }
    Details(this, "Selvane G.711", "Selvane CCITT G.711 A-Law and u-Law CODEC", ACMDRIVERDETAILS_SUPPORTF_CODEC, 4);
  }
  bool ValidTarget(const WAVEFORMATEX* d) const override {
    return (d->wFormatTag == WAVE_FORMAT_ALAW || d->wFormatTag == WAVE_FORMAT_MULAW) && d->wBitsPerSample == 8 &&
           d->nBlockAlign == d->nChannels;
  }
};

struct GsmDriver : CodecDriver {
  GsmDriver() {
    rates.assign(std::begin(kRates4), std::end(kRates4));
    channels = {1};
    tags.push_back(PcmTag(rates, channels, {16}));
    TagEntry t{WAVE_FORMAT_GSM610, "GSM 6.10", sizeof(GSM610WAVEFORMAT), {}};
    for (DWORD r : rates) {
      GSM610WAVEFORMAT f = Gsm(r);
      t.formats.push_back(Entry(&f, sizeof(f)));
    }
    tags.push_back(t);
    Details(this, "Selvane GSM 6.10", "Selvane GSM 6.10 Audio CODEC", ACMDRIVERDETAILS_SUPPORTF_CODEC, 5);
  }
  // The order of the tests matters: wSamplesPerBlock is read only after cbSize has shown that the
  // extra bytes exist.
  bool ValidTarget(const WAVEFORMATEX* d) const override {
    return d->wFormatTag == WAVE_FORMAT_GSM610 && d->nBlockAlign == 65 && d->cbSize >= 2 &&
           reinterpret_cast<const GSM610WAVEFORMAT*>(d)->wSamplesPerBlock == 320;
  }
};

struct Mp3Driver : CodecDriver {
  Mp3Driver() {
    rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    channels = {1, 2};
    tags.push_back(PcmTag(rates, channels, {16}));
    TagEntry t{WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", sizeof(MPEGLAYER3WAVEFORMAT), {}};
    // Listed by bitrate, then rate, then channels.
    for (DWORD kbps : {8u, 16u, 24u, 32u, 40u, 48u, 56u, 64u, 80u, 96u, 112u, 128u, 144u, 160u, 192u, 224u, 256u,
                       320u})
      for (DWORD r : rates)
        for (DWORD allowed : Mp3Bitrates(r))
          if (allowed == kbps)
            for (WORD c : channels) {
              // Reached when the rate's own table allows the bitrate. The tables hold 14, 14 and 8
              // bitrates for three rates each, so 108 pairs by two channel counts make 216
              // formats, starting with 8 kbit/s at 8000 Hz mono.
              MPEGLAYER3WAVEFORMAT f = Mp3(r, c, kbps);
              t.formats.push_back(Entry(&f, sizeof(f)));
            }
    tags.push_back(t);
    Details(this, "Selvane MPEG Layer-3", "Selvane MPEG Layer-3 Codec (lame)", ACMDRIVERDETAILS_SUPPORTF_CODEC, 6);
  }
  // One kbit/s is 125 bytes per second, so a byte rate that is no multiple of 125 is refused.
  // 16000 is 128 kbit/s and passes at 44100 Hz, while 18000 is 144 and fails there because that
  // table has no such entry.
  bool ValidTarget(const WAVEFORMATEX* d) const override {
    if (d->wFormatTag != WAVE_FORMAT_MPEGLAYER3 || d->nBlockAlign == 0 || d->nAvgBytesPerSec % 125) return false;
    DWORD kbps = d->nAvgBytesPerSec / 125;
    for (DWORD b : Mp3Bitrates(d->nSamplesPerSec))
      if (b == kbps) return true;
    return false;
  }
};

}  // namespace

// The table is built on the first call, once even with several threads, and the reference stays
// valid for the rest of the program. Callers share these driver objects.
const std::vector<std::unique_ptr<Driver>>& Drivers() {
  static const std::vector<std::unique_ptr<Driver>> drivers = [] {
    std::vector<std::unique_ptr<Driver>> v;
    v.push_back(std::make_unique<PcmDriver>());
    v.push_back(std::make_unique<ImaDriver>());
    v.push_back(std::make_unique<MsAdpcmDriver>());
    v.push_back(std::make_unique<G711Driver>());
    v.push_back(std::make_unique<GsmDriver>());
    v.push_back(std::make_unique<Mp3Driver>());
    // Priorities follow the table order from 1 to 6, so moving a driver above changes its priority
    // too.
    for (size_t i = 0; i < v.size(); ++i) v[i]->priority = static_cast<DWORD>(i + 1);
    return v;
  }();
  return drivers;
}

// For PCM the cbSize field is not read at all, so a stray value there does not change the size.
// Other formats count their extra bytes, as in 18 + 32 = 50 for Microsoft ADPCM.
DWORD FormatBytes(const WAVEFORMATEX* wfx) {
  if (wfx->wFormatTag == WAVE_FORMAT_PCM) return sizeof(WAVEFORMATEX);
  return sizeof(WAVEFORMATEX) + wfx->cbSize;
}

// Takes null as invalid. The two derived fields must agree with the others, so a record with a
// block size of 0 is refused before a converter divides by it.
bool IsValidPcm(const WAVEFORMATEX* w) {
  if (!w || w->wFormatTag != WAVE_FORMAT_PCM) return false;
  if (w->nChannels < 1 || w->nChannels > 2 || (w->wBitsPerSample != 8 && w->wBitsPerSample != 16)) return false;
  if (w->nSamplesPerSec < 1000 || w->nSamplesPerSec > 192000) return false;
  return w->nBlockAlign == w->nChannels * w->wBitsPerSample / 8 && w->nAvgBytesPerSec == w->nSamplesPerSec * w->nBlockAlign;
}

// The wording depends on the tag. Layer III shows its bitrate, as in "128 kBit/s, 44,100 Hz,
// Stereo", and GSM leaves out the sample width because its record holds 0 there.
std::string FormatText(const WAVEFORMATEX* w) {
  char buf[ACMFORMATDETAILS_FORMAT_CHARS];
  switch (w->wFormatTag) {
    case WAVE_FORMAT_MPEGLAYER3:
      std::snprintf(buf, sizeof(buf), "%u kBit/s, %s Hz, %s", w->nAvgBytesPerSec / 125,
                    Thousands(w->nSamplesPerSec).c_str(), ChannelText(w->nChannels));
      break;
    case WAVE_FORMAT_GSM610:
      std::snprintf(buf, sizeof(buf), "%s, %s", Kilohertz(w->nSamplesPerSec).c_str(), ChannelText(w->nChannels));
      break;
    default:
      std::snprintf(buf, sizeof(buf), "%s, %u Bit, %s", Kilohertz(w->nSamplesPerSec).c_str(), w->wBitsPerSample,
                    ChannelText(w->nChannels));
  }
  return buf;
}

}  // namespace acm_impl
