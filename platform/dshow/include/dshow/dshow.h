// The media framework as a client sees it: identifiers, records, interfaces,
// and the platform's hooks. CLSID_FilterGraph, CLSID_FilterMapper2,
// CLSID_SystemDeviceEnum and CLSID_MemoryAllocator are built-in classes of
// platform_dshow (CoCreateInstance finds them without registration).
#pragma once

#include <dshow/interfaces.h>
#include <dshow/platform.h>
#include <dshow/types.h>
#include <dshow/uuids.h>
