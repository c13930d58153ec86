/*
 * Manages the memory behind AM_MEDIA_TYPE: the format block, allocated with the COM task
 * allocator, and the reference in pUnk. The free functions copy and release a plain structure, and
 * CMediaType builds on them so that each object owns its own block and reference. Assignments go
 * through Set, which frees the old contents before copying the new. The format methods keep
 * pbFormat and cbFormat in step, because comparison, copying and freeing all rely on the pair.
 */
#include <dshow/base/mediatype.h>

#include <cstring>

// Releases what the structure owns but not the structure itself, so it also suits members and
// locals. Clearing the fields afterwards makes a second call harmless.
void FreeMediaType(AM_MEDIA_TYPE& mt) {
  if (mt.cbFormat != 0 || mt.pbFormat) {
    CoTaskMemFree(mt.pbFormat);
    mt.cbFormat = 0;
    mt.pbFormat = nullptr;
  }
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

// For structures that were themselves allocated with CoTaskMemAlloc, such as those from
// CreateMediaType. Use FreeMediaType for one on the stack.
void DeleteMediaType(AM_MEDIA_TYPE* pmt) {
  if (!pmt) return;
  FreeMediaType(*pmt);
  CoTaskMemFree(pmt);
}

// Deep copy: the target gets its own format block and its own reference on pUnk. Old target
// contents are overwritten without being freed, so release them first, as Set does.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource) {
  if (!pmtTarget || !pmtSource) return E_POINTER;
  *pmtTarget = *pmtSource;
  if (pmtSource->cbFormat != 0 && pmtSource->pbFormat) {
    pmtTarget->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(pmtSource->cbFormat));
    if (!pmtTarget->pbFormat) {
      // The structure assignment above has already copied the source's pUnk, but no reference was
      // taken yet. Clearing it stops a later FreeMediaType from releasing a reference the target
      // does not own.
      pmtTarget->cbFormat = 0;
      pmtTarget->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(pmtTarget->pbFormat, pmtSource->pbFormat, pmtSource->cbFormat);
  } else {
    // Also normalises a half-filled source, such as a length without a pointer, to an empty
    // format.
    pmtTarget->cbFormat = 0;
    pmtTarget->pbFormat = nullptr;
  }
  if (pmtTarget->pUnk) pmtTarget->pUnk->AddRef();
  return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc) {
  if (!pSrc) return nullptr;
  auto* pmt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!pmt) return nullptr;
  if (FAILED(CopyMediaType(pmt, pSrc))) {
    CoTaskMemFree(pmt);
    return nullptr;
  }
  return pmt;
}

// The caller frees the result with CoTaskMemFree. The size counts the terminator: three characters
// need (3 + 1) * 2 = 8 bytes.
HRESULT AMGetWideString(LPCWSTR pszString, LPWSTR* ppszReturn) {
  if (!ppszReturn) return E_POINTER;
  *ppszReturn = nullptr;
  if (!pszString) pszString = u"";
  size_t n = 0;
  while (pszString[n]) ++n;
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, pszString, (n + 1) * sizeof(WCHAR));
  *ppszReturn = out;
  return S_OK;
}

const GUID GetBitmapSubtype(const BITMAPINFOHEADER* pHeader) {
  if (!pHeader) return GUID_NULL;
  if (pHeader->biCompression == BI_RGB || pHeader->biCompression == BI_BITFIELDS) {
    switch (pHeader->biBitCount) {
      case 1: return MEDIASUBTYPE_RGB1;
      case 4: return MEDIASUBTYPE_RGB4;
      case 8: return MEDIASUBTYPE_RGB8;
      case 16: return MEDIASUBTYPE_RGB555;
      case 24: return MEDIASUBTYPE_RGB24;
      case 32: return MEDIASUBTYPE_RGB32;
      default: return GUID_NULL;
    }
  }
  // Only Data1 differs between such subtypes. YUY2 has the biCompression value 0x32595559, and
  // placing it in Data1 gives MEDIASUBTYPE_YUY2.
  GUID g = MEDIASUBTYPE_PCM;  // the FOURCC base
  g.Data1 = pHeader->biCompression;
  return g;
}

// ---------------------------------------------------------------- CMediaType
CMediaType::CMediaType() { InitMediaType(); }

CMediaType::CMediaType(const GUID* type) {
  InitMediaType();
  majortype = *type;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt, HRESULT* phr) {
  InitMediaType();
  HRESULT hr = CopyMediaType(this, &mt);
  // After a failed copy the other fields still hold the source's values; resetting leaves a blank
  // type that the destructor can free without effect.
  if (FAILED(hr)) InitMediaType();
  if (phr) *phr = hr;
}

