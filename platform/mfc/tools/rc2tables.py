#!/usr/bin/env python3
"""Resource compiler: turns a resource script (.rc) into C++ tables.

    rc2tables.py input.rc -o output.cpp [--depfile output.d] [-I dir ...]

Understood, in the standard resource-script syntax:
  * the preprocessor: #include (headers contribute only their #define lines),
    #define, #undef, #if/#ifdef/#ifndef/#elif/#else/#endif, comments;
  * STRINGTABLE blocks: `id "text"` or `id, "text"`;
  * DIALOG and DIALOGEX templates with STYLE, EXSTYLE, CAPTION, FONT and the
    control statements CONTROL, LTEXT, RTEXT, CTEXT, PUSHBUTTON, DEFPUSHBUTTON,
    CHECKBOX, AUTOCHECKBOX, RADIOBUTTON, AUTORADIOBUTTON, STATE3, AUTO3STATE,
    GROUPBOX, PUSHBOX, EDITTEXT, COMBOBOX, LISTBOX, SCROLLBAR, ICON;
  * DLGINIT blocks (initial list data), as the resource editor writes them:
    `control, 0x403, length, 0, data...` with data as 16-bit words or strings
    ("Sec\\000"), ended by 0;
  * MENU resources: POPUP and MENUITEM (with SEPARATOR, CHECKED, GRAYED...);
  * ICON, BITMAP, CURSOR and PNG resources naming a file, kept as its bytes.
Other resources (MENUEX, ACCELERATORS, VERSIONINFO, TOOLBAR ...) are skipped.
Styles are the usual names and may be combined with | and removed with NOT.
Errors name the file and line and stop the build.
"""

import argparse
import os
import re
import sys

