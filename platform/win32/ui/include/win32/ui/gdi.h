// Drawing: device contexts, pens, brushes, fonts, bitmaps and DIB sections,
// palettes, regions, icons and cursors, text, and images from resources.
// Pixels live in memory (windows draw into a backing picture of their
// top-level window); text is drawn with cairo in one bundled font family at
// 96 dots per inch, so that layouts and pictures are the same on every machine.
//
// GDI objects and memory device contexts may be used on any thread; a
// device context is used by one thread at a time.
#pragma once

#include <string>

#include "win32/dib.h"
#include "win32/types.h"

// Each of the three handle families points to its own struct that this header leaves undefined, so
// the compiler rejects an HDC or HICON where an HGDIOBJ is wanted.
typedef struct HDC__* HDC;
typedef struct HGDIOBJ__* HGDIOBJ;
// Fonts, bitmaps, brushes, pens, regions and palettes share one C++ type. They go to SelectObject
// or DeleteObject without a cast, but the compiler does not notice a pen passed as a brush, and
// overloads cannot tell them apart; gdiKind tells them apart at run time.
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBITMAP;
typedef HGDIOBJ HBRUSH;
typedef HGDIOBJ HPEN;
typedef HGDIOBJ HRGN;
typedef HGDIOBJ HPALETTE;
typedef struct HICON__* HICON;
typedef HICON HCURSOR;

// The size includes the terminating zero, which leaves 31 bytes for a face name; a UTF-8 name with
// non-ASCII letters holds fewer characters than that.
#define LF_FACESIZE 32
#define LF_FULLFACESIZE 64

// A binary record whose field order and sizes are part of the Win32 contract: five 4-byte LONGs,
// eight BYTEs and the 32-byte name give 60 bytes without padding.
typedef struct tagLOGFONTA {
  // In Win32 a negative height asks for the character height and a positive one for the whole
  // cell, internal leading included. At 96 dots per inch 9 points are 9 * 96 / 72 = 12 pixels,
  // written as -12.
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
  // Pitch sits in the low two bits and the family in the high four, so the two are combined with
  // |: FIXED_PITCH | FF_MODERN is 0x31.
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  // Bytes from one row to the next, padding included, so step through rows with this and not with
  // width times pixel size.
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
  // The BITMAP comes first, so the start of this record can also be read as a plain BITMAP.
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  // The red, green and blue masks of a bit-field format, in that order; 5-6-5 pixels have 0xF800,
  // 0x07E0 and 0x001F.
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

typedef struct tagLOGPEN {
  UINT lopnStyle;
  // A POINT although a pen has one width: Win32 takes it from x and ignores y.
  POINT lopnWidth;
  COLORREF lopnColor;
} LOGPEN, *LPLOGPEN;

typedef struct tagLOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  ULONG_PTR lbHatch;
} LOGBRUSH, *LPLOGBRUSH;

// Red comes first here, while RGBQUAD starts with blue. Copying entries between a palette and a
// DIB colour table must go field by field, or red and blue change places.
typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  // The first element of an array that runs on past the record. Allocate sizeof(LOGPALETTE) plus
  // (palNumEntries - 1) entries: for 256 colours 8 + 255 * 4 = 1028 bytes. A LOGPALETTE on the
  // stack has room for one entry.
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE, *LPLOGPALETTE;