CMediaType::CMediaType(const CMediaType& mt, HRESULT* phr) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(mt), phr) {}

CMediaType::~CMediaType() { FreeMediaType(*this); }

// Overwrites the pointers without freeing them, so call it only when the object owns nothing. The
// cast limits the memset to the base structure.
void CMediaType::InitMediaType() {
  std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
  lSampleSize = 1;
  bFixedSizeSamples = TRUE;
}

// Assignment cannot report a failed copy, which leaves a blank type behind. Call Set directly
// where the result matters.
CMediaType& CMediaType::operator=(const CMediaType& mt) {
  Set(mt);
  return *this;
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
  Set(mt);
  return *this;
}

// Compares the type GUIDs and the format bytes. Sample size, the sample flags and pUnk do not
// count.
bool CMediaType::operator==(const CMediaType& mt) const {
  return majortype == mt.majortype && subtype == mt.subtype && formattype == mt.formattype &&
         cbFormat == mt.cbFormat && (cbFormat == 0 || std::memcmp(pbFormat, mt.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const CMediaType& mt) { return Set(static_cast<const AM_MEDIA_TYPE&>(mt)); }

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& rt) {
  // Without this check, self-assignment would free the format block before copying from it.
  if (&rt == static_cast<AM_MEDIA_TYPE*>(this)) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &rt);
  if (FAILED(hr)) {
    InitMediaType();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

BOOL CMediaType::IsValid() const { return majortype != GUID_NULL ? TRUE : FALSE; }

ULONG CMediaType::GetSampleSize() const { return IsFixedSize() ? lSampleSize : 0; }

// Zero stands for variable size, matching GetSampleSize, which reports 0 for such types.
void CMediaType::SetSampleSize(ULONG sz) {
  if (sz == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = sz;
  }
}

BOOL CMediaType::SetFormat(const BYTE* pformat, ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return TRUE;
  }
  if (pformat >= pbFormat && pformat < pbFormat + cbFormat) {
    // Copying from our own block: keep a copy first.
    CMediaType tmp;
    // The temporary copies the bytes while our block is still alive. After the swap it owns the
    // old block and frees it on leaving this scope.
    if (!tmp.SetFormat(pformat, length)) return FALSE;
    std::swap(tmp.pbFormat, pbFormat);
    std::swap(tmp.cbFormat, cbFormat);
    return TRUE;
  }
  BYTE* p = AllocFormatBuffer(length);
  if (!p) return FALSE;
  std::memcpy(p, pformat, length);
  return TRUE;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

// Returns a zeroed block. The new one is allocated before the old is freed, so on failure the
// existing format stays intact. A null result for length 0 is not an error.
BYTE* CMediaType::AllocFormatBuffer(ULONG length) {
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  if (cbFormat == length && pbFormat) {
    std::memset(pbFormat, 0, length);
    return pbFormat;
  }
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return nullptr;
  std::memset(p, 0, length);
  CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = length;
  return p;
}

BYTE* CMediaType::ReallocFormatBuffer(ULONG length) {
  if (length == cbFormat) return pbFormat;
  if (length == 0) {
    ResetFormatBuffer();
    return nullptr;
  }
  auto* p = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!p) return nullptr;
  std::memset(p, 0, length);
  // Keeps the smaller of the two lengths: growing from 40 to 48 bytes preserves 40 and leaves 8
  // zero, shrinking cuts the tail.
  if (pbFormat) std::memcpy(p, pbFormat, cbFormat < length ? cbFormat : length);
  CoTaskMemFree(pbFormat);
  pbFormat = p;
  cbFormat = length;
  return p;
}

// GUID_NULL in the partial type matches anything. The format bytes are compared only when it names
// a format type.
BOOL CMediaType::MatchesPartial(const CMediaType* ppartial) const {
  if (ppartial->majortype != GUID_NULL && majortype != ppartial->majortype) return FALSE;
  if (ppartial->subtype != GUID_NULL && subtype != ppartial->subtype) return FALSE;
  if (ppartial->formattype != GUID_NULL) {
    if (formattype != ppartial->formattype) return FALSE;
    if (cbFormat != ppartial->cbFormat) return FALSE;
    if (cbFormat != 0 && std::memcmp(pbFormat, ppartial->pbFormat, cbFormat) != 0) return FALSE;
  }
  return TRUE;
}

// The subtype is not considered: a type with major and format type set counts as complete even if
// its subtype is GUID_NULL.
BOOL CMediaType::IsPartiallySpecified() const {
  return (majortype == GUID_NULL || formattype == GUID_NULL) ? TRUE : FALSE;
}
