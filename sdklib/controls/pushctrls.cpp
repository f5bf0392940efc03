// The push button, the push-properties button and the push-func button,
// each an inner "BUTTON"; and the reset functions the kit exports for
// push-func buttons.
#include "sdklib/pushctrls.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "sdklib/choice.h"
#include "sdklib/dialogs.h"
#include "sdklib/tag.h"
#include "win32/ui/controls.h"
#include "win32/ui/gdi.h"
#include "../src/kitshared.h"

namespace {

using sdkkit::kTagUseOldAffects;

// The template style bits the inner buttons take over.
constexpr DWORD kKeptStyle = WS_VISIBLE | WS_GROUP | WS_TABSTOP;
// The number UseOldAffects has in every driver.

// --- Push button ---------------------------------------------------------------------------

LRESULT PushButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null while the window has no control object yet, which is why the later cases test it.
  auto* control = static_cast<SDKPushButtonC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = WS_CHILD | BS_PUSHBUTTON | (static_cast<DWORD>(cs->style) & kKeptStyle);
      // Answering -1 to WM_CREATE makes the system destroy the window and the creation call fail.
      if (SDKCreateControl(hwnd, lParam, new SDKPushButtonC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      // Looked up again, as the pointer fetched at the top predates the object made just now.
      control = static_cast<SDKPushButtonC*>(SDKCustCtrlC::FromWindow(hwnd));
      const std::string first = control->Localised(control->m_FirstText);
      // Caption order: the tag's value when the tag display is on, otherwise the second text, and
      // the first text when the second is empty.
      if (control->m_pTag && control->TagDisplay())
        control->SetTexts(control->TagValueCaption());
      else
        control->SetTexts(control->m_SecondText.empty() ? first : control->Localised(control->m_SecondText));
      if (control->m_pTag) {
        // The choice object belongs to this block. The button is disabled when there is no choice,
        // when it has fewer than two values to switch between, or when the first text is not an
        // allowed value.
        std::unique_ptr<SDKChoiceBaseC> choice(control->m_pTag->GetChoice());
        if (!choice || choice->GetCount() < 2 || !control->IsAllowedValue(first.c_str())) EnableWindow(hwnd, FALSE);
      }
      return 0;
    }
    case WM_COMMAND:
      // Without a control or tag there is nothing to switch, and the command is answered with -1
      // before OnClick.
      if (!control || !control->m_pTag) return -1;
      if (HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return DefWindowProcA(hwnd, message, wParam, lParam);
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

// --- Push properties ------------------------------------------------------------------------

LRESULT PushPropertiesProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKPushPropertiesC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // BS_NOTIFY makes the inner button also report focus changes and double clicks through
      // WM_COMMAND, so the notification code has to be checked there before acting.
      const DWORD style = WS_CHILD | BS_NOTIFY | (static_cast<DWORD>(cs->style) & kKeptStyle);
      if (SDKCreateControl(hwnd, lParam, new SDKPushPropertiesC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0)
        return -1;
      control = static_cast<SDKPushPropertiesC*>(SDKCustCtrlC::FromWindow(hwnd));
      // Lets the control be reached from the inner window's handle as well. It is a plain pointer
      // and carries no ownership.
      SetWindowLongPtrA(control->m_hInner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
      if (control->m_pTag && control->TagDisplay()) {
        // A tag with a non-zero number is shown by number, such as "Tag#1304"; id 0 falls back to
        // the name. snprintf cuts a long name to fit the buffer.
        char caption[300];
        if (const uint16_t id = control->m_pTag->GetTagId())
          std::snprintf(caption, sizeof caption, "Tag#%d", static_cast<int>(id));
        else
          std::snprintf(caption, sizeof caption, "tag[%s]", control->m_pTag->GetName());
        control->SetTexts(caption);
      } else {
        control->SetTexts(control->Localised(control->m_SecondText));
      }
      // A button without pages has nothing to open, so both windows are disabled. Update keeps to
      // the same rule when it enables them again.
      const bool pages = !control->m_PageList.empty();
      EnableWindow(control->m_hInner, pages);
      EnableWindow(hwnd, pages);
      if (pages) {
        ShowWindow(control->m_hInner, SW_SHOW);
        ShowWindow(hwnd, SW_SHOW);
      }
      return 0;
    }
    // These messages need the shared control handling; everything not listed in this switch
    // bypasses it.
    case WM_DESTROY:
    case WM_SETFONT:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case BM_SETSTATE:
      // A press can arrive as a state change as well as a BN_CLICKED command. SDKPressedInPanel
      // decides whether this one counts as a click.
      if (control && SDKPressedInPanel(hwnd, wParam)) control->OnClick();
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
      if (control && HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    default:
      // Unlike the other classes, everything else is the default window
      // procedure's.
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

// --- Push func --------------------------------------------------------------------------------

LRESULT PushFuncProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKPushFuncC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD templateStyle = static_cast<DWORD>(cs->style);
      // The bitmap and icon bits are carried over to the inner button because WM_DESTROY and
      // ShowImage later read its style to tell what kind of image it holds.
      const DWORD style = WS_CHILD | (templateStyle & (kKeptStyle | BS_BITMAP | BS_ICON));
      if (SDKCreateControl(hwnd, lParam, new SDKPushFuncC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      control = static_cast<SDKPushFuncC*>(SDKCustCtrlC::FromWindow(hwnd));
      // The second text has three uses, depending on the template style: the name of a bitmap, the
      // name of an icon, or the caption itself. When it is empty, the function name serves as
      // caption.
      const std::string& caption = control->m_SecondText;
      if (!caption.empty()) {
        if (templateStyle & BS_BITMAP) {
          // If the bitmap does not load, m_hImage is not set here and the button is given no
          // image; creation still succeeds.
          if (HBITMAP bitmap = SDKLoadListedBitmap(control->m_pDriver, caption, LR_LOADTRANSPARENT | LR_LOADMAP3DCOLORS)) {
            control->m_hImage = bitmap;
            SendMessageA(control->m_hInner, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
            // The monochrome copy is what ShowImage puts on the button while it is disabled. It is
            // a separate bitmap, freed by the destructor and not in WM_DESTROY.
            control->m_hDisabledImage = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, LR_MONOCHROME));
          }
        } else if (templateStyle & BS_ICON) {
          // The icon is looked up in the module that owns the parent dialog, and in the creating
          // instance only when the parent reports none.
          HINSTANCE dialogModule = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(GetParent(hwnd), GWLP_HINSTANCE));
          if (HICON icon = LoadIconA(dialogModule ? dialogModule : cs->hInstance, caption.c_str())) {
            control->m_hImage = icon;
            SendMessageA(control->m_hInner, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
          }
        } else {
          control->SetTexts(control->Localised(caption));
        }
      } else {
        control->SetTexts(control->Localised(control->m_FunctionName));
      }
      // A button whose function is unnamed or not found in the driver would do nothing, so it
      // starts disabled.
      if (control->m_FunctionName.empty() ||
          !SDKFindDriverFunction(control->m_pDriver, control->m_FunctionName.c_str(), 128, nullptr))
        EnableWindow(hwnd, FALSE);
      if (control->m_bShield) SendMessageA(control->m_hInner, BCM_SETSHIELD, 0, TRUE);
      return 0;
    }
    case WM_DESTROY:
      // Done here because the inner button still exists: a parent receives WM_DESTROY before its
      // children are destroyed, and the style read below needs that window.
      if (control && control->m_hImage) {
        // Icons come shared from the module; only a loaded bitmap is ours.
        if (!(GetWindowLongA(control->m_hInner, GWL_STYLE) & BS_ICON))
          DeleteObject(static_cast<HGDIOBJ>(control->m_hImage));
        // Cleared so that a later ShowImage returns at once and the deleted handle is not used
        // again.
        control->m_hImage = nullptr;
      }
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case BM_SETSTATE:
      if (control && SDKPressedInPanel(hwnd, wParam)) control->OnClick();
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    case WM_COMMAND:
      if (control && HIWORD(wParam) == BN_CLICKED) control->OnClick();
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
    default:
      return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
  }
}

// Runs a reset with the value of UseOldAffects kept around it, and
// refreshes the controls.
template <class Reset>
int32_t KeepUseOldAffects(SDKDriverBaseC* driver, Reset reset) {
  // Without a driver there is nothing to reset, and that counts as success.
  if (!driver) return 0;
  // Prefers the pointer the driver already holds and searches by tag number only when it has none.
  // The tag may be missing altogether, hence the tests around each save and restore.
  SDKTagBaseC* kept = driver->m_pUseOldAffectsTag ? driver->m_pUseOldAffectsTag : driver->FindTag(kTagUseOldAffects);
  if (kept) kept->SaveValue();
  try {
    reset();
  } catch (...) {
    // The saved value must come back on failure too. The exception then travels on to the exported
    // function, which turns it into an error code; the controls are not refreshed on this path.
    if (kept) kept->RestoreValue();
    throw;
  }
  if (kept) kept->RestoreValue();
  // Refreshed only after the restore, so the controls show the kept value and not the one the
  // reset left.
  driver->UpdateControls(1);
  return 0;
}

}  // namespace

// --- Push button --------------------------------------------------------------------------------

LRESULT CALLBACK SDKPushButtonC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PushButtonProc);
}

