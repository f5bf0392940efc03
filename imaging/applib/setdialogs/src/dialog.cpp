// The page settings dialog: its window class, its record, and the exports
// that make, update and end it.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qorb/vyx.h"
#include "runtime.h"
#include "setdlg.h"
#include "win32/memory.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"

namespace setdialogs {
namespace {

constexpr char kClassName[] = "VyxmDlg";
// The record's pointer slot follows the dialog's own extra bytes.
constexpr int kRecordSlot = DLGWINDOWEXTRA;

// "VyxmDlg" is registered while the library is loaded (with the common
// controls, whose trackbars the templates hold).
struct ClassRegistration {
  ClassRegistration() {
    InitCommonControls();
    WNDCLASSA wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = VyxmSetWndProc;
    // The dialog manager keeps its own data in the first DLGWINDOWEXTRA bytes; the extra pointer
    // after them is what makes reads and writes at kRecordSlot valid.
    wc.cbWndExtra = DLGWINDOWEXTRA + static_cast<int>(sizeof(void*));
    wc.hInstance = ownModule();
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    // A system colour stands in for a brush as its index plus 1, so that colour index 0 does not
    // look like a null brush.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    RegisterClassA(&wc);
  }
  // Windows does not remove a library's window classes when the library unloads, and this class
  // points at a window procedure inside it.
  ~ClassRegistration() { UnregisterClassA(kClassName, ownModule()); }
};
const ClassRegistration g_classRegistration;

// A null title becomes an empty one, and a longer one is cut to fit the record's buffer.
void copyTitle(VyxmSetDlg& r, const char* title) {
  std::snprintf(r.title, sizeof r.title, "%s", title ? title : "");
}

// The help file text goes first, since its pointer lives in the record. The two come from
// different allocators: the text from LocalAlloc, the record from the runtime's alloc.
void freeRecord(VyxmSetDlg* r) {
  if (r->helpFile) LocalFree(r->helpFile);
  r->helpFile = nullptr;
  if (const Runtime* rt = runtime()) rt->release(r);
}

// Tells the two ways of running the dialog apart. VyxmSetDlgCreate passes no dialog procedure, so
// its windows hold 0 here and keep the record in kRecordSlot; with a procedure set, the address is
// in control 218.
bool ownDialogProcedure(HWND dialog) { return dialog && GetWindowLongPtrA(dialog, DWLP_DLGPROC) != 0; }

// The record address in the hidden control 218 of a dialog run by
// VyxmSetDlgProc: sixteen hexadecimal digits, four groups of four, the
// lowest 16 bits first.
void writeAddress(HWND dialog, const VyxmSetDlg* r) {
  const uint64_t address = reinterpret_cast<uintptr_t>(r);
  char text[17];
  // Address 0x00007FF612345678 becomes "567812347FF60000". Each call writes four digits and a
  // terminator that the next group overwrites; the last terminator lands in text[16].
  for (int group = 0; group < 4; ++group)
    std::snprintf(text + 4 * group, 5, "%04X", static_cast<unsigned>((address >> (16 * group)) & 0xFFFF));
  SetDlgItemTextA(dialog, kHidden, text);
}

VyxmSetDlg* readAddress(HWND dialog) {
  const Runtime* rt = runtime();
  char text[17] = {};
  // Any length but sixteen means no address was written, and the caller gets null instead of a
  // made-up pointer.
  if (!rt || GetDlgItemTextA(dialog, kHidden, text, sizeof text) != 16) return nullptr;
  uint64_t address = 0;
  for (int group = 0; group < 4; ++group) {
    // The groups have no separators, so this relies on hexToNumber taking just four digits from
    // where it is pointed. A negative result ends the read before it can spoil the address.
    const int32_t part = rt->hexToNumber(text + 4 * group);
    if (part < 0) return nullptr;
    address |= static_cast<uint64_t>(part) << (16 * group);
  }
  return reinterpret_cast<VyxmSetDlg*>(static_cast<uintptr_t>(address));
}

// The position of the dialog window into the application's cell.
void storePosition(const VyxmSetDlg& r) {
  // Screen coordinates are packed with left in the low and top in the high 16 bits: left 100, top
  // 50 gives 0x00320064. The mask keeps the sign bits of a negative left out of the top half.
  if (!r.position || !r.dialog) return;
  RECT w;
  GetWindowRect(r.dialog, &w);
  *r.position = (static_cast<uint32_t>(w.left) & 0xFFFF) | (static_cast<uint32_t>(w.top) << 16);
}

// Step 4 of creation: the position cell's place, moved so that the dialog
// fits the screen, negative values raised to 0, written back.
void placeDialog(VyxmSetDlg& r) {
  if (!r.position) return;
  RECT w;
  GetWindowRect(r.dialog, &w);
  // The cast to 16 signed bits brings back negative coordinates: 0xFFF8 is -8, not 65528.
  int x = static_cast<int16_t>(*r.position & 0xFFFF);
  int y = static_cast<int16_t>(*r.position >> 16);
  // On a screen 1920 wide, a dialog 400 wide asked for x 1800 goes to 1520. The raise to 0 must
  // come after this: a dialog larger than the screen gets a negative limit here, and its top left
  // corner should stay visible.
  x = std::min(x, GetSystemMetrics(SM_CXSCREEN) - (w.right - w.left));
  y = std::min(y, GetSystemMetrics(SM_CYSCREEN) - (w.bottom - w.top));
  x = std::max(x, 0);
  y = std::max(y, 0);
  SetWindowPos(r.dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  *r.position = (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) << 16);
}

// Step 5: the full size is the template's; the compact one reaches the
// farther right and lower bottom edge of Close and Color, plus the left
// margin of Save As Defaults.
void measureSizes(const VyxmSetDlg& r) {
  RECT w, close, color, save;
  GetWindowRect(r.dialog, &w);
  GetWindowRect(GetDlgItem(r.dialog, kClose), &close);
  GetWindowRect(GetDlgItem(r.dialog, kColor), &color);
  GetWindowRect(GetDlgItem(r.dialog, kSaveDefaults), &save);
  POINT client{0, 0};
  ClientToScreen(r.dialog, &client);
  // Both values are screen coordinates, so the difference is the button's distance from the client
  // edge. With the client at 103 and the button at 115 the margin is 12; a window left of 100 and
  // a farthest right edge of 400 then give a compact width of 312.
  const int margin = save.left - client.x;
  ModuleState& m = state();
  // This takes the window's present size as the full one, so it must run before VyxmSetDlgCreate
  // shrinks the dialog.
  m.full = SIZE{w.right - w.left, w.bottom - w.top};
  m.compact = SIZE{std::max(close.right, color.right) - w.left + margin,
                   std::max(close.bottom, color.bottom) - w.top + margin};
}

// The messages both procedures handle; false for the others.
bool handle(VyxmSetDlg& r, HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY:
      // The callback runs while the record still names its window. Clearing the field afterwards
      // makes later Update and Message calls return at once.
      if (r.destroy) r.destroy(r.user, window);
      r.dialog = nullptr;
      return false;
    case WM_MOVE:
      storePosition(r);
      return false;
    case WM_SETFOCUS:
      SetFocus(GetDlgItem(window, kClose));
      return true;
    case WM_CLOSE:
      // This may free the record, so nothing may touch r afterwards. A refusal is still reported
      // as handled, which keeps the default close processing away from a dialog that has to stay.
      endDialog(&r, true);
      return true;
    case WM_COMMAND:
      onCommand(r, LOWORD(wp), HIWORD(wp));
      return true;
    case WM_HSCROLL:
      // The thumb position is a signed 16-bit value, so 0xFF80 arrives as -128 for sliders whose
      // range goes below 0.
      onHScroll(r, reinterpret_cast<HWND>(lp), LOWORD(wp), static_cast<int16_t>(HIWORD(wp)));
      return true;
    default:
      return false;
  }
}

}  // namespace

