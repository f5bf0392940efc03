// The list box and the owner-drawn list box (an inner "LISTBOX"), and the
// multi list (an inner owner-drawn "SysListView32" in report view).
#include "sdklib/listctrls.h"

#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/tag.h"
#include "win32/ui/gdi.h"

namespace {

// Null covers three cases: no control, no tag, and a tag that doesn't draw its own items. Callers
// need a single test.
IDrawItem* Drawer(SDKCustCtrlC* control) { return control ? dynamic_cast<IDrawItem*>(control->m_pTag) : nullptr; }

// --- List boxes ---------------------------------------------------------------------------------

LRESULT ListCreate(HWND hwnd, LPARAM lParam, SDKListBoxC* created, bool ownerDraw) {
  // Both list boxes are created here. The caller passes in the object and doesn't keep it; what
  // differs between the two later on lies in AddItem, FindItem and ClearItems.
  const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
  // The owner-drawn list has no strings: an item's data is its text.
  const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VSCROLL | LBS_NOTIFY |
                      (ownerDraw ? LBS_OWNERDRAWVARIABLE : LBS_NOINTEGRALHEIGHT);
  if (SDKCreateControl(hwnd, lParam, created, "LISTBOX", style, cs->cx, cs->cy, nullptr,
                       static_cast<DWORD>(cs->dwExStyle) | WS_EX_CLIENTEDGE) < 0)
    return -1;
  // The cast to the plain list box holds for both kinds, as the owner-drawn class derives from it.
  auto* control = static_cast<SDKListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  if (SDKTagBaseC* tag = control->m_pTag) {
    {
      // GetChoice hands over an object that the caller must delete. The inner block lets it go
      // before the texts are set.
      std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
      if (choice) control->Fill(choice.get());
    }
    control->SetTexts(control->TagDisplayText(tag->GetValueText(0, control->m_dwMask)));
  }
  control->HideForTag();
  // The first WM_PAINT sees this flag and calls Update, which then fills the list whatever its
  // other tests say.
  control->m_bFirstPaintPending = true;
  return 0;
}

LRESULT ListCommand(SDKListBoxC* control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!control || !control->m_pTag) return -1;
  switch (HIWORD(wParam)) {
    case LBN_SELCHANGE: {
      // LB_ERR means that nothing is selected. The index is also held against the tag's present
      // count, so a list that is longer than the choice by now doesn't set a value from beyond its
      // end.
      const LRESULT selected = SendMessageA(control->m_hInner, LB_GETCURSEL, 0, 0);
      if (selected == LB_ERR) break;
      std::unique_ptr<SDKChoiceBaseC> choice(control->m_pTag->GetChoice());
      if (choice && selected < choice->GetCount()) control->OnSelect(selected);
      break;
    }
    case LBN_DBLCLK: {
      // For a list box the first text is the name of the function that a double click calls;
      // without one the message just goes to the base class.
      if (control->m_FirstText.empty()) break;
      // The base class has its turn before the function runs. Its answer is kept and returned, so
      // that it doesn't get the same message twice.
      const LRESULT answer = SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      // A function found under neither name is not called; the controls are
      // refreshed all the same.
      control->CallDriverFunction(control->m_FirstText);
      control->m_pDriver->UpdateControls(1);
      return answer;
    }
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE:
      return ListCreate(hwnd, lParam, new SDKListBoxC, false);
    case WM_PAINT:
      // Update clears the flag, so this happens once. The base class handles the paint message
      // afterwards.
      if (control && control->m_bFirstPaintPending) control->Update();
      break;
    case WM_COMMAND:
      return ListCommand(control, hwnd, message, wParam, lParam);
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

LRESULT OwnerDrawListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKOwnerDrawListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      // ListCreate has already filled the list by the time OnCreate is called. As items of
      // variable height are measured when they are added, a drawer can be asked for MeasureItem
      // before its OnCreate.
      if (ListCreate(hwnd, lParam, new SDKOwnerDrawListBoxC, true) < 0) return -1;
      control = static_cast<SDKOwnerDrawListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
      if (IDrawItem* drawer = Drawer(control))
        drawer->OnCreate(control->m_hInner, reinterpret_cast<const CREATESTRUCTA*>(lParam));
      return 0;
    }
    case WM_DESTROY:
      // A parent gets WM_DESTROY before its children do, so the inner list still exists while the
      // drawer cleans up.
      if (IDrawItem* drawer = Drawer(control)) drawer->OnDestroy();
      break;
    case WM_PAINT:
      if (control && control->m_bFirstPaintPending) control->Update();
      break;
    case WM_COMMAND:
      return ListCommand(control, hwnd, message, wParam, lParam);
    case WM_DRAWITEM: {
      // Items drawn before the control took over its window are left blank.
      IDrawItem* drawer = Drawer(control);
      if (!drawer) return 0;
      // Only an answer of 1 ends the message here; with any other the base class gets it too.
      // Measuring follows the same rule.
      if (drawer->DrawItem(control->m_hInner, wParam, reinterpret_cast<DRAWITEMSTRUCT*>(lParam)) == 1) return 1;
      break;
    }
    case WM_MEASUREITEM: {
      IDrawItem* drawer = Drawer(control);
      if (!drawer) return 0;
      if (drawer->MeasureItem(control->m_hInner, wParam, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)) == 1) return 1;
      break;
    }
    case WM_COMPAREITEM:
      // Zero says that the two items are equal, so the texts play no part in a sorted order.
      return 0;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

