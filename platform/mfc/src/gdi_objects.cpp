// Icon, font and menu handles.
#include <QApplication>
#include <QBuffer>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <mutex>

#include <mfc/wnd.h>

#include "resources_internal.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

// Keeps the process-wide tables that turn opaque icon, font and menu handles into the Qt or menu
// objects behind them, and implements the Win32-style calls that use them. Creating an object
// stores it in its table under a fresh number, and that number cast to a pointer type is the
// handle. Later calls look the number up again, so an unknown handle is reported as a failure and
// is not dereferenced. One mutex guards the tables and the counter. It is not recursive, so no
// function may call a lookup or creation helper while holding it.
std::mutex g_objectsLock;
// Shared by the three tables, so an icon, a font and a menu never get the same value: the first
// object gets 0x70000, the next 0x70004, whatever their kinds.
std::uintptr_t g_nextObject = 0x70000;
std::map<std::uintptr_t, std::unique_ptr<QIcon>>& Icons() {
  static std::map<std::uintptr_t, std::unique_ptr<QIcon>> m;
  return m;
}
std::map<std::uintptr_t, std::unique_ptr<QFont>>& Fonts() {
  static std::map<std::uintptr_t, std::unique_ptr<QFont>> m;
  return m;
}
std::map<std::uintptr_t, std::unique_ptr<MenuRecord>>& Menus() {
  static std::map<std::uintptr_t, std::unique_ptr<MenuRecord>> m;
  return m;
}

}  // namespace

// The table keeps ownership. The pointer survives additions to the map, but ends when DestroyIcon
// erases the entry.
QIcon* IconOf(HICON icon) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  auto it = Icons().find(reinterpret_cast<std::uintptr_t>(icon));
  return it == Icons().end() ? nullptr : it->second.get();
}

HICON NewIcon(const QIcon& icon) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  std::uintptr_t h = g_nextObject;
  g_nextObject += 4;
  Icons()[h] = std::make_unique<QIcon>(icon);
  return reinterpret_cast<HICON>(h);
}

QFont* FontOf(HFONT font) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  auto it = Fonts().find(reinterpret_cast<std::uintptr_t>(font));
  return it == Fonts().end() ? nullptr : it->second.get();
}

HFONT NewFont(const QFont& font) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  std::uintptr_t h = g_nextObject;
  g_nextObject += 4;
  Fonts()[h] = std::make_unique<QFont>(font);
  return reinterpret_cast<HFONT>(h);
}

HFONT DialogFont(const char* face, int pointSize, int weight, bool italic) {
  // One font object per distinct template font, shared by every dialog using it.
  static std::map<std::tuple<std::string, int, int, bool>, HFONT> cache;
  // Separate from g_objectsLock because NewFont takes that one while this is held. Holding it from
  // lookup to insertion stops two threads from creating the same font twice.
  static std::mutex cacheLock;
  std::lock_guard<std::mutex> lock(cacheLock);
  auto key = std::make_tuple(std::string(face ? face : ""), pointSize, weight, italic);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  QFont font = QApplication::font();
  // Pixel size of the point size at 96 dots per inch.
  font.setPixelSize(std::max(1, (pointSize * 96 + 36) / 72));
  // Weights below 700 keep the application font's weight, though each weight still has its own
  // cache key.
  if (weight >= 700) font.setBold(true);
  font.setItalic(italic);
  HFONT h = NewFont(font);
  cache[key] = h;
  return h;
}

MenuRecord* MenuOf(HMENU menu) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  auto it = Menus().find(reinterpret_cast<std::uintptr_t>(menu));
  return it == Menus().end() ? nullptr : it->second.get();
}

void FreeMenu(HMENU menu) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  Menus().erase(reinterpret_cast<std::uintptr_t>(menu));
}

HMENU NewMenu() {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  std::uintptr_t h = g_nextObject;
  g_nextObject += 4;
  Menus()[h] = std::make_unique<MenuRecord>();
  return reinterpret_cast<HMENU>(h);
}

}  // namespace selvane::mfc

using namespace selvane::mfc;

