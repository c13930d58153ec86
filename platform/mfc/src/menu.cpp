// Menus from MENU resources and made at run time, their item states, and
// popup menus shown at a point (a Qt menu, or the test seam's answer).
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>

#include <cstdio>
#include <cstring>
#include <functional>

#include <mfc/testing.h>
#include <mfc/wnd.h>

#include "resources_internal.h"
#include "seams.h"
#include "ui.h"
#include "window_table.h"

namespace selvane::mfc {
namespace {

using Item = MenuRecord::Item;

// The item at a position, or (by command) the first item with the id in the
// menu or its submenus.
Item* FindItem(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr, size_t* index = nullptr) {
  // A handle that names no menu yields null, so callers need no check of their own. The first
  // match comes back as a pointer into the menu's item vector, which an insert or erase in that
  // menu can invalidate; callers that change the vector therefore ask for owner and index instead.
  MenuRecord* m = MenuOf(menu);
  if (!m) return nullptr;
  // By position, item is a zero-based index into this menu alone, and submenus are not entered.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = item;
    return &m->items[item];
  }
  // By command, the search is depth-first in item order. With items [popup{5, 7}, 7], id 7 finds
  // the one inside the popup and owner becomes the submenu, not the menu passed in.
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    // A popup's id field holds its submenu handle, so it is never compared with a command id.
    // Popups can thus be reached only by position.
    if (it.flags & MF_POPUP) {
      if (Item* inner = FindItem(reinterpret_cast<HMENU>(it.id), item, flags, owner, index)) return inner;
      continue;
    }
    if (!(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = menu;
      if (index) *index = i;
      return &it;
    }
  }
  return nullptr;
}

// Frees a menu and, recursively, the submenus its popup items hold.
void DestroyTree(HMENU menu) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return;
  // The submenu handles are copied out first because the items are gone once FreeMenu has run.
  std::vector<HMENU> subs;
  for (const Item& it : m->items)
    if (it.flags & MF_POPUP) subs.push_back(reinterpret_cast<HMENU>(it.id));
  FreeMenu(menu);
  for (HMENU s : subs) DestroyTree(s);
}

// A separator loses its text, and null text becomes an empty string, since building a std::string
// from null is undefined.
Item MakeItem(UINT flags, UINT_PTR id, LPCSTR text) {
  return Item{flags, id, (flags & MF_SEPARATOR) || !text ? std::string() : std::string(text)};
}

// Flattens the menu tree into one list for the seam: a popup comes first and its contents follow
// with depth + 1, so [A, popup{B}, C] gives depths 0, 0, 1, 0.
void Describe(HMENU menu, int depth, std::vector<testing::PopupMenuItem>& out) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return;
  for (const Item& it : m->items) {
    testing::PopupMenuItem p;
    p.depth = depth;
    p.separator = (it.flags & MF_SEPARATOR) != 0;
    p.popup = (it.flags & MF_POPUP) != 0;
    // Separators and popups report id 0; for a popup the stored value is a handle, which means
    // nothing as a command.
    p.id = p.separator || p.popup ? 0 : static_cast<UINT>(it.id);
    p.text = it.text;
    p.checked = (it.flags & MF_CHECKED) != 0;
    p.grayed = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    out.push_back(p);
    if (p.popup) Describe(reinterpret_cast<HMENU>(it.id), depth + 1, out);
  }
}

// True only if the id exists somewhere in the tree and its own item is neither grayed nor
// disabled. The state of a popup above it is not looked at.
bool Choosable(HMENU menu, UINT id) {
  Item* it = FindItem(menu, id, MF_BYCOMMAND);
  return it && !(it->flags & (MF_GRAYED | MF_DISABLED));
}