// --- Multi list ------------------------------------------------------------------------------------

LPARAM ItemData(HWND list, int32_t index) {
  // This reads the bit that Fill stored with the row. A row that doesn't exist gives 0, and with
  // that ToggleItem leaves the value as it is.
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  return SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item)) ? item.lParam : 0;
}

LRESULT MultiListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKMultiListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // LVS_OWNERDRAWFIXED makes the list send WM_DRAWITEM for each row to this window, where
      // DrawItem paints it. LVS_SHOWSELALWAYS is on at first, and SDKReadShowSelAlways can take it
      // off.
      const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VSCROLL | LVS_REPORT | LVS_SHOWSELALWAYS |
                          LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
      const DWORD exStyle = static_cast<DWORD>(cs->dwExStyle) | WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT;
      if (SDKCreateControl(hwnd, lParam, new SDKMultiListBoxC, WC_LISTVIEWA, style, cs->cx, cs->cy, nullptr, exStyle) <
          0)
        return -1;
      control = static_cast<SDKMultiListBoxC*>(SDKCustCtrlC::FromWindow(hwnd));
      SendMessageA(control->m_hInner, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
      RECT client;
      GetClientRect(control->m_hInner, &client);
      // A list view in report view shows no rows until it has a column. One without a heading, as
      // wide as the client area, makes it look like a plain list.
      LVCOLUMNA column{};
      column.mask = LVCF_WIDTH;
      column.cx = client.right - client.left;
      SendMessageA(control->m_hInner, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
      if (control->m_pTag)
        control->SetTexts(control->TagDisplayText(control->m_pTag->GetValueText(0, control->m_dwMask)));
      control->HideForTag();
      return 0;
    }
    case WM_PAINT:
      if (control) control->Update();
      break;
    case WM_DRAWITEM: {
      if (!control) break;
      const int32_t answer = control->DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      // A negative answer means that nothing was painted and the base class should have the
      // message.
      if (answer >= 0) return answer;
      break;
    }
    case WM_MEASUREITEM: {
      // Despite its name, TMPF_FIXED_PITCH is set for fonts of variable pitch. For such a font
      // with the ANSI or default character set a row is as high as the ascent; otherwise the
      // height that came with the request stands.
      auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
      HDC dc = GetDC(hwnd);
      TEXTMETRICA metrics{};
      if (item && dc && GetTextMetricsA(dc, &metrics) &&
          (metrics.tmCharSet == ANSI_CHARSET || metrics.tmCharSet == DEFAULT_CHARSET) &&
          (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH))
        item->itemHeight = static_cast<UINT>(metrics.tmAscent);
      if (dc) ReleaseDC(hwnd, dc);
      break;
    }
    case WM_NOTIFY: {
      // A tag that isn't applicable can't be changed, so its notifications stop here and no click
      // or key reaches ToggleItem.
      if (!control || !control->m_pTag || !control->m_pTag->IsApplicable()) return -1;
      // The base class comes first, and the control acts only when that answers 0. Its answer is
      // returned in either case.
      const LRESULT answer = SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      if (answer == 0 && lParam) control->OnNotify(reinterpret_cast<NMHDR*>(lParam));
      return answer;
    }
    case WM_COMMAND:
      if (!control || !control->m_pTag) return -1;
      break;
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
      return SDKControlColours(control, hwnd, message, wParam, lParam);
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

}  // namespace

