// The list view: items and columns, state and its notifications, search,
// hit testing, owner-drawn rows, painting, and the user's clicks and keys
// through the test driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "controlhost.h"
#include "win32/ui/gdi.h"

using win32::ui::Target;

namespace {

// Prefix, eight digits and the terminator take 11 characters at most for a 32-bit value, so the
// buffer cannot cut one short.
std::string hex(UINT v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// The host hears the list's notifications as lines:
// "changing <item> <new> <old> <what>", "changed ...", "insert <item>",
// "delete <item>", "deleteall", "click <item>", "rclick <item>",
// "dblclk <item>", "keydown <vk>", "setfocus", "killfocus".
class ListViewTest : public uitest::ControlHost {
 protected:
  // The host's answer to LVN_ITEMCHANGING and LVN_DELETEALLITEMS.
  LRESULT refuseChanging = 0;
  LRESULT answerDeleteAll = 0;
  // While this is empty, WM_DRAWITEM is reported as unhandled. The test that sets it captures its
  // own locals, so the list must be destroyed before they go out of scope.
  std::function<void(DRAWITEMSTRUCT*)> onDraw;
  // Zero leaves WM_MEASUREITEM unhandled. A test that wants its own row height sets this before
  // creating the list.
  UINT measuredHeight = 0;

  // Returns true when the host has answered, with the answer in *r, and false for messages it does
  // not handle. Notifications are written to heard in order of arrival, so tests can compare whole
  // sequences.
  bool hear(UINT m, WPARAM, LPARAM lp, LRESULT* r) override {
    if (m == WM_DRAWITEM && onDraw) {
      onDraw(reinterpret_cast<DRAWITEMSTRUCT*>(lp));
      *r = TRUE;
      return true;
    }
    if (m == WM_MEASUREITEM && measuredHeight) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(lp)->itemHeight = measuredHeight;
      *r = TRUE;
      return true;
    }
    if (m != WM_NOTIFY) return false;
    *r = 0;
    // The three pointers view the same lParam. Each structure starts with an NMHDR, and only the
    // code in it tells which of the larger ones may be read.
    auto* hdr = reinterpret_cast<NMHDR*>(lp);
    auto* lv = reinterpret_cast<NMLISTVIEW*>(lp);
    auto* act = reinterpret_cast<NMITEMACTIVATE*>(lp);
    switch (hdr->code) {
      case LVN_ITEMCHANGING:
      case LVN_ITEMCHANGED:
        // For example, "changing 0 0x3 0x0 0x8" says that item 0 is to gain LVIS_FOCUSED (1) and
        // LVIS_SELECTED (2), had neither before, and that the change is of kind LVIF_STATE (8).
        heard.push_back(std::string(hdr->code == LVN_ITEMCHANGING ? "changing " : "changed ") +
                        std::to_string(lv->iItem) + " " + hex(lv->uNewState) + " " + hex(lv->uOldState) + " " +
                        hex(lv->uChanged));
        // A nonzero answer vetoes the change. LVN_ITEMCHANGED comes after the fact, so its answer
        // stays 0.
        if (hdr->code == LVN_ITEMCHANGING) *r = refuseChanging;
        break;
      case LVN_INSERTITEM: heard.push_back("insert " + std::to_string(lv->iItem)); break;
      case LVN_DELETEITEM: heard.push_back("delete " + std::to_string(lv->iItem) + " param=" + std::to_string(lv->lParam)); break;
      case LVN_DELETEALLITEMS:
        heard.push_back("deleteall");
        *r = answerDeleteAll;
        break;
      case NM_CLICK: heard.push_back("click " + std::to_string(act->iItem)); break;
      case NM_RCLICK: heard.push_back("rclick " + std::to_string(act->iItem)); break;
      case NM_DBLCLK: heard.push_back("dblclk " + std::to_string(act->iItem)); break;
      case LVN_KEYDOWN: heard.push_back("keydown " + std::to_string(reinterpret_cast<NMLVKEYDOWN*>(lp)->wVKey)); break;
      case NM_SETFOCUS: heard.push_back("setfocus"); break;
      case NM_KILLFOCUS: heard.push_back("killfocus"); break;
      // Unexpected notifications are recorded too, so they break an exact comparison instead of
      // passing unnoticed. The cast shows the code as the negative number the headers define.
      default: heard.push_back("notify " + std::to_string(static_cast<int>(hdr->code))); break;
    }
    return true;
  }

  HWND makeList(DWORD style, int w = 200, int h = 120) { return child(WC_LISTVIEWA, style, 0, 77, w, h); }
  // Returns the new column's index. The default position lies past the last column, which appends.
  static int addColumn(HWND lv, const char* text, int width, int at = 99) {
    LVCOLUMNA col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    // The field is not const because the same structure also receives text when a column is read;
    // inserting only reads it.
    col.pszText = const_cast<char*>(text);
    col.cx = width;
    return static_cast<int>(SendMessageA(lv, LVM_INSERTCOLUMNA, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&col)));
  }
  // Returns the index the item really got, which is lower than the requested one when that lies
  // past the end. The default therefore appends.
  static int addItem(HWND lv, const char* text, int at = 9999, LPARAM param = 0) {
    LVITEMA it{};
    it.mask = LVIF_TEXT | LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<char*>(text);
    it.lParam = param;
    return static_cast<int>(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)));
  }
  // The item travels in wParam; the message takes only the subitem and the text from the
  // structure.
  static void setSub(HWND lv, int item, int sub, const char* text) {
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = const_cast<char*>(text);
    SendMessageA(lv, LVM_SETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  }
  // The capacity must not exceed the 64 bytes of buf. Every call also checks that the returned
  // length matches the text copied, so a cut text has to report its cut length.
  static std::string textOf(HWND lv, int item, int sub = 0, int capacity = 64) {
    char buf[64] = {};
    LVITEMA it{};
    it.iSubItem = sub;
    it.pszText = buf;
    it.cchTextMax = capacity;
    LRESULT n = SendMessageA(lv, LVM_GETITEMTEXTA, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
    EXPECT_EQ(n, static_cast<LRESULT>(std::strlen(buf)));
    return buf;
  }
  // Only the bits in mask change, so state 0 with LVIS_SELECTED in the mask deselects and leaves
  // focus and state image alone. Item -1 addresses every item.
  static void setState(HWND lv, int item, UINT state, UINT mask) {
    LVITEMA it{};
    it.state = state;
    it.stateMask = mask;
    SendMessageA(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  }
  // The default mask covers focus, selection and the state image index, which sits in bits 12 to
  // 15.
  static UINT stateOf(HWND lv, int item, UINT mask = 0xFFFFu) {
    return static_cast<UINT>(SendMessageA(lv, LVM_GETITEMSTATE, static_cast<WPARAM>(item), mask));
  }
  static RECT itemRect(HWND lv, int item, int code = LVIR_BOUNDS) {
    // The message reads the wanted part from the left field before overwriting the rectangle, so
    // the code has to be stored there first.
    RECT r{code, 0, 0, 0};
    EXPECT_TRUE(SendMessageA(lv, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&r)));
    return r;
  }
};

TEST_F(ListViewTest, ItemsSubitemsAndColumnsKeepWhatTheyAreGiven) {
  HWND lv = makeList(LVS_REPORT);
  EXPECT_EQ(addColumn(lv, "Item", 100), 0);
  EXPECT_EQ(addColumn(lv, "Description", 80), 1);
  EXPECT_EQ(addItem(lv, "alpha", 0, 11), 0);
  EXPECT_EQ(addItem(lv, "gamma", 50, 33), 1);  // past the end: appended
  // Inserting at 1 pushes "gamma" to index 2. That is why both of these calls return 1.
  EXPECT_EQ(addItem(lv, "beta", 1, 22), 1);    // in between
  EXPECT_EQ(heard, (std::vector<std::string>{"insert 0", "insert 1", "insert 1"}));
  setSub(lv, 1, 1, "second letter");
  EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(textOf(lv, 0), "alpha");
  EXPECT_EQ(textOf(lv, 1), "beta");
  EXPECT_EQ(textOf(lv, 2), "gamma");
  EXPECT_EQ(textOf(lv, 1, 1), "second letter");
  // A subitem that was never set reads as empty text.
  EXPECT_EQ(textOf(lv, 0, 1), "");
  EXPECT_EQ(textOf(lv, 2, 0, 4), "gam");  // cut to the capacity with its terminator

  char buf[32] = {};
  LVITEMA it{};
  it.mask = LVIF_TEXT | LVIF_PARAM;
  it.iItem = 2;
  it.pszText = buf;
  it.cchTextMax = sizeof buf;
  ASSERT_TRUE(SendMessageA(lv, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
  EXPECT_STREQ(buf, "gamma");
  EXPECT_EQ(it.lParam, 33);
  // The valid indexes are 0 to 2, so 3 is the first that must fail.
  it.iItem = 3;
  EXPECT_FALSE(SendMessageA(lv, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&it)));
  it.iItem = 0;
  it.iSubItem = 1;
  EXPECT_EQ(SendMessageA(lv, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&it)), -1);  // subitems are not inserted

  // The column's text and width read back.
  LVCOLUMNA col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH;
  col.pszText = buf;
  col.cchTextMax = sizeof buf;
  ASSERT_TRUE(SendMessageA(lv, LVM_GETCOLUMNA, 1, reinterpret_cast<LPARAM>(&col)));
  EXPECT_STREQ(buf, "Description");
  EXPECT_EQ(col.cx, 80);
  EXPECT_EQ(SendMessageA(lv, LVM_GETCOLUMNWIDTH, 0, 0), 100);

  // Deleting tells the parent with the item's data.
  heard.clear();
  EXPECT_TRUE(SendMessageA(lv, LVM_DELETEITEM, 1, 0));
  // The failed delete must also be silent: the expected list below holds one line only.
  EXPECT_FALSE(SendMessageA(lv, LVM_DELETEITEM, 5, 0));
  // The items after a deleted one move up, here from 2 to 1.
  EXPECT_EQ(textOf(lv, 1), "gamma");
  EXPECT_EQ(heard, (std::vector<std::string>{"delete 1 param=22"}));
}

TEST_F(ListViewTest, DeletingAllAsksTheParentWhetherToTellEachItem) {
  struct Case {
    LRESULT answer;
    std::vector<std::string> heard;
  } cases[] = {
      {0, {"deleteall", "delete 0 param=1", "delete 1 param=2"}},
      {1, {"deleteall"}},
  };
  for (const Case& c : cases) {
    HWND lv = makeList(LVS_REPORT);
    addItem(lv, "a", 0, 1);
    addItem(lv, "b", 1, 2);
    // A selection and a mark are set up so that the checks after deletion can show that both were
    // dropped.
    setState(lv, 1, LVIS_SELECTED, LVIS_SELECTED);
    SendMessageA(lv, LVM_SETSELECTIONMARK, 0, 1);
    // Inserting and selecting have already sent notifications; only those caused by the deletion
    // should be compared.
    heard.clear();
    answerDeleteAll = c.answer;
    EXPECT_TRUE(SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0));
    // Answer 0 asks for a notice per item, with the indexes the items had before the deletion (0,
    // then 1, not 0 twice). Answer 1 suppresses those notices, but the items are deleted all the
    // same.
    EXPECT_EQ(heard, c.heard);
    EXPECT_EQ(SendMessageA(lv, LVM_GETITEMCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), -1);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), -1);
    // An empty list has nothing to tell.
    heard.clear();
    SendMessageA(lv, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(heard.empty());
    DestroyWindow(lv);
  }
}

