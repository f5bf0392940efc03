// The common controls: initialisation, mouse tracking, and the progress bar,
// up-down, trackbar, tab control and tooltip classes. The classes are registered by
// InitCommonControls / InitCommonControlsEx (the "comctl32" module exports
// both by name, with "_TrackMouseEvent").
#pragma once

#include <cstddef>

#include "win32/time.h"
#include "win32/ui/user.h"

// ---- initialisation ----
typedef struct tagINITCOMMONCONTROLSEX {
  // The caller sets this to sizeof(INITCOMMONCONTROLSEX) before the call, as
  // comctl32InitCommonControls does.
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

#define ICC_LISTVIEW_CLASSES 0x00000001u
#define ICC_TREEVIEW_CLASSES 0x00000002u
#define ICC_BAR_CLASSES 0x00000004u
#define ICC_TAB_CLASSES 0x00000008u
#define ICC_UPDOWN_CLASS 0x00000010u
#define ICC_PROGRESS_CLASS 0x00000020u
#define ICC_HOTKEY_CLASS 0x00000040u
#define ICC_ANIMATE_CLASS 0x00000080u
// The eight bits above combined: 0x01 through 0x80 add up to 0xFF. The date picker's bit, 0x100,
// lies outside, so a program has to ask for that class through InitCommonControlsEx.
#define ICC_WIN95_CLASSES 0x000000FFu
#define ICC_DATE_CLASSES 0x00000100u
#define ICC_USEREX_CLASSES 0x00000200u
#define ICC_COOL_CLASSES 0x00000400u
#define ICC_INTERNET_CLASSES 0x00000800u
#define ICC_PAGESCROLLER_CLASS 0x00001000u
#define ICC_NATIVEFNTCTL_CLASS 0x00002000u
#define ICC_STANDARD_CLASSES 0x00004000u
#define ICC_LINK_CLASS 0x00008000u

// Programs may spell these strings out when they create a window, so the values are part of the
// interface, not just the macro names.
#define PROGRESS_CLASSA "msctls_progress32"
#define UPDOWN_CLASSA "msctls_updown32"
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define PROGRESS_CLASS PROGRESS_CLASSA
#define UPDOWN_CLASS UPDOWN_CLASSA
#define TRACKBAR_CLASS TRACKBAR_CLASSA

W32API void InitCommonControls(void);
W32API BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc);

// ---- mouse tracking ----
typedef struct tagTRACKMOUSEEVENT {
  // Set to sizeof(TRACKMOUSEEVENT) by the caller, also for TME_QUERY, where the rest of the record
  // is output.
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_NONCLIENT 0x00000010u
#define TME_QUERY 0x40000000u
// Combined with TME_HOVER or TME_LEAVE to say which request to drop.
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu
#define WM_NCMOUSEHOVER 0x02A0
#define WM_MOUSEHOVER 0x02A1
#define WM_NCMOUSELEAVE 0x02A2

// Posts WM_MOUSEHOVER when the cursor rests in the window for the hover time
// (HOVER_DEFAULT = 400 ms) and WM_MOUSELEAVE when it leaves; each request is
// answered once; TME_CANCEL drops a request and TME_QUERY fills in the
// active one.
W32API BOOL TrackMouseEvent(LPTRACKMOUSEEVENT event);

// ---- shared notification codes and messages ----
#define NM_FIRST 0u
// Notification codes are small negative numbers held as unsigned: 0u - 2u wraps to 0xFFFFFFFE.
// Keep the u suffix, so that they compare cleanly with the unsigned code in NMHDR.
#define NM_CLICK (NM_FIRST - 2u)
#define NM_RELEASEDCAPTURE (NM_FIRST - 16u)
#define CCM_FIRST 0x2000
#define CCM_SETBKCOLOR (CCM_FIRST + 1)
// Both values have a nonzero top byte, so they cannot collide with a colour made by RGB, which
// leaves that byte zero.
#define CLR_DEFAULT 0xFF000000u
#define CLR_NONE 0xFFFFFFFFu

// ---- progress bar ----
#define PBS_SMOOTH 0x01u
#define PBS_VERTICAL 0x04u

// Numbers from WM_USER up belong to the window class that receives them. WM_USER + 1 is
// PBM_SETRANGE here, TBM_GETRANGEMIN for a trackbar and TTM_ACTIVATE for a tooltip, so a message
// sent to the wrong class is taken for another one.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
// PBM_SETRANGE packs both limits into lParam as 16-bit words, low limit in the low word: 0 to 100
// is 0x00640000. A limit such as 100000 does not fit there and needs this form, with the low limit
// in wParam and the high one in lParam.
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)
#define PBM_SETBKCOLOR CCM_SETBKCOLOR

typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

// ---- up-down ----
#define UDS_WRAP 0x0001u
#define UDS_SETBUDDYINT 0x0002u
#define UDS_ALIGNRIGHT 0x0004u
#define UDS_ALIGNLEFT 0x0008u
#define UDS_AUTOBUDDY 0x0010u
#define UDS_ARROWKEYS 0x0020u
#define UDS_HORZ 0x0040u
#define UDS_NOTHOUSANDS 0x0080u
#define UDS_HOTTRACK 0x0100u

// The bounds for the 16-bit range and position messages, 32767 and -32767. Larger values need the
// messages ending in 32.
#define UD_MAXVAL 0x7fff
#define UD_MINVAL (-UD_MAXVAL)

// The upper limit goes in the low word and the lower limit in the high word, the reverse of
// PBM_SETRANGE: 0 to 100 is 0x00000064. UDM_SETRANGE32 takes the lower limit in wParam and the
// upper one in lParam.
#define UDM_SETRANGE (WM_USER + 101)
#define UDM_GETRANGE (WM_USER + 102)
#define UDM_SETPOS (WM_USER + 103)
#define UDM_GETPOS (WM_USER + 104)
#define UDM_SETBUDDY (WM_USER + 105)
#define UDM_GETBUDDY (WM_USER + 106)
#define UDM_SETACCEL (WM_USER + 107)
#define UDM_GETACCEL (WM_USER + 108)
#define UDM_SETBASE (WM_USER + 109)
#define UDM_GETBASE (WM_USER + 110)
#define UDM_SETRANGE32 (WM_USER + 111)
#define UDM_GETRANGE32 (WM_USER + 112)
#define UDM_SETPOS32 (WM_USER + 113)
#define UDM_GETPOS32 (WM_USER + 114)

// One step of an acceleration table: after nSec seconds with the arrow held down, the position
// moves by nInc. UDM_SETACCEL takes an array of these, sorted by rising nSec.
typedef struct _UDACCEL {
  UINT nSec;
  UINT nInc;
} UDACCEL, *LPUDACCEL;

// Wraps to 0xFFFFFD2F, which is -721 as a signed number; UDN_DELTAPOS is one lower, -722.
#define UDN_FIRST (0u - 721u)
#define UDN_DELTAPOS (UDN_FIRST - 1u)

