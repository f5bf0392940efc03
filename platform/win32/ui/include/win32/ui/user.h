// The window system: classes, windows, messages and queues, geometry, focus,
// timers, hooks and system values. Headless and deterministic: nothing is
// drawn on a screen, and tests drive it through win32/ui/driver.h.
//
// Every message, style, flag and id keeps its Windows value. Window handles
// are 32-bit ids in a pointer type; user data, window procedures and extra
// window words that hold pointers are pointer-sized (Get/SetWindowLongPtr).
// Narrow texts are UTF-8.
#pragma once

#include "win32/keys.h"
#include "win32/msgbox.h"
#include "win32/types.h"
#include "win32/ui/gdi.h"

// The structs behind these handles are never defined here, so a handle can be passed and compared
// but not dereferenced, and the compiler still rejects an HMENU where an HHOOK is wanted.
typedef struct HMENU__* HMENU;
typedef struct HHOOK__* HHOOK;
typedef struct HMONITOR__* HMONITOR;

// These callbacks are plain function pointers with no room for captured state. A window procedure
// usually finds its object through the window's user data, while a WNDENUMPROC gets the caller's
// context back through its LPARAM.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
typedef LRESULT (*HOOKPROC)(int code, WPARAM, LPARAM);

// The cast through DWORD prevents sign extension. MAKELONG(0, 0x8000) is a negative LONG, and
// widening it straight to a 64-bit WPARAM would fill the upper half with ones; through DWORD the
// result stays 0x80000000.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// Going through short keeps the sign of coordinates left of or above the origin: a low word of
// 0xFFF6 becomes -10, where a bare LOWORD would give 65526.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_CHILDACTIVATE 0x0022
#define WM_GETMINMAXINFO 0x0024
#define WM_NEXTDLGCTL 0x0028
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
// The FIRST and LAST values are bounds for the filter arguments of GetMessageA and PeekMessageA.
// WM_KEYFIRST has the same number as WM_KEYDOWN, so the two cannot both be cases of one switch.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_ENTERIDLE 0x0121
// The control colour messages run without a gap from 0x0132 to 0x0138, so a single range test
// catches them.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
// The range from 0x0200 to 0x020E leaves out some mouse messages: WM_NCMOUSEMOVE (0x00A0),
// WM_NCLBUTTONDOWN (0x00A1) and WM_MOUSELEAVE (0x02A3) lie outside it and need a filter of their
// own.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020E
#define WM_PARENTNOTIFY 0x0210
#define WM_CAPTURECHANGED 0x0215
#define WM_MOVING 0x0216
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_MOUSELEAVE 0x02A3
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_RENDERFORMAT 0x0305
#define WM_RENDERALLFORMATS 0x0306
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTECHANGED 0x0311
#define WM_PRINTCLIENT 0x0318
// Numbers from WM_USER up to WM_APP - 1 belong to the window class that defines them, so two
// classes may use one number for different things. Send them only to a window whose class is
// known.
#define WM_USER 0x0400
#define WM_APP 0x8000

// Window styles.
#define WS_OVERLAPPED 0x00000000u
// This is the top bit, so a pop-up's style is negative when held in a signed LONG, as in
// CREATESTRUCTA or the result of GetWindowLongA. Test it with a mask, not by comparing with zero.
#define WS_POPUP 0x80000000u
#define WS_CHILD 0x40000000u
#define WS_MINIMIZE 0x20000000u
#define WS_VISIBLE 0x10000000u
#define WS_DISABLED 0x08000000u
#define WS_CLIPSIBLINGS 0x04000000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_MAXIMIZE 0x01000000u
// This is WS_BORDER and WS_DLGFRAME together (0x00800000 + 0x00400000). A window with just a
// border already makes style & WS_CAPTION nonzero, so a test for a caption must compare the masked
// value with WS_CAPTION.
#define WS_CAPTION 0x00C00000u
#define WS_BORDER 0x00800000u
#define WS_DLGFRAME 0x00400000u
#define WS_VSCROLL 0x00200000u
#define WS_HSCROLL 0x00100000u
#define WS_SYSMENU 0x00080000u
#define WS_THICKFRAME 0x00040000u
#define WS_SIZEBOX WS_THICKFRAME
// WS_GROUP and WS_TABSTOP share their bits with WS_MINIMIZEBOX and WS_MAXIMIZEBOX below. The bit
// alone does not tell which is meant: for a control in a dialog it is grouping or tab order, for a
// framed top-level window a caption button.
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_MAXIMIZEBOX 0x00010000u
// The sum of WS_CAPTION (0x00C00000), WS_SYSMENU (0x00080000), WS_THICKFRAME (0x00040000),
// WS_MINIMIZEBOX (0x00020000) and WS_MAXIMIZEBOX (0x00010000). WS_OVERLAPPED adds nothing because
// it is 0, so it cannot be tested for with a mask.
#define WS_OVERLAPPEDWINDOW 0x00CF0000u
// WS_POPUP, WS_BORDER and WS_SYSMENU together. WS_DLGFRAME is not in it, so the caption is
// incomplete until WS_CAPTION is added.
#define WS_POPUPWINDOW 0x80880000u