// --- List box -----------------------------------------------------------------------------------------

SDKListBoxC::SDKListBoxC() {
  // The background is that of an edit window, and the applied colour starts out equal to it.
  m_BackColor = GetSysColor(COLOR_WINDOW);
  m_AppliedBackColor = m_BackColor;
}

LRESULT CALLBACK SDKListBoxC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, ListBoxProc);
}

void SDKListBoxC::AddItem(const std::string& text) {
  SendMessageA(m_hInner, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

LRESULT SDKListBoxC::FindItem(const std::string& text) {
  // Starting at -1 searches the whole list. The full text must match, but upper and lower case
  // count as the same.
  return SendMessageA(m_hInner, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text.c_str()));
}

void SDKListBoxC::ClearItems() { SendMessageA(m_hInner, LB_RESETCONTENT, 0, 0); }

void SDKListBoxC::Fill(SDKChoiceBaseC* choice) {
  // Fill can be called before the inner window exists or for a tag without a choice, and then does
  // nothing.
  if (!m_pTag || !m_hInner || !choice) return;
  try {
    ClearItems();
    // Positions that ListsPosition turns down get no item, so a row number can be smaller than its
    // position in the choice. That is why OnSelect goes by the text of the row.
    const int32_t count = choice->GetCount();
    for (int32_t i = 0; i < count; ++i)
      if (ListsPosition(choice, i, count)) AddItem(TagDisplayText(m_pTag->GetChoiceText(i, m_dwMask)));
    // Clearing the list has lost the selection, so the value is looked up again by its display
    // text. LB_SETCURSEL sends no LBN_SELCHANGE, so this doesn't set the tag's value in turn.
    const LRESULT found = FindItem(TagDisplayText(m_pTag->GetValueText(0, m_dwMask)));
    if (found != LB_ERR) SendMessageA(m_hInner, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  } catch (...) {
    ShowCurrentError();
  }
}

void SDKListBoxC::OnSelect(LRESULT index) {
  // This turns away LB_ERR, which is negative, as well as an empty item. The buffer has one byte
  // more for the terminating zero.
  const LRESULT length = SendMessageA(m_hInner, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 1) return;
  std::vector<char> text(static_cast<size_t>(length) + 1, 0);
  SendMessageA(m_hInner, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
  m_pTag->SetValueText(ItemValue(text.data()).c_str(), m_dwMask);
  m_pDriver->UpdateControls(0);
}

// A refill is costly and loses the selection, so this first finds out whether the list still
// matches the tag. Often it is enough to move the selection or to do nothing.
void SDKListBoxC::Update() {
  if (!m_pTag) return;
  try {
    RefreshColors();
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    if (RefreshHeld()) return;
    if (!m_pTag->IsVisible()) {
      // The early return leaves m_bFirstPaintPending set, so a list that starts out hidden is
      // still filled when it is first shown.
      EnableBoth(false);
      ShowBoth(false);
      ShowLinkedControls(false);
      return;
    }
    if (Hidden()) ShowBoth(true);
    // The choice is used without a test for null, so TakeChoice must either return one or throw.
    std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
    const int32_t count = choice->GetCount();
    const bool countsAgree = SendMessageA(m_hInner, LB_GETCOUNT, 0, 0) == count;
    // A list is filled anew when the number of items is off, on the first paint, or when its
    // enabled state no longer matches the tag. The keys below add a fourth reason.
    bool refill =
        !countsAgree || m_bFirstPaintPending || (IsWindowEnabled(m_hInner) != FALSE) != m_pTag->IsApplicable();
    m_bFirstPaintPending = false;
    int32_t first = 0, last = 0;
    if (!ChoiceEnds(choice.get(), first, last)) {
      // A text tag: the sum of the character codes (signed bytes) of all
      // its choices.
      first = 0;
      // The choices "ab" and "c" give 97 + 98 + 99 = 294. A byte such as 0xE4 counts as -28. A
      // null text adds nothing.
      for (int32_t i = 0; i < count; ++i)
        for (const char* p = choice->GetAscii(i); p && *p; ++p) first += static_cast<signed char>(*p);
      // The sum alone is the key for a text tag. The last key is carried over, so the comparison
      // below can't fail because of it.
      last = m_lLastKey;
    }
    if (first != m_lFirstKey || last != m_lLastKey) refill = true;
    m_lFirstKey = first;
    m_lLastKey = last;
    const std::string value = TagDisplayText(m_pTag->GetValueText(0, m_dwMask));
    // A value that isn't in the list leads to a refill only if the inner text differs too.
    // Otherwise such a value would fill the list at every refresh.
    const LRESULT position = FindItem(value);
    if (position == LB_ERR || refill) {
      if (InnerText(99) != value || refill || !countsAgree) Fill(choice.get());
    } else if (position != SendMessageA(m_hInner, LB_GETCURSEL, 0, 0)) {
      // The items are right and only the value has changed, so the selection moves without a
      // refill.
      SendMessageA(m_hInner, LB_SETCURSEL, static_cast<WPARAM>(position), 0);
    }
    FitToInner();
    EnableBoth(TagEditable());
    ShowLinkedControls(true);
  } catch (...) {
    ShowCurrentError();
  }
}

// --- Owner-drawn list box ---------------------------------------------------------------------------

SDKOwnerDrawListBoxC::~SDKOwnerDrawListBoxC() {
  // The list lets go of its items before their texts go.
  if (m_hInner && IsWindow(m_hInner)) SendMessageA(m_hInner, LB_RESETCONTENT, 0, 0);
}

LRESULT CALLBACK SDKOwnerDrawListBoxC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, OwnerDrawListBoxProc);
}

void SDKOwnerDrawListBoxC::AddItem(const std::string& text) {
  // A list without strings stores the pointer it is given and not the characters. The copy must
  // therefore live as long as its item, with its terminating zero.
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  SendMessageA(m_hInner, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(copy.get()));
  // Moving the owner doesn't move the characters, so the pointer held by the list stays good, also
  // when the vector grows.
  m_Texts.push_back(std::move(copy));
}

LRESULT SDKOwnerDrawListBoxC::FindItem(const std::string& text) {
  // Items without strings are found by their data: the texts are compared.
  const LRESULT count = SendMessageA(m_hInner, LB_GETCOUNT, 0, 0);
  // Unlike the search of the plain list box, this comparison tells upper from lower case. The
  // first match wins when two items have the same text.
  for (LRESULT i = 0; i < count; ++i) {
    const auto* item = reinterpret_cast<const char*>(SendMessageA(m_hInner, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
    if (item && text == item) return i;
  }
  return LB_ERR;
}

void SDKOwnerDrawListBoxC::ClearItems() {
  // The order matters: the items point into m_Texts, so the list has to drop them before the
  // copies are freed.
  SendMessageA(m_hInner, LB_RESETCONTENT, 0, 0);
  m_Texts.clear();
}

void SDKOwnerDrawListBoxC::OnSelect(LRESULT index) {
  if (SendMessageA(m_hInner, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0) <= 0) return;
  // The list writes a pointer here, where the plain list box needs a buffer for characters.
  const char* text = nullptr;
  // An item's "text" is its data, a pointer to the list's copy.
  if (SendMessageA(m_hInner, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&text)) !=
      static_cast<LRESULT>(sizeof text))
    return;
  if (!text || !text[0]) return;
  // The copy may go with the refill that the new value causes.
  const std::string value = ItemValue(text);
  m_pTag->SetValueText(value.c_str(), m_dwMask);
  m_pDriver->UpdateControls(0);
  Update();
}

// --- Multi list -----------------------------------------------------------------------------------------

SDKMultiListBoxC::SDKMultiListBoxC() {
  m_BackColor = GetSysColor(COLOR_WINDOW);
  m_AppliedBackColor = m_BackColor;
}

LRESULT CALLBACK SDKMultiListBoxC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, MultiListProc);
}