typedef struct tagTEXTMETRICA {
  // Ascent plus descent; the internal leading is already inside it. Lines of text are spaced by
  // tmHeight + tmExternalLeading.
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICA, *LPTEXTMETRICA;
typedef TEXTMETRICA TEXTMETRIC;

typedef struct tagENUMLOGFONTEXA {
  // Must stay first: a pointer to this record is then also a pointer to its LOGFONTA, the type a
  // FONTENUMPROCA receives.
  LOGFONTA elfLogFont;
  BYTE elfFullName[LF_FULLFACESIZE];
  BYTE elfStyle[LF_FACESIZE];
  BYTE elfScript[LF_FACESIZE];
} ENUMLOGFONTEXA, *LPENUMLOGFONTEXA;

typedef struct tagBLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;

typedef struct _ICONINFO {
  // Non-zero for an icon, zero for a cursor; the hot spot matters for a cursor.
  BOOL fIcon;
  DWORD xHotspot;
  DWORD yHotspot;
  // Without a colour bitmap the mask holds both halves, the AND mask above the XOR mask, and is
  // twice as high as the image: 32 x 64 for a 32 x 32 cursor.
  HBITMAP hbmMask;
  HBITMAP hbmColor;
} ICONINFO, *PICONINFO;

// In Win32 a non-zero answer continues the enumeration and zero ends it.
typedef int (*FONTENUMPROCA)(const LOGFONTA* font, const TEXTMETRICA* metrics, DWORD type, LPARAM param);

#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define FW_HEAVY 900
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SYMBOL_CHARSET 2
#define OEM_CHARSET 255
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// Reads backwards from its name: in tmPitchAndFamily this bit is set for a font of variable pitch
// and clear for a fixed one.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04
#define TRUETYPE_FONTTYPE 0x0004

// Stock objects.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
// A brush that paints nothing; with it selected, Rectangle and Ellipse draw the outline and leave
// the inside as it was.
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
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17

// GetObjectType answers.
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_PAL 5
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_REGION 8
#define OBJ_MEMDC 10

// GetDeviceCaps.
#define TECHNOLOGY 2
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define SIZEPALETTE 104
// The RC_ values are bits within the answer for RASTERCAPS, not indexes to ask for.
#define RC_PALETTE 0x0100
#define RC_BITBLT 0x0001
#define RC_DI_BITMAP 0x0080
#define RC_DIBTODEV 0x0200
#define RC_STRETCHBLT 0x0800

// Red is the lowest byte: RGB(0x12, 0x34, 0x56) is 0x00563412, the reverse of the usual RRGGBB
// notation. Each part is cut to a byte first, so 256 becomes 0 and -1 becomes 255 without spilling
// into its neighbour.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// The top byte is set, which RGB cannot produce, so this differs from every colour RGB makes. Test
// a returned colour against it and not against 0, which is black.
#define CLR_INVALID 0xFFFFFFFFu

// Pens and brushes.
#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL

// Device context state.
#define TRANSPARENT 1
// Background modes start at 1, which leaves 0 free as the failure answer of SetBkMode.
#define OPAQUE 2
#define GM_COMPATIBLE 1
#define GM_ADVANCED 2
#define MM_TEXT 1
// The code minus one is a truth table of pen and destination bits, indexed by pen * 2 +
// destination. R2_COPYPEN is 13 - 1 = 1100 binary, set where the pen is set; R2_XORPEN is 7 - 1 =
// 0110, set where the two differ.
#define R2_BLACK 1
#define R2_NOTMERGEPEN 2
#define R2_MASKNOTPEN 3
#define R2_NOTCOPYPEN 4
#define R2_MASKPENNOT 5
#define R2_NOT 6
#define R2_XORPEN 7
#define R2_NOTMASKPEN 8
#define R2_MASKPEN 9
#define R2_NOTXORPEN 10
#define R2_NOP 11
#define R2_MERGENOTPEN 12
#define R2_COPYPEN 13
#define R2_MERGEPENNOT 14
#define R2_MERGEPEN 15
#define R2_WHITE 16
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
// Contains the bit of TA_RIGHT, as TA_BASELINE contains that of TA_BOTTOM. Compare under a mask,
// (align & TA_CENTER) == TA_CENTER, before testing for TA_RIGHT alone.
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// Raster operations of BitBlt and PatBlt.
#define SRCCOPY 0x00CC0020u
// Bits 16 to 23 are the truth table of the operation, found by applying it to pattern 0xF0, source
// 0xCC and destination 0xAA. SRCPAINT is 0xCC | 0xAA = 0xEE, SRCAND is 0xCC & 0xAA = 0x88.
#define SRCPAINT 0x00EE0086u
#define SRCAND 0x008800C6u
#define SRCINVERT 0x00660046u
#define SRCERASE 0x00440328u
#define NOTSRCCOPY 0x00330008u
#define NOTSRCERASE 0x001100A6u
#define MERGECOPY 0x00C000CAu
#define MERGEPAINT 0x00BB0226u
// PatBlt has no source, so it suits the codes whose table ignores one: PATCOPY, PATINVERT,
// DSTINVERT, BLACKNESS and WHITENESS. PATPAINT does read the source.
#define PATCOPY 0x00F00021u
#define PATPAINT 0x00FB0A09u
#define PATINVERT 0x005A0049u
#define DSTINVERT 0x00550009u
#define BLACKNESS 0x00000042u
#define WHITENESS 0x00FF0062u
#define AC_SRC_OVER 0x00
// Belongs in AlphaFormat, not BlendFlags. The source colours must already be multiplied by their
// alpha: red at alpha 128 is stored as 128, not 255.
#define AC_SRC_ALPHA 0x01

// Regions.
#define ERROR 0
// An empty region is a successful result, so a non-zero answer does not mean that something is
// left to draw. ERROR above is a plain macro and replaces that word in any code after this header.
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
// The first region without the second, so the order of the operands matters; RGN_COPY takes the
// first and ignores the second.
#define RGN_DIFF 4
#define RGN_COPY 5

// DrawText.
#define DT_TOP 0x00000000u
// Zero, like DT_TOP: it cannot be tested with &, and applies when neither DT_CENTER nor DT_RIGHT
// is set.
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_EXPANDTABS 0x00000040u
#define DT_NOCLIP 0x00000100u
// Measures instead of drawing and writes the size into the caller's rectangle, which is why
// DrawTextA takes it non-const.
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u
#define DT_HIDEPREFIX 0x00100000u
#define DT_END_ELLIPSIS 0x00008000u
#define DT_PATH_ELLIPSIS 0x00004000u

// DrawEdge.
#define BDR_RAISEDOUTER 0x0001u
#define BDR_SUNKENOUTER 0x0002u
#define BDR_RAISEDINNER 0x0004u
#define BDR_SUNKENINNER 0x0008u
// An outer and an inner line, one bit each: raised 0x5, sunken 0xA, etched 0x6, bump 0x9.
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define EDGE_ETCHED (BDR_SUNKENOUTER | BDR_RAISEDINNER)
#define EDGE_BUMP (BDR_RAISEDOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001u
#define BF_TOP 0x0002u
#define BF_RIGHT 0x0004u
#define BF_BOTTOM 0x0008u
#define BF_TOPLEFT (BF_TOP | BF_LEFT)
#define BF_BOTTOMRIGHT (BF_BOTTOM | BF_RIGHT)
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_MIDDLE 0x0800u
#define BF_SOFT 0x1000u
#define BF_ADJUST 0x2000u
#define BF_FLAT 0x4000u
#define BF_MONO 0x8000u

// DrawFrameControl.
#define DFC_CAPTION 1
#define DFC_MENU 2
#define DFC_SCROLL 3
#define DFC_BUTTON 4
// The low values depend on the DFC_ type passed with them: 0x0001 is a radio image for DFC_BUTTON
// and a down arrow for DFC_SCROLL. The scroll values are numbers, not bits; the flags from 0x0100
// upwards are combined with either.
#define DFCS_BUTTONCHECK 0x0000u
#define DFCS_BUTTONRADIOIMAGE 0x0001u
#define DFCS_BUTTONRADIOMASK 0x0002u
#define DFCS_BUTTONRADIO 0x0004u
#define DFCS_BUTTON3STATE 0x0008u
#define DFCS_BUTTONPUSH 0x0010u
#define DFCS_SCROLLUP 0x0000u
#define DFCS_SCROLLDOWN 0x0001u
#define DFCS_SCROLLLEFT 0x0002u
#define DFCS_SCROLLRIGHT 0x0003u
#define DFCS_SCROLLCOMBOBOX 0x0005u
#define DFCS_CAPTIONCLOSE 0x0000u
#define DFCS_INACTIVE 0x0100u
#define DFCS_PUSHED 0x0200u
#define DFCS_CHECKED 0x0400u
#define DFCS_TRANSPARENT 0x0800u
#define DFCS_HOT 0x1000u
#define DFCS_ADJUSTRECT 0x2000u
#define DFCS_FLAT 0x4000u
#define DFCS_MONO 0x8000u

// Images.
#define IMAGE_BITMAP 0
#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000u
#define LR_MONOCHROME 0x00000001u
#define LR_COPYRETURNORG 0x00000004u
#define LR_COPYDELETEORG 0x00000008u
#define LR_LOADFROMFILE 0x00000010u
#define LR_LOADTRANSPARENT 0x00000020u
#define LR_DEFAULTSIZE 0x00000040u
#define LR_VGACOLOR 0x00000080u
#define LR_LOADMAP3DCOLORS 0x00001000u
#define LR_CREATEDIBSECTION 0x00002000u
#define LR_SHARED 0x00008000u
#define DI_MASK 0x0001u
#define DI_IMAGE 0x0002u
#define DI_NORMAL 0x0003u
#define DI_COMPAT 0x0004u
#define DI_DEFAULTSIZE 0x0008u

// Objects.
W32API HGDIOBJ GetStockObject(int which);
W32API int GetObjectA(HGDIOBJ object, int size, LPVOID out);
// The macro rewrites the bare word wherever it stands, a class's own GetObject method included, so
// its declaration and its callers must agree on seeing this header.
#define GetObject GetObjectA
W32API DWORD GetObjectType(HGDIOBJ object);
W32API BOOL DeleteObject(HGDIOBJ object);
// Answers the object that was selected before. Keep it and select it back before deleting your
// own, since an object still selected into a device context must not be deleted.
W32API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
W32API HGDIOBJ GetCurrentObject(HDC dc, UINT type);
W32API HPEN CreatePen(int style, int width, COLORREF color);
W32API HPEN CreatePenIndirect(const LOGPEN* pen);
W32API HBRUSH CreateSolidBrush(COLORREF color);
W32API HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);
W32API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight,
                         DWORD italic, DWORD underline, DWORD strikeOut, DWORD charSet,
                         DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                         DWORD pitchAndFamily, LPCSTR face);