#define WS_EX_DLGMODALFRAME 0x00000001u
#define WS_EX_NOPARENTNOTIFY 0x00000004u
#define WS_EX_TOPMOST 0x00000008u
#define WS_EX_ACCEPTFILES 0x00000010u
#define WS_EX_TRANSPARENT 0x00000020u
#define WS_EX_TOOLWINDOW 0x00000080u
#define WS_EX_WINDOWEDGE 0x00000100u
#define WS_EX_CLIENTEDGE 0x00000200u
#define WS_EX_CONTEXTHELP 0x00000400u
#define WS_EX_RIGHT 0x00001000u
#define WS_EX_RTLREADING 0x00002000u
#define WS_EX_LEFTSCROLLBAR 0x00004000u
#define WS_EX_CONTROLPARENT 0x00010000u
#define WS_EX_STATICEDGE 0x00020000u
#define WS_EX_APPWINDOW 0x00040000u
#define WS_EX_LAYERED 0x00080000u
#define WS_EX_NOINHERITLAYOUT 0x00100000u
#define WS_EX_LAYOUTRTL 0x00400000u
#define WS_EX_NOACTIVATE 0x08000000u

// Class styles.
#define CS_VREDRAW 0x0001u
#define CS_HREDRAW 0x0002u
#define CS_DBLCLKS 0x0008u
#define CS_OWNDC 0x0020u
#define CS_CLASSDC 0x0040u
#define CS_PARENTDC 0x0080u
#define CS_NOCLOSE 0x0200u
#define CS_SAVEBITS 0x0800u
#define CS_GLOBALCLASS 0x4000u

// The smallest int, -2147483648, which no real position or size would use. Check for it before
// doing arithmetic on a coordinate, since subtracting from it overflows.
#define CW_USEDEFAULT ((int)0x80000000)

// Window and class words.
#define GWL_WNDPROC (-4)
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
// The GWLP names repeat the GWL numbers; the width comes from the function called, and a pointer
// read with GetWindowLongA loses its upper half on a 64-bit build. The indices are negative
// because those from 0 up are byte offsets into the extra window bytes.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWLP_USERDATA (-21)
// Class indices are a separate set from window indices: -8 is the menu name here but the parent in
// GWLP_HWNDPARENT. Passing one to the other family of functions compiles and addresses the wrong
// field.
#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
#define GW_ENABLEDPOPUP 6
// GA_PARENT takes one step, GA_ROOT climbs the chain of parents, and GA_ROOTOWNER goes on through
// owners. A dialog owned by a main window is thus its own root, while its root owner is the main
// window.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The SWP_NO flags switch things off, so a flags value of 0 moves, sizes, reorders and activates.
// To only move a window, pass SWP_NOSIZE, SWP_NOZORDER and SWP_NOACTIVATE, which makes 0x0015.
#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_DEFERERASE 0x2000u
#define SWP_ASYNCWINDOWPOS 0x4000u

// These are markers, not windows, and their meaning depends on the parameter: 0 is HWND_TOP as an
// insert-after argument but HWND_DESKTOP in MapWindowPoints. The LONG_PTR cast widens -1, -2 and
// -3 with their sign before they become pointers.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_DESKTOP ((HWND)0)

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
// Hit-test codes are signed, and two of them are negative. Keep the answer to WM_NCHITTEST in a
// signed type, or a comparison with HTTRANSPARENT can fail.
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTVSCROLL 7
#define HTHSCROLL 6

#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