# ---------------------------------------------------------------- known names
SYMBOLS = {
    # window styles
    "WS_OVERLAPPED": 0x00000000, "WS_POPUP": 0x80000000, "WS_CHILD": 0x40000000, "WS_MINIMIZE": 0x20000000,
    "WS_VISIBLE": 0x10000000, "WS_DISABLED": 0x08000000, "WS_CLIPSIBLINGS": 0x04000000,
    "WS_CLIPCHILDREN": 0x02000000, "WS_MAXIMIZE": 0x01000000, "WS_CAPTION": 0x00C00000,
    "WS_BORDER": 0x00800000, "WS_DLGFRAME": 0x00400000, "WS_VSCROLL": 0x00200000, "WS_HSCROLL": 0x00100000,
    "WS_SYSMENU": 0x00080000, "WS_THICKFRAME": 0x00040000, "WS_GROUP": 0x00020000, "WS_TABSTOP": 0x00010000,
    "WS_MINIMIZEBOX": 0x00020000, "WS_MAXIMIZEBOX": 0x00010000, "WS_CHILDWINDOW": 0x40000000,
    "WS_OVERLAPPEDWINDOW": 0x00CF0000, "WS_POPUPWINDOW": 0x80880000, "WS_SIZEBOX": 0x00040000,
    "WS_EX_DLGMODALFRAME": 0x1, "WS_EX_NOPARENTNOTIFY": 0x4, "WS_EX_TOPMOST": 0x8, "WS_EX_ACCEPTFILES": 0x10,
    "WS_EX_TRANSPARENT": 0x20, "WS_EX_TOOLWINDOW": 0x80, "WS_EX_WINDOWEDGE": 0x100, "WS_EX_CLIENTEDGE": 0x200,
    "WS_EX_CONTEXTHELP": 0x400, "WS_EX_RIGHT": 0x1000, "WS_EX_CONTROLPARENT": 0x10000,
    "WS_EX_STATICEDGE": 0x20000, "WS_EX_APPWINDOW": 0x40000,
    # dialog styles
    "DS_ABSALIGN": 0x01, "DS_SYSMODAL": 0x02, "DS_3DLOOK": 0x04, "DS_FIXEDSYS": 0x08, "DS_NOFAILCREATE": 0x10,
    "DS_LOCALEDIT": 0x20, "DS_SETFONT": 0x40, "DS_MODALFRAME": 0x80, "DS_NOIDLEMSG": 0x100,
    "DS_SETFOREGROUND": 0x200, "DS_CONTROL": 0x400, "DS_CENTER": 0x800, "DS_CENTERMOUSE": 0x1000,
    "DS_CONTEXTHELP": 0x2000, "DS_SHELLFONT": 0x48,
    # buttons
    "BS_PUSHBUTTON": 0x0, "BS_DEFPUSHBUTTON": 0x1, "BS_CHECKBOX": 0x2, "BS_AUTOCHECKBOX": 0x3,
    "BS_RADIOBUTTON": 0x4, "BS_3STATE": 0x5, "BS_AUTO3STATE": 0x6, "BS_GROUPBOX": 0x7, "BS_USERBUTTON": 0x8,
    "BS_AUTORADIOBUTTON": 0x9, "BS_PUSHBOX": 0xA, "BS_OWNERDRAW": 0xB, "BS_LEFTTEXT": 0x20, "BS_RIGHTBUTTON": 0x20,
    "BS_ICON": 0x40, "BS_BITMAP": 0x80, "BS_LEFT": 0x100, "BS_RIGHT": 0x200, "BS_CENTER": 0x300, "BS_TOP": 0x400,
    "BS_BOTTOM": 0x800, "BS_VCENTER": 0xC00, "BS_PUSHLIKE": 0x1000, "BS_MULTILINE": 0x2000, "BS_NOTIFY": 0x4000,
    "BS_FLAT": 0x8000,
    # edit
    "ES_LEFT": 0x0, "ES_CENTER": 0x1, "ES_RIGHT": 0x2, "ES_MULTILINE": 0x4, "ES_UPPERCASE": 0x8,
    "ES_LOWERCASE": 0x10, "ES_PASSWORD": 0x20, "ES_AUTOVSCROLL": 0x40, "ES_AUTOHSCROLL": 0x80,
    "ES_NOHIDESEL": 0x100, "ES_OEMCONVERT": 0x400, "ES_READONLY": 0x800, "ES_WANTRETURN": 0x1000,
    "ES_NUMBER": 0x2000,
    # static
    "SS_LEFT": 0x0, "SS_CENTER": 0x1, "SS_RIGHT": 0x2, "SS_ICON": 0x3, "SS_BLACKRECT": 0x4, "SS_GRAYRECT": 0x5,
    "SS_WHITERECT": 0x6, "SS_BLACKFRAME": 0x7, "SS_GRAYFRAME": 0x8, "SS_WHITEFRAME": 0x9, "SS_SIMPLE": 0xB,
    "SS_LEFTNOWORDWRAP": 0xC, "SS_OWNERDRAW": 0xD, "SS_BITMAP": 0xE, "SS_ETCHEDHORZ": 0x10,
    "SS_ETCHEDVERT": 0x11, "SS_ETCHEDFRAME": 0x12, "SS_NOPREFIX": 0x80, "SS_NOTIFY": 0x100,
    "SS_CENTERIMAGE": 0x200, "SS_RIGHTJUST": 0x400, "SS_REALSIZEIMAGE": 0x800, "SS_SUNKEN": 0x1000,
    "SS_ENDELLIPSIS": 0x4000, "SS_PATHELLIPSIS": 0x8000, "SS_WORDELLIPSIS": 0xC000,
    # combo box and list box
    "CBS_SIMPLE": 0x1, "CBS_DROPDOWN": 0x2, "CBS_DROPDOWNLIST": 0x3, "CBS_OWNERDRAWFIXED": 0x10,
    "CBS_OWNERDRAWVARIABLE": 0x20, "CBS_AUTOHSCROLL": 0x40, "CBS_OEMCONVERT": 0x80, "CBS_SORT": 0x100,
    "CBS_HASSTRINGS": 0x200, "CBS_NOINTEGRALHEIGHT": 0x400, "CBS_DISABLENOSCROLL": 0x800,
    "LBS_NOTIFY": 0x1, "LBS_SORT": 0x2, "LBS_NOREDRAW": 0x4, "LBS_MULTIPLESEL": 0x8, "LBS_HASSTRINGS": 0x40,
    "LBS_USETABSTOPS": 0x80, "LBS_NOINTEGRALHEIGHT": 0x100, "LBS_WANTKEYBOARDINPUT": 0x400,
    "LBS_EXTENDEDSEL": 0x800, "LBS_DISABLENOSCROLL": 0x1000, "LBS_STANDARD": 0xA00003,
    "SBS_HORZ": 0x0, "SBS_VERT": 0x1,
    # common controls
    "PBS_SMOOTH": 0x1, "PBS_VERTICAL": 0x4,
    "TBS_AUTOTICKS": 0x1, "TBS_VERT": 0x2, "TBS_HORZ": 0x0, "TBS_TOP": 0x4, "TBS_BOTTOM": 0x0, "TBS_LEFT": 0x4,
    "TBS_RIGHT": 0x0, "TBS_BOTH": 0x8, "TBS_NOTICKS": 0x10, "TBS_ENABLESELRANGE": 0x20, "TBS_FIXEDLENGTH": 0x40,
    "TBS_NOTHUMB": 0x80, "TBS_TOOLTIPS": 0x100,
    "TCS_TABS": 0x0, "TCS_BUTTONS": 0x100, "TCS_MULTILINE": 0x200, "TCS_FIXEDWIDTH": 0x400,
    "TCS_RAGGEDRIGHT": 0x800, "TCS_FOCUSONBUTTONDOWN": 0x1000, "TCS_TOOLTIPS": 0x4000, "TCS_FOCUSNEVER": 0x8000,
    # dialog results and the unnamed control
    "IDOK": 1, "IDCANCEL": 2, "IDABORT": 3, "IDRETRY": 4, "IDIGNORE": 5, "IDYES": 6, "IDNO": 7, "IDCLOSE": 8,
    "IDHELP": 9, "IDC_STATIC": -1,
}

CLASS_KEYWORDS = {"BUTTON": "Button", "EDIT": "Edit", "STATIC": "Static", "LISTBOX": "ListBox",
                  "SCROLLBAR": "ScrollBar", "COMBOBOX": "ComboBox"}

SYSTEM_HEADERS = {"windows.h", "winres.h", "winresrc.h", "afxres.h", "commctrl.h", "richedit.h", "winuser.h",
                  "afxres.rc", "afxprint.rc", "afxolecl.rc", "afxolesv.rc", "afxdb.rc", "winver.h", "dlgs.h"}

