#!/usr/bin/env python3
"""Resource compiler: a text resource script -> a C++ source that carries the
resources as data and registers them with the module it is linked into.

Usage:
  rescomp.py --module <target> --out <file.cpp> [--depfile <file.d>]
             [-I <dir>]... [-D NAME[=value]]... <script.rc>

Script syntax (close to Windows .rc scripts; UTF-8, or UTF-16 with a
byte-order mark):

  // comments and /* comments */
  #include "ids.h"          a header: only its #define lines count
  #include "more.rc"        another script, compiled in place
  #define IDS_HELLO 101     numeric constants (no function-like macros)
  #undef, #ifdef, #ifndef, #if <expr>, #elif <expr>, #else, #endif

  LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US    language of what follows
                                               (default 0x0409)
  STRINGTABLE [LANGUAGE a, b] [flags]
  BEGIN                                        BEGIN/END or { }
    IDS_HELLO, "Hello"                         the comma is optional
    102 "Line\\none" "concatenated"             C escapes; "" is a quote;
                                               adjacent texts join
  END

  <name> <type> [LANGUAGE a, b] [flags] "file"   a file's bytes (relative to
                                                 the script)
  <name> <type> [flags] BEGIN "text", 1, 2L END  inline data: texts without
                                                 terminator, WORDs, DWORDs (L)
    <name>: a number or #define (an id), else an identifier or "text" (a name,
            stored upper-case; lookups ignore case)
    <type>: BITMAP (the file's 14-byte BITMAPFILEHEADER is dropped), ICON (an
            .ico file becomes RT_ICON images and an RT_GROUP_ICON directory),
            CURSOR (a .cur file: RT_CURSOR images that start with their hot
            spot, and an RT_GROUP_CURSOR directory),
            RCDATA, HTML, MANIFEST, MESSAGETABLE, a number, or a custom name
            such as TAGREG or "TAGREG"
    flags:  DISCARDABLE PRELOAD LOADONCALL MOVEABLE FIXED PURE IMPURE SHARED
            NONSHARED (accepted and ignored)

  VS_VERSION_INFO VERSIONINFO
    FILEVERSION 1,2,3,4          PRODUCTVERSION 1,2,3,4
    FILEFLAGSMASK 0x3fL          FILEFLAGS 0      FILEOS VOS_NT_WINDOWS32
    FILETYPE VFT_DLL             FILESUBTYPE VFT2_UNKNOWN
  BEGIN
    BLOCK "StringFileInfo"
    BEGIN
      BLOCK "040904B0"
      BEGIN
        VALUE "FileVersion", "1.2.3.4"
      END
    END
    BLOCK "VarFileInfo"
    BEGIN
      VALUE "Translation", 0x409, 1200
    END
  END

  <name> DIALOG [flags] x, y, cx, cy             a dialog template (RT_DIALOG):
  <name> DIALOGEX [flags] x, y, cx, cy [, helpid]  classic DLGTEMPLATE or
    STYLE <style>       CAPTION "text"           extended DLGTEMPLATEEX, sizes in
    EXSTYLE <style>     CLASS "name" | id        dialog units
    FONT 8, "MS Sans Serif" [, weight, italic, charset]   (the last three:
    MENU name | id                                DIALOGEX only)
  BEGIN
    CONTROL "text" | id, id, class, style, x, y, cx, cy [, exstyle [, helpid]]
    LTEXT RTEXT CTEXT PUSHBUTTON DEFPUSHBUTTON PUSHBOX CHECKBOX AUTOCHECKBOX
    STATE3 AUTO3STATE RADIOBUTTON AUTORADIOBUTTON GROUPBOX
        "text", id, x, y, cx, cy [, style [, exstyle [, helpid]]]
    EDITTEXT LISTBOX COMBOBOX SCROLLBAR  id, x, y, cx, cy [, style ...]
    ICON "name" | id, id, x, y [, cx, cy [, style [, exstyle [, helpid]]]]
    any control may be followed by BEGIN data END: its creation data
  END
    A dialog without STYLE is WS_POPUP | WS_BORDER | WS_SYSMENU; CAPTION adds
    WS_CAPTION and FONT adds DS_SETFONT. A control is WS_CHILD | WS_VISIBLE
    plus its kind's default style; the style written in the script adds to
    these, and "NOT x" takes x away (NOT WS_VISIBLE: a hidden control).
    The standard class names (BUTTON, EDIT, STATIC, LISTBOX, SCROLLBAR,
    COMBOBOX, any letter case) become the class ordinals 0x80..0x85; a
    numeric text or title becomes an ordinal (an icon's resource id). Help
    ids and weights are kept only by DIALOGEX; a classic control id is 16
    bits (-1 is 0xFFFF). The window style names (WS_, WS_EX_, DS_, BS_, ES_,
    SS_, LBS_, CBS_, SBS_) and IDOK ... IDHELP are known without a header.

Numbers: decimal or 0x hex, an optional L/U suffix; expressions with
| & + - ~ NOT ! and parentheses over numbers and #defines.

Output: one blob in the "vyxrsrc" section of the module (the loader also reads
it from module files opened as data files) and a static
win32::ResourceRegistration that registers it. Blob layout, little-endian:
  header: "VYXRSRC1", u32 blob size (a multiple of 8), u32 entry count
  entry:  u32 entry size (a multiple of 4), u32 data size, u16 language,
          u16 type id, u16 type name length, u16 name id, u16 name length,
          u16 0, the type name and the name in UTF-16 (ids are 0 when named),
          padding to 4, the data, padding to 4.
String tables are stored as Windows stores them: block (id / 16) + 1 of 16
counted UTF-16 strings. Version records use the binary VS_VERSIONINFO layout.
"""

import argparse
import os
import re
import struct
import sys

RT_CURSOR = 1
RT_BITMAP = 2
RT_ICON = 3
RT_STRING = 6
RT_RCDATA = 10
RT_MESSAGETABLE = 11
RT_GROUP_CURSOR = 12
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_HTML = 23
RT_MANIFEST = 24

TYPE_KEYWORDS = {
    'BITMAP': RT_BITMAP,
    'ICON': RT_ICON,
    'CURSOR': RT_CURSOR,
    'RCDATA': RT_RCDATA,
    'MESSAGETABLE': RT_MESSAGETABLE,
    'HTML': RT_HTML,
    'MANIFEST': RT_MANIFEST,
}

MEMORY_FLAGS = {'DISCARDABLE', 'PRELOAD', 'LOADONCALL', 'MOVEABLE', 'FIXED',
                'PURE', 'IMPURE', 'SHARED', 'NONSHARED'}

