// The driver table, the converters behind streams, and the handle objects.
#pragma once

#include <acm/msacm.h>

#include <memory>
#include <string>
#include <vector>

namespace acm_impl {

// One format as a driver lists it: the whole record with the codec's own
// extra bytes, and its text.
struct FormatEntry {
  std::vector<BYTE> wfx;
  std::string text;
  const WAVEFORMATEX* Get() const { return reinterpret_cast<const WAVEFORMATEX*>(wfx.data()); }
};

struct TagEntry {
  WORD tag;
  std::string name;
  DWORD formatSize;  // largest record of the tag
  std::vector<FormatEntry> formats;
};

// Turns source bytes into destination bytes, keeping whatever a codec holds
// back (partial frames, encoder delay) until the end of the stream.
class Converter {
 public:
  virtual ~Converter() = default;
  // Consumes whole source blocks of `src` and appends what is ready to `out`;
  // `end` also drains everything held back. Returns the source bytes used.
  virtual bool Convert(const BYTE* src, DWORD length, bool end, std::vector<BYTE>* out, DWORD* used) = 0;
  // Forgets everything held back, for a new start.
  virtual bool Reset() = 0;
  // Upper bound of the output for `sourceBytes`, and the source that fits in `destBytes`.
  virtual DWORD DestinationFor(DWORD sourceBytes) const = 0;
  virtual DWORD SourceFor(DWORD destBytes) const = 0;
};

struct Driver {
  ACMDRIVERDETAILS details;
  std::vector<TagEntry> tags;
  DWORD maxFormatSize;
  DWORD priority;
  // ACMERR_NOTPOSSIBLE when this driver cannot convert src into dst.
  virtual MMRESULT CanConvert(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const = 0;
  virtual std::unique_ptr<Converter> Create(const WAVEFORMATEX* src, const WAVEFORMATEX* dst) const = 0;
  virtual ~Driver() = default;
};

// The drivers in their fixed order.
const std::vector<std::unique_ptr<Driver>>& Drivers();

// Bytes of a format record: 16 for PCM without extra bytes, else 18 + cbSize.
DWORD FormatBytes(const WAVEFORMATEX* wfx);
bool IsValidPcm(const WAVEFORMATEX* wfx);
std::string FormatText(const WAVEFORMATEX* wfx);

std::unique_ptr<Converter> MakePcmConverter(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);
std::unique_ptr<Converter> MakeEncoder(const WAVEFORMATEX* src, const WAVEFORMATEX* dst);

}  // namespace acm_impl
