// Custom controls: window classes of the kit that a dialog template places
// like standard controls and binds to a tag through their window text.
//
// A control window owns one control object (user data, pointer-sized),
// created by the class's window procedure on WM_CREATE and deleted on
// WM_DESTROY. The object reads its window text, binds its tag in the driver
// that opened the dialog (the process's current driver), creates the
// standard control the user sees inside itself (the inner window) and keeps
// the two in step; every live control is in its driver's control list, so
// that a change of one tag refreshes all of them (UpdateControls).
//
// Window text: [%a%]tag[%b][|mask][,text1[,text2]], at most 255 characters
// read, then optionally a properties text after "<?xml":
//   <properties name="value" other='value' />
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "win32/ui/user.h"

// --- Properties text ------------------------------------------------------------------
struct SDKControlProperty {
  std::string key;
  std::string value;
  SDKControlProperty* next = nullptr;
};

// The attributes of a control's properties element, in order of first
// appearance; the list owns its entries.
class SDKControlProperties {
 public:
  SDKControlProperties() = default;
  ~SDKControlProperties() { Clear(); }
  SDKControlProperties(const SDKControlProperties&) = delete;
  SDKControlProperties& operator=(const SDKControlProperties&) = delete;

  void Clear();
  // Reads the first "<properties " element after the first "<?xml" of a full
  // window text (both without regard to case). An element that is not closed
  // by "/>" gives nothing; an error inside it ends the reading and keeps the
  // attributes read before it. An attribute that Find finds replaces that
  // entry's value; any other is appended.
  void Parse(const char* text);
  // The first entry whose key begins with name, without regard to case (a
  // key "spinner" answers "spin"); null when none does.
  SDKControlProperty* Find(const char* name) const;
  void Set(const std::string& key, const std::string& value);
  SDKControlProperty* First() const { return m_pFirst; }

 private:
  SDKControlProperty* m_pFirst = nullptr;
};

// --- The control object -----------------------------------------------------------------
class SDKCustCtrlC : public SDKControlLinkC {
 public:
  SDKCustCtrlC();
  virtual ~SDKCustCtrlC();
  SDKCustCtrlC(const SDKCustCtrlC&) = delete;
  SDKCustCtrlC& operator=(const SDKCustCtrlC&) = delete;

  // The operations in their slot order (the destructor is the second).
  virtual void Update() = 0;
  virtual void ParseWindowText(const char* text, int32_t capacity);
  virtual bool IsAllowedValue(const char* text);
  virtual void OnClick() {}
  virtual bool IsPushControl() { return false; }
  virtual bool GetModuleVersion(const char* file, uint32_t* major, uint32_t* minor);
  virtual bool IsVersionAtLeast(const char* file, uint32_t major, uint32_t minor);
  // The first '<' after the n-th separator of text; null when none.
  virtual const char* FindField(const char* text, int32_t n, char separator);
  // The legacy element <name[:value]> after the n-th separator; its value
  // (the text after ':', empty without one) is copied into value.
  virtual bool FindElement(const char* text, const char* name, int32_t n, char separator, std::string* value);
  virtual void ShowLinkedControls(bool show);
  virtual COLORREF GetTextColor();
  virtual COLORREF GetBackColor();
  virtual void RefreshColors();
  virtual bool IsPreview() { return false; }
  // 0, or -4523 when no sibling takes the focus.
  virtual int32_t FocusNextTabStop(bool fromParent);
  virtual void ParseProperties(const char* text);

  // The window procedure of every class for what the class does not handle.
  static LRESULT CALLBACK ControlWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // The control object of a control window (null before WM_CREATE stored it).
  static SDKCustCtrlC* FromWindow(HWND hwnd);

  // The window text of a class with its own split: the fields between the
  // commas, at most count of them, the last one taking the rest of the
  // text (commas included); missing fields are empty.
  // A text given with a capacity is read as far as its first capacity - 1
  // characters.
  static std::vector<std::string> SplitFields(const char* text, size_t count, int32_t capacity = 0);
  // The leading decimal number of a text (an optional '-', then digits).
  static int32_t LeadingDecimal(const char* text);

