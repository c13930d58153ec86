// The calls. Handles are addresses of objects that are checked against the set
// of live ones, so a stale or foreign handle gives MMSYSERR_INVALHANDLE instead
// of a crash.
#include "internal.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace acm_impl {
namespace {

// Its address is the HACMDRIVER given to the caller. The count of streams opened through it keeps
// acmDriverClose from deleting it while one of them still points here.
struct OpenDriver {
  const Driver* driver;
  int streams = 0;
};

// What a header held when it was prepared. Later calls compare the header with this copy, because
// the caller is free to change its fields in between.
struct PreparedHeader {
  LPBYTE src;
  DWORD srcLength;
  LPBYTE dst;
  DWORD dstLength;
};

// Its address is the HACMSTREAM. Members are destroyed in reverse order, so the converter goes
// before the src and dst records it was created from; keep it declared after them.
struct Stream {
  const Driver* driver;
  OpenDriver* open;  // the driver handle the stream was opened on, if any
  std::vector<BYTE> src, dst;
  std::unique_ptr<Converter> converter;
  // Keyed by the header's address, so a copy of a prepared header counts as unprepared.
  std::map<const ACMSTREAMHEADER*, PreparedHeader> prepared;
  std::vector<BYTE> queued;  // output that did not fit the last destination
  // Held while a call works on the converter, the prepared headers or the queued output, so calls
  // on one stream run one after another.
  std::mutex lock;
};

// Guards both sets and the stream count of each OpenDriver. It is not recursive, so code that
// holds it must not call AsOpenDriver or AsStream. No call holds it together with a stream's lock.
std::mutex g_lock;
std::set<const void*> g_openDrivers, g_streams;

// A driver id is the address of an entry in Drivers(). The handle is only compared, never read
// through, so any value may be passed in.
const Driver* AsDriverId(const void* h) {
  for (const auto& d : Drivers())
    if (d.get() == h) return d.get();
  return nullptr;
}
// The cast happens only after the address is found among the live handles. The lock is released on
// return and covers the lookup alone.
OpenDriver* AsOpenDriver(const void* h) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_openDrivers.count(h) ? static_cast<OpenDriver*>(const_cast<void*>(h)) : nullptr;
}
Stream* AsStream(const void* h) {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_streams.count(h) ? static_cast<Stream*>(const_cast<void*>(h)) : nullptr;
}
HACMDRIVERID IdOf(const Driver* d) { return reinterpret_cast<HACMDRIVERID>(const_cast<Driver*>(d)); }

// Reads as many bytes as FormatBytes reports for the record, so the caller's memory must be
// readable for that length.
std::vector<BYTE> Copy(const WAVEFORMATEX* w) {
  const BYTE* p = reinterpret_cast<const BYTE*>(w);
  return std::vector<BYTE>(p, p + FormatBytes(w));
}
// Points into the vector, so the result is valid only until the vector is resized or destroyed.
const WAVEFORMATEX* View(const std::vector<BYTE>& v) { return reinterpret_cast<const WAVEFORMATEX*>(v.data()); }

// The drivers a call looks at: the one behind `had`, or all when it is null.
MMRESULT Scope(HACMDRIVER had, std::vector<const Driver*>* out) {
  out->clear();
  if (!had) {
    for (const auto& d : Drivers()) out->push_back(d.get());
    return MMSYSERR_NOERROR;
  }
  // An open handle stands for exactly one driver, so the result has one entry and every loop over
  // it stays with that driver.
  OpenDriver* open = AsOpenDriver(had);
  if (!open) return MMSYSERR_INVALHANDLE;
  out->push_back(open->driver);
  return MMSYSERR_NOERROR;
}

// Copies a listed format into the caller's buffer of `room` bytes: PCM fits
// in 16, any other record must fit whole.
bool PutFormat(const FormatEntry& f, LPWAVEFORMATEX to, DWORD room, DWORD* written) {
  DWORD size = static_cast<DWORD>(f.wfx.size());
  // A PCM entry may be cut to the room: an 18-byte one copied into 16 bytes loses just cbSize.
  // Other tags keep their full size, because their extra bytes are part of the format.
  if (f.Get()->wFormatTag == WAVE_FORMAT_PCM) size = std::min<DWORD>(size, room);
  if (size > room || size < sizeof(PCMWAVEFORMAT)) return false;
  std::memcpy(to, f.wfx.data(), size);
  *written = size;
  return true;
}

