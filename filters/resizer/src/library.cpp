// The library's one class and its registration.
#include <dshow/dllentry.h>

#include "resizer_filter.h"

namespace {
// MERIT_DO_NOT_USE keeps automatic graph building from picking this filter; applications must add
// it themselves.
const AMOVIESETUP_FILTER sudResizer = {&CLSID_ResizerFilter, u"Resizer", MERIT_DO_NOT_USE, 0, nullptr};
}

// The DirectShow base classes find the table and its count by these global names.
CFactoryTemplate g_Templates[] = {
    {u"Resizer", &CLSID_ResizerFilter, CResizerFilter::CreateInstance, nullptr, &sudResizer}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
