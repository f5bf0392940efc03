// The check list: an inner owner-drawn "SysListView32" in report view, one
// item per visible item tag, drawn with the check-box images of the glyph
// library (or of the runtime's image library rtimg1).

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sdklib/choice.h"
#include "sdklib/listctrls.h"
#include "sdklib/tag.h"
#include "win32/module.h"
#include "win32/ui/gdi.h"
#include "../src/kitshared.h"

namespace {

// The check-box images: six 16-pixel images on this mask colour, in the
// order unchecked, checked, each again not applicable and fixed.
constexpr COLORREF kCheckMask = RGB(0, 128, 128);
constexpr int kCheckWidth = 16;
// Clicks at this x or left of it fall in the check-box column.
constexpr int kBoxColumn = 15;

// Set while a pending edit is being stored: the focus change it makes
// notifies again, and that notification must not store once more.
bool commitRunning = false;

using sdkkit::ClassIs;

// A choice of the control's tag with a text, and the tag it names (none
// when the driver has no tag of that name).
struct NamedItem {
  std::string text;
  SDKTagBaseC* tag;
};

// The choices with a text, in order, each with the tag named by its second
// value (the address of a tag name, read through FindAscii). A choice set
// that is not a list of texts with second values (a tag whose list is a
// value range or any text) names no items: the list stays empty instead of
// failing at every refresh.
std::vector<NamedItem> NamedItems(SDKDriverBaseC* driver, SDKTagBaseC* control) {
  std::vector<NamedItem> items;
  std::unique_ptr<SDKChoiceBaseC> choice(control->GetChoice());
  if (!choice) throw VYX_ERR_PARAM;
  try {
    const int32_t count = choice->GetCount();
    for (int32_t c = 0; c < count; ++c) {
      const char* text = choice->GetAscii(c);
      if (!text || !text[0]) continue;
      intptr_t second = 0;
      choice->FindAscii(text, &second);
      const char* name = reinterpret_cast<const char*>(second);
      items.push_back({text, name && driver ? driver->FindTagByName(name) : nullptr});
    }
  } catch (int code) {
    if (code != VYX_ERR_PARAM) throw;
    items.clear();
  }
  return items;
}

int32_t ChoiceCount(SDKTagBaseC* tag) {
  std::unique_ptr<SDKChoiceBaseC> choice(tag->GetChoice());
  return choice ? choice->GetCount() : 0;
}

LRESULT CheckListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKCheckListC*>(SDKCustCtrlC::FromWindow(hwnd));
  switch (message) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      const DWORD style = static_cast<DWORD>(cs->style) | WS_CHILD | WS_VSCROLL | LVS_REPORT | LVS_SINGLESEL |
                          LVS_SHOWSELALWAYS | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
      const DWORD exStyle = static_cast<DWORD>(cs->dwExStyle) | WS_EX_CLIENTEDGE | WS_EX_TRANSPARENT;
      if (SDKCreateControl(hwnd, lParam, new SDKCheckListC, WC_LISTVIEWA, style, cs->cx, cs->cy, nullptr, exStyle) < 0)
        return -1;
      control = static_cast<SDKCheckListC*>(SDKCustCtrlC::FromWindow(hwnd));
      SendMessageA(control->m_hInner, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT);
      RECT client;
      GetClientRect(control->m_hInner, &client);
      LVCOLUMNA column{};
      column.mask = LVCF_WIDTH;
      column.cx = client.right - client.left;
      SendMessageA(control->m_hInner, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
      if (control->m_pTag)
        control->SetTexts(control->TagDisplayText(control->m_pTag->GetValueText(0, control->m_dwMask)));
      control->HideForTag();
      control->SubclassList();
      return 0;
    }
    case WM_SIZE:
      if (control && control->m_hInner) {
        RECT client;
        GetClientRect(control->m_hInner, &client);
        SendMessageA(control->m_hInner, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(client.right - client.left, 0));
      }
      return 0;
    case WM_DRAWITEM:
      if (control) control->DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 0;
    case WM_NOTIFY: {
      // While the tag does not apply every change of the list is refused.
      if (!control || !control->m_pTag || !control->m_pTag->IsApplicable()) return -1;
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header) control->CommitPendingEdit(header);
      const LRESULT answer = SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
      if (answer != 0) return answer;
      if (header && header->code == LVN_ITEMCHANGED)
        control->OnItemChanged(reinterpret_cast<const NMLISTVIEW*>(header));
      return answer;
    }
    case WM_KEYDOWN:
      if (control && control->OnKey(control->m_hInner, wParam) && control->m_pDriver)
        control->m_pDriver->UpdateControls(1);
      break;
    case WM_COMMAND:
      return control && control->m_pTag ? 0 : -1;
    case WM_LBUTTONDOWN:
      if (control && control->m_hInner) {
        LVHITTESTINFO hit{};
        hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        control->Toggle(static_cast<int32_t>(SendMessageA(control->m_hInner, LVM_HITTEST, 0,
                                                          reinterpret_cast<LPARAM>(&hit))));
      }
      return 0;
    default:
      break;
  }
  return SDKCustCtrlC::ControlWndProc(hwnd, message, wParam, lParam);
}

