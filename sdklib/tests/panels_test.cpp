// Dialog panels and panel bars: the saved open state, the open state of a
// panel bound to a tag, and the bar's arrow, click, space bar and focus.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogfixture.h"
#include "sdklib/panelregistry.h"
#include "sdklib/panels.h"
#include "sdklib/settings.h"
#include "testfiles.h"

namespace {

using sdktest::RunnerDialog;
using win32::ui::Target;

// An entry is the panel's id, with 256 added when it is open: 267 is panel 11 open, 11 the same
// panel closed. A known id is changed in its place, an unknown one is put at the end, and text
// that is no entry is dropped.
TEST(PanelStatus, Values) {
  struct Case {
    const char* before;
    int32_t id;
    bool open;
    const char* after;
  } cases[] = {
      {"267:12:", 12, false, "267:12:"},
      {"267:12:", 12, true, "267:268:"},
      {"267:12:", 13, true, "267:12:269:"},
      {"267:12:", 11, false, "11:12:"},
      {"", 11, true, "267:"},
      {"garbage", 11, false, "11:"},
  };
  for (const Case& c : cases) EXPECT_EQ(SDKPanelStatusValue(c.before, c.id, c.open), c.after) << c.before << "/" << c.id;
  // A value that would pass 127 characters leaves out the oldest entries
  // whole and keeps the panel's own.
  std::string full;
  // Forty entries of four characters make 160, well over the limit.
  for (int id = 11; id <= 50; ++id) full += std::to_string(256 | id) + ":";
  ASSERT_GT(full.size(), 127u);
  const std::string kept = SDKPanelStatusValue(full.c_str(), 12, false);
  EXPECT_LE(kept.size(), 127u);
  EXPECT_EQ(kept.substr(kept.size() - 8), "305:306:") << "the newest entries stay";
  // The colon put in front makes the search match a whole entry, not the tail of a longer number.
  EXPECT_NE((":" + kept).find(":12:"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("267:"), std::string::npos) << "an older entry left out whole";
  const std::string appended = SDKPanelStatusValue(full.c_str(), 99, true);
  EXPECT_LE(appended.size(), 127u);
  // 256 + 99 is 355; a panel not yet listed gets its entry at the end even when older ones must
  // go.
  EXPECT_EQ(appended.substr(appended.size() - 4), "355:");
}

class Panels : public RunnerDialog {
 protected:
  void SetUp() override {
    RunnerDialog::SetUp();
    UseOwnRoot();
    // Deletes the whole tree that VYX_ROOT names, so that no saved panel state reaches the next
    // test. UseOwnRoot must have run before this.
    std::filesystem::remove_all(std::getenv("VYX_ROOT"));
    std::filesystem::create_directories(std::getenv("VYX_ROOT"));
    // The cache is reset both by the direct call and through the exported function, after the
    // files are gone; otherwise values read earlier could still be served.
    SDKResetSettingsCache();
    Export<void (*)()>("SDKTestResetSettingsCache")();
    char name[256] = {};
    Export<void (*)(char*, int32_t)>("SDKTestModuleBaseName")(name, sizeof name);
    // The module's base name is the settings section in which the panels keep PanelStatus, so
    // Status and the tests read and write there.
    section = name;
  }
  // A panel of the dialog with its registry entry, and its bar, below the
  // dialog's own controls.
  HWND Panel(int32_t id, const char* text, int32_t kind) {
    // The window gets this entry's address as its creation parameter, so the entry lives on the
    // heap and moves into entries afterwards. Its address stays the same when the vector grows.
    auto entry = std::make_unique<SDKPanelEntryC>();
    entry->id = id;
    entry->kind = kind;
    entry->record.id = id;
    entry->record.kind = kind;
    // WS_EX_CONTROLPARENT lets the dialog's keyboard navigation reach the controls inside the
    // panel. For a child window the menu argument carries the control id.
    HWND panel = CreateWindowExA(WS_EX_CONTROLPARENT, "SDKDialogPanel", text, WS_CHILD | WS_VISIBLE, 0, 64, 100, 40,
                                 dialog, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), module, entry.get());
    entries.push_back(std::move(entry));
    return panel;
  }
  // The bar is handed the panel's window as its creation parameter, so the panel must exist first.
  // The added 0x400 keeps its control id apart from the panel's.
  HWND Bar(HWND panel, int32_t id) {
    return CreateWindowExA(0, "SDKPanelBar", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 110, 64, 18, 40, dialog,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id | 0x400)), module, panel);
  }
  // The cast is not checked: the window must be one made by Panel.
  static SDKDialogPanelC* Of(HWND panel) { return static_cast<SDKDialogPanelC*>(SDKCustCtrlC::FromWindow(panel)); }
  std::string Status() {
    char value[256] = {};
    // The default "(none)" tells a missing setting from an empty one.
    SDKGetSettingString(section.c_str(), "PanelStatus", "(none)", value, sizeof value);
    return value;
  }
  // A window's pixels as the dialog paints it now.
  std::vector<uint32_t> Painted(HWND window, int* width = nullptr) {
    // The dialog is painted first, so the pixels show the current state and not an earlier one.
    win32::ui::paintWindow(dialog);
    std::vector<uint32_t> pixels;
    int w = 0, height = 0;
    win32::ui::windowPixels(window, &pixels, &w, &height);
    if (width) *width = w;
    return pixels;
  }
  // Where the black pixels of a window lie across, on average (x from 0).
  double BlackCentre(HWND window) {
    int width = 0;
    const std::vector<uint32_t> pixels = Painted(window, &width);
    // The height follows from the pixel count; a width of 0 is caught before the division.
    const int height = width ? static_cast<int>(pixels.size()) / width : 0;
    double sum = 0;
    int count = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        if ((pixels[static_cast<size_t>(y * width + x)] & 0xFFFFFF) == 0) sum += x, ++count;
    // -1 means no black pixel was found; a real centre is 0 or more.
    return count ? sum / count : -1;
  }

  std::string section;
  std::vector<std::unique_ptr<SDKPanelEntryC>> entries;
};

