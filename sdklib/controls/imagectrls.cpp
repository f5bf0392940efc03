// The picture and preview controls: the preview button, the icon, the
// owner-drawn area, the animation host and the kit's frame-animation
// window.
#include "sdklib/imagectrls.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "sdklib/choice.h"
#include "sdklib/handleblock.h"
#include "sdklib/tag.h"
#include "win32/module.h"
#include "win32/ui/controls.h"

namespace {

// The next choice after the value (the first after the last); a value that
// matches no choice changes nothing. The icon's click.
void StepToNextChoice(SDKCustCtrlC* control) {
  // Without a tag there is nothing to step, so the click is ignored.
  SDKTagBaseC* tag = control->m_pTag;
  if (!tag) return;
  // The choice object belongs to this function and serves only for its count; a tag without one
  // gives 0, and the loop then does nothing.
  std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
  const int32_t count = choice ? choice->GetCount() : 0;
  std::string value = tag->GetValueText(0, control->m_dwMask);
  if (value.size() > 63) value.resize(63);
  // The first choice whose text equals the value decides, so with duplicate texts a later twin is
  // not looked at. With three choices a match at index 2 makes i + 1 equal to 3, which is not
  // below the count, so the step wraps to index 0.
  for (int32_t i = 0; i < count; ++i) {
    const char* text = tag->GetChoiceText(i, control->m_dwMask);
    // The comparison is exact, including case and spaces; a choice without a text is passed over.
    if (!text || value != text) continue;
    // A copy: the tag's texts may live in buffers that the write reuses.
    const std::string next = tag->GetChoiceText(i + 1 < count ? i + 1 : 0, control->m_dwMask);
    tag->SetValueText(next.c_str(), control->m_dwMask);
    // Controls are refreshed only after the write, so that they read the new value.
    control->m_pDriver->UpdateControls(0);
    return;
  }
}

// The focus rectangle of the icon: around the control
// window, one pixel out, on the dialog.
void DrawFocusAround(HWND hwnd) {
  HWND dialog = GetParent(hwnd);
  RECT r;
  GetWindowRect(hwnd, &r);
  // The rectangle is converted as two points, from screen coordinates to the dialog's client
  // coordinates, because the drawing goes to the dialog's own device context.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  InflateRect(&r, 1, 1);
  HDC dc = GetDC(dialog);
  // DrawFocusRect inverts pixels, so drawing the same rectangle a second time removes it. That is
  // why gaining and losing the focus share this function, and why the calls must come in pairs
  // with the window unmoved between them.
  DrawFocusRect(dc, &r);
  ReleaseDC(dialog, dc);
}

// The icon's focus, key and command messages; answers whether the
// message was handled (its answer in result).
bool PictureMessage(SDKCustCtrlC* control, HWND hwnd, UINT message, WPARAM wParam, LRESULT* result) {
  // Shared by the icon and the image list. When the answer is false, result is left alone and the
  // caller goes on to ControlWndProc.
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus stays on the control window, marked around it.
      DrawFocusAround(hwnd);
      *result = 0;
      return true;
    case WM_KEYDOWN:
      // Space acts as a click. Other keys are also reported as handled and do not reach
      // ControlWndProc.
      if (wParam == VK_SPACE && control && control->m_pTag) control->OnClick();
      *result = 0;
      return true;
    case WM_COMMAND:
      if (!control || !control->m_pTag) {
        *result = -1;
        return true;
      }
      // BN_CLICKED has the same value, 0, as STN_CLICKED, so the image list's inner button arrives
      // here just like the icon's static. A quick second click on the static comes as STN_DBLCLK
      // and has to step too, or every other fast click would be lost.
      if (HIWORD(wParam) == STN_CLICKED || HIWORD(wParam) == STN_DBLCLK) {
        control->OnClick();
        *result = 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// --- Preview button -------------------------------------------------------------------

// The template style bits the inner button takes over.
constexpr DWORD kPreviewKeptStyle = WS_VISIBLE | WS_GROUP | WS_TABSTOP;

// The outer window hosts a real push button. Both BM_SETSTATE and the inner button's BN_CLICKED
// lead to OnClick, and both messages still go on to ControlWndProc afterwards.
LRESULT PreviewButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKPreviewButtonC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = WS_CHILD | BS_PUSHBUTTON | (static_cast<DWORD>(cs->style) & kPreviewKeptStyle);
      // A negative answer is turned into -1, which makes Windows abandon the creation of the
      // window.
      if (SDKCreateControl(hwnd, lParam, new SDKPreviewButtonC, "BUTTON", style, cs->cx, cs->cy, cs->hMenu) < 0)
        return -1;
      // The pointer fetched at the top dates from before the control was attached to the window,
      // so it has to be fetched again.
      control = static_cast<SDKPreviewButtonC*>(SDKCustCtrlC::FromWindow(hwnd));
      // The second text is the caption when there is one, otherwise the first. The first text is
      // also read as a number in OnClick.
      control->SetTexts(control->Localised(control->m_SecondText.empty() ? control->m_FirstText
                                                                           : control->m_SecondText));
      EnableWindow(control->m_hInner, TRUE);
      EnableWindow(hwnd, TRUE);
      // The dialog's flags may forbid a preview.
      control->Update();
      return 0;
    }
    case BM_SETSTATE:
      if (control && SDKPressedInPanel(hwnd, wParam)) control->OnClick();
      break;
    case WM_COMMAND:
      if (control && HIWORD(wParam) == BN_CLICKED) control->OnClick();
      break;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Icon ------------------------------------------------------------------------------------

// Set by an icon's WM_NCCREATE when its template asks for a transparent
// bitmap, read by its WM_CREATE.
bool iconTransparentMarker = false;

// A template bit used only as a marker: IconProc notes it during WM_NCCREATE and then strips it.
constexpr DWORD kTransparentExStyle = 0x00000002;

LRESULT IconProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKIconC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // WM_NCCREATE precedes WM_CREATE within the same window creation, so one shared flag can
      // carry the answer across. It is set anew for each icon, true or false, so nothing lingers
      // from the icon before.
      iconTransparentMarker = cs && (static_cast<DWORD>(cs->dwExStyle) & kTransparentExStyle);
      if (iconTransparentMarker) {
        // The bit has to go from two places: the creation data that later messages read, and the
        // style already stored in the window.
        cs->dwExStyle &= ~static_cast<LONG>(kTransparentExStyle);
        SetWindowLongA(hwnd, GWL_EXSTYLE, GetWindowLongA(hwnd, GWL_EXSTYLE) & ~static_cast<LONG>(kTransparentExStyle));
      }
      break;
    }
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      auto* created = new SDKIconC;
      // Must be set before Update runs below, because Update chooses the bitmap's load flags by
      // it.
      created->m_bTransparent = iconTransparentMarker;
      // SS_NOTIFY is what makes a static control report clicks; without it the STN_CLICKED branch
      // in PictureMessage would not be reached.
      DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | SS_BITMAP | SS_NOTIFY | SS_REALSIZEIMAGE;
      // Bit 0x200 in the template's style turns centring off here; without it the picture is
      // centred.
      if (!(static_cast<DWORD>(cs->style) & 0x200)) style |= SS_CENTERIMAGE;
      if (SDKCreateControl(hwnd, lParam, created, "STATIC", style, cs->cx, cs->cy, cs->hMenu) < 0) return -1;
      // Loads the first picture at once instead of waiting for the next refresh of the dialog.
      if (auto* made = static_cast<SDKIconC*>(SDKCustCtrlC::FromWindow(hwnd))) made->Update();
      return 0;
    }
    default: {
      LRESULT result = 0;
      if (PictureMessage(control, hwnd, message, wParam, &result)) return result;
      break;
    }
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Image list ------------------------------------------------------------------------------

