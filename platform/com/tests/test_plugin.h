// The small in-process server the COM tests build, register and create.
#pragma once

#include <com/com.h>

DEFINE_GUID(CLSID_TestPlugin, 0x3D1E5B70, 0x0C4A, 0x4F2B, 0x8E, 0x11, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF);
DEFINE_GUID(IID_ITestAnswer, 0x3D1E5B71, 0x0C4A, 0x4F2B, 0x8E, 0x11, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF);

struct ITestAnswer : public IUnknown {
  STDMETHOD(Answer)(LONG* value) PURE;
};
SELVANE_IID_OF(ITestAnswer, IID_ITestAnswer);