// Builds the Qt menu from the records, recursing into popups. Commands carry their id as action
// data, which is how TrackPopupMenu learns what was picked; separators and submenus get none.
void Fill(QMenu& q, HMENU menu) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return;
  for (const Item& it : m->items) {
    if (it.flags & MF_SEPARATOR) {
      q.addSeparator();
      continue;
    }
    QString text = QString::fromUtf8(it.text.c_str());
    text.replace('\t', QString("\t"));
    if (it.flags & MF_POPUP) {
      QMenu* sub = q.addMenu(text);
      sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
      Fill(*sub, reinterpret_cast<HMENU>(it.id));
      continue;
    }
    QAction* a = q.addAction(text);
    a->setData(QVariant::fromValue<qulonglong>(it.id));
    // Checkable has to be set before checked, because Qt ignores setChecked on an action that is
    // not checkable.
    a->setCheckable((it.flags & MF_CHECKED) != 0);
    a->setChecked((it.flags & MF_CHECKED) != 0);
    a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
  }
}

// Turns the flat item list of a template into nested menus. The index i is shared by reference
// through the recursion, so the caller continues where the submenu stopped. Depths 0 (popup), 1,
// 1, 0 give a popup with two items followed by one more top-level item; the inner call returns on
// meeting the last 0.
HMENU BuildFrom(const selvane_res::MenuTemplate& t, int& i, int depth) {
  HMENU menu = NewMenu();
  while (i < t.itemCount && t.items[i].depth >= depth) {
    const selvane_res::MenuItem& it = t.items[i];
    if (it.depth > depth) {
      ++i;  // malformed nesting: skip
      continue;
    }
    ++i;
    if (it.flags & MF_POPUP) {
      // The submenu is built before its popup item is appended, since its handle is what goes into
      // the item's id.
      HMENU sub = BuildFrom(t, i, depth + 1);
      AppendMenu(menu, it.flags, reinterpret_cast<UINT_PTR>(sub), it.text);
    } else {
      AppendMenu(menu, it.flags, it.id, it.text);
    }
  }
  return menu;
}

}  // namespace
}  // namespace selvane::mfc

using namespace selvane::mfc;

HMENU CreateMenu() { return NewMenu(); }
HMENU CreatePopupMenu() { return NewMenu(); }

// Submenus go with the menu, so their handles must not be used afterwards. An unknown handle gives
// FALSE.
BOOL DestroyMenu(HMENU menu) {
  if (!MenuOf(menu)) return FALSE;
  DestroyTree(menu);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return MenuOf(menu) != nullptr; }

// The instance is ignored; the template is looked up by name alone, and null is returned if there
// is none.
HMENU LoadMenu(HINSTANCE, LPCSTR name) {
  const selvane_res::MenuTemplate* t = FindMenu(name);
  if (!t) return nullptr;
  int i = 0;
  return BuildFrom(*t, i, 0);
}

// Returns null for a position out of range as well as for an item that is not a popup. The submenu
// still belongs to its parent.
HMENU GetSubMenu(HMENU menu, int pos) {
  MenuRecord* m = MenuOf(menu);
  if (!m || pos < 0 || pos >= static_cast<int>(m->items.size())) return nullptr;
  const Item& it = m->items[static_cast<size_t>(pos)];
  return (it.flags & MF_POPUP) ? reinterpret_cast<HMENU>(it.id) : nullptr;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  MenuRecord* m = MenuOf(menu);
  if (!m) return FALSE;
  // MF_BYPOSITION only says how to read the position argument, so it is not stored among the
  // item's state flags.
  UINT keep = flags & ~MF_BYPOSITION;
  if (flags & MF_BYPOSITION) {
    // A position at or past the end appends: with 3 items, both 3 and 0xFFFFFFFF insert at index
    // 3.
    size_t at = position >= m->items.size() ? m->items.size() : position;
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(keep, id, text));
    return TRUE;
  }
  HMENU owner = nullptr;
  size_t index = 0;
  // By command the new item goes in front of the one found, in whichever submenu that is. If the
  // id is not found, it is appended to the menu passed in.
  if (!FindItem(menu, position, MF_BYCOMMAND, &owner, &index)) {
    m->items.push_back(MakeItem(keep, id, text));
    return TRUE;
  }
  MenuRecord* o = MenuOf(owner);
  o->items.insert(o->items.begin() + static_cast<std::ptrdiff_t>(index), MakeItem(keep, id, text));
  return TRUE;
}