// PCM records are compared over the first 16 bytes, so a cbSize, present or not, makes no
// difference. Other formats must agree in length and in every byte, the codec's extra fields
// included.
bool SameFormat(const WAVEFORMATEX* a, const WAVEFORMATEX* b) {
  DWORD sa = FormatBytes(a), sb = FormatBytes(b);
  if (a->wFormatTag == WAVE_FORMAT_PCM && b->wFormatTag == WAVE_FORMAT_PCM) return std::memcmp(a, b, 16) == 0;
  return sa == sb && std::memcmp(a, b, sa) == 0;
}

}  // namespace
}  // namespace acm_impl

using namespace acm_impl;

MMRESULT acmMetrics(HACMOBJ hao, UINT uMetric, LPVOID pMetric) {
  if (!pMetric) return MMSYSERR_INVALPARAM;
  DWORD* out = static_cast<DWORD*>(pMetric);
  const Driver* driver = nullptr;
  bool isDriverId = false;
  if (hao) {
    // The handle may be a driver id, an open driver or a stream, and is tried in that order. A
    // stream passes but leaves driver null, so the metrics that need a driver answer
    // ACMERR_NOTPOSSIBLE for it.
    if ((driver = AsDriverId(hao))) {
      isDriverId = true;
    } else if (OpenDriver* open = AsOpenDriver(hao)) {
      driver = open->driver;
    } else if (!AsStream(hao)) {
      return MMSYSERR_INVALHANDLE;
    }
  }
  // Counts the drivers that have the flag in fdwSupport. A driver with several flags is counted
  // under each of them.
  auto count = [](DWORD flag) {
    DWORD n = 0;
    for (const auto& d : Drivers())
      if (d->details.fdwSupport & flag) ++n;
    return n;
  };
  switch (uMetric) {
    case ACM_METRIC_COUNT_DRIVERS:
    case ACM_METRIC_COUNT_CODECS:
    case ACM_METRIC_COUNT_CONVERTERS:
    case ACM_METRIC_COUNT_FILTERS:
    case ACM_METRIC_COUNT_DISABLED:
    case ACM_METRIC_COUNT_HARDWARE:
    case ACM_METRIC_COUNT_LOCAL_DRIVERS:
    case ACM_METRIC_COUNT_LOCAL_CODECS:
    case ACM_METRIC_COUNT_LOCAL_CONVERTERS:
    case ACM_METRIC_COUNT_LOCAL_FILTERS:
    case ACM_METRIC_COUNT_LOCAL_DISABLED:
      // These counts describe the whole system, so they are refused for any handle, even a valid
      // one.
      if (hao) return ACMERR_NOTPOSSIBLE;
      switch (uMetric) {
        case ACM_METRIC_COUNT_DRIVERS: *out = static_cast<DWORD>(Drivers().size()); break;
        case ACM_METRIC_COUNT_CODECS: *out = count(ACMDRIVERDETAILS_SUPPORTF_CODEC); break;
        case ACM_METRIC_COUNT_CONVERTERS: *out = count(ACMDRIVERDETAILS_SUPPORTF_CONVERTER); break;
        case ACM_METRIC_COUNT_FILTERS: *out = count(ACMDRIVERDETAILS_SUPPORTF_FILTER); break;
        case ACM_METRIC_COUNT_HARDWARE: *out = count(ACMDRIVERDETAILS_SUPPORTF_HARDWARE); break;
        default: *out = 0; break;  // no disabled and no local drivers
      }
      return MMSYSERR_NOERROR;
    case ACM_METRIC_MAX_SIZE_FORMAT:
      // After the handle check, a handle without a driver can only be a stream.
      if (hao && !driver) return ACMERR_NOTPOSSIBLE;
      if (driver) {
        *out = driver->maxFormatSize;
      } else {
        *out = 0;
        // Without a handle the answer is the largest size over all drivers, so a buffer of that
        // many bytes suits any of them.
        for (const auto& d : Drivers()) *out = std::max(*out, d->maxFormatSize);
      }
      return MMSYSERR_NOERROR;
    case ACM_METRIC_MAX_SIZE_FILTER:
      return ACMERR_NOTPOSSIBLE;  // no driver filters
    case ACM_METRIC_DRIVER_SUPPORT:
      if (!driver) return ACMERR_NOTPOSSIBLE;
      *out = driver->details.fdwSupport;
      return MMSYSERR_NOERROR;
    case ACM_METRIC_DRIVER_PRIORITY:
      // Priority is answered for a driver id only. An open handle to the same driver is refused.
      if (!isDriverId) return ACMERR_NOTPOSSIBLE;
      *out = driver->priority;
      return MMSYSERR_NOERROR;
    case ACM_METRIC_HARDWARE_WAVE_INPUT:
    case ACM_METRIC_HARDWARE_WAVE_OUTPUT:
      return ACMERR_NOTPOSSIBLE;  // no wave devices
    default:
      return MMSYSERR_NOTSUPPORTED;
  }
}