TEST_F(ListViewTest, StateChangesAreAskedForThenReported) {
  HWND lv = makeList(LVS_REPORT | LVS_SINGLESEL);
  for (const char* t : {"a", "b", "c"}) addItem(lv, t);
  // The steps build on one another: each starts from the states the previous one left, so they
  // cannot be reordered. The array after holds the full state of a, b and c, where 3 is focus plus
  // selection and 0x2000 is state image 2.
  struct Step {
    const char* what;
    int item;
    UINT state, mask;
    LRESULT refuse;
    std::vector<std::string> heard;
    UINT after[3];
  } steps[] = {
      {"select and focus a", 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, 0,
       {"changing 0 0x3 0x0 0x8", "changed 0 0x3 0x0 0x8"}, {3, 0, 0}},
      {"the same again changes nothing", 0, LVIS_SELECTED, LVIS_SELECTED, 0, {}, {3, 0, 0}},
      // Single selection: c takes the selection and the focus from a first.
      {"select and focus c", 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, 0,
       {"changing 2 0x3 0x0 0x8", "changing 0 0x2 0x3 0x8", "changed 0 0x2 0x3 0x8", "changing 0 0x0 0x2 0x8",
        "changed 0 0x0 0x2 0x8", "changed 2 0x3 0x0 0x8"},
       {0, 0, 3}},
      {"refused: nothing changes", 1, LVIS_SELECTED, LVIS_SELECTED, 1, {"changing 1 0x2 0x0 0x8"}, {0, 0, 3}},
      {"a state image", 1, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK, 0,
       {"changing 1 0x2000 0x0 0x8", "changed 1 0x2000 0x0 0x8"}, {0, 0x2000, 3}},
      {"every item at once", -1, 0, LVIS_SELECTED, 0, {"changing 2 0x1 0x3 0x8", "changed 2 0x1 0x3 0x8"},
       {0, 0x2000, 1}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    heard.clear();
    refuseChanging = s.refuse;
    // For c the parent is asked first. Then a loses its focus (3 to 2) and its selection (2 to 0),
    // and c's change is reported last. The last step addresses all items, yet only c was selected,
    // so only c sends anything.
    setState(lv, s.item, s.state, s.mask);
    // The veto covers this step alone.
    refuseChanging = 0;
    EXPECT_EQ(heard, s.heard);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stateOf(lv, i), s.after[i]) << "item " << i;
  }
  EXPECT_EQ(stateOf(lv, 2, LVIS_SELECTED), 0u);  // the mask of LVM_GETITEMSTATE
  EXPECT_EQ(stateOf(lv, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
}

TEST_F(ListViewTest, NextItemFindItemAndTheSelectionMark) {
  HWND lv = makeList(LVS_REPORT);
  const char* names[] = {"Letter", "All", "Legal", "all", "A4"};
  // The param is 100 plus the index, which lets the search by param tell items apart even when
  // their texts differ only in case.
  for (int i = 0; i < 5; ++i) addItem(lv, names[i], i, 100 + i);
  for (int i : {1, 3, 4}) setState(lv, i, LVIS_SELECTED, LVIS_SELECTED);
  setState(lv, 3, LVIS_FOCUSED, LVIS_FOCUSED);
  // The start item itself is left out, so -1 means from the beginning. With 1, 3 and 4 selected,
  // going up from 3 for a selected item skips 2 and gives 1.
  struct Next {
    int start;
    UINT flags;
    int answer;
  } nexts[] = {
      {-1, LVNI_SELECTED, 1}, {1, LVNI_SELECTED, 3}, {3, LVNI_SELECTED, 4}, {4, LVNI_SELECTED, -1},
      {-1, LVNI_FOCUSED, 3},  {-1, LVNI_ALL, 0},     {2, LVNI_ALL, 3},       {4, LVNI_ALL, -1},
      {3, LVNI_ABOVE | LVNI_SELECTED, 1}, {1, LVNI_ABOVE, 0}, {0, LVNI_ABOVE, -1}, {1, LVNI_BELOW | LVNI_SELECTED, 3},
  };
  for (const Next& n : nexts)
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(n.start), n.flags), n.answer)
        << "from " << n.start << " flags " << n.flags;
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 3);

  // The search also begins after the start item. From 3 with LVFI_WRAP it passes 4, continues at 0
  // and finds "All" at 1. LVFI_PARTIAL compares the beginning of the text and works without
  // LVFI_STRING: "LE" after 0 finds "Legal".
  struct Find {
    int start;
    UINT flags;
    const char* text;
    LPARAM param;
    int answer;
  } finds[] = {
      {-1, LVFI_STRING, "all", 0, 1},       // whole string, any case
      {1, LVFI_STRING, "ALL", 0, 3},        // after the start
      {3, LVFI_STRING, "all", 0, -1},
      {3, LVFI_STRING | LVFI_WRAP, "all", 0, 1},
      {-1, LVFI_STRING, "Let", 0, -1},      // not a whole string
      {-1, LVFI_PARTIAL | LVFI_STRING, "le", 0, 0},
      {0, LVFI_PARTIAL, "LE", 0, 2},
      {-1, LVFI_STRING, "", 0, -1},
      {-1, LVFI_PARAM, nullptr, 104, 4},
      {-1, LVFI_PARAM, nullptr, 7, -1},
  };
  for (const Find& f : finds) {
    LVFINDINFOA fi{};
    fi.flags = f.flags;
    fi.psz = f.text;
    fi.lParam = f.param;
    EXPECT_EQ(SendMessageA(lv, LVM_FINDITEMA, static_cast<WPARAM>(f.start), reinterpret_cast<LPARAM>(&fi)), f.answer)
        << (f.text ? f.text : "param") << " from " << f.start;
  }

  // The mark: set and read back, moved by inserts before it, dropped with its item.
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), -1);
  // Setting the mark returns the previous one, -1 while there is none.
  EXPECT_EQ(SendMessageA(lv, LVM_SETSELECTIONMARK, 0, 2), -1);
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), 2);
  // The mark follows its item, not its index: an insert at 0 moves it from 2 to 3, deleting item 1
  // moves it back to 2, and deleting item 2 itself clears it.
  addItem(lv, "first", 0);
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), 3);
  SendMessageA(lv, LVM_DELETEITEM, 1, 0);
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), 2);
  SendMessageA(lv, LVM_DELETEITEM, 2, 0);
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), -1);
}

