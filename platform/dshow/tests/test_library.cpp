// A filter library as the filter libraries are built: one template, the
// registration exports, and the class factory of platform_dshow_dllentry.
#include <dshow/dllentry.h>

DEFINE_GUID(CLSID_LibraryFilter, 0x6A1E3001, 0x4444, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

namespace {

// A minimal transform that can be created and registered but not stream: it accepts any input, yet
// offers no output type and refuses to size buffers.
class LibraryFilter : public CTransformFilter {
 public:
  LibraryFilter(LPUNKNOWN pUnk, HRESULT* phr) : CTransformFilter(nullptr, pUnk, CLSID_LibraryFilter) {
    m_pOutput = new CTransformOutputPin(nullptr, this, phr, u"Out");
    m_pInput = new CTransformInputPin(nullptr, this, phr, u"In");
  }
  // The class factory calls this through the template table. The nothrow form gives null when
  // memory runs out, so no exception crosses the COM boundary.
  static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new (std::nothrow) LibraryFilter(pUnk, phr); }
  HRESULT CheckInputType(const CMediaType*) override { return S_OK; }
  HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  HRESULT GetMediaType(int, CMediaType*) override { return VFW_S_NO_MORE_ITEMS; }
};

// Describes no pins, and this merit keeps automatic graph building from picking the filter.
const AMOVIESETUP_FILTER sudLibrary = {&CLSID_LibraryFilter, u"Library Filter", MERIT_DO_NOT_USE, 0, nullptr};

}  // namespace

// The registration and class factory code finds the library through this table and its count, so
// both names are fixed.
CFactoryTemplate g_Templates[] = {
    {u"Library Template", &CLSID_LibraryFilter, LibraryFilter::CreateInstance, nullptr, &sudLibrary}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
