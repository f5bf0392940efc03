// The table of drawing handles: device contexts, fonts, bitmaps, icons,
// cursors, brushes and pens as records. This layer keeps what the window
// system needs (fonts as LOGFONT records, sizes of bitmaps, the cursor);
// painting fills these records with pixels.
#pragma once

#include <string>

#include "win32/types.h"

typedef struct HDC__* HDC;
typedef struct HGDIOBJ__* HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HPALETTE;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;

#define LF_FACESIZE 32

typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// GetObjectType answers.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define LOGPIXELSX 88
#define LOGPIXELSY 90

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

W32API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR face);
#define CreateFont CreateFontA
W32API HFONT CreateFontIndirectA(const LOGFONTA* font);
#define CreateFontIndirect CreateFontIndirectA
W32API HGDIOBJ GetStockObject(int which);
W32API int GetObjectA(HGDIOBJ object, int size, LPVOID out);
#define GetObject GetObjectA
W32API DWORD GetObjectType(HGDIOBJ object);
W32API BOOL DeleteObject(HGDIOBJ object);
W32API HBRUSH CreateSolidBrush(COLORREF color);
W32API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
W32API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);

W32API HDC CreateCompatibleDC(HDC dc);
W32API BOOL DeleteDC(HDC dc);
W32API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
W32API int GetDeviceCaps(HDC dc, int index);

// Icons and cursors are records with a size; LoadIcon/LoadCursor of a missing
// resource answer null.
W32API HICON CreateIconRecord(int width, int height);
W32API BOOL DestroyIcon(HICON icon);
W32API BOOL DestroyCursor(HCURSOR cursor);

namespace win32::ui {

// What the table holds for a handle, for painting and for tests.
enum class GdiKind { None, Font, Bitmap, Brush, Pen, Icon, DC };
W32API GdiKind gdiKind(const void* handle);
// The font record of a font handle (false for another handle).
W32API bool fontRecord(HFONT font, LOGFONTA* out);
// The size of an icon or cursor, whether it is a cursor, and its hot spot.
struct IconDetails {
  int width = 0;
  int height = 0;
  bool cursor = false;
  POINT hotspot{};
};
W32API bool iconDetails(HICON icon, IconDetails* out);
// Number of live objects that were created (stock objects excluded).
W32API size_t liveGdiObjects();

}  // namespace win32::ui