# Constants every script may use without including a header.
BUILTIN_DEFINES = {
    'LANG_NEUTRAL': 0x00, 'LANG_ENGLISH': 0x09, 'LANG_GERMAN': 0x07,
    'LANG_FRENCH': 0x0C, 'LANG_ITALIAN': 0x10, 'LANG_SPANISH': 0x0A,
    'LANG_JAPANESE': 0x11, 'LANG_KOREAN': 0x12, 'LANG_CHINESE': 0x04,
    'LANG_DUTCH': 0x13, 'LANG_PORTUGUESE': 0x16, 'LANG_RUSSIAN': 0x19,
    'SUBLANG_NEUTRAL': 0x00, 'SUBLANG_DEFAULT': 0x01, 'SUBLANG_SYS_DEFAULT': 0x02,
    'SUBLANG_ENGLISH_US': 0x01, 'SUBLANG_ENGLISH_UK': 0x02, 'SUBLANG_GERMAN': 0x01,
    'SUBLANG_FRENCH': 0x01, 'SUBLANG_ITALIAN': 0x01, 'SUBLANG_SPANISH': 0x01,
    'SUBLANG_JAPANESE_JAPAN': 0x01, 'SUBLANG_KOREAN': 0x01,
    'SUBLANG_CHINESE_TRADITIONAL': 0x01, 'SUBLANG_CHINESE_SIMPLIFIED': 0x02,
    'SUBLANG_DUTCH': 0x01, 'SUBLANG_PORTUGUESE_BRAZILIAN': 0x01,
    'SUBLANG_RUSSIAN_RUSSIA': 0x01,
    'VS_VERSION_INFO': 1, 'VS_FFI_FILEFLAGSMASK': 0x3F,
    'VS_FF_DEBUG': 0x1, 'VS_FF_PRERELEASE': 0x2, 'VS_FF_PATCHED': 0x4,
    'VS_FF_PRIVATEBUILD': 0x8, 'VS_FF_INFOINFERRED': 0x10, 'VS_FF_SPECIALBUILD': 0x20,
    'VOS_UNKNOWN': 0, 'VOS_NT': 0x40000, 'VOS__WINDOWS32': 0x4, 'VOS_NT_WINDOWS32': 0x40004,
    'VFT_UNKNOWN': 0, 'VFT_APP': 1, 'VFT_DLL': 2, 'VFT_DRV': 3, 'VFT_FONT': 4,
    'VFT_STATIC_LIB': 7, 'VFT2_UNKNOWN': 0,
}

# The window style names of dialog templates, and the standard button ids.
BUILTIN_DEFINES.update({
    'WS_OVERLAPPED': 0, 'WS_POPUP': 0x80000000, 'WS_CHILD': 0x40000000,
    'WS_MINIMIZE': 0x20000000, 'WS_VISIBLE': 0x10000000, 'WS_DISABLED': 0x08000000,
    'WS_CLIPSIBLINGS': 0x04000000, 'WS_CLIPCHILDREN': 0x02000000, 'WS_MAXIMIZE': 0x01000000,
    'WS_CAPTION': 0x00C00000, 'WS_BORDER': 0x00800000, 'WS_DLGFRAME': 0x00400000,
    'WS_VSCROLL': 0x00200000, 'WS_HSCROLL': 0x00100000, 'WS_SYSMENU': 0x00080000,
    'WS_THICKFRAME': 0x00040000, 'WS_SIZEBOX': 0x00040000, 'WS_GROUP': 0x00020000,
    'WS_TABSTOP': 0x00010000, 'WS_MINIMIZEBOX': 0x00020000, 'WS_MAXIMIZEBOX': 0x00010000,
    'WS_OVERLAPPEDWINDOW': 0x00CF0000, 'WS_POPUPWINDOW': 0x80880000,
    'WS_EX_DLGMODALFRAME': 0x1, 'WS_EX_NOPARENTNOTIFY': 0x4, 'WS_EX_TOPMOST': 0x8,
    'WS_EX_ACCEPTFILES': 0x10, 'WS_EX_TRANSPARENT': 0x20, 'WS_EX_TOOLWINDOW': 0x80,
    'WS_EX_WINDOWEDGE': 0x100, 'WS_EX_CLIENTEDGE': 0x200, 'WS_EX_CONTEXTHELP': 0x400,
    'WS_EX_RIGHT': 0x1000, 'WS_EX_RTLREADING': 0x2000, 'WS_EX_LEFTSCROLLBAR': 0x4000,
    'WS_EX_CONTROLPARENT': 0x10000, 'WS_EX_STATICEDGE': 0x20000, 'WS_EX_APPWINDOW': 0x40000,
    'WS_EX_LAYOUTRTL': 0x400000,
    'DS_ABSALIGN': 0x1, 'DS_SYSMODAL': 0x2, 'DS_3DLOOK': 0x4, 'DS_FIXEDSYS': 0x8,
    'DS_NOFAILCREATE': 0x10, 'DS_LOCALEDIT': 0x20, 'DS_SETFONT': 0x40, 'DS_MODALFRAME': 0x80,
    'DS_NOIDLEMSG': 0x100, 'DS_SETFOREGROUND': 0x200, 'DS_CONTROL': 0x400, 'DS_CENTER': 0x800,
    'DS_CENTERMOUSE': 0x1000, 'DS_CONTEXTHELP': 0x2000, 'DS_SHELLFONT': 0x48,
    'BS_PUSHBUTTON': 0x0, 'BS_DEFPUSHBUTTON': 0x1, 'BS_CHECKBOX': 0x2, 'BS_AUTOCHECKBOX': 0x3,
    'BS_RADIOBUTTON': 0x4, 'BS_3STATE': 0x5, 'BS_AUTO3STATE': 0x6, 'BS_GROUPBOX': 0x7,
    'BS_USERBUTTON': 0x8, 'BS_AUTORADIOBUTTON': 0x9, 'BS_PUSHBOX': 0xA, 'BS_OWNERDRAW': 0xB,
    'BS_LEFTTEXT': 0x20, 'BS_TEXT': 0x0, 'BS_ICON': 0x40, 'BS_BITMAP': 0x80, 'BS_LEFT': 0x100,
    'BS_RIGHT': 0x200, 'BS_CENTER': 0x300, 'BS_TOP': 0x400, 'BS_BOTTOM': 0x800,
    'BS_VCENTER': 0xC00, 'BS_PUSHLIKE': 0x1000, 'BS_MULTILINE': 0x2000, 'BS_NOTIFY': 0x4000,
    'BS_FLAT': 0x8000,
    'ES_LEFT': 0x0, 'ES_CENTER': 0x1, 'ES_RIGHT': 0x2, 'ES_MULTILINE': 0x4, 'ES_UPPERCASE': 0x8,
    'ES_LOWERCASE': 0x10, 'ES_PASSWORD': 0x20, 'ES_AUTOVSCROLL': 0x40, 'ES_AUTOHSCROLL': 0x80,
    'ES_NOHIDESEL': 0x100, 'ES_OEMCONVERT': 0x400, 'ES_READONLY': 0x800,
    'ES_WANTRETURN': 0x1000, 'ES_NUMBER': 0x2000,
    'SS_LEFT': 0x0, 'SS_CENTER': 0x1, 'SS_RIGHT': 0x2, 'SS_ICON': 0x3, 'SS_BLACKRECT': 0x4,
    'SS_GRAYRECT': 0x5, 'SS_WHITERECT': 0x6, 'SS_BLACKFRAME': 0x7, 'SS_GRAYFRAME': 0x8,
    'SS_WHITEFRAME': 0x9, 'SS_SIMPLE': 0xB, 'SS_LEFTNOWORDWRAP': 0xC, 'SS_OWNERDRAW': 0xD,
    'SS_BITMAP': 0xE, 'SS_ETCHEDHORZ': 0x10, 'SS_ETCHEDVERT': 0x11, 'SS_ETCHEDFRAME': 0x12,
    'SS_NOPREFIX': 0x80, 'SS_NOTIFY': 0x100, 'SS_CENTERIMAGE': 0x200, 'SS_RIGHTJUST': 0x400,
    'SS_REALSIZEIMAGE': 0x800, 'SS_SUNKEN': 0x1000,
    'LBS_NOTIFY': 0x1, 'LBS_SORT': 0x2, 'LBS_NOREDRAW': 0x4, 'LBS_MULTIPLESEL': 0x8,
    'LBS_OWNERDRAWFIXED': 0x10, 'LBS_OWNERDRAWVARIABLE': 0x20, 'LBS_HASSTRINGS': 0x40,
    'LBS_USETABSTOPS': 0x80, 'LBS_NOINTEGRALHEIGHT': 0x100, 'LBS_MULTICOLUMN': 0x200,
    'LBS_WANTKEYBOARDINPUT': 0x400, 'LBS_EXTENDEDSEL': 0x800, 'LBS_DISABLENOSCROLL': 0x1000,
    'LBS_NOSEL': 0x4000, 'LBS_STANDARD': 0xA00003,
    'CBS_SIMPLE': 0x1, 'CBS_DROPDOWN': 0x2, 'CBS_DROPDOWNLIST': 0x3, 'CBS_OWNERDRAWFIXED': 0x10,
    'CBS_OWNERDRAWVARIABLE': 0x20, 'CBS_AUTOHSCROLL': 0x40, 'CBS_OEMCONVERT': 0x80,
    'CBS_SORT': 0x100, 'CBS_HASSTRINGS': 0x200, 'CBS_NOINTEGRALHEIGHT': 0x400,
    'CBS_DISABLENOSCROLL': 0x800, 'CBS_UPPERCASE': 0x2000, 'CBS_LOWERCASE': 0x4000,
    'SBS_HORZ': 0x0, 'SBS_VERT': 0x1,
    'IDOK': 1, 'IDCANCEL': 2, 'IDABORT': 3, 'IDRETRY': 4, 'IDIGNORE': 5, 'IDYES': 6, 'IDNO': 7,
    'IDCLOSE': 8, 'IDHELP': 9, 'IDC_STATIC': -1,
})