typedef struct _NM_UPDOWN {
  // The header must stay first: a WM_NOTIFY handler reads lParam as an NMHDR, looks at the code
  // and only then casts to the full record.
  NMHDR hdr;
  int iPos;
  // The proposed change, sent before iPos moves. The handler may alter it, or return nonzero to
  // refuse the change.
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

// ---- trackbar ----
#define TBS_AUTOTICKS 0x0001u
// TBS_HORZ, TBS_BOTTOM and TBS_RIGHT are zero and cannot be tested with &; they hold when the
// opposite bit is clear. TBS_TOP and TBS_LEFT share 0x0004, and TBS_VERT decides which of them is
// meant.
#define TBS_VERT 0x0002u
#define TBS_HORZ 0x0000u
#define TBS_TOP 0x0004u
#define TBS_BOTTOM 0x0000u
#define TBS_LEFT 0x0004u
#define TBS_RIGHT 0x0000u
#define TBS_BOTH 0x0008u
#define TBS_NOTICKS 0x0010u
#define TBS_ENABLESELRANGE 0x0020u
#define TBS_FIXEDLENGTH 0x0040u
#define TBS_NOTHUMB 0x0080u
#define TBS_TOOLTIPS 0x0100u
#define TBS_REVERSED 0x0200u
#define TBS_DOWNISLEFT 0x0400u

#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_GETTIC (WM_USER + 3)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_SETSEL (WM_USER + 10)
#define TBM_SETSELSTART (WM_USER + 11)
#define TBM_SETSELEND (WM_USER + 12)
#define TBM_GETPTICS (WM_USER + 14)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_GETSELSTART (WM_USER + 17)
#define TBM_GETSELEND (WM_USER + 18)
#define TBM_CLEARSEL (WM_USER + 19)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_SETPAGESIZE (WM_USER + 21)
#define TBM_GETPAGESIZE (WM_USER + 22)
#define TBM_SETLINESIZE (WM_USER + 23)
#define TBM_GETLINESIZE (WM_USER + 24)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)
#define TBM_SETTHUMBLENGTH (WM_USER + 27)
#define TBM_GETTHUMBLENGTH (WM_USER + 28)

// These arrive in the low word of wParam with WM_HSCROLL or WM_VSCROLL. The high word carries the
// position for TB_THUMBPOSITION and TB_THUMBTRACK only; for the other codes, ask with TBM_GETPOS.
#define TB_LINEUP 0
#define TB_LINEDOWN 1
#define TB_PAGEUP 2
#define TB_PAGEDOWN 3
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TB_TOP 6
#define TB_BOTTOM 7
#define TB_ENDTRACK 8

// ---- tab control ----
#define WC_TABCONTROLA "SysTabControl32"
#define WC_TABCONTROL WC_TABCONTROLA

#define TCS_BOTTOM 0x0002u
#define TCS_BUTTONS 0x0100u
#define TCS_MULTILINE 0x0200u
#define TCS_FIXEDWIDTH 0x0400u
#define TCS_TOOLTIPS 0x4000u
#define TCS_FOCUSNEVER 0x8000u

#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_GETITEMA (TCM_FIRST + 5)
#define TCM_SETITEMA (TCM_FIRST + 6)
#define TCM_INSERTITEMA (TCM_FIRST + 7)
#define TCM_DELETEITEM (TCM_FIRST + 8)
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)
#define TCM_GETCURSEL (TCM_FIRST + 11)
#define TCM_SETCURSEL (TCM_FIRST + 12)
#define TCM_HITTEST (TCM_FIRST + 13)
// wParam picks the direction: nonzero turns a display area into the window rectangle it needs,
// zero turns a window rectangle into the display area left for the pages.
#define TCM_ADJUSTRECT (TCM_FIRST + 40)
#define TCM_GETROWCOUNT (TCM_FIRST + 44)
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEM TCM_GETITEMA
#define TCM_SETITEM TCM_SETITEMA
#define TCM_INSERTITEM TCM_INSERTITEMA

#define TCIF_TEXT 0x0001u
#define TCIF_IMAGE 0x0002u
#define TCIF_RTLREADING 0x0004u
#define TCIF_PARAM 0x0008u
#define TCIF_STATE 0x0010u

#define TCIS_BUTTONPRESSED 0x0001u
#define TCIS_HIGHLIGHTED 0x0002u

typedef struct tagTCITEMA {
  // TCIF_ bits that say which of the other fields count, both when setting an item and when
  // reading one.
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  LPSTR pszText;
  // Size of the caller's pszText buffer when text is read; not used when text is set.
  int cchTextMax;
  int iImage;
  LPARAM lParam;
} TCITEMA, *LPTCITEMA;
typedef TCITEMA TCITEM;

#define TCHT_NOWHERE 0x0001u
#define TCHT_ONITEMICON 0x0002u
#define TCHT_ONITEMLABEL 0x0004u
// Equals 0x0006, so test it with & rather than ==, since a hit sets just one of its two bits.
#define TCHT_ONITEM (TCHT_ONITEMICON | TCHT_ONITEMLABEL)

typedef struct tagTCHITTESTINFO {
  POINT pt;
  UINT flags;
} TCHITTESTINFO, *LPTCHITTESTINFO;

#define TCN_FIRST (0u - 550u)
#define TCN_KEYDOWN (TCN_FIRST - 0u)
#define TCN_SELCHANGE (TCN_FIRST - 1u)
// Sent before the selection moves, and a nonzero answer keeps the old tab. TCN_SELCHANGE follows
// once the new tab is selected.
#define TCN_SELCHANGING (TCN_FIRST - 2u)

