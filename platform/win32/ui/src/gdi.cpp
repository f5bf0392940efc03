// The table of drawing handles.
#include <cstring>
#include <map>
#include <mutex>

#include "internal.h"
#include "win32/errors.h"

namespace win32::ui {

namespace {

struct GdiObject {
  GdiKind kind = GdiKind::None;
  bool stock = false;
  LOGFONTA font{};
  BITMAP bitmap{};
  COLORREF color = 0;
  HWND window = nullptr;  // device contexts of a window
  bool cursor = false;    // icons: a cursor, with its hot spot
  POINT hotspot{};
  std::map<GdiKind, HGDIOBJ> selected;
};

struct GdiTable {
  std::mutex mutex;
  std::map<uintptr_t, GdiObject> objects;
  uintptr_t next = 0x00200004;
  std::map<int, HGDIOBJ> stock;
};

GdiTable& table() {
  static GdiTable* t = new GdiTable;
  return *t;
}

HGDIOBJ addLocked(GdiObject o) {
  GdiTable& t = table();
  uintptr_t id = t.next;
  t.next += 4;
  t.objects[id] = std::move(o);
  return reinterpret_cast<HGDIOBJ>(id);
}

GdiObject* lookupLocked(const void* h) {
  auto it = table().objects.find(reinterpret_cast<uintptr_t>(h));
  return it == table().objects.end() ? nullptr : &it->second;
}

LOGFONTA makeFont(LONG height, LONG weight, BYTE charSet, BYTE pitch, const char* face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWeight = weight;
  f.lfCharSet = charSet;
  f.lfPitchAndFamily = pitch;
  std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

}  // namespace

GdiKind gdiKind(const void* handle) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(handle);
  return o ? o->kind : GdiKind::None;
}

bool fontRecord(HFONT font, LOGFONTA* out) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(font);
  if (!o || o->kind != GdiKind::Font) return false;
  if (out) *out = o->font;
  return true;
}

bool iconDetails(HICON icon, IconDetails* out) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(icon);
  if (!o || o->kind != GdiKind::Icon) return false;
  if (out) {
    out->width = o->bitmap.bmWidth;
    out->height = o->bitmap.bmHeight;
    out->cursor = o->cursor;
    out->hotspot = o->hotspot;
  }
  return true;
}

size_t liveGdiObjects() {
  std::lock_guard<std::mutex> g(table().mutex);
  size_t n = 0;
  for (auto& [id, o] : table().objects)
    if (!o.stock) ++n;
  return n;
}

HFONT defaultGuiFont() { return GetStockObject(DEFAULT_GUI_FONT); }

HDC windowDC(HWND hwnd) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject o;
  o.kind = GdiKind::DC;
  o.window = hwnd;
  return reinterpret_cast<HDC>(addLocked(std::move(o)));
}

bool releaseDC(HDC dc) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(dc);
  if (!o || o->kind != GdiKind::DC) return false;
  table().objects.erase(reinterpret_cast<uintptr_t>(dc));
  return true;
}

HWND dcWindow(HDC dc) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(dc);
  return o && o->kind == GdiKind::DC ? o->window : nullptr;
}

HBRUSH stockSysBrush(int index, COLORREF color) {
  std::lock_guard<std::mutex> g(table().mutex);
  auto& s = table().stock;
  int key = 1000 + index;
  auto it = s.find(key);
  if (it != s.end()) return it->second;
  GdiObject o;
  o.kind = GdiKind::Brush;
  o.stock = true;
  o.color = color;
  return s[key] = addLocked(std::move(o));
}

HICON systemIcon(int ordinal, int size) {
  std::lock_guard<std::mutex> g(table().mutex);
  auto& s = table().stock;
  int key = 100000 + ordinal;
  auto it = s.find(key);
  if (it != s.end()) return reinterpret_cast<HICON>(it->second);
  GdiObject o;
  o.kind = GdiKind::Icon;
  o.stock = true;
  o.bitmap.bmWidth = size;
  o.bitmap.bmHeight = size;
  return reinterpret_cast<HICON>(s[key] = addLocked(std::move(o)));
}

}  // namespace win32::ui

using namespace win32::ui;

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject o;
  o.kind = GdiKind::Font;
  o.font = *font;
  o.font.lfFaceName[LF_FACESIZE - 1] = 0;
  return addLocked(std::move(o));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA f{};
  f.lfHeight = height;
  f.lfWidth = width;
  f.lfEscapement = escapement;
  f.lfOrientation = orientation;
  f.lfWeight = weight;
  f.lfItalic = static_cast<BYTE>(italic);
  f.lfUnderline = static_cast<BYTE>(underline);
  f.lfStrikeOut = static_cast<BYTE>(strikeOut);
  f.lfCharSet = static_cast<BYTE>(charSet);
  f.lfOutPrecision = static_cast<BYTE>(outPrecision);
  f.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  f.lfQuality = static_cast<BYTE>(quality);
  f.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  if (face) std::strncpy(f.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&f);
}

