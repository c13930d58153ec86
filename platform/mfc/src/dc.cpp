// Window device contexts: the window, the selected font, and text measuring.
#include <QApplication>
#include <QFontMetrics>

#include <map>
#include <memory>
#include <mutex>

#include <mfc/dc.h>
#include <win32/shell_path.h>

#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

struct DcRecord {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  std::unique_ptr<CDC> stand;
};

std::mutex g_dcLock;
std::uintptr_t g_nextDc = 0x90000;
std::map<HDC, DcRecord>& Dcs() {
  static std::map<HDC, DcRecord> m;
  return m;
}

QFont FontOfDc(HDC dc) {
  HFONT font = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_dcLock);
    auto it = Dcs().find(dc);
    if (it != Dcs().end()) font = it->second.font;
  }
  if (QFont* f = FontOf(font)) return *f;
  return QApplication::font();
}

int MeasureText(HDC dc, LPCSTR text, int length) {
  if (!text) return 0;
  QFontMetrics metrics(FontOfDc(dc));
  return metrics.horizontalAdvance(QString::fromUtf8(text, length < 0 ? -1 : length));
}

}  // namespace

void InstallTextMeasure() { SetPathCompactTextWidth(&MeasureText); }

}  // namespace selvane::mfc

using namespace selvane::mfc;

HDC GetDC(HWND hWnd) {
  EnsureUi();
  InstallTextMeasure();
  RecordPtr rec = hWnd ? Find(hWnd) : nullptr;
  if (hWnd && !rec) return nullptr;
  std::lock_guard<std::mutex> lock(g_dcLock);
  HDC dc = reinterpret_cast<HDC>(g_nextDc);
  g_nextDc += 4;
  DcRecord& r = Dcs()[dc];
  r.hwnd = hWnd;
  r.font = rec ? rec->font : nullptr;
  return dc;
}

int ReleaseDC(HWND, HDC dc) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  return Dcs().erase(dc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  auto it = Dcs().find(dc);
  if (it == Dcs().end()) return nullptr;
  HFONT old = it->second.font;
  it->second.font = static_cast<HFONT>(object);
  return old;
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int length, LPSIZE size) {
  if (!size) return FALSE;
  QFontMetrics metrics(FontOfDc(dc));
  size->cx = MeasureText(dc, text, length);
  size->cy = metrics.height();
  return TRUE;
}

CDC* CDC::FromHandle(HDC dc) {
  std::lock_guard<std::mutex> lock(g_dcLock);
  auto it = Dcs().find(dc);
  if (it == Dcs().end()) return nullptr;
  if (!it->second.stand) {
    it->second.stand = std::make_unique<CDC>();
    it->second.stand->m_hDC = dc;
    it->second.stand->m_bTemporary = true;
  }
  return it->second.stand.get();
}

CFont* CDC::SelectObject(CFont* font) {
  return CFont::FromHandle(static_cast<HFONT>(::SelectObject(m_hDC, font ? font->m_hObject : nullptr)));
}

SIZE CDC::GetTextExtent(LPCSTR text, int length) const {
  SIZE s{0, 0};
  GetTextExtentPoint32(m_hDC, text, length, &s);
  return s;
}