VyxmSetDlg* recordOf(HWND dialog) {
  if (!dialog) return nullptr;
  if (ownDialogProcedure(dialog)) return readAddress(dialog);
  return reinterpret_cast<VyxmSetDlg*>(GetWindowLongPtrA(dialog, kRecordSlot));
}

bool endDialog(VyxmSetDlg* r, bool check) {
  if (check && r->dialog && !checkTypedScale(*r)) return false;
  // The handle is copied because WM_DESTROY clears r->dialog during DestroyWindow.
  HWND dialog = r->dialog;
  // This has to be asked before the window is destroyed, while its handle can still be queried.
  const bool applicationRecord = ownDialogProcedure(dialog);
  if (dialog) DestroyWindow(dialog);
  // For a dialog from VyxmSetDlgCreate the pointer given out there is dead from here on; the
  // destroy callback is the caller's notice of it. A record passed in by an application stays the
  // application's.
  if (!applicationRecord) freeRecord(r);
  return true;
}

}  // namespace setdialogs

using namespace setdialogs;

VYX_EXPORT LRESULT VyxmSetWndProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  // A dialog that an application runs with VyxmSetDlgProc is that
  // procedure's.
  if (ownDialogProcedure(window)) return DefDlgProcA(window, msg, wp, lp);
  VyxmSetDlg* r = reinterpret_cast<VyxmSetDlg*>(GetWindowLongPtrA(window, kRecordSlot));
  // The slot is 0 for messages sent during creation and again after WM_DESTROY; these get the
  // default processing only.
  if (!r) return DefDlgProcA(window, msg, wp, lp);
  switch (msg) {
    case WM_DESTROY:
      handle(*r, window, msg, wp, lp);
      // Messages still follow WM_DESTROY, and the record is freed soon after, so the window must
      // forget it now.
      SetWindowLongPtrA(window, kRecordSlot, 0);
      return DefDlgProcA(window, msg, wp, lp);
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
      // A click on the dialog's background or frame closes whichever of the two lists is open.
      SendDlgItemMessageA(window, kRotation, CB_SHOWDROPDOWN, FALSE, 0);
      SendDlgItemMessageA(window, kScale, CB_SHOWDROPDOWN, FALSE, 0);
      return DefDlgProcA(window, msg, wp, lp);
    case WM_CHAR:
      if (r->parent) SendMessageA(r->parent, WM_CHAR, wp, lp);
      return 0;
    case WM_ACTIVATEAPP:
      if (wp && r->parent) SetWindowPos(r->parent, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      return DefDlgProcA(window, msg, wp, lp);
    default:
      if (handle(*r, window, msg, wp, lp)) return 0;
      return DefDlgProcA(window, msg, wp, lp);
  }
}

