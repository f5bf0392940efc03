// The push-dialog button: an inner "BUTTON" that opens a sub-dialog of the
// driver named by the control's window text.
#include "sdklib/pushdlg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "sdklib/tag.h"
#include "win32/errors.h"
#include "win32/ui/controls.h"

namespace {

// The dialog flag that lets a button with the hide piece show.
constexpr uint32_t kShowHidden = 0x2;
// Of the template's style the inner button keeps these, and is a notifying
// child.
constexpr DWORD kInnerKept = WS_VISIBLE | WS_GROUP | WS_TABSTOP;
// BS_NOTIFY makes the button send BN_SETFOCUS and BN_KILLFOCUS, from which PushDlgProc keeps
// m_lHasFocus.
constexpr DWORD kInnerAdded = WS_CHILD | BS_NOTIFY;

// A null window or one without a parent leaves cls empty, so the comparison fails and the answer
// is false.
bool ParentIsPanel(HWND hwnd) {
  HWND parent = hwnd ? GetParent(hwnd) : nullptr;
  char cls[64] = {};
  if (parent) GetClassNameA(parent, cls, sizeof cls);
  return strcasecmp(cls, "SDKDialogPanel") == 0;
}

// The caption: the tag's identity in the tag-display mode, else the caption
// piece (the dialog name without one), localised.
std::string Caption(SDKPushDlgC* control) {
  char text[512];
  if (control->m_pTag && control->TagDisplay()) {
    // An id of 0 counts as no id: id 12 gives "Tag#12", id 0 falls back to the tag's name in
    // brackets.
    if (const uint16_t id = control->m_pTag->GetTagId())
      std::snprintf(text, sizeof text, "Tag#%d", static_cast<int>(id));
    else
      std::snprintf(text, sizeof text, "tag[%s]", control->m_pTag->GetName());
    return text;
  }
  if (!control->m_FirstText.empty()) return control->Localised(control->m_FirstText);
  return control->Localised(control->m_pDialogName ? control->m_pDialogName : "");
}

// A case that breaks, even after acting on the message, still passes it to ControlWndProc;
// WM_CREATE alone answers for itself.
LRESULT PushDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKPushDlgC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = (static_cast<DWORD>(cs->style) & kInnerKept) | kInnerAdded;
      // Answering WM_CREATE with -1 makes Windows abandon the window.
      if (SDKCreateControl(hwnd, lParam, new SDKPushDlgC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      // The pointer fetched on entry is older than the object made here, so it has to be read
      // again.
      control = static_cast<SDKPushDlgC*>(SDKCustCtrlC::FromWindow(hwnd));
      const std::string caption = Caption(control);
      SetWindowTextA(control->m_hInner, caption.c_str());
      SetWindowTextA(hwnd, caption.c_str());
      // Three outcomes: no dialog name disables the button but leaves its visibility alone, an
      // allowed button is shown and enabled, and one that is not allowed is disabled and hidden.
      if (!control->m_pDialogName || !control->m_pDialogName[0]) {
        EnableWindow(control->m_hInner, FALSE);
        EnableWindow(hwnd, FALSE);
      } else if (control->Allowed()) {
        ShowWindow(control->m_hInner, SW_SHOW);
        ShowWindow(hwnd, SW_SHOW);
        EnableWindow(control->m_hInner, TRUE);
        EnableWindow(hwnd, TRUE);
      } else {
        EnableWindow(control->m_hInner, FALSE);
        EnableWindow(hwnd, FALSE);
        ShowWindow(control->m_hInner, SW_HIDE);
        ShowWindow(hwnd, SW_HIDE);
        // Update tests this mark first, so a later refresh hides the button again instead of
        // showing it.
        control->m_bHidden = 1;
      }
      if (control->m_bShield) SendMessageA(control->m_hInner, BCM_SETSHIELD, 0, TRUE);
      return 0;
    }
    case BM_SETSTATE:
      // Pressed on a dialog panel, the button opens its dialog at once.
      if (control && wParam && ParentIsPanel(hwnd)) control->OnClick();
      break;
    case WM_COMMAND:
      // The handle test limits this to notifications from the inner button; the notification code
      // is in the high word of wParam.
      if (control && reinterpret_cast<HWND>(lParam) == control->m_hInner) {
        switch (HIWORD(wParam)) {
          case BN_CLICKED:
            control->OnClick();
            break;
          case BN_SETFOCUS:
            control->m_lHasFocus = 1;
            break;
          case BN_KILLFOCUS:
            control->m_lHasFocus = 0;
            control->m_lPressed = 0;
            break;
          default:
            break;
        }
      }
      break;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

// The control owns the name, which ParseWindowText allocates with new[].
SDKPushDlgC::~SDKPushDlgC() { delete[] m_pDialogName; }

LRESULT CALLBACK SDKPushDlgC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PushDlgProc);
}

// Without the hide piece the answer is true whatever the driver says. With it, a driver whose
// flags have bit 0x2 is needed: flags 0x6 pass, 0x5 do not, and neither does a null driver.
bool SDKPushDlgC::Allowed() const {
  return !m_bHideUnlessAllowed || (m_pDriver && (static_cast<uint32_t>(m_pDriver->m_lDialogFlags) & kShowHidden));
}

