// The MUX library: one filter class in its factory table.
#include <dshow/dllentry.h>

#include "mux_filter.h"

static const AMOVIESETUP_FILTER sudMux = {&CLSID_MuxFilter, u"MUX", MERIT_DO_NOT_USE, 0, nullptr};

CFactoryTemplate g_Templates[] = {{u"MUX", &CLSID_MuxFilter, CMuxFilter::CreateInstance, nullptr, &sudMux}};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
