// The sheet layout on property sheets of the test driver module: panels
// registered by the driver built around the tab control with their bars,
// the sheet grown by them, the bottom buttons in the driver's order, a bar
// closing its panel, and the window list of "PropertysheetLog".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "msxml/msxml.h"
#include "sdklib/dialogs.h"
#include "sdklib/panelregistry.h"
#include "sdklib/panels.h"
#include "sdklib/settings.h"
#include "sdklib/sheetlayout.h"
#include "support.h"
#include "testfiles.h"
#include "win32/ui/commctrl.h"

namespace {

using win32::ui::Target;

typedef int32_t (*SheetProc)(SDKDriverBaseC*, HWND, const char*, const char*, uint32_t);

constexpr const char* kLayoutPages = "PPG_GENERAL|PPG_LAYOUT";
constexpr uint32_t kCopy = 0x200, kApply = 0x4000;

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

class SheetLayout : public sdktest::ControlDialog {
 protected:
  void SetUp() override {
    ControlDialog::SetUp();
    end(driver());
    UseOwnRoot();
    std::filesystem::remove_all(std::getenv("VYX_ROOT"));
    std::filesystem::create_directories(std::getenv("VYX_ROOT"));
    SDKResetSettingsCache();
    Export<void (*)()>("SDKTestResetSettingsCache")();
    sheetProc = Export<SheetProc>("SDKTestPropertySheet");
    registry = Export<SDKPanelRegistryC* (*)()>("SDKTestPanelRegistry")();
    layout = Export<CSheetLayout* (*)()>("SDKTestSheetLayout")();
    ASSERT_TRUE(sheetProc && registry && layout);
    registry->Clear();
  }
  void TearDown() override {
    if (block) {
      registry->Clear();
      begin(driver());
    }
    ControlDialog::TearDown();
  }
  // Shows the sheet; script runs as its first action and queues what
  // follows, the last action closing the sheet with OK.
  int32_t Show(uint32_t flags, std::function<void()> script) {
    ui.run([this, script] {
      dialog = GetActiveWindow();
      ASSERT_NE(dialog, nullptr);
      script();
      ui.pressSheetButton(Target::window(dialog), PSBTN_OK);
    });
    return sheetProc(driver(), nullptr, "Layout", kLayoutPages, flags);
  }
  // A window's rectangle in the sheet's client area.
  RECT At(HWND window) const {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  RECT In(HWND window, HWND parent) const {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  RECT Client(HWND window) const {
    RECT r{};
    GetClientRect(window, &r);
    return r;
  }
  HWND TabControl() const { return reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETTABCONTROL, 0, 0)); }
  static std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
  }
  // The plain sheet's tab control, client area and OK button.
  struct Plain {
    RECT tab, client, ok;
  };
  Plain PlainSheet() {
    Plain plain{};
    Show(0, [this, &plain] {
      plain.tab = At(TabControl());
      plain.client = Client(dialog);
      plain.ok = At(Item(IDOK));
    });
    return plain;
  }

  SheetProc sheetProc = nullptr;
  SDKPanelRegistryC* registry = nullptr;
  CSheetLayout* layout = nullptr;
};