LRESULT ImageListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKImageListC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      // The button draws the picture whatever the template's style.
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // BS_OWNERDRAW makes the button send WM_DRAWITEM to this window, which hands it to
      // DrawImage. Unlike the icon, nothing is loaded here; the images are built by the first
      // Update.
      if (SDKCreateControl(hwnd, lParam, new SDKImageListC, "BUTTON", WS_CHILD | WS_VISIBLE | BS_NOTIFY | BS_OWNERDRAW,
                           cs->cx, cs->cy, cs->hMenu) < 0)
        return -1;
      return 0;
    }
    case WM_DRAWITEM:
      if (control) control->DrawImage(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    default: {
      LRESULT result = 0;
      if (PictureMessage(control, hwnd, message, wParam, &result)) return result;
      break;
    }
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Owner draw ----------------------------------------------------------------------------

LRESULT OwnerDrawProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKImageC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      // The area is its own inner window.
      std::unique_ptr<SDKImageC> created(new SDKImageC);
      // Inner and outer handle are the same window, so code that works on either one reaches the
      // area itself.
      created->m_hInner = hwnd;
      created->m_hWnd = hwnd;
      // From here on the window owns the object, and WM_DESTROY deletes it. The pointer is stored
      // before ControlWndProc sees WM_CREATE, and it is read back through FromWindow right after.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created.release()));
      if (SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam) < 0) return -1;
      control = static_cast<SDKImageC*>(SDKCustCtrlC::FromWindow(hwnd));
      // The drawing function is looked up by name among the exports of the driver's resource
      // module. If it is not found the pointer is null, and the window falls back to default
      // handling.
      if (control->m_pDriver && !control->m_FunctionName.empty())
        control->m_pCallback = reinterpret_cast<SDKImageC::Callback>(
            GetProcAddress(control->m_pDriver->GetResourceInstance(), control->m_FunctionName.c_str()));
      // The callback sees WM_CREATE as well, so it can set itself up; its answer is not used.
      if (control->m_pCallback)
        control->m_pCallback(control->m_pDriver, control->m_lUserValue, hwnd, message, wParam, lParam);
      if (control->m_pDriver) control->m_pDriver->UpdateControls(1);
      return 0;
    }
    // The callback gets its last message while the object still exists. The answer is held in a
    // local because the control is gone by the time it is returned.
    case WM_DESTROY: {
      if (!control) break;
      const LRESULT answer = control->m_pCallback ? control->m_pCallback(control->m_pDriver, control->m_lUserValue,
                                                                          hwnd, message, wParam, lParam)
                                                  : DefWindowProcA(hwnd, message, wParam, lParam);
      // Cleared before the delete: WM_NCDESTROY still follows WM_DESTROY, and it must find no
      // control instead of a dangling pointer.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
      delete control;  // unlinks it from the driver's list
      return answer;
    }
    // A plain window does not take the focus by itself when clicked. The callback is told after
    // the focus has moved, and the answer is 0 whatever it returns.
    case WM_LBUTTONDOWN:
      SetFocus(hwnd);
      if (control && control->m_pCallback)
        control->m_pCallback(control->m_pDriver, control->m_lUserValue, hwnd, message, wParam, lParam);
      return 0;
    default:
      break;
  }
  // A callback takes over the remaining messages completely, WM_PAINT included. DefWindowProcA is
  // not called after it, so the callback must do that itself for whatever it does not handle.
  if (control && control->m_pCallback)
    return control->m_pCallback(control->m_pDriver, control->m_lUserValue, hwnd, message, wParam, lParam);
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// --- Animation -----------------------------------------------------------------------------