TEST_F(Panels, TheSavedStateOpensAndClosesThePanels) {
  // Written before the dialog opens, so the panels find it: 267 is panel 11 open, 12 is panel 12
  // closed.
  SDKWriteSettingString(section.c_str(), "PanelStatus", "267:12:");
  Modal("TESTDIALOG", 0, [this] {
    HWND p11 = Panel(11, "", 1), p12 = Panel(12, "", 1), p13 = Panel(13, "", 1), p0 = Panel(0, "", 1);
    // The page's activation refreshes the controls.
    driver()->UpdateControls(1);
    EXPECT_TRUE(Of(p11)->IsOpen());
    EXPECT_TRUE(IsWindowVisible(p11));
    EXPECT_FALSE(Of(p12)->IsOpen());
    EXPECT_FALSE(IsWindowVisible(p12));
    EXPECT_TRUE(Of(p13)->IsOpen()) << "no entry: open";
    EXPECT_TRUE(Of(p0)->IsOpen());
    // Panel 0 was open, so this hides it. It shows that a panel whose state is not saved can still
    // be toggled.
    Of(p0)->Toggle(true);
    EXPECT_FALSE(IsWindowVisible(p0));
    Of(p12)->Toggle(true);
    EXPECT_TRUE(IsWindowVisible(p12));
    // Ends the dialog; Modal returns after this, and the saved value is checked then.
    Press(IDOK);
  });
  EXPECT_EQ(Status(), "267:268:269:") << "panel 12 opened, panel 13 appended, panel 0 saves nothing";
}

TEST_F(Panels, WithoutASettingAPanelIsOpen) {
  Modal("TESTDIALOG", 0, [this] {
    EXPECT_TRUE(Of(Panel(21, "", 1))->IsOpen());
    Press(IDOK);
  });
  // 256 + 21: the panel saves its open state although nobody toggled it.
  EXPECT_EQ(Status(), "277:");
}

