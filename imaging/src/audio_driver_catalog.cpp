/*
 * Builds an in-memory list of the audio drivers known to the Windows Audio Compression Manager,
 * with the formats they offer, and answers searches over it. Refresh starts a driver enumeration;
 * its callback appends an entry to m_drivers, opens the driver and starts a nested format
 * enumeration that fills the entry. State reaches the static callbacks through their integer
 * argument, first as a context on the stack, then as a pointer to the entry. The searches read the
 * collected data and return null when nothing matches.
 */
#include <imaging/audio_driver_catalog.h>

#include <cstdint>
#include <cstring>

struct CAudioDriverCatalog::EnumContext {
  CAudioDriverCatalog* catalog;
  std::FILE* out;
};

namespace {

// A failed query or a size below the fixed header is raised to sizeof(WAVEFORMATEX), which is 18:
// 0 or 16 gives 18, while 50 stays 50.
DWORD MaxFormatSize(HACMOBJ object) {
  DWORD size = 0;
  if (acmMetrics(object, ACM_METRIC_MAX_SIZE_FORMAT, &size) != MMSYSERR_NOERROR) size = 0;
  return size < sizeof(WAVEFORMATEX) ? static_cast<DWORD>(sizeof(WAVEFORMATEX)) : size;
}

}  // namespace

int CAudioDriverCatalog::Refresh(std::FILE* out) {
  DWORD codecs = 0, converters = 0, drivers = 0;
  if (acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &codecs) != MMSYSERR_NOERROR ||
      acmMetrics(nullptr, ACM_METRIC_COUNT_CONVERTERS, &converters) != MMSYSERR_NOERROR ||
      acmMetrics(nullptr, ACM_METRIC_COUNT_DRIVERS, &drivers) != MMSYSERR_NOERROR)
    return 0;
  EnumContext context{this, out};
  return acmDriverEnum(&CAudioDriverCatalog::OnDriver, reinterpret_cast<DWORD_PTR>(&context), 0) == MMSYSERR_NOERROR
             ? 1
             : 0;
}

// Returns TRUE on failure too, because FALSE would end the enumeration for the drivers still to
// come. A driver whose details cannot be read is left out; one that cannot be opened stays listed
// without formats.
BOOL CALLBACK CAudioDriverCatalog::OnDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD support) {
  auto* context = reinterpret_cast<EnumContext*>(instance);
  std::FILE* out = context->out;
  if (out) {
    std::fprintf(out, " id: %8.8lxH", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(id)));
    std::fprintf(out, "  supports:\n");
    if (support & ACMDRIVERDETAILS_SUPPORTF_ASYNC) std::fprintf(out, "   async conversions\n");
    if (support & ACMDRIVERDETAILS_SUPPORTF_CODEC) std::fprintf(out, "   different format conversions\n");
    if (support & ACMDRIVERDETAILS_SUPPORTF_CONVERTER) std::fprintf(out, "   same format conversions\n");
    if (support & ACMDRIVERDETAILS_SUPPORTF_FILTER) std::fprintf(out, "   filtering\n");
  }
  auto entry = std::make_unique<tag_AudioDriverEntry>();
  std::memset(&entry->details, 0, sizeof entry->details);
  entry->details.cbStruct = sizeof(ACMDRIVERDETAILS);
  if (acmDriverDetails(id, &entry->details, 0) != MMSYSERR_NOERROR) return TRUE;
  entry->id = id;
  // The entry is a heap object, so this pointer survives both the move and later growth of
  // m_drivers.
  tag_AudioDriverEntry* kept = entry.get();
  context->catalog->m_drivers.push_back(std::move(entry));

  HACMDRIVER driver = nullptr;
  if (acmDriverOpen(&driver, id, 0) != MMSYSERR_NOERROR) return TRUE;
  HACMDRIVERID ownId = nullptr;
  if (acmDriverID(reinterpret_cast<HACMOBJ>(driver), &ownId, 0) == MMSYSERR_NOERROR) {
    const DWORD size = MaxFormatSize(reinterpret_cast<HACMOBJ>(driver));
    std::vector<BYTE> buffer(size, 0);
    ACMFORMATDETAILS details;
    std::memset(&details, 0, sizeof details);
    details.cbStruct = sizeof details;
    details.dwFormatTag = WAVE_FORMAT_UNKNOWN;
    details.pwfx = reinterpret_cast<LPWAVEFORMATEX>(buffer.data());
    details.cbwfx = size;
    acmFormatEnum(driver, &details, &CAudioDriverCatalog::OnFormat, reinterpret_cast<DWORD_PTR>(kept), 0);
  }
  acmDriverClose(driver, 0);
  return TRUE;
}

