// Records of the compiled resource tables. The resource compiler
// (tools/rc2tables.py, through selvane_add_resources) writes them from a
// resource script; the module registers itself when the program loads.
#pragma once

#include <win32/base.h>

namespace selvane_res {

// A resource is named by number (name == nullptr) or by text.
struct ResourceId {
  UINT number;
  const char* name;
};

struct DialogItem {
  DWORD id;  // full 32-bit control id
  const char* className;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;  // dialog units
  const char* text;    // caption, or nullptr when the text is a resource number
  UINT textNumber;     // the resource number (icons of static controls)
};

// Initial data of a control: a message (CB_ADDSTRING, LB_ADDSTRING) with a text.
struct DialogInit {
  DWORD controlId;
  UINT message;
  const char* text;
};

struct DialogTemplate {
  ResourceId id;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char* caption;
  const char* fontFace;  // nullptr without DS_SETFONT
  int fontPointSize;
  int fontWeight;
  int fontItalic;
  const DialogItem* items;
  int itemCount;
  const DialogInit* init;
  int initCount;
};

struct StringEntry {
  UINT id;
  const char* text;
};

// Icons, bitmaps and other file resources are kept as the file's bytes.
enum class RawKind { Icon = 1, Bitmap = 2, Other = 3 };
struct RawResource {
  RawKind kind;
  ResourceId id;
  const unsigned char* data;
  unsigned size;
};

// A menu as a flat list: a popup item (MF_POPUP) holds the items after it
// that are one level deeper.
struct MenuItem {
  int depth;
  UINT flags;  // MF_POPUP, MF_SEPARATOR, MF_CHECKED, MF_GRAYED, ...
  UINT id;
  const char* text;
};
struct MenuTemplate {
  ResourceId id;
  const MenuItem* items;
  int itemCount;
};

struct Module {
  const char* sourceName;
  const DialogTemplate* dialogs;
  int dialogCount;
  const StringEntry* strings;
  int stringCount;
  const RawResource* raws;
  int rawCount;
  const MenuTemplate* menus;
  int menuCount;
};

void RegisterModule(const Module* module);

struct Registrar {
  explicit Registrar(const Module* module) { RegisterModule(module); }
};

}  // namespace selvane_res
