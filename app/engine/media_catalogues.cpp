// The engine's lists of video and audio compressors and image encoders, in
// the order the system enumerates them, and the lookups by exact name.
#include "media_engine.h"

#include <gdiplus/gdiplus.h>
#include <win32/text.h>

// Fills the engine's compressor lists from DirectShow device categories and its encoder list from
// GDI+, then answers lookups by scanning those lists. Loading appends without clearing, so a
// second load would list entries twice. A lookup finds only what was loaded before it, and the
// pointers it returns still belong to the lists. A system call that fails ends or skips loading
// quietly, leaving a shorter list.
void CMediaEngine::EnumerateCategory(REFCLSID category, CCompressorList& list) {
  CComPtr<ICreateDevEnum> devices;
  if (FAILED(devices.CoCreateInstance(CLSID_SystemDeviceEnum)) || !devices) return;
  CComPtr<IEnumMoniker> monikers;
  // An empty category answers S_FALSE, which counts as success, so the test is against S_OK and
  // not FAILED.
  if (devices->CreateClassEnumerator(category, &monikers, 0) != S_OK || !monikers) return;
  for (;;) {
    CComPtr<IMoniker> moniker;
    ULONG fetched = 0;
    if (monikers->Next(1, &moniker, &fetched) != S_OK || fetched != 1 || !moniker) return;
    CComPtr<IPropertyBag> bag;
    // An entry whose properties cannot be opened is skipped; the rest of the category is still
    // listed.
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) || !bag)
      continue;
    VARIANT name;
    VariantInit(&name);
    name.vt = VT_BSTR;
    if (SUCCEEDED(bag->Read(u"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
      auto entry = std::make_unique<tag_CompressorEntry>();
      entry->strName = BstrToUtf8(name.bstrVal);
      // BindToObject returns a reference that Attach takes over without adding another. If binding
      // fails, the entry is still listed by name with a null filter.
      IBaseFilter* filter = nullptr;
      if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))) &&
          filter)
        entry->pFilter.Attach(filter);
      list.push_back(std::move(entry));
    }
    VariantClear(&name);
  }
}

void CMediaEngine::LoadVideoCompressors() { EnumerateCategory(CLSID_VideoCompressorCategory, m_videoCompressors); }

void CMediaEngine::LoadAudioCompressors() {
  try {
    EnumerateCategory(CLSID_AudioCompressorCategory, m_audioCompressors);
    m_codecCatalog.Refresh();
  } catch (...) {
    // Whatever was listed before the failure stays listed.
  }
}

// GDI+ has to be running for the encoder queries, so it is started and shut down around them; the
// entries keep their own UTF-8 strings and outlast it.
void CMediaEngine::LoadImageEncoders() {
  using namespace Gdiplus;
  ULONG_PTR token = 0;
  GdiplusStartupInput input;
  if (GdiplusStartup(&token, &input, nullptr) != Ok) return;
  UINT count = 0, size = 0;
  if (GdipGetImageEncodersSize(&count, &size) == Ok && count && size >= count * sizeof(ImageCodecInfo)) {
    // GDI+ puts the strings behind the structures in this one block, so it needs `size` bytes, not
    // count times the structure, and must live until the loop has converted them.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    if (GdipGetImageEncoders(count, size, codecs) == Ok) {
      for (UINT i = 0; i < count; ++i) {
        auto entry = std::make_unique<tag_ImageEncoderEntry>();
        if (codecs[i].FormatDescription) entry->strFormat = WideToUtf8(codecs[i].FormatDescription);
        if (codecs[i].MimeType) entry->strMime = WideToUtf8(codecs[i].MimeType);
        entry->clsid = codecs[i].Clsid;
        // Copied at load time, so the JPEG quality has to be set on the engine before this runs to
        // reach the entries.
        entry->nQuality = m_nJpegQuality;
        m_imageEncoders.push_back(std::move(entry));
      }
    }
  }
  GdiplusShutdown(token);
}

namespace {

// The match is exact and case-sensitive, and the first of two equal names wins.
tag_CompressorEntry* FindEntry(const CCompressorList& list, const std::string& name) {
  for (const auto& entry : list)
    if (entry->strName == name) return entry.get();
  return nullptr;
}

}  // namespace

// Null means either an unknown name or a listed compressor whose filter could not be created. No
// reference is added for the caller.
IBaseFilter* CMediaEngine::FindVideoCompressorFilter(const std::string& name) {
  tag_CompressorEntry* entry = FindEntry(m_videoCompressors, name);
  return entry ? entry->pFilter.get() : nullptr;
}

IBaseFilter* CMediaEngine::FindAudioCompressorFilter(const std::string& name) {
  tag_CompressorEntry* entry = FindEntry(m_audioCompressors, name);
  return entry ? entry->pFilter.get() : nullptr;
}

tag_CompressorEntry* CMediaEngine::FindAudioCompressor(const std::string& name) {
  return FindEntry(m_audioCompressors, name);
}

tag_ImageEncoderEntry* CMediaEngine::FindImageEncoder(const std::string& formatDescription) {
  for (const auto& entry : m_imageEncoders)
    if (entry->strFormat == formatDescription) return entry.get();
  return nullptr;
}

// GUID_NULL marks an unknown format, so callers must check for it before using the result as an
// encoder.
CLSID CMediaEngine::FindEncoderClsid(const std::string& formatDescription) {
  const tag_ImageEncoderEntry* entry = FindImageEncoder(formatDescription);
  return entry ? entry->clsid : GUID_NULL;
}