  // Colour texts: a colour name, a system colour name, "0x" and hexadecimal
  // digits, or a leading decimal number (the empty text is red).
  static COLORREF ParseColor(const char* text);
  // The value of a property, null when absent.
  const char* GetProperty(const char* name) const;

  // The text shown to the user for a text of the window text: its
  // localised form.
  std::string Localised(const std::string& text) const;
  // Whether the driver shows tag identities instead of captions.
  bool TagDisplay() const;
  // Shows an error of the control: a bare 16-bit code composed with the
  // driver's error base.
  void ShowError(int32_t code) const;
  // Calls the driver module's function of that name (else of its decorated
  // form "_<name>@8", the name built in at most 127 characters) with the
  // driver and the control window; its answer is not used. Answers whether
  // one was found.
  bool CallDriverFunction(const std::string& name);
  // Both windows get the text.
  void SetTexts(const std::string& text);
  // The inner window's text, at most capacity characters.
  std::string InnerText(size_t capacity) const;
  // The creation's rule for a tag that is not visible: both windows
  // disabled and hidden.
  void HideForTag();
  // Whether the control window or the inner window is hidden.
  bool Hidden() const;
  // The control window takes the size of the inner window.
  void FitToInner();
  // The caption of the tag-display mode on a control that stands for a
  // value: "Tag#%d  Val=%s" (tag number, first text), or "[%s]  Val=%s"
  // (tag name) for a tag without a number.
  std::string TagValueCaption() const;
  // A value or choice text as the lists show it in the tag-display mode:
  // "[tag#%d] %s", or "[tag<%s>] %s" for a tag without a number (at most 255
  // characters); the text itself otherwise.
  std::string TagDisplayText(const char* text) const;
  // The value an item of a list stands for: in the tag-display mode the
  // text after the first ']' and its blank, else the item itself.
  std::string ItemValue(const std::string& item) const;

  // Fields in declaration order (the list links come first, from the base).
  HFONT m_hFont = nullptr;
  HWND m_hInner = nullptr;
  std::string m_TagName;
  std::string m_FirstText;
  std::string m_SecondText;
  COLORREF m_TextColor;
  COLORREF m_BackColor;
  COLORREF m_AppliedTextColor;
  COLORREF m_AppliedBackColor;
  uint32_t m_dwMask = 0;
  int32_t m_lFirstNumber = -1;
  int32_t m_lSecondNumber = -1;
  SDKTagBaseC* m_pTag = nullptr;
  SDKDriverBaseC* m_pDriver = nullptr;
  SDKControlProperties m_Properties;
  // The control window itself (set when the object is stored in it).
  HWND m_hWnd = nullptr;