#pragma pack(push, 1)
// Byte packing puts flags directly after the two-byte wVKey. With natural alignment two bytes of
// padding would come between them, and a program built for the packed layout would read the wrong
// flags.
typedef struct tagTCKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTCKEYDOWN;
#pragma pack(pop)

// ---- tooltips ----
#define TOOLTIPS_CLASSA "tooltips_class32"
#define TOOLTIPS_CLASS TOOLTIPS_CLASSA

#define TTS_ALWAYSTIP 0x01u
#define TTS_NOPREFIX 0x02u

// With this flag uId holds a window handle and the tool is that whole window; without it uId is a
// number chosen by the program and rect bounds the tool.
#define TTF_IDISHWND 0x0001u
#define TTF_CENTERTIP 0x0002u
#define TTF_RTLREADING 0x0004u
// Lets the tooltip watch the tool's mouse messages itself. Without it the program has to pass them
// on with TTM_RELAYEVENT.
#define TTF_SUBCLASS 0x0010u
#define TTF_TRACK 0x0020u
#define TTF_ABSOLUTE 0x0080u
#define TTF_TRANSPARENT 0x0100u
#define TTF_DI_SETITEM 0x8000u

#define TTDT_AUTOMATIC 0
#define TTDT_RESHOW 1
#define TTDT_AUTOPOP 2
#define TTDT_INITIAL 3

#define TTM_ACTIVATE (WM_USER + 1)
#define TTM_SETDELAYTIME (WM_USER + 3)
#define TTM_ADDTOOLA (WM_USER + 4)
#define TTM_DELTOOLA (WM_USER + 5)
#define TTM_RELAYEVENT (WM_USER + 7)
#define TTM_GETTOOLINFOA (WM_USER + 8)
#define TTM_GETTOOLCOUNT (WM_USER + 13)
#define TTM_SETMAXTIPWIDTH (WM_USER + 24)
#define TTM_GETMAXTIPWIDTH (WM_USER + 25)
#define TTM_POP (WM_USER + 28)
#define TTM_ADDTOOL TTM_ADDTOOLA
#define TTM_DELTOOL TTM_DELTOOLA
#define TTM_GETTOOLINFO TTM_GETTOOLINFOA

// The text that makes the tooltip ask its tool's window (TTN_GETDISPINFOA).
#define LPSTR_TEXTCALLBACKA ((LPSTR)(LONG_PTR)-1)
// The value is -1 cast to a pointer, a marker and not an address. Compare lpszText with it before
// reading any text through the pointer.
#define LPSTR_TEXTCALLBACK LPSTR_TEXTCALLBACKA

typedef struct tagTOOLINFOA {
  // Tells which form of the record the caller filled in. Check it before touching lParam, which
  // lies past the end of the first form.
  UINT cbSize;
  UINT uFlags;
  HWND hwnd;
  UINT_PTR uId;
  RECT rect;
  HINSTANCE hinst;
  LPSTR lpszText;
  LPARAM lParam;
  void* lpReserved;
} TTTOOLINFOA, *LPTTTOOLINFOA, TOOLINFOA, *LPTOOLINFOA;
typedef TOOLINFOA TOOLINFO;
// The first form of the record ends before lParam.
#define TTTOOLINFOA_V1_SIZE offsetof(TTTOOLINFOA, lParam)
// Stops before lpReserved, so this form includes lParam and the first one does not.
#define TTTOOLINFOA_V2_SIZE offsetof(TTTOOLINFOA, lpReserved)

#define TTN_FIRST (0u - 520u)
#define TTN_GETDISPINFOA (TTN_FIRST - 0u)
#define TTN_SHOW (TTN_FIRST - 1u)
#define TTN_POP (TTN_FIRST - 2u)
#define TTN_NEEDTEXTA TTN_GETDISPINFOA
#define TTN_GETDISPINFO TTN_GETDISPINFOA

typedef struct tagNMTTDISPINFOA {
  NMHDR hdr;
  LPSTR lpszText;
  // Room for 79 characters and the terminating NUL. Longer text has to be supplied by pointing
  // lpszText at the handler's own string.
  char szText[80];
  HINSTANCE hinst;
  UINT uFlags;
  LPARAM lParam;
} NMTTDISPINFOA, *LPNMTTDISPINFOA, TOOLTIPTEXTA, *LPTOOLTIPTEXTA;