// Replaces the whole item, so check and gray states not given in flags are lost.
BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  Item* it = FindItem(menu, position, flags);
  if (!it) return FALSE;
  *it = MakeItem(flags & ~MF_BYPOSITION, id, text);
  return TRUE;
}

namespace {
// Shared by DeleteMenu and RemoveMenu, which differ in the fate of a popup's submenu: deleting
// destroys it, removing leaves it alive for whoever holds its handle.
BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  HMENU owner = nullptr;
  size_t index = 0;
  Item* it = FindItem(menu, position, flags, &owner, &index);
  if (!it) return FALSE;
  // The submenu handle is read from the item here, before the erase below makes the item pointer
  // invalid.
  if (destroy && (it->flags & MF_POPUP)) DestroyTree(reinterpret_cast<HMENU>(it->id));
  MenuRecord* o = MenuOf(owner);
  o->items.erase(o->items.begin() + static_cast<std::ptrdiff_t>(index));
  return TRUE;
}
}  // namespace

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

// The check argument carries both the new state and the MF_BYPOSITION bit that tells how to find
// the item. The former check state is returned, or -1 if there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  Item* it = FindItem(menu, item, check);
  if (!it) return static_cast<DWORD>(-1);
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

// Moves the mark within first..last: each item found there is unchecked except the one equal to
// item. Gaps in the range are skipped, and FALSE means that none of it exists.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT item, UINT flags) {
  bool found = false;
  for (UINT i = first; i <= last; ++i) {
    Item* it = FindItem(menu, i, flags);
    if (!it) continue;
    found = true;
    it->flags = (it->flags & ~MF_CHECKED) | (i == item ? MF_CHECKED : 0);
    if (i == last) break;
  }
  return found;
}

// Replaces both the gray and disabled bits at once, so passing neither enables the item. The old
// bits are returned, and -1 tells a missing item from one that was enabled (0).
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  Item* it = FindItem(menu, item, enable);
  if (!it) return -1;
  UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  Item* it = FindItem(menu, item, flags);
  if (!it) return static_cast<UINT>(-1);
  if (it->flags & MF_POPUP) {
    MenuRecord* sub = MenuOf(reinterpret_cast<HMENU>(it->id));
    // A popup reports its item count above the low byte: 3 items add 3 << 8 = 0x300 to the flags.
    return (it->flags & 0xFF) | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
  }
  return it->flags & ~MF_BYPOSITION;
}

// The choice comes from the seam, from nobody when headless, or from a Qt menu on the UI thread;
// the three paths share the reporting at the end. An id of 0 stands for no choice.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!MenuOf(menu) || !Find(owner)) return FALSE;
  UINT chosen = 0;
  Seams& s = GetSeams();
  bool seam;
  {
    // The lock covers only the reading of the flag, and is taken again later to record the call,
    // so the menu is walked without holding it.
    std::lock_guard<std::mutex> lock(s.lock);
    seam = s.popupMenu;
  }
  if (seam) {
    testing::PopupMenuCall call;
    call.x = x;
    call.y = y;
    call.flags = flags;
    call.owner = owner;
    Describe(menu, 0, call.items);
    std::lock_guard<std::mutex> lock(s.lock);
    s.popupCalls.push_back(call);
    if (!s.popupAnswers.empty()) {
      chosen = s.popupAnswers.front();
      s.popupAnswers.pop_front();
    }
    // An answer naming a missing, grayed or disabled item counts as a dismissal, as a user could
    // not have clicked it either.
    if (chosen && !Choosable(menu, chosen)) chosen = 0;
  } else if (IsHeadless()) {
    std::fprintf(stderr, "selvane: a popup menu was dismissed (nobody can answer it offscreen)\n");
  } else {
    RunOnUi([&] {
      QMenu q(WidgetOf(owner));
      Fill(q, menu);
      QAction* a = q.exec(QPoint(x, y));
      if (a && a->data().isValid()) chosen = static_cast<UINT>(a->data().toULongLong());
    });
  }
  // With TPM_RETURNCMD the caller gets the id itself and no WM_COMMAND is sent. Otherwise the
  // owner is told, unless TPM_NONOTIFY is set, and the result is just TRUE or FALSE.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  if (chosen && !(flags & TPM_NONOTIFY)) SendMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return chosen ? TRUE : FALSE;
}