TEST_F(Panels, ATagDecidesTheOpenState) {
  Tag("FileName")->SetAscii("scan.tif");
  Tag("Brightness")->SetLong(0, 50);
  Modal("TESTDIALOG", 0, [this] {
    // The window text names the tag that decides. Text counts as open when it is not empty, a long
    // when it is not 0.
    HWND text = Panel(11, "FileName", 0), number = Panel(12, "Brightness", 0), rational = Panel(13, "Scale", 0);
    HWND unknown = Panel(14, "NoSuchTag", 0);
    EXPECT_TRUE(Of(text)->IsOpen());
    EXPECT_TRUE(Of(number)->IsOpen());
    EXPECT_FALSE(Of(rational)->IsOpen()) << "a rational tag opens its panel for 0 only";
    ASSERT_NE(unknown, nullptr) << "a tag the driver lacks: the panel is made without one";
    EXPECT_EQ(Of(unknown)->m_pTag, nullptr);
    EXPECT_TRUE(Of(unknown)->IsOpen());
    Tag("FileName")->SetAscii("");
    Tag("Brightness")->SetLong(0, 0);
    // Changing a tag's value does not show by itself in this test; the refresh makes the panels
    // look at their tags again.
    driver()->UpdateControls(1);
    EXPECT_FALSE(IsWindowVisible(text));
    EXPECT_FALSE(IsWindowVisible(number));
    // The bar's own flag does not count while a tag decides.
    Of(number)->Toggle(true);
    EXPECT_FALSE(IsWindowVisible(number));
    Press(IDOK);
  });
}

TEST_F(Panels, TheBarShowsAndTogglesItsPanel) {
  Modal("TESTDIALOG", 0, [this] {
    HWND panel = Panel(21, "", 1 | SDK_PANEL_WITH_BAR);
    HWND bar = Bar(panel, 21);
    ASSERT_NE(bar, nullptr);
    auto* object = static_cast<SDKDialogPanelBarC*>(SDKCustCtrlC::FromWindow(bar));
    // The bar was given a window handle and has found the panel object behind it.
    ASSERT_EQ(object->m_pPanel, Of(panel));
    EXPECT_EQ(object->ImageIndex(), 1);
    const double shown = BlackCentre(bar);
    EXPECT_NE(object->m_hImages, nullptr) << driver()->m_hGlyphLib;
    // The bar is 18 pixels wide, so 9 is its middle. An arrow has more black at its broad end,
    // which pulls the average to that side.
    EXPECT_GT(shown, 9.0) << "image 1 points left: its broad end lies right";
    ui.click(Target::window(bar));
    // The handles and the first centre are captured by value, so this step stays valid even when
    // it runs after the enclosing function has returned.
    ui.run([this, panel, bar, object, shown] {
      EXPECT_FALSE(IsWindowVisible(panel));
      EXPECT_EQ(object->ImageIndex(), 0);
      const double hidden = BlackCentre(bar);
      // Guards the next check: with no black pixels the centre would be -1, which is also less
      // than 9.
      EXPECT_GT(hidden, 0.0);
      EXPECT_LT(hidden, 9.0) << "image 0 points right";
      // The space bar on the focused bar toggles; the focus rectangle
      // follows the focus.
      SetFocus(bar);
      EXPECT_EQ(object->m_bHasFocus, 1);
    });
    // The key reaches the bar because the step before gave it the focus.
    ui.key(VK_SPACE);
    ui.run([this, panel, bar, object] {
      EXPECT_TRUE(IsWindowVisible(panel));
      // Taken before the focus moves on, to compare with the bar painted without it.
      const std::vector<uint32_t> focused = Painted(bar);
      SetFocus(GetDlgItem(dialog, IDOK));
      EXPECT_EQ(object->m_bHasFocus, 0);
      EXPECT_NE(Painted(bar), focused) << "the focus rectangle is gone";
    });
    Press(IDOK);
  });
}