// ---- image lists ----
// A list of images of one size, each with an optional mask; drawn into any DC.
struct _IMAGELIST;
// The struct stays incomplete here, so users can only pass the pointer around, and the compiler
// rejects other handle types in its place.
typedef struct _IMAGELIST* HIMAGELIST;

// ILC_MASK is a flag of its own, but the colour values are alternatives whose number is the bits
// per pixel: 0x18 is 24. As 0x18 also contains the bits of ILC_COLOR8 and ILC_COLOR16, compare the
// whole field instead of testing single bits.
#define ILC_MASK 0x0001u
#define ILC_COLOR 0x0000u
#define ILC_COLORDDB 0x00FEu
#define ILC_COLOR4 0x0004u
#define ILC_COLOR8 0x0008u
#define ILC_COLOR16 0x0010u
#define ILC_COLOR24 0x0018u
#define ILC_COLOR32 0x0020u

#define ILD_NORMAL 0x0000u
#define ILD_TRANSPARENT 0x0001u
#define ILD_MASK 0x0010u
#define ILD_IMAGE 0x0020u

typedef struct _IMAGEINFO {
  HBITMAP hbmImage;
  HBITMAP hbmMask;
  int Unused1;
  int Unused2;
  // Where the image lies within hbmImage, since one bitmap can hold many images.
  RECT rcImage;
} IMAGEINFO, *LPIMAGEINFO;

W32API HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
W32API BOOL ImageList_Destroy(HIMAGELIST list);
// Returns the index of the first new image, or -1 on failure. The bitmap's width decides how many
// are added: 64 pixels in a list with cx 16 make four.
W32API int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
W32API int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
W32API BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
W32API int ImageList_GetImageCount(HIMAGELIST list);
W32API BOOL ImageList_GetImageInfo(HIMAGELIST list, int index, IMAGEINFO* info);
W32API COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF color);
// Loads a bitmap (IMAGE_BITMAP only) and cuts it into images cx pixels wide
// (cx 0: square images). maskColor CLR_DEFAULT takes the top-left pixel's
// colour as transparent, CLR_NONE gives no mask.
W32API HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR name, int cx, int grow, COLORREF maskColor,
                                       UINT type, UINT flags);

// ---- list view ----
#define WC_LISTVIEWA "SysListView32"
#define WC_LISTVIEW WC_LISTVIEWA

#define LVS_ICON 0x0000u
#define LVS_REPORT 0x0001u
#define LVS_SMALLICON 0x0002u
#define LVS_LIST 0x0003u
// The view is a two-bit number, not a set of flags: LVS_LIST (3) contains the bits of both
// LVS_REPORT and LVS_SMALLICON. Mask the style with this and compare the result.
#define LVS_TYPEMASK 0x0003u
#define LVS_SINGLESEL 0x0004u
#define LVS_SHOWSELALWAYS 0x0008u
#define LVS_SORTASCENDING 0x0010u
#define LVS_SORTDESCENDING 0x0020u
#define LVS_SHAREIMAGELISTS 0x0040u
#define LVS_NOLABELWRAP 0x0080u
#define LVS_AUTOARRANGE 0x0100u
#define LVS_EDITLABELS 0x0200u
#define LVS_OWNERDRAWFIXED 0x0400u
#define LVS_ALIGNLEFT 0x0800u
#define LVS_OWNERDATA 0x1000u
#define LVS_NOSCROLL 0x2000u
#define LVS_NOCOLUMNHEADER 0x4000u
#define LVS_NOSORTHEADER 0x8000u

// Set through LVM_SETEXTENDEDLISTVIEWSTYLE, not as window styles at creation; 0x00000001 would
// mean something else there.
#define LVS_EX_GRIDLINES 0x00000001u
#define LVS_EX_SUBITEMIMAGES 0x00000002u
#define LVS_EX_CHECKBOXES 0x00000004u
#define LVS_EX_TRACKSELECT 0x00000008u
#define LVS_EX_HEADERDRAGDROP 0x00000010u
#define LVS_EX_FULLROWSELECT 0x00000020u

#define ODT_LISTVIEW 102