TEST_F(ListViewTest, HitTestingFindsTheItemAndThePartOfIt) {
  HWND lv = makeList(LVS_REPORT, 200, 120);
  addColumn(lv, "Name", 100);
  addColumn(lv, "Size", 60);
  for (const char* t : {"one", "two", "three"}) addItem(lv, t);
  // No image is ever added: only the 16 x 16 size matters here, as it reserves the space left of
  // the labels. The view takes over the list and destroys it, so the test does not.
  HIMAGELIST states = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
  SendMessageA(lv, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
  RECT r0 = itemRect(lv, 0), r1 = itemRect(lv, 1);
  int rowH = r0.bottom - r0.top;
  EXPECT_GE(rowH, 17);  // the 16-pixel state images fit
  EXPECT_EQ(r1.top, r0.bottom);
  EXPECT_GT(r0.top, 0);  // under the header
  // The row ends with the columns, 100 + 60, and not at the edge of the 200-pixel window.
  EXPECT_EQ(r0.right, 160);
  RECT label = itemRect(lv, 0, LVIR_LABEL);
  // The state image takes x 0 to 15, so the label runs from 16 to the end of the first column.
  EXPECT_EQ(label.left, 16);
  EXPECT_EQ(label.right, 100);
  struct Case {
    POINT pt;
    int item;
    UINT flags;
  } cases[] = {
      {{5, r1.top + 2}, 1, LVHT_ONITEMSTATEICON},
      {{40, r0.top + 1}, 0, LVHT_ONITEMLABEL},
      {{99, r1.bottom - 1}, 1, LVHT_ONITEMLABEL},
      {{130, r0.top + 1}, -1, LVHT_NOWHERE},   // a subitem without full-row selection
      {{170, r0.top + 1}, -1, LVHT_NOWHERE},   // right of the columns
      {{40, r0.top + 3 * rowH + 1}, -1, LVHT_NOWHERE},  // below the last item
      {{40, r0.top - 1}, -1, LVHT_ABOVE},               // on the header
      {{-3, r0.top + 1}, -1, LVHT_TOLEFT},
  };
  // The result, iItem and flags are checked separately, because a miss must set iItem to -1 in the
  // structure as well as return it.
  for (const Case& c : cases) {
    LVHITTESTINFO hit{};
    hit.pt = c.pt;
    EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.item) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(hit.iItem, c.item);
    EXPECT_EQ(hit.flags, c.flags) << c.pt.x << "," << c.pt.y;
  }
  // With full-row selection the subitems belong to the row; the subitem hit test names the column.
  SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  LVHITTESTINFO hit{};
  hit.pt = POINT{130, r0.top + 1};
  EXPECT_EQ(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.flags, LVHT_ONITEMLABEL);
  // The point is kept from the call before: x = 130 lies between 100 and 160, hence in column 1.
  EXPECT_EQ(SendMessageA(lv, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
  EXPECT_EQ(hit.iSubItem, 1);

  // Without a header the first row starts at the top.
  HWND bare = makeList(LVS_REPORT | LVS_NOCOLUMNHEADER);
  addColumn(bare, "", 100);
  addItem(bare, "x");
  EXPECT_EQ(itemRect(bare, 0).top, 0);
  // The structure is cleared so that nothing from the earlier hit tests remains in it.
  hit = LVHITTESTINFO{};
  hit.pt = POINT{10, 0};
  EXPECT_EQ(SendMessageA(bare, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 0);
}

TEST_F(ListViewTest, ColumnsSizeToTheirContentsAndHeader) {
  HWND lv = makeList(LVS_REPORT, 300, 100);
  addColumn(lv, "Component", 50);
  addColumn(lv, "A rather long header", 50);
  addColumn(lv, "V", 50);
  addItem(lv, "drvcore.yqn");
  addItem(lv, "keydict.dll");
  setSub(lv, 0, 1, "x");
  setSub(lv, 1, 2, "1.0.0.1");
  // Expected widths come from the control's own text measurement, so the test holds whatever font
  // is in use.
  auto width = [&](const char* s) { return static_cast<int>(SendMessageA(lv, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(s))); };
  auto column = [&](int i) { return static_cast<int>(SendMessageA(lv, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0)); };
  // Without this check, a measurement giving the same width for every text could satisfy the
  // comparisons below.
  EXPECT_GT(width("drvcore.yqn"), width("V"));
  SendMessageA(lv, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
  // The column takes its widest text plus 12 pixels of padding; the narrower item does not matter.
  EXPECT_EQ(column(0), std::max(width("drvcore.yqn"), width("keydict.dll")) + 12);
  SendMessageA(lv, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE);
  // Only row 0 has text in this column, and the long header does not count for LVSCW_AUTOSIZE.
  EXPECT_EQ(column(1), width("x") + 12);
  SendMessageA(lv, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
  EXPECT_EQ(column(1), width("A rather long header") + 12);
  // The last column with the header's size fills the rest of the client area.
  SendMessageA(lv, LVM_SETCOLUMNWIDTH, 2, LVSCW_AUTOSIZE_USEHEADER);
  RECT c;
  GetClientRect(lv, &c);
  // The first two columns have just been resized, so the remainder is worked out from their
  // present widths.
  EXPECT_EQ(column(2), c.right - column(0) - column(1));
  SendMessageA(lv, LVM_SETCOLUMNWIDTH, 2, 33);
  EXPECT_EQ(column(2), 33);
  // Three columns were added, so index 3 does not exist.
  EXPECT_FALSE(SendMessageA(lv, LVM_SETCOLUMNWIDTH, 3, 10));
}

TEST_F(ListViewTest, ClicksSelectRowsAndAreToldOnceTheButtonIsUp) {
  HWND lv = makeList(LVS_REPORT | LVS_SHOWSELALWAYS);
  addColumn(lv, "Rule", 150);
  for (const char* t : {"a", "b", "c", "d"}) addItem(lv, t);
  // The notices from inserting the items are dropped before the click.
  heard.clear();
  driver.clickItem(Target::window(lv), 1);
  pump();
  EXPECT_EQ(GetFocus(), lv);
  // Focus arrives first, then selection and focus of the row change in one step, and the click is
  // told last.
  EXPECT_EQ(heard, (std::vector<std::string>{"setfocus", "changing 1 0x3 0x0 0x8", "changed 1 0x3 0x0 0x8", "click 1"}));
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), 1);

  // Another row: the first gives up its focus, then its selection.
  heard.clear();
  driver.clickItem(Target::window(lv), 3);
  pump();
  // Row 1 loses its focus before row 3's change is reported, but its selection only afterwards. A
  // single-selection list drops both beforehand, as the state test shows, so the two orders must
  // not be merged.
  EXPECT_EQ(heard, (std::vector<std::string>{"changing 3 0x3 0x0 0x8", "changing 1 0x2 0x3 0x8", "changed 1 0x2 0x3 0x8",
                                             "changed 3 0x3 0x0 0x8", "changing 1 0x0 0x2 0x8", "changed 1 0x0 0x2 0x8",
                                             "click 3"}));
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), 3);

  // Ctrl adds to the selection in a multiple-selection list.
  driver.run([] { win32::setKeyDown(VK_CONTROL, true); }).clickItem(Target::window(lv), 0).run([] { win32::setKeyDown(VK_CONTROL, false); });
  pump();
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 2);
  // The Ctrl click moves the focus to row 0, while row 3 stays selected without it.
  EXPECT_EQ(stateOf(lv, 0), LVIS_SELECTED | LVIS_FOCUSED);
  EXPECT_EQ(stateOf(lv, 3), LVIS_SELECTED);

  // A parent that refuses every change keeps the selection where it was.
  heard.clear();
  refuseChanging = 1;
  driver.clickItem(Target::window(lv), 2);
  pump();
  EXPECT_EQ(stateOf(lv, 2), 0u);
  // The veto stops the state change but not the click notice.
  EXPECT_EQ(heard.back(), "click 2");

  // Clicks under the last row deselect everything.
  refuseChanging = 0;
  RECT last = itemRect(lv, 3);
  // The point is in client coordinates, 5 pixels under the last row, and clickAt needs it in
  // screen coordinates.
  POINT below{20, last.bottom + 5};
  ClientToScreen(lv, &below);
  driver.clickAt(below);
  pump();
  EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTEDCOUNT, 0, 0), 0);
  // A click that hits no row is still reported, with item -1.
  EXPECT_EQ(heard.back(), "click -1");

  // Double and right clicks.
  heard.clear();
  RECT c;
  GetClientRect(lv, &c);
  LVHITTESTINFO hit{};
  // The expected row is looked up at the middle of the client area, where the driver's double and
  // right clicks are to land, instead of being fixed by number.
  hit.pt = POINT{c.right / 2, c.bottom / 2};
  int centre = static_cast<int>(SendMessageA(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  driver.doubleClick(Target::window(lv));
  pump();
  // A double click brings other notices too, so the line is searched for and not expected at a
  // fixed place.
  EXPECT_NE(std::find(heard.begin(), heard.end(), "dblclk " + std::to_string(centre)), heard.end());
  heard.clear();
  driver.rightClick(Target::window(lv));
  pump();
  EXPECT_EQ(heard.back(), "rclick " + std::to_string(centre));
  // There is no row 9. Both the request and pump() are inside the block, so the error may come
  // from either.
  EXPECT_THROW(
      {
        driver.clickItem(Target::window(lv), 9);
        pump();
      },
      win32::ui::StallError);
}

TEST_F(ListViewTest, KeysMoveTheSelectionAndSpaceTogglesACheckBox) {
  HWND lv = makeList(LVS_REPORT | LVS_SINGLESEL, 200, 80);
  addColumn(lv, "Option", 150);
  // The temporary string lives until the end of the statement, which is long enough for the insert
  // to read it.
  for (int i = 0; i < 8; ++i) addItem(lv, ("option " + std::to_string(i)).c_str());
  // A mask of 0 replaces the whole extended style; a nonzero mask would limit the change to its
  // bits.
  SendMessageA(lv, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_CHECKBOXES);
  EXPECT_EQ(SendMessageA(lv, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0), LVS_EX_CHECKBOXES);
  EXPECT_NE(SendMessageA(lv, LVM_GETIMAGELIST, LVSIL_STATE, 0), 0);
  // State image 1 is the empty box and 2 the checked one. These items were added before the style,
  // so setting it has to give existing items their boxes.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(stateOf(lv, i, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  int page = static_cast<int>(SendMessageA(lv, LVM_GETCOUNTPERPAGE, 0, 0));
  // More than one row per page makes VK_NEXT move at all, and fewer than eight makes VK_END
  // scroll.
  ASSERT_GT(page, 1);
  ASSERT_LT(page, 8);
  // The keys run in sequence on one list. The first VK_DOWN finds no focused item and goes to 0, a
  // step past either end stays put, and VK_NEXT from the top goes to the last row of the page,
  // page - 1.
  struct Key {
    int vk;
    int focused;
  } keys[] = {{VK_DOWN, 0}, {VK_DOWN, 1}, {VK_END, 7}, {VK_DOWN, 7}, {VK_HOME, 0},
              {VK_UP, 0},   {VK_NEXT, page - 1}, {VK_PRIOR, 0}};
  for (const Key& k : keys) {
    SCOPED_TRACE(k.vk);
    heard.clear();
    driver.keyOn(Target::window(lv), k.vk);
    pump();
    ASSERT_FALSE(heard.empty());
    // The first key also brings the focus, so "setfocus" may come first; otherwise the key notice
    // must lead.
    EXPECT_EQ(heard.front(), heard.front() == "setfocus" ? "setfocus" : "keydown " + std::to_string(k.vk));
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), k.focused);
    EXPECT_EQ(SendMessageA(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), k.focused);
    EXPECT_EQ(SendMessageA(lv, LVM_GETSELECTIONMARK, 0, 0), k.focused);
    int top = static_cast<int>(SendMessageA(lv, LVM_GETTOPINDEX, 0, 0));
    // Visible rows run from top to top + page - 1, so the focused one has to fall in that range.
    EXPECT_TRUE(k.focused >= top && k.focused < top + page) << "scrolled into view";
  }
  heard.clear();
  driver.keyOn(Target::window(lv), VK_SPACE);
  pump();
  EXPECT_EQ(stateOf(lv, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  // The parent hears of the key before its effect. The state goes from 0x1003 to 0x2003: the box
  // changes from image 1 to 2, while selection and focus (3) remain.
  EXPECT_EQ(heard, (std::vector<std::string>{"keydown 32", "changing 0 0x2003 0x1003 0x8", "changed 0 0x2003 0x1003 0x8"}));

  // The driver checks an item by clicking its box: the selection stays.
  driver.checkItem(Target::window(lv), 5).checkItem(Target::window(lv), 0);
  pump();
  // Item 5 was empty and becomes checked. Item 0 was checked by the space key, so the same click
  // empties it.
  EXPECT_EQ(stateOf(lv, 5, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
  EXPECT_EQ(stateOf(lv, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_EQ(stateOf(lv, 0, LVIS_SELECTED), LVIS_SELECTED);
  EXPECT_EQ(stateOf(lv, 5, LVIS_SELECTED), 0u);
}

// A list whose owner draws its rows and chooses their height, as the kit's
// check list does, with a replacement procedure that takes clicks on the
// check-box column.
LRESULT CALLBACK boxColumnProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
// The list's own procedure, to which the replacement passes messages on. It is a global, like the
// click record, because a window procedure has no access to the test object.
WNDPROC g_listProc = nullptr;
std::vector<int> g_boxClicks;

// A press at x 0 to 15 is recorded with the row under it and not passed on, so the list neither
// selects nor reports anything for it. All other messages go to the original procedure.
LRESULT CALLBACK boxColumnProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONDOWN && GET_X_LPARAM(lp) <= 15) {
    LVHITTESTINFO hit{};
    // The mouse message and the hit test both use client coordinates, so the point needs no
    // conversion.
    hit.pt = POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    g_boxClicks.push_back(static_cast<int>(SendMessageA(h, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))));
    return 0;
  }
  return CallWindowProcA(g_listProc, h, msg, wp, lp);
}

TEST_F(ListViewTest, OwnerDrawnRowsAreMeasuredDrawnAndClickedInTheirBoxColumn) {
  // This must be set before makeList(), because an owner-drawn list asks for its row height while
  // it is being created.
  measuredHeight = 20;
  // The owner draws a masked box image at the left of each row, as the kit's
  // check list does: its left half is transparent, its right half blue.
  HIMAGELIST boxes = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 1, 4);
  HBITMAP bmp = CreateBitmap(16, 16, 1, 32, nullptr);
  HDC m = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBmp = SelectObject(m, bmp);
  RECT left{0, 0, 8, 16}, right{8, 0, 16, 16};
  // The key brush has to match the colour given to ImageList_AddMasked exactly, or the left half
  // would be drawn instead of hidden.
  HBRUSH key = CreateSolidBrush(RGB(0, 128, 128)), blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(m, &left, key);
  FillRect(m, &right, blue);
  SelectObject(m, oldBmp);
  DeleteDC(m);
  DeleteObject(key);
  DeleteObject(blue);
  ASSERT_EQ(ImageList_AddMasked(boxes, bmp, RGB(0, 128, 128)), 0);
  DeleteObject(bmp);
  std::vector<std::string> drawn;
  onDraw = [&](DRAWITEMSTRUCT* d) {
    drawn.push_back(std::to_string(d->itemID) + " type=" + std::to_string(d->CtlType) + " action=" +
                    std::to_string(d->itemAction) + " state=" + std::to_string(d->itemState) + " top=" +
                    std::to_string(d->rcItem.top) + " data=" + std::to_string(d->itemData));
    HBRUSH b = CreateSolidBrush(d->itemState & ODS_SELECTED ? RGB(0, 200, 0) : RGB(200, 0, 0));
    FillRect(d->hDC, &d->rcItem, b);
    DeleteObject(b);
    // Drawn 2 pixels in, the box covers x 2 to 17: 2 to 9 are transparent and 10 to 17 blue. The
    // pixel checks at x = 5 and x = 14 read one spot in each half.
    ImageList_Draw(boxes, 0, d->hDC, d->rcItem.left + 2, d->rcItem.top, ILD_NORMAL);
  };
  HWND lv = makeList(LVS_REPORT | LVS_SINGLESEL | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER, 150, 100);
  addColumn(lv, "", 130);
  addItem(lv, "first", 0, 5);
  addItem(lv, "second", 1, 6);
  // Without a header the rows start at 0, so the height of 20 puts row 1 at 20 to 40.
  EXPECT_EQ(itemRect(lv, 1).top, 20);
  EXPECT_EQ(itemRect(lv, 1).bottom, 40);
  setState(lv, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(lv);
  // Pixels read as 0xRRGGBB, so the owner's RGB(200, 0, 0) is 0xC80000 and row 1's selected green
  // is 0x00C800.
  EXPECT_EQ(pixel(lv, 50, 5), 0xC80000u);
  EXPECT_EQ(pixel(lv, 50, 25), 0x00C800u);
  EXPECT_EQ(pixel(lv, 140, 25), rgb(GetSysColor(COLOR_WINDOW)));  // beyond the column
  EXPECT_EQ(pixel(lv, 5, 5), 0xC80000u);   // the box's transparent half shows the row
  EXPECT_EQ(pixel(lv, 14, 5), 0x0000FFu);
  EXPECT_EQ(pixel(lv, 5, 25), 0x00C800u);
  EXPECT_EQ(pixel(lv, 14, 25), 0x0000FFu);
  // The index size() - 2 would wrap around with fewer entries, so the test stops here in that
  // case.
  ASSERT_GE(drawn.size(), 2u);
  // Each pixel read may paint again, so only the last two entries count. Type 102 is ODT_LISTVIEW,
  // action 1 is ODA_DRAWENTIRE, and state 17 is ODS_SELECTED (1) plus ODS_FOCUS (16).
  EXPECT_EQ(drawn[drawn.size() - 2], "0 type=102 action=1 state=0 top=0 data=5");
  EXPECT_EQ(drawn.back(), "1 type=102 action=1 state=17 top=20 data=6");

  // Unfocused without LVS_SHOWSELALWAYS, the selection is not shown.
  SetFocus(host);
  drawn.clear();
  EXPECT_EQ(pixel(lv, 50, 25), 0xC80000u);
  // The item is still selected in the list, but the owner is told state 0 and so paints the
  // unselected colour.
  EXPECT_EQ(drawn.back(), "1 type=102 action=1 state=0 top=20 data=6");

  g_listProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(lv, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(boxColumnProc)));
  // The record is global and would otherwise keep clicks from an earlier run.
  g_boxClicks.clear();
  driver.checkItem(Target::window(lv), 1).clickItem(Target::window(lv), 0);
  pump();
  // Only the click on row 1's box is recorded; the click on row 0's label falls right of the box
  // column and is passed on.
  EXPECT_EQ(g_boxClicks, (std::vector<int>{1}));
  EXPECT_EQ(stateOf(lv, 0, LVIS_SELECTED), LVIS_SELECTED);  // the label click reached the list
  // The original procedure goes back before the window is destroyed, so the list handles its own
  // destruction directly.
  SetWindowLongPtrA(lv, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_listProc));
  // The window goes before the images, since onDraw uses them for as long as the list can paint.
  // They were never given to the list, so the test destroys them itself.
  DestroyWindow(lv);
  ImageList_Destroy(boxes);
}