LRESULT ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* control = static_cast<SDKCheckListC*>(SDKCustCtrlC::FromWindow(hwnd));
  // Without its control (gone already) the list runs on its own procedure,
  // which the control's destructor has put back.
  WNDPROC own = control ? control->m_pListProc : nullptr;
  if (!control || !own) {
    own = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hwnd, GCLP_WNDPROC));
    return own ? CallWindowProcA(own, hwnd, message, wParam, lParam) : DefWindowProcA(hwnd, message, wParam, lParam);
  }
  switch (message) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      control->m_bListFocus = message == WM_SETFOCUS;
      break;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_SPACE:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_END:
        case VK_HOME:
        case VK_UP:
        case VK_DOWN:
          // The control moves the selection itself, past the items that do
          // not apply.
          SendMessageA(control->m_hWnd, WM_KEYDOWN, wParam, lParam);
          return 0;
        default:
          break;
      }
      break;
    case WM_LBUTTONDOWN: {
      LVHITTESTINFO hit{};
      hit.pt = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const auto index = static_cast<int32_t>(CallWindowProcA(own, hwnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
      if (index >= 0) {
        SDKTagBaseC* tag = control->GetItemTag(index);
        if (tag && !tag->IsApplicable()) return 0;
      }
      if (hit.pt.x <= kBoxColumn) {
        SendMessageA(control->m_hWnd, WM_LBUTTONDOWN, wParam, lParam);
        InvalidateRect(control->m_hWnd, nullptr, FALSE);
        return 0;
      }
      break;
    }
    case WM_DESTROY:
    case WM_NCDESTROY:
      // The control's destructor, which runs before, puts the list's own
      // procedure back; should the list go first, it goes on its own
      // procedure.
      SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
      control->m_pListProc = nullptr;
      return CallWindowProcA(own, hwnd, message, wParam, lParam);
    default:
      break;
  }
  return CallWindowProcA(own, hwnd, message, wParam, lParam);
}

}  // namespace

SDKCheckListC::SDKCheckListC() {
  m_BackColor = GetSysColor(COLOR_WINDOW);
  m_AppliedBackColor = m_BackColor;
}

SDKCheckListC::~SDKCheckListC() {
  if (m_hInner && IsWindow(m_hInner)) {
    const int32_t count = ItemCount();
    for (int32_t i = 0; i < count; ++i) {
      delete Record(i);
      LVITEMA item{};
      item.mask = LVIF_PARAM;
      item.iItem = i;
      item.lParam = 0;
      SendMessageA(m_hInner, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    if (m_pListProc) {
      SetWindowLongPtrA(m_hInner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pListProc));
      m_pListProc = nullptr;
    }
    SetWindowLongPtrA(m_hInner, GWLP_USERDATA, 0);
  }
  if (m_hImages) m_CommonControls.ImageList_Destroy(m_hImages);
}

LRESULT CALLBACK SDKCheckListC::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return SDKControlGuard(hwnd, message, wParam, lParam, CheckListProc);
}

LRESULT CALLBACK SDKCheckListC::ListWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!SDKCustCtrlC::FromWindow(hwnd)) return ListProc(hwnd, message, wParam, lParam);
  // Errors go to the same guard as the control's own messages.
  return SDKControlGuard(hwnd, message, wParam, lParam, ListProc);
}

void SDKCheckListC::SubclassList() {
  if (!m_hInner || m_pListProc) return;
  // The list's user data holds the control, as the control window's does.
  SetWindowLongPtrA(m_hInner, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(static_cast<SDKCustCtrlC*>(this)));
  m_pListProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(m_hInner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SDKCheckListC::ListWndProc)));
}