 protected:
  // Creation steps 5 to 9 (WM_CREATE through ControlWndProc).
  LRESULT OnCreate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Both windows enabled or disabled, shown or hidden.
  void EnableBoth(bool enable);
  void ShowBoth(bool show);
  // The choice set of the bound tag (-4501 when the tag gives none).
  SDKChoiceBaseC* TakeChoice();
  // The common shape of Update: nothing without a tag; the colours, the
  // tag's UpdateDialog hook; while the tag is visible both windows shown,
  // sync() brings the shown value in line and answers the class's own
  // condition for enabling, to which the tag's (applicable, no scan
  // running, not disabled) is added; else both disabled and hidden; then
  // the linked controls. Errors are shown and leave the control as it was.
  // Without hooks the colours and the UpdateDialog hook are left out.
  template <class Sync>
  void UpdateCommon(Sync sync, bool hooks = true);
  // Whether the tag may be edited now: applicable, no scan running, not
  // disabled.
  bool TagEditable();
  // Whether a scan runs in the driver (the controls are disabled meanwhile).
  bool Scanning() const;
  // Whether a refresh by the timer control is under way and the tag asks
  // not to be refreshed by it.
  bool RefreshHeld();
  // Whether position i of a choice set of count choices is listed under
  // the %a and %b filter: the first and the last always, every position
  // without a filter; else a text tag's always, a long or rational value v
  // (the whole part) when it divides %a or is a multiple of %b. A test whose
  // divisor is 0 fails: a choice of 0 divides nothing, a %b of 0 has no
  // multiples; the other test still counts.
  bool ListsPosition(SDKChoiceBaseC* choice, int32_t i, int32_t count);
  // The position of the tag's value text (taken as empty at 64 characters
  // or more) among the choice texts of a set: with the single-entry rule a
  // set of one entry gives the decimal number of the value; a set of more
  // than 10 entries tries the guess (value - first) / (second - first) from
  // the decimal numbers of the value and the first two choices, taken when
  // the two differ, the guess lies in the set and its text is the value's;
  // otherwise the first position whose text is the value's. found (or null)
  // tells whether one matched; the answer is then 0.
  int32_t ValuePosition(SDKChoiceBaseC* choice, bool singleEntryRule, bool* found);
  // The first and last values of a choice set as the lists' refill tests
  // compare them: a long tag's values, a rational tag's whole parts (both 0
  // for a set without choices); false for a text tag.
  bool ChoiceEnds(SDKChoiceBaseC* choice, int32_t& first, int32_t& last);
  // Shows the error in flight (inside a catch block).
  void ShowCurrentError() const;
};

template <class Sync>
void SDKCustCtrlC::UpdateCommon(Sync sync, bool hooks) {
  if (!m_pTag) return;
  try {
    if (hooks) {
      RefreshColors();
      m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    }
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      ShowBoth(true);
      const bool own = sync();
      EnableBoth(own && TagEditable());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}

// Runs body (a class window procedure's work) with the guard every control
// procedure has: an error code, std::bad_alloc (-4500) or any other
// exception (-4433) is shown with SDKShowErrorBox and the message then gets
// default processing.
LRESULT SDKControlGuard(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT (*body)(HWND, UINT, WPARAM, LPARAM));
// The answer of a class procedure to WM_CTLCOLOR... of its inner window:
// default handling, then the control's text and background colours on the
// device context.
LRESULT SDKControlColours(SDKCustCtrlC* control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// The code an exception in flight stands for (inside a catch block).
int32_t SDKCurrentErrorCode();

// The process's current driver: the one that opened the newest dialog; the
// controls created meanwhile belong to it.
SDKDriverBaseC* SDKGetCurrentDriver();
void SDKSetCurrentDriver(SDKDriverBaseC* driver);

// The first steps of a control's creation (WM_CREATE of its class
// procedure): the control object takes the properties text, the inner
// window is created (innerClass, unless null) at 0,0 with the given style,
// size, id and extended style, prepare (unless null) adds what the class
// creates beside it, the object is stored in the window, and ControlWndProc
// binds it. Answers ControlWndProc's result; a negative one fails the
// creation (the window's WM_DESTROY then deletes the object).
LRESULT SDKCreateControl(HWND hwnd, LPARAM createStruct, SDKCustCtrlC* control, const char* innerClass,
                         DWORD innerStyle, int width, int height, HMENU innerId, DWORD innerExStyle = 0,
                         void (*prepare)(SDKCustCtrlC* control, HWND hwnd, const CREATESTRUCTA* create) = nullptr);

// The bitmap of a name from the driver's resource modules, each name looked
// up with each module's prefix (the two at most 127 characters), loaded
// with the flags; the first module that has it wins. Null when none has it.
HBITMAP SDKLoadListedBitmap(SDKDriverBaseC* driver, const std::string& name, UINT flags);
// Whether a BM_SETSTATE with this wParam presses a button of a dialog
// panel, which the panel's buttons take as a click.
bool SDKPressedInPanel(HWND hwnd, WPARAM wParam);

// The window procedure of a class of the kit, null when none is built.
WNDPROC SDKControlClassProc(const char* name);

// The messages of the check box, radio button and combo box.
#define SDK_WM_CHECKBOX_CLICK (WM_USER + 5)