#define CreateFont CreateFontA
W32API HFONT CreateFontIndirectA(const LOGFONTA* font);
#define CreateFontIndirect CreateFontIndirectA
W32API int EnumFontFamiliesExA(HDC dc, LPLOGFONTA font, FONTENUMPROCA proc, LPARAM param, DWORD flags);
#define EnumFontFamiliesEx EnumFontFamiliesExA

// Bitmaps.
W32API HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits);
W32API HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// The pixel memory handed out through bits belongs to the bitmap and ends with it. A positive
// biHeight stores the bottom row first, a negative one the top row.
W32API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);
W32API HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                              const BITMAPINFO* info, UINT usage);
#define CBM_INIT 0x04u
// DIB rows are padded to 32 bits, unlike those of GetBitmapBits: 10 pixels of 24 bits take 30
// bytes and occupy 32. Size the buffer by the padded row.
W32API int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);
W32API int SetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info,
                     UINT usage);
W32API int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int srcX, int srcY, UINT start,
                             UINT lines, const void* bits, const BITMAPINFO* info, UINT usage);
W32API int StretchDIBits(HDC dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                         int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop);
W32API LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits);
// The bitmap's pixels from rows in GetBitmapBits's form (monochrome: 1 bit
// a pixel, a set bit white; rows padded to 16 bits); answers the bytes used.
W32API LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits);
W32API BOOL GdiFlush();