// The option is looked up in the properties if there are any, otherwise in the window text, split
// at commas. The first character decides for digits, so "10" counts as 1, while the words must
// match exactly. With no option or an unknown value, *display keeps what it had.
void SDKReadShowSelAlways(SDKCustCtrlC* control, const char* text, int32_t* display) {
  std::string value;
  bool given = false;
  if (control->m_Properties.First()) {
    if (const char* property = control->GetProperty("showselalways")) {
      value = property;
      given = true;
    }
  } else {
    given = control->FindElement(text, "showselalways", 1, ',', &value);
  }
  if (!given) return;
  if ((!value.empty() && value[0] == '0') || value == "false") {
    *display = 0;
    // Turning the option off also takes the style from a list that exists already. The other two
    // values leave the style alone.
    if (HWND list = control->m_hInner)
      SetWindowLongA(list, GWL_STYLE, GetWindowLongA(list, GWL_STYLE) & ~static_cast<LONG>(LVS_SHOWSELALWAYS));
  } else if ((!value.empty() && value[0] == '1') || value == "true") {
    *display = 1;
  } else if ((!value.empty() && value[0] == '2') || value == "gray") {
    *display = 2;
  }
}

void SDKMultiListBoxC::ParseWindowText(const char* text, int32_t capacity) {
  SDKReadShowSelAlways(this, text, &m_lSelectionDisplay);
  SDKCustCtrlC::ParseWindowText(text, capacity);
}