MMRESULT acmDriverEnum(ACMDRIVERENUMCB fnCallback, DWORD_PTR dwInstance, DWORD fdwEnum) {
  if (!fnCallback) return MMSYSERR_INVALPARAM;
  // Both flags are accepted but change nothing in the listing, since there are no local or
  // disabled drivers to leave out or add.
  if (fdwEnum & ~DWORD(ACM_DRIVERENUMF_NOLOCAL | ACM_DRIVERENUMF_DISABLED)) return MMSYSERR_INVALFLAG;
  for (const auto& d : Drivers())
    if (!fnCallback(IdOf(d.get()), dwInstance, d->details.fdwSupport)) break;
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverDetails(HACMDRIVERID hadid, LPACMDRIVERDETAILS padd, DWORD fdwDetails) {
  if (!padd) return MMSYSERR_INVALPARAM;
  if (fdwDetails) return MMSYSERR_INVALFLAG;
  const Driver* d = AsDriverId(hadid);
  if (!d) return MMSYSERR_INVALHANDLE;
  if (padd->cbStruct < sizeof(DWORD)) return MMSYSERR_INVALPARAM;
  // The caller's cbStruct limits the copy: with 8, only the first 8 bytes of the details are
  // written. The copy overwrites cbStruct itself, so it is then set to the number of bytes
  // delivered.
  DWORD n = std::min<DWORD>(padd->cbStruct, sizeof(ACMDRIVERDETAILS));
  std::memcpy(padd, &d->details, n);
  padd->cbStruct = n;
  return MMSYSERR_NOERROR;
}

// Accepts all three kinds of handle. For a stream the answer is the driver picked when it was
// opened, even if no driver handle was given then.
MMRESULT acmDriverID(HACMOBJ hao, LPHACMDRIVERID phadid, DWORD fdwDriverID) {
  if (!phadid) return MMSYSERR_INVALPARAM;
  if (fdwDriverID) return MMSYSERR_INVALFLAG;
  if (const Driver* d = AsDriverId(hao)) {
    *phadid = IdOf(d);
  } else if (OpenDriver* open = AsOpenDriver(hao)) {
    *phadid = IdOf(open->driver);
  } else if (Stream* s = AsStream(hao)) {
    *phadid = IdOf(s->driver);
  } else {
    return MMSYSERR_INVALHANDLE;
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverOpen(LPHACMDRIVER phad, HACMDRIVERID hadid, DWORD fdwOpen) {
  if (!phad) return MMSYSERR_INVALPARAM;
  if (fdwOpen) return MMSYSERR_INVALFLAG;
  const Driver* d = AsDriverId(hadid);
  if (!d) return MMSYSERR_INVALHANDLE;
  // Each open makes its own object, so opening a driver twice gives two handles with separate
  // stream counts, and each needs its own acmDriverClose.
  OpenDriver* open = new OpenDriver{d};
  {
    std::lock_guard<std::mutex> guard(g_lock);
    g_openDrivers.insert(open);
  }
  *phad = reinterpret_cast<HACMDRIVER>(open);
  return MMSYSERR_NOERROR;
}

MMRESULT acmDriverClose(HACMDRIVER had, DWORD fdwClose) {
  if (fdwClose) return MMSYSERR_INVALFLAG;
  // The lookup, the busy check and the removal happen under one lock, so no stream can attach to
  // the handle in between. The set is searched directly because AsOpenDriver would take the same
  // lock again.
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_openDrivers.count(had)) return MMSYSERR_INVALHANDLE;
  OpenDriver* open = reinterpret_cast<OpenDriver*>(had);
  if (open->streams > 0) return ACMERR_BUSY;
  g_openDrivers.erase(had);
  delete open;
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatTagEnum(HACMDRIVER had, LPACMFORMATTAGDETAILS paftd, ACMFORMATTAGENUMCB fnCallback,
                          DWORD_PTR dwInstance, DWORD fdwEnum) {
  if (!paftd || !fnCallback || paftd->cbStruct < sizeof(ACMFORMATTAGDETAILS)) return MMSYSERR_INVALPARAM;
  if (fdwEnum) return MMSYSERR_INVALFLAG;
  std::vector<const Driver*> scope;
  if (MMRESULT rc = Scope(had, &scope)) return rc;
  // Used only when all drivers are listed. A single driver's tags are reported just as it lists
  // them.
  std::set<WORD> seen;
  for (const Driver* d : scope) {
    for (size_t i = 0; i < d->tags.size(); ++i) {
      const TagEntry& t = d->tags[i];
      // Over all drivers each tag is reported once, by the first driver that has it.
      if (!had && !seen.insert(t.tag).second) continue;
      // The caller's one record is refilled in full for each tag, so a callback that wants to keep
      // something must copy it.
      paftd->cbStruct = sizeof(ACMFORMATTAGDETAILS);
      // The index is the tag's place within its own driver, so over all drivers the same index can
      // appear more than once.
      paftd->dwFormatTagIndex = static_cast<DWORD>(i);
      paftd->dwFormatTag = t.tag;
      paftd->cbFormatSize = t.formatSize;
      paftd->fdwSupport = d->details.fdwSupport;
      paftd->cStandardFormats = static_cast<DWORD>(t.formats.size());
      std::snprintf(paftd->szFormatTag, sizeof(paftd->szFormatTag), "%s", t.name.c_str());
      if (!fnCallback(IdOf(d), paftd, dwInstance, d->details.fdwSupport)) return MMSYSERR_NOERROR;
    }
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatEnum(HACMDRIVER had, LPACMFORMATDETAILS pafd, ACMFORMATENUMCB fnCallback, DWORD_PTR dwInstance,
                       DWORD fdwEnum) {
  if (!pafd || !fnCallback || pafd->cbStruct < sizeof(ACMFORMATDETAILS) || !pafd->pwfx ||
      pafd->cbwfx < sizeof(PCMWAVEFORMAT))
    return MMSYSERR_INVALPARAM;
  const DWORD known = ACM_FORMATENUMF_WFORMATTAG | ACM_FORMATENUMF_NCHANNELS | ACM_FORMATENUMF_NSAMPLESPERSEC |
                      ACM_FORMATENUMF_WBITSPERSAMPLE | ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST;
  if (fdwEnum & ~known) return MMSYSERR_INVALFLAG;
  std::vector<const Driver*> scope;
  if (MMRESULT rc = Scope(had, &scope)) return rc;
  // The caller's record says what to match; it is overwritten by each format.
  const DWORD room = pafd->cbwfx;
  // At most 18 bytes are taken, since the caller may own just 16. The padding then makes cbSize
  // read as zero for such a short record.
  std::vector<BYTE> filter(reinterpret_cast<const BYTE*>(pafd->pwfx),
                           reinterpret_cast<const BYTE*>(pafd->pwfx) + std::min<DWORD>(room, 18));
  filter.resize(18, 0);
  const WAVEFORMATEX* want = View(filter);
  // CONVERT and SUGGEST act alike here: both keep only the formats that the driver can convert the
  // caller's format to.
  const bool convert = fdwEnum & (ACM_FORMATENUMF_CONVERT | ACM_FORMATENUMF_SUGGEST);
  if (convert && room < FormatBytes(want)) return MMSYSERR_INVALPARAM;
  std::vector<BYTE> source;
  // The whole source record is saved, with its extra bytes, because the loop writes each result
  // over pwfx and CanConvert needs the original every time.
  if (convert) source.assign(reinterpret_cast<const BYTE*>(pafd->pwfx),
                             reinterpret_cast<const BYTE*>(pafd->pwfx) + FormatBytes(want));

  for (const Driver* d : scope) {
    for (const TagEntry& t : d->tags) {
      if ((fdwEnum & ACM_FORMATENUMF_WFORMATTAG) && t.tag != want->wFormatTag) continue;
      for (size_t i = 0; i < t.formats.size(); ++i) {
        const WAVEFORMATEX* f = t.formats[i].Get();
        if ((fdwEnum & ACM_FORMATENUMF_NCHANNELS) && f->nChannels != want->nChannels) continue;
        if ((fdwEnum & ACM_FORMATENUMF_NSAMPLESPERSEC) && f->nSamplesPerSec != want->nSamplesPerSec) continue;
        if ((fdwEnum & ACM_FORMATENUMF_WBITSPERSAMPLE) && f->wBitsPerSample != want->wBitsPerSample) continue;
        if (convert && d->CanConvert(View(source), f) != MMSYSERR_NOERROR) continue;
        DWORD written = 0;
        // A format too large for the buffer is left out without an error, so a caller who wants
        // all of them should size the buffer by ACM_METRIC_MAX_SIZE_FORMAT.
        if (!PutFormat(t.formats[i], pafd->pwfx, room, &written)) continue;
        pafd->cbStruct = sizeof(ACMFORMATDETAILS);
        // The index counts all formats of the tag, not just the matches: if only the third passes
        // the filter, it is reported as 2. acmFormatDetails indexes the same list.
        pafd->dwFormatIndex = static_cast<DWORD>(i);
        pafd->dwFormatTag = t.tag;
        pafd->fdwSupport = d->details.fdwSupport;
        pafd->cbwfx = written;
        std::snprintf(pafd->szFormat, sizeof(pafd->szFormat), "%s", t.formats[i].text.c_str());
        bool more = fnCallback(IdOf(d), pafd, dwInstance, d->details.fdwSupport);
        // During the callback cbwfx is the size of the record; afterwards it is the buffer size
        // again. This comes before the early return, so the caller gets the original value back
        // either way.
        pafd->cbwfx = room;
        if (!more) return MMSYSERR_NOERROR;
      }
    }
  }
  return MMSYSERR_NOERROR;
}

MMRESULT acmFormatDetails(HACMDRIVER had, LPACMFORMATDETAILS pafd, DWORD fdwDetails) {
  if (!pafd || pafd->cbStruct < sizeof(ACMFORMATDETAILS) || !pafd->pwfx || pafd->cbwfx < sizeof(PCMWAVEFORMAT))
    return MMSYSERR_INVALPARAM;
  if (fdwDetails != ACM_FORMATDETAILSF_INDEX && fdwDetails != ACM_FORMATDETAILSF_FORMAT) return MMSYSERR_INVALFLAG;
  std::vector<const Driver*> scope;
  if (MMRESULT rc = Scope(had, &scope)) return rc;
  std::vector<BYTE> given;
  if (fdwDetails == ACM_FORMATDETAILSF_FORMAT) {
    // Only 16 bytes are certain to exist at this point, so the tag is read from a padded copy.
    std::vector<BYTE> head(reinterpret_cast<const BYTE*>(pafd->pwfx), reinterpret_cast<const BYTE*>(pafd->pwfx) + 16);
    head.resize(18, 0);
    // Any format but PCM must have room for cbSize before FormatBytes looks at the caller's
    // record.
    if (View(head)->wFormatTag != WAVE_FORMAT_PCM && pafd->cbwfx < 18) return MMSYSERR_INVALPARAM;
    DWORD size = View(head)->wFormatTag == WAVE_FORMAT_PCM ? 16 : FormatBytes(pafd->pwfx);
    if (size > pafd->cbwfx) return MMSYSERR_INVALPARAM;
    given.assign(reinterpret_cast<const BYTE*>(pafd->pwfx), reinterpret_cast<const BYTE*>(pafd->pwfx) + size);
    // A 16-byte PCM record is padded so that View covers a full WAVEFORMATEX with cbSize zero.
    given.resize(std::max<size_t>(given.size(), 18), 0);
  }
  for (const Driver* d : scope)
    for (const TagEntry& t : d->tags) {
      if (fdwDetails == ACM_FORMATDETAILSF_INDEX) {
        // A driver whose list is too short for the index is passed over, so with no handle given a
        // later driver with the same tag may still answer.
        if (t.tag != pafd->dwFormatTag || pafd->dwFormatIndex >= t.formats.size()) continue;
        DWORD written = 0;
        // Unlike in acmFormatEnum, a buffer that is too small is an error here, because the caller
        // asked for this one format.
        if (!PutFormat(t.formats[pafd->dwFormatIndex], pafd->pwfx, pafd->cbwfx, &written)) return MMSYSERR_INVALPARAM;
        pafd->cbwfx = written;
        pafd->fdwSupport = d->details.fdwSupport;
        std::snprintf(pafd->szFormat, sizeof(pafd->szFormat), "%s", t.formats[pafd->dwFormatIndex].text.c_str());
        return MMSYSERR_NOERROR;
      }
      // A lookup by format leaves pwfx as it is and fills in the index, tag, support flags and
      // text.
      for (size_t i = 0; i < t.formats.size(); ++i)
        if (SameFormat(t.formats[i].Get(), View(given))) {
          pafd->dwFormatIndex = static_cast<DWORD>(i);
          pafd->dwFormatTag = t.tag;
          pafd->fdwSupport = d->details.fdwSupport;
          std::snprintf(pafd->szFormat, sizeof(pafd->szFormat), "%s", t.formats[i].text.c_str());
          return MMSYSERR_NOERROR;
        }
    }
  return ACMERR_NOTPOSSIBLE;
}

MMRESULT acmFormatSuggest(HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst, DWORD cbwfxDst,
                          DWORD fdwSuggest) {
  if (!pwfxSrc || !pwfxDst || cbwfxDst < sizeof(PCMWAVEFORMAT)) return MMSYSERR_INVALPARAM;
  if (fdwSuggest & ~DWORD(ACM_FORMATSUGGESTF_TYPEMASK)) return MMSYSERR_INVALFLAG;
  std::vector<const Driver*> scope;
  if (MMRESULT rc = Scope(had, &scope)) return rc;
  // The destination is input as well as output: the fields named by the flags are read from it
  // before anything is written. cbSize is not needed, so 16 bytes are enough.
  WAVEFORMATEX fixed{};
  std::memcpy(&fixed, pwfxDst, std::min<DWORD>(cbwfxDst, 16));
  // Whatever the caller did not fix defaults to PCM with the source's channels and rate.
  const WORD tag = (fdwSuggest & ACM_FORMATSUGGESTF_WFORMATTAG) ? fixed.wFormatTag : WORD(WAVE_FORMAT_PCM);
  const WORD channels = (fdwSuggest & ACM_FORMATSUGGESTF_NCHANNELS) ? fixed.nChannels : pwfxSrc->nChannels;
  const DWORD rate = (fdwSuggest & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) ? fixed.nSamplesPerSec : pwfxSrc->nSamplesPerSec;
  const bool bitsFixed = fdwSuggest & ACM_FORMATSUGGESTF_WBITSPERSAMPLE;

  if (tag == WAVE_FORMAT_PCM && IsValidPcm(pwfxSrc)) {
    // PCM from PCM: the source's shape with whatever the caller fixed.
    WAVEFORMATEX w{};
    w.wFormatTag = WAVE_FORMAT_PCM;
    w.nChannels = channels;
    w.nSamplesPerSec = rate;
    w.wBitsPerSample = bitsFixed ? fixed.wBitsPerSample : pwfxSrc->wBitsPerSample;
    // The derived fields are computed anew, since a fixed value may change them. For 2 channels of
    // 16 bits, nBlockAlign is 2 * 16 / 8 = 4, and at 44100 Hz nAvgBytesPerSec is 176400.
    w.nBlockAlign = static_cast<WORD>(w.nChannels * w.wBitsPerSample / 8);
    w.nAvgBytesPerSec = w.nSamplesPerSec * w.nBlockAlign;
    // The record built here need not appear in any driver's list of formats; it is enough that one
    // driver in scope accepts the conversion.
    for (const Driver* d : scope)
      if (d->CanConvert(pwfxSrc, &w) == MMSYSERR_NOERROR) {
        std::memcpy(pwfxDst, &w, std::min<DWORD>(cbwfxDst, sizeof(w)));
        return MMSYSERR_NOERROR;
      }
    return ACMERR_NOTPOSSIBLE;
  }
  for (const Driver* d : scope)
    for (const TagEntry& t : d->tags) {
      if (t.tag != tag) continue;
      for (const FormatEntry& f : t.formats) {
        const WAVEFORMATEX* w = f.Get();
        if (w->nChannels != channels || w->nSamplesPerSec != rate) continue;
        if (bitsFixed && w->wBitsPerSample != fixed.wBitsPerSample) continue;
        if (d->CanConvert(pwfxSrc, w) != MMSYSERR_NOERROR) continue;
        // The first match decides. If it does not fit the buffer, the call fails and no smaller
        // match is looked for.
        if (f.wfx.size() > cbwfxDst) return MMSYSERR_INVALPARAM;
        std::memcpy(pwfxDst, f.wfx.data(), f.wfx.size());
        return MMSYSERR_NOERROR;
      }
    }
  return ACMERR_NOTPOSSIBLE;
}

MMRESULT acmStreamOpen(LPHACMSTREAM phas, HACMDRIVER had, LPWAVEFORMATEX pwfxSrc, LPWAVEFORMATEX pwfxDst,
                       LPWAVEFILTER pwfltr, DWORD_PTR dwCallback, DWORD_PTR dwInstance, DWORD fdwOpen) {
  // Cleared before any check, so a failed open never leaves an old handle in the caller's
  // variable. A query needs no place for a handle and may pass null.
  if (phas) *phas = nullptr;
  if (!pwfxSrc || !pwfxDst) return MMSYSERR_INVALPARAM;
  const bool query = fdwOpen & ACM_STREAMOPENF_QUERY;
  if (!phas && !query) return MMSYSERR_INVALPARAM;
  if (fdwOpen & ~DWORD(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_ASYNC | ACM_STREAMOPENF_NONREALTIME) || dwCallback)
    return MMSYSERR_INVALFLAG;
  if (fdwOpen & ACM_STREAMOPENF_ASYNC) return ACMERR_NOTPOSSIBLE;  // conversions are synchronous
  if (pwfltr) return ACMERR_NOTPOSSIBLE;                            // no filters
  std::vector<const Driver*> scope;
  if (MMRESULT rc = Scope(had, &scope)) return rc;
  const Driver* chosen = nullptr;
  // The first driver in scope that accepts the pair is taken, so the order of Drivers() decides
  // between several.
  for (const Driver* d : scope)
    if (d->CanConvert(pwfxSrc, pwfxDst) == MMSYSERR_NOERROR) {
      chosen = d;
      break;
    }
  if (!chosen) return ACMERR_NOTPOSSIBLE;
  // A query ends before anything is created, so it does not show whether Create would succeed.
  if (query) return MMSYSERR_NOERROR;
  auto s = std::make_unique<Stream>();
  s->driver = chosen;
  s->open = had ? reinterpret_cast<OpenDriver*>(had) : nullptr;
  // The stream keeps its own copies, and the converter is created from these, so the caller may
  // release its records after the call.
  s->src = Copy(pwfxSrc);
  s->dst = Copy(pwfxDst);
  s->converter = chosen->Create(View(s->src), View(s->dst));
  if (!s->converter) return ACMERR_NOTPOSSIBLE;
  std::lock_guard<std::mutex> guard(g_lock);
  if (s->open) {
    // The driver handle may have been closed since Scope looked it up, so it is checked again
    // under the lock that also covers the count. On failure the unique_ptr destroys the unfinished
    // stream.
    if (!g_openDrivers.count(s->open)) return MMSYSERR_INVALHANDLE;
    ++s->open->streams;
  }
  // From here the handle owns the stream, and acmStreamClose deletes it.
  Stream* raw = s.release();
  g_streams.insert(raw);
  *phas = reinterpret_cast<HACMSTREAM>(raw);
  (void)dwInstance;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM has, DWORD fdwClose) {
  if (fdwClose) return MMSYSERR_INVALFLAG;
  Stream* s = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_streams.count(has)) return MMSYSERR_INVALHANDLE;
    s = reinterpret_cast<Stream*>(has);
    // The handle is withdrawn before the wait below, so later calls no longer find the stream.
    // Headers still prepared don't block closing; their records go with it.
    g_streams.erase(has);
    if (s->open && g_openDrivers.count(s->open)) --s->open->streams;
  }
  { std::lock_guard<std::mutex> wait(s->lock); }  // a conversion in progress ends first
  delete s;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM has, DWORD cbInput, LPDWORD pdwOutputBytes, DWORD fdwSize) {
  if (!pdwOutputBytes) return MMSYSERR_INVALPARAM;
  Stream* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(s->lock);
  DWORD n = 0;
  // SOURCE takes cbInput as source bytes and asks for the destination size; DESTINATION asks the
  // reverse.
  switch (fdwSize & ACM_STREAMSIZEF_QUERYMASK) {
    case ACM_STREAMSIZEF_SOURCE: n = s->converter->DestinationFor(cbInput); break;
    case ACM_STREAMSIZEF_DESTINATION: n = s->converter->SourceFor(cbInput); break;
    default: return MMSYSERR_INVALFLAG;
  }
  if (fdwSize & ~DWORD(ACM_STREAMSIZEF_QUERYMASK)) return MMSYSERR_INVALFLAG;
  // A result of zero means that no useful size exists. On this and every other error the caller's
  // variable stays unchanged.
  if (n == 0) return ACMERR_NOTPOSSIBLE;
  *pdwOutputBytes = n;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwPrepare) {
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER) || !pash->pbSrc || !pash->pbDst) return MMSYSERR_INVALPARAM;
  if (fdwPrepare) return MMSYSERR_INVALFLAG;
  Stream* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(s->lock);
  // Only the addresses and lengths are noted, so the buffers must stay valid for as long as they
  // are used. Preparing the same header again replaces the earlier record.
  s->prepared[pash] = PreparedHeader{pash->pbSrc, pash->cbSrcLength, pash->pbDst, pash->cbDstLength};
  // This sets the whole status word, which also removes a DONE mark from earlier use.
  pash->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwUnprepare) {
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  if (fdwUnprepare) return MMSYSERR_INVALFLAG;
  Stream* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(s->lock);
  auto it = s->prepared.find(pash);
  if (it == s->prepared.end() || !(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  // The buffers must be the ones it was prepared with.
  const PreparedHeader& p = it->second;
  // The lengths must be equal here, while acmStreamConvert also accepts shorter ones. A caller who
  // prepared 4096 bytes and lowered cbSrcLength to 1000 for the last piece must set 4096 again
  // before this call.
  if (p.src != pash->pbSrc || p.dst != pash->pbDst || p.srcLength != pash->cbSrcLength || p.dstLength != pash->cbDstLength)
    return MMSYSERR_INVALPARAM;
  s->prepared.erase(it);
  pash->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM has, LPACMSTREAMHEADER pash, DWORD fdwConvert) {
  if (!pash || pash->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
  const DWORD known = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END;
  if (fdwConvert & ~known) return MMSYSERR_INVALFLAG;
  Stream* s = AsStream(has);
  if (!s) return MMSYSERR_INVALHANDLE;
  std::lock_guard<std::mutex> guard(s->lock);
  auto it = s->prepared.find(pash);
  if (it == s->prepared.end() || !(pash->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  const PreparedHeader& p = it->second;
  // A conversion may use less than was prepared but never more, and always from the start of the
  // same buffers.
  if (p.src != pash->pbSrc || p.dst != pash->pbDst || pash->cbSrcLength > p.srcLength || pash->cbDstLength > p.dstLength)
    return MMSYSERR_INVALPARAM;
  pash->fdwStatus &= ~DWORD(ACMSTREAMHEADER_STATUSF_DONE);
  // Both counts are zeroed before the work, so a conversion that fails reports nothing used and
  // nothing written.
  pash->cbSrcLengthUsed = 0;
  pash->cbDstLengthUsed = 0;
  // START begins a new sound: output still waiting from the previous one is dropped and the
  // converter returns to its initial state.
  if (fdwConvert & ACM_STREAMCONVERTF_START) {
    s->queued.clear();
    if (!s->converter->Reset()) return MMSYSERR_ERROR;
  }
  const bool end = fdwConvert & ACM_STREAMCONVERTF_END;
  DWORD used = 0;
  // The converter puts its output in the queue rather than in the caller's buffer, so it is not
  // bound by the destination's size. An empty source is passed on like any other.
  if (!s->converter->Convert(pash->pbSrc, pash->cbSrcLength, end, &s->queued, &used)) {
    // After a failure the stream starts afresh, so no partial output reaches a later call. The
    // header is still marked DONE, as it is no longer in use.
    s->converter->Reset();
    s->queued.clear();
    pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_ERROR;
  }
  // What does not fit the destination waits for the next conversion.
  DWORD n = static_cast<DWORD>(std::min<size_t>(s->queued.size(), pash->cbDstLength));
  if (n) std::memcpy(pash->pbDst, s->queued.data(), n);
  // With 5000 bytes queued and room for 4096, 4096 are delivered and 904 stay. The call succeeds
  // either way, so cbDstLengthUsed equal to cbDstLength is the caller's hint that more may be
  // waiting.
  s->queued.erase(s->queued.begin(), s->queued.begin() + n);
  pash->cbSrcLengthUsed = used;
  pash->cbDstLengthUsed = n;
  pash->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}
