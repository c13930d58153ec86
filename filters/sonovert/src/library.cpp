// The library's one class and its registration.
#include <dshow/dllentry.h>

#include "sonovert_filter.h"

namespace {
// MERIT_DO_NOT_USE keeps the graph manager from picking this filter by itself while it builds a
// graph, so an application has to add it explicitly. The record also describes no pins.
const AMOVIESETUP_FILTER sudSonovert = {&CLSID_SonovertFilter, u"Audio Compression Manager", MERIT_DO_NOT_USE, 0,
                                        nullptr};
}

CFactoryTemplate g_Templates[] = {{u"Audio Compression Manager", &CLSID_SonovertFilter,
                                   CSonovertFilter::CreateInstance, nullptr, &sudSonovert}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