HICON LoadIcon(HINSTANCE, LPCSTR name) {
  const selvane_res::RawResource* raw = FindRaw(selvane_res::RawKind::Icon, name);
  if (!raw) return nullptr;
  EnsureUi();
  QByteArray bytes(reinterpret_cast<const char*>(raw->data), static_cast<int>(raw->size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  // An icon resource can hold several images. Each readable one joins the same QIcon, which lets
  // Qt pick the best size when drawing.
  QImageReader reader(&buffer, "ico");
  QIcon icon;
  do {
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  // Nothing was readable as ICO, so Qt gets to detect the format from the bytes themselves.
  if (icon.isNull()) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return nullptr;
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return NewIcon(icon);
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  return Icons().erase(reinterpret_cast<std::uintptr_t>(icon)) ? TRUE : FALSE;
}

HMENU GetSystemMenu(HWND hWnd, BOOL) {
  RecordPtr rec = Find(hWnd);
  if (!rec || (rec->style & WS_CHILD)) return nullptr;
  // Built on the first request and kept in the window record, so later calls return the same
  // handle along with any items appended since.
  if (!rec->sysMenu) {
    rec->sysMenu = NewMenu();
    MenuRecord* m = MenuOf(rec->sysMenu);
    m->items.push_back({MF_STRING, SC_MOVE, "&Move"});
    m->items.push_back({MF_STRING, SC_CLOSE, "&Close"});
  }
  return rec->sysMenu;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCSTR text) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return FALSE;
  m->items.push_back({flags, idNewItem, (flags & MF_SEPARATOR) || !text ? std::string() : std::string(text)});
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  MenuRecord* m = MenuOf(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int pos) {
  MenuRecord* m = MenuOf(menu);
  // -1 covers an unknown menu, a position out of range and a submenu, while a separator gives 0.
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  const auto& item = m->items[static_cast<size_t>(pos)];
  if (item.flags & MF_POPUP) return static_cast<UINT>(-1);
  return (item.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(item.id);
}

int GetMenuString(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return 0;
  const MenuRecord::Item* found = nullptr;
  if (flags & MF_BYPOSITION) {
    if (item < m->items.size()) found = &m->items[item];
  } else {
    for (const auto& i : m->items)
      if (!(i.flags & MF_SEPARATOR) && i.id == item) {
        found = &i;
        break;
      }
  }
  if (!found) return 0;
  // Without a usable buffer the answer is the full text length, letting callers size one.
  if (!buffer || size <= 0) return static_cast<int>(found->text.size());
  // Leaves room for the terminator: "&Close" with size 5 copies "&Clo" and returns 4.
  int n = std::min(static_cast<int>(found->text.size()), size - 1);
  std::memcpy(buffer, found->text.data(), static_cast<size_t>(n));
  buffer[n] = 0;
  return n;
}

// ------------------------------------------------------------------ CFont
CFont* CFont::FromHandle(HFONT font) {
  if (!font) return nullptr;
  static std::map<HFONT, std::unique_ptr<CFont>> standIns;
  static std::mutex standLock;
  std::lock_guard<std::mutex> lock(standLock);
  // One wrapper per handle value, kept in the static map, so repeated calls return the same
  // pointer.
  auto& slot = standIns[font];
  if (!slot) {
    slot = std::make_unique<CFont>();
    slot->m_hObject = font;
    slot->m_bTemporary = true;
  }
  return slot.get();
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR faceName, HDC) {
  if (m_hObject) return FALSE;
  EnsureUi();
  QFont font = QApplication::font();
  if (faceName && *faceName) font.setFamily(QString::fromUtf8(faceName));
  // The size is in tenths of a point, rounded to whole pixels at 96 dots per inch: 80 gives 8040 /
  // 720 = 11. The floor of 1 keeps Qt from receiving a zero or negative size.
  font.setPixelSize(std::max(1, (pointSize * 96 + 360) / 720));
  m_hObject = NewFont(font);
  return TRUE;
}

namespace selvane::mfc {
// Destroys the QFont, so pointers from FontOf end here. False means the handle was not in the
// table.
bool DeleteFontObject(HFONT font) {
  std::lock_guard<std::mutex> lock(g_objectsLock);
  return Fonts().erase(reinterpret_cast<std::uintptr_t>(font)) != 0;
}
}  // namespace selvane::mfc