HGDIOBJ GetStockObject(int which) {
  std::lock_guard<std::mutex> g(table().mutex);
  auto& s = table().stock;
  auto it = s.find(which);
  if (it != s.end()) return it->second;
  GdiObject o;
  o.stock = true;
  switch (which) {
    case WHITE_BRUSH: o.kind = GdiKind::Brush; o.color = RGB(255, 255, 255); break;
    case LTGRAY_BRUSH: o.kind = GdiKind::Brush; o.color = RGB(192, 192, 192); break;
    case GRAY_BRUSH: o.kind = GdiKind::Brush; o.color = RGB(128, 128, 128); break;
    case DKGRAY_BRUSH: o.kind = GdiKind::Brush; o.color = RGB(64, 64, 64); break;
    case BLACK_BRUSH: o.kind = GdiKind::Brush; o.color = RGB(0, 0, 0); break;
    case NULL_BRUSH: o.kind = GdiKind::Brush; o.color = 0xFFFFFFFFu; break;
    case WHITE_PEN: o.kind = GdiKind::Pen; o.color = RGB(255, 255, 255); break;
    case BLACK_PEN: o.kind = GdiKind::Pen; o.color = 0; break;
    case NULL_PEN: o.kind = GdiKind::Pen; o.color = 0xFFFFFFFFu; break;
    // The stock fonts, as their records describe them at 96 dots per inch.
    case OEM_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, 255, FIXED_PITCH | FF_MODERN, "Terminal"); break;
    case ANSI_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"); break;
    case ANSI_VAR_FONT: o.kind = GdiKind::Font; o.font = makeFont(12, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"); break;
    case SYSTEM_FONT: o.kind = GdiKind::Font; o.font = makeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"); break;
    case DEVICE_DEFAULT_FONT: o.kind = GdiKind::Font; o.font = makeFont(16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"); break;
    case SYSTEM_FIXED_FONT: o.kind = GdiKind::Font; o.font = makeFont(15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Fixedsys"); break;
    case DEFAULT_GUI_FONT: o.kind = GdiKind::Font; o.font = makeFont(-11, FW_NORMAL, DEFAULT_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg"); break;
    default: return nullptr;
  }
  return s[which] = addLocked(std::move(o));
}

int GetObjectA(HGDIOBJ object, int size, LPVOID out) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const void* src = nullptr;
  int need = 0;
  switch (o->kind) {
    case GdiKind::Font: src = &o->font; need = sizeof(LOGFONTA); break;
    case GdiKind::Bitmap: src = &o->bitmap; need = sizeof(BITMAP); break;
    case GdiKind::Brush: src = &o->color; need = sizeof(COLORREF); break;
    default: return 0;
  }
  if (!out) return need;
  int n = size < need ? size : need;
  if (n <= 0) return 0;
  std::memcpy(out, src, static_cast<size_t>(n));
  return n;
}

DWORD GetObjectType(HGDIOBJ object) {
  switch (gdiKind(object)) {
    case GdiKind::Font: return OBJ_FONT;
    case GdiKind::Bitmap: return OBJ_BITMAP;
    case GdiKind::Brush: return OBJ_BRUSH;
    case GdiKind::Pen: return OBJ_PEN;
    case GdiKind::DC: return OBJ_DC;
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(object);
  if (!o || o->kind == GdiKind::DC || o->kind == GdiKind::Icon) return FALSE;
  if (o->stock) return TRUE;  // stock objects stay
  table().objects.erase(reinterpret_cast<uintptr_t>(object));
  return TRUE;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject o;
  o.kind = GdiKind::Brush;
  o.color = color;
  return addLocked(std::move(o));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void*) {
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject o;
  o.kind = GdiKind::Bitmap;
  o.bitmap.bmWidth = width;
  o.bitmap.bmHeight = height;
  o.bitmap.bmPlanes = static_cast<WORD>(planes);
  o.bitmap.bmBitsPixel = static_cast<WORD>(bitsPerPixel);
  o.bitmap.bmWidthBytes = ((width * static_cast<LONG>(bitsPerPixel) + 15) / 16) * 2;
  return addLocked(std::move(o));
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) { return CreateBitmap(width, height, 1, 32, nullptr); }

HDC CreateCompatibleDC(HDC) { return windowDC(nullptr); }
BOOL DeleteDC(HDC dc) { return releaseDC(dc); }

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* d = lookupLocked(dc);
  GdiObject* o = lookupLocked(object);
  if (!d || d->kind != GdiKind::DC || !o) return nullptr;
  HGDIOBJ old = d->selected.count(o->kind) ? d->selected[o->kind] : nullptr;
  d->selected[o->kind] = object;
  return old;
}

int GetDeviceCaps(HDC, int index) {
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 32;
    default: return 0;
  }
}

HICON CreateIconRecord(int width, int height) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject o;
  o.kind = GdiKind::Icon;
  o.bitmap.bmWidth = width;
  o.bitmap.bmHeight = height;
  return reinterpret_cast<HICON>(addLocked(std::move(o)));
}

BOOL DestroyIcon(HICON icon) {
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(icon);
  if (!o || o->kind != GdiKind::Icon) return FALSE;
  if (!o->stock) table().objects.erase(reinterpret_cast<uintptr_t>(icon));
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) { return DestroyIcon(cursor); }

namespace win32::ui {

// An icon or cursor image as resources keep it: a cursor starts with its hot
// spot; then a BITMAPINFOHEADER whose height counts the image and its mask.
HICON iconFromImage(const uint8_t* data, size_t size, bool cursor, int width, int height) {
  size_t at = cursor ? 4 : 0;
  if (size < at + 16) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  HICON icon = CreateIconRecord(width, height);
  std::lock_guard<std::mutex> g(table().mutex);
  GdiObject* o = lookupLocked(icon);
  o->cursor = cursor;
  if (cursor) {
    o->hotspot.x = data[0] | (data[1] << 8);
    o->hotspot.y = data[2] | (data[3] << 8);
  }
  return icon;
}

void markShared(HICON icon) {
  std::lock_guard<std::mutex> g(table().mutex);
  if (GdiObject* o = lookupLocked(icon)) o->stock = true;
}

}  // namespace win32::ui