LRESULT AnimateProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    const DWORD style = static_cast<DWORD>(cs->style) & (WS_CHILD | WS_VISIBLE | WS_GROUP);
    // The inner window's class must already have been registered through
    // SDKRegisterAnimateWindowClass.
    if (SDKCreateControl(hwnd, lParam, new SDKAnimateC, "VyxAnimateCtrlNew", style | WS_CHILD, cs->cx, cs->cy,
                         cs->hMenu) < 0)
      return -1;
    auto* control = static_cast<SDKAnimateC*>(SDKCustCtrlC::FromWindow(hwnd));
    // Only the pointer to the frame table is passed, and the animation window keeps it without
    // copying. The table and its bitmaps must stay valid until other frames are set or the window
    // is destroyed.
    SendMessageA(control->m_hInner, SDK_WM_ANIMATE_SETFRAMES, static_cast<WPARAM>(control->m_lFrameCount),
                 reinterpret_cast<LPARAM>(control->m_Frames));
    control->Update();
    return 0;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// The animation window's state, in its user data.
struct AnimationState {
  // Index of the frame shown; it stays between 0 and count - 1 as long as there are frames.
  int32_t current = 0;
  int32_t count = 0;
  // Zero while no timer runs, which is what the code tests before killing one.
  UINT_PTR timer = 0;
  uint32_t spare = 0;
  // Borrowed from whoever sent SDK_WM_ANIMATE_SETFRAMES; it is not freed with the state.
  const BITMAPINFOHEADER* const* frames = nullptr;
};

constexpr UINT_PTR kAnimationTimer = 1;
// In milliseconds, so four frames take two seconds for a full round.
constexpr UINT kAnimationInterval = 500;

// Null before WM_CREATE has stored the state and again after WM_DESTROY has cleared it, so callers
// check the result.
AnimationState* AnimationStateOf(HWND hwnd) { return reinterpret_cast<AnimationState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)); }

// The bytes of a packed bitmap's colour table: 2, 4, 16 or 256 entries of
// four bytes for 1, 2, 4 and 8 bits per pixel, none for other depths.
size_t ColourTableBytes(const BITMAPINFOHEADER* header) {
  // The size follows from the depth alone. biClrUsed is not consulted, so a frame must carry the
  // full table for its depth.
  switch (header->biBitCount) {
    case 1: return 2 * 4;
    case 2: return 4 * 4;
    case 4: return 16 * 4;
    case 8: return 256 * 4;
    default: return 0;
  }
}

void PaintAnimationFrame(HWND hwnd, HDC dc, const AnimationState* state) {
  if (!state || state->count <= 0 || !state->frames) return;
  const BITMAPINFOHEADER* frame = state->frames[state->current];
  if (!frame) return;
  RECT client;
  GetClientRect(hwnd, &client);
  // A packed bitmap is header, colour table and pixels in one block. For a 40-byte header at 4
  // bits per pixel the pixels start at 40 + 64 = 104 bytes.
  const auto* bits = reinterpret_cast<const uint8_t*>(frame) + frame->biSize + ColourTableBytes(frame);
  // A negative height marks a top-down bitmap; the number of lines is its absolute value.
  const UINT lines = static_cast<UINT>(frame->biHeight < 0 ? -frame->biHeight : frame->biHeight);
  // The frame is drawn unscaled from the window's corner, and the client size limits how much of
  // it is copied.
  SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(client.right), static_cast<DWORD>(client.bottom), 0, 0, 0, lines,
                    bits, reinterpret_cast<const BITMAPINFO*>(frame), DIB_RGB_COLORS);
}

