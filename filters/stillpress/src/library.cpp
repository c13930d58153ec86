// The library's one class and its registration.
#include <dshow/dllentry.h>

#include "stillpress_filter.h"

namespace {
// MERIT_DO_NOT_USE keeps the filter out of automatic graph building, so an application has to add
// it to the graph itself.
const AMOVIESETUP_FILTER sudStillpress = {&CLSID_StillpressFilter, u"Tintwell", MERIT_DO_NOT_USE, 0, nullptr};
}

CFactoryTemplate g_Templates[] = {
    {u"Wav Parser", &CLSID_StillpressFilter, CStillpressFilter::CreateInstance, nullptr, &sudStillpress}};
// Derived from the array, so a new entry is counted by itself.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
