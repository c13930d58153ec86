// What other platform modules and tests use to fill and wire the framework.
#pragma once

#include <dshow/interfaces.h>

// IMediaEventEx::SetNotifyWindow posts its message through this hook, which
// the UI layer installs (its PostMessage). Without a hook the process's global
// PostMessage(HWND, UINT, WPARAM, LPARAM), if it has one, is used; else
// nothing is posted.
typedef BOOL (*DShowPostMessageFn)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void DShowSetPostMessageHook(DShowPostMessageFn hook);

// A filter of the platform, known to the filter mapper from memory (nothing is
// written to the registry). Called from static initialisers beside
// CoRegisterPlatformClass; the record is copied. A later call for the same
// class replaces the entry. Register every pin with its types: a search that
// needs an output pin (as the graph builders' do) finds only filters
// registered with one; a pin registered without types matches only
// non-exact searches.
void DShowRegisterPlatformFilter(REFCLSID clsid, LPCWSTR name, const REGFILTER2* filter,
                                 REFCLSID category = CLSID_LegacyAmFilterCategory);

// An entry of a device category (CLSID_VideoCompressorCategory,
// CLSID_AudioCompressorCategory ...) for the system device enumerator. Entries
// enumerate in the order they were registered; the moniker's property bag has
// "FriendlyName" and "CLSID", and binding it creates the class. A later call
// with the same category and class replaces the entry in place.
void DShowRegisterDevice(REFCLSID category, REFCLSID clsid, const char* friendlyName, DWORD merit);
void DShowUnregisterDevice(REFCLSID category, REFCLSID clsid);

// Graph-level events of the platform's filter graph, for tests and tools:
// the number of graphs alive.
LONG DShowLiveGraphs();