// The instance the animation class is registered for: the module the kit
// is built into.
HINSTANCE AnimationInstance() {
  // The address of one of the kit's own functions identifies the module, whether that is the
  // program or a library. Registering and unregistering thus name the same instance.
  return win32::moduleFromAddress(reinterpret_cast<const void*>(&SDKRegisterAnimateWindowClass));
}

}  // namespace

// --- Preview button -----------------------------------------------------------------------

LRESULT CALLBACK SDKPreviewButtonC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, PreviewButtonProc);
}

void SDKPreviewButtonC::ParseWindowText(const char* text, int32_t capacity) {
  // The three reads below rely on SplitFields returning at least three entries, even when the text
  // has fewer fields.
  const std::vector<std::string> fields = SplitFields(text, 3, capacity);
  m_FirstText = fields[0];
  m_SecondText = fields[1];
  m_TagName = fields[2];
  m_dwMask = 0;
}

// Runs the program's own preview function if the PreviewCallback tag holds one, otherwise the
// driver's preview window. Code 0 means success; any other code is shown as an error, and the
// preview is then not marked as done.
void SDKPreviewButtonC::OnClick() {
  if (!m_pDriver) return;
  if (m_hInner) SetFocus(m_hInner);
  SDKTagBaseC* callbackTag = m_pDriver->GetTagByName("PreviewCallback");
  const auto callback = reinterpret_cast<SDKPreviewCallback>(callbackTag->GetAddress(0));
  // The callback receives the number at the start of the first text.
  const int32_t code = callback ? callback(m_pDriver->m_pHandleBlock, m_hWnd, LeadingDecimal(m_FirstText.c_str()))
                                 : m_pDriver->UpdatePreviewWindow();
  if (code != 0) {
    // The error box is shown with the modal flag forced on; the earlier value is put back
    // afterwards so that the dialog keeps its own mode.
    const uint8_t modal = m_pDriver->m_bModalBox;
    m_pDriver->m_bModalBox = 1;
    SDKShowErrorBox(m_pDriver, code);
    m_pDriver->m_bModalBox = modal;
    m_pDriver->m_bScanning = false;
    return;
  }
  m_pDriver->m_bPreviewDone = 1;
  // Cleared before the controls are refreshed, so that none of them sees a scan still in progress;
  // the error path clears it too.
  m_pDriver->m_bScanning = false;
  m_pDriver->UpdateControls(1);
}

