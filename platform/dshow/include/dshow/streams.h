// The base classes for writing filters (link platform_dshow).
//
// Wide strings are UTF-16 (WCHAR is char16_t): write names as u"In".
// A filter library also links platform_dshow_dllentry; see dshow/dllentry.h.
#pragma once

#include <dshow/dshow.h>
#include <dshow/base/allocator.h>
#include <dshow/base/filter.h>
#include <dshow/base/lock.h>
#include <dshow/base/mediatype.h>
#include <dshow/base/seeking.h>
#include <dshow/base/setup.h>
#include <dshow/base/source.h>
#include <dshow/base/transform.h>
#include <dshow/base/unknown.h>
