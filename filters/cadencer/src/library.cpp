// The library's one class and its registration.
#include <dshow/dllentry.h>

#include "cadencer_filter.h"

namespace {
// MERIT_DO_NOT_USE keeps the filter out of automatic graph building, so an application has to add
// it itself. The zero and null register no pins.
const AMOVIESETUP_FILTER sudCadencer = {&CLSID_CadencerFilter, u"Cadencer Converter", MERIT_DO_NOT_USE, 0, nullptr};
}

CFactoryTemplate g_Templates[] = {
    {u"Cadencer Converter", &CLSID_CadencerFilter, CCadencerFilter::CreateInstance, nullptr, &sudCadencer}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