TEST_F(SheetLayout, ThePanelsStandAroundTheTabControl) {
  const Plain plain = PlainSheet();
  const int marginX = plain.tab.left, marginY = plain.tab.top;
  const int below = plain.client.bottom - plain.ok.top;
  ASSERT_GT(marginX, 0);

  EXPECT_EQ(driver()->AddPanelButton("PANEL_TOP", SDK_PANEL_WITH_BAR, nullptr), 11);
  EXPECT_EQ(driver()->AddPanel(",top,PANEL_RIGHT"), 12);
  EXPECT_EQ(driver()->AddPanelButton("PANEL_SANS", 1 | SDK_PANEL_WITH_BAR, "Left side"), 21);
  EXPECT_EQ(driver()->AddPanel("OnOff,bottom,PANEL_EX"), 41);
  control->handlers.clear();
  const int32_t answer = Show(0, [&] {
    EXPECT_EQ(registry->Total(), 0) << "the first page empties the registry";
    EXPECT_EQ(registry->First(), nullptr);
    HWND top = Item(11), second = Item(12), left = Item(21), bottom = Item(41);
    HWND topBar = Item(11 | 0x400), leftBar = Item(21 | 0x400);
    ASSERT_TRUE(top && second && left && bottom && topBar && leftBar);
    EXPECT_EQ(Item(12 | 0x400), nullptr);
    EXPECT_EQ(Item(41 | 0x400), nullptr);
    for (HWND panel : {top, second, left, bottom}) {
      EXPECT_EQ(ClassOf(panel), "SDKDialogPanel");
      EXPECT_NE(GetWindowLongA(panel, GWL_EXSTYLE) & WS_EX_CONTROLPARENT, 0);
      EXPECT_EQ(GetWindowLongPtrA(panel, SDK_PANEL_LAYOUT_WORD), reinterpret_cast<LONG_PTR>(layout));
    }
    EXPECT_EQ(ClassOf(topBar), "SDKPanelBar");
    EXPECT_STREQ(reinterpret_cast<const char*>(GetWindowLongPtrA(top, SDK_PANEL_NAME_WORD)), "PANEL_TOP");
    // The model's template replaced the plain one, and its start handler ran.
    EXPECT_NE(GetDlgItem(top, 1021), nullptr);
    EXPECT_EQ(GetDlgItem(top, 1020), nullptr);
    const std::vector<std::string> calls = control->handlers;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "PANEL_TOP_150_start"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "PANEL_SANS_start"), calls.end());
    // The bottom panel's control bound to its tag; every item in the sheet's font.
    HWND check = GetDlgItem(bottom, 1004);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(ClassOf(check), "SDKCheckBox");
    EXPECT_EQ(SendMessageA(check, WM_GETFONT, 0, 0), SendMessageA(dialog, WM_GETFONT, 0, 0));

    // Top: the panel, its bar of 18 pixels across the sheet, the second panel.
    const RECT client = Client(dialog), tab = At(TabControl());
    const int topHeight = Height(Client(top)), secondHeight = Height(Client(second));
    EXPECT_EQ(At(top).top, 0);
    EXPECT_EQ(At(topBar).top, topHeight + 1);
    EXPECT_EQ(Height(At(topBar)), 18);
    EXPECT_EQ(Width(At(topBar)), Width(client));
    EXPECT_EQ(At(second).top, topHeight + 1 + 18);
    EXPECT_EQ(tab.top, topHeight + 1 + 18 + secondHeight + 1 + marginY);
    // Left: the panel as high as the tab control, its bar 18 wide beside it.
    const int leftWidth = Width(At(left));
    EXPECT_EQ(At(left).left, 0);
    EXPECT_EQ(At(left).top, tab.top);
    EXPECT_EQ(Height(At(left)), Height(Client(TabControl())));
    EXPECT_EQ(At(leftBar).left, leftWidth + 1 + 2);
    EXPECT_EQ(Width(At(leftBar)), 18);
    EXPECT_EQ(tab.left, leftWidth + 1 + 2 + 18 + marginX);
    // Bottom: under the tab control.
    EXPECT_EQ(At(bottom).top, tab.bottom);
    // The sheet grew by the panels and keeps its margins.
    EXPECT_EQ(Width(tab), Width(plain.tab));
    EXPECT_EQ(client.right, tab.right + marginX);
    EXPECT_EQ(Width(client) - Width(plain.client), leftWidth + 1 + 2 + 18);
    EXPECT_EQ(Height(client) - Height(plain.client),
              topHeight + 1 + 18 + secondHeight + 1 + Height(Client(bottom)) + 1);
    // The caption's group box of the left panel.
    HWND box = GetWindow(left, GW_CHILD);
    EXPECT_EQ(Text(box), "Left side");
    EXPECT_EQ(Width(In(box, left)), leftWidth - 8);
    // Top panels as wide as the sheet, their separator stretched, the
    // right-aligned button ending at the tab control's right edge.
    EXPECT_EQ(Width(At(top)), Width(client));
    HWND line = GetWindow(GetWindow(top, GW_CHILD), GW_HWNDLAST);
    EXPECT_EQ(In(line, top).right, Width(client));
    EXPECT_EQ(In(GetDlgItem(top, 1023), top).right, tab.right);
    HWND marker = GetDlgItem(top, 1022);
    EXPECT_FALSE(IsWindowVisible(marker));
    EXPECT_EQ(GetWindowLongA(marker, GWL_STYLE) & (WS_GROUP | WS_TABSTOP), 0);

    // The buttons: Default from the tab control's left edge, OK and Cancel
    // ending at its right edge, in that tab order.
    const int gap = layout->m_lButtonGap, row = client.bottom - below;
    HWND def = Item(SDK_ID_DEFAULT), ok = Item(IDOK), cancel = Item(IDCANCEL);
    ASSERT_TRUE(def && ok && cancel);
    EXPECT_EQ(At(def).left, tab.left);
    EXPECT_EQ(At(cancel).right, tab.right);
    EXPECT_EQ(At(ok).right, At(cancel).left - gap);
    for (HWND b : {def, ok, cancel}) EXPECT_EQ(At(b).top, row);
    EXPECT_EQ(GetWindow(def, GW_HWNDNEXT), ok);
    EXPECT_EQ(GetWindow(ok, GW_HWNDNEXT), cancel);

    ui.savePicture(Target::window(dialog), (std::filesystem::current_path() / "sdksheet_panels.png").string());
  });
  EXPECT_EQ(answer, 0);
  EXPECT_GT(std::filesystem::file_size(std::filesystem::current_path() / "sdksheet_panels.png"), 0u);
}