void SDKCheckListC::ParseWindowText(const char* text, int32_t capacity) {
  SDKReadShowSelAlways(this, text, &m_lSelectionDisplay);
  SDKCustCtrlC::ParseWindowText(text, capacity);
}

int32_t SDKCheckListC::ItemCount() const {
  return m_hInner ? static_cast<int32_t>(SendMessageA(m_hInner, LVM_GETITEMCOUNT, 0, 0)) : 0;
}

SDKCheckListItem* SDKCheckListC::Record(int32_t index) const {
  if (!m_hInner || index < 0) return nullptr;
  LVITEMA item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  if (!SendMessageA(m_hInner, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return nullptr;
  return reinterpret_cast<SDKCheckListItem*>(item.lParam);
}

void SDKCheckListC::SetItemState(int32_t index, UINT state, UINT mask) {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  SendMessageA(m_hInner, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

SDKTagBaseC* SDKCheckListC::GetItemTag(int32_t index) {
  SDKCheckListItem* record = Record(index);
  return record ? record->tag : nullptr;
}

void SDKCheckListC::DeleteItem(int32_t index) {
  delete Record(index);
  SendMessageA(m_hInner, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
}

int32_t SDKCheckListC::FindItem(SDKTagBaseC* tag) {
  if (!tag) return -1;
  const std::string value = tag->GetAscii() ? tag->GetAscii() : "";
  const int32_t count = ItemCount();
  for (int32_t i = 0; i < count; ++i)
    if (SDKCheckListItem* record = Record(i); record && record->name == value) return i;
  return -1;
}

void SDKCheckListC::SyncItems() {
  if (!m_pTag || !m_hInner) return;
  const std::vector<NamedItem> named = NamedItems(m_pDriver, m_pTag);
  // Removal, from the last item: its tag hidden, or named by no choice.
  for (int32_t i = ItemCount() - 1; i >= 0; --i) {
    SDKCheckListItem* record = Record(i);
    if (!record) continue;
    bool listed = false;
    if (record->tag && record->tag->IsVisible())
      for (const NamedItem& item : named) listed = listed || item.tag == record->tag;
    if (!listed) DeleteItem(i);
  }
  // Insertion, in the order of the choices.
  std::string value = m_pTag->GetAscii() ? m_pTag->GetAscii() : "";
  if (value.size() > 127) value.resize(127);
  int32_t k = 0;
  for (const NamedItem& named_item : named) {
    SDKTagBaseC* tag = named_item.tag;
    if (!tag || !tag->IsVisible()) continue;
    if (GetItemTag(k) != tag) {
      const std::string caption = Localised(named_item.text);
      auto record = std::make_unique<SDKCheckListItem>();
      record->name = named_item.text;
      record->tag = tag;
      const bool checked = tag->GetType() == SDK_TYPE_LONG && tag->GetLong(0) != 0;
      LVITEMA item{};
      item.mask = LVIF_TEXT | LVIF_STATE | LVIF_PARAM;
      item.iItem = k;
      item.pszText = const_cast<char*>(caption.c_str());
      item.state = INDEXTOSTATEIMAGEMASK(checked ? 2u : 1u);
      item.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED;
      item.lParam = reinterpret_cast<LPARAM>(record.get());
      if (SendMessageA(m_hInner, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)) >= 0) record.release();
    }
    ++k;
  }
  if (m_lLastSelected != -1) return;
  const int32_t count = ItemCount();
  for (int32_t i = 0; i < count; ++i)
    if (SDKCheckListItem* record = Record(i); record && record->name == value) {
      SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
      break;
    }
}

void SDKCheckListC::Toggle(int32_t index) {
  if (index < 0) return;
  SDKTagBaseC* tag = GetItemTag(index);
  if (!tag || tag->GetType() != SDK_TYPE_LONG || !tag->IsApplicable() || ChoiceCount(tag) < 2) return;
  const int32_t value = tag->GetLong(0) < 1 ? 1 : 0;
  tag->SetLong(0, value);
  SetItemState(index, INDEXTOSTATEIMAGEMASK(value ? 2u : 1u), LVIS_STATEIMAGEMASK);
  if (m_pDriver) m_pDriver->UpdateControls(1);
}

void SDKCheckListC::OnItemChanged(const NMLISTVIEW* change) {
  if (m_bUpdating || !change || !(change->uChanged & LVIF_STATE)) return;
  // A new selection: a state change of an item that stays selected (its
  // box or its focus) selects nothing new.
  if (!(change->uNewState & LVIS_SELECTED) || (change->uOldState & LVIS_SELECTED)) return;
  const int32_t index = change->iItem;
  SDKCheckListItem* record = Record(index);
  if (!record) return;
  if (record->tag && record->tag->IsApplicable()) {
    // A copy: the refresh the value causes may remove the item.
    const std::string name = record->name;
    m_pTag->SetAscii(name.c_str());
    m_pDriver->UpdateControls(1);
    m_lLastSelected = index;
    return;
  }
  // An item that does not apply cannot be selected: the last one selected
  // is selected again.
  const bool updating = m_bUpdating;
  m_bUpdating = true;
  if (m_lLastSelected >= 0 && m_lLastSelected < ItemCount())
    SetItemState(m_lLastSelected, LVIS_SELECTED, LVIS_SELECTED);
  else
    SetItemState(index, 0, LVIS_SELECTED);
  m_bUpdating = updating;
}

void SDKCheckListC::CommitPendingEdit(const NMHDR* header) {
  if (commitRunning) return;
  commitRunning = true;
  struct Reset {
    ~Reset() { commitRunning = false; }
  } reset;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // An item losing its selection, its focus gone before: the states
  // compared without the image indexes they carry.
  constexpr UINT kStates = ~(LVIS_STATEIMAGEMASK | LVIS_OVERLAYMASK);
  if (header->code != LVN_ITEMCHANGING || (change->uNewState & kStates) != 0 ||
      (change->uOldState & kStates) != LVIS_SELECTED || m_bCommitDone) {
    m_bCommitDone = false;
    return;
  }
  m_bCommitDone = true;
  HWND edit = GetFocus();
  if (!ClassIs(edit, "Edit")) return;
  HWND owner = GetParent(edit);
  // The edit of a combo box: the combo box is the inner window.
  if (ClassIs(owner, "ComboBox")) owner = GetParent(owner);
  if (!ClassIs(owner, "SDKEdit") && !ClassIs(owner, "SDKComboBox")) return;
  // The focus comes to the list only from such an edit: a list whose
  // selection follows a value chosen elsewhere (another list of the same
  // tag) leaves the focus where the user put it.
  SetFocus(m_hInner);
  SDKCustCtrlC* other = SDKCustCtrlC::FromWindow(owner);
  if (!other || !other->m_pTag) return;
  char text[256] = {};
  GetWindowTextA(edit, text, sizeof text);
  other->m_pTag->SetValueText(text, 0);
}

bool SDKCheckListC::OnKey(HWND list, WPARAM key) {
  if (!list) return false;
  const int32_t count = ItemCount();
  int32_t current = m_lLastSelected;
  if (current == -1) current = m_lLastSelected = static_cast<int32_t>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
  auto applies = [this](int32_t i) {
    SDKTagBaseC* tag = GetItemTag(i);
    return tag && tag->IsApplicable();
  };
  int32_t to = -1;
  switch (key) {
    case VK_SPACE: {
      // The selection mark, or the selected item while no click or key has
      // set a mark yet.
      auto index = static_cast<int32_t>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
      if (index < 0) index = static_cast<int32_t>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
      Toggle(index);
      return false;
    }
    case VK_PRIOR:
    case VK_HOME:
      for (int32_t i = 0; i < count && to < 0; ++i)
        if (applies(i)) to = i;
      break;
    case VK_NEXT:
    case VK_END:
      for (int32_t i = count - 1; i >= 0 && to < 0; --i)
        if (applies(i)) to = i;
      break;
    case VK_UP:
      for (int32_t i = current - 1; i >= 0 && to < 0; --i)
        if (applies(i)) to = i;
      break;
    case VK_DOWN:
      for (int32_t i = current + 1; i < count && to < 0; ++i)
        if (applies(i)) to = i;
      break;
    default:
      return false;
  }
  if (to < 0 || to >= count || to == current) return false;
  if (current >= 0 && current < count) SetItemState(current, 0, LVIS_SELECTED | LVIS_FOCUSED);
  SetItemState(to, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SendMessageA(list, LVM_SETSELECTIONMARK, 0, to);
  return true;
}

void SDKCheckListC::LoadImages() {
  if (m_hImages) return;
  if (m_pDriver && m_pDriver->m_hGlyphLib)
    m_hImages = m_CommonControls.ImageList_LoadImageA(m_pDriver->m_hGlyphLib, "ZQ_IDC_IMG_CHECKLIST", kCheckWidth, 4,
                                                      kCheckMask);
  if (m_hImages) return;
  // The runtime's image library, only for as long as the images are read.
  if (HMODULE runtime = LoadLibraryA("rtimg1.dll")) {
    m_hImages = m_CommonControls.ImageList_LoadImageA(runtime, "IDC_IMG_CHECKLIST", kCheckWidth, 4, kCheckMask);
    FreeLibrary(runtime);
  }
}

void SDKCheckListC::DrawItem(const DRAWITEMSTRUCT* item) {
  if (!item || !m_hInner) return;
  char text[128] = {};
  LVITEMA request{};
  request.iSubItem = 0;
  request.pszText = text;
  request.cchTextMax = sizeof text;
  SendMessageA(m_hInner, LVM_GETITEMTEXTA, item->itemID, reinterpret_cast<LPARAM>(&request));
  RECT client;
  GetClientRect(m_hInner, &client);
  RECT textArea{item->rcItem.left + 18, item->rcItem.top, client.right, item->rcItem.bottom};
  const int left = item->rcItem.left + 2;
  LoadImages();
  if (item->itemAction != ODA_DRAWENTIRE) return;
  SDKTagBaseC* tag = GetItemTag(static_cast<int32_t>(item->itemID));
  const bool applies = tag && tag->IsApplicable();
  if (tag) {
    int image = 0;
    if (applies)
      image = (tag->GetType() == SDK_TYPE_LONG && tag->GetLong(0) > 0 ? 1 : 0) + (ChoiceCount(tag) == 1 ? 4 : 0);
    else
      image = 2 + (tag->GetDisabledLong() > 0 ? 1 : 0);
    if (m_hImages) m_CommonControls.ImageList_Draw(m_hImages, image, item->hDC, left, item->rcItem.top, ILD_NORMAL);
  }
  int fill = COLOR_WINDOW;
  int colour = COLOR_WINDOWTEXT;
  if (item->itemState & ODS_SELECTED) {
    if (m_bListFocus || m_lSelectionDisplay == 1) {
      fill = COLOR_HIGHLIGHT;
      colour = COLOR_HIGHLIGHTTEXT;
    } else {
      fill = m_lSelectionDisplay == 2 ? COLOR_BTNFACE : COLOR_WINDOW;
    }
  } else if (!applies) {
    colour = COLOR_GRAYTEXT;
  }
  FillRect(item->hDC, &textArea, GetSysColorBrush(fill));
  SetTextColor(item->hDC, GetSysColor(colour));
  const int mode = SetBkMode(item->hDC, TRANSPARENT);
  RECT inside = textArea;
  InflateRect(&inside, -2, -2);
  DrawTextA(item->hDC, text, -1, &inside, DT_VCENTER | DT_SINGLELINE);
  SetBkMode(item->hDC, mode);
  if ((item->itemState & ODS_FOCUS) && m_bListFocus) {
    RECT focus{textArea.left + 1, textArea.top + 1, textArea.right - 1, textArea.bottom - 1};
    DrawFocusRect(item->hDC, &focus);
  }
  SetTextColor(item->hDC, GetSysColor(COLOR_WINDOWTEXT));
}

void SDKCheckListC::Update() {
  if (!m_pTag || m_bUpdating) return;
  try {
    SyncItems();
    if (!m_pTag->IsVisible()) {
      if (!Hidden()) {
        EnableBoth(false);
        ShowBoth(false);
      }
      ShowLinkedControls(false);
      return;
    }
    const int32_t count = ItemCount();
    for (int32_t i = 0; i < count; ++i) {
      SDKTagBaseC* tag = GetItemTag(i);
      if (!tag || tag->GetType() != SDK_TYPE_LONG) continue;
      const UINT on = tag->GetLong(0) != 0 ? 1u : 0u;
      const bool applies = tag->IsApplicable();
      const bool single = ChoiceCount(tag) == 1;
      const UINT image = (applies && !single) ? 1 + on : (!applies && single) ? 5 + on : 3 + on;
      SetItemState(i, INDEXTOSTATEIMAGEMASK(image), LVIS_STATEIMAGEMASK);
    }
    // A list shown again (its tag visible again) is enabled only as its tag
    // allows.
    if (Hidden()) ShowBoth(true);
    EnableBoth(TagEditable());
    const int32_t selected = FindItem(m_pTag);
    if (selected >= 0) SetItemState(selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ShowLinkedControls(true);
  } catch (...) {
    ShowCurrentError();
  }
}
