// CMediaType: an AM_MEDIA_TYPE that owns its format block (task memory) and
// copies deeply. Helpers for bare AM_MEDIA_TYPE records handed across pins.
#pragma once

#include <dshow/interfaces.h>

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();  // every field zero/GUID_NULL, lSampleSize 1, bFixedSizeSamples TRUE
  explicit CMediaType(const GUID* majortype);
  CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr = nullptr);
  CMediaType(const CMediaType& mt, HRESULT* phr = nullptr);
  ~CMediaType();

  CMediaType& operator=(const CMediaType& mt);
  CMediaType& operator=(const AM_MEDIA_TYPE& mt);
  bool operator==(const CMediaType& mt) const;
  bool operator!=(const CMediaType& mt) const { return !(*this == mt); }

  HRESULT Set(const CMediaType& mt);
  HRESULT Set(const AM_MEDIA_TYPE& mt);
  BOOL IsValid() const;  // major type set

  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* ptype) { majortype = *ptype; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* ptype) { subtype = *ptype; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
  BOOL IsFixedSize() const { return bFixedSizeSamples; }
  BOOL IsTemporalCompressed() const { return bTemporalCompression; }
  ULONG GetSampleSize() const;
  void SetSampleSize(ULONG sz);  // 0 means variable size
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL bCompressed) { bTemporalCompression = bCompressed; }

  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies the block; FALSE when memory runs out.
  BOOL SetFormat(const BYTE* pFormat, ULONG length);
  void ResetFormatBuffer();
  // A zeroed block of the given length (an existing block of that length is kept).
  BYTE* AllocFormatBuffer(ULONG length);
  // Keeps the old contents up to the new length, zeroes the rest.
  BYTE* ReallocFormatBuffer(ULONG length);
  void InitMediaType();

  // GUID_NULL fields of *this match anything in ppartial's sense.
  BOOL MatchesPartial(const CMediaType* ppartial) const;
  BOOL IsPartiallySpecified() const;
};

// Frees the format block and the IUnknown of a record (not the record itself).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a task-allocated record with its format block (as IEnumMediaTypes hands out).
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// A task-allocated deep copy, or null.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);
// Deep copy into an uninitialised record.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// Fills a VIDEOINFOHEADER-based record's subtype from its bitmap header.
const GUID GetBitmapSubtype(const BITMAPINFOHEADER* pHeader);

// Copies a UTF-16 name into task memory (as QueryId and QueryVendorInfo return).
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn);
