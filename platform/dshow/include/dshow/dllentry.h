// The exports of a filter library, from its g_Templates table.
//
// Link the library with platform_dshow_dllentry (and platform) and define:
//
//   const AMOVIESETUP_FILTER sudMine = {&CLSID_Mine, u"Mine", MERIT_DO_NOT_USE, 0, nullptr};
//   CFactoryTemplate g_Templates[] = {
//       {u"Mine", &CLSID_Mine, CMine::CreateInstance, nullptr, &sudMine}};
//   int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
//   STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
//   STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
//
// The target supplies DllGetClassObject (a class factory per template: it
// creates the object with the template's function, deletes it again when the
// creation result reports a failure, gives E_OUTOFMEMORY for a null object and
// CLASS_E_CLASSNOTAVAILABLE for a class not in the table) and DllCanUnloadNow
// (S_OK once the library's objects and server locks are all gone). Objects
// made through the library's factory count in the library's own counter.
#pragma once

#include <dshow/streams.h>

extern "C" HRESULT DllGetClassObject(REFCLSID rClsID, REFIID riid, void** pv);
extern "C" HRESULT DllCanUnloadNow();
extern "C" HRESULT DllRegisterServer();
extern "C" HRESULT DllUnregisterServer();
