// Registration records of a filter library and the routines that write them.
//
// A library describes each filter with an AMOVIESETUP_FILTER record (class
// identifier, name, merit, pins) referenced from its g_Templates entry.
// AMovieDllRegisterServer2(TRUE) (from platform_dshow_dllentry) writes, for
// every template, HKEY_CLASSES_ROOT\CLSID\{clsid} (default value: the template
// name) with InprocServer32 (default: the library's full path,
// ThreadingModel "Both") and registers the filter with the filter mapper;
// AMovieDllRegisterServer2(FALSE) removes the mapper entry first and then the
// class key with everything below it.
#pragma once

#include <dshow/base/unknown.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
typedef AMOVIESETUP_MEDIATYPE* PAMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_MEDIATYPE* LPAMOVIESETUP_MEDIATYPE;
typedef AMOVIESETUP_PIN* PAMOVIESETUP_PIN;
typedef AMOVIESETUP_PIN* LPAMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  LPCWSTR strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};
typedef AMOVIESETUP_FILTER* PAMOVIESETUP_FILTER;
typedef AMOVIESETUP_FILTER* LPAMOVIESETUP_FILTER;

// Registers (or removes) one filter record with the mapper, in the
// default filter category.
HRESULT AMovieSetupRegisterFilter2(const AMOVIESETUP_FILTER* psetupdata, IFilterMapper2* pIFM2, BOOL bRegister);

// The work behind AMovieDllRegisterServer2 for the library at `libraryPath`.
HRESULT DShowRegisterServer(const char* libraryPath, const CFactoryTemplate* templates, int count, BOOL bRegister);

// Defined by platform_dshow_dllentry for the library that links it.
HRESULT AMovieDllRegisterServer2(BOOL bRegister) __attribute__((visibility("hidden")));
