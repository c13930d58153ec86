/*
 * Builds a tree of audio drivers and their formats through two nested ACM enumerations. Refresh
 * starts the driver enumeration; OnDriver stores an entry, opens the driver and starts the format
 * enumeration, whose callback OnFormat appends to that entry. The catalog and the entry travel as
 * the instance value of the callbacks. A failure of the outer enumeration is shown to the user,
 * while a driver that cannot be opened just has no formats.
 */
#include "audio_codec_catalog.h"

#include "engine_strings.h"
#include "engine_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr DWORD kMinFormatSize = sizeof(WAVEFORMATEX);

// When the query fails or reports too little, the size of a plain WAVEFORMATEX is used, so buffers
// made from it can always hold the header.
DWORD MaxFormatSize(HACMOBJ object) {
  DWORD size = 0;
  if (acmMetrics(object, ACM_METRIC_MAX_SIZE_FORMAT, &size) != MMSYSERR_NOERROR) size = 0;
  return std::max(size, kMinFormatSize);
}

}  // namespace

int CAudioCodecCatalog::Refresh() {
  const MMRESULT result = EnumerateDrivers();
  if (result == MMSYSERR_NOERROR) return 1;
  ShowCodecError(result);
  return 0;
}

MMRESULT CAudioCodecCatalog::EnumerateDrivers() {
  DWORD count = 0;
  // Only the result codes matter here; the first failure is returned before any driver is added.
  for (UINT metric : {ACM_METRIC_COUNT_CODECS, ACM_METRIC_COUNT_CONVERTERS, ACM_METRIC_COUNT_DRIVERS})
    if (const MMRESULT r = acmMetrics(nullptr, metric, &count)) return r;
  return acmDriverEnum(&CAudioCodecCatalog::OnDriver, reinterpret_cast<DWORD_PTR>(this), ACM_DRIVERENUMF_NOLOCAL);
}

BOOL CALLBACK CAudioCodecCatalog::OnDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD) {
  auto* catalog = reinterpret_cast<CAudioCodecCatalog*>(instance);
  auto driver = std::make_unique<tag_CodecDriverEntry>();
  driver->details.cbStruct = sizeof(ACMDRIVERDETAILS);
  acmDriverDetails(id, &driver->details, 0);
  // Stays valid after the move and when the vector grows, because the vector holds pointers and
  // the entry itself does not move.
  tag_CodecDriverEntry* entry = driver.get();
  catalog->m_drivers.push_back(std::move(driver));

  HACMDRIVER open = nullptr;
  // TRUE continues with the next driver.
  if (acmDriverOpen(&open, id, 0) != MMSYSERR_NOERROR) return TRUE;
  const DWORD size = MaxFormatSize(reinterpret_cast<HACMOBJ>(open));
  std::vector<BYTE> buffer(size, 0);
  auto* format = reinterpret_cast<WAVEFORMATEX*>(buffer.data());
  format->wFormatTag = WAVE_FORMAT_UNKNOWN;
  // The bytes available after the header: a size of 50 gives 50 - 18 = 32.
  format->cbSize = WORD(size - kMinFormatSize);
  ACMFORMATDETAILS details{};
  details.cbStruct = sizeof(ACMFORMATDETAILS);
  details.pwfx = format;
  details.cbwfx = size;
  acmFormatEnum(open, &details, &CAudioCodecCatalog::OnFormat, reinterpret_cast<DWORD_PTR>(entry), 0);
  acmDriverClose(open, 0);
  return TRUE;
}

BOOL CALLBACK CAudioCodecCatalog::OnFormat(HACMDRIVERID id, LPACMFORMATDETAILS details, DWORD_PTR instance, DWORD) {
  auto* driver = reinterpret_cast<tag_CodecDriverEntry*>(instance);
  if (!details || !details->pwfx) return TRUE;
  auto entry = std::make_unique<tag_CodecFormatEntry>();
  // This copy still points at the enumeration's buffer, which OnDriver frees when it returns. The
  // pointer is therefore redirected to the entry's own copy below.
  entry->details = *details;
  const DWORD size = MaxFormatSize(reinterpret_cast<HACMOBJ>(id));
  entry->format.assign(size, 0);
  // Copy no more than the enumerated buffer holds, and no more than the copy.
  const DWORD have = std::min<DWORD>(details->cbwfx ? details->cbwfx : kMinFormatSize, size);
  std::memcpy(entry->format.data(), details->pwfx, have);
  entry->details.pwfx = entry->Format();
  entry->details.cbwfx = size;
  driver->formats.push_back(std::move(entry));
  return TRUE;
}

void CAudioCodecCatalog::ShowCodecError(MMRESULT code) {
  std::string text;
  switch (code) {
    case MMSYSERR_INVALHANDLE: text = LoadEngineString(3); break;
    case MMSYSERR_NOTSUPPORTED: text = LoadEngineString(5); break;
    case MMSYSERR_INVALPARAM: text = LoadEngineString(4); break;
    case ACMERR_NOTPOSSIBLE: text = LoadEngineString(2); break;
    default: {
      text = LoadEngineString(6);
      char number[16];
      std::snprintf(number, sizeof number, "%X", unsigned(code));
      // Puts the code in hexadecimal where the text has its placeholder: 11 appears as B. A text
      // without the placeholder is shown unchanged.
      if (const size_t at = text.find("%X"); at != std::string::npos) text.replace(at, 2, number);
    }
  }
  ShowEngineMessage(text, EMessageIcon::Hand);
}