# control statement: (class, default style, has text)
TEXT_CONTROLS = {
    "LTEXT": ("Static", 0x0 | 0x00020000), "RTEXT": ("Static", 0x2 | 0x00020000),
    "CTEXT": ("Static", 0x1 | 0x00020000), "PUSHBUTTON": ("Button", 0x0 | 0x00010000),
    "DEFPUSHBUTTON": ("Button", 0x1 | 0x00010000), "CHECKBOX": ("Button", 0x2 | 0x00010000),
    "AUTOCHECKBOX": ("Button", 0x3 | 0x00010000), "RADIOBUTTON": ("Button", 0x4),
    "AUTORADIOBUTTON": ("Button", 0x9), "STATE3": ("Button", 0x5 | 0x00010000),
    "AUTO3STATE": ("Button", 0x6 | 0x00010000), "GROUPBOX": ("Button", 0x7), "PUSHBOX": ("Button", 0xA | 0x00010000),
}
ID_CONTROLS = {
    "EDITTEXT": ("Edit", 0x00800000 | 0x00010000), "COMBOBOX": ("ComboBox", 0x1 | 0x00010000),
    "LISTBOX": ("ListBox", 0x1 | 0x00800000), "SCROLLBAR": ("ScrollBar", 0x0),
}
CHILD_VISIBLE = 0x40000000 | 0x10000000
MEMORY_OPTIONS = {"DISCARDABLE", "PRELOAD", "LOADONCALL", "MOVEABLE", "FIXED", "PURE", "IMPURE", "SHARED",
                  "NONSHARED"}
FILE_TYPES = {"ICON": 1, "CURSOR": 3, "BITMAP": 2, "PNG": 3, "HTML": 3}

# DLGINIT messages of the 16-bit era, as the resource editor writes them.
DLGINIT_MESSAGES = {0x0401: 0x0180, 0x0403: 0x0143, 0x1234: 0x0143}


class RcError(Exception):
    pass


# ---------------------------------------------------------------- preprocessing
class Line:
    __slots__ = ("text", "file", "number")

    def __init__(self, text, file, number):
        self.text, self.file, self.number = text, file, number


def strip_comments(text, in_block):
    """Removes comments, keeping strings intact. Returns (text, still_in_block)."""
    out = []
    i, n = 0, len(text)
    while i < n:
        if in_block:
            end = text.find("*/", i)
            if end < 0:
                return "".join(out), True
            i = end + 2
            in_block = False
            out.append(" ")
            continue
        c = text[i]
        if c == '"':
            j = i + 1
            while j < n:
                if text[j] == '"':
                    if j + 1 < n and text[j + 1] == '"':
                        j += 2
                        continue
                    break
                if text[j] == "\\":
                    j += 1
                j += 1
            out.append(text[i:j + 1])
            i = j + 1
            continue
        if text.startswith("//", i):
            break
        if text.startswith("/*", i):
            in_block = True
            i += 2
            continue
        out.append(c)
        i += 1
    return "".join(out), in_block


class Preprocessor:
    def __init__(self, include_dirs):
        self.defines = {}
        self.include_dirs = include_dirs
        self.deps = []

    def find(self, name, current_dir):
        for d in [current_dir] + self.include_dirs:
            p = os.path.join(d, name)
            if os.path.isfile(p):
                return os.path.abspath(p)
        return None

    def evaluate(self, expr, where):
        expr = re.sub(r"\bdefined\s*\(\s*(\w+)\s*\)", lambda m: "1" if m.group(1) in self.defines else "0", expr)
        expr = re.sub(r"\bdefined\s+(\w+)", lambda m: "1" if m.group(1) in self.defines else "0", expr)

        def ident(m):
            name = m.group(0)
            if name in ("and", "or", "not"):
                return name
            value = self.defines.get(name)
            if value is None:
                return "0"
            try:
                return str(parse_int(value))
            except ValueError:
                return "0"

        expr = re.sub(r"\b0[xX][0-9a-fA-F]+[uUlL]*\b|\b\d+[uUlL]*\b", lambda m: str(parse_int(m.group(0))), expr)
        expr = re.sub(r"[A-Za-z_]\w*", ident, expr)
        expr = expr.replace("&&", " and ").replace("||", " or ")
        expr = re.sub(r"!(?!=)", " not ", expr)
        try:
            return bool(eval(expr, {"__builtins__": {}}, {}))  # noqa: S307 - digits and operators only
        except Exception:
            raise RcError(f"{where}: cannot evaluate #if {expr}")

    def run(self, path, header_only=False, lines=None):
        if lines is None:
            lines = []
        self.deps.append(path)
        try:
            with open(path, "rb") as f:
                raw = f.read()
        except OSError as e:
            raise RcError(f"{path}: {e.strerror}")
        if raw.startswith(b"\xef\xbb\xbf"):
            raw = raw[3:]
        text = raw.decode("utf-8", errors="replace").replace("\r\n", "\n").replace("\r", "\n")
        physical = text.split("\n")
        stack = []  # (active, taken)
        in_block = False
        i = 0
        while i < len(physical):
            number = i + 1
            line = physical[i]
            while line.endswith("\\") and i + 1 < len(physical):
                i += 1
                line = line[:-1] + physical[i]
            i += 1
            line, in_block = strip_comments(line, in_block)
            stripped = line.strip()
            active = all(a for a, _ in stack)
            where = f"{path}:{number}"
            if stripped.startswith("#"):
                m = re.match(r"#\s*(\w+)\s*(.*)", stripped)
                if not m:
                    continue
                directive, rest = m.group(1), m.group(2).strip()
                if directive in ("ifdef", "ifndef"):
                    name = rest.split()[0] if rest else ""
                    cond = (name in self.defines) == (directive == "ifdef")
                    stack.append((active and cond, cond))
                elif directive == "if":
                    cond = active and self.evaluate(rest, where)
                    stack.append((cond, cond))
                elif directive == "elif":
                    if not stack:
                        raise RcError(f"{where}: #elif without #if")
                    _, taken = stack.pop()
                    outer = all(a for a, _ in stack)
                    cond = (not taken) and outer and self.evaluate(rest, where)
                    stack.append((cond, taken or cond))
                elif directive == "else":
                    if not stack:
                        raise RcError(f"{where}: #else without #if")
                    _, taken = stack.pop()
                    outer = all(a for a, _ in stack)
                    stack.append((outer and not taken, True))
                elif directive == "endif":
                    if not stack:
                        raise RcError(f"{where}: #endif without #if")
                    stack.pop()
                elif not active:
                    continue
                elif directive == "define":
                    m2 = re.match(r"(\w+)(\([^)]*\))?\s*(.*)", rest)
                    if m2 and not m2.group(2):
                        self.defines[m2.group(1)] = m2.group(3).strip()
                elif directive == "undef":
                    self.defines.pop(rest.split()[0] if rest else "", None)
                elif directive == "include":
                    m2 = re.match(r'[<"]([^>"]+)[>"]', rest)
                    if not m2:
                        raise RcError(f"{where}: bad #include")
                    name = m2.group(1)
                    found = self.find(name, os.path.dirname(path))
                    if found:
                        is_header = not found.lower().endswith(".rc")
                        self.run(found, header_only=header_only or is_header, lines=lines)
                    elif os.path.basename(name).lower() not in SYSTEM_HEADERS:
                        raise RcError(f"{where}: cannot find include file {name}")
                elif directive == "error":
                    raise RcError(f"{where}: #error {rest}")
                continue
            if active and not header_only and stripped:
                lines.append(Line(line, path, number))
        if stack:
            raise RcError(f"{path}: #if without #endif")
        return lines