VYX_EXPORT INT_PTR VyxmSetDlgProc(HWND dialog, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* r = reinterpret_cast<VyxmSetDlg*>(lp);
    if (!r) return TRUE;
    if (const Runtime* rt = runtime()) rt->localiseDialog(reinterpret_cast<intptr_t>(dialog));
    // The address is written before the controls are set up, so a message arriving during
    // initControls already finds its record.
    writeAddress(dialog, r);
    r->dialog = dialog;
    initControls(*r);
    return TRUE;
  }
  VyxmSetDlg* r = readAddress(dialog);
  if (!r) return FALSE;
  // FALSE tells the dialog manager to do its default processing, TRUE that the message is done
  // with.
  return handle(*r, dialog, msg, wp, lp) ? TRUE : FALSE;
}

VYX_EXPORT int32_t VyxmSetDlgCreate(VyxmSetDlg** out, HWND parent, HWND view, int32_t pageMemory, int32_t page,
                                    int32_t pageCount, const char* title, intptr_t user, uint32_t* flags,
                                    VyxmSetDlgCallback update, VyxmSetDlgCallback destroy, int32_t defaults,
                                    uint32_t* position) {
  if (!out) return VYX_ERR_PARAM;
  *out = nullptr;
  const Runtime* rt = runtime();
  auto* r = rt ? static_cast<VyxmSetDlg*>(rt->alloc(sizeof(VyxmSetDlg), 0)) : nullptr;
  // A missing runtime also ends here, so rt needs no further check below.
  if (!r) return VYX_ERR_NOMEMORY;
  *r = VyxmSetDlg{};
  r->parent = parent;
  r->view = view;
  r->module = ownModule();
  r->pageMemory = pageMemory;
  r->defaults = defaults;
  r->page = page;
  r->pageCount = pageCount;
  r->user = user;
  // The flags and position cells are kept as pointers and written through later, so the caller
  // must keep both alive as long as the dialog.
  r->flags = flags;
  r->update = update;
  r->destroy = destroy;
  copyTitle(*r, title);
  r->position = position;

  const char* templateName = rt->language() == 1033 ? "VyxmPageSettingsDialog" : "VyxmPageSettingsDialogLoc";
  // Without a dialog procedure nothing here answers WM_INITDIALOG, so the setup that
  // VyxmSetDlgProc does there follows by hand.
  r->dialog = CreateDialogParamA(ownModule(), templateName, parent, nullptr, 0);
  if (!r->dialog) {
    freeRecord(r);
    return VYX_ERR_NOMEMORY;
  }
  initControls(*r);
  // Until this line the window procedure finds no record, so notifications raised by initControls
  // do not reach handle. The moves below do, and update the position cell.
  SetWindowLongPtrA(r->dialog, kRecordSlot, reinterpret_cast<LONG_PTR>(r));
  rt->localiseDialog(reinterpret_cast<intptr_t>(r->dialog));
  // Placing comes before the resize, so the position leaves room for the full size even when the
  // dialog opens compact.
  placeDialog(*r);
  measureSizes(*r);
  const bool open = flag(*r, VYXM_SET_COLORPANEL);
  const SIZE& size = open ? state().full : state().compact;
  SetWindowPos(r->dialog, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (open) SetDlgItemTextA(r->dialog, kColor, localised("<< C&olor").c_str());
  EnableWindow(GetDlgItem(r->dialog, kColor), TRUE);
  SetFocus(GetDlgItem(r->dialog, kClose));
  ShowWindow(r->dialog, SW_SHOW);
  *out = r;
  return 0;
}

VYX_EXPORT int32_t VyxmSetDlgUpdate(VyxmSetDlg* r, HWND view, int32_t pageMemory, int32_t page, int32_t pageCount,
                                    const char* title, intptr_t user) {
  if (!r || !r->dialog || !view || !pageMemory) return 0;
  r->view = view;
  r->pageMemory = pageMemory;
  r->page = page;
  r->pageCount = pageCount;
  copyTitle(*r, title);
  r->user = user;
  // While a scale is being typed the controls are left alone, so the typing is not overwritten;
  // the record already holds the new page.
  if (!state().typing) refresh(*r);
  return 0;
}

VYX_EXPORT int32_t VyxmSetDlgMessage(VyxmSetDlg* r, tagMSG* message) {
  if (!r || !r->dialog) return 0;
  // A result of 1 means the message was processed, and the caller must not translate or dispatch
  // it again.
  return IsDialogMessageA(r->dialog, message) ? 1 : 0;
}

VYX_EXPORT int32_t VyxmSetDlgDestroy(VyxmSetDlg* r) {
  if (!r) return 0;
  // On -1 both the window and the record live on, and the call can be repeated once the scale is
  // valid.
  if (r->dialog && !checkTypedScale(*r)) return -1;
  if (r->dialog) DestroyWindow(r->dialog);
  freeRecord(r);
  return 0;
}

VYX_EXPORT int32_t VyxmSetDlgTagGet(VyxmSetDlg* r, int32_t option, void* out) {
  if (!r || !out) return VYX_ERR_PARAM;
  switch (option) {
    case VYXM_SET_OPT_DIALOG: *static_cast<HWND*>(out) = r->dialog; return 0;
    case VYXM_SET_OPT_PARENT: *static_cast<HWND*>(out) = r->parent; return 0;
    case VYXM_SET_OPT_VIEW: *static_cast<HWND*>(out) = r->view; return 0;
    case VYXM_SET_OPT_HELPFILE:
      // The caller's buffer must hold VYXM_SET_HELPFILE_SIZE bytes; a longer name is cut, and no
      // help file reads as an empty text.
      std::snprintf(static_cast<char*>(out), VYXM_SET_HELPFILE_SIZE, "%s", r->helpFile ? r->helpFile : "");
      return 0;
    case VYXM_SET_OPT_HELPCONTEXT: *static_cast<int32_t*>(out) = r->helpContext; return 0;
    default: return -5001;
  }
}

VYX_EXPORT int32_t VyxmSetDlgTagSet(VyxmSetDlg* r, int32_t option, intptr_t value) {
  if (!r) return VYX_ERR_PARAM;
  switch (option) {
    case VYXM_SET_OPT_DIALOG: r->dialog = reinterpret_cast<HWND>(value); return 0;
    case VYXM_SET_OPT_PARENT: r->parent = reinterpret_cast<HWND>(value); return 0;
    case VYXM_SET_OPT_VIEW: r->view = reinterpret_cast<HWND>(value); return 0;
    case VYXM_SET_OPT_HELPFILE: {
      const char* text = reinterpret_cast<const char*>(value);
      char* copy = nullptr;
      if (text) {
        // The old text is freed only once the copy exists, so a failed allocation keeps it. A null
        // value clears the help file.
        copy = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::strlen(text) + 1));
        if (!copy) return -5000;
        std::strcpy(copy, text);
      }
      if (r->helpFile) LocalFree(r->helpFile);
      r->helpFile = copy;
      return 0;
    }
    case VYXM_SET_OPT_HELPCONTEXT: r->helpContext = static_cast<int32_t>(value); return 0;
    default: return -5001;
  }
}