RT_DIALOG = 5
WS_CHILD_VISIBLE = 0x50000000
WS_CAPTION = 0x00C00000
DS_SETFONT = 0x40
DIALOG_DEFAULT_STYLE = 0x80880000   # WS_POPUP | WS_BORDER | WS_SYSMENU

# The standard control classes stored as ordinals.
CLASS_ORDINALS = {'BUTTON': 0x80, 'EDIT': 0x81, 'STATIC': 0x82, 'LISTBOX': 0x83,
                  'SCROLLBAR': 0x84, 'COMBOBOX': 0x85}

# Control statements: (class ordinal, default style, has a text).
CONTROL_KINDS = {
    'LTEXT': (0x82, 0x00020000, True),            # SS_LEFT | WS_GROUP
    'RTEXT': (0x82, 0x00020002, True),            # SS_RIGHT | WS_GROUP
    'CTEXT': (0x82, 0x00020001, True),            # SS_CENTER | WS_GROUP
    'PUSHBUTTON': (0x80, 0x00010000, True),       # BS_PUSHBUTTON | WS_TABSTOP
    'DEFPUSHBUTTON': (0x80, 0x00010001, True),
    'PUSHBOX': (0x80, 0x0001000A, True),
    'CHECKBOX': (0x80, 0x00010002, True),
    'AUTOCHECKBOX': (0x80, 0x00010003, True),
    'STATE3': (0x80, 0x00010005, True),
    'AUTO3STATE': (0x80, 0x00010006, True),
    'RADIOBUTTON': (0x80, 0x00000004, True),
    'AUTORADIOBUTTON': (0x80, 0x00000009, True),
    'GROUPBOX': (0x80, 0x00000007, True),
    'EDITTEXT': (0x81, 0x00810000, False),        # ES_LEFT | WS_BORDER | WS_TABSTOP
    'LISTBOX': (0x83, 0x00800001, False),         # LBS_NOTIFY | WS_BORDER
    'COMBOBOX': (0x85, 0x00010000, False),        # CBS_SIMPLE | WS_TABSTOP
    'SCROLLBAR': (0x84, 0x00000000, False),       # SBS_HORZ
}

DEFAULT_LANGUAGE = 0x0409


class ScriptError(Exception):
    pass


class Token:
    __slots__ = ('kind', 'value', 'where', 'long')

    def __init__(self, kind, value, where, long=False):
        self.kind = kind      # 'num', 'str', 'id', 'punct'
        self.value = value
        self.where = where    # "file:line"
        self.long = long      # a number with an L suffix

    def __repr__(self):
        return '%s(%r)' % (self.kind, self.value)


TOKEN_RE = re.compile(r'''
    (?P<space>[ \t\r\f\v]+)
  | (?P<num>(?:0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*)
  | (?P<str>[lL]?"(?:[^"\\\n]|\\.|"")*")
  | (?P<id>[A-Za-z_][A-Za-z0-9_]*)
  | (?P<punct>[{}(),|&+\-~!])
''', re.VERBOSE)

ESCAPES = {'n': '\n', 't': '\t', 'r': '\r', 'a': '\a', 'b': '\b', 'f': '\f',
           'v': '\v', '\\': '\\', '"': '"', "'": "'", '0': '\0', '?': '?'}