#define LVM_FIRST 0x1000
#define LVM_GETBKCOLOR (LVM_FIRST + 0)
#define LVM_SETBKCOLOR (LVM_FIRST + 1)
#define LVM_GETIMAGELIST (LVM_FIRST + 2)
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_SETITEMA (LVM_FIRST + 6)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_DELETEITEM (LVM_FIRST + 8)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
// The search begins after the item in wParam, so -1 includes the first item, and passing each
// result back in walks through all matches.
#define LVM_GETNEXTITEM (LVM_FIRST + 12)
#define LVM_FINDITEMA (LVM_FIRST + 13)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETSTRINGWIDTHA (LVM_FIRST + 17)
#define LVM_HITTEST (LVM_FIRST + 18)
#define LVM_ENSUREVISIBLE (LVM_FIRST + 19)
#define LVM_REDRAWITEMS (LVM_FIRST + 21)
#define LVM_GETCOLUMNA (LVM_FIRST + 25)
#define LVM_SETCOLUMNA (LVM_FIRST + 26)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVM_DELETECOLUMN (LVM_FIRST + 28)
#define LVM_GETCOLUMNWIDTH (LVM_FIRST + 29)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_GETTEXTCOLOR (LVM_FIRST + 35)
#define LVM_SETTEXTCOLOR (LVM_FIRST + 36)
#define LVM_GETTEXTBKCOLOR (LVM_FIRST + 37)
#define LVM_SETTEXTBKCOLOR (LVM_FIRST + 38)
#define LVM_GETTOPINDEX (LVM_FIRST + 39)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_UPDATE (LVM_FIRST + 42)
#define LVM_SETITEMSTATE (LVM_FIRST + 43)
#define LVM_GETITEMSTATE (LVM_FIRST + 44)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_GETSELECTEDCOUNT (LVM_FIRST + 50)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_GETSUBITEMRECT (LVM_FIRST + 56)
#define LVM_SUBITEMHITTEST (LVM_FIRST + 57)
#define LVM_GETSELECTIONMARK (LVM_FIRST + 66)
#define LVM_SETSELECTIONMARK (LVM_FIRST + 67)
#define LVM_GETITEM LVM_GETITEMA
#define LVM_SETITEM LVM_SETITEMA
#define LVM_INSERTITEM LVM_INSERTITEMA
#define LVM_FINDITEM LVM_FINDITEMA
#define LVM_GETSTRINGWIDTH LVM_GETSTRINGWIDTHA
#define LVM_GETCOLUMN LVM_GETCOLUMNA
#define LVM_SETCOLUMN LVM_SETCOLUMNA
#define LVM_INSERTCOLUMN LVM_INSERTCOLUMNA
#define LVM_GETITEMTEXT LVM_GETITEMTEXTA
#define LVM_SETITEMTEXT LVM_SETITEMTEXTA

#define LVSIL_NORMAL 0
#define LVSIL_SMALL 1
#define LVSIL_STATE 2

#define LVIF_TEXT 0x0001u
#define LVIF_IMAGE 0x0002u
#define LVIF_PARAM 0x0004u
#define LVIF_STATE 0x0008u
#define LVIF_INDENT 0x0010u

#define LVIS_FOCUSED 0x0001u
#define LVIS_SELECTED 0x0002u
#define LVIS_CUT 0x0004u
#define LVIS_DROPHILITED 0x0008u
#define LVIS_OVERLAYMASK 0x0F00u
#define LVIS_STATEIMAGEMASK 0xF000u
// Moves a one-based image index into bits 12 to 15, the field of LVIS_STATEIMAGEMASK: 2 becomes
// 0x2000. Zero means no state image, and 15 is the largest index that fits.
#define INDEXTOSTATEIMAGEMASK(i) ((UINT)(i) << 12)

#define I_IMAGECALLBACK (-1)

typedef struct tagLVITEMA {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Says which bits of state count, so one state can change while the others stay as they are.
  UINT stateMask;
  LPSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
} LVITEMA, *LPLVITEMA;
typedef LVITEMA LVITEM;
typedef LPLVITEMA LPLVITEM;