// Each format is copied whole (18 bytes plus its extra bytes, within what the
// driver filled), so that readers of cbSize stay inside the copy.
BOOL CALLBACK CAudioDriverCatalog::OnFormat(HACMDRIVERID, LPACMFORMATDETAILS details, DWORD_PTR instance, DWORD) {
  auto* entry = reinterpret_cast<tag_AudioDriverEntry*>(instance);
  auto record = std::make_unique<tag_AudioFormatRecord>();
  record->details = *details;
  std::size_t filled = details->cbwfx;
  std::size_t size = sizeof(WAVEFORMATEX);
  // With 50 bytes filled, a cbSize of 12 gives 30 bytes, and a cbSize of 40 gives 58, which is cut
  // to 50. Below 18 filled bytes cbSize is not read and the tail of the header stays zero.
  if (filled >= sizeof(WAVEFORMATEX)) size += details->pwfx->cbSize;
  if (size > filled && filled >= sizeof(WAVEFORMATEX)) size = filled;
  record->format.assign(size, 0);
  std::memcpy(record->format.data(), details->pwfx, filled < size ? filled : size);
  // The copied pointer still refers to the enumeration's buffer, which does not outlive OnDriver,
  // so it is turned to the record's own bytes.
  record->details.pwfx = reinterpret_cast<LPWAVEFORMATEX>(record->format.data());
  record->details.cbwfx = static_cast<DWORD>(size);
  entry->formats.push_back(std::move(record));
  return TRUE;
}

BOOL CALLBACK CAudioDriverCatalog::ProbeDriver(HACMDRIVERID id, DWORD_PTR, DWORD) {
  HACMDRIVER driver = nullptr;
  if (acmDriverOpen(&driver, id, 0) != MMSYSERR_NOERROR) return TRUE;
  std::vector<BYTE> buffer(MaxFormatSize(reinterpret_cast<HACMOBJ>(driver)), 0);
  acmDriverClose(driver, 0);
  return TRUE;
}

// Codecs commonly list PCM beside their compressed format, so PCM matches only a driver whose
// formats are all PCM. A driver with PCM and MP3 is found by the MP3 tag but not by the PCM tag.
// Drivers without formats are skipped, as "all" would hold for them.
const tag_AudioDriverEntry* CAudioDriverCatalog::FindDriverWithTag(DWORD tag) const {
  for (const auto& entry : m_drivers) {
    if (entry->formats.empty()) continue;
    bool any = false, all = true;
    for (const auto& f : entry->formats) {
      if (f->details.dwFormatTag == tag) any = true;
      if (f->details.dwFormatTag != WAVE_FORMAT_PCM) all = false;
    }
    if (tag == WAVE_FORMAT_PCM ? all : any) return entry.get();
  }
  return nullptr;
}

HACMDRIVERID CAudioDriverCatalog::FindMp3DriverId() const {
  for (const auto& entry : m_drivers)
    for (const auto& f : entry->formats)
      if (f->details.dwFormatTag == WAVE_FORMAT_MPEGLAYER3) return entry->id;
  return nullptr;
}

// The format tag and the extra bytes themselves take no part in the comparison. The result belongs
// to the entry and lives no longer than it.
const tag_AudioFormatRecord* CAudioDriverCatalog::FindFormat(const tag_AudioDriverEntry& entry,
                                                             const WAVEFORMATEX& wfx) {
  for (const auto& f : entry.formats) {
    const WAVEFORMATEX* w = f->Format();
    if (w->cbSize == wfx.cbSize && w->nAvgBytesPerSec == wfx.nAvgBytesPerSec && w->nBlockAlign == wfx.nBlockAlign &&
        w->nChannels == wfx.nChannels && w->nSamplesPerSec == wfx.nSamplesPerSec &&
        w->wBitsPerSample == wfx.wBitsPerSample)
      return f.get();
  }
  return nullptr;
}

// The index is the one the driver reported for the format, not a position in the formats list.
const tag_AudioFormatRecord* CAudioDriverCatalog::FindPcmFormat(const tag_AudioDriverEntry& entry,
                                                                DWORD formatIndex) {
  for (const auto& f : entry.formats)
    if (f->details.dwFormatTag == WAVE_FORMAT_PCM && f->details.dwFormatIndex == formatIndex) return f.get();
  return nullptr;
}