def parse_int(text):
    t = text.strip().rstrip("uUlL")
    if re.fullmatch(r"0[xX][0-9a-fA-F]+", t):
        return int(t, 16)
    if re.fullmatch(r"0[0-7]+", t):
        return int(t, 8)
    if re.fullmatch(r"\d+", t):
        return int(t)
    raise ValueError(text)


# ---------------------------------------------------------------- tokens
class Token:
    __slots__ = ("kind", "value", "where", "long")

    def __init__(self, kind, value, where, long=False):
        self.kind, self.value, self.where, self.long = kind, value, where, long

    def __repr__(self):
        return f"{self.kind}:{self.value!r}"


TOKEN_RE = re.compile(r'\s*(?:(?P<str>L?"(?:[^"\\]|\\.|"")*")|(?P<num>0[xX][0-9a-fA-F]+[uUlL]*|\d+[uUlL]*)'
                      r'|(?P<id>[A-Za-z_]\w*)|(?P<punct>[,|&+\-~(){}!*/]))')


def unescape(body, where):
    out = bytearray()
    i = 0
    raw = body.encode("utf-8")
    n = len(raw)
    while i < n:
        c = raw[i]
        if c == 0x22 and i + 1 < n and raw[i + 1] == 0x22:
            out.append(0x22)
            i += 2
            continue
        if c == 0x5C and i + 1 < n:
            e = chr(raw[i + 1])
            i += 2
            if e == "n":
                out.append(10)
            elif e == "t":
                out.append(9)
            elif e == "r":
                out.append(13)
            elif e == "a":
                out.append(7)
            elif e == "b":
                out.append(8)
            elif e == "\\":
                out.append(0x5C)
            elif e == '"':
                out.append(0x22)
            elif e in "01234567":
                digits = e
                while len(digits) < 3 and i < n and chr(raw[i]) in "01234567":
                    digits += chr(raw[i])
                    i += 1
                out.append(int(digits, 8) & 0xFF)
            elif e in "xX":
                digits = ""
                while len(digits) < 2 and i < n and chr(raw[i]) in "0123456789abcdefABCDEF":
                    digits += chr(raw[i])
                    i += 1
                if not digits:
                    raise RcError(f"{where}: bad \\x escape")
                out.append(int(digits, 16))
            else:
                out.extend(e.encode("utf-8"))
            continue
        out.append(c)
        i += 1
    return bytes(out)


def tokenize(lines):
    tokens = []
    for line in lines:
        text = line.text
        pos = 0
        where = f"{line.file}:{line.number}"
        while pos < len(text):
            if text[pos:].strip() == "":
                break
            m = TOKEN_RE.match(text, pos)
            if not m or m.end() == pos:
                raise RcError(f"{where}: cannot read {text[pos:].strip()[:20]!r}")
            pos = m.end()
            if m.group("str") is not None:
                s = m.group("str")
                if s.startswith("L"):
                    s = s[1:]
                tokens.append(Token("str", unescape(s[1:-1], where), where))
            elif m.group("num") is not None:
                num = m.group("num")
                tokens.append(Token("num", parse_int(num), where, long="l" in num.lower()))
            elif m.group("id") is not None:
                tokens.append(Token("id", m.group("id"), where))
            else:
                tokens.append(Token("punct", m.group("punct"), where))
    return tokens