// ---------------------------------------------------------------- CMenu
CMenu::~CMenu() {
  // A temporary object merely refers to a menu owned elsewhere and must leave it alone.
  if (!m_bTemporary && m_hMenu) ::DestroyMenu(m_hMenu);
}

CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  static std::map<HMENU, std::unique_ptr<CMenu>> standIns;
  static std::mutex standLock;
  std::lock_guard<std::mutex> lock(standLock);
  auto& slot = standIns[menu];
  if (!slot) {
    slot = std::make_unique<CMenu>();
    slot->m_hMenu = menu;
    slot->m_bTemporary = true;
  }
  return slot.get();
}

BOOL CMenu::Attach(HMENU menu) {
  // An object holds one menu at a time. Refusing null also lets a failed creation or load come out
  // as FALSE.
  if (m_hMenu || !menu) return FALSE;
  m_hMenu = menu;
  return TRUE;
}
HMENU CMenu::Detach() {
  HMENU h = m_hMenu;
  m_hMenu = nullptr;
  return h;
}
BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }
BOOL CMenu::LoadMenu(UINT id) { return Attach(::LoadMenu(nullptr, MAKEINTRESOURCE(id))); }
BOOL CMenu::LoadMenu(LPCSTR name) { return Attach(::LoadMenu(nullptr, name)); }
BOOL CMenu::DestroyMenu() {
  // Detaching first leaves the object empty, so its destructor will not destroy the same menu
  // again.
  HMENU h = Detach();
  return h ? ::DestroyMenu(h) : FALSE;
}
CMenu* CMenu::GetSubMenu(int pos) const { return FromHandle(::GetSubMenu(m_hMenu, pos)); }
BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idNewItem, LPCSTR text) {
  return ::AppendMenu(m_hMenu, flags, idNewItem, text);
}
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  return ::InsertMenu(m_hMenu, position, flags, id, text);
}
BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCSTR text) {
  return ::ModifyMenu(m_hMenu, position, flags, id, text);
}
BOOL CMenu::DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
BOOL CMenu::RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
UINT CMenu::CheckMenuItem(UINT item, UINT check) { return static_cast<UINT>(::CheckMenuItem(m_hMenu, item, check)); }
BOOL CMenu::CheckMenuRadioItem(UINT first, UINT last, UINT item, UINT flags) {
  return ::CheckMenuRadioItem(m_hMenu, first, last, item, flags);
}
UINT CMenu::EnableMenuItem(UINT item, UINT enable) { return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, enable)); }
UINT CMenu::GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }
UINT CMenu::GetMenuItemID(int pos) const { return ::GetMenuItemID(m_hMenu, pos); }
int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // The text passes through this fixed buffer, which bounds its length, and the count returned
  // decides how much is copied.
  char buf[512];
  int n = ::GetMenuString(m_hMenu, item, buf, sizeof buf, flags);
  text = CString(buf, n);
  return n;
}
int CMenu::GetMenuString(UINT item, LPSTR text, int max, UINT flags) const {
  return ::GetMenuString(m_hMenu, item, text, max, flags);
}
BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, LPCRECT rect) {
  return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, wnd ? wnd->m_hWnd : nullptr, rect);
}