#define LVCF_FMT 0x0001u
#define LVCF_WIDTH 0x0002u
#define LVCF_TEXT 0x0004u
#define LVCF_SUBITEM 0x0008u
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Negative widths are requests to LVM_SETCOLUMNWIDTH: -1 fits the items' text, -2 also takes the
// header's text into account.
#define LVSCW_AUTOSIZE (-1)
#define LVSCW_AUTOSIZE_USEHEADER (-2)

typedef struct tagLVCOLUMNA {
  UINT mask;
  int fmt;
  int cx;
  LPSTR pszText;
  int cchTextMax;
  int iSubItem;
} LVCOLUMNA, *LPLVCOLUMNA;
typedef LVCOLUMNA LVCOLUMN;
typedef LPLVCOLUMNA LPLVCOLUMN;

#define LVNI_ALL 0x0000u
#define LVNI_FOCUSED 0x0001u
#define LVNI_SELECTED 0x0002u
#define LVNI_ABOVE 0x0100u
#define LVNI_BELOW 0x0200u

#define LVFI_PARAM 0x0001u
#define LVFI_STRING 0x0002u
#define LVFI_PARTIAL 0x0008u
#define LVFI_WRAP 0x0020u

typedef struct tagLVFINDINFOA {
  // LVFI_PARAM searches by lParam and LVFI_STRING by psz, so only the field that goes with the
  // flag needs a value.
  UINT flags;
  LPCSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOA, *LPFINDINFOA;
typedef LVFINDINFOA LVFINDINFO;

#define LVHT_NOWHERE 0x0001u
#define LVHT_ONITEMICON 0x0002u
#define LVHT_ONITEMLABEL 0x0004u
#define LVHT_ONITEMSTATEICON 0x0008u
#define LVHT_ONITEM (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)
// Shares 0x0008 with LVHT_ONITEMSTATEICON, so a point above the list also passes a test against
// LVHT_ONITEM (0x000E). Look at iItem as well, which is -1 when no item was hit.
#define LVHT_ABOVE 0x0008u
#define LVHT_BELOW 0x0010u
#define LVHT_TORIGHT 0x0020u
#define LVHT_TOLEFT 0x0040u

typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
} LVHITTESTINFO, *LPLVHITTESTINFO;

// For LVM_GETITEMRECT the caller stores one of these in the rectangle's left field, and the answer
// overwrites the same rectangle.
#define LVIR_BOUNDS 0
#define LVIR_ICON 1
#define LVIR_LABEL 2
#define LVIR_SELECTBOUNDS 3

#define NM_DBLCLK (NM_FIRST - 3u)
#define NM_RCLICK (NM_FIRST - 5u)
#define NM_SETFOCUS (NM_FIRST - 7u)
#define NM_KILLFOCUS (NM_FIRST - 8u)

#define LVN_FIRST (0u - 100u)
// Comes before the change, and a nonzero answer refuses it; LVN_ITEMCHANGED reports a change
// already made.
#define LVN_ITEMCHANGING (LVN_FIRST - 0u)
#define LVN_ITEMCHANGED (LVN_FIRST - 1u)
#define LVN_INSERTITEM (LVN_FIRST - 2u)
#define LVN_DELETEITEM (LVN_FIRST - 3u)
#define LVN_DELETEALLITEMS (LVN_FIRST - 4u)
#define LVN_COLUMNCLICK (LVN_FIRST - 8u)
#define LVN_KEYDOWN (LVN_FIRST - 55u)

typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  // Compare with uOldState to find what changed: LVIS_SELECTED here but not there means the item
  // has just been selected.
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;

