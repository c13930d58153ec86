// The Audio Compression Manager as the engine knows it: every enabled global
// driver with its details and every format it offers, in enumeration order.
// Chosen audio formats point into it, so it lives as long as the engine.
#pragma once

#include <acm/msacm.h>

#include <memory>
#include <vector>

// One format of a driver: the details and an owned copy of the format (at
// least 18 bytes, the driver's largest format size); details.pwfx points at it.
struct tag_CodecFormatEntry {
  ACMFORMATDETAILS details{};
  std::vector<BYTE> format;
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(format.data()); }
  WAVEFORMATEX* Format() { return reinterpret_cast<WAVEFORMATEX*>(format.data()); }
};

struct tag_CodecDriverEntry {
  ACMDRIVERDETAILS details{};
  std::vector<std::unique_ptr<tag_CodecFormatEntry>> formats;
};

class CAudioCodecCatalog {
public:
  CAudioCodecCatalog() = default;
  virtual ~CAudioCodecCatalog() = default;
  CAudioCodecCatalog(const CAudioCodecCatalog&) = delete;
  CAudioCodecCatalog& operator=(const CAudioCodecCatalog&) = delete;

  // Appends every driver and its formats; 1 on success, 0 after showing the
  // error. Nothing is emptied first.
  int Refresh();

  std::vector<std::unique_ptr<tag_CodecDriverEntry>> m_drivers;

private:
  MMRESULT EnumerateDrivers();
  static BOOL CALLBACK OnDriver(HACMDRIVERID id, DWORD_PTR instance, DWORD support);
  static BOOL CALLBACK OnFormat(HACMDRIVERID id, LPACMFORMATDETAILS details, DWORD_PTR instance, DWORD support);
  static void ShowCodecError(MMRESULT code);
};