// A dialog panel presses its buttons with BM_SETSTATE: a press of a
// push-func button inside a panel is a click; on the dialog itself it only
// shows the button pressed, and a push button takes none as a click.
TEST_F(Panels, APressOnAPanelsPushControlClicksIt) {
  Tag("OnOff")->SetAscii("Off");
  Modal("TESTDIALOG", 0, [this] {
    HWND panel = Panel(11, "", 1);
    auto make = [this](const char* cls, const char* text, HWND parent, int id) {
      // The window text carries the control's settings, split by commas: the function or tag name
      // first, the label last.
      HWND made = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 80, 14, parent,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), module, nullptr);
      EXPECT_NE(made, nullptr) << cls;
      return made;
    };
    HWND func = make("SDKPushFunc", "SDKTestPushFunc,&Run", panel, 901);
    HWND push = make("SDKPushButton", "OnOff,On,&Lamp on", panel, 902);
    HWND outside = make("SDKPushFunc", "SDKTestPushFunc,&Outside", dialog, 903);
    // Drops whatever was recorded while the dialog came up, so the list holds just the effect of
    // the messages below.
    control->handlers.clear();
    SendMessageA(func, BM_SETSTATE, 0, 0);
    EXPECT_TRUE(control->handlers.empty()) << "a release is no press";
    SendMessageA(func, BM_SETSTATE, 1, 0);
    // One press runs the function once. The whole list is compared, so a second run would fail
    // here.
    EXPECT_EQ(control->handlers, std::vector<std::string>{"SDKTestPushFunc"});
    // The control wraps a real button as its child window, and the pressed state is read from that
    // child.
    EXPECT_TRUE(SendMessageA(GetWindow(func, GW_CHILD), BM_GETSTATE, 0, 0) & BST_PUSHED) << "and it shows pressed";
    // Released again, so that a state left over does not affect the next press.
    SendMessageA(func, BM_SETSTATE, 0, 0);
    control->handlers.clear();
    SendMessageA(outside, BM_SETSTATE, 1, 0);
    EXPECT_TRUE(control->handlers.empty()) << "outside a panel";
    EXPECT_TRUE(SendMessageA(GetWindow(outside, GW_CHILD), BM_GETSTATE, 0, 0) & BST_PUSHED);
    SendMessageA(outside, BM_SETSTATE, 0, 0);
    // Checked before the press too, so that the later "Off" can be put down to the press having no
    // effect.
    EXPECT_EQ(Ascii("OnOff"), "Off");
    SendMessageA(push, BM_SETSTATE, 1, 0);
    EXPECT_EQ(Ascii("OnOff"), "Off") << "a push button takes only a click";
    SendMessageA(push, BM_SETSTATE, 0, 0);
    Press(IDOK);
  });
}

}  // namespace