// The capacity includes the terminator, so 256 reads at most 255 characters; 0 or less means no
// limit, and null text is parsed as empty.
void SDKPushDlgC::ParseWindowText(const char* text, int32_t capacity) {
  const size_t limit = capacity > 0 ? static_cast<size_t>(capacity) - 1 : std::string::npos;
  const std::string t = text ? std::string(text, strnlen(text, limit)) : std::string();
  m_TagName.clear();
  m_FirstText.clear();
  m_SecondText.clear();
  m_bHideUnlessAllowed = 0;
  m_bShield = 0;
  // The pieces between commas: dialog, caption, hide, tag, shield; with a
  // single comma the caption is all that follows it.
  auto piece = [&t](size_t from, size_t to) { return t.substr(from, to == std::string::npos ? to : to - from); };
  // For example "DLG,Run,1,TAG,1" gives dialog DLG, caption Run, the hide piece set, tag TAG and
  // the shield. Plain "DLG" leaves the caption empty, and Caption then uses the dialog name.
  const size_t c1 = t.find(',');
  const std::string name = t.substr(0, c1);
  if (c1 != std::string::npos) {
    const size_t c2 = t.find(',', c1 + 1);
    m_FirstText = piece(c1 + 1, c2);
    if (c2 != std::string::npos) {
      const size_t c3 = t.find(',', c2 + 1);
      // The whole piece must equal "1"; "10" or " 1" leaves it off.
      m_bHideUnlessAllowed = piece(c2 + 1, c3) == "1" ? 1 : 0;
      if (c3 != std::string::npos) {
        const size_t c4 = t.find(',', c3 + 1);
        m_TagName = piece(c3 + 1, c4);
        // Here just the first character counts, and the size test covers text that ends in the
        // fourth comma.
        if (c4 != std::string::npos) m_bShield = c4 + 1 < t.size() && t[c4 + 1] == '1' ? 1 : 0;
      }
    }
  }
  // A second parse replaces the name. An empty piece yields an empty string, not null, which is
  // why users of the name also test its first character.
  delete[] m_pDialogName;
  m_pDialogName = new char[name.size() + 1];
  std::memcpy(m_pDialogName, name.c_str(), name.size() + 1);
}

void SDKPushDlgC::Update() {
  if (m_bHidden) {
    // Kept hidden: the window may have been shown again after its creation.
    EnableBoth(false);
    ShowBoth(false);
    if (m_pTag) {
      try {
        ShowLinkedControls(false);
      } catch (...) {
        ShowCurrentError();
      }
    }
    return;
  }
  // With no tag to decide, the dialog name and Allowed do; a button failing either test is left as
  // it is.
  if (!m_pTag) {
    if (m_pDialogName && m_pDialogName[0] && Allowed()) {
      ShowBoth(true);
      EnableBoth(true);
    }
    return;
  }
  // Shown while the tag is visible, enabled while it may be edited.
  UpdateCommon([] { return true; });
}

// The tag values are saved, the dialog runs modally, and its result decides: 0 flushes the saved
// state, anything else restores it.
void SDKPushDlgC::OnClick() {
  if (!m_pDriver || !m_pDialogName) return;
  SDKDriverBaseC* driver = m_pDriver;
  SDKDlgParamsC params(driver, m_pDialogName);
  if (std::strcmp(m_pDialogName, "ABOUTDIALOG") == 0 && SDKShiftAndControlHeld()) driver->m_Controls.m_bTagDisplay = 1;
  SetFocus(m_hInner ? m_hInner : m_hWnd);
  // One flag gates the save, the restore and the flush alike, so a restore or flush does not run
  // without its save.
  const bool transaction = !(static_cast<uint32_t>(driver->m_lDialogFlags) & SDK_DLG_NO_SAVE);
  if (transaction) driver->TagSaveValue(0);
  HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
  const HWND owner = driver->m_hDialogOwner;
  char templ[256];
  // DialogBoxParamA returns after the dialog has ended, so params may live on the stack and be
  // passed by address.
  auto show = [&](char* name) {
    if (driver->UsePatchedTemplates()) driver->PatchDialogTemplate(name);
    return DialogBoxParamA(driver->GetResourceInstance(), name, parent, SDKDialogFunc,
                           reinterpret_cast<LPARAM>(&params));
  };
  // A template for the model section is tried first: "OPT" in section 3 becomes "OPT_3".
  std::snprintf(templ, sizeof templ, "%s_%d", m_pDialogName, static_cast<int>(driver->m_lModelSection));
  INT_PTR result = show(templ);
  // DialogBoxParamA answers -1 when it cannot make the dialog, for instance when the template does
  // not exist; the plain name is then tried.
  if (result == -1) {
    SDKCopyString(templ, m_pDialogName, sizeof templ);
    result = show(templ);
  }
  // Read before the calls below can overwrite it; the error box needs it.
  const DWORD error = GetLastError();
  driver->m_hDialogOwner = owner;
  if (result != 0) {
    if (transaction) driver->TagRestoreValue(0);
    if (result == VYX_ERR_CANCEL)
      driver->CallExitCancel(templ);
    else
      SDKShowDialogErrorBox(driver, parent, error, templ, "DialogBoxParam", result);
    // After a restore the controls must be brought back in line with the old values.
    driver->UpdateControls(1);
  } else if (transaction) {
    driver->TagFlushValue(0);
  }
}