def unquote(text, where):
    if text[0] in 'lL':
        text = text[1:]
    body = text[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '"':          # "" inside a literal is one quote
            out.append('"')
            i += 2
            continue
        if c != '\\':
            out.append(c)
            i += 1
            continue
        i += 1
        if i >= len(body):
            raise ScriptError('%s: a text ends with a backslash' % where)
        e = body[i]
        if e in 'xX':
            m = re.match(r'[0-9A-Fa-f]{1,4}', body[i + 1:])
            if not m:
                raise ScriptError('%s: \\x needs hex digits' % where)
            out.append(chr(int(m.group(0), 16)))
            i += 1 + len(m.group(0))
        elif e in '01234567':
            m = re.match(r'[0-7]{1,3}', body[i:])
            out.append(chr(int(m.group(0), 8)))
            i += len(m.group(0))
        elif e in ESCAPES:
            out.append(ESCAPES[e])
            i += 1
        else:
            raise ScriptError('%s: unknown escape \\%s' % (where, e))
    return ''.join(out)


def parse_number(text):
    digits = text.rstrip('uUlL')
    return int(digits, 16) if digits[:2] in ('0x', '0X') else int(digits, 10), \
        'l' in text[len(digits):].lower()


class Preprocessor:
    """Reads a script and what it includes into a list of tokens, handling the
    directives and substituting #defines."""

    def __init__(self, include_dirs, defines):
        self.include_dirs = include_dirs
        self.defines = {}     # name -> list of tokens
        for name, value in BUILTIN_DEFINES.items():
            self.defines[name] = [Token('num', value, '<builtin>')]
        for name, value in defines.items():
            self.defines[name] = self.tokenize_line(value, '<command line>')
        self.dependencies = []
        self.tokens = []

    def find_include(self, name, current_dir, where):
        for d in [current_dir] + self.include_dirs:
            path = os.path.join(d, name)
            if os.path.isfile(path):
                return os.path.abspath(path)
        raise ScriptError('%s: cannot find include file "%s"' % (where, name))

    def tokenize_line(self, line, where):
        tokens = []
        pos = 0
        while pos < len(line):
            m = TOKEN_RE.match(line, pos)
            if not m:
                raise ScriptError('%s: unexpected character %r' % (where, line[pos]))
            pos = m.end()
            kind = m.lastgroup
            text = m.group(kind)
            if kind == 'space':
                continue
            if kind == 'num':
                value, is_long = parse_number(text)
                tokens.append(Token('num', value, where, is_long))
            elif kind == 'str':
                tokens.append(Token('str', unquote(text, where), where))
            elif kind == 'id':
                tokens.append(Token('id', text, where))
            else:
                tokens.append(Token('punct', text, where))
        return tokens

    def expand(self, tokens, seen=()):
        out = []
        for t in tokens:
            if t.kind == 'id' and t.value in self.defines and t.value not in seen:
                out.extend(self.expand(self.defines[t.value], seen + (t.value,)))
            else:
                out.append(t)
        return out

    def condition(self, text, where):
        text = re.sub(r'defined\s*\(\s*(\w+)\s*\)|defined\s+(\w+)',
                      lambda m: '1' if (m.group(1) or m.group(2)) in self.defines else '0', text)
        tokens = self.expand(self.tokenize_line(text, where))
        tokens = [Token('num', 0, where) if t.kind == 'id' and t.value != 'NOT' else t
                  for t in tokens]
        parser = Parser(tokens, self)
        value = parser.expression()
        if not parser.at_end():
            raise ScriptError('%s: cannot read the condition "%s"' % (where, text))
        return value != 0

    @staticmethod
    def strip_comments(text, in_comment):
        """Removes // and /* */ comments from one line; answers the line and
        whether a block comment is still open at its end."""
        out = []
        i = 0
        in_string = False
        while i < len(text):
            if in_comment:
                end = text.find('*/', i)
                if end < 0:
                    return ''.join(out), True
                i = end + 2
                in_comment = False
                out.append(' ')
                continue
            c = text[i]
            if in_string:
                out.append(c)
                if c == '\\' and i + 1 < len(text):
                    out.append(text[i + 1])
                    i += 1
                elif c == '"':
                    in_string = False
                i += 1
                continue
            if c == '"':
                in_string = True
                out.append(c)
                i += 1
            elif text.startswith('//', i):
                break
            elif text.startswith('/*', i):
                in_comment = True
                i += 2
            else:
                out.append(c)
                i += 1
        return ''.join(out), in_comment

    def read(self, path, header_only=False, depth=0):
        if depth > 20:
            raise ScriptError('%s: includes nest too deeply' % path)
        path = os.path.abspath(path)
        if path not in self.dependencies:
            self.dependencies.append(path)
        with open(path, 'rb') as f:
            raw = f.read()
        # Scripts are UTF-8; one that starts with a UTF-16 byte-order mark,
        # as Windows tools often write them, is UTF-16.
        if raw[:2] in (b'\xff\xfe', b'\xfe\xff'):
            text = raw.decode('utf-16')
        else:
            text = raw.decode('utf-8-sig')
        lines = text.split('\n')
        current_dir = os.path.dirname(path)
        # Each level: [taking lines now, a branch was taken already, outer level taking]
        stack = []
        taking = True
        in_comment = False
        pending = ''
        for number, raw in enumerate(lines, 1):
            where = '%s:%d' % (os.path.basename(path), number)
            line, in_comment = self.strip_comments(raw, in_comment)
            if pending:
                line = pending + ' ' + line
                pending = ''
            if line.endswith('\\'):
                pending = line[:-1]
                continue
            stripped = line.strip()
            if stripped.startswith('#'):
                m = re.match(r'#\s*(\w+)\s*(.*)$', stripped)
                if not m:
                    raise ScriptError('%s: bad directive' % where)
                directive, rest = m.group(1), m.group(2).strip()
                if directive in ('ifdef', 'ifndef', 'if'):
                    if directive == 'ifdef':
                        value = rest in self.defines
                    elif directive == 'ifndef':
                        value = rest not in self.defines
                    else:
                        value = taking and self.condition(rest, where)
                    stack.append([taking and value, taking and value, taking])
                    taking = taking and value
                elif directive == 'elif':
                    if not stack:
                        raise ScriptError('%s: #elif without #if' % where)
                    top = stack[-1]
                    value = top[2] and not top[1] and self.condition(rest, where)
                    top[0] = value
                    top[1] = top[1] or value
                    taking = value
                elif directive == 'else':
                    if not stack:
                        raise ScriptError('%s: #else without #if' % where)
                    top = stack[-1]
                    top[0] = top[2] and not top[1]
                    top[1] = True
                    taking = top[0]
                elif directive == 'endif':
                    if not stack:
                        raise ScriptError('%s: #endif without #if' % where)
                    taking = stack.pop()[2]
                elif not taking:
                    continue
                elif directive == 'define':
                    m = re.match(r'([A-Za-z_]\w*)(\(?)\s*(.*)$', rest)
                    if not m:
                        raise ScriptError('%s: bad #define' % where)
                    if m.group(2):
                        continue   # function-like macros do not concern resources
                    self.defines[m.group(1)] = self.tokenize_line(m.group(3), where)
                elif directive == 'undef':
                    self.defines.pop(rest, None)
                elif directive == 'include':
                    m = re.match(r'["<]([^">]+)[">]', rest)
                    if not m:
                        raise ScriptError('%s: bad #include' % where)
                    name = m.group(1)
                    found = self.find_include(name, current_dir, where)
                    is_header = os.path.splitext(name)[1].lower() in ('.h', '.hh', '.hpp', '.hxx')
                    self.read(found, header_only or is_header, depth + 1)
                elif directive in ('pragma', 'error', 'line'):
                    if directive == 'error':
                        raise ScriptError('%s: #error %s' % (where, rest))
                else:
                    raise ScriptError('%s: unknown directive #%s' % (where, directive))
                continue
            if not taking or header_only or not stripped:
                continue
            self.tokens.extend(self.expand(self.tokenize_line(line, where)))
        if stack:
            raise ScriptError('%s: #if without #endif' % path)


class Parser:
    def __init__(self, tokens, pre):
        self.tokens = tokens
        self.pos = 0
        self.pre = pre

    def at_end(self):
        return self.pos >= len(self.tokens)

    def peek(self, offset=0):
        i = self.pos + offset
        return self.tokens[i] if i < len(self.tokens) else None

    def where(self):
        t = self.peek() or (self.tokens[-1] if self.tokens else None)
        return t.where if t else '<end>'

    def next(self):
        t = self.peek()
        if t is None:
            raise ScriptError('unexpected end of the script')
        self.pos += 1
        return t

    def is_word(self, word, offset=0):
        t = self.peek(offset)
        return t is not None and t.kind == 'id' and t.value.upper() == word

    def is_punct(self, p):
        t = self.peek()
        return t is not None and t.kind == 'punct' and t.value == p

    def accept_punct(self, p):
        if self.is_punct(p):
            self.pos += 1
            return True
        return False

    def expect_punct(self, p):
        if not self.accept_punct(p):
            raise ScriptError('%s: "%s" expected' % (self.where(), p))

    def begin(self):
        if self.accept_punct('{'):
            return
        if self.is_word('BEGIN'):
            self.pos += 1
            return
        raise ScriptError('%s: BEGIN or { expected' % self.where())

    def at_close(self):
        return self.is_punct('}') or self.is_word('END')

    def close(self):
        if self.accept_punct('}'):
            return
        if self.is_word('END'):
            self.pos += 1
            return
        raise ScriptError('%s: END or } expected' % self.where())

    # Expressions over numbers; #defines were expanded while reading.
    def primary(self):
        t = self.next()
        if t.kind == 'num':
            return t.value
        if t.kind == 'punct' and t.value == '(':
            v = self.expression()
            self.expect_punct(')')
            return v
        if t.kind == 'punct' and t.value == '-':
            return -self.primary()
        if t.kind == 'punct' and t.value == '~':
            return ~self.primary()
        if t.kind == 'punct' and t.value == '!':
            return 0 if self.primary() else 1
        if t.kind == 'id' and t.value.upper() == 'NOT':
            return ~self.primary()
        raise ScriptError('%s: a number expected, found %r' % (t.where, t.value))

    def additive(self):
        v = self.primary()
        while self.is_punct('+') or self.is_punct('-'):
            op = self.next().value
            r = self.primary()
            v = v + r if op == '+' else v - r
        return v

    def conjunction(self):
        v = self.additive()
        while self.accept_punct('&'):
            v &= self.additive()
        return v

    def expression(self):
        v = self.conjunction()
        while self.accept_punct('|'):
            v |= self.conjunction()
        return v

    def is_number_start(self):
        t = self.peek()
        if t is None:
            return False
        return t.kind == 'num' or (t.kind == 'punct' and t.value in '(-~!') or \
            (t.kind == 'id' and t.value.upper() == 'NOT')

    def number_is_long(self):
        t = self.peek()
        return t is not None and t.kind == 'num' and t.long

    def text(self, concatenate=False):
        t = self.next()
        if t.kind != 'str':
            raise ScriptError('%s: a quoted text expected' % t.where)
        value = t.value
        while concatenate and self.peek() is not None and self.peek().kind == 'str':
            value += self.next().value
        return value


class Resources:
    def __init__(self):
        self.entries = {}     # (type, name, language) -> bytes
        self.order = []
        self.strings = {}     # (language, id) -> text
        self.next_icon_id = 1
        self.next_cursor_id = 1

    def add(self, rtype, name, language, data, where):
        key = (rtype, name, language)
        if key in self.entries:
            raise ScriptError('%s: resource %s of type %s (language 0x%04x) is defined twice'
                              % (where, name, rtype, language))
        self.entries[key] = bytes(data)
        self.order.append(key)


def read_file(path, where):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError as e:
        raise ScriptError('%s: cannot read "%s": %s' % (where, path, e.strerror))


def name_or_id(parser):
    """A resource name: an id (number or #define) or a text name, upper-cased."""
    t = parser.peek()
    if parser.is_number_start():
        value = parser.expression()
        if not 0 < value <= 0xFFFF:
            raise ScriptError('%s: resource id %d is out of range' % (t.where, value))
        return value
    t = parser.next()
    if t.kind in ('id', 'str') and t.value:
        return t.value.upper()
    raise ScriptError('%s: a resource name or id expected' % t.where)


def resource_options(parser, language):
    """Optional LANGUAGE/CHARACTERISTICS/VERSION and memory flags after a
    resource's type; answers the resource's language."""
    while True:
        if parser.is_word('LANGUAGE'):
            parser.next()
            language = language_pair(parser)
        elif parser.is_word('CHARACTERISTICS') or parser.is_word('VERSION'):
            parser.next()
            parser.expression()
        elif parser.peek() is not None and parser.peek().kind == 'id' and \
                parser.peek().value.upper() in MEMORY_FLAGS:
            parser.next()
        else:
            return language


def language_pair(parser):
    primary = parser.expression()
    parser.expect_punct(',')
    sub = parser.expression()
    if not (0 <= primary <= 0x3FF and 0 <= sub <= 0x3F):
        raise ScriptError('%s: bad LANGUAGE %d, %d' % (parser.where(), primary, sub))
    return (sub << 10) | primary


def compile_stringtable(parser, res, language, where):
    language = resource_options(parser, language)
    parser.begin()
    while not parser.at_close():
        here = parser.where()
        ident = parser.expression()
        if not 0 <= ident <= 0xFFFF:
            raise ScriptError('%s: string id %d is out of range' % (here, ident))
        parser.accept_punct(',')
        text = parser.text(concatenate=True)
        key = (language, ident)
        if key in res.strings:
            raise ScriptError('%s: string %d is defined twice' % (here, ident))
        if len(text.encode('utf-16-le')) // 2 > 0xFFFF:
            raise ScriptError('%s: string %d is too long' % (here, ident))
        res.strings[key] = text
    parser.close()


def rcdata_block(parser):
    data = bytearray()
    parser.begin()
    while not parser.at_close():
        t = parser.peek()
        if t.kind == 'str':
            data += parser.text().encode('utf-8')
        else:
            is_long = parser.number_is_long()
            value = parser.expression()
            data += struct.pack('<I' if is_long else '<H',
                                value & (0xFFFFFFFF if is_long else 0xFFFF))
        parser.accept_punct(',')
    parser.close()
    return bytes(data)


def compile_icon(res, name, language, data, where):
    if len(data) < 6:
        raise ScriptError('%s: the icon file is too short' % where)
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    if reserved != 0 or kind != 1 or len(data) < 6 + 16 * count:
        raise ScriptError('%s: not an icon file' % where)
    group = bytearray(struct.pack('<HHH', 0, 1, count))
    for i in range(count):
        w, h, colours, r, planes, bits, size, offset = struct.unpack_from(
            '<BBBBHHII', data, 6 + 16 * i)
        if offset + size > len(data):
            raise ScriptError('%s: icon image %d lies outside the file' % (where, i))
        while (RT_ICON, res.next_icon_id, language) in res.entries:
            res.next_icon_id += 1
        ident = res.next_icon_id
        res.next_icon_id += 1
        res.add(RT_ICON, ident, language, data[offset:offset + size], where)
        group += struct.pack('<BBBBHHIH', w, h, colours, r, planes, bits, size, ident)
    res.add(RT_GROUP_ICON, name, language, group, where)


def compile_cursor(res, name, language, data, where):
    """A .cur file: each image becomes an RT_CURSOR resource (its hot spot as
    two WORDs, then the image) and the directory an RT_GROUP_CURSOR."""
    if len(data) < 6:
        raise ScriptError('%s: the cursor file is too short' % where)
    reserved, kind, count = struct.unpack_from('<HHH', data, 0)
    if reserved != 0 or kind != 2 or len(data) < 6 + 16 * count:
        raise ScriptError('%s: not a cursor file' % where)
    group = bytearray(struct.pack('<HHH', 0, 2, count))
    for i in range(count):
        w, h, colours, r, hot_x, hot_y, size, offset = struct.unpack_from(
            '<BBBBHHII', data, 6 + 16 * i)
        if offset + size > len(data) or size < 16:
            raise ScriptError('%s: cursor image %d lies outside the file' % (where, i))
        image = data[offset:offset + size]
        planes, bits = struct.unpack_from('<HH', image, 12)
        while (RT_CURSOR, res.next_cursor_id, language) in res.entries:
            res.next_cursor_id += 1
        ident = res.next_cursor_id
        res.next_cursor_id += 1
        res.add(RT_CURSOR, ident, language, struct.pack('<HH', hot_x, hot_y) + image, where)
        group += struct.pack('<HHHHIH', w or 256, 2 * (h or 256), planes, bits, size + 4, ident)
    res.add(RT_GROUP_CURSOR, name, language, group, where)


def style_value(parser, style):
    """A style written as terms joined by |: each term adds its bits, and
    "NOT x" takes x's bits away, starting from the given style."""
    while True:
        if parser.is_word('NOT'):
            parser.next()
            style &= ~parser.primary()
        else:
            style |= parser.conjunction()
        if not parser.accept_punct('|'):
            return style & 0xFFFFFFFF


def text_or_ordinal(parser):
    """A control's text or an icon's name: a quoted text, or a number that
    becomes an ordinal. Answers ('text', str) or ('ord', n)."""
    t = parser.peek()
    if t is not None and t.kind == 'str':
        return ('text', parser.text(concatenate=True))
    if parser.is_number_start():
        value = parser.expression()
        if not 0 <= value <= 0xFFFF:
            raise ScriptError('%s: ordinal %d is out of range' % (t.where, value))
        return ('ord', value)
    raise ScriptError('%s: a text or a number expected' % parser.where())


def utf16z(text):
    return (text + '\0').encode('utf-16-le')


def name_or_ordinal_bytes(value):
    kind, v = value
    if kind == 'ord':
        return struct.pack('<HH', 0xFFFF, v)
    return utf16z(v)


def dialog_numbers(parser, count, optional=0):
    """count numbers separated by commas, then up to `optional` more."""
    values = []
    for i in range(count):
        if i:
            parser.expect_punct(',')
        values.append(parser.expression())
    for _ in range(optional):
        if not parser.accept_punct(','):
            break
        values.append(parser.expression())
    return values


def compile_control(parser, extended):
    """One control statement -> a dict of its fields."""
    t = parser.next()
    kind = t.value.upper() if t.kind == 'id' else None
    c = {'exstyle': 0, 'helpid': 0, 'data': b''}
    if kind == 'CONTROL':
        c['title'] = text_or_ordinal(parser)
        parser.expect_punct(',')
        c['id'] = parser.expression()
        parser.expect_punct(',')
        ct = parser.peek()
        if ct is not None and ct.kind == 'str':
            cls = parser.text()
        elif ct is not None and ct.kind == 'id':
            cls = parser.next().value
        elif parser.is_number_start():
            cls = parser.expression()
        else:
            raise ScriptError('%s: a control class expected' % parser.where())
        if isinstance(cls, int):
            c['class'] = ('ord', cls)
        elif cls.upper() in CLASS_ORDINALS:
            c['class'] = ('ord', CLASS_ORDINALS[cls.upper()])
        else:
            c['class'] = ('text', cls)
        parser.expect_punct(',')
        c['style'] = style_value(parser, WS_CHILD_VISIBLE)
        parser.expect_punct(',')
        c['x'], c['y'], c['cx'], c['cy'] = dialog_numbers(parser, 4)
        if parser.accept_punct(','):
            c['exstyle'] = style_value(parser, 0)
            if parser.accept_punct(','):
                c['helpid'] = parser.expression()
    elif kind == 'ICON':
        c['title'] = text_or_ordinal(parser)
        parser.expect_punct(',')
        c['id'] = parser.expression()
        parser.expect_punct(',')
        c['class'] = ('ord', 0x82)
        c['x'], c['y'] = dialog_numbers(parser, 2)
        c['cx'] = c['cy'] = 0
        c['style'] = WS_CHILD_VISIBLE | 0x3        # SS_ICON
        if parser.accept_punct(','):
            c['cx'], c['cy'] = dialog_numbers(parser, 2)
            if parser.accept_punct(','):
                c['style'] = style_value(parser, c['style'])
                if parser.accept_punct(','):
                    c['exstyle'] = style_value(parser, 0)
                    if parser.accept_punct(','):
                        c['helpid'] = parser.expression()
    elif kind in CONTROL_KINDS:
        ordinal, default, has_text = CONTROL_KINDS[kind]
        c['class'] = ('ord', ordinal)
        if has_text:
            c['title'] = ('text', parser.text(concatenate=True))
            parser.expect_punct(',')
        else:
            c['title'] = ('text', '')
        c['id'] = parser.expression()
        parser.expect_punct(',')
        c['x'], c['y'], c['cx'], c['cy'] = dialog_numbers(parser, 4)
        c['style'] = WS_CHILD_VISIBLE | default
        if parser.accept_punct(','):
            c['style'] = style_value(parser, c['style'])
            if parser.accept_punct(','):
                c['exstyle'] = style_value(parser, 0)
                if parser.accept_punct(','):
                    c['helpid'] = parser.expression()
    else:
        raise ScriptError('%s: a dialog control expected, found %r' % (t.where, t.value))
    if parser.is_punct('{') or parser.is_word('BEGIN'):
        c['data'] = rcdata_block(parser)
    for field in ('x', 'y', 'cx', 'cy'):
        if not -0x8000 <= c[field] <= 0x7FFF:
            raise ScriptError('%s: %s %d is out of range' % (t.where, field, c[field]))
    if len(c['data']) > 0xFFFF:
        raise ScriptError('%s: creation data too long' % t.where)
    if not extended and not -0x8000 <= c['id'] <= 0xFFFF:
        raise ScriptError('%s: control id %d does not fit 16 bits' % (t.where, c['id']))
    return c


def compile_dialog(parser, res, name, language, keyword, where):
    """A DIALOG (classic DLGTEMPLATE) or DIALOGEX (DLGTEMPLATEEX) template,
    laid out as the system reads it: little-endian, UTF-16 texts, each item
    on a 4-byte boundary."""
    extended = keyword == 'DIALOGEX'
    language = resource_options(parser, language)
    x, y, cx, cy = dialog_numbers(parser, 4)
    helpid = 0
    if extended and parser.accept_punct(','):
        helpid = parser.expression()
    style = None
    exstyle = 0
    caption = None
    font = None
    menu = ('text', '')
    cls = ('text', '')
    while True:
        if parser.is_word('STYLE'):
            parser.next()
            style = style_value(parser, 0)
        elif parser.is_word('EXSTYLE'):
            parser.next()
            exstyle = style_value(parser, 0)
        elif parser.is_word('CAPTION'):
            parser.next()
            caption = parser.text(concatenate=True)
        elif parser.is_word('FONT'):
            parser.next()
            size = parser.expression()
            parser.expect_punct(',')
            face = parser.text()
            extra = []
            while parser.accept_punct(','):
                extra.append(parser.expression())
            if len(extra) > 3 or (extra and not extended):
                raise ScriptError('%s: FONT takes weight, italic and charset in DIALOGEX only'
                                  % parser.where())
            extra += [0] * (3 - len(extra))
            font = (size, face, extra[0], extra[1], extra[2])
        elif parser.is_word('CLASS'):
            parser.next()
            cls = text_or_ordinal(parser)
        elif parser.is_word('MENU'):
            parser.next()
            menu = ('ord', parser.expression()) if parser.is_number_start() else \
                ('text', parser.next().value.upper())
        elif parser.is_word('LANGUAGE'):
            parser.next()
            language = language_pair(parser)
        elif parser.is_word('CHARACTERISTICS') or parser.is_word('VERSION'):
            parser.next()
            parser.expression()
        else:
            break
    if style is None:
        style = DIALOG_DEFAULT_STYLE
    if caption is not None:
        style |= WS_CAPTION
    if font is not None:
        style |= DS_SETFONT
    controls = []
    parser.begin()
    while not parser.at_close():
        controls.append(compile_control(parser, extended))
    parser.close()
    if len(controls) > 0xFFFF:
        raise ScriptError('%s: too many controls' % where)
    for field, value in (('x', x), ('y', y), ('cx', cx), ('cy', cy)):
        if not -0x8000 <= value <= 0x7FFF:
            raise ScriptError('%s: %s %d is out of range' % (where, field, value))

    out = bytearray()
    if extended:
        out += struct.pack('<HHIII', 1, 0xFFFF, helpid & 0xFFFFFFFF, exstyle, style)
    else:
        out += struct.pack('<II', style, exstyle)
    out += struct.pack('<Hhhhh', len(controls), x, y, cx, cy)
    out += name_or_ordinal_bytes(menu)
    out += name_or_ordinal_bytes(cls)
    out += utf16z(caption or '')
    if style & DS_SETFONT:
        size, face, weight, italic, charset = font if font else (8, 'MS Shell Dlg', 0, 0, 1)
        out += struct.pack('<H', size)
        if extended:
            out += struct.pack('<HBB', weight, italic, charset)
        out += utf16z(face)
    for c in controls:
        out += b'\0' * (-len(out) % 4)
        if extended:
            out += struct.pack('<III', c['helpid'] & 0xFFFFFFFF, c['exstyle'], c['style'])
            out += struct.pack('<hhhhI', c['x'], c['y'], c['cx'], c['cy'], c['id'] & 0xFFFFFFFF)
        else:
            out += struct.pack('<II', c['style'], c['exstyle'])
            out += struct.pack('<hhhhH', c['x'], c['y'], c['cx'], c['cy'], c['id'] & 0xFFFF)
        out += name_or_ordinal_bytes(c['class'])
        out += name_or_ordinal_bytes(c['title'])
        out += struct.pack('<H', len(c['data'])) + c['data']
    res.add(RT_DIALOG, name, language, out, where)


def version_node(key, value, value_length, text, children):
    body = bytearray(struct.pack('<HHH', 0, value_length, 1 if text else 0))
    body += (key + '\0').encode('utf-16-le')
    body += b'\0' * (-len(body) % 4)
    body += value
    for child in children:
        body += b'\0' * (-len(body) % 4)
        body += child
    if len(body) > 0xFFFF:
        raise ScriptError('the version record is too large')
    struct.pack_into('<H', body, 0, len(body))
    return bytes(body)


def version_block(parser):
    children = []
    parser.begin()
    while not parser.at_close():
        where = parser.where()
        if parser.is_word('BLOCK'):
            parser.next()
            key = parser.text()
            children.append(version_node(key, b'', 0, True, version_block(parser)))
        elif parser.is_word('VALUE'):
            parser.next()
            key = parser.text()
            texts = []
            numbers = bytearray()
            while parser.accept_punct(','):
                if parser.peek() is not None and parser.peek().kind == 'str':
                    texts.append(parser.text())
                else:
                    is_long = parser.number_is_long()
                    value = parser.expression()
                    numbers += struct.pack('<I' if is_long else '<H',
                                           value & (0xFFFFFFFF if is_long else 0xFFFF))
            if texts and numbers:
                raise ScriptError('%s: VALUE "%s" mixes texts and numbers' % (where, key))
            if texts:
                value = (''.join(texts) + '\0').encode('utf-16-le')
                children.append(version_node(key, value, len(value) // 2, True, []))
            else:
                children.append(version_node(key, bytes(numbers), len(numbers), False, []))
        else:
            raise ScriptError('%s: BLOCK or VALUE expected' % where)
    parser.close()
    return children


def compile_versioninfo(parser, res, name, language, where):
    fixed = {'FILEVERSION': (0, 0), 'PRODUCTVERSION': (0, 0), 'FILEFLAGSMASK': 0,
             'FILEFLAGS': 0, 'FILEOS': 0, 'FILETYPE': 0, 'FILESUBTYPE': 0}
    while True:
        t = parser.peek()
        if t is None or t.kind != 'id' or t.value.upper() not in fixed and \
                t.value.upper() != 'LANGUAGE' and t.value.upper() not in MEMORY_FLAGS:
            break
        word = parser.next().value.upper()
        if word == 'LANGUAGE':
            language = language_pair(parser)
        elif word in MEMORY_FLAGS:
            pass
        elif word in ('FILEVERSION', 'PRODUCTVERSION'):
            parts = [parser.expression()]
            while parser.accept_punct(','):
                parts.append(parser.expression())
            if len(parts) > 4 or any(not 0 <= p <= 0xFFFF for p in parts):
                raise ScriptError('%s: bad %s' % (t.where, word))
            parts += [0] * (4 - len(parts))
            fixed[word] = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3])
        else:
            fixed[word] = parser.expression() & 0xFFFFFFFF
    info = struct.pack('<13I', 0xFEEF04BD, 0x00010000,
                       fixed['FILEVERSION'][0], fixed['FILEVERSION'][1],
                       fixed['PRODUCTVERSION'][0], fixed['PRODUCTVERSION'][1],
                       fixed['FILEFLAGSMASK'], fixed['FILEFLAGS'], fixed['FILEOS'],
                       fixed['FILETYPE'], fixed['FILESUBTYPE'], 0, 0)
    children = version_block(parser)
    res.add(RT_VERSION, name, language,
            version_node('VS_VERSION_INFO', info, len(info), False, children), where)


def compile_script(parser, res, base_dir):
    language = DEFAULT_LANGUAGE
    while not parser.at_end():
        where = parser.where()
        if parser.is_word('LANGUAGE'):
            parser.next()
            language = language_pair(parser)
            continue
        if parser.is_word('STRINGTABLE'):
            parser.next()
            compile_stringtable(parser, res, language, where)
            continue
        name = name_or_id(parser)
        t = parser.next()
        keyword = t.value.upper() if t.kind == 'id' else None
        if keyword == 'VERSIONINFO':
            compile_versioninfo(parser, res, name, language, where)
            continue
        if keyword in ('DIALOG', 'DIALOGEX'):
            compile_dialog(parser, res, name, language, keyword, where)
            continue
        if keyword in ('MENU', 'MENUEX', 'ACCELERATORS', 'FONT', 'TEXTINCLUDE'):
            raise ScriptError('%s: %s resources are not supported' % (where, keyword))
        if t.kind == 'num':
            rtype = t.value
        elif keyword in TYPE_KEYWORDS:
            rtype = TYPE_KEYWORDS[keyword]
        elif t.kind in ('id', 'str') and t.value:
            rtype = t.value.upper()
        else:
            raise ScriptError('%s: a resource type expected' % t.where)
        if isinstance(rtype, int) and not 0 < rtype <= 0xFFFF:
            raise ScriptError('%s: resource type %d is out of range' % (t.where, rtype))
        language_here = resource_options(parser, language)
        if parser.peek() is not None and parser.peek().kind == 'str':
            file_token = parser.peek()
            path = os.path.join(base_dir, parser.text())
            data = read_file(path, file_token.where)
            parser.pre.dependencies.append(os.path.abspath(path))
        else:
            data = rcdata_block(parser)
        if rtype == RT_BITMAP and data[:2] == b'BM':
            data = data[14:]
        if rtype == RT_ICON:
            compile_icon(res, name, language_here, data, where)
        elif rtype == RT_CURSOR:
            compile_cursor(res, name, language_here, data, where)
        else:
            res.add(rtype, name, language_here, data, where)


def string_blocks(res):
    blocks = {}
    for (language, ident), text in res.strings.items():
        blocks.setdefault((language, (ident >> 4) + 1), {})[ident & 15] = text
    for (language, block), texts in sorted(blocks.items()):
        data = bytearray()
        for slot in range(16):
            encoded = texts.get(slot, '').encode('utf-16-le')
            data += struct.pack('<H', len(encoded) // 2) + encoded
        res.add(RT_STRING, block, language, data, 'STRINGTABLE')


def encode_blob(res):
    body = bytearray()
    for key in res.order:
        rtype, name, language = key
        data = res.entries[key]
        type_text = '' if isinstance(rtype, int) else rtype
        name_text = '' if isinstance(name, int) else name
        type_units = type_text.encode('utf-16-le')
        name_units = name_text.encode('utf-16-le')
        entry = bytearray(struct.pack('<IIHHHHHH', 0, len(data), language,
                                      rtype if isinstance(rtype, int) else 0, len(type_units) // 2,
                                      name if isinstance(name, int) else 0, len(name_units) // 2, 0))
        entry += type_units + name_units
        entry += b'\0' * (-len(entry) % 4)
        entry += data
        entry += b'\0' * (-len(entry) % 4)
        struct.pack_into('<I', entry, 0, len(entry))
        body += entry
    size = 16 + len(body)
    size += -size % 8
    blob = bytearray(b'VYXRSRC1' + struct.pack('<II', size, len(res.order))) + body
    blob += b'\0' * (size - len(blob))
    return bytes(blob)


def write_source(out, blob, module, script):
    lines = ['// Generated by rescomp.py from %s for the module %s. Do not edit.'
             % (os.path.basename(script), module),
             '#include "win32/resource.h"',
             '',
             'namespace {',
             '',
             '// The section lets the loader find the resources in the module file too.',
             'alignas(8) __attribute__((section("vyxrsrc"), used)) const unsigned char kResources[] = {']
    for i in range(0, len(blob), 20):
        lines.append('    ' + ','.join('0x%02x' % b for b in blob[i:i + 20]) + ',')
    lines += ['};',
              '',
              'const win32::ResourceRegistration kRegistration(kResources, sizeof kResources);',
              '',
              '}  // namespace',
              '']
    text = '\n'.join(lines)
    try:
        with open(out, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, 'w', encoding='utf-8') as f:
        f.write(text)


def write_depfile(path, out, dependencies):
    def escape(p):
        return p.replace('\\', '\\\\').replace(' ', '\\ ').replace('#', '\\#').replace('$', '$$')
    with open(path, 'w', encoding='utf-8') as f:
        f.write('%s: %s\n' % (escape(out), ' \\\n  '.join(escape(d) for d in dependencies)))


def compile_file(script, include_dirs=(), defines=None):
    pre = Preprocessor(list(include_dirs), defines or {})
    pre.read(script)
    parser = Parser(pre.tokens, pre)
    res = Resources()
    compile_script(parser, res, os.path.dirname(os.path.abspath(script)))
    string_blocks(res)
    return encode_blob(res), pre.dependencies


def main(argv):
    ap = argparse.ArgumentParser(description='Compiles a resource script into C++.')
    ap.add_argument('--module', required=True, help='the module the resources belong to')
    ap.add_argument('--out', required=True, help='the C++ source to write')
    ap.add_argument('--depfile', help='a make-style list of the files read')
    ap.add_argument('-I', dest='include', action='append', default=[], help='include folder')
    ap.add_argument('-D', dest='define', action='append', default=[], help='NAME[=value]')
    ap.add_argument('script')
    args = ap.parse_args(argv)
    defines = {}
    for d in args.define:
        name, _, value = d.partition('=')
        defines[name] = value or '1'
    try:
        blob, dependencies = compile_file(args.script, args.include, defines)
    except ScriptError as e:
        sys.stderr.write('rescomp: %s\n' % e)
        return 1
    except (OSError, UnicodeDecodeError) as e:
        sys.stderr.write('rescomp: %s\n' % e)
        return 1
    write_source(args.out, blob, args.module, args.script)
    if args.depfile:
        write_depfile(args.depfile, args.out, dependencies)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