// Device contexts.
W32API HDC CreateCompatibleDC(HDC dc);
W32API BOOL DeleteDC(HDC dc);
W32API int SaveDC(HDC dc);
// Takes the number SaveDC answered, or a negative one counted back from the latest save, -1 being
// the last.
W32API BOOL RestoreDC(HDC dc, int saved);
W32API int GetDeviceCaps(HDC dc, int index);
W32API int SetGraphicsMode(HDC dc, int mode);
W32API int GetGraphicsMode(HDC dc);
W32API int SetMapMode(HDC dc, int mode);
W32API int GetMapMode(HDC dc);
W32API int SetBkMode(HDC dc, int mode);
W32API int GetBkMode(HDC dc);
W32API COLORREF SetBkColor(HDC dc, COLORREF color);
W32API COLORREF GetBkColor(HDC dc);
W32API COLORREF SetTextColor(HDC dc, COLORREF color);
W32API COLORREF GetTextColor(HDC dc);
W32API int SetROP2(HDC dc, int rop);
W32API int GetROP2(HDC dc);
W32API UINT SetTextAlign(HDC dc, UINT align);
W32API UINT GetTextAlign(HDC dc);
// Moves where logical (0, 0) lands: with the origin at (100, 50) and the window origin at (0, 0),
// the point (10, 10) is drawn at (110, 60).
W32API BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old);
W32API BOOL GetViewportOrgEx(HDC dc, LPPOINT out);
W32API BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, LPPOINT old);
// The window origin is the logical point that lands on the viewport origin:
// a point (x, y) is drawn at device (x - window origin + viewport origin).
// The extent is kept (a zero extent is refused); in MM_TEXT, the only map
// mode drawing knows, it does not scale. Both start at (0, 0) and (1, 1).
W32API BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old);
W32API BOOL GetWindowOrgEx(HDC dc, LPPOINT out);
W32API BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old);
W32API BOOL GetWindowExtEx(HDC dc, LPSIZE out);

