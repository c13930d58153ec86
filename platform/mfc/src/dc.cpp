// The text measure that PathCompactPath uses: a device context's font.
#include <mfc/gdi.h>
#include <win32/shell_path.h>

namespace selvane::mfc {
namespace {

int MeasureText(HDC dc, LPCSTR text, int length) {
  if (!text) return 0;
  SIZE s{0, 0};
  GetTextExtentPoint32(dc, text, length, &s);
  return s.cx;
}

}  // namespace

void InstallTextMeasure() { SetPathCompactTextWidth(&MeasureText); }

}  // namespace selvane::mfc