TEST_F(ListViewTest, PaintsHeaderRowsSelectionAndStateImages) {
  HWND lv = makeList(LVS_REPORT, 200, 100);
  addColumn(lv, "Name", 120);
  addItem(lv, "one");
  addItem(lv, "two");
  // State images: 1 solid blue, 2 solid green.
  HIMAGELIST states = ImageList_Create(16, 16, ILC_COLOR24, 2, 0);
  // At 32 pixels wide the bitmap is cut into two 16-pixel images, blue first and green second.
  HBITMAP bmp = CreateBitmap(32, 16, 1, 32, nullptr);
  HDC m = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(m, bmp);
  RECT a{0, 0, 16, 16}, b{16, 0, 32, 16};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), green = CreateSolidBrush(RGB(0, 255, 0));
  FillRect(m, &a, blue);
  FillRect(m, &b, green);
  SelectObject(m, old);
  DeleteDC(m);
  DeleteObject(blue);
  DeleteObject(green);
  ImageList_Add(states, bmp, nullptr);
  DeleteObject(bmp);
  SendMessageA(lv, LVM_SETIMAGELIST, LVSIL_STATE, reinterpret_cast<LPARAM>(states));
  // State images count from 1, with 0 meaning none, so state 2 shows the list's second image, the
  // green one.
  setState(lv, 0, INDEXTOSTATEIMAGEMASK(2), LVIS_STATEIMAGEMASK);
  setState(lv, 1, INDEXTOSTATEIMAGEMASK(1) | LVIS_SELECTED | LVIS_FOCUSED, LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED);
  SetFocus(lv);
  RECT r0 = itemRect(lv, 0), r1 = itemRect(lv, 1);
  int mid0 = (r0.top + r0.bottom) / 2, mid1 = (r1.top + r1.bottom) / 2;
  // The state image fills x 0 to 15, so x = 8 is near its centre.
  EXPECT_EQ(pixel(lv, 8, mid0), 0x00FF00u);
  EXPECT_EQ(pixel(lv, 8, mid1), 0x0000FFu);
  // At x = 100 the point is past the short text but still inside the 120-pixel column, so it shows
  // the label's background.
  EXPECT_EQ(pixel(lv, 100, mid1), rgb(GetSysColor(COLOR_HIGHLIGHT)));  // the selected label
  EXPECT_EQ(pixel(lv, 100, mid0), rgb(GetSysColor(COLOR_WINDOW)));
  EXPECT_EQ(pixel(lv, 160, mid1), rgb(GetSysColor(COLOR_WINDOW)));     // beyond the first column
  // The header lies above the first row, so half of r0.top is the middle of its height.
  EXPECT_EQ(pixel(lv, 100, r0.top / 2), rgb(GetSysColor(COLOR_3DFACE)));  // the header
  // Some text is drawn on the first row's label.
  bool inked = false;
  // The scan starts right of the state image. Row 0 is not selected, so any pixel that differs
  // from the window colour has to come from the text.
  for (int x = 22; x < 60 && !inked; ++x)
    for (int y = r0.top; y < r0.bottom && !inked; ++y) inked = pixel(lv, x, y) != rgb(GetSysColor(COLOR_WINDOW));
  EXPECT_TRUE(inked);
  // Unfocused, a selection shows only with LVS_SHOWSELALWAYS, in the face colour.
  SetFocus(host);
  EXPECT_EQ(pixel(lv, 100, mid1), rgb(GetSysColor(COLOR_WINDOW)));
  SetWindowLongA(lv, GWL_STYLE, GetWindowLongA(lv, GWL_STYLE) | LVS_SHOWSELALWAYS);
  // The row was painted under the old style and has to be drawn again before its pixel is read.
  InvalidateRect(lv, nullptr, TRUE);
  EXPECT_EQ(pixel(lv, 100, mid1), rgb(GetSysColor(COLOR_3DFACE)));
  // The view destroys its image lists unless they are shared.
  DestroyWindow(lv);
  // A count of 0 and the failed destroy both show that the handle died with the view. A test that
  // hands over a list must therefore not destroy it.
  EXPECT_EQ(ImageList_GetImageCount(states), 0);
  EXPECT_FALSE(ImageList_Destroy(states));
}

}  // namespace