# ---------------------------------------------------------------- parser
class Parser:
    def __init__(self, tokens, defines, base_dir, include_dirs, deps):
        self.t = tokens
        self.i = 0
        self.defines = defines
        self.base_dir = base_dir
        self.include_dirs = include_dirs
        self.deps = deps
        self.strings = {}
        self.dialogs = []
        self.dlginit = {}
        self.raws = []
        self.menus = []

    # -- token helpers
    def peek(self, k=0):
        j = self.i + k
        return self.t[j] if j < len(self.t) else None

    def next(self):
        tok = self.peek()
        if tok is None:
            last = self.t[-1].where if self.t else "input"
            raise RcError(f"{last}: unexpected end of the script")
        self.i += 1
        return tok

    def at(self, kind, value=None, k=0):
        tok = self.peek(k)
        return tok is not None and tok.kind == kind and (value is None or tok.value == value)

    def at_word(self, *words, k=0):
        tok = self.peek(k)
        return tok is not None and tok.kind == "id" and tok.value.upper() in words

    def expect_punct(self, value):
        tok = self.next()
        if tok.kind != "punct" or tok.value != value:
            raise RcError(f"{tok.where}: expected '{value}'")

    def comma(self):
        if self.at("punct", ","):
            self.i += 1
            return True
        return False

    def begin(self):
        tok = self.next()
        if not ((tok.kind == "id" and tok.value.upper() == "BEGIN") or (tok.kind == "punct" and tok.value == "{")):
            raise RcError(f"{tok.where}: expected BEGIN")

    def at_end(self):
        return self.at_word("END") or self.at("punct", "}")

    def skip_block(self):
        while not (self.at_word("BEGIN") or self.at("punct", "{")):
            self.next()
        depth = 0
        while True:
            tok = self.next()
            if (tok.kind == "id" and tok.value.upper() == "BEGIN") or (tok.kind == "punct" and tok.value == "{"):
                depth += 1
            elif (tok.kind == "id" and tok.value.upper() == "END") or (tok.kind == "punct" and tok.value == "}"):
                depth -= 1
                if depth == 0:
                    return

    # -- values
    def symbol(self, name, where):
        if name in self.defines:
            value = self.defines[name]
            try:
                return parse_int(value)
            except ValueError:
                inner = tokenize([Line(value, where.split(":")[0], 0)])
                saved = (self.t, self.i)
                self.t, self.i = inner, 0
                try:
                    v, _ = self.expression()
                finally:
                    self.t, self.i = saved
                return v
        if name in SYMBOLS:
            return SYMBOLS[name]
        raise RcError(f"{where}: unknown name {name}")

    def term(self):
        tok = self.next()
        if tok.kind == "id" and tok.value.upper() == "NOT":
            v, _ = self.term_value()
            return ("not", v)
        self.i -= 1
        v, _ = self.term_value()
        return ("or", v)

    def term_value(self):
        tok = self.next()
        if tok.kind == "num":
            return tok.value, tok.long
        if tok.kind == "id":
            return self.symbol(tok.value, tok.where), False
        if tok.kind == "punct" and tok.value == "(":
            v, _ = self.expression()
            self.expect_punct(")")
            return v, False
        if tok.kind == "punct" and tok.value == "-":
            v, lng = self.term_value()
            return -v, lng
        if tok.kind == "punct" and tok.value == "~":
            v, lng = self.term_value()
            return ~v, lng
        if tok.kind == "punct" and tok.value == "!":
            v, lng = self.term_value()
            return int(not v), lng
        raise RcError(f"{tok.where}: expected a number")

    def expression(self):
        """A numeric expression; returns (value, is_long)."""
        v, lng = self.term_value()
        while self.at("punct") and self.peek().value in "|&+-*/":
            op = self.next().value
            w, l2 = self.term_value()
            lng = lng or l2
            v = {"|": v | w, "&": v & w, "+": v + w, "-": v - w, "*": v * w, "/": int(v / w) if w else 0}[op]
        return v, lng

    def style(self, defaults=0):
        """A style: terms joined by |, each possibly NOT (which removes bits)."""
        set_bits, clear_bits = 0, 0
        while True:
            kind, v = self.term()
            while self.at("punct") and self.peek().value in "+-&":
                op = self.next().value
                w, _ = self.term_value()
                v = {"+": v + w, "-": v - w, "&": v & w}[op]
            if kind == "not":
                clear_bits |= v
            else:
                set_bits |= v
            if self.at("punct", "|"):
                self.i += 1
                continue
            break
        return ((defaults | set_bits) & ~clear_bits) & 0xFFFFFFFF

    def number(self):
        v, _ = self.expression()
        return v

    def text_or_id(self):
        """A control's text: a string, or a resource number (icon controls)."""
        tok = self.peek()
        if tok.kind == "str":
            self.i += 1
            return decode(tok), None
        return None, self.number() & 0xFFFF

    def resource_name(self, tok):
        if tok.kind == "num":
            return tok.value & 0xFFFF, None
        if tok.kind == "str":
            return None, decode(tok).upper()
        if tok.value in self.defines:
            return self.symbol(tok.value, tok.where) & 0xFFFF, None
        return None, tok.value.upper()

    def read_file(self, tok):
        name = (decode(tok) if tok.kind == "str" else tok.value).replace("\\", "/")
        for d in [self.base_dir] + self.include_dirs:
            p = os.path.join(d, name)
            if os.path.isfile(p):
                p = os.path.abspath(p)
                self.deps.append(p)
                with open(p, "rb") as f:
                    return f.read()
        raise RcError(f"{tok.where}: cannot find resource file {name}")

    # -- statements
    def parse(self):
        while self.peek() is not None:
            tok = self.next()
            if tok.kind == "id" and tok.value.upper() == "STRINGTABLE":
                self.string_table()
                continue
            if tok.kind == "id" and tok.value.upper() == "LANGUAGE":
                self.number()
                self.comma()
                self.number()
                continue
            if tok.kind not in ("id", "num", "str"):
                raise RcError(f"{tok.where}: unexpected {tok.value!r}")
            type_tok = self.next()
            rtype = type_tok.value.upper() if type_tok.kind == "id" else str(type_tok.value)
            while self.at_word(*MEMORY_OPTIONS):
                self.i += 1
            number, name = self.resource_name(tok)
            if rtype in ("DIALOG", "DIALOGEX"):
                self.dialog(number, name, rtype == "DIALOGEX", tok.where)
            elif rtype == "DLGINIT":
                self.dlg_init(number, name, tok.where)
            elif rtype == "MENU":
                self.menu(number, name, tok.where)
            elif rtype in FILE_TYPES and (self.at("str") or (self.at("id") and not self.at_word("BEGIN"))):
                data = self.read_file(self.next())
                self.raws.append((FILE_TYPES[rtype], number, name, data))
            elif rtype == "TEXTINCLUDE" or rtype not in ("MENUEX", "ACCELERATORS", "VERSIONINFO",
                                                         "TOOLBAR", "RCDATA", "DESIGNINFO", "GUIDELINES"):
                if self.at("str"):
                    self.next()  # a user resource naming a file: not used here
                else:
                    self.skip_block()
            else:
                self.skip_block()

    MENU_OPTIONS = {"CHECKED": 0x0008, "GRAYED": 0x0001, "INACTIVE": 0x0002, "MENUBARBREAK": 0x0020,
                    "MENUBREAK": 0x0040, "HELP": 0x4000}

    def menu(self, number, name, where):
        """A menu as a flat list of items, each with its depth; a POPUP item opens the next level."""
        while self.at_word(*MEMORY_OPTIONS) or self.at_word("DISCARDABLE"):
            self.i += 1
        items = []
        self.begin()
        self.menu_items(items, 0)
        self.menus.append({"number": number, "name": name, "items": items})

    def menu_items(self, items, depth):
        while not self.at_end():
            tok = self.next()
            word = tok.value.upper() if tok.kind == "id" else None
            if word == "MENUITEM":
                if self.at_word("SEPARATOR"):
                    self.i += 1
                    items.append((depth, 0x0800, 0, None))
                    continue
                if not self.at("str"):
                    raise RcError(f"{tok.where}: expected the text of the menu item")
                text = decode(self.next())
                self.comma()
                item_id = self.number() & 0xFFFFFFFF
                flags = 0
                while self.comma():
                    opt = self.next()
                    if opt.kind != "id" or opt.value.upper() not in self.MENU_OPTIONS:
                        raise RcError(f"{opt.where}: unknown menu option {opt.value!r}")
                    flags |= self.MENU_OPTIONS[opt.value.upper()]
                items.append((depth, flags, item_id, text))
            elif word == "POPUP":
                if not self.at("str"):
                    raise RcError(f"{tok.where}: expected the text of the popup")
                text = decode(self.next())
                flags = 0x0010
                while self.comma():
                    opt = self.next()
                    if opt.kind != "id" or opt.value.upper() not in self.MENU_OPTIONS:
                        raise RcError(f"{opt.where}: unknown menu option {opt.value!r}")
                    flags |= self.MENU_OPTIONS[opt.value.upper()]
                items.append((depth, flags, 0, text))
                self.begin()
                self.menu_items(items, depth + 1)
            else:
                raise RcError(f"{tok.where}: expected MENUITEM or POPUP")
        self.next()

    def string_table(self):
        while not (self.at_word("BEGIN") or self.at("punct", "{")):
            self.next()
        self.begin()
        while not self.at_end():
            where = self.peek().where
            sid = self.number() & 0xFFFF
            self.comma()
            if not self.at("str"):
                raise RcError(f"{where}: expected the text of string {sid}")
            text = b""
            while self.at("str"):
                text += self.next().value
            if sid in self.strings:
                raise RcError(f"{where}: string {sid} defined twice")
            self.strings[sid] = text
        self.next()

    def dialog(self, number, name, extended, where):
        x = self.number()
        self.comma()
        y = self.number()
        self.comma()
        cx = self.number()
        self.comma()
        cy = self.number()
        if self.comma():
            self.number()  # help id
        d = {"number": number, "name": name, "style": None, "exstyle": 0, "x": x, "y": y, "cx": cx, "cy": cy,
             "caption": None, "font": None, "items": [], "where": where}
        while not (self.at_word("BEGIN") or self.at("punct", "{")):
            tok = self.next()
            word = tok.value.upper() if tok.kind == "id" else ""
            if word == "STYLE":
                d["style"] = self.style()
            elif word == "EXSTYLE":
                d["exstyle"] = self.style()
            elif word == "CAPTION":
                d["caption"] = decode(self.next())
            elif word == "FONT":
                size = self.number()
                self.comma()
                face = decode(self.next())
                weight, italic = 400, 0
                if self.comma():
                    weight = self.number()
                    if self.comma():
                        italic = self.number()
                        if self.comma():
                            self.number()
                d["font"] = (size, face, weight, italic)
            elif word in ("MENU", "CLASS"):
                self.next()
            elif word in ("LANGUAGE",):
                self.number()
                self.comma()
                self.number()
            elif word in ("CHARACTERISTICS", "VERSION"):
                self.number()
            else:
                raise RcError(f"{tok.where}: unexpected {tok.value!r} in dialog")
        style = d["style"] if d["style"] is not None else (0x80000000 | 0x00800000 | 0x00080000)
        if d["caption"] is not None:
            style |= 0x00C00000
        if d["font"] is not None:
            style |= 0x40
        d["style"] = style
        self.begin()
        while not self.at_end():
            d["items"].append(self.control(extended))
        self.next()
        self.dialogs.append(d)

    def control(self, extended):
        tok = self.next()
        word = tok.value.upper() if tok.kind == "id" else ""
        idmask = 0xFFFFFFFF if extended else 0xFFFF
        item = {"exstyle": 0, "where": tok.where}
        if word == "CONTROL":
            item["text"], item["number"] = self.text_or_id()
            self.comma()
            item["id"] = self.number() & idmask
            self.comma()
            ctok = self.next()
            if ctok.kind == "str":
                item["class"] = decode(ctok)
            elif ctok.kind == "id" and ctok.value.upper() in CLASS_KEYWORDS:
                item["class"] = CLASS_KEYWORDS[ctok.value.upper()]
            else:
                raise RcError(f"{ctok.where}: expected a window class")
            self.comma()
            item["style"] = self.style(CHILD_VISIBLE)
            self.comma()
            self.geometry(item)
            if self.comma():
                item["exstyle"] = self.style()
                if self.comma():
                    self.number()
            return item
        if word in TEXT_CONTROLS:
            cls, defaults = TEXT_CONTROLS[word]
            item["class"] = cls
            item["text"], item["number"] = self.text_or_id()
            self.comma()
            item["id"] = self.number() & idmask
            self.comma()
            self.geometry(item)
            item["style"] = (defaults | CHILD_VISIBLE)
            self.optional_styles(item, defaults | CHILD_VISIBLE)
            return item
        if word in ID_CONTROLS:
            cls, defaults = ID_CONTROLS[word]
            item["class"] = cls
            item["text"], item["number"] = "", None
            item["id"] = self.number() & idmask
            self.comma()
            self.geometry(item)
            item["style"] = defaults | CHILD_VISIBLE
            # A given style replaces the combo box's default type (CBS_SIMPLE).
            given = (defaults & ~0x3) if word == "COMBOBOX" else defaults
            self.optional_styles(item, given | CHILD_VISIBLE)
            return item
        if word == "ICON":
            item["class"] = "Static"
            item["text"], item["number"] = self.text_or_id()
            self.comma()
            item["id"] = self.number() & idmask
            self.comma()
            item["x"] = self.number()
            self.comma()
            item["y"] = self.number()
            item["cx"], item["cy"] = 0, 0
            item["style"] = 0x3 | CHILD_VISIBLE
            if self.comma():
                item["cx"] = self.number()
                self.comma()
                item["cy"] = self.number()
                self.optional_styles(item, 0x3 | CHILD_VISIBLE)
            return item
        raise RcError(f"{tok.where}: unknown control statement {tok.value!r}")

    def geometry(self, item):
        item["x"] = self.number()
        self.comma()
        item["y"] = self.number()
        self.comma()
        item["cx"] = self.number()
        self.comma()
        item["cy"] = self.number()

    def optional_styles(self, item, defaults):
        if self.comma():
            item["style"] = self.style(defaults)
            if self.comma():
                item["exstyle"] = self.style()
                if self.comma():
                    self.number()

    def dlg_init(self, number, name, where):
        self.begin()
        data = bytearray()
        while not self.at_end():
            tok = self.next()
            if tok.kind == "punct" and tok.value == ",":
                continue
            if tok.kind == "str":
                data += tok.value
                continue
            self.i -= 1
            v, lng = self.expression()
            data += (v & 0xFFFFFFFF).to_bytes(4, "little") if lng else (v & 0xFFFF).to_bytes(2, "little")
        self.next()
        entries = []
        pos = 0
        while pos + 2 <= len(data):
            cid = int.from_bytes(data[pos:pos + 2], "little")
            if cid == 0:
                break
            if pos + 8 > len(data):
                raise RcError(f"{where}: DLGINIT record for control {cid} is cut short")
            msg = int.from_bytes(data[pos + 2:pos + 4], "little")
            length = int.from_bytes(data[pos + 4:pos + 8], "little")
            body = bytes(data[pos + 8:pos + 8 + length])
            if len(body) != length:
                raise RcError(f"{where}: DLGINIT record for control {cid} says {length} bytes, has {len(body)}")
            pos += 8 + length
            text = body.split(b"\0", 1)[0].decode("utf-8", errors="replace")
            entries.append((cid, DLGINIT_MESSAGES.get(msg, msg), text))
        key = (number, name)
        self.dlginit.setdefault(key, []).extend(entries)