void SDKMultiListBoxC::Fill() {
  if (!m_pTag || !m_hInner) return;
  // The rebuild keeps the item the user is on selected and focused, so that
  // the keyboard and the focus rectangle stay with it.
  const LRESULT current = SendMessageA(m_hInner, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED);
  const LRESULT selected = SendMessageA(m_hInner, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
  // Both rows have to be read before this call, since an empty list has neither a focused nor a
  // selected row.
  SendMessageA(m_hInner, LVM_DELETEALLITEMS, 0, 0);
  std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
  // The number of set bits in the upper end of the range gives the number of items. An upper end
  // of 15 has four bits, so k runs from 0 to 3 and the items carry 1, 2, 4 and 8.
  const int32_t bits = std::popcount(static_cast<uint32_t>(choice->GetLong(SDK_POS_LAST)));
  for (int32_t k = 0; k < bits && k < 32; ++k) {
    // A tag that names fewer bits than its range holds has no element k:
    // the list ends there instead of failing at every refresh.
    const char* text = nullptr;
    try {
      text = m_pTag->GetValueText(k, 0);
    } catch (int code) {
      // Just this one code means that the names have run out. Other errors go on to the handler in
      // Update, which shows them.
      if (code != VYX_ERR_PARAM) throw;
    }
    if (!text) break;
    // A bit without a name has no item; the others keep their bit numbers.
    if (!text[0]) continue;
    // The row asked for may lie beyond the end, and the list then appends the item. If bit 1 has
    // no name, bit 2 lands in row 1 with the data 4. A row number is thus no bit number, and
    // ItemData has to be asked for the bit.
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = k;
    item.pszText = const_cast<char*>(text);
    item.lParam = static_cast<LPARAM>(1u << k);
    SendMessageA(m_hInner, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  const LRESULT count = SendMessageA(m_hInner, LVM_GETITEMCOUNT, 0, 0);
  // The new list can be shorter, so rows past its end are dropped, as is -1 for none. With row 2
  // focused and row 0 selected each gets its own flag; when both are the same row, it gets the two
  // together.
  for (LRESULT index : {current, selected}) {
    if (index < 0 || index >= count) continue;
    LVITEMA state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = (index == selected ? LVIS_SELECTED : 0u) | (index == current ? LVIS_FOCUSED : 0u);
    SendMessageA(m_hInner, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&state));
  }
}

int32_t SDKMultiListBoxC::ToggleItem(int32_t index) {
  // The bit comes from the item's data. With a value of 5, the item for 4 is set, so toggling it
  // gives 1; the item for 2 is not, so toggling it gives 7.
  const uint32_t bit = static_cast<uint32_t>(ItemData(m_hInner, index));
  uint32_t value = static_cast<uint32_t>(m_pTag->GetLong(0));
  if (value & bit) {
    value &= ~bit;
    if (value == 0) {
      // With a range from 1 to 7 and a value of 4, clearing that bit would leave 0, which the
      // range doesn't hold. The function then returns before SetLong, so the tag keeps its 4.
      std::unique_ptr<SDKChoiceBaseC> choice(TakeChoice());
      // Clearing the last bit of a range without 0 is refused silently.
      if (choice->GetLong(SDK_POS_FIRST) > 0 || choice->GetLong(SDK_POS_LAST) < 0) return 0;
    }
  } else {
    value |= bit;
  }
  m_pTag->SetLong(0, static_cast<int32_t>(value));
  return static_cast<int32_t>(value);
}

void SDKMultiListBoxC::OnNotify(NMHDR* header) {
  switch (header->code) {
    case NM_CLICK: {
      const auto* click = reinterpret_cast<const NMITEMACTIVATE*>(header);
      // A click beside the rows arrives with -1 and changes nothing.
      if (click->iItem < 0) return;
      ToggleItem(click->iItem);
      m_pDriver->UpdateControls(1);
      break;
    }
    case LVN_KEYDOWN:
      // The space bar toggles the row that DrawItem last painted with the focus rectangle; other
      // keys are left to the list itself.
      if (reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey != VK_SPACE) return;
      ToggleItem(m_lCursorItem);
      m_pDriver->UpdateControls(1);
      break;
    case NM_SETFOCUS:
      // Coming in by keyboard with nothing selected, the user gets the first row selected and
      // focused, so that the space bar and the arrow keys have a place to start. An existing
      // selection is left alone.
      if (SendMessageA(m_hInner, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == -1 &&
          SendMessageA(m_hInner, LVM_GETITEMCOUNT, 0, 0) > 0) {
        LVITEMA state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(m_hInner, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
      }
      break;
    case NM_KILLFOCUS:
      if (SendMessageA(m_hInner, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) != -1 &&
          !IsRectEmpty(&m_FocusRect)) {
        // Drawn once more, the focus rectangle goes.
        HDC dc = GetDC(m_hInner);
        DrawFocusRect(dc, &m_FocusRect);
        ReleaseDC(m_hInner, dc);
      }
      break;
    default:
      return;
  }
  // The rows are painted again because their colours depend on the tag's value and on the focus.
  // The background isn't erased first, since DrawItem fills each row completely.
  InvalidateRect(m_hInner, nullptr, FALSE);
}

int32_t SDKMultiListBoxC::DrawItem(const DRAWITEMSTRUCT* item) {
  // Only a full drawing is handled; for other actions the -1 sends the message to the base class.
  if (!item || item->itemAction != ODA_DRAWENTIRE || !m_pTag) return -1;
  int background = COLOR_WINDOW;
  int text = COLOR_WINDOWTEXT;
  if (!m_pTag->IsApplicable()) {
    background = COLOR_BTNFACE;
    text = COLOR_GRAYTEXT;
  } else if (static_cast<uint32_t>(m_pTag->GetLong(0)) & static_cast<uint32_t>(item->itemData)) {
    // A row is highlighted because its bit is set in the tag, not because the list has it
    // selected, so several rows can be highlighted at once.
    HWND focus = GetFocus();
    // With the focus in the control, set rows always have the highlight colours. Without it the
    // option decides: 1 keeps the highlight, 2 gives a grey background and 0 leaves the rows
    // plain.
    const int32_t display = (focus == m_hInner || focus == m_hWnd) ? 1 : m_lSelectionDisplay;
    if (display == 1) {
      background = COLOR_HIGHLIGHT;
      text = COLOR_HIGHLIGHTTEXT;
    } else if (display == 2) {
      background = COLOR_BTNFACE;
    }
  }
  RECT row = item->rcItem;
  // The brush belongs to the system, so it must not be deleted.
  FillRect(item->hDC, &row, GetSysColorBrush(background));
  char label[256] = {};
  LVITEMA request{};
  request.iSubItem = 0;
  request.pszText = label;
  // Longer names are cut to 255 characters and the terminating zero.
  request.cchTextMax = sizeof label;
  SendMessageA(m_hInner, LVM_GETITEMTEXTA, item->itemID, reinterpret_cast<LPARAM>(&request));
  // The device context belongs to the list, so its text colour and background mode are put back
  // after the label is drawn.
  const COLORREF oldText = SetTextColor(item->hDC, GetSysColor(text));
  const int oldMode = SetBkMode(item->hDC, TRANSPARENT);
  // The text is set in by four pixels, while the background and the focus rectangle take the whole
  // row.
  RECT area = row;
  area.left += 4;
  DrawTextA(item->hDC, label, -1, &area, DT_VCENTER | DT_SINGLELINE);
  SetBkMode(item->hDC, oldMode);
  SetTextColor(item->hDC, oldText);
  // The rectangle and the row are remembered for OnNotify: NM_KILLFOCUS needs the same rectangle
  // to remove it, and the space bar needs the row to toggle.
  if (GetFocus() == m_hInner && (item->itemState & ODS_SELECTED)) {
    m_FocusRect = row;
    DrawFocusRect(item->hDC, &m_FocusRect);
    m_lCursorItem = static_cast<int32_t>(item->itemID);
  }
  return 0;
}

void SDKMultiListBoxC::Update() {
  if (!m_pTag) return;
  try {
    RefreshColors();
    m_pTag->UpdateDialog(m_hWnd ? GetParent(m_hWnd) : nullptr);
    if (RefreshHeld()) return;
    const bool visible = m_pTag->IsVisible();
    if (visible) {
      if (Hidden()) ShowBoth(true);
      // Unlike the list box, which compares first, the items are rebuilt at each visible refresh.
      // Fill puts the focused and the selected row back afterwards.
      Fill();
      EnableBoth(TagEditable());
    } else {
      EnableBoth(false);
      ShowBoth(false);
    }
    ShowLinkedControls(visible);
  } catch (...) {
    ShowCurrentError();
  }
}
