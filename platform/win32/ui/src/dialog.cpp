// Dialogs: creation from templates, modal loops, DefDlgProc, keyboard
// navigation (IsDialogMessage) and the dialog helper calls.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "win32/errors.h"
#include "win32/resource.h"
#include "win32/ui/template.h"

namespace win32::ui {

namespace {

// The conversion uses this fixed pair whatever font a template names. A control 50 units wide and
// 14 high becomes 75 pixels by 23: 14 * 13 / 8 is 22.75, which mulDiv rounds up.
constexpr int kBaseX = 6;   // pixels per 4 horizontal dialog units
constexpr int kBaseY = 13;  // pixels per 8 vertical dialog units

// Multiplies in 64 bits so the product can't overflow, then rounds halves away from zero by adding
// or subtracting c / 2. mulDiv(5, 6, 4) is 30 / 4 = 7.5 and gives 8; mulDiv(-5, 6, 4) gives -8. c
// must be positive.
int mulDiv(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long half = c / 2;
  return static_cast<int>(p >= 0 ? (p + half) / c : (p - half) / c);
}

LRESULT dialogClassProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProcA(h, m, wp, lp); }

// Looks at the control's own style bits and not at its ancestors. That is enough for lists built
// by tabOrder, which doesn't descend into a hidden or disabled control parent.
bool isTabStop(HWND h) {
  auto w = find(h);
  return w && (w->style & WS_TABSTOP) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// The controls of a dialog in tab order, descending into control parents.
void tabOrder(HWND parent, std::vector<HWND>& out) {
  for (HWND c : childrenOf(parent)) {
    auto w = find(c);
    if (!w) continue;
    // A visible, enabled control parent is replaced in the list by its children. A hidden or
    // disabled one is listed itself, so its children can't be reached and the callers' own checks
    // then pass over it.
    if ((w->exStyle & WS_EX_CONTROLPARENT) && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED))
      tabOrder(c, out);
    else
      out.push_back(c);
  }
}

// Limited to the two types that DM_SETDEFID may swap for each other. Check boxes, radio buttons
// and other types of the same class must keep their type bits, so they answer false here.
bool isPushButton(HWND h) {
  auto w = find(h);
  if (!w || !equalsNoCase(w->cls->name, "Button")) return false;
  DWORD t = w->style & BS_TYPEMASK;
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON;
}

// Builds the hidden dialog window, then its state, font and controls, then sends WM_INITDIALOG and
// shows the window last. Handlers run at several of these steps and may destroy the dialog, hence
// the repeated IsWindow checks. Null means that no dialog is left.
HWND createFromTemplate(HINSTANCE instance, const DialogTemplate& t, const uint8_t* raw, HWND owner,
                        DLGPROC proc, LPARAM param, bool modal) {
  ensureSystemClasses();
  std::string className = "#32770";
  if (t.cls.isOrdinal && t.cls.ordinal != 0x8002) {
    className = "#" + std::to_string(t.cls.ordinal);
  } else if (!t.cls.isOrdinal && !t.cls.text.empty()) {
    className = t.cls.text;
  }
  HFONT font = nullptr;
  bool ownFont = false;
  if (t.style & DS_SETFONT) {
    // Points become pixels at 96 per inch: 8 points give 768 / 72, rounded to 11. The negative
    // sign asks CreateFontA for a character height instead of a cell height.
    int height = -mulDiv(t.pointSize, 96, 72);
    font = CreateFontA(height, 0, 0, 0, t.extended && t.weight ? t.weight : FW_NORMAL, t.italic, 0, 0,
                       t.extended ? t.charSet : DEFAULT_CHARSET, 0, 0, 0, 0, t.face.c_str());
    ownFont = true;
  }
  RECT r{0, 0, mulDiv(t.cx, kBaseX, 4), mulDiv(t.cy, kBaseY, 8)};
  DWORD style = t.style;
  if (style & DS_MODALFRAME) style |= 0;  // the frame comes from the extended style below
  DWORD exStyle = t.exStyle | ((style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0u) |
                  ((style & DS_CONTEXTHELP) ? WS_EX_CONTEXTHELP : 0u) |
                  ((style & DS_CONTROL) ? WS_EX_CONTROLPARENT : 0u);
  // Must come before AdjustWindowRectEx, so that the frame is measured for the final style. The
  // WS_CHILD bit set here also keeps the owner offset and the centring over the owner from being
  // applied below.
  if (style & DS_CONTROL) style = (style & ~(WS_POPUP | WS_CAPTION)) | WS_CHILD;
  // The template gives the size and place of the client area. The call grows r by the frame, which
  // makes r.left and r.top zero or negative, so adding them to x and y moves the window out and
  // leaves the client area where the template put it.
  AdjustWindowRectEx(&r, style, FALSE, exStyle);
  int x = mulDiv(t.x, kBaseX, 4) + r.left;
  int y = mulDiv(t.y, kBaseY, 8) + r.top;
  int width = r.right - r.left, height = r.bottom - r.top;
  // Template positions count from the owner's client area. DS_ABSALIGN means they are screen
  // positions already, and a child window is placed in its parent's coordinates, so neither gets
  // the offset.
  if (owner && !(style & DS_ABSALIGN) && !(style & WS_CHILD)) {
    POINT o = clientOrigin(owner);
    x += o.x;
    y += o.y;
  }
  // Replaces the position worked out above. The dialog is centred over the owner's top-level
  // window, or in the work area when there is no owner or the dialog is a child.
  if (style & DS_CENTER) {
    RECT area;
    if (owner && !(style & WS_CHILD)) {
      GetWindowRect(rootOf(owner), &area);
    } else {
      SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    x = area.left + (area.right - area.left - width) / 2;
    y = area.top + (area.bottom - area.top - height) / 2;
  }
  // WS_VISIBLE is held back so that the dialog doesn't appear before its controls exist and
  // WM_INITDIALOG has run. The end of this function, or runModal, shows it.
  HWND dlg = CreateWindowExA(exStyle, className.c_str(), t.title.c_str(), style & ~WS_VISIBLE, x, y, width, height,
                             owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
  if (!dlg) {
    // No window has taken the font yet, so it has to be deleted here. Once ownFont is stored in
    // the state, DefDlgProcA deletes it at WM_NCDESTROY.
    if (ownFont) DeleteObject(font);
    return nullptr;
  }
  auto w = find(dlg);
  // Messages sent during creation may have reached DefDlgProcA, whose dialogState call makes the
  // state on first use. An existing state is therefore kept and filled in.
  if (!w->dlg) w->dlg = std::make_unique<DialogState>();
  w->dlg->modal = modal;
  w->dlg->font = font;
  w->dlg->ownFont = ownFont;
  w->dlg->defId = 0;
  if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
  // The procedure is stored after the window exists, so messages sent while CreateWindowExA runs
  // don't reach it. The extra bytes are enlarged first because a class named by the template may
  // have reserved too few for the DWLP slots.
  SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  if (font) send(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  // The controls, in template order (which is the tab order).
  (void)raw;
  for (const DialogItem& item : t.items) {
    std::string cls = item.cls.isOrdinal ? classOfOrdinal(item.cls.ordinal) : item.cls.text;
    std::string title = item.title.isOrdinal ? "" : item.title.text;
    // Holds a position and a size, not two corners: right and bottom carry the width and height
    // that CreateWindowExA takes.
    RECT ir{mulDiv(item.x, kBaseX, 4), mulDiv(item.y, kBaseY, 8), mulDiv(item.cx, kBaseX, 4),
            mulDiv(item.cy, kBaseY, 8)};
    // The creation data reaches WM_CREATE by address, its size word first.
    std::vector<uint8_t> data;
    // The size word counts the data without itself: 3 bytes of creation data make a 5-byte block
    // that starts with the value 3. The block lives for one pass of the loop, so a control that
    // needs it later must copy it during WM_CREATE.
    if (!item.creationData.empty()) {
      data.resize(2 + item.creationData.size());
      uint16_t n = static_cast<uint16_t>(item.creationData.size());
      std::memcpy(data.data(), &n, 2);
      std::memcpy(data.data() + 2, item.creationData.data(), item.creationData.size());
    }
    // Extended templates keep 32 bits of the id, classic ones 16: an id of -1 becomes 0xFFFFFFFF
    // in the first and 0xFFFF in the second. Going through an unsigned type stops the sign from
    // spreading into the upper half of a 64-bit UINT_PTR.
    UINT_PTR id = t.extended ? static_cast<UINT_PTR>(static_cast<UINT>(item.id))
                             : static_cast<UINT_PTR>(static_cast<WORD>(item.id));
    HWND c = CreateWindowExA(item.exStyle | WS_EX_NOPARENTNOTIFY, cls.c_str(), title.c_str(),
                             item.style | WS_CHILD, ir.left, ir.top, ir.right, ir.bottom, dlg,
                             reinterpret_cast<HMENU>(id), instance, data.empty() ? nullptr : data.data());
    if (!c) {
      // With DS_NOFAILCREATE a control that can't be created is left out and the dialog goes on.
      // Otherwise the whole dialog is taken down, and the error is set after DestroyWindow so that
      // the teardown can't overwrite it.
      if (t.style & DS_NOFAILCREATE) continue;
      DestroyWindow(dlg);
      SetLastError(1407);  // ERROR_CANNOT_FIND_WND_CLASS
      return nullptr;
    }
    if (item.title.isOrdinal) {
      // An ordinal title names an icon or bitmap resource of the static control.
      std::string ordinalText = "#" + std::to_string(item.title.ordinal);
      // The control was created with an empty title, so the resource reference is written into its
      // text afterwards, as "#12" for ordinal 12.
      if (auto cw = find(c)) cw->text = ordinalText;
    }
    if (item.helpId) SetWindowContextHelpId(c, item.helpId);
    if (font) send(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  if (t.helpId) SetWindowContextHelpId(dlg, t.helpId);
  if (!IsWindow(dlg)) return nullptr;
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  // The focus moves to the first control only when WM_INITDIALOG answers non-zero.
  if (send(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
    // The dialog procedure may have destroyed this control while handling WM_INITDIALOG, so the
    // handle is tested again before it gets the focus.
    HWND target = IsWindow(first) ? first : nullptr;
    if (target) {
      SetFocus(target);
      if (auto ew = find(target); ew && equalsNoCase(ew->cls->name, "Edit")) send(target, EM_SETSEL, 0, -1);
    }
  }
  if (!IsWindow(dlg)) return nullptr;
  // EndDialog may already have been called from WM_INITDIALOG. Such a dialog stays hidden, and
  // runModal then returns its result without waiting for a message.
  if ((t.style & WS_VISIBLE) && !w->dlg->ended) ShowWindow(dlg, SW_SHOWNORMAL);
  return dlg;
}

// Common path of the modal and modeless calls. Both the template and the owner are checked before
// a window is made, so these failures leave nothing to undo; a null owner is accepted.
HWND createIndirect(HINSTANCE instance, const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param,
                    bool modal) {
  auto t = readDialogTemplate(data, size);
  if (!t) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return createFromTemplate(instance, *t, data, owner, proc, param, modal);
}

}  // namespace

// The atom 0x8002 is the ordinal that createFromTemplate treats as the standard class, and the
// DLGWINDOWEXTRA bytes hold the DWLP slots that DefDlgProcA reads. The two places must agree.
void registerDialogClass() {
  registerSystemClass("#32770", 0x8002, CS_DBLCLKS | CS_SAVEBITS, dialogClassProc, DLGWINDOWEXTRA,
                      LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

// The window owns the returned state, so the pointer must not be kept across a call that can
// destroy the window. Null means the handle names no window; any existing window without a state
// is given one, with defId 0 meaning that no default id has been set.
DialogState* dialogState(HWND hwnd) {
  auto w = find(hwnd);
  if (!w) return nullptr;
  // A window of a registered dialog class gets its dialog state on first use.
  if (!w->dlg) {
    w->dlg = std::make_unique<DialogState>();
    w->dlg->defId = 0;
    if (w->extra.size() < DLGWINDOWEXTRA) w->extra.resize(DLGWINDOWEXTRA, 0);
  }
  return w->dlg.get();
}

// Runs the dialog until it is ended and destroys it on the way out. The owner passed in is one
// that modalIndirect disabled, or null when there is nothing to enable again. The result is -1 if
// the dialog was destroyed or WM_QUIT came before EndDialog.
INT_PTR runModal(HWND dlg, HWND owner) {
  auto w = find(dlg);
  DialogState* st = dialogState(dlg);
  if (!st->ended) ShowWindow(dlg, SW_SHOWNORMAL);
  ModalLoop modal;
  try {
    while (IsWindow(dlg) && !dialogState(dlg)->ended) {
      MSG m;
      // Takes messages for all windows of the thread, not just the dialog's, so the other windows
      // keep painting. Those that IsDialogMessageA refuses are dispatched below; those it accepts
      // it has already dealt with and must not be sent twice.
      BOOL got = GetMessageA(&m, nullptr, 0, 0);
      if (got == 0) {
        // WM_QUIT ends the dialog and goes on to the loop outside it.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      if (got == -1) break;
      if (!IsDialogMessageA(dlg, &m)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
      }
    }
  } catch (...) {
    // An exception out of a handler must not leave the owner disabled with no dialog to close, so
    // both are put right before it travels on.
    if (owner) EnableWindow(owner, TRUE);
    if (IsWindow(dlg)) DestroyWindow(dlg);
    throw;
  }
  // Read before DestroyWindow, since the state goes away with the window.
  INT_PTR result = IsWindow(dlg) ? dialogState(dlg)->result : -1;
  if (IsWindow(dlg) && !dialogState(dlg)->ended) result = -1;
  // EndDialog has normally done this already; the call here covers a loop that stopped because of
  // WM_QUIT or a destroyed dialog. It comes before DestroyWindow so that the owner can take the
  // activation.
  if (owner) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  (void)w;
  return result;
}

INT_PTR modalIndirect(HINSTANCE instance, const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  // A control passed as owner stands for its top-level window, since that is the window to be
  // blocked while the dialog runs.
  if (owner) owner = rootOf(owner);
  // Remembers whether this call did the disabling. An owner that was disabled beforehand, say by
  // another modal dialog, is not passed to runModal for enabling, and it isn't touched when
  // creation fails.
  bool disabled = owner && IsWindowEnabled(owner);
  if (disabled) EnableWindow(owner, FALSE);
  HWND dlg = createIndirect(instance, data, size, owner, proc, param, true);
  if (!dlg) {
    if (disabled) EnableWindow(owner, TRUE);
    return -1;
  }
  return runModal(dlg, disabled ? owner : nullptr);
}

HWND modelessIndirect(HINSTANCE instance, const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  return createIndirect(instance, data, size, owner, proc, param, false);
}

}  // namespace win32::ui

using namespace win32::ui;

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner, DLGPROC proc, LPARAM param) {
  // The caller gives a pointer without a length, so dialogTemplateSize works one out first, with 1
  // << 20 (1048576) as its second argument. The template reader needs that size as its bound.
  auto* data = reinterpret_cast<const uint8_t*>(dialog);
  return modalIndirect(instance, data, dialogTemplateSize(data, 1u << 20), owner, proc, param);
}

// Returns as soon as the dialog is built. No loop runs here, so Tab, Enter and mnemonics work when
// the caller's own message loop passes its messages to IsDialogMessageA.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog, HWND owner, DLGPROC proc,
                                LPARAM param) {
  auto* data = reinterpret_cast<const uint8_t*>(dialog);
  return modelessIndirect(instance, data, dialogTemplateSize(data, 1u << 20), owner, proc, param);
}

namespace {

// A template from a module's resources, with its size; null and the
// resource functions' last error (1814 for a missing name) when absent.
const uint8_t* findTemplate(HINSTANCE instance, LPCSTR name, size_t* size) {
  // The size is written on success and left alone otherwise, so callers test the returned pointer
  // first. The memory belongs to the module and is not freed by the callers.
  HRSRC found = FindResourceA(instance, name, RT_DIALOG);
  if (!found) return nullptr;
  HGLOBAL loaded = LoadResource(instance, found);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return nullptr;
  *size = SizeofResource(instance, found);
  return static_cast<const uint8_t*>(data);
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const uint8_t* data = findTemplate(instance, name, &size);
  // Leaves before modalIndirect is reached, so the owner hasn't been disabled and needs no repair.
  if (!data) return -1;
  return modalIndirect(instance, data, size, owner, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC proc, LPARAM param) {
  size_t size = 0;
  const uint8_t* data = findTemplate(instance, name, &size);
  if (!data) return nullptr;
  return modelessIndirect(instance, data, size, owner, proc, param);
}

// Doesn't destroy the window. It stores the result, marks the dialog ended and hides it; runModal
// then sees the mark, fetches the result and destroys the dialog. A modeless dialog is just hidden
// and still needs DestroyWindow.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  auto w = check(dialog);
  if (!w) return FALSE;
  DialogState* st = dialogState(dialog);
  st->result = result;
  st->ended = true;
  // The owner comes back before the dialog goes, so that activation returns to it.
  if (st->modal && w->owner) EnableWindow(w->owner, TRUE);
  ShowWindow(dialog, SW_HIDE);
  PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the modal loop
  return TRUE;
}

// Offers each message to the dialog procedure first and supplies the default behaviour when that
// answers zero. A non-zero answer means the message was handled.
LRESULT DefDlgProcA(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  DialogState* st = dialogState(dlg);
  if (!st) return 0;
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dlg, DWLP_DLGPROC));
  // Clears the answer of the previous message. A message sent to the same dialog from inside the
  // procedure clears the slot too, so a procedure should set DWLP_MSGRESULT last, just before it
  // returns non-zero.
  SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 0);
  INT_PTR r = proc ? proc(dlg, msg, wp, lp) : 0;
  // The procedure may have destroyed the dialog, and st with it. Nothing below may run then.
  if (!IsWindow(dlg)) return r;
  if (r) {
    switch (msg) {
      // For these messages the procedure's return value is itself the answer, such as a brush
      // handle. For the others it just says "handled", and the real result is in DWLP_MSGRESULT.
      case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
      case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC: case WM_COMPAREITEM:
      case WM_VKEYTOITEM: case WM_CHARTOITEM: case WM_QUERYDRAGICON: case WM_INITDIALOG:
        return r;
      default:
        return GetWindowLongPtrA(dlg, DWLP_MSGRESULT);
    }
  }
  st = dialogState(dlg);
  switch (msg) {
    case WM_INITDIALOG:
      return 0;
    case DM_GETDEFID: {
      // The id goes in the low word and DC_HASDEFID in the high word. Without a stored id the
      // child carrying the default style decides; a plain 0 makes IsDialogMessageA fall back to
      // IDOK.
      if (st->defId) return MAKELRESULT(st->defId, DC_HASDEFID);
      for (HWND c : childrenOf(dlg)) {
        auto w = find(c);
        if (w && equalsNoCase(w->cls->name, "Button") && (w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          return MAKELRESULT(static_cast<WORD>(w->id), DC_HASDEFID);
      }
      return 0;
    }
    case DM_SETDEFID: {
      // One default push button: the others lose the style.
      st->defId = static_cast<int>(wp);
      HWND now = GetDlgItem(dlg, static_cast<int>(wp));
      for (HWND c : childrenOf(dlg)) {
        if (c == now || !isPushButton(c)) continue;
        // BM_SETSTYLE gets the low 16 style bits with the type replaced, so alignment and similar
        // bits survive. The new default is marked after this loop, so two buttons never carry the
        // style at once because of this change.
        if ((GetWindowLongA(c, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
          send(c, BM_SETSTYLE, (GetWindowLongA(c, GWL_STYLE) & 0xFFFF & ~BS_TYPEMASK) | BS_PUSHBUTTON, TRUE);
      }
      if (now && isPushButton(now))
        send(now, BM_SETSTYLE, (GetWindowLongA(now, GWL_STYLE) & 0xFFFF & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON, TRUE);
      return TRUE;
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(wp);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(st->font);
    case WM_CLOSE: {
      // Closing acts as a click on Cancel: the command is posted and the dialog procedure decides
      // what happens. A disabled Cancel button blocks it, while a dialog without one still gets
      // the command, with a null control handle.
      HWND cancel = GetDlgItem(dlg, IDCANCEL);
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        // On deactivation the focused control is remembered, so that the next activation can give
        // the focus back to it. Focus outside the dialog doesn't replace the remembered handle.
        HWND f = GetFocus();
        if (f && isDescendant(dlg, f)) st->savedFocus = f;
      } else {
        // The remembered control may have been destroyed or moved elsewhere since, so it is
        // checked before use, with the first tab stop as substitute. Focus that is already inside
        // the dialog is left alone.
        HWND target = IsWindow(st->savedFocus) && isDescendant(dlg, st->savedFocus) ? st->savedFocus : nullptr;
        if (!target) target = GetNextDlgTabItem(dlg, nullptr, FALSE);
        HWND f = GetFocus();
        if (target && (!f || !isDescendant(dlg, f))) SetFocus(target);
        else if (!target && !f) SetFocus(dlg);
      }
      return 0;
    case WM_SETFOCUS: {
      HWND target = IsWindow(st->savedFocus) && isDescendant(dlg, st->savedFocus) ? st->savedFocus
                                                                                   : GetNextDlgTabItem(dlg, nullptr, FALSE);
      if (target && target != dlg) SetFocus(target);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // A non-zero low word of lParam says that wParam is the control itself. Otherwise wParam is
      // a direction: zero for the next tab stop, non-zero for the previous one.
      HWND target = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(dlg, GetFocus(), wp != 0);
      if (target && IsWindow(target)) {
        SetFocus(target);
        if (auto tw = find(target); tw && equalsNoCase(tw->cls->name, "Edit")) send(target, EM_SETSEL, 0, -1);
      }
      return 0;
    }
    case WM_ERASEBKGND: {
      // The brush the dialog answers to WM_CTLCOLORDLG, else the face colour.
      HDC dc = reinterpret_cast<HDC>(wp);
      // Sent through the window procedure, so the dialog procedure gets its chance to name a
      // brush. WM_CTLCOLORDLG is in the list above whose answers come back directly.
      LRESULT b = SendMessageA(dlg, WM_CTLCOLORDLG, wp, reinterpret_cast<LPARAM>(dlg));
      RECT c;
      GetClientRect(dlg, &c);
      FillRect(dc, &c, b ? reinterpret_cast<HBRUSH>(b) : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCDESTROY:
      if (st->ownFont && st->font) DeleteObject(st->font);
      st->font = nullptr;
      return DefWindowProcA(dlg, msg, wp, lp);
    default:
      return DefWindowProcA(dlg, msg, wp, lp);
  }
}

namespace {

// The character a control's text marks with '&' ("&&" is a plain '&'), 0 if none.
int mnemonicOf(const std::string& text) {
  // Stopping one short of the end makes a trailing '&' mark nothing, and the first mark wins. In
  // "Save && E&xit" the pair is skipped and the result is 'X'. Letters come back in upper case;
  // bytes from 0x80 up count as no mark.
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i + 1]);
    return c < 0x80 ? std::toupper(c) : 0;
  }
  return 0;
}

bool shownAndEnabled(HWND h) {
  auto w = find(h);
  return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED);
}

// Alt+letter (or a letter on a control that takes no characters): the next
// control after the focus whose text marks that letter. A label or group box
// passes the focus to the first control after it that can take it; a button
// is clicked (which focuses it, as a mouse click does); anything else is focused.
bool useMnemonic(HWND dlg, HWND from, WPARAM ch) {
  if (ch >= 0x80) return false;
  int want = std::toupper(static_cast<int>(ch));
  std::vector<HWND> order;
  tabOrder(dlg, order);
  if (order.empty()) return false;
  // Starting at the last index makes the search begin with control 0 when the focus is on none of
  // the listed controls.
  size_t n = order.size(), start = n - 1;
  for (size_t i = 0; i < n; ++i)
    if (order[i] == from || isDescendant(order[i], from)) start = i;
  // Visits each control once, ending with the starting one. With n = 4 and start = 2 the order is
  // 3, 0, 1, 2, so pressing a letter shared by several controls again moves on to the next of
  // them.
  for (size_t k = 1; k <= n; ++k) {
    size_t i = (start + k) % n;
    HWND c = order[i];
    auto w = find(c);
    if (!w || !shownAndEnabled(c)) continue;
    LRESULT code = send(c, WM_GETDLGCODE, 0, 0);
    // With SS_NOPREFIX the '&' is ordinary text, so the label marks no letter.
    if ((code & DLGC_STATIC) && equalsNoCase(w->cls->name, "Static") && (w->style & SS_NOPREFIX)) continue;
    if (mnemonicOf(w->text) != want) continue;
    if (code & DLGC_STATIC) {
      for (size_t j = 1; j < n; ++j) {
        HWND next = order[(i + j) % n];
        if (!shownAndEnabled(next) || (send(next, WM_GETDLGCODE, 0, 0) & DLGC_STATIC)) continue;
        SetFocus(next);
        if (send(next, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) send(next, EM_SETSEL, 0, -1);
        return true;
      }
      // The label matched but no control could take the focus. The letter still counts as used,
      // and no other control with the same mark is tried.
      return true;
    }
    if (code & DLGC_BUTTON) {
      send(c, BM_CLICK, 0, 0);
    } else {
      SetFocus(c);
    }
    return true;
  }
  return false;
}

}  // namespace

// TRUE means the message has been dealt with, including the case where it was simply dispatched
// here, so the caller must not dispatch it again. FALSE is returned for bad arguments and for
// messages of windows outside the dialog.
BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
  if (!dlg || !msg || !IsWindow(dlg)) return FALSE;
  if (msg->hwnd != dlg && !isDescendant(dlg, msg->hwnd)) return FALSE;
  HWND target = msg->hwnd;
  switch (msg->message) {
    case WM_KEYDOWN: {
      // Asks the focused control which keys it wants, passing the message along so that it can
      // decide for this very key. A wanted key breaks out of both switches to the normal dispatch
      // at the end.
      LRESULT code = send(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      if (code & DLGC_WANTMESSAGE) break;
      switch (msg->wParam) {
        case VK_TAB:
          if (code & DLGC_WANTTAB) break;
          send(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
          return TRUE;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dlg, target, back);
          if (next && next != target) {
            SetFocus(next);
            if (send(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
              auto nw = find(next);
              // Moving onto an automatic radio button also clicks it, so the arrow keys change the
              // choice along with the focus.
              if (nw && (nw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON) send(next, BM_CLICK, 0, 0);
            }
          }
          return TRUE;
        }
        case VK_RETURN: {
          LRESULT def = send(dlg, DM_GETDEFID, 0, 0);
          // The order of choice is the focused push button, then the dialog's default id, then
          // IDOK. If the chosen control is disabled, nothing is sent; if no such control exists,
          // the command still goes out with a null handle.
          int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) id = GetDlgCtrlID(target);
          HWND ctl = GetDlgItem(dlg, id);
          if (ctl && !IsWindowEnabled(ctl)) {
            MessageBeep(0);
            return TRUE;
          }
          send(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND ctl = GetDlgItem(dlg, IDCANCEL);
          if (ctl && !IsWindowEnabled(ctl)) return TRUE;
          send(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
          return TRUE;
        }
        default:
          break;
      }
      break;
    }
    case WM_CHAR: {
      LRESULT code = send(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
      // A Tab whose key the control took (a multi-line edit wants all keys)
      // is its character too.
      if ((msg->wParam == '\t' && !(code & (DLGC_WANTTAB | DLGC_WANTMESSAGE))) ||
          ((msg->wParam == '\r' || msg->wParam == 27) && !(code & DLGC_WANTMESSAGE)))
        return TRUE;
      // A letter typed on a control that takes no characters is a mnemonic.
      if (!(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)) && msg->wParam > ' ' && useMnemonic(dlg, target, msg->wParam))
        return TRUE;
      break;
    }
    case WM_SYSCHAR:
      if (useMnemonic(dlg, target, msg->wParam)) return TRUE;
      MessageBeep(0);
      return TRUE;
    default:
      break;
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

HWND GetNextDlgTabItem(HWND dlg, HWND control, BOOL previous) {
  if (!check(dlg)) return nullptr;
  std::vector<HWND> order;
  tabOrder(dlg, order);
  if (order.empty()) return nullptr;
  size_t n = order.size();
  size_t start = 0;
  // A window inside a control (the edit of a combo box) stands for that control.
  while (control && std::find(order.begin(), order.end(), control) == order.end()) {
    // Climbs one parent at a time until a listed control is met. On reaching the dialog itself it
    // gives up with null, and the search then starts from an end of the list.
    auto cw = find(control);
    control = cw && cw->parent && cw->parent != dlg ? cw->parent : nullptr;
  }
  auto it = std::find(order.begin(), order.end(), control);
  bool found = control && it != order.end();
  if (found) start = static_cast<size_t>(it - order.begin());
  // With a known control step 0 is left out, so the control is considered last, after a full turn.
  // Going back from index 0 of 4 gives (0 + 4 - 1) % 4 = 3. Without one, the search starts at the
  // first entry, or at the last when going back.
  for (size_t step = found ? 1 : 0; step <= n; ++step) {
    size_t i;
    if (previous)
      i = found ? (start + n - step) % n : (n - 1 - step + n) % n;
    else
      i = (start + step) % n;
    if (isTabStop(order[i])) return order[i];
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dlg, HWND control, BOOL previous) {
  if (!check(dlg)) return nullptr;
  std::vector<HWND> order;
  tabOrder(dlg, order);
  while (control && std::find(order.begin(), order.end(), control) == order.end()) {
    auto cw = find(control);
    control = cw && cw->parent && cw->parent != dlg ? cw->parent : nullptr;
  }
  auto it = std::find(order.begin(), order.end(), control);
  if (it == order.end()) return GetNextDlgTabItem(dlg, nullptr, FALSE);
  size_t pos = static_cast<size_t>(it - order.begin());
  // The group: from the control that starts it (WS_GROUP) to the one before the next start.
  size_t first = pos;
  while (first > 0 && !(GetWindowLongA(order[first], GWL_STYLE) & WS_GROUP)) --first;
  size_t last = pos;
  while (last + 1 < order.size() && !(GetWindowLongA(order[last + 1], GWL_STYLE) & WS_GROUP)) ++last;
  size_t count = last - first + 1;
  for (size_t step = 1; step <= count; ++step) {
    // Works with offsets inside the group, so it wraps at the group's ends. For a group at 3 to 5,
    // forward from 5 gives (2 + 1) % 3 = 0, index 3. Adding count before subtracting step keeps
    // the unsigned value from dropping below zero.
    size_t off = previous ? (pos - first + count - step) % count : (pos - first + step) % count;
    HWND h = order[first + off];
    if (IsWindowVisible(h) && IsWindowEnabled(h)) return h;
  }
  return control;
}

BOOL MapDialogRect(HWND dlg, LPRECT rect) {
  if (!rect || !check(dlg)) return FALSE;
  rect->left = mulDiv(rect->left, kBaseX, 4);
  rect->right = mulDiv(rect->right, kBaseX, 4);
  rect->top = mulDiv(rect->top, kBaseY, 8);
  rect->bottom = mulDiv(rect->bottom, kBaseY, 8);
  return TRUE;
}

// A constant pair, separate from the kBaseX and kBaseY that size dialogs here. To match the pixels
// of a dialog, use MapDialogRect.
LONG GetDialogBaseUnits() { return MAKELONG(8, 16); }

LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wp, LPARAM lp) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SendMessageA(c, msg, wp, lp) : 0;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR out, int size) {
  // Cleared first, so that a missing control leaves an empty string in the buffer and not its old
  // contents.
  if (out && size > 0) out[0] = 0;
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(GetWindowTextA(c, out, size)) : 0;
}

BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

// Zero is both a valid number and the failure answer, so translated is what tells them apart. It
// is set to FALSE first and to TRUE once the whole text has passed.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  if (translated) *translated = FALSE;
  char buf[64];
  if (!GetDlgItemTextA(dlg, id, buf, sizeof buf)) return 0;
  const char* p = buf;
  while (*p == ' ') ++p;
  char* end = nullptr;
  long long v = std::strtoll(p, &end, 10);
  while (end && *end == ' ') ++end;
  // The text must be one whole number with nothing but spaces around it: " 42 " passes, "12a"
  // doesn't. Unsigned reading refuses a leading minus, even in "-0". Numbers too big for strtoll
  // come back as its limits, which the range tests reject.
  if (end == p || (end && *end) || (!isSigned && (v < 0 || *p == '-')) ||
      (isSigned && (v < INT32_MIN || v > INT32_MAX)) || (!isSigned && v > UINT32_MAX))
    return 0;
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits print differently: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when
  // not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextA(dlg, id, s.c_str());
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

// Both ends of the range are included and ids without a control are skipped. If check lies outside
// the range, all the buttons in it are cleared.
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    HWND c = GetDlgItem(dlg, id);
    if (c) SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