void SDKPreviewButtonC::Update() {
  try {
    // Without bit 0x08 in the dialog flags the button stays disabled, whatever its tag says.
    if (m_pDriver && !(static_cast<uint32_t>(m_pDriver->m_lDialogFlags) & 0x08)) {
      EnableBoth(false);
      return;
    }
    // This is the final state for a button without a tag; with a tag, the lines below decide
    // again.
    EnableBoth(true);
    if (!m_pTag) return;
    if (m_pTag->IsVisible()) {
      ShowBoth(true);
      // A visible button can still be disabled, either because the tag does not apply or because a
      // scan is running.
      EnableBoth(m_pTag->IsApplicable() && !Scanning());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Icon ------------------------------------------------------------------------------------

LRESULT CALLBACK SDKIconC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, IconProc);
}

SDKIconC::~SDKIconC() {
  // A bitmap handed over with STM_SETIMAGE still belongs to the program, so the control has to
  // delete it.
  if (m_hBitmap) DeleteObject(m_hBitmap);
}

void SDKIconC::OnClick() { StepToNextChoice(this); }

void SDKIconC::Update() {
  if (!m_pTag) return;
  try {
    // The tag is brought up to date first, since the visibility and value read below depend on it.
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    if (!m_pTag->IsVisible()) {
      EnableBoth(false);
      ShowBoth(false);
      return;
    }
    ShowBoth(true);
    std::string name;
    // The bitmap's name is the control's first text followed by the tag's value, without spaces
    // and in upper case. First text "pix" and value "two sided" give "PIXTWOSIDED".
    for (char c : m_FirstText + m_pTag->GetValueText(0, m_dwMask)) {
      if (c == ' ') continue;
      name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    }
    if (name.size() > 31) name.resize(31);
    // The bitmap is reloaded only when the name changes, since Update runs often. The name is
    // remembered even if loading gives nothing; the picture is then empty, and loading is not
    // tried again until the name changes.
    if (name != m_BitmapName) {
      HBITMAP loaded = SDKLoadListedBitmap(m_pDriver, name,
                                        LR_LOADMAP3DCOLORS | (m_bTransparent ? LR_LOADTRANSPARENT : 0));
      SendMessageA(m_hInner, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(loaded));
      // The old bitmap is deleted only after the static control has been given the new one, so it
      // never draws from a deleted handle.
      if (m_hBitmap) DeleteObject(m_hBitmap);
      m_hBitmap = loaded;
      m_BitmapName = name;
    }
    EnableBoth(TagEditable());
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Image list -----------------------------------------------------------------------------

LRESULT CALLBACK SDKImageListC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, ImageListProc);
}

SDKImageListC::~SDKImageListC() {
  // The list exists only if BuildImages got as far as loading an image, and the background only
  // after a first drawing with kKeepBack.
  if (m_hImageList) m_CommonControls.ImageList_Destroy(m_hImageList);
  if (m_hBackground) DeleteObject(m_hBackground);
}

void SDKImageListC::OnClick() { StepToNextChoice(this); }

void SDKImageListC::ParseProperties(const char* text) {
  // The base class reads the properties first; the GetProperty calls below depend on it.
  SDKCustCtrlC::ParseProperties(text);
  auto on = [this](const char* key) {
    // A property counts as on when it is present and does not begin with '0', so an empty value
    // switches it on too.
    const char* value = GetProperty(key);
    return value && value[0] != '0';
  };
  // Has to be read before "clear", whose test below looks at kMask.
  if (on("mask")) m_dwFlags |= kMask;
  if (on("shrink")) m_dwFlags |= kShrink;
  if (const char* value = GetProperty("center")) {
    // Each of the three words centres both ways.
    for (const char* word : {"both", "horizontal", "vertical"})
      if (strncasecmp(value, word, std::strlen(word)) == 0) m_dwFlags |= kCenterH | kCenterV;
  }
  // A percentage, applied in LoadImageBitmap.
  if (const char* value = GetProperty("shrinkfactor")) m_lShrinkFactor = LeadingDecimal(value);
  // Without a mask nothing shows through, and nothing needs putting back.
  if (on("clear") && (m_dwFlags & kMask)) m_dwFlags |= kKeepBack;
}

// Makes a smaller copy by area averaging. The caller owns the result and keeps the source, which
// is not changed; null means that no copy was made.
HBITMAP SDKImageListC::ResampleBitmap(HBITMAP bitmap, int32_t tw, int32_t th) {
  BITMAP source{};
  if (!bitmap || !GetObjectA(bitmap, sizeof source, &source)) return nullptr;
  const int32_t sw = source.bmWidth;
  const int32_t sh = source.bmHeight;
  // Only shrinking is possible: a source pixel touches at most two target pixels per direction
  // just because a target pixel is never the smaller of the two.
  if (tw <= 0 || th <= 0 || tw > sw || th > sh) return nullptr;
  // 24-bit rows, top-down, each rounded up to four bytes.
  auto stride = [](int32_t width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; };
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = sw;
  // The negative height asks for top-down rows, so row y starts at stride times y.
  info.bmiHeader.biHeight = -sh;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  // Row padding counts in the size: five pixels need 15 bytes, which stride rounds up to 16.
  std::vector<uint8_t> in(stride(sw) * static_cast<size_t>(sh));
  HDC screen = GetDC(nullptr);
  const int lines = GetDIBits(screen, bitmap, 0, static_cast<UINT>(sh), in.data(), &info, DIB_RGB_COLORS);
  // A partial read counts as failure, and the screen context is released on this way out too.
  if (lines != sh) {
    ReleaseDC(nullptr, screen);
    return nullptr;
  }
  // In units where a source pixel is tw wide and th high and a target pixel
  // sw wide and sh high, a source pixel falls on one target pixel or on two
  // neighbours in each direction; each gets the source's colour weighted by
  // the share of the source pixel it covers.
  struct Share {
    int32_t first;
    float weight;  // of the first; the rest goes to first + 1
  };
  // Shrinking 3 pixels to 2: pixel 0 covers 0 to 2 and pixel 2 covers 4 to 6, each wholly within
  // one target pixel. Pixel 1 covers 2 to 4 across the border at 3, so its weight is (3 - 2) / 2 =
  // 0.5 for target 0, and the rest goes to target 1.
  auto shares = [](int32_t sourceSize, int32_t targetSize) {
    std::vector<Share> out(static_cast<size_t>(sourceSize));
    for (int32_t i = 0; i < sourceSize; ++i) {
      // Computed in 64 bits, as the product of two image sizes may not fit in 32.
      const int64_t start = static_cast<int64_t>(i) * targetSize;
      const int64_t end = start + targetSize;
      const int32_t first = static_cast<int32_t>(start / sourceSize);
      const int64_t border = static_cast<int64_t>(first + 1) * sourceSize;
      out[static_cast<size_t>(i)] = {first, end <= border ? 1.0f
                                                          : static_cast<float>(border - start) / static_cast<float>(targetSize)};
    }
    return out;
  };
  const std::vector<Share> across = shares(sw, tw);
  const std::vector<Share> down = shares(sh, th);
  std::vector<float> sums(static_cast<size_t>(tw) * static_cast<size_t>(th) * 3, 0.0f);
  auto add = [&](int32_t x, int32_t y, const uint8_t* pixel, float weight) {
    // A pixel that does not straddle a border has weight 0 for its neighbour, which for the last
    // column or row lies outside the target. Dropping it here spares the four calls below any edge
    // test.
    if (x >= tw || y >= th || weight <= 0.0f) return;
    float* sum = &sums[(static_cast<size_t>(y) * static_cast<size_t>(tw) + static_cast<size_t>(x)) * 3];
    for (int c = 0; c < 3; ++c) sum[c] += pixel[c] * weight;
  };
  for (int32_t y = 0; y < sh; ++y) {
    const Share& row = down[static_cast<size_t>(y)];
    const uint8_t* line = in.data() + stride(sw) * static_cast<size_t>(y);
    for (int32_t x = 0; x < sw; ++x) {
      const Share& column = across[static_cast<size_t>(x)];
      const uint8_t* pixel = line + static_cast<size_t>(x) * 3;
      // The four weights are the products of the column and row shares and add up to 1, so each
      // source pixel is counted exactly once in total.
      add(column.first, row.first, pixel, column.weight * row.weight);
      add(column.first + 1, row.first, pixel, (1.0f - column.weight) * row.weight);
      add(column.first, row.first + 1, pixel, column.weight * (1.0f - row.weight));
      add(column.first + 1, row.first + 1, pixel, (1.0f - column.weight) * (1.0f - row.weight));
    }
  }
  // Each target pixel has gathered a total weight of (sw * sh) / (tw * th), and this is the
  // inverse. From 3 by 3 to 2 by 2 the weight is 2.25 and the scale 4/9.
  const float scale = static_cast<float>(static_cast<double>(tw) * th / (static_cast<double>(sw) * sh));
  std::vector<uint8_t> out(stride(tw) * static_cast<size_t>(th), 0);
  for (int32_t y = 0; y < th; ++y)
    for (int32_t x = 0; x < tw; ++x)
      for (int c = 0; c < 3; ++c) {
        // The added half turns the truncating cast into rounding to the nearest value.
        const float value = sums[(static_cast<size_t>(y) * static_cast<size_t>(tw) + static_cast<size_t>(x)) * 3 +
                                 static_cast<size_t>(c)] * scale + 0.5f;
        // Full white comes to about 255.5 after the rounding term, so the value is capped before
        // it is narrowed to a byte.
        out[stride(tw) * static_cast<size_t>(y) + static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] =
            static_cast<uint8_t>(value >= 255.0f ? 255.0f : value);
      }
  // The result has the screen's colour depth, not 24 bits; SetDIBits converts the rows using the
  // same header with the new size.
  HBITMAP target = CreateCompatibleBitmap(screen, tw, th);
  if (target) {
    info.bmiHeader.biWidth = tw;
    info.bmiHeader.biHeight = -th;
    SetDIBits(screen, target, 0, static_cast<UINT>(th), out.data(), &info, DIB_RGB_COLORS);
  }
  ReleaseDC(nullptr, screen);
  return target;
}

// Returns a bitmap the caller must delete, or null if none was loaded. A width or height of 0
// means no scaling, and if scaling fails the bitmap is returned as loaded.
HBITMAP SDKImageListC::LoadImageBitmap(const char* name, int32_t width, int32_t height) {
  HBITMAP bitmap = SDKLoadListedBitmap(m_pDriver, name ? name : "", LR_CREATEDIBSECTION | LR_VGACOLOR);
  if (!bitmap || width <= 0 || height <= 0) return bitmap;
  BITMAP info{};
  if (!GetObjectA(bitmap, sizeof info, &info)) return bitmap;
  // The size is first limited to the room and then reduced by the percentage. Size 200, room 120
  // and factor 50 give 120, then 60. A factor of 0, or of 100 and more, leaves the limited size.
  // Width and height are treated separately, so the proportions may change.
  auto scaled = [this](int32_t size, int32_t room) {
    const int32_t kept = size < room ? size : room;
    const int32_t shrunk = static_cast<int32_t>(static_cast<int64_t>(kept) * m_lShrinkFactor / 100);
    return shrunk > 0 && shrunk < kept ? shrunk : kept;
  };
  HBITMAP resampled = ResampleBitmap(bitmap, scaled(info.bmWidth, width), scaled(info.bmHeight, height));
  if (!resampled) return bitmap;
  // The original can go only now that the copy exists.
  DeleteObject(bitmap);
  return resampled;
}

bool SDKImageListC::BuildImages(const char* prefix, int32_t width, int32_t height, uint32_t flags) {
  if (!m_pTag) return false;
  // The choice texts are read even while the tag is not applicable.
  SDKBypassScopeC bypass(m_pDriver);
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  const int32_t count = choice->GetCount();
  // One slot per choice, though only the first m_lImageCount are filled.
  m_Values.assign(static_cast<size_t>(count > 0 ? count : 0), -1);
  m_lImageCount = 0;
  const bool longTag = m_pTag->GetType() == SDK_TYPE_LONG;
  for (int32_t i = 0; i < count; ++i) {
    // Tags that are not long give their choices as text, and the number at its start is taken.
    const int32_t value = longTag ? choice->GetLong(i) : LeadingDecimal(choice->GetAscii(i));
    // Prefix "PIC" and value 3 look for the bitmap "PIC3".
    const std::string name = std::string(prefix ? prefix : "") + std::to_string(value);
    HBITMAP bitmap = LoadImageBitmap(name.c_str(), width, height);
    if (!bitmap) continue;
    BITMAP info{};
    GetObjectA(bitmap, sizeof info, &info);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The colour of the top left pixel is taken as the transparent one for the whole image.
    const COLORREF maskColour = GetPixel(dc, 0, 0);
    // The bitmap must be out of the device context before the image list can use it and before it
    // is deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    uint32_t listFlags = flags;
    if (info.bmBitsPixel == 16) listFlags |= ILC_COLOR16;
    if (info.bmBitsPixel == 24) listFlags |= ILC_COLOR24;
    if (info.bmBitsPixel == 32) listFlags |= ILC_COLOR32;
    if (!m_hImageList) {
      // The first bitmap that loads sets the image size and colour depth for the whole list. Its
      // dimensions are kept because DrawImage centres by them.
      m_hImageList = m_CommonControls.ImageList_Create(info.bmWidth, info.bmHeight, listFlags, count, 4);
      m_FirstImage = info;
    }
    if (m_hImageList) {
      // The flags serve twice: as creation flags for the list above, and here to decide whether
      // the mask colour is used.
      if (flags & kMask)
        m_CommonControls.ImageList_AddMasked(m_hImageList, bitmap, maskColour);
      else
        m_CommonControls.ImageList_Add(m_hImageList, bitmap, nullptr);
      // Values are stored without gaps, so an index here is also the index in the image list. If
      // choices 1, 2 and 3 have no bitmap for 2, the slots hold 1, 3 and -1 and the count is 2.
      m_Values[static_cast<size_t>(m_lImageCount++)] = value;
    }
    // The image list has made its own copy.
    DeleteObject(bitmap);
  }
  return m_lImageCount > 0;
}

// Searches from the current image to the end, then backwards from just before it, so that among
// equal values the image already shown wins. With values 5, 7, 5 and current index 2, looking for
// 5 gives 2 and not 0. The result is -1 if the value is not there.
int32_t SDKImageListC::FindImage(int32_t value) const {
  const int32_t count = m_lImageCount < static_cast<int32_t>(m_Values.size()) ? m_lImageCount
                                                                               : static_cast<int32_t>(m_Values.size());
  const int32_t current = m_lCurrentImage >= 0 && m_lCurrentImage < count ? m_lCurrentImage : 0;
  for (int32_t i = current; i < count; ++i)
    if (m_Values[static_cast<size_t>(i)] == value) return i;
  for (int32_t i = current - 1; i >= 0; --i)
    if (m_Values[static_cast<size_t>(i)] == value) return i;
  return -1;
}

void SDKImageListC::Update() {
  if (!m_pTag) return;
  try {
    // The call that builds the list ends after building; choosing the image, showing and enabling
    // are done by later calls. While no list could be made, each further call tries again.
    if (!m_hImageList) {
      // The control's size now fixes the scaling for good.
      int32_t width = 0, height = 0;
      // Width and height stay 0 without kShrink, which LoadImageBitmap takes as no scaling.
      if ((m_dwFlags & kShrink) && m_hInner) {
        RECT client{};
        GetClientRect(m_hInner, &client);
        width = client.right - client.left;
        height = client.bottom - client.top;
      }
      BuildImages(m_FirstText.c_str(), width, height, m_dwFlags & kMask);
      return;
    }
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    if (!m_pTag->IsVisible()) {
      EnableBoth(false);
      ShowBoth(false);
      ShowLinkedControls(false);
      return;
    }
    ShowBoth(true);
    const int32_t found = FindImage(LeadingDecimal(m_pTag->GetValueText(0, m_dwMask)));
    // A value without an image leaves the previous picture in place.
    if (found >= 0 && found < m_lImageCount) m_lCurrentImage = found;
    // Invalidating the inner button brings a WM_DRAWITEM and so DrawImage. Nothing is erased
    // first, which avoids flicker.
    if (m_hInner) InvalidateRect(m_hInner, nullptr, FALSE);
    EnableBoth(TagEditable());
    ShowLinkedControls(true);
  } catch (...) {
    ShowCurrentError();
  }
}

void SDKImageListC::DrawImage(const DRAWITEMSTRUCT* item) {
  // Requests that only report a change of focus or selection are ignored; the focus is marked by
  // DrawFocusAround.
  if (!item || item->itemAction != ODA_DRAWENTIRE || !m_hImageList) return;
  RECT area = item->rcItem;
  // With an area 100 wide and an image 40 wide the left edge moves to 30. An image that is not
  // smaller than the area stays where it is.
  if ((m_dwFlags & kCenterH) && m_FirstImage.bmWidth < area.right) area.left = (area.right - m_FirstImage.bmWidth) / 2;
  if ((m_dwFlags & kCenterV) && m_FirstImage.bmHeight < area.bottom)
    area.top = (area.bottom - m_FirstImage.bmHeight) / 2;
  if (m_dwFlags & kKeepBack) {
    const int width = item->rcItem.right - item->rcItem.left;
    const int height = item->rcItem.bottom - item->rcItem.top;
    HDC memory = CreateCompatibleDC(item->hDC);
    // This has to happen before the first image is drawn, as the copy is meant to hold only what
    // lies beneath.
    if (!m_hBackground) {
      // The first drawing keeps what lies under the picture.
      m_hBackground = CreateCompatibleBitmap(item->hDC, width, height);
      HGDIOBJ old = SelectObject(memory, m_hBackground);
      BitBlt(memory, 0, 0, width, height, item->hDC, 0, 0, SRCCOPY);
      SelectObject(memory, old);
    } else if (m_lCurrentImage != m_lLastDrawn) {
      // A transparent image would otherwise show the previous one through its gaps. When the image
      // is unchanged the same pixels are drawn again, and nothing needs restoring.
      HGDIOBJ old = SelectObject(memory, m_hBackground);
      BitBlt(item->hDC, 0, 0, item->rcItem.right, item->rcItem.bottom, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
    }
    DeleteDC(memory);
  }
  m_CommonControls.ImageList_Draw(m_hImageList, m_lCurrentImage, item->hDC, area.left, area.top,
                                  (m_dwFlags & kMask) ? ILD_TRANSPARENT : ILD_NORMAL);
  // Remembered for the next drawing, which restores the background only if the image differs.
  m_lLastDrawn = m_lCurrentImage;
}

// --- Owner draw -----------------------------------------------------------------------------

LRESULT CALLBACK SDKImageC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, OwnerDrawProc);
}

