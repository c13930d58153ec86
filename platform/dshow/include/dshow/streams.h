// The base classes for writing filters (link platform_dshow).
//
// Wide strings are UTF-16 (WCHAR is char16_t): write names as u"In".
//
// Recipes:
//  - A transform: derive from CTransformFilter (see base/transform.h), create
//    the pins in the constructor or let GetPin make the defaults, implement
//    CheckInputType, CheckTransform, DecideBufferSize, GetMediaType, Transform.
//  - A push source: CSource with CSourceStream pins (see base/source.h).
//  - A sink (file writer, renderer): CBaseFilter with CBaseInputPin pins; at
//    EndOfStream call NotifyEvent(EC_COMPLETE, S_OK, 0). The graph counts
//    filters with a connected input and no output pin, or answering
//    IAMFilterMiscFlags with AM_FILTER_MISC_FLAGS_IS_RENDERER, as sinks, and
//    reports EC_COMPLETE once all of them have. A renderer that shows media
//    in real time adds AM_FILTER_MISC_FLAGS_WANTS_CLOCK and gets the graph's
//    clock through SetSyncSource; other graphs run without one.
//  - A streaming failure: NotifyEvent(EC_ERRORABORT, hr, 0) and still
//    deliver EndOfStream downstream.
//  - A filter library: link platform_dshow_dllentry as well; see dshow/dllentry.h.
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