// Switches between two values of the tag: the first text, and the earliest choice that differs
// from it.
void SDKPushButtonC::OnClick() {
  if (!m_pTag) return;
  // Takes the focus before the value changes, so that a control being edited gets its focus-loss
  // message first.
  if (m_hInner) SetFocus(m_hInner);
  try {
    const std::string first = Localised(m_FirstText);
    if (SendMessageA(m_hInner, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      // The unique_ptr frees the choice even when one of the tag calls below throws.
      std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
      const int32_t count = choice->GetCount();
      for (int32_t i = 0; i < count; ++i) {
        const std::string text = m_pTag->GetChoiceText(i, m_dwMask);
        // With first "On" and the choices "On", "Off", index 0 is skipped and "Off" is set. If no
        // choice differs, the tag is left alone.
        if (text != first) {
          m_pTag->SetValueText(text.c_str(), m_dwMask);
          break;
        }
      }
    } else if (!first.empty()) {
      m_pTag->SetValueText(first.c_str(), m_dwMask);
    }
  } catch (...) {
    // The error is shown and not passed on, so the refresh below runs after a failure too and the
    // controls are brought back in line with the tag.
    ShowError(SDKCurrentErrorCode());
  }
  m_pDriver->UpdateControls(0);
}

void SDKPushButtonC::Update() {
  // Supplies only the part particular to this button. The function handed over compares the tag's
  // text with the first text, case included, and its result tells whether the first text is
  // allowed at present.
  UpdateCommon(
      [this] {
        const std::string first = Localised(m_FirstText);
        const bool checked = std::strcmp(m_pTag->GetValueText(0, m_dwMask), first.c_str()) == 0;
        // Sends a message only when the state differs, so repeated updates leave an unchanged
        // button alone.
        if ((SendMessageA(m_hInner, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked)
          SendMessageA(m_hInner, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        return IsAllowedValue(first.c_str());
      },
      false);
}

// --- Push properties ---------------------------------------------------------------------------

LRESULT CALLBACK SDKPushPropertiesC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PushPropertiesProc);
}

// The fields are, in order, page list, button text, tag name and sheet caption. All four are
// indexed directly, so SplitFields has to return at least four, empty ones included.
void SDKPushPropertiesC::ParseWindowText(const char* text, int32_t capacity) {
  const std::vector<std::string> fields = SplitFields(text, 4, capacity);
  m_PageList = fields[0];
  m_SecondText = fields[1];
  m_TagName = fields[2];
  // An empty caption field selects the default. A given one is cut to 127 characters, and a %s in
  // either is passed on unfilled.
  m_SheetCaption = fields[3].empty() ? "Properties for %s" : fields[3].substr(0, 127);
}

void SDKPushPropertiesC::OnClick() {
  // Repeats the page test of the creation code, since a click needs both a driver and something to
  // show.
  if (!m_pDriver || m_PageList.empty()) return;
  // The parent of the control window, normally the dialog, becomes the owner of the sheet, rather
  // than the button itself.
  m_pDriver->DoPropertySheet(GetParent(m_hWnd), m_SheetCaption.c_str(), m_PageList.c_str(), static_cast<uint32_t>(m_pDriver->m_lDialogFlags),
                             false, nullptr);
}

void SDKPushPropertiesC::Update() {
  // Without a tag nothing governs visibility or access, so the state set at creation stays.
  if (!m_pTag) return;
  try {
    // Read once, so that the button and its linked controls follow the same answer even if the tag
    // changes meanwhile.
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      // A button without pages stays disabled, as its creation left it.
      EnableBoth(!m_PageList.empty() && TagEditable());
    } else {
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Push func ------------------------------------------------------------------------------------

SDKPushFuncC::~SDKPushFuncC() {
  // Frees only the disabled copy; the main image is released when the window is destroyed.
  if (m_hDisabledImage) DeleteObject(m_hDisabledImage);
}

LRESULT CALLBACK SDKPushFuncC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PushFuncProc);
}

// The fields are function name, text or image name, tag name and shield flag. As with the
// properties button, four entries are indexed without a length check.
void SDKPushFuncC::ParseWindowText(const char* text, int32_t capacity) {
  const std::vector<std::string> fields = SplitFields(text, 4, capacity);
  // Keeps at most 259 characters of the name.
  m_FunctionName = fields[0].substr(0, 259);
  m_SecondText = fields[1];
  m_TagName = fields[2];
  // Only the first character counts: "1" and "10" turn the shield on, "01" or an empty field do
  // not.
  m_bShield = !fields[3].empty() && fields[3][0] == '1';
}

void SDKPushFuncC::OnClick() {
  if (m_hInner) SetFocus(m_hInner);
  // The refresh that follows does not depend on this call; it also runs when no function is named,
  // provided there is a driver.
  if (!m_FunctionName.empty()) CallDriverFunction(m_FunctionName);
  if (m_pDriver) m_pDriver->UpdateControls(1);
}

void SDKPushFuncC::ShowImage(bool enabled) {
  // Icon and text buttons leave here, as only bitmaps have a separate disabled picture.
  if (!m_hImage || !(GetWindowLongA(m_hInner, GWL_STYLE) & BS_BITMAP)) return;
  // Falls back to the normal bitmap when the monochrome copy could not be made.
  HANDLE wanted = enabled || !m_hDisabledImage ? m_hImage : m_hDisabledImage;
  // Asks the button for its present image first and sets the new one only if it differs, so
  // repeated updates cause no needless repaint.
  if (reinterpret_cast<HANDLE>(SendMessageA(m_hInner, BM_GETIMAGE, IMAGE_BITMAP, 0)) != wanted)
    SendMessageA(m_hInner, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(wanted));
}

void SDKPushFuncC::Update() {
  try {
    // A button without a tag counts as visible.
    const bool visible = !m_pTag || m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      // With a tag, the tag decides whether the button can be used; without one, it is usable
      // except while scanning.
      const bool enable = m_pTag ? TagEditable() : !Scanning();
      // The focus has to move on before the button is disabled, because a disabled window that
      // still holds it leaves the keyboard without a target.
      if (!enable) FocusNextTabStop(true);
      EnableBoth(enable);
      ShowImage(enable);
    } else {
      // Same order when hiding: first the focus leaves, then the button is disabled, then it
      // disappears.
      FocusNextTabStop(true);
      EnableBoth(false);
      ShowBoth(false);
    }
    // Linked controls follow the tag, so without one they are not touched.
    if (m_pTag) ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Exported functions -------------------------------------------------------------------------------

// Nothing but the answer leaves an exported function: an error is shown
// and answered.
VYX_EXPORT int32_t SDKDefaultFunc(SDKDriverBaseC* driver, HWND) {
  try {
    // KeepUseOldAffects runs the lambda before it returns, so capturing the plain driver pointer
    // is enough. It handles a null driver itself.
    return KeepUseOldAffects(driver, [driver] { driver->TagSetDefault(0); });
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKShowErrorBox(driver, code);
    return code;
  }
}

VYX_EXPORT int32_t SDKDefaultChildrenFunc(SDKDriverBaseC* driver, HWND window) {
  try {
    // Works on the parent of the window passed in, so a button's handle leads to the dialog that
    // contains it.
    return KeepUseOldAffects(driver, [driver, window] { driver->UpdateDialogControls(GetParent(window)); });
  } catch (...) {
    const int32_t code = SDKCurrentErrorCode();
    SDKShowErrorBox(driver, code);
    return code;
  }
}

// The gamma table and dither pattern readers of push-func buttons: each
// reads a file into its table tag and the size tags beside it (a size tag
// the driver lacks is passed as none); nothing happens without the table
// tag. Each answers 0.
namespace {

int32_t ReadTableFunc(SDKDriverBaseC* driver, HWND window, uint16_t table, uint16_t first, uint16_t second,
                      bool dither) {
  // Common body of the six readers below. The argument second matters only for dither files; the
  // gamma readers pass 0 for it.
  if (!driver) return 0;
  try {
    SDKTagBaseC* tag = driver->FindTag(table);
    // Checked before loading starts, so a driver without the table tag does not get as far as
    // choosing a file.
    if (!tag) return 0;
    if (dither)
      driver->LoadDitherFile(tag, driver->FindTag(first), driver->FindTag(second), window);
    else
      driver->LoadGammaFile(tag, driver->FindTag(first), window);
  } catch (...) {
    // A cancelled open dialog is the user's choice, not an error.
    const int32_t code = SDKCurrentErrorCode();
    // The comparison uses the code after VyxPlainError, while the error box gets the full code.
    // Even after a shown error the function answers 0, unlike the two default functions above.
    if (VyxPlainError(code) != VYX_ERR_CANCEL) SDKShowErrorBox(driver, code);
  }
  return 0;
}

}  // namespace

VYX_EXPORT int32_t SDKDitherAReadFunc(SDKDriverBaseC* driver, HWND window) {
  // Table tag 1352 with the size tags 1304 and 1336.
  return ReadTableFunc(driver, window, 1352, 1304, 1336, true);
}
VYX_EXPORT int32_t SDKDitherBReadFunc(SDKDriverBaseC* driver, HWND window) {
  // Each number is one above its counterpart in the A reader.
  return ReadTableFunc(driver, window, 1353, 1305, 1337, true);
}
VYX_EXPORT int32_t SDKGammaRedReadFunc(SDKDriverBaseC* driver, HWND window) {
  // The gamma tables 1384 to 1387 each pair with the size tag 16 below, here 1368; red, green,
  // blue and mono follow in that order.
  return ReadTableFunc(driver, window, 1384, 1368, 0, false);
}
VYX_EXPORT int32_t SDKGammaGreenReadFunc(SDKDriverBaseC* driver, HWND window) {
  return ReadTableFunc(driver, window, 1385, 1369, 0, false);
}
VYX_EXPORT int32_t SDKGammaBlueReadFunc(SDKDriverBaseC* driver, HWND window) {
  return ReadTableFunc(driver, window, 1386, 1370, 0, false);
}
VYX_EXPORT int32_t SDKGammaMonoReadFunc(SDKDriverBaseC* driver, HWND window) {
  // Last of the four gamma pairs: 1387 - 16 = 1371.
  return ReadTableFunc(driver, window, 1387, 1371, 0, false);
}
