// The Audio Compression Manager's drivers and their formats, listed once and kept.
#pragma once

#include <acm/msacm.h>

#include <cstdio>
#include <memory>
#include <vector>

struct tag_AudioFormatRecord {
  ACMFORMATDETAILS details;        // pwfx points into format
  std::vector<BYTE> format;        // the whole format, at least 18 bytes
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
};

struct tag_AudioDriverEntry {
  ACMDRIVERDETAILS details;
  HACMDRIVERID id = nullptr;
  std::vector<std::unique_ptr<tag_AudioFormatRecord>> formats;
};

class CAudioDriverCatalog {
 public:
  // Lists every driver and its formats; prints what it finds to out.
  // 1 when the drivers could be enumerated, else 0.
  int Refresh(std::FILE* out = stdout);

  const std::vector<std::unique_ptr<tag_AudioDriverEntry>>& Drivers() const { return m_drivers; }

  // The first driver with a format of the tag; for PCM the first whose formats are all PCM.
  const tag_AudioDriverEntry* FindDriverWithTag(DWORD tag) const;
  // The identifier of the first driver with an MPEG Layer-3 format.
  HACMDRIVERID FindMp3DriverId() const;
  static const tag_AudioFormatRecord* FindFormat(const tag_AudioDriverEntry& entry, const WAVEFORMATEX& wfx);
  static const tag_AudioFormatRecord* FindPcmFormat(const tag_AudioDriverEntry& entry, DWORD formatIndex);

  // Opens the driver, sizes a format buffer and closes it again; lists nothing.
  static BOOL CALLBACK ProbeDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD support);

 private:
  struct EnumContext;
  static BOOL CALLBACK OnDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD support);
  static BOOL CALLBACK OnFormat(HACMDRIVERID id, LPACMFORMATDETAILS details, DWORD_PTR instance, DWORD support);

  std::vector<std::unique_ptr<tag_AudioDriverEntry>> m_drivers;
};
