// The list controls: the list box of a tag's choices ("SDKListBox"), the
// same list drawn by its tag ("SDKOwnerDrawListBox", through IDrawItem), and
// the list of the bits of a long tag's value ("SDKMultiListBox").
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdklib/comctllib.h"
#include "sdklib/controlifaces.h"
#include "sdklib/custctrl.h"

// Window text: the base grammar; %a% keeps the choices that divide a, %b the
// multiples of b (the first and last always); the first text names the
// driver function a double click calls.
class SDKListBoxC : public SDKCustCtrlC {
 public:
  SDKListBoxC();
  void Update() override;
  // Refills the list from a choice set (owned by the caller) and selects the
  // value's item.
  virtual void Fill(SDKChoiceBaseC* choice);
  // The selected item's text becomes the tag's value.
  virtual void OnSelect(LRESULT index);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // The keys of the choice list as the last Update saw it: the first and
  // last values (whole parts of rationals); for a text tag the sum of the
  // character codes of all choices, in the first key.
  int32_t m_lFirstKey = -1;
  int32_t m_lLastKey = -1;
  bool m_bFirstPaintPending = false;

 protected:
  // The items: added at the end, found by their exact text, all removed.
  virtual void AddItem(const std::string& text);
  virtual LRESULT FindItem(const std::string& text);
  virtual void ClearItems();
};

// The list box whose tag draws its items. The list keeps its own copy of
// every item's text and hands the copies out as the items' data: the texts
// a tag hands out may live in rotating buffers or in objects a reload frees.
class SDKOwnerDrawListBoxC : public SDKListBoxC {
 public:
  ~SDKOwnerDrawListBoxC() override;
  void OnSelect(LRESULT index) override;
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  void AddItem(const std::string& text) override;
  LRESULT FindItem(const std::string& text) override;
  void ClearItems() override;

 private:
  std::vector<std::unique_ptr<char[]>> m_Texts;
};

// Reads the "showselalways" setting of a list-view control (the property,
// or the legacy element of that name after the first ','): '0' or "false"
// gives 0 and removes LVS_SHOWSELALWAYS from the inner list view, '1' or
// "true" 1, '2' or "gray" 2; anything else, or no setting, leaves display
// as it is. How a selected item shows while the list has no focus: 0 as an
// unselected one, 1 in the highlight colours, 2 in the button face.
void SDKReadShowSelAlways(SDKCustCtrlC* control, const char* text, int32_t* display);

// A list view with one item per bit of a long tag's value, named by the
// tag's value texts of the bit numbers; a click switches the bit.
class SDKMultiListBoxC : public SDKCustCtrlC {
 public:
  SDKMultiListBoxC();
  void Update() override;
  // Reads "showselalways" from the properties (or the legacy element), then
  // splits the text as every control does.
  void ParseWindowText(const char* text, int32_t capacity) override;
  void Fill();
  // Switches the item's bit; answers the value written (0 when clearing the
  // last bit is refused).
  int32_t ToggleItem(int32_t index);
  // 0; -1 for an action other than drawing the whole item.
  int32_t DrawItem(const DRAWITEMSTRUCT* item);
  void OnNotify(NMHDR* header);
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  int32_t m_lCursorItem = 0;
  RECT m_FocusRect{};
  // How set items show while the list has no focus: 0 as unset items, 1 in
  // the highlight colours, 2 in the button face.
  int32_t m_lSelectionDisplay = 2;
};

// An item of the check list: its name, the list's own copy of the choice
// text (a choice set's texts may go with the set), and the tag it switches.
struct SDKCheckListItem {
  std::string name;
  SDKTagBaseC* tag = nullptr;
};

// A list of switches: the choices of a text tag name the items, the second
// value of each choice (FindAscii) the address of the name of the item's
// tag, a long tag shown as a check box before the item's caption. A click
// in the box column (or the space bar) switches the item's tag between 0
// and 1; selecting an item writes its name into the control's tag. Items
// whose tags do not apply are grey and can be neither selected nor
// switched; items whose tags are hidden are not listed.
class SDKCheckListC : public SDKCustCtrlC {
 public:
  SDKCheckListC();
  ~SDKCheckListC() override;
  void Update() override;
  void ParseWindowText(const char* text, int32_t capacity) override;
  // Brings the items in line with the tag's choices and their tags'
  // visibility.
  void SyncItems();
  void Toggle(int32_t index);
  void DeleteItem(int32_t index);
  // The item named by the tag's value; -1 when none.
  int32_t FindItem(SDKTagBaseC* tag);
  SDKTagBaseC* GetItemTag(int32_t index);
  void DrawItem(const DRAWITEMSTRUCT* item);
  void OnItemChanged(const NMLISTVIEW* change);
  // Stores the value typed into an "SDKEdit" or "SDKComboBox" that still
  // has the focus before an item loses its selection.
  void CommitPendingEdit(const NMHDR* header);
  // The list's keys; answers whether the selection moved.
  bool OnKey(HWND list, WPARAM key);
  void SubclassList();
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  WNDPROC m_pListProc = nullptr;
  SDKCommonControlsLibrary m_CommonControls;
  bool m_bUpdating = false;
  int32_t m_lLastSelected = -1;
  bool m_bListFocus = false;
  bool m_bCommitDone = false;
  int32_t m_lSelectionDisplay = 1;
  HIMAGELIST m_hImages = nullptr;

 private:
  SDKCheckListItem* Record(int32_t index) const;
  int32_t ItemCount() const;
  void SetItemState(int32_t index, UINT state, UINT mask);
  void LoadImages();
};