TEST_F(SheetLayout, ABarClosesItsPanelAndTheTabControlKeepsItsPlace) {
  ASSERT_EQ(driver()->AddPanelButton("PANEL_TOP", SDK_PANEL_WITH_BAR, nullptr), 11);
  ASSERT_EQ(driver()->AddPanelButton("PANEL_SANS", 1 | SDK_PANEL_WITH_BAR, nullptr), 21);
  RECT tabBefore{}, screenBefore{};
  int topHeight = 0, leftWidth = 0;
  Show(0, [&] {
    tabBefore = At(TabControl());
    GetWindowRect(TabControl(), &screenBefore);
    topHeight = Height(Client(Item(11)));
    leftWidth = Width(At(Item(21)));
    SendMessageA(Item(11 | 0x400), WM_LBUTTONDOWN, 0, 0);
    ui.run([&] {
      EXPECT_FALSE(IsWindowVisible(Item(11)));
      EXPECT_EQ(At(Item(11 | 0x400)).top, 0) << "the bar takes the closed panel's place";
      const RECT tab = At(TabControl());
      EXPECT_EQ(tab.top, tabBefore.top - topHeight - 1);
      RECT screen{};
      GetWindowRect(TabControl(), &screen);
      EXPECT_EQ(screen.top, screenBefore.top) << "the sheet moved, the tab control stayed";
      EXPECT_EQ(screen.left, screenBefore.left);
      // The page moved with the tab control.
      HWND page = reinterpret_cast<HWND>(SendMessageA(dialog, PSM_GETCURRENTPAGEHWND, 0, 0));
      EXPECT_GE(At(page).top, tab.top);
      EXPECT_LT(At(page).bottom, tab.bottom);
      // The left panel: closed by the space bar on its focused bar.
      SetFocus(Item(21 | 0x400));
      SendMessageA(Item(21 | 0x400), WM_KEYDOWN, VK_SPACE, 0);
    });
    ui.run([&] {
      EXPECT_FALSE(IsWindowVisible(Item(21)));
      EXPECT_EQ(At(TabControl()).left, tabBefore.left - leftWidth - 1);
      EXPECT_EQ(At(Item(21 | 0x400)).left, 2);
      // Opened again.
      SendMessageA(Item(11 | 0x400), WM_LBUTTONDOWN, 0, 0);
    });
    ui.run([&] {
      EXPECT_TRUE(IsWindowVisible(Item(11)));
      EXPECT_EQ(At(TabControl()).top, tabBefore.top);
    });
  });
}