// NM_CLICK, NM_DBLCLK and NM_RCLICK of a list view.
typedef struct tagNMITEMACTIVATE {
  // The fields up to lParam match NMLISTVIEW in order and type, so a handler can read either
  // record through that type. Keep the two in step.
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;

// ---- date-time picker ----
#define DATETIMEPICK_CLASSA "SysDateTimePick32"
#define DATETIMEPICK_CLASS DATETIMEPICK_CLASSA

// Some formats overlap other bits: DTS_TIMEFORMAT (0x0009) contains DTS_UPDOWN, and
// DTS_SHORTDATECENTURYFORMAT (0x000C) contains DTS_LONGDATEFORMAT. Compare all bits of a format
// rather than testing for any of them.
#define DTS_UPDOWN 0x0001u
#define DTS_SHOWNONE 0x0002u
#define DTS_SHORTDATEFORMAT 0x0000u
#define DTS_LONGDATEFORMAT 0x0004u
#define DTS_SHORTDATECENTURYFORMAT 0x000Cu
#define DTS_TIMEFORMAT 0x0009u
#define DTS_APPCANPARSE 0x0010u
#define DTS_RIGHTALIGN 0x0020u

// The same base as LVM_FIRST: 0x1001 is DTM_GETSYSTEMTIME here and LVM_SETBKCOLOR for a list view,
// so the receiving class decides the meaning.
#define DTM_FIRST 0x1000
#define DTM_GETSYSTEMTIME (DTM_FIRST + 1)
#define DTM_SETSYSTEMTIME (DTM_FIRST + 2)
#define DTM_GETRANGE (DTM_FIRST + 3)
#define DTM_SETRANGE (DTM_FIRST + 4)
#define DTM_SETFORMATA (DTM_FIRST + 5)
#define DTM_GETMONTHCAL (DTM_FIRST + 8)
#define DTM_SETFORMAT DTM_SETFORMATA

#define GDT_ERROR (-1)
#define GDT_VALID 0
#define GDT_NONE 1
// Range limits travel as an array of two SYSTEMTIME values, minimum first; these bits tell which
// of the two are set.
#define GDTR_MIN 0x0001u
#define GDTR_MAX 0x0002u

#define DTN_FIRST (0u - 760u)
// This family counts upward from its base, unlike the others here: -760 + 1 is -759, or
// 0xFFFFFD09.
#define DTN_DATETIMECHANGE (DTN_FIRST + 1u)
#define DTN_USERSTRINGA (DTN_FIRST + 2u)
#define DTN_WMKEYDOWNA (DTN_FIRST + 3u)
#define DTN_FORMATA (DTN_FIRST + 4u)
#define DTN_FORMATQUERYA (DTN_FIRST + 5u)
#define DTN_DROPDOWN (DTN_FIRST + 6u)
#define DTN_CLOSEUP (DTN_FIRST + 7u)
#define DTN_USERSTRING DTN_USERSTRINGA
#define DTN_FORMAT DTN_FORMATA
#define DTN_FORMATQUERY DTN_FORMATQUERYA

typedef struct tagNMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;
  // Holds a date only when dwFlags is GDT_VALID; with GDT_NONE the user has cleared the box that
  // DTS_SHOWNONE adds.
  SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;

typedef struct tagNMDATETIMESTRINGA {
  NMHDR nmhdr;
  LPCSTR pszUserString;
  // Filled in by the handler from pszUserString, with dwFlags saying whether the text made a valid
  // date.
  SYSTEMTIME st;
  DWORD dwFlags;
} NMDATETIMESTRINGA, *LPNMDATETIMESTRINGA;

// A callback field (a run of 'X' in the format) asks for its text...
typedef struct tagNMDATETIMEFORMATA {
  NMHDR nmhdr;
  LPCSTR pszFormat;
  SYSTEMTIME st;
  // The handler points this at its text, or writes into szDisplay, which holds 63 characters and a
  // NUL.
  LPCSTR pszDisplay;
  char szDisplay[64];
} NMDATETIMEFORMATA, *LPNMDATETIMEFORMATA;

// ... and for its widest size.
typedef struct tagNMDATETIMEFORMATQUERYA {
  NMHDR nmhdr;
  LPCSTR pszFormat;
  SIZE szMax;
} NMDATETIMEFORMATQUERYA, *LPNMDATETIMEFORMATQUERYA;

typedef NMDATETIMESTRINGA NMDATETIMESTRING;
typedef NMDATETIMEFORMATA NMDATETIMEFORMAT;
typedef NMDATETIMEFORMATQUERYA NMDATETIMEFORMATQUERY;

#include "win32/ui/prsht.h"

namespace win32::ui {
// The same services under names of their own, for the "comctl32" module,
// whose exports carry the plain names.
W32API BOOL initCommonControls(const INITCOMMONCONTROLSEX* icc);
W32API BOOL trackMouseEvent(LPTRACKMOUSEEVENT event);
}  // namespace win32::ui