// Regions and clipping (rectangles and unions of rectangles).
W32API HRGN CreateRectRgn(int left, int top, int right, int bottom);
W32API HRGN CreateRectRgnIndirect(const RECT* rect);
// Writes into a region that must already exist, so create out first, for example as an empty
// rectangle.
W32API int CombineRgn(HRGN out, HRGN a, HRGN b, int mode);
W32API BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom);
W32API int GetRgnBox(HRGN region, LPRECT rect);
W32API BOOL PtInRegion(HRGN region, int x, int y);
W32API int OffsetRgn(HRGN region, int dx, int dy);
W32API int SelectClipRgn(HDC dc, HRGN region);
W32API int GetClipBox(HDC dc, LPRECT rect);
// Can shrink the clip but not widen it; bracket it with SaveDC and RestoreDC to get the earlier
// clip back.
W32API int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
W32API int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom);

// Palettes.
W32API HPALETTE CreatePalette(const LOGPALETTE* palette);
W32API HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL background);
W32API UINT RealizePalette(HDC dc);
W32API UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
W32API UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color);
// Takes a device context and no bitmap, so the DIB section must be selected into dc first.
W32API UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors);
W32API UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors);

// Drawing.
W32API COLORREF GetPixel(HDC dc, int x, int y);
W32API COLORREF SetPixel(HDC dc, int x, int y, COLORREF color);
W32API BOOL MoveToEx(HDC dc, int x, int y, LPPOINT old);
// The end point is left out: from (0, 0) to (5, 0) the pixels 0 to 4 are drawn.
W32API BOOL LineTo(HDC dc, int x, int y);
W32API BOOL Polyline(HDC dc, const POINT* points, int count);
W32API BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
W32API BOOL Ellipse(HDC dc, int left, int top, int right, int bottom);
W32API int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
W32API int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
W32API BOOL InvertRect(HDC dc, const RECT* rect);
// Drawn by inverting pixels, so a second call with the same rectangle removes it.
W32API BOOL DrawFocusRect(HDC dc, const RECT* rect);
W32API BOOL DrawEdge(HDC dc, LPRECT rect, UINT edge, UINT flags);
W32API BOOL DrawFrameControl(HDC dc, LPRECT rect, UINT type, UINT state);
W32API BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop);
W32API BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
W32API BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, DWORD rop);
W32API BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                       int srcHeight, BLENDFUNCTION blend);

// Text. Narrow texts are UTF-8.
W32API int DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);
#define DrawText DrawTextA
W32API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
#define TextOut TextOutA
W32API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
W32API BOOL GetTextMetricsA(HDC dc, LPTEXTMETRICA metrics);
#define GetTextMetrics GetTextMetricsA
W32API int GetTextFaceA(HDC dc, int size, LPSTR face);
#define GetTextFace GetTextFaceA

// Icons and cursors.
W32API HICON CreateIconIndirect(const ICONINFO* info);
W32API HICON CreateIconRecord(int width, int height);
// The masks combine bit by bit: AND 0 gives black for XOR 0 and white for XOR 1; AND 1 leaves the
// screen for XOR 0 and inverts it for XOR 1.
W32API HCURSOR CreateCursor(HINSTANCE instance, int hotX, int hotY, int width, int height, const void* andMask,
                            const void* xorMask);
W32API BOOL GetIconInfo(HICON icon, PICONINFO info);
W32API HICON CopyIcon(HICON icon);
W32API BOOL DestroyIcon(HICON icon);
W32API BOOL DestroyCursor(HCURSOR cursor);
W32API BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH flicker,
                       UINT flags);
W32API BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

// Images from a module's resources (or a file with LR_LOADFROMFILE).
W32API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
#define LoadImage LoadImageA
W32API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
#define LoadBitmap LoadBitmapA
W32API HANDLE CopyImage(HANDLE image, UINT type, int width, int height, UINT flags);

namespace win32::ui {

// What the table holds for a handle, for painting and for tests.
enum class GdiKind { None, Font, Bitmap, Brush, Pen, Icon, DC, Region, Palette };
// Takes a plain pointer so that HDC, HICON and HGDIOBJ handles can be passed without a cast. There
// is no kind for cursors; IconDetails::cursor makes that distinction.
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
// Number of live objects that were created (stock and shared objects excluded).
W32API size_t liveGdiObjects();
// The file of the font family a face name is drawn with (for the notes of tests).
W32API std::string fontFileFor(const LOGFONTA& font);

}  // namespace win32::ui