#define PM_NOREMOVE 0x0000u
// PM_NOREMOVE is 0, so peeking without removal is recognised by the absence of this bit. A loop
// that peeks without it sees the same message again until something takes it out.
#define PM_REMOVE 0x0001u
#define PM_NOYIELD 0x0002u

#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_MOUSE 7
#define HC_ACTION 0

// The low four bits of the wParam of WM_SYSCOMMAND are used by the system, so mask with 0xFFF0
// before comparing. For instance, 0xF012 & 0xFFF0 gives 0xF010, SC_MOVE.
#define SC_SIZE 0xF000
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_CLOSE 0xF060
#define SC_RESTORE 0xF120
#define SC_CONTEXTHELP 0xF180

// MF_STRING, MF_BYCOMMAND and MF_UNCHECKED are all 0 and are only the lack of MF_SEPARATOR,
// MF_BYPOSITION and MF_CHECKED. An item number is therefore read as a command id unless
// MF_BYPOSITION is given.
#define MF_STRING 0x0000u
#define MF_BYCOMMAND 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_UNCHECKED 0x0000u
#define MF_CHECKED 0x0008u
#define MF_POPUP 0x0010u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u

// Many of these flags come in opposing pairs, such as RDW_INVALIDATE and RDW_VALIDATE or RDW_ERASE
// and RDW_NOERASE. Leaving out both of a pair leaves that state as it is.
#define RDW_INVALIDATE 0x0001u
#define RDW_INTERNALPAINT 0x0002u
#define RDW_ERASE 0x0004u
#define RDW_VALIDATE 0x0008u
#define RDW_NOINTERNALPAINT 0x0010u
#define RDW_NOERASE 0x0020u
#define RDW_NOCHILDREN 0x0040u
#define RDW_ALLCHILDREN 0x0080u
#define RDW_UPDATENOW 0x0100u
#define RDW_ERASENOW 0x0200u
#define RDW_FRAME 0x0400u
#define RDW_NOFRAME 0x0800u

#define ICON_SMALL 0
#define ICON_BIG 1
#define ICON_SMALL2 2

#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

#define SPI_GETWORKAREA 0x0030u
#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u
#define MONITORINFOF_PRIMARY 0x00000001u

// System metrics (fixed values, see GetSystemMetrics).
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
// The DLGFRAME and FIXEDFRAME names are two spellings of one index, as are FRAME and SIZEFRAME
// below, so a switch may list just one of each pair.
#define SM_CXDLGFRAME 7
#define SM_CXFIXEDFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYFIXEDFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CXSIZEFRAME 32
#define SM_CYFRAME 33
#define SM_CYSIZEFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80

// System colours.
#define COLOR_SCROLLBAR 0
// Index 0 is a real colour, so a class that gives a system colour as its background adds one:
// (HBRUSH)(COLOR_WINDOW + 1) is 6. This keeps a null brush free to mean that there is no
// background.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHILIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24
#define COLOR_HOTLIGHT 26
#define COLOR_GRADIENTACTIVECAPTION 27
#define COLOR_GRADIENTINACTIVECAPTION 28
#define COLOR_MENUHILIGHT 29
#define COLOR_MENUBAR 30

// Standard cursors and icons (resource ordinals).
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_UPARROW MAKEINTRESOURCEA(32516)
#define IDC_SIZENWSE MAKEINTRESOURCEA(32642)
#define IDC_SIZENESW MAKEINTRESOURCEA(32643)
#define IDC_SIZEWE MAKEINTRESOURCEA(32644)
#define IDC_SIZENS MAKEINTRESOURCEA(32645)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDC_HELP MAKEINTRESOURCEA(32651)
// Cursor and icon ordinals overlap: IDI_APPLICATION and IDC_ARROW are both 32512, and only the
// choice of LoadIconA or LoadCursorA separates them. The value is a number stored in a pointer and
// must not be read as text.
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDI_HAND MAKEINTRESOURCEA(32513)
#define IDI_QUESTION MAKEINTRESOURCEA(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCEA(32515)
#define IDI_ASTERISK MAKEINTRESOURCEA(32516)

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // The cursor position in screen coordinates when the message was posted. The lParam of client
  // mouse messages such as WM_MOUSEMOVE is relative to the client area, so the two cannot be mixed
  // without ScreenToClient.
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Extra bytes kept for each window, reached with indices from 0 up. A value must fit whole: with
  // 16 bytes, 8-byte pointers can sit at offsets 0 and 8, and nowhere beyond.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA, *LPWNDCLASSA;