namespace {

// The panel registry filled by the driver's operations.
class PanelRegistry : public sdktest::ControlDialog {
 protected:
  void SetUp() override {
    ControlDialog::SetUp();
    // The registry is fetched through an exported function and belongs to the module. It outlives
    // a single test, which is why it is cleared both before and after each one.
    registry = Export<SDKPanelRegistryC* (*)()>("SDKTestPanelRegistry")();
    ASSERT_NE(registry, nullptr);
    registry->Clear();
  }
  void TearDown() override {
    registry->Clear();
    ControlDialog::TearDown();
  }
  struct Seen {
    int32_t id, kind;
    std::string name, caption, control;
    // The default comparison takes in the five fields, so whole lists can be compared at once.
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> Entries() const {
    std::vector<Seen> seen;
    // The entries form a linked list, walked here in the order of registration and not by side.
    for (SDKPanelEntryC* e = registry->First(); e; e = e->next)
      seen.push_back({e->id, e->kind, e->name, e->caption, e->controlText});
    return seen;
  }
  SDKPanelRegistryC* registry = nullptr;
};

TEST_F(PanelRegistry, IdsBySideAndTheThreeOperations) {
  // The text is control, side, panel name and caption, and the first and last may be missing. Each
  // side counts from its own first id: top 11, left 21, right 31, bottom 41.
  EXPECT_EQ(driver()->AddPanel(",top,IDD_PANEL_TOP,Scanner"), 11);
  EXPECT_EQ(driver()->AddPanelButton("IDD_PANEL_TOP2", 0 | SDK_PANEL_WITH_BAR, "Second"), 12);
  EXPECT_EQ(driver()->AddPanel("OnOff,bottom,IDD_PANEL_BOTTOM"), 41);
  // The caption ends at the next comma, so "Left" is kept and the rest dropped.
  EXPECT_EQ(driver()->AddPanel("OnOff,LEFT,IDD_PANEL_LEFT,Left,with,commas"), 21) << "the side word in capitals";
  // It takes the third id of the top side, after 11 and 12.
  EXPECT_EQ(driver()->AddPanel(",sideways,IDD_PANEL_ODD"), 13) << "an unknown side word: top";
  SDKPanelRecordC record;
  std::strcpy(record.name, "IDD_PANEL_RIGHT");
  // The kind holds the side: 0 top, 1 left, 2 right, 3 bottom. 0x400 can be added to it for a bar
  // and does not change the side.
  record.kind = 2;
  EXPECT_EQ(driver()->SendPanelRequest(&record), 31);
  // The id given is also written back into the caller's record.
  EXPECT_EQ(record.id, 31);
  EXPECT_EQ(Entries(), (std::vector<Seen>{{11, 0, "IDD_PANEL_TOP", "Scanner", ""},
                                          {12, 0x400, "IDD_PANEL_TOP2", "Second", ""},
                                          {41, 3, "IDD_PANEL_BOTTOM", "", "OnOff"},
                                          {21, 1, "IDD_PANEL_LEFT", "Left", "OnOff"},
                                          {13, 0, "IDD_PANEL_ODD", "", ""},
                                          {31, 2, "IDD_PANEL_RIGHT", "", ""}}));
  // This panel was added with no button texts of its own, so both are defaults.
  EXPECT_STREQ(registry->First()->next->record.openText, "Open Panel");
  EXPECT_STREQ(registry->First()->next->record.closeText, "Close Panel");
  EXPECT_EQ(registry->Total(), 6);
  // An eleventh panel of a side takes the next side's first id.
  registry->Clear();
  // Ten panels use up ids 11 to 20. The same name may be registered again, and a null caption is
  // accepted.
  for (int i = 0; i < 10; ++i) driver()->AddPanelButton("P", 0, nullptr);
  EXPECT_EQ(driver()->AddPanelButton("P", 0, nullptr), 21);
  registry->Clear();
  EXPECT_EQ(registry->First(), nullptr);
  EXPECT_EQ(registry->Total(), 0);
}

TEST_F(PanelRegistry, ErrorsAndTheDriverNotStarted) {
  // A text needs at least three parts. With fewer, AddPanel throws the code as a plain int.
  for (const char* text : {"OnOff", "OnOff,left", ""}) {
    try {
      driver()->AddPanel(text);
      ADD_FAILURE() << text;
    } catch (int code) {
      EXPECT_EQ(code, VYX_ERR_SOFTWARE) << text;
    }
  }
  // Before the start, calls that are otherwise valid return 0 instead of throwing.
  driver()->m_bStarted = false;
  EXPECT_EQ(driver()->AddPanel(",left,IDD_PANEL_LEFT"), 0);
  EXPECT_EQ(driver()->AddPanelButton("IDD_PANEL_TOP", 0, nullptr), 0);
  // Put back before the fixture is torn down.
  driver()->m_bStarted = true;
  // The total also covers the failed texts above: none of them left an entry behind.
  EXPECT_EQ(registry->Total(), 0) << "a registration before the start is ignored";
}

}  // namespace
