// How the system video renderer shows its frames. The renderer works without
// a window (headless); a UI layer that can show frames installs a factory,
// and each renderer then asks it for a presenter of its own.
#pragma once

#include <dshow/types.h>

class IVideoPresenter {
 public:
  virtual ~IVideoPresenter() = default;
  virtual void SetOwner(HWND owner) = 0;
  virtual void SetWindowStyle(LONG style) = 0;
  virtual void SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetForeground() = 0;
  virtual void SetMessageDrain(HWND drain) = 0;
  virtual void NotifyOwnerMessage(HWND hwnd, LONG message, LONG_PTR wParam, LONG_PTR lParam) = 0;
  // A frame of bottom-up rows without padding, in the format of `header`.
  virtual void Present(const BITMAPINFOHEADER& header, const BYTE* rows) = 0;
};

typedef IVideoPresenter* (*VideoPresenterFactory)();
// Installed once by the UI layer; renderers made afterwards use it.
void DShowSetVideoPresenterFactory(VideoPresenterFactory factory);