typedef WNDCLASSA WNDCLASS;

typedef struct tagWNDCLASSEXA {
  // The caller sets this to sizeof(WNDCLASSEXA) before registering, so that the layout can be
  // recognised. WNDCLASSA has neither this field nor hIconSm, so one struct cannot be cast to the
  // other.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXA, *LPWNDCLASSEXA;
typedef WNDCLASSEXA WNDCLASSEX;

typedef struct tagCREATESTRUCTA {
  // The last argument of CreateWindowExA, which reaches the window procedure with WM_NCCREATE and
  // WM_CREATE. A procedure usually stores it in GWLP_USERDATA there, and must cope with messages
  // that come before it has done so.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  // For a child window this carries the control id instead of a menu, the same value that
  // GetDlgCtrlID reads.
  HMENU hMenu;
  HWND hwndParent;
  // Size and position stand in the reverse of the argument order of CreateWindowExA: cy, cx, y, x.
  // Filling the struct by position in the usual order would swap height with x and width with y.
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;
typedef CREATESTRUCTA CREATESTRUCT;
typedef LPCREATESTRUCTA LPCREATESTRUCT;

// While WM_WINDOWPOSCHANGING is handled, the window procedure may edit these fields to alter the
// move. Look at flags first: x and y count only without SWP_NOMOVE, cx and cy only without
// SWP_NOSIZE.
typedef struct tagWINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct tagMINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

typedef struct tagNCCALCSIZE_PARAMS {
  // On entry to WM_NCCALCSIZE the first rectangle is the proposed window rectangle; on return the
  // procedure has shrunk it to the client area. With a wParam of FALSE, lParam points to a single
  // RECT, not to this struct.
  RECT rgrc[3];
  PWINDOWPOS lppos;
} NCCALCSIZE_PARAMS, *LPNCCALCSIZE_PARAMS;

typedef struct tagHELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;
} HELPINFO, *LPHELPINFO;

// BeginPaint fills this and EndPaint needs the same struct back, so keep it unchanged in between.
// Each BeginPaint needs one EndPaint, even if rcPaint is empty.
typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagMONITORINFO {
  // Must be set to sizeof(MONITORINFO) before the call to GetMonitorInfoA.
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

// Larger notification structs begin with this header, which lets the lParam of WM_NOTIFY be read
// as an NMHDR first and cast to the full type once code is known. A struct with the header
// elsewhere would break that.
typedef struct tagNMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
} NMHDR, *LPNMHDR;

// Classes.
W32API ATOM RegisterClassA(const WNDCLASSA* wc);
W32API ATOM RegisterClassExA(const WNDCLASSEXA* wc);
W32API BOOL UnregisterClassA(LPCSTR name, HINSTANCE instance);
W32API BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, LPWNDCLASSA out);
W32API int GetClassNameA(HWND hwnd, LPSTR out, int size);
W32API ULONG_PTR GetClassLongPtrA(HWND hwnd, int index);
W32API ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);
W32API DWORD GetClassLongA(HWND hwnd, int index);
// These aliases are plain macros, so they rename every later use of the word, even a class method
// called GetClassName. Code that declares such a method and code that calls it must both see this
// header, or neither.
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define UnregisterClass UnregisterClassA
#define GetClassInfo GetClassInfoA
#define GetClassName GetClassNameA
#define GetClassLongPtr GetClassLongPtrA
#define SetClassLongPtr SetClassLongPtrA
#define GetClassLong GetClassLongA

// Windows.
W32API HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param);
#define CreateWindowEx CreateWindowExA
W32API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR text, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                            LPVOID param);
// A function-like macro that supplies an extended style of 0. It has no address to take, and the
// bare name without parentheses is left unexpanded.
#define CreateWindowA(c, t, s, x, y, w, h, p, m, i, a) CreateWindowExA(0, c, t, s, x, y, w, h, p, m, i, a)
#define CreateWindow CreateWindowA
W32API BOOL DestroyWindow(HWND hwnd);
W32API BOOL IsWindow(HWND hwnd);
W32API LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Used when a window procedure has been replaced: the value returned by SetWindowLongPtrA for
// GWLP_WNDPROC is passed here, so that the earlier procedure still gets the messages which the new
// one does not handle.
W32API LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
W32API LONG GetWindowLongA(HWND hwnd, int index);
W32API LONG SetWindowLongA(HWND hwnd, int index, LONG value);
W32API LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
W32API LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
#define GetWindowLong GetWindowLongA
#define SetWindowLong SetWindowLongA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
W32API DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId);