def decode(tok):
    if tok.kind != "str":
        raise RcError(f"{tok.where}: expected a string")
    return tok.value.decode("utf-8", errors="replace")


# ---------------------------------------------------------------- output
def c_string(text):
    if text is None:
        return "nullptr"
    data = text.encode("utf-8") if isinstance(text, str) else text
    out = ['"']
    for b in data:
        ch = chr(b)
        if ch == '"':
            out.append('\\"')
        elif ch == "\\":
            out.append("\\\\")
        elif 0x20 <= b < 0x7F and ch != "?":
            out.append(ch)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def s16(v):
    v &= 0xFFFF
    return v - 0x10000 if v >= 0x8000 else v


def emit(parser, source_name):
    lines = ["// Generated by the resource compiler from " + os.path.basename(source_name) + "; edit the script.",
             "#include <mfc/resource_table.h>", "", "namespace {", ""]
    dialog_rows = []
    for n, d in enumerate(parser.dialogs):
        items = []
        for it in d["items"]:
            items.append("    {%du, %s, 0x%08Xu, 0x%08Xu, %d, %d, %d, %d, %s, %du}," % (
                it["id"], c_string(it["class"]), it["style"], it["exstyle"] & 0xFFFFFFFF, s16(it["x"]), s16(it["y"]),
                s16(it["cx"]), s16(it["cy"]), c_string(it["text"]), it["number"] or 0))
        lines.append("const selvane_res::DialogItem kItems%d[] = {" % n)
        lines.extend(items or ["    {0u, nullptr, 0u, 0u, 0, 0, 0, 0, nullptr, 0u},"])
        lines.append("};")
        init = parser.dlginit.get((d["number"], d["name"]), [])
        lines.append("const selvane_res::DialogInit kInit%d[] = {" % n)
        lines.extend(["    {%du, 0x%04Xu, %s}," % (cid, msg, c_string(text)) for cid, msg, text in init]
                     or ["    {0u, 0u, nullptr},"])
        lines.append("};")
        font = d["font"]
        dialog_rows.append("    {{%du, %s}, 0x%08Xu, 0x%08Xu, %d, %d, %d, %d, %s, %s, %d, %d, %d, kItems%d, %d, kInit%d, %d}," % (
            d["number"] or 0, c_string(d["name"]), d["style"], d["exstyle"] & 0xFFFFFFFF, s16(d["x"]), s16(d["y"]),
            s16(d["cx"]), s16(d["cy"]), c_string(d["caption"] if d["caption"] is not None else ""),
            c_string(font[1]) if font else "nullptr", font[0] if font else 0, font[2] if font else 0,
            font[3] if font else 0, n, len(d["items"]), n, len(init)))
    for n, (kind, number, name, data) in enumerate(parser.raws):
        lines.append("const unsigned char kRaw%d[] = {" % n)
        for off in range(0, len(data), 24):
            lines.append("    " + ", ".join(str(b) for b in data[off:off + 24]) + ",")
        if not data:
            lines.append("    0,")
        lines.append("};")
    lines.append("const selvane_res::DialogTemplate kDialogs[] = {")
    lines.extend(dialog_rows or ["    {{0u, nullptr}, 0u, 0u, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, nullptr, 0, nullptr, 0},"])
    lines.append("};")
    lines.append("const selvane_res::StringEntry kStrings[] = {")
    lines.extend(["    {%du, %s}," % (sid, c_string(text)) for sid, text in sorted(parser.strings.items())]
                 or ["    {0u, nullptr},"])
    lines.append("};")
    kinds = {1: "Icon", 2: "Bitmap", 3: "Other"}
    lines.append("const selvane_res::RawResource kRaws[] = {")
    lines.extend(["    {selvane_res::RawKind::%s, {%du, %s}, kRaw%d, %du}," % (
        kinds[kind], number or 0, c_string(name), n, len(data)) for n, (kind, number, name, data) in
        enumerate(parser.raws)] or ["    {selvane_res::RawKind::Other, {0u, nullptr}, nullptr, 0u},"])
    lines.append("};")
    for n, m in enumerate(parser.menus):
        lines.append("const selvane_res::MenuItem kMenuItems%d[] = {" % n)
        lines.extend(["    {%d, 0x%04Xu, %du, %s}," % (depth, flags, item_id, c_string(text))
                      for depth, flags, item_id, text in m["items"]] or ["    {0, 0u, 0u, nullptr},"])
        lines.append("};")
    lines.append("const selvane_res::MenuTemplate kMenus[] = {")
    lines.extend(["    {{%du, %s}, kMenuItems%d, %d}," % (m["number"] or 0, c_string(m["name"]), n, len(m["items"]))
                  for n, m in enumerate(parser.menus)] or ["    {{0u, nullptr}, nullptr, 0},"])
    lines.append("};")
    lines.append("const selvane_res::Module kModule = {%s, kDialogs, %d, kStrings, %d, kRaws, %d, kMenus, %d};" % (
        c_string(os.path.basename(source_name)), len(parser.dialogs), len(parser.strings), len(parser.raws),
        len(parser.menus)))
    lines.append("const selvane_res::Registrar kRegistrar(&kModule);")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    return "\n".join(lines)


def main(argv):
    ap = argparse.ArgumentParser(description="Compile a resource script into C++ tables.")
    ap.add_argument("input")
    ap.add_argument("-o", "--output", required=True)
    ap.add_argument("--depfile")
    ap.add_argument("-I", dest="include", action="append", default=[])
    args = ap.parse_args(argv)
    try:
        source = os.path.abspath(args.input)
        pre = Preprocessor([os.path.abspath(d) for d in args.include])
        lines = pre.run(source)
        tokens = tokenize(lines)
        parser = Parser(tokens, pre.defines, os.path.dirname(source), pre.include_dirs, pre.deps)
        parser.parse()
        text = emit(parser, source)
    except RcError as e:
        print(f"rc2tables: {e}", file=sys.stderr)
        return 1
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, args.output)
    if args.depfile:
        def esc(p):
            return p.replace("\\", "\\\\").replace(" ", "\\ ")
        with open(args.depfile, "w", encoding="utf-8") as f:
            f.write(esc(args.output) + ": " + " ".join(esc(p) for p in sorted(set(pre.deps))) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