// The text is a decimal user value, then a comma and the function's name: "42,DrawLogo" gives 42
// and "DrawLogo". If no comma follows the digits directly, the name stays empty and no callback is
// looked up.
void SDKImageC::ParseWindowText(const char* text, int32_t capacity) {
  std::string t = text ? text : "";
  // The capacity includes the terminating zero, so a capacity of 10 keeps 9 characters.
  if (capacity > 0 && t.size() >= static_cast<size_t>(capacity)) t.resize(static_cast<size_t>(capacity) - 1);
  m_TagName.clear();
  m_FunctionName.clear();
  m_lUserValue = 0;
  size_t p = 0;
  while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p]))) {
    m_lUserValue = m_lUserValue * 10 + (t[p] - '0');
    ++p;
  }
  if (p < t.size() && t[p] == ',') m_FunctionName = t.substr(p + 1, 255);
}

void SDKImageC::Update() {
  if (!m_hWnd) return;
  // Sent, not posted, so the callback has dealt with the update before the repaint is requested.
  SendMessageA(m_hWnd, SDK_WM_OWNERDRAW_UPDATE, 0, 0);
  InvalidateRect(m_hWnd, nullptr, FALSE);
}

// --- Animation --------------------------------------------------------------------------------

LRESULT CALLBACK SDKAnimateC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, AnimateProc);
}