// Messages and queues.
W32API LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
// Returns without waiting for the message to be handled, so anything wp or lp points to must
// outlive the call. A pointer to a local variable is suitable for SendMessageA only.
W32API BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
W32API void PostQuitMessage(int exitCode);
// Gives 0 for WM_QUIT, which ends the usual loop. Passing 0 for both first and last means no
// filter by number.
W32API BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last);
W32API BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
// Call this before DispatchMessageA: it turns key-down messages into WM_CHAR messages in the queue
// and leaves msg itself as it was. Without it, text input does not arrive as characters.
W32API BOOL TranslateMessage(const MSG* msg);
W32API LRESULT DispatchMessageA(const MSG* msg);
W32API BOOL WaitMessage();
W32API BOOL InSendMessage();
#define SendMessage SendMessageA
#define PostMessage PostMessageA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA

// Geometry.
W32API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// The left and top of a client rectangle are 0, so right and bottom are its width and height.
// Convert it before comparing it with GetWindowRect, which answers in screen coordinates.
W32API BOOL GetClientRect(HWND hwnd, LPRECT rect);
W32API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
W32API BOOL ClientToScreen(HWND hwnd, LPPOINT point);
// A RECT can be converted in one call as two points, with a count of 2.
W32API int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
W32API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
W32API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
W32API BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
W32API BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
W32API BOOL SetRectEmpty(LPRECT rect);
W32API BOOL CopyRect(LPRECT to, const RECT* from);
W32API BOOL OffsetRect(LPRECT rect, int dx, int dy);
W32API BOOL InflateRect(LPRECT rect, int dx, int dy);
W32API BOOL IsRectEmpty(const RECT* rect);
W32API BOOL EqualRect(const RECT* a, const RECT* b);
// The right and bottom edges do not belong to the rectangle: in {0, 0, 10, 10} the point (9, 9) is
// inside and (10, 9) is not.
W32API BOOL PtInRect(const RECT* rect, POINT point);
W32API BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b);
W32API BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b);

// The window tree.
W32API HWND GetParent(HWND hwnd);
W32API HWND SetParent(HWND hwnd, HWND parent);
W32API HWND GetAncestor(HWND hwnd, UINT flags);
W32API HWND GetWindow(HWND hwnd, UINT relation);
W32API HWND GetTopWindow(HWND hwnd);
W32API BOOL IsChild(HWND parent, HWND hwnd);
W32API BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param);
W32API BOOL EnumWindows(WNDENUMPROC proc, LPARAM param);
W32API HWND GetDlgItem(HWND dialog, int id);
W32API int GetDlgCtrlID(HWND hwnd);
// The size counts characters including the terminator, so a buffer for a whole text needs
// GetWindowTextLengthA plus one.
W32API int GetWindowTextA(HWND hwnd, LPSTR out, int size);
W32API int GetWindowTextW(HWND hwnd, LPWSTR out, int size);
W32API int GetWindowTextLengthA(HWND hwnd);
W32API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
W32API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
#define GetWindowText GetWindowTextA
#define GetWindowTextLength GetWindowTextLengthA
#define SetWindowText SetWindowTextA
W32API HWND ChildWindowFromPoint(HWND parent, POINT point);
W32API HWND WindowFromPoint(POINT point);
W32API HWND GetDesktopWindow();
W32API HWND GetForegroundWindow();
W32API BOOL SetForegroundWindow(HWND hwnd);
W32API HWND FindWindowA(LPCSTR className, LPCSTR text);
#define FindWindow FindWindowA
W32API HWND FindWindowW(LPCWSTR className, LPCWSTR text);

// State, focus, activation, capture.
W32API BOOL ShowWindow(HWND hwnd, int command);
W32API BOOL EnableWindow(HWND hwnd, BOOL enable);
W32API BOOL IsWindowVisible(HWND hwnd);
W32API BOOL IsWindowEnabled(HWND hwnd);
W32API HWND GetFocus();
W32API HWND SetFocus(HWND hwnd);
W32API HWND GetActiveWindow();
W32API HWND SetActiveWindow(HWND hwnd);
W32API HWND GetCapture();
W32API HWND SetCapture(HWND hwnd);
W32API BOOL ReleaseCapture();
W32API BOOL SetWindowContextHelpId(HWND hwnd, DWORD id);
W32API DWORD GetWindowContextHelpId(HWND hwnd);