TEST_F(SheetLayout, WithoutPanelsTheSystemLayoutAndTheDriversButtonOrder) {
  Show(kCopy | kApply, [this] {
    const RECT client = Client(dialog), tab = At(TabControl());
    EXPECT_EQ(tab.left, layout->m_lTabOffsetX);
    EXPECT_EQ(tab.top, layout->m_lTabOffsetY);
    EXPECT_EQ(client.right, tab.right + tab.left) << "the system's margins";
    EXPECT_EQ(layout->m_lPanelCount, 0);
    for (int id = 11; id <= 50; ++id) EXPECT_EQ(Item(id), nullptr);
    // With Copy: Default and Copy from the tab control's left edge, OK,
    // Cancel and Apply ending at its right edge, in the list's tab order.
    const int gap = layout->m_lButtonGap;
    HWND def = Item(SDK_ID_DEFAULT), copy = Item(SDK_ID_COPY), ok = Item(IDOK), cancel = Item(IDCANCEL),
         apply = Item(IDD_PROPSHEET_APPLYNOW);
    ASSERT_TRUE(def && copy && ok && cancel && apply);
    EXPECT_EQ(At(def).left, tab.left);
    EXPECT_EQ(At(copy).left, At(def).right + gap);
    EXPECT_EQ(At(apply).right, tab.right);
    EXPECT_EQ(At(cancel).right, At(apply).left - gap);
    EXPECT_EQ(At(ok).right, At(cancel).left - gap);
    for (HWND b : {copy, ok, cancel, apply}) EXPECT_EQ(At(b).top, At(def).top);
    EXPECT_EQ(GetWindow(def, GW_HWNDNEXT), copy);
    EXPECT_EQ(GetWindow(copy, GW_HWNDNEXT), ok);
    EXPECT_EQ(GetWindow(ok, GW_HWNDNEXT), cancel);
    EXPECT_EQ(GetWindow(cancel, GW_HWNDNEXT), apply);
    const int32_t order[] = {SDK_ID_DEFAULT, SDK_ID_COPY, SDK_PAGELIST_SEPARATOR, IDOK, IDCANCEL,
                             IDD_PROPSHEET_APPLYNOW, 0};
    EXPECT_EQ(std::vector<int32_t>(layout->m_ButtonOrder, layout->m_ButtonOrder + 7),
              std::vector<int32_t>(std::begin(order), std::end(order)));
    // A text wider than its button widens it; Copy follows Default.
    const int before = Width(At(def));
    const char* longer = "Default settings of every page";
    SetWindowTextA(def, longer);
    layout->FitExtraButtons();
    HDC dc = GetDC(def);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(def, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32A(dc, longer, static_cast<int>(std::strlen(longer)), &extent);
    SelectObject(dc, old);
    ReleaseDC(def, dc);
    ASSERT_GT(extent.cx, before);
    EXPECT_EQ(Width(At(def)), extent.cx);
    EXPECT_EQ(At(def).left, tab.left);
    EXPECT_EQ(At(copy).left, At(def).right + gap);
    EXPECT_EQ(Width(At(copy)), before) << "a text that fits keeps the button's width";
  });
}

TEST_F(SheetLayout, APanelWhoseTemplateCannotBeReadIsSkipped) {
  const Plain plain = PlainSheet();
  ASSERT_EQ(driver()->AddPanelButton("NO_SUCH_PANEL", SDK_PANEL_WITH_BAR, nullptr), 11);
  ASSERT_EQ(driver()->AddPanelButton("PANEL_CAPTION", 0, nullptr), 12);
  ASSERT_EQ(driver()->AddPanelButton("PANEL_TOP", 0, nullptr), 13);
  ASSERT_EQ(driver()->AddPanelButton("PANEL_RIGHT", 0, nullptr), 14);
  Show(0, [&] {
    EXPECT_EQ(Item(11), nullptr);
    EXPECT_EQ(Item(11 | 0x400), nullptr);
    EXPECT_EQ(Item(12), nullptr) << "a template with a caption is no panel";
    ASSERT_TRUE(Item(13) && Item(14));
    // The panels after the skipped ones are stacked all the same.
    const int first = Height(Client(Item(13))), second = Height(Client(Item(14)));
    EXPECT_EQ(At(Item(13)).top, 0);
    EXPECT_EQ(At(Item(14)).top, first + 1);
    EXPECT_EQ(At(TabControl()).top, first + 1 + second + 1 + plain.tab.top);
  });
}

// The window list of "PropertysheetLog", read back by the XML document.
TEST_F(SheetLayout, TheWindowListIsWrittenAndClosedWithTheModule) {
  const std::string path = "C:\\sheetlog.xml";
  ASSERT_TRUE(SDKWriteSettingString("Scanner", "PropertysheetLog", path.c_str()));
  Export<void (*)()>("SDKTestResetSettingsCache")();
  ASSERT_EQ(driver()->AddPanelButton("PANEL_TOP", SDK_PANEL_WITH_BAR, nullptr), 11);
  Show(0, [] {});
  const std::string open = ReadText(path);
  EXPECT_EQ(open.rfind("<?xml version=\"1.0\"?>\n\t<windowlist>\n\t\t<windows>\n\t\t\t<window>\n\t\t\t\t<handle>", 0), 0u)
      << open.substr(0, 200);
  EXPECT_EQ(open.find("</windowlist>"), std::string::npos) << "the list stays open while the module is loaded";

  // The module goes, and the layout with it.
  end(driver());
  main(block, VYX_DRV_EDRIVER, 0, 0);
  block = nullptr;
  ASSERT_TRUE(FreeLibrary(module));
  module = nullptr;
  const std::string text = ReadText(path);
  ASSERT_GE(text.size(), 16u);
  EXPECT_EQ(text.substr(text.size() - 15), "\t</windowlist>\n");

  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    msxmltest::Ptr<IXMLDOMDocument> doc;
    ASSERT_EQ(msxmltest::create(CLSID_DOMDocument60, IID_IXMLDOMDocument, doc), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(doc->loadXML(msxmltest::Bstr(text), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE) << "well-formed";
    auto count = [&](const char* query) {
      msxmltest::Ptr<IXMLDOMNodeList> nodes;
      LONG n = -1;
      if (doc->selectNodes(msxmltest::Bstr(query), nodes.out()) == S_OK) nodes->get_length(&n);
      return n;
    };
    EXPECT_GE(count("/windowlist/windows"), 1);
    EXPECT_GE(count("/windowlist/windows/window[class='SDKDialogPanel' and level='0']"), 1);
    EXPECT_GE(count("/windowlist/windows/window[class='SDKPanelBar']"), 1);
    EXPECT_GE(count("/windowlist/windows/window[title='AdjustRect - TRUE' and level='3']"), 1);
    // The panel's items one level under the panel.
    EXPECT_GE(count("/windowlist/windows/window[title='Model' and level='2']"), 1);
  }
  CoUninitialize();
}

TEST_F(SheetLayout, NoFileWithoutTheSetting) {
  const std::string path = "C:\\sheetlog.xml";
  ASSERT_TRUE(SDKWriteSettingString("Scanner", "PropertysheetLog", ""));
  Export<void (*)()>("SDKTestResetSettingsCache")();
  ASSERT_EQ(driver()->AddPanelButton("PANEL_TOP", SDK_PANEL_WITH_BAR, nullptr), 11);
  Show(0, [] {});
  EXPECT_FALSE(std::filesystem::exists(win32::hostPath(path)));
  EXPECT_EQ(layout->m_hLog, INVALID_HANDLE_VALUE);
}

}  // namespace