LRESULT CALLBACK VyxAnimateCtrlNew::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // The state belongs to the window and is deleted in WM_DESTROY.
      SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new AnimationState));
      break;
    case SDK_WM_ANIMATE_SETFRAMES: {
      AnimationState* state = AnimationStateOf(hwnd);
      if (!state) return 0;
      // The old timer is stopped first; whether a new one is needed depends on the new frame
      // count.
      if (state->timer) {
        KillTimer(hwnd, state->timer);
        state->timer = 0;
      }
      // The old index might lie beyond the end of the new table.
      state->current = 0;
      state->count = static_cast<int32_t>(wParam);
      state->frames = reinterpret_cast<const BITMAPINFOHEADER* const*>(lParam);
      // A single frame is a still picture and needs no timer.
      if (state->count > 1) state->timer = SetTimer(hwnd, kAnimationTimer, kAnimationInterval, nullptr);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_TIMER:
      if (AnimationState* state = AnimationStateOf(hwnd); state && state->count > 0) {
        // With three frames the index runs 0, 1, 2 and back to 0.
        state->current = state->current + 1 >= state->count ? 0 : state->current + 1;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      // Without frames only the background the erase painted shows.
      PaintAnimationFrame(hwnd, dc, AnimationStateOf(hwnd));
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      if (AnimationState* state = AnimationStateOf(hwnd)) {
        // The timer is stopped and the pointer cleared before the state is deleted, so a later
        // message finds null.
        if (state->timer) KillTimer(hwnd, state->timer);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        delete state;
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registering must come before the first animation control is created. Unregistering works only
// once all windows of the class are gone, because Windows refuses it while one exists.
void SDKRegisterAnimateWindowClass(bool registering) {
  if (!registering) {
    UnregisterClassA("VyxAnimateCtrlNew", AnimationInstance());
    return;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = VyxAnimateCtrlNew::WndProc;
  wc.hInstance = AnimationInstance();
  // Windows expects a system colour index plus one here, so that index 0 can be told apart from no
  // brush. This brush paints the background that shows when there are no frames.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_BTNFACE + 1));
  wc.lpszClassName = "VyxAnimateCtrlNew";
  // If the class is already registered, this call merely fails and the existing class stays in
  // use.
  RegisterClassA(&wc);
}