// System values. The screen is 1280 x 1024 pixels at 96 dots per inch, its
// work area the screen less a 40-pixel task bar at the bottom.
W32API int GetSystemMetrics(int index);
W32API DWORD GetSysColor(int index);
W32API HBRUSH GetSysColorBrush(int index);
// The type behind value depends on action; SPI_GETWORKAREA writes a RECT. By the sizes given
// above, the work area is 984 pixels high (1024 - 40).
W32API BOOL SystemParametersInfoA(UINT action, UINT param, PVOID value, UINT winIni);
#define SystemParametersInfo SystemParametersInfoA
W32API HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
W32API HMONITOR MonitorFromPoint(POINT point, DWORD flags);
W32API BOOL GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);
#define GetMonitorInfo GetMonitorInfoA

// Menus: the system menu of a window and the items added to it.
W32API HMENU GetSystemMenu(HWND hwnd, BOOL revert);
W32API HMENU CreatePopupMenu();
W32API BOOL DestroyMenu(HMENU menu);
W32API BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR id, LPCSTR text);
W32API BOOL DeleteMenu(HMENU menu, UINT item, UINT flags);
W32API int GetMenuItemCount(HMENU menu);
W32API BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
#define AppendMenu AppendMenuA
W32API BOOL CheckMenuItem(HMENU menu, UINT item, UINT flags);
W32API UINT GetMenuState(HMENU menu, UINT item, UINT flags);
W32API UINT GetMenuItemID(HMENU menu, int position);
W32API HMENU GetSubMenu(HMENU menu, int position);

// Pop-up menus. The tracking loop dispatches messages until the user (the
// test driver's chooseMenuItem) picks an item or dismisses the menu; the
// choice is answered with TPM_RETURNCMD, else posted as WM_COMMAND.
#define TPM_LEFTBUTTON 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_LEFTALIGN 0x0000u
#define TPM_CENTERALIGN 0x0004u
#define TPM_RIGHTALIGN 0x0008u
#define TPM_TOPALIGN 0x0000u
#define TPM_VCENTERALIGN 0x0010u
#define TPM_BOTTOMALIGN 0x0020u
#define TPM_NONOTIFY 0x0080u
// With this flag the BOOL result of TrackPopupMenu is the chosen command id, and 0 means that
// nothing was chosen. Give items nonzero ids, or a choice looks like a dismissal.
#define TPM_RETURNCMD 0x0100u
typedef struct tagTPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
} TPMPARAMS, *LPTPMPARAMS;
W32API BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
W32API BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);

// Cursors and icons.
W32API BOOL SetCursorPos(int x, int y);
W32API BOOL GetCursorPos(LPPOINT point);
W32API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
W32API HICON LoadIconA(HINSTANCE instance, LPCSTR name);
W32API HCURSOR SetCursor(HCURSOR cursor);
W32API HCURSOR GetCursor();
#define LoadCursor LoadCursorA
W32API HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
W32API HICON LoadIconW(HINSTANCE instance, LPCWSTR name);
#define LoadIcon LoadIconA

// Painting: the update region, WM_PAINT and device contexts.
W32API BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
W32API BOOL ValidateRect(HWND hwnd, const RECT* rect);
W32API BOOL UpdateWindow(HWND hwnd);
W32API BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
W32API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
W32API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
W32API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
W32API HDC GetDC(HWND hwnd);
W32API HDC GetWindowDC(HWND hwnd);
// Pairs with GetDC and GetWindowDC. A device context from BeginPaint goes back through EndPaint
// instead.
W32API int ReleaseDC(HWND hwnd, HDC dc);
W32API HWND WindowFromDC(HDC dc);

// Timers and hooks.
W32API UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// A window's timer is identified by hwnd and id together, so pass the same pair that was given to
// SetTimer.
W32API BOOL KillTimer(HWND hwnd, UINT_PTR id);
W32API HHOOK SetWindowsHookExA(int kind, HOOKPROC proc, HINSTANCE module, DWORD threadId);
W32API BOOL UnhookWindowsHookEx(HHOOK hook);
W32API LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wp, LPARAM lp);
#define SetWindowsHookEx SetWindowsHookExA
